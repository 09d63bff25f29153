// The immediate and relative groups decoded by one handler each: A7 and A5 (16-bit immediates),
// BRXH and BRXLE, C0 and C2 (32-bit immediates), C8 (MVCOS, ECTG, CSST) and EC (BRXHG, BRXLG).
#include <type_traits>

#include "emulator/cpu/clock.h"
#include "emulator/cpu/decode.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/register_arithmetic.h"
#include "emulator/cpu/storage.h"

namespace {

// One member of a group selected by a sub-opcode, with the builds that have it.
struct group_member {
    uint8_t levels;
    instruction_handler handler;
};

interpreter_exception_code dispatch_member(const group_member (&members)[16], unsigned sub) {
    const group_member &m = members[sub];
    if (!(m.levels & THIS_LEVEL) || !m.handler) return EXC_OPERATION;
    return m.handler();
}

constexpr uint8_t ALL = LEVELS_ALL, L2 = LEVEL_2;

// Halfword h of a register (0 bits 0-15, 1 bits 16-31, 2 bits 32-47, 3 bits 48-63).
unsigned halfword_shift(unsigned h) { return (3 - h) * 16; }
uint16_t register_halfword(unsigned r, unsigned h) { return uint16_t(uint64_t(cpu.gr[r]) >> halfword_shift(h)); }
void set_register_halfword(unsigned r, unsigned h, uint16_t value) {
    uint64_t v = cpu.gr[r];
    v = (v & ~(uint64_t(0xFFFF) << halfword_shift(h))) | (uint64_t(value) << halfword_shift(h));
    cpu.gr[r] = reg_t(v);
}

// ---- A7 group: R1, sub-opcode, I2

unsigned ri_sub() { return cpu.instruction[1] & 0x0F; }

// TEST UNDER MASK: 0 all selected bits zero (or no mask bits), 3 all one, else 2 when the bit
// under the mask's leftmost one is one, 1 when it is zero.
interpreter_exception_code op_test_under_mask() {
    ri_fields f = decode_ri();
    uint16_t mask = uint16_t(f.i2), selected = register_halfword(f.r1, ri_sub() ^ 2) & mask;
    if (selected == 0)
        cpu.psw.cc = 0;
    else if (selected == mask)
        cpu.psw.cc = 3;
    else
        cpu.psw.cc = (selected & (0x8000 >> __builtin_clz(uint32_t(mask) << 16))) ? 2 : 1;
    return EXC_NONE;
}

interpreter_exception_code op_brc() {
    ri_fields f = decode_ri();
    if (condition_selected(f.r1)) cpu.psw.address = relative_target(f.i2);
    return EXC_NONE;
}

interpreter_exception_code op_bras() {
    ri_fields f = decode_ri();
    set_address_register(f.r1, save_link());
    cpu.psw.address = relative_target(f.i2);
    return EXC_NONE;
}

interpreter_exception_code op_brct() {
    ri_fields f = decode_ri();
    uint32_t count = low_word(f.r1) - 1;
    set_low_word(f.r1, count);
    if (count != 0) cpu.psw.address = relative_target(f.i2);
    return EXC_NONE;
}

interpreter_exception_code op_brctg() {
    ri_fields f = decode_ri();
    uint64_t count = register_value(f.r1) - 1;
    set_register(f.r1, count);
    if (count != 0) cpu.psw.address = relative_target(f.i2);
    return EXC_NONE;
}

interpreter_exception_code op_lhi() {
    ri_fields f = decode_ri();
    set_low_word(f.r1, uint32_t(int32_t(f.i2)));
    return EXC_NONE;
}

interpreter_exception_code op_lghi() {
    ri_fields f = decode_ri();
    set_register(f.r1, uint64_t(int64_t(f.i2)));
    return EXC_NONE;
}

interpreter_exception_code op_ahi() {
    ri_fields f = decode_ri();
    return signed_32_into<add_signed_32>(f.r1, f.i2);
}
interpreter_exception_code op_aghi() {
    ri_fields f = decode_ri();
    return signed_64_into<add_signed_64>(f.r1, f.i2);
}

interpreter_exception_code op_mhi() {
    ri_fields f = decode_ri();
    set_low_word(f.r1, low_word(f.r1) * uint32_t(int32_t(f.i2)));
    return EXC_NONE;
}

interpreter_exception_code op_mghi() {
    ri_fields f = decode_ri();
    set_register(f.r1, register_value(f.r1) * uint64_t(int64_t(f.i2)));
    return EXC_NONE;
}

interpreter_exception_code op_chi() {
    ri_fields f = decode_ri();
    set_compare_cc(low_word_signed(f.r1), int32_t(f.i2));
    return EXC_NONE;
}

interpreter_exception_code op_cghi() {
    ri_fields f = decode_ri();
    set_compare_cc(int64_t(register_value(f.r1)), int64_t(f.i2));
    return EXC_NONE;
}

const group_member a7_members[16] = {
    {ALL, op_test_under_mask},
    {ALL, op_test_under_mask},
    {L2, op_test_under_mask},
    {L2, op_test_under_mask},
    {ALL, op_brc},
    {ALL, op_bras},
    {ALL, op_brct},
    {L2, op_brctg},
    {ALL, op_lhi},
    {L2, op_lghi},
    {ALL, op_ahi},
    {L2, op_aghi},
    {ALL, op_mhi},
    {L2, op_mghi},
    {ALL, op_chi},
    {L2, op_cghi},
};

interpreter_exception_code op_a7_group() { return dispatch_member(a7_members, ri_sub()); }

// ---- A5 group: one halfword of R1 (sub-opcode bits 2-3) with the immediate.

interpreter_exception_code op_insert_immediate() {
    ri_fields f = decode_ri();
    set_register_halfword(f.r1, ri_sub() & 3, uint16_t(f.i2));
    return EXC_NONE;
}

template <uint16_t (*Operation)(uint16_t, uint16_t)>
interpreter_exception_code bitwise_immediate() {
    ri_fields f = decode_ri();
    unsigned h = ri_sub() & 3;
    uint16_t result = Operation(register_halfword(f.r1, h), uint16_t(f.i2));
    set_register_halfword(f.r1, h, result);
    cpu.psw.cc = result != 0;
    return EXC_NONE;
}
uint16_t and_halfwords(uint16_t a, uint16_t b) { return a & b; }
uint16_t or_halfwords(uint16_t a, uint16_t b) { return a | b; }

interpreter_exception_code op_load_logical_immediate() {
    ri_fields f = decode_ri();
    cpu.gr[f.r1] = 0;
    set_register_halfword(f.r1, ri_sub() & 3, uint16_t(f.i2));
    return EXC_NONE;
}

const group_member a5_members[16] = {
    {L2, op_insert_immediate},
    {L2, op_insert_immediate},
    {ALL, op_insert_immediate},
    {ALL, op_insert_immediate},
    {L2, bitwise_immediate<and_halfwords>},
    {L2, bitwise_immediate<and_halfwords>},
    {ALL, bitwise_immediate<and_halfwords>},
    {ALL, bitwise_immediate<and_halfwords>},
    {L2, bitwise_immediate<or_halfwords>},
    {L2, bitwise_immediate<or_halfwords>},
    {ALL, bitwise_immediate<or_halfwords>},
    {ALL, bitwise_immediate<or_halfwords>},
    {L2, op_load_logical_immediate},
    {L2, op_load_logical_immediate},
    {L2, op_load_logical_immediate},
    {L2, op_load_logical_immediate},
};

interpreter_exception_code op_a5_group() { return dispatch_member(a5_members, ri_sub()); }

// ---- BRXH, BRXLE (32-bit) and BRXHG, BRXLG (64-bit): R3 the increment, the odd register of
// the pair R3 (R3 itself when odd) the comparand, read before R1 changes.

template <typename T, bool BranchHigh>
interpreter_exception_code branch_relative_on_index() {
    rsi_fields f = decode_rsi();
    T increment = T(cpu.gr[f.r3]), comparand = T(cpu.gr[f.r3 | 1]);
    using U = std::make_unsigned_t<T>;
    T sum = T(U(T(cpu.gr[f.r1])) + U(increment));
    if constexpr (sizeof(T) == 4)
        set_low_word(f.r1, uint32_t(sum));
    else
        set_register(f.r1, uint64_t(sum));
    if (BranchHigh ? sum > comparand : sum <= comparand) cpu.psw.address = relative_target(f.i2);
    return EXC_NONE;
}

interpreter_exception_code op_ec_group() {
    switch (cpu.instruction[5]) {
    case 0x44: return branch_relative_on_index<int64_t, true>();
    case 0x45: return branch_relative_on_index<int64_t, false>();
    default: return EXC_OPERATION;
    }
}

// ---- C0 group: R1, sub-opcode, 32-bit immediate

unsigned ril_sub() { return cpu.instruction[1] & 0x0F; }

interpreter_exception_code op_larl() {
    ril_fields f = decode_ril();
    set_address_register(f.r1, relative_target(f.i2));
    return EXC_NONE;
}

interpreter_exception_code op_lgfi() {
    ril_fields f = decode_ril();
    set_register(f.r1, uint64_t(int64_t(f.i2)));
    return EXC_NONE;
}

interpreter_exception_code op_brcl() {
    ril_fields f = decode_ril();
    if (condition_selected(f.r1)) cpu.psw.address = relative_target(f.i2);
    return EXC_NONE;
}

interpreter_exception_code op_brasl() {
    ril_fields f = decode_ril();
    set_address_register(f.r1, save_link());
    cpu.psw.address = relative_target(f.i2);
    return EXC_NONE;
}

// The word selected by the sub-opcode's low bit: even the high word, odd the low word.
uint32_t register_word(unsigned r, bool low) { return low ? low_word(r) : high_word(r); }
void set_register_word(unsigned r, bool low, uint32_t value) {
    if (low)
        set_low_word(r, value);
    else
        set_high_word(r, value);
}

template <uint32_t (*Operation)(uint32_t, uint32_t)>
interpreter_exception_code bitwise_word_immediate() {
    ril_fields f = decode_ril();
    bool low = ril_sub() & 1;
    uint32_t result = Operation(register_word(f.r1, low), uint32_t(f.i2));
    set_register_word(f.r1, low, result);
    cpu.psw.cc = result != 0;
    return EXC_NONE;
}
uint32_t and_words(uint32_t a, uint32_t b) { return a & b; }
uint32_t or_words(uint32_t a, uint32_t b) { return a | b; }
uint32_t xor_words(uint32_t a, uint32_t b) { return a ^ b; }

interpreter_exception_code op_insert_word_immediate() {
    ril_fields f = decode_ril();
    set_register_word(f.r1, ril_sub() & 1, uint32_t(f.i2));
    return EXC_NONE;
}

interpreter_exception_code op_load_logical_word_immediate() {
    ril_fields f = decode_ril();
    cpu.gr[f.r1] = 0;
    set_register_word(f.r1, ril_sub() & 1, uint32_t(f.i2));
    return EXC_NONE;
}

const group_member c0_members[16] = {
    {ALL, op_larl},
    {L2, op_lgfi},
    {0, nullptr},
    {0, nullptr},
    {ALL, op_brcl},
    {ALL, op_brasl},
    {L2, bitwise_word_immediate<xor_words>},
    {L2, bitwise_word_immediate<xor_words>},
    {L2, op_insert_word_immediate},
    {L2, op_insert_word_immediate},
    {L2, bitwise_word_immediate<and_words>},
    {L2, bitwise_word_immediate<and_words>},
    {L2, bitwise_word_immediate<or_words>},
    {L2, bitwise_word_immediate<or_words>},
    {L2, op_load_logical_word_immediate},
    {L2, op_load_logical_word_immediate},
};

interpreter_exception_code op_c0_group() { return dispatch_member(c0_members, ril_sub()); }

// ---- C2 group (level 2): arithmetic and compares with a 32-bit immediate

interpreter_exception_code op_slgfi() {
    ril_fields f = decode_ril();
    logical_64_into<subtract_logical_64>(f.r1, uint32_t(f.i2), 1);
    return EXC_NONE;
}
interpreter_exception_code op_slfi() {
    ril_fields f = decode_ril();
    logical_32_into<subtract_logical_32>(f.r1, uint32_t(f.i2), 1);
    return EXC_NONE;
}
interpreter_exception_code op_agfi() {
    ril_fields f = decode_ril();
    return signed_64_into<add_signed_64>(f.r1, f.i2);
}
interpreter_exception_code op_afi() {
    ril_fields f = decode_ril();
    return signed_32_into<add_signed_32>(f.r1, f.i2);
}
interpreter_exception_code op_algfi() {
    ril_fields f = decode_ril();
    logical_64_into<add_logical_64>(f.r1, uint32_t(f.i2), 0);
    return EXC_NONE;
}
interpreter_exception_code op_alfi() {
    ril_fields f = decode_ril();
    logical_32_into<add_logical_32>(f.r1, uint32_t(f.i2), 0);
    return EXC_NONE;
}
interpreter_exception_code op_cgfi() {
    ril_fields f = decode_ril();
    set_compare_cc(int64_t(register_value(f.r1)), int64_t(f.i2));
    return EXC_NONE;
}
interpreter_exception_code op_cfi() {
    ril_fields f = decode_ril();
    set_compare_cc(low_word_signed(f.r1), f.i2);
    return EXC_NONE;
}
interpreter_exception_code op_clgfi() {
    ril_fields f = decode_ril();
    set_compare_cc(register_value(f.r1), uint64_t(uint32_t(f.i2)));
    return EXC_NONE;
}
interpreter_exception_code op_clfi() {
    ril_fields f = decode_ril();
    set_compare_cc(low_word(f.r1), uint32_t(f.i2));
    return EXC_NONE;
}

const group_member c2_members[16] = {
    {0, nullptr},  {0, nullptr}, {0, nullptr},   {0, nullptr},  {L2, op_slgfi}, {L2, op_slfi},
    {0, nullptr},  {0, nullptr}, {L2, op_agfi},  {L2, op_afi},  {L2, op_algfi}, {L2, op_alfi},
    {L2, op_cgfi}, {L2, op_cfi}, {L2, op_clgfi}, {L2, op_clfi},
};

interpreter_exception_code op_c2_group() { return dispatch_member(c2_members, ril_sub()); }

// ---- C8 group (level 2): SSF format, R3 in byte 1's high four bits.

unsigned ssf_r3() { return cpu.instruction[1] >> 4; }

// MVCOS: at most 4096 bytes per execution (cc 3 when more remain; R3 is not changed). The
// length is R3's low word outside 64-bit mode. Operand-access controls are not provided.
interpreter_exception_code op_mvcos() {
    ss_fields f = decode_ss();
    unsigned r3 = ssf_r3();
    if (low_word(0) != 0) return EXC_SPECIFICATION;
    uint64_t length = in_64bit_mode() ? register_value(r3) : low_word(r3);
    uint8_t cc = 0;
    if (length > PAGE_SIZE) {
        length = PAGE_SIZE;
        cc = 3;
    }
    uint8_t buffer[PAGE_SIZE];
    if (length != 0) {
        if (interpreter_exception_code code = fetch_storage(f.address2, f.b2, uint32_t(length), buffer)) return code;
        if (interpreter_exception_code code = store_storage(f.address1, f.b1, length, buffer)) return code;
    }
    cpu.psw.cc = cc;
    return EXC_NONE;
}

// ECTG: GR0 := first operand + the TOD clock (the CPU timer counts the other way), GR1 := second
// operand, R3 := the doubleword at the address in R3.
interpreter_exception_code op_ectg() {
    ss_fields f = decode_ss();
    unsigned r3 = ssf_r3();
    uint64_t first, second, third;
    if (interpreter_exception_code code = fetch_doubleword(f.address1, f.b1, &first)) return code;
    if (interpreter_exception_code code = fetch_doubleword(f.address2, f.b2, &second)) return code;
    if (interpreter_exception_code code = fetch_doubleword(addr_t(cpu.gr[r3]), r3, &third)) return code;
    set_register(r3, third);
    set_register(0, first + tod_clock_value());
    set_register(1, second);
    return EXC_NONE;
}

// CSST: compare the first operand with R3; when equal, store the replacement from the parameter
// list (GR1) at the first operand and 2^SC bytes from the list + 16 at the second operand. Every
// access is checked before anything is stored.
interpreter_exception_code op_csst() {
    ss_fields f = decode_ss();
    unsigned r3 = ssf_r3();
    unsigned function = uint8_t(cpu.gr[0]), characteristic = uint8_t(cpu.gr[0] >> 8);
    addr_t list = register_address(1) & ~addr_t(15);
    if (characteristic > 3 || (f.address2 & ((addr_t(1) << characteristic) - 1)) != 0) return EXC_SPECIFICATION;
    if (function > 1) return EXC_SPECIFICATION;
    uint32_t width = function == 0 ? 4 : 8;
    if (f.address1 & (width - 1)) return EXC_SPECIFICATION;

    uint64_t current;
    interpreter_exception_code code;
    if (function == 0) {
        uint32_t word;
        code = fetch_fullword(f.address1, f.b1, &word);
        current = word;
    } else {
        code = fetch_doubleword(f.address1, f.b1, &current);
    }
    if (code) return code;
    uint64_t compare = function == 0 ? low_word(r3) : register_value(r3);
    if (current != compare) {
        if (function == 0)
            set_low_word(r3, uint32_t(current));
        else
            set_register(r3, current);
        cpu.psw.cc = 1;
        return EXC_NONE;
    }
    uint8_t replacement[8], swap[8];
    uint32_t swap_length = 1u << characteristic;
    if ((code = fetch_storage(list, 1, width, replacement))) return code;
    if ((code = fetch_storage(list + 16, 1, swap_length, swap))) return code;
    if ((code = check_store_access(f.address1, f.b1, width))) return code;
    if ((code = check_store_access(f.address2, f.b2, swap_length))) return code;
    if ((code = store_storage(f.address1, f.b1, width, replacement))) return code;
    if ((code = store_storage(f.address2, f.b2, swap_length, swap))) return code;
    cpu.psw.cc = 0;
    return EXC_NONE;
}

interpreter_exception_code op_c8_group() {
    switch (cpu.instruction[1] & 0x0F) {
    case 0: return op_mvcos();
    case 1: return op_ectg();
    case 2: return op_csst();
    default: return EXC_OPERATION;
    }
}

const instruction_row rows[] = {
    {0xA7, FMT_GROUP_A5_A7, "", LEVELS_ALL, op_a7_group},
    {0xA5, FMT_GROUP_A5_A7, "", LEVELS_ALL, op_a5_group},
    {0x84, FMT_RSI, "BRXH", LEVELS_ALL, branch_relative_on_index<int32_t, true>},
    {0x85, FMT_RSI, "BRXLE", LEVELS_ALL, branch_relative_on_index<int32_t, false>},
    {0xC0, FMT_GROUP_C0_C2, "", LEVELS_ALL, op_c0_group},
    {0xC2, FMT_GROUP_C0_C2, "", LEVEL_2, op_c2_group},
    {0xC8, FMT_SS1, "", LEVEL_2, op_c8_group},
    {0xEC, FMT_GROUP_EC, "", LEVEL_2, op_ec_group},
};

}  // namespace

extern const instruction_group immediate_instructions{rows};
