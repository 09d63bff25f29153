// The immediate and relative instructions: the A7 and A5 groups (16-bit immediates), BRXH and
// BRXLE, the C0 and C2 groups (32-bit immediates), the C8 group (MVCOS, ECTG, CSST) and the EC
// group (BRXHG, BRXLG).
#include "emulator/cpu/clock.h"
#include "emulator/cpu/decode.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/storage.h"
#include "emulator/cpu/storage_operands.h"

namespace {

// TEST UNDER MASK on a halfword of R1: 0 all selected bits zero (or no mask bits), 3 all one, else
// 2 when the bit under the mask's leftmost one is one, 1 when it is zero.
template <typename Part>
interpreter_exception_code test_under_mask(unsigned r1, uint16_t mask) {
    uint16_t selected = Part::get(r1) & mask;
    if (selected == 0)
        cpu.psw.cc = 0;
    else if (selected == mask)
        cpu.psw.cc = 3;
    else
        cpu.psw.cc = (selected & (0x8000 >> __builtin_clz(uint32_t(mask) << 16))) ? 2 : 1;
    return EXC_NONE;
}

// ---- C8 group: SSF format, R3 in byte 1's high four bits.

// MVCOS: at most 4096 bytes per execution (cc 3 when more remain; R3 is not changed). The
// length is R3's low word outside 64-bit mode. Operand-access controls are not provided.
interpreter_exception_code op_mvcos(const decoded_instruction &d) {
    ss_fields f = ss_operands(d);
    unsigned r3 = d.r3;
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
interpreter_exception_code op_ectg(const decoded_instruction &d) {
    ss_fields f = ss_operands(d);
    unsigned r3 = d.r3;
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
interpreter_exception_code op_csst(const decoded_instruction &d) {
    ss_fields f = ss_operands(d);
    unsigned r3 = d.r3;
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

const instruction_row rows[] = {
    // A7: R1, a 16-bit immediate
    {0xA700, "TMLH", LEVELS_ALL, ri<uint16_t, test_under_mask<gr_lh>>},
    {0xA701, "TMLL", LEVELS_ALL, ri<uint16_t, test_under_mask<gr_ll>>},
    {0xA702, "TMHH", LEVEL_2, ri<uint16_t, test_under_mask<gr_hh>>},
    {0xA703, "TMHL", LEVEL_2, ri<uint16_t, test_under_mask<gr_hl>>},
    {0xA704, "BRC", LEVELS_ALL, ri<operand_address, branch_on_condition>},
    {0xA705, "BRAS", LEVELS_ALL, ri<operand_address, branch_and_link<save_link>>},
    {0xA706, "BRCT", LEVELS_ALL, ri<operand_address, branch_on_count<gr_low>>},
    {0xA707, "BRCTG", LEVEL_2, ri<operand_address, branch_on_count<gr_whole>>},
    {0xA708, "LHI", LEVELS_ALL, ri<int16_t, load<gr_low>>},
    {0xA709, "LGHI", LEVEL_2, ri<int16_t, load<gr_whole>>},
    {0xA70A, "AHI", LEVELS_ALL, ri<int16_t, add<gr_low>>},
    {0xA70B, "AGHI", LEVEL_2, ri<int16_t, add<gr_whole>>},
    {0xA70C, "MHI", LEVELS_ALL, ri<int16_t, multiply<gr_low>>},
    {0xA70D, "MGHI", LEVEL_2, ri<int16_t, multiply<gr_whole>>},
    {0xA70E, "CHI", LEVELS_ALL, ri<int16_t, compare<gr_low>>},
    {0xA70F, "CGHI", LEVEL_2, ri<int16_t, compare<gr_whole>>},
    // A5: one halfword of R1 with the immediate
    {0xA500, "IIHH", LEVEL_2, ri<uint16_t, load<gr_hh>>},
    {0xA501, "IIHL", LEVEL_2, ri<uint16_t, load<gr_hl>>},
    {0xA502, "IILH", LEVELS_ALL, ri<uint16_t, load<gr_lh>>},
    {0xA503, "IILL", LEVELS_ALL, ri<uint16_t, load<gr_ll>>},
    {0xA504, "NIHH", LEVEL_2, ri<uint16_t, and_bits<gr_hh>>},
    {0xA505, "NIHL", LEVEL_2, ri<uint16_t, and_bits<gr_hl>>},
    {0xA506, "NILH", LEVELS_ALL, ri<uint16_t, and_bits<gr_lh>>},
    {0xA507, "NILL", LEVELS_ALL, ri<uint16_t, and_bits<gr_ll>>},
    {0xA508, "OIHH", LEVEL_2, ri<uint16_t, or_bits<gr_hh>>},
    {0xA509, "OIHL", LEVEL_2, ri<uint16_t, or_bits<gr_hl>>},
    {0xA50A, "OILH", LEVELS_ALL, ri<uint16_t, or_bits<gr_lh>>},
    {0xA50B, "OILL", LEVELS_ALL, ri<uint16_t, or_bits<gr_ll>>},
    {0xA50C, "LLIHH", LEVEL_2, ri<uint16_t, load_logical<gr_hh>>},
    {0xA50D, "LLIHL", LEVEL_2, ri<uint16_t, load_logical<gr_hl>>},
    {0xA50E, "LLILH", LEVEL_2, ri<uint16_t, load_logical<gr_lh>>},
    {0xA50F, "LLILL", LEVEL_2, ri<uint16_t, load_logical<gr_ll>>},
    // Branch relative on index: R1, R3, a 16-bit offset
    {0x84, "BRXH", LEVELS_ALL, body<FMT_RSI, branch_on_index<gr_low, true>>},
    {0x85, "BRXLE", LEVELS_ALL, body<FMT_RSI, branch_on_index<gr_low, false>>},
    {0xEC44, "BRXHG", LEVEL_2, body<FMT_RIE, branch_on_index<gr_whole, true>>},
    {0xEC45, "BRXLG", LEVEL_2, body<FMT_RIE, branch_on_index<gr_whole, false>>},
    // C0: R1, a 32-bit immediate
    {0xC000, "LARL", LEVELS_ALL, ril<operand_address, load_address>},
    {0xC001, "LGFI", LEVEL_2, ril<int32_t, load<gr_whole>>},
    {0xC004, "BRCL", LEVELS_ALL, ril<operand_address, branch_on_condition>},
    {0xC005, "BRASL", LEVELS_ALL, ril<operand_address, branch_and_link<save_link>>},
    {0xC006, "XIHF", LEVEL_2, ril<uint32_t, xor_bits<gr_high>>},
    {0xC007, "XILF", LEVEL_2, ril<uint32_t, xor_bits<gr_low>>},
    {0xC008, "IIHF", LEVEL_2, ril<uint32_t, load<gr_high>>},
    {0xC009, "IILF", LEVEL_2, ril<uint32_t, load<gr_low>>},
    {0xC00A, "NIHF", LEVEL_2, ril<uint32_t, and_bits<gr_high>>},
    {0xC00B, "NILF", LEVEL_2, ril<uint32_t, and_bits<gr_low>>},
    {0xC00C, "OIHF", LEVEL_2, ril<uint32_t, or_bits<gr_high>>},
    {0xC00D, "OILF", LEVEL_2, ril<uint32_t, or_bits<gr_low>>},
    {0xC00E, "LLIHF", LEVEL_2, ril<uint32_t, load_logical<gr_high>>},
    {0xC00F, "LLILF", LEVEL_2, ril<uint32_t, load_logical<gr_low>>},
    // C2: arithmetic and compares with a 32-bit immediate
    {0xC204, "SLGFI", LEVEL_2, ril<uint32_t, subtract_logical<gr_whole>>},
    {0xC205, "SLFI", LEVEL_2, ril<uint32_t, subtract_logical<gr_low>>},
    {0xC208, "AGFI", LEVEL_2, ril<int32_t, add<gr_whole>>},
    {0xC209, "AFI", LEVEL_2, ril<int32_t, add<gr_low>>},
    {0xC20A, "ALGFI", LEVEL_2, ril<uint32_t, add_logical<gr_whole>>},
    {0xC20B, "ALFI", LEVEL_2, ril<uint32_t, add_logical<gr_low>>},
    {0xC20C, "CGFI", LEVEL_2, ril<int32_t, compare<gr_whole>>},
    {0xC20D, "CFI", LEVEL_2, ril<int32_t, compare<gr_low>>},
    {0xC20E, "CLGFI", LEVEL_2, ril<uint32_t, compare_logical<gr_whole>>},
    {0xC20F, "CLFI", LEVEL_2, ril<uint32_t, compare_logical<gr_low>>},
    // C8: SSF
    {0xC800, "MVCOS", LEVEL_2, {FMT_SSF, op_mvcos}},
    {0xC801, "ECTG", LEVEL_2, {FMT_SSF, op_ectg}},
    {0xC802, "CSST", LEVEL_2, {FMT_SSF, op_csst}},
};

}  // namespace

extern const instruction_group immediate_instructions{rows};
