// RX and RXY AND, OR, EXCLUSIVE OR and compares with a storage operand, the branches BC, BAL,
// BAS, BCT and BCTG, EXECUTE, and the conversions between binary and packed decimal.
#include <cstring>

#include "emulator/cpu/decode.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/multiprecision.h"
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

// ---- CONVERT TO BINARY: packed decimal (digit pairs, then the last digit and the sign) to a
// binary integer. Invalid digits and signs are data exceptions (checked first, left to right);
// a value out of range is a fixed-point divide exception. R1 changes only on success.

// Digits of a packed field into an accumulator; false on an invalid digit or sign.
template <typename Accumulate>
bool read_packed(const uint8_t *field, int length, bool *negative, Accumulate accumulate) {
    for (int i = 0; i < length - 1; ++i) {
        uint8_t b = field[i];
        if (b > 0x99 || (b & 0x0F) > 9) return false;
        if (b != 0) accumulate(100, (b >> 4) * 10 + (b & 0x0F));
    }
    uint8_t last = field[length - 1];
    if ((last >> 4) > 9 || (last & 0x0F) < 10) return false;
    accumulate(10, last >> 4);
    *negative = (last & 0x0F) == 0x0B || (last & 0x0F) == 0x0D;
    return true;
}

template <auto Decode>
interpreter_exception_code convert_to_binary() {
    auto f = Decode();
    uint8_t field[8];
    if (interpreter_exception_code code = fetch_storage(f.address, f.b2, 8, field)) return code;
    uint64_t value = 0;
    bool negative;
    if (!read_packed(field, 8, &negative, [&](uint32_t scale, uint32_t digits) { value = value * scale + digits; }))
        return EXC_DATA_GENERAL;
    if (value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return EXC_FIXED_DIVIDE;
    set_low_word(f.r1, negative ? 0 - uint32_t(value) : uint32_t(value));
    return EXC_NONE;
}

interpreter_exception_code op_cvbg() {
    rx_fields f = decode_rxy();
    uint8_t field[16];
    if (interpreter_exception_code code = fetch_storage(f.address, f.b2, 16, field)) return code;
    mp128 value{};
    bool negative;
    auto accumulate = [&](uint32_t scale, uint32_t digits) {
        value = mp128_add(mp128_mul(value, mp128_from_u32(scale)), mp128_from_u32(digits));
    };
    if (!read_packed(field, 16, &negative, accumulate)) return EXC_DATA_GENERAL;
    // At most 2^63 - 1, or 2^63 when negative.
    bool above_63_bits = value.w[0] != 0 || value.w[1] != 0 || (value.w[2] & 0x80000000u) != 0;
    if (!negative && above_63_bits) return EXC_FIXED_DIVIDE;
    if (negative && above_63_bits && mp128_ucmp(value, mp128_from_u64(0, 0x8000000000000000ull)) != 0)
        return EXC_FIXED_DIVIDE;
    if (negative) value = mp128_neg(value);
    set_register(f.r1, mp128_low(value));
    return EXC_NONE;
}

// ---- CONVERT TO DECIMAL: signed binary to packed decimal with sign C or D, built in a buffer
// and stored at once.
void packed_from_binary(uint8_t *field, int length, int64_t value) {
    std::memset(field, 0, size_t(length));
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    field[length - 1] = uint8_t(((magnitude % 10) << 4) | (value < 0 ? 0x0D : 0x0C));
    magnitude /= 10;
    for (int i = length - 2; magnitude != 0; --i) {
        field[i] = uint8_t(magnitude % 10);
        magnitude /= 10;
        field[i] |= uint8_t((magnitude % 10) << 4);
        magnitude /= 10;
    }
}

template <auto Decode>
interpreter_exception_code convert_to_decimal() {
    auto f = Decode();
    uint8_t field[8];
    packed_from_binary(field, 8, low_word_signed(f.r1));
    return store_storage(f.address, f.b2, 8, field);
}

interpreter_exception_code op_cvdg() {
    rx_fields f = decode_rxy();
    uint8_t field[16];
    packed_from_binary(field, 16, int64_t(register_value(f.r1)));
    return store_storage(f.address, f.b2, 16, field);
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
    {0x4F, FMT_RX, "CVB", LEVELS_ALL, convert_to_binary<decode_rx>},
    {0xE306, FMT_RXY, "CVBY", LEVEL_2, convert_to_binary<decode_rxy>},
    {0xE30E, FMT_RXY, "CVBG", LEVEL_2, op_cvbg},
    {0x4E, FMT_RX, "CVD", LEVELS_ALL, convert_to_decimal<decode_rx>},
    {0xE326, FMT_RXY, "CVDY", LEVEL_2, convert_to_decimal<decode_rxy>},
    {0xE32E, FMT_RXY, "CVDG", LEVEL_2, op_cvdg},
};

}  // namespace

extern const instruction_group rx_logic_instructions{rows};
