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
interpreter_exception_code op_ex(const decoded_instruction &d) {
    rx_fields f = rx_operands(d);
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
            // The target runs with the PSW address and the ilc of EXECUTE.
            decoded_instruction executed;
            decode_instruction(cpu.instruction, target, executed);
            executed.next = d.next;
            executed.ilc = d.ilc;
            code = executed.handler(executed);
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

template <typename Part>
struct convert_to_binary {
    template <instruction_format F>
    static interpreter_exception_code run(const decoded_instruction &d) {
        auto f = operands<F>(d);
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
};

// ---- CONVERT TO DECIMAL: the signed part of R1 to packed decimal with sign C or D, built in a
// buffer and stored at once; a store that fails leaves storage unchanged.

template <typename Part>
struct convert_to_decimal {
    template <instruction_format F>
    static interpreter_exception_code run(const decoded_instruction &d) {
        auto f = operands<F>(d);
        signed_part_t<Part> value = signed_part_t<Part>(Part::get(f.r1));
        uint64_t magnitude = value < 0 ? 0 - uint64_t(int64_t(value)) : uint64_t(value);
        uint8_t field[packed_bytes<Part>];
        bin128_to_packed(field, packed_bytes<Part>, sign_code(value < 0), mp128_from_u64(0, magnitude));
        return store_packed(f.address, f.b2, packed_bytes<Part>, field);
    }
};

const instruction_row rows[] = {
    {0x54, "N", LEVELS_ALL, rx<uint32_t, and_bits<gr_low>>},
    {0xE354, "NY", LEVEL_2, rxy<uint32_t, and_bits<gr_low>>},
    {0xE380, "NG", LEVEL_2, rxy<uint64_t, and_bits<gr_whole>>},
    {0x56, "O", LEVELS_ALL, rx<uint32_t, or_bits<gr_low>>},
    {0xE356, "OY", LEVEL_2, rxy<uint32_t, or_bits<gr_low>>},
    {0xE381, "OG", LEVEL_2, rxy<uint64_t, or_bits<gr_whole>>},
    {0x57, "X", LEVELS_ALL, rx<uint32_t, xor_bits<gr_low>>},
    {0xE357, "XY", LEVEL_2, rxy<uint32_t, xor_bits<gr_low>>},
    {0xE382, "XG", LEVEL_2, rxy<uint64_t, xor_bits<gr_whole>>},
    {0x59, "C", LEVELS_ALL, rx<int32_t, compare<gr_low>>},
    {0xE359, "CY", LEVEL_2, rxy<int32_t, compare<gr_low>>},
    {0x49, "CH", LEVELS_ALL, rx<int16_t, compare<gr_low>>},
    {0xE379, "CHY", LEVEL_2, rxy<int16_t, compare<gr_low>>},
    {0xE320, "CG", LEVEL_2, rxy<int64_t, compare<gr_whole>>},
    {0xE330, "CGF", LEVEL_2, rxy<int32_t, compare<gr_whole>>},
    {0x55, "CL", LEVELS_ALL, rx<uint32_t, compare_logical<gr_low>>},
    {0xE355, "CLY", LEVEL_2, rxy<uint32_t, compare_logical<gr_low>>},
    {0xE321, "CLG", LEVEL_2, rxy<uint64_t, compare_logical<gr_whole>>},
    {0xE331, "CLGF", LEVEL_2, rxy<uint32_t, compare_logical<gr_whole>>},
    {0x47, "BC", LEVELS_ALL, rx<operand_address, branch_on_condition>},
    {0x45, "BAL", LEVELS_ALL, rx<operand_address, branch_and_link<bal_link>>},
    {0x4D, "BAS", LEVELS_ALL, rx<operand_address, branch_and_link<save_link>>},
    {0x46, "BCT", LEVELS_ALL, rx<operand_address, branch_on_count<gr_low>>},
    {0xE346, "BCTG", LEVEL_2, rxy<operand_address, branch_on_count<gr_whole>>},
    {0x44, "EX", LEVELS_ALL, {FMT_RX, op_ex}, ENDS_BLOCK},
    {0x4F, "CVB", LEVELS_ALL, body<FMT_RX, convert_to_binary<gr_low>>},
    {0xE306, "CVBY", LEVEL_2, body<FMT_RXY, convert_to_binary<gr_low>>},
    {0xE30E, "CVBG", LEVEL_2, body<FMT_RXY, convert_to_binary<gr_whole>>},
    {0x4E, "CVD", LEVELS_ALL, body<FMT_RX, convert_to_decimal<gr_low>>},
    {0xE326, "CVDY", LEVEL_2, body<FMT_RXY, convert_to_decimal<gr_low>>},
    {0xE32E, "CVDG", LEVEL_2, body<FMT_RXY, convert_to_decimal<gr_whole>>},
};

}  // namespace

extern const instruction_group rx_logic_instructions{rows};
