// RX and RXY AND, OR, EXCLUSIVE OR and compares with a storage operand, the branches BC, BAL,
// BAS, BCT and BCTG, EXECUTE, and the conversions between binary and packed decimal.
#include <cstring>
#include <limits>

#include "emulator/cpu/decode.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/multiprecision.h"
#include "emulator/cpu/packed_decimal.h"
#include "emulator/cpu/run_loop.h"
#include "emulator/cpu/storage.h"
#include "emulator/cpu/storage_operands.h"

namespace {

// ---- EXECUTE: runs the target instruction with bits 56-63 of R1 ORed into its second byte.
// The PSW address and ilc stay those of EX; current_address becomes the target's, so relative
// branches in the target are taken from the target. The EX bytes are restored afterwards.
interpreter_exception_code op_ex() {
    rx_fields f = decode_rx();
    addr_t target = f.address & cpu.psw.address_mask;
    uint8_t ex_bytes[4];
    std::memcpy(ex_bytes, cpu.instruction, 4);
    uint32_t length, protected_page;
    interpreter_exception_code code = fetch_instruction(target, &length, &protected_page);
    if (code == 0) {
        if (cpu.instruction[0] == 0x44) {
            code = EXC_EXECUTE;
        } else {
            cpu.psw.current_address = target;
            if (f.r1 != 0) cpu.instruction[1] |= uint8_t(cpu.gr[f.r1]);
            code = primary_table[cpu.instruction[0]]();
        }
    }
    std::memcpy(cpu.instruction, ex_bytes, 4);
    return code;
}

// ---- CONVERT TO BINARY: an 8-byte (16-byte for CVBG) packed-decimal field to a signed binary
// integer of the part's width. Invalid digits and signs are data exceptions, a value out of range
// a fixed-point divide exception; R1 changes only on success.

template <typename Part>
constexpr unsigned packed_bytes = 2 * sizeof(part_t<Part>);

template <auto Decode, typename Part>
interpreter_exception_code convert_to_binary() {
    auto f = Decode();
    uint8_t field[packed_bytes<Part>];
    if (interpreter_exception_code code = fetch_storage(f.address, f.b2, packed_bytes<Part>, field)) return code;
    mp128 magnitude;
    bool negative;
    if (interpreter_exception_code code = packed_to_bin128(field, packed_bytes<Part>, &magnitude, &negative))
        return code;
    constexpr uint64_t largest = uint64_t(std::numeric_limits<signed_part_t<Part>>::max());
    uint64_t value = mp128_low(magnitude);
    if (mp128_high(magnitude) != 0 || value > largest + negative) return EXC_FIXED_DIVIDE;
    Part::set(f.r1, part_t<Part>(negative ? 0 - value : value));
    return EXC_NONE;
}

// ---- CONVERT TO DECIMAL: the signed part of R1 to packed decimal with sign C or D, built in a
// buffer and stored at once; a store that fails leaves storage unchanged.

template <auto Decode, typename Part>
interpreter_exception_code convert_to_decimal() {
    auto f = Decode();
    signed_part_t<Part> value = signed_part_t<Part>(Part::get(f.r1));
    uint64_t magnitude = value < 0 ? 0 - uint64_t(int64_t(value)) : uint64_t(value);
    uint8_t field[packed_bytes<Part>];
    bin128_to_packed(field, packed_bytes<Part>, sign_code(value < 0), mp128_from_u64(0, magnitude));
    return store_packed(f.address, f.b2, packed_bytes<Part>, field);
}

const instruction_row rows[] = {
    {0x54, FMT_RX, "N", LEVELS_ALL, rx<uint32_t, and_bits<gr_low>>},
    {0xE354, FMT_RXY, "NY", LEVEL_2, rxy<uint32_t, and_bits<gr_low>>},
    {0xE380, FMT_RXY, "NG", LEVEL_2, rxy<uint64_t, and_bits<gr_whole>>},
    {0x56, FMT_RX, "O", LEVELS_ALL, rx<uint32_t, or_bits<gr_low>>},
    {0xE356, FMT_RXY, "OY", LEVEL_2, rxy<uint32_t, or_bits<gr_low>>},
    {0xE381, FMT_RXY, "OG", LEVEL_2, rxy<uint64_t, or_bits<gr_whole>>},
    {0x57, FMT_RX, "X", LEVELS_ALL, rx<uint32_t, xor_bits<gr_low>>},
    {0xE357, FMT_RXY, "XY", LEVEL_2, rxy<uint32_t, xor_bits<gr_low>>},
    {0xE382, FMT_RXY, "XG", LEVEL_2, rxy<uint64_t, xor_bits<gr_whole>>},
    {0x59, FMT_RX, "C", LEVELS_ALL, rx<int32_t, compare<gr_low>>},
    {0xE359, FMT_RXY, "CY", LEVEL_2, rxy<int32_t, compare<gr_low>>},
    {0x49, FMT_RX, "CH", LEVELS_ALL, rx<int16_t, compare<gr_low>>},
    {0xE379, FMT_RXY, "CHY", LEVEL_2, rxy<int16_t, compare<gr_low>>},
    {0xE320, FMT_RXY, "CG", LEVEL_2, rxy<int64_t, compare<gr_whole>>},
    {0xE330, FMT_RXY, "CGF", LEVEL_2, rxy<int32_t, compare<gr_whole>>},
    {0x55, FMT_RX, "CL", LEVELS_ALL, rx<uint32_t, compare_logical<gr_low>>},
    {0xE355, FMT_RXY, "CLY", LEVEL_2, rxy<uint32_t, compare_logical<gr_low>>},
    {0xE321, FMT_RXY, "CLG", LEVEL_2, rxy<uint64_t, compare_logical<gr_whole>>},
    {0xE331, FMT_RXY, "CLGF", LEVEL_2, rxy<uint32_t, compare_logical<gr_whole>>},
    {0x47, FMT_RX, "BC", LEVELS_ALL, rx<operand_address, branch_on_condition>},
    {0x45, FMT_RX, "BAL", LEVELS_ALL, rx<operand_address, branch_and_link<bal_link>>},
    {0x4D, FMT_RX, "BAS", LEVELS_ALL, rx<operand_address, branch_and_link<save_link>>},
    {0x46, FMT_RX, "BCT", LEVELS_ALL, rx<operand_address, branch_on_count<gr_low>>},
    {0xE346, FMT_RXY, "BCTG", LEVEL_2, rxy<operand_address, branch_on_count<gr_whole>>},
    {0x44, FMT_RX, "EX", LEVELS_ALL, op_ex},
    {0x4F, FMT_RX, "CVB", LEVELS_ALL, convert_to_binary<decode_rx, gr_low>},
    {0xE306, FMT_RXY, "CVBY", LEVEL_2, convert_to_binary<decode_rxy, gr_low>},
    {0xE30E, FMT_RXY, "CVBG", LEVEL_2, convert_to_binary<decode_rxy, gr_whole>},
    {0x4E, FMT_RX, "CVD", LEVELS_ALL, convert_to_decimal<decode_rx, gr_low>},
    {0xE326, FMT_RXY, "CVDY", LEVEL_2, convert_to_decimal<decode_rxy, gr_low>},
    {0xE32E, FMT_RXY, "CVDG", LEVEL_2, convert_to_decimal<decode_rxy, gr_whole>},
};

}  // namespace

extern const instruction_group rx_logic_instructions{rows};
