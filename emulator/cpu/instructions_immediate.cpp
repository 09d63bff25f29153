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

const instruction_row rows[] = {
    // A7: R1, a 16-bit immediate
    {0xA700, FMT_RI, "TMLH", LEVELS_ALL, ri<uint16_t, test_under_mask<gr_lh>>},
    {0xA701, FMT_RI, "TMLL", LEVELS_ALL, ri<uint16_t, test_under_mask<gr_ll>>},
    {0xA702, FMT_RI, "TMHH", LEVEL_2, ri<uint16_t, test_under_mask<gr_hh>>},
    {0xA703, FMT_RI, "TMHL", LEVEL_2, ri<uint16_t, test_under_mask<gr_hl>>},
    {0xA704, FMT_RI, "BRC", LEVELS_ALL, ri<operand_address, branch_on_condition>},
    {0xA705, FMT_RI, "BRAS", LEVELS_ALL, ri<operand_address, branch_and_link<save_link>>},
    {0xA706, FMT_RI, "BRCT", LEVELS_ALL, ri<operand_address, branch_on_count<gr_low>>},
    {0xA707, FMT_RI, "BRCTG", LEVEL_2, ri<operand_address, branch_on_count<gr_whole>>},
    {0xA708, FMT_RI, "LHI", LEVELS_ALL, ri<int16_t, load<gr_low>>},
    {0xA709, FMT_RI, "LGHI", LEVEL_2, ri<int16_t, load<gr_whole>>},
    {0xA70A, FMT_RI, "AHI", LEVELS_ALL, ri<int16_t, add<gr_low>>},
    {0xA70B, FMT_RI, "AGHI", LEVEL_2, ri<int16_t, add<gr_whole>>},
    {0xA70C, FMT_RI, "MHI", LEVELS_ALL, ri<int16_t, multiply<gr_low>>},
    {0xA70D, FMT_RI, "MGHI", LEVEL_2, ri<int16_t, multiply<gr_whole>>},
    {0xA70E, FMT_RI, "CHI", LEVELS_ALL, ri<int16_t, compare<gr_low>>},
    {0xA70F, FMT_RI, "CGHI", LEVEL_2, ri<int16_t, compare<gr_whole>>},
    // A5: one halfword of R1 with the immediate
    {0xA500, FMT_RI, "IIHH", LEVEL_2, ri<uint16_t, load<gr_hh>>},
    {0xA501, FMT_RI, "IIHL", LEVEL_2, ri<uint16_t, load<gr_hl>>},
    {0xA502, FMT_RI, "IILH", LEVELS_ALL, ri<uint16_t, load<gr_lh>>},
    {0xA503, FMT_RI, "IILL", LEVELS_ALL, ri<uint16_t, load<gr_ll>>},
    {0xA504, FMT_RI, "NIHH", LEVEL_2, ri<uint16_t, and_bits<gr_hh>>},
    {0xA505, FMT_RI, "NIHL", LEVEL_2, ri<uint16_t, and_bits<gr_hl>>},
    {0xA506, FMT_RI, "NILH", LEVELS_ALL, ri<uint16_t, and_bits<gr_lh>>},
    {0xA507, FMT_RI, "NILL", LEVELS_ALL, ri<uint16_t, and_bits<gr_ll>>},
    {0xA508, FMT_RI, "OIHH", LEVEL_2, ri<uint16_t, or_bits<gr_hh>>},
    {0xA509, FMT_RI, "OIHL", LEVEL_2, ri<uint16_t, or_bits<gr_hl>>},
    {0xA50A, FMT_RI, "OILH", LEVELS_ALL, ri<uint16_t, or_bits<gr_lh>>},
    {0xA50B, FMT_RI, "OILL", LEVELS_ALL, ri<uint16_t, or_bits<gr_ll>>},
    {0xA50C, FMT_RI, "LLIHH", LEVEL_2, ri<uint16_t, load_logical<gr_hh>>},
    {0xA50D, FMT_RI, "LLIHL", LEVEL_2, ri<uint16_t, load_logical<gr_hl>>},
    {0xA50E, FMT_RI, "LLILH", LEVEL_2, ri<uint16_t, load_logical<gr_lh>>},
    {0xA50F, FMT_RI, "LLILL", LEVEL_2, ri<uint16_t, load_logical<gr_ll>>},
    // Branch relative on index: R1, R3, a 16-bit offset
    {0x84, FMT_RSI, "BRXH", LEVELS_ALL, branch_on_index<decode_rsi, gr_low, true>},
    {0x85, FMT_RSI, "BRXLE", LEVELS_ALL, branch_on_index<decode_rsi, gr_low, false>},
    {0xEC44, FMT_RSI, "BRXHG", LEVEL_2, branch_on_index<decode_rsi, gr_whole, true>},
    {0xEC45, FMT_RSI, "BRXLG", LEVEL_2, branch_on_index<decode_rsi, gr_whole, false>},
    // C0: R1, a 32-bit immediate
    {0xC000, FMT_RIL, "LARL", LEVELS_ALL, ril<operand_address, load_address>},
    {0xC001, FMT_RIL, "LGFI", LEVEL_2, ril<int32_t, load<gr_whole>>},
    {0xC004, FMT_RIL, "BRCL", LEVELS_ALL, ril<operand_address, branch_on_condition>},
    {0xC005, FMT_RIL, "BRASL", LEVELS_ALL, ril<operand_address, branch_and_link<save_link>>},
    {0xC006, FMT_RIL, "XIHF", LEVEL_2, ril<uint32_t, xor_bits<gr_high>>},
    {0xC007, FMT_RIL, "XILF", LEVEL_2, ril<uint32_t, xor_bits<gr_low>>},
    {0xC008, FMT_RIL, "IIHF", LEVEL_2, ril<uint32_t, load<gr_high>>},
    {0xC009, FMT_RIL, "IILF", LEVEL_2, ril<uint32_t, load<gr_low>>},
    {0xC00A, FMT_RIL, "NIHF", LEVEL_2, ril<uint32_t, and_bits<gr_high>>},
    {0xC00B, FMT_RIL, "NILF", LEVEL_2, ril<uint32_t, and_bits<gr_low>>},
    {0xC00C, FMT_RIL, "OIHF", LEVEL_2, ril<uint32_t, or_bits<gr_high>>},
    {0xC00D, FMT_RIL, "OILF", LEVEL_2, ril<uint32_t, or_bits<gr_low>>},
    {0xC00E, FMT_RIL, "LLIHF", LEVEL_2, ril<uint32_t, load_logical<gr_high>>},
    {0xC00F, FMT_RIL, "LLILF", LEVEL_2, ril<uint32_t, load_logical<gr_low>>},
    // C2: arithmetic and compares with a 32-bit immediate
    {0xC204, FMT_RIL, "SLGFI", LEVEL_2, ril<uint32_t, subtract_logical<gr_whole>>},
    {0xC205, FMT_RIL, "SLFI", LEVEL_2, ril<uint32_t, subtract_logical<gr_low>>},
    {0xC208, FMT_RIL, "AGFI", LEVEL_2, ril<int32_t, add<gr_whole>>},
    {0xC209, FMT_RIL, "AFI", LEVEL_2, ril<int32_t, add<gr_low>>},
    {0xC20A, FMT_RIL, "ALGFI", LEVEL_2, ril<uint32_t, add_logical<gr_whole>>},
    {0xC20B, FMT_RIL, "ALFI", LEVEL_2, ril<uint32_t, add_logical<gr_low>>},
    {0xC20C, FMT_RIL, "CGFI", LEVEL_2, ril<int32_t, compare<gr_whole>>},
    {0xC20D, FMT_RIL, "CFI", LEVEL_2, ril<int32_t, compare<gr_low>>},
    {0xC20E, FMT_RIL, "CLGFI", LEVEL_2, ril<uint32_t, compare_logical<gr_whole>>},
    {0xC20F, FMT_RIL, "CLFI", LEVEL_2, ril<uint32_t, compare_logical<gr_low>>},
    // C8: SSF
    {0xC800, FMT_SS1, "MVCOS", LEVEL_2, op_mvcos},
    {0xC801, FMT_SS1, "ECTG", LEVEL_2, op_ectg},
    {0xC802, FMT_SS1, "CSST", LEVEL_2, op_csst},
};

}  // namespace

extern const instruction_group immediate_instructions{rows};
