// RX and RXY loads, stores and binary arithmetic. Instructions that differ only in the operand's
// width, signedness or displacement form share one body; a row names the format's decoder, the
// operand type and the semantics.
#include <cstring>

#include "emulator/cpu/decode.h"
#include "emulator/cpu/fixed_point.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/register_arithmetic.h"
#include "emulator/cpu/storage.h"
#include "emulator/cpu/storage_operands.h"
#include "runtime/big_endian.h"

namespace {

// ---- Load semantics: the operand arrives extended by its type; the parameter names the width.

interpreter_exception_code load_low(unsigned r1, uint32_t v) {
    set_low_word(r1, v);
    return EXC_NONE;
}
interpreter_exception_code load_register(unsigned r1, uint64_t v) {
    set_register(r1, v);
    return EXC_NONE;
}
interpreter_exception_code load_register_31(unsigned r1, uint32_t v) {
    set_register(r1, v & 0x7FFFFFFFu);
    return EXC_NONE;
}
interpreter_exception_code load_low_reversed(unsigned r1, uint32_t v) {
    set_low_word(r1, __builtin_bswap32(v));
    return EXC_NONE;
}
interpreter_exception_code load_halfword_reversed(unsigned r1, uint16_t v) {
    cpu.gr[r1] = (cpu.gr[r1] & ~reg_t(0xFFFF)) | __builtin_bswap16(v);
    return EXC_NONE;
}
interpreter_exception_code load_register_reversed(unsigned r1, uint64_t v) {
    set_register(r1, __builtin_bswap64(v));
    return EXC_NONE;
}
interpreter_exception_code load_and_test_low(unsigned r1, int32_t v) {
    set_low_word(r1, uint32_t(v));
    cpu.psw.cc = signed_result_cc(v);
    return EXC_NONE;
}
interpreter_exception_code load_and_test_register(unsigned r1, int64_t v) {
    set_register(r1, uint64_t(v));
    cpu.psw.cc = signed_result_cc(v);
    return EXC_NONE;
}
interpreter_exception_code insert_character(unsigned r1, uint8_t v) {
    cpu.gr[r1] = (cpu.gr[r1] & ~reg_t(0xFF)) | v;
    return EXC_NONE;
}

// LA, LAY: the address itself; outside 64-bit mode cut into bits 32-63.
template <auto Decode>
interpreter_exception_code load_address() {
    auto f = Decode();
    if (in_64bit_mode())
        set_register(f.r1, f.address);
    else
        set_low_word(f.r1, uint32_t(f.address & cpu.psw.address_mask));
    return EXC_NONE;
}

// LAE: as LA; the access register gets the ALET of the operand's space: in access-register mode
// the base's access register, otherwise 0 primary, 1 secondary, 2 home.
interpreter_exception_code op_lae() {
    rx_fields f = decode_rx();
    load_address<decode_rx>();
    static const uint32_t alet_for_space[4] = {0, 0, 1, 2};
    if (ARCH_LEVEL != 0 && cpu.psw.asc == 1)
        cpu.ar[f.r1] = f.b2 ? cpu.ar[f.b2] : 0;
    else
        cpu.ar[f.r1] = alet_for_space[cpu.psw.asc & 3];
    return EXC_NONE;
}

// LPQ, STPQ: an even R1 and a quadword-aligned operand address.
interpreter_exception_code op_lpq() {
    rx_fields f = decode_rxy();
    if ((f.r1 & 1) || (f.address & 15)) return EXC_SPECIFICATION;
    uint8_t quadword[16];
    if (interpreter_exception_code code = fetch_storage(f.address, f.b2, 16, quadword)) return code;
    set_register(f.r1, load_be64(quadword));
    set_register(f.r1 + 1, load_be64(quadword + 8));
    return EXC_NONE;
}

interpreter_exception_code op_stpq() {
    rx_fields f = decode_rxy();
    if ((f.r1 & 1) || (f.address & 15)) return EXC_SPECIFICATION;
    uint8_t quadword[16];
    store_be64(quadword, register_value(f.r1));
    store_be64(quadword + 8, register_value(f.r1 + 1));
    return store_storage(f.address, f.b2, 16, quadword);
}

// ---- Floating-point register loads and stores (8 bytes, or the left half)

bool fp_register_available(unsigned r) { return (r & 9) == 0 || (cpu.cr[0] & CR0_AFP_REGISTERS); }

template <uint32_t Length>
interpreter_exception_code load_fp() {
    rx_fields f = decode_rx();
    if (!fp_register_available(f.r1)) return EXC_DATA_AFP_REGISTER;
    uint8_t image[Length];
    if (interpreter_exception_code code = fetch_storage(f.address, f.b2, Length, image)) return code;
    std::memcpy(cpu.fpr[f.r1], image, Length);
    return EXC_NONE;
}

template <uint32_t Length>
interpreter_exception_code store_fp() {
    rx_fields f = decode_rx();
    if (!fp_register_available(f.r1)) return EXC_DATA_AFP_REGISTER;
    return store_storage(f.address, f.b2, Length, cpu.fpr[f.r1]);
}

// ---- Store semantics

interpreter_exception_code store_low(addr_t a, unsigned ar, unsigned r1) { return store_fullword(a, ar, low_word(r1)); }
interpreter_exception_code store_register(addr_t a, unsigned ar, unsigned r1) {
    return store_doubleword(a, ar, register_value(r1));
}
interpreter_exception_code store_low_halfword(addr_t a, unsigned ar, unsigned r1) {
    return store_halfword(a, ar, uint16_t(cpu.gr[r1]));
}
interpreter_exception_code store_low_byte(addr_t a, unsigned ar, unsigned r1) {
    return store_byte(a, ar, uint8_t(cpu.gr[r1]));
}
interpreter_exception_code store_low_reversed(addr_t a, unsigned ar, unsigned r1) {
    return store_fullword(a, ar, __builtin_bswap32(low_word(r1)));
}
interpreter_exception_code store_halfword_reversed(addr_t a, unsigned ar, unsigned r1) {
    return store_halfword(a, ar, __builtin_bswap16(uint16_t(cpu.gr[r1])));
}
interpreter_exception_code store_register_reversed(addr_t a, unsigned ar, unsigned r1) {
    return store_doubleword(a, ar, __builtin_bswap64(register_value(r1)));
}

// ---- Add and subtract (the routines set the cc; their code is the result)

interpreter_exception_code add_32(unsigned r1, int32_t v) { return signed_32_into<add_signed_32>(r1, v); }
interpreter_exception_code subtract_32(unsigned r1, int32_t v) { return signed_32_into<subtract_signed_32>(r1, v); }
interpreter_exception_code add_64(unsigned r1, int64_t v) { return signed_64_into<add_signed_64>(r1, v); }
interpreter_exception_code subtract_64(unsigned r1, int64_t v) { return signed_64_into<subtract_signed_64>(r1, v); }

// Logical forms: Carry is the carry-in (1 for a plain subtract: no borrow), or the cc's carry
// for the with-carry and with-borrow forms.
enum carry_source {
    CARRY_ZERO,
    CARRY_ONE,
    CARRY_FROM_CC
};
template <carry_source Carry>
uint32_t carry_in() {
    return Carry == CARRY_FROM_CC ? carry_from_cc() : Carry == CARRY_ONE ? 1 : 0;
}

template <logical_32_routine Routine, carry_source Carry>
interpreter_exception_code logical_32(unsigned r1, uint32_t v) {
    logical_32_into<Routine>(r1, v, carry_in<Carry>());
    return EXC_NONE;
}

template <logical_64_routine Routine, carry_source Carry>
interpreter_exception_code logical_64(unsigned r1, uint64_t v) {
    logical_64_into<Routine>(r1, v, carry_in<Carry>());
    return EXC_NONE;
}

// ---- Multiply and divide (no cc)

interpreter_exception_code multiply_low(unsigned r1, int32_t v) {
    set_low_word(r1, low_word(r1) * uint32_t(v));
    return EXC_NONE;
}
interpreter_exception_code multiply_register(unsigned r1, int64_t v) {
    set_register(r1, register_value(r1) * uint64_t(v));
    return EXC_NONE;
}

// M, ML: the 64-bit product of R1+1 bits 32-63 and the operand into the pair's low words.
template <typename T>
interpreter_exception_code multiply_pair_32(unsigned r1, T v) {
    uint64_t product;
    if constexpr (std::is_signed_v<T>)
        product = uint64_t(int64_t(low_word_signed(r1 + 1)) * int64_t(v));
    else
        product = uint64_t(low_word(r1 + 1)) * uint64_t(v);
    set_low_word(r1, uint32_t(product >> 32));
    set_low_word(r1 + 1, uint32_t(product));
    return EXC_NONE;
}

interpreter_exception_code multiply_logical_pair_64(unsigned r1, uint64_t v) {
    uint64_t high, low;
    multiply_logical_64(register_value(r1 + 1), v, &high, &low);
    set_register(r1, high);
    set_register(r1 + 1, low);
    return EXC_NONE;
}

// D: the 64-bit dividend in the pair's low words; remainder into R1, quotient into R1+1.
interpreter_exception_code divide_pair_32(unsigned r1, int32_t v) {
    int32_t remainder, quotient;
    if (interpreter_exception_code code = divide_signed_64(&remainder, &quotient, low_word(r1), low_word(r1 + 1), v))
        return code;
    set_low_word(r1, uint32_t(remainder));
    set_low_word(r1 + 1, uint32_t(quotient));
    return EXC_NONE;
}

interpreter_exception_code divide_logical_pair_32(unsigned r1, uint32_t v) {
    uint32_t remainder, quotient;
    if (interpreter_exception_code code = divide_logical_64(&remainder, &quotient, low_word(r1), low_word(r1 + 1), v))
        return code;
    set_low_word(r1, remainder);
    set_low_word(r1 + 1, quotient);
    return EXC_NONE;
}

// DSG, DSGF: the 64-bit dividend is R1+1.
interpreter_exception_code divide_pair_64(unsigned r1, int64_t v) {
    uint64_t remainder, quotient;
    if (interpreter_exception_code code = divide_signed_128(&remainder, &quotient, int64_t(register_value(r1 + 1)), v))
        return code;
    set_register(r1, remainder);
    set_register(r1 + 1, quotient);
    return EXC_NONE;
}

// DLG: the 128-bit dividend is R1 (high) and R1+1 (low).
interpreter_exception_code divide_logical_pair_64(unsigned r1, uint64_t v) {
    uint64_t remainder, quotient;
    if (interpreter_exception_code code =
            divide_logical_128(&remainder, &quotient, register_value(r1), register_value(r1 + 1), v))
        return code;
    set_register(r1, remainder);
    set_register(r1 + 1, quotient);
    return EXC_NONE;
}

template <auto Decode, typename T, auto Semantics>
constexpr instruction_handler rx = storage_operand_instruction<Decode, T, Semantics>;
template <auto Decode, typename T, auto Semantics>
constexpr instruction_handler pair = pair_operand_instruction<Decode, T, Semantics>;
template <auto Decode, auto Store>
constexpr instruction_handler st = store_instruction<Decode, Store>;

constexpr auto RX = decode_rx;
constexpr auto RXY = decode_rxy;
constexpr carry_source C0 = CARRY_ZERO, C1 = CARRY_ONE, CC = CARRY_FROM_CC;

const instruction_row rows[] = {
    // Loads
    {0x58, FMT_RX, "L", LEVELS_ALL, rx<RX, uint32_t, load_low>},
    {0xE358, FMT_RXY, "LY", LEVEL_2, rx<RXY, uint32_t, load_low>},
    {0xE304, FMT_RXY, "LG", LEVEL_2, rx<RXY, uint64_t, load_register>},
    {0xE314, FMT_RXY, "LGF", LEVEL_2, rx<RXY, int32_t, load_register>},
    {0xE315, FMT_RXY, "LGH", LEVEL_2, rx<RXY, int16_t, load_register>},
    {0x48, FMT_RX, "LH", LEVELS_ALL, rx<RX, int16_t, load_low>},
    {0xE378, FMT_RXY, "LHY", LEVEL_2, rx<RXY, int16_t, load_low>},
    {0xE376, FMT_RXY, "LB", LEVEL_2, rx<RXY, int8_t, load_low>},
    {0xE377, FMT_RXY, "LGB", LEVEL_2, rx<RXY, int8_t, load_register>},
    {0xE394, FMT_RXY, "LLC", LEVEL_2, rx<RXY, uint8_t, load_low>},
    {0xE390, FMT_RXY, "LLGC", LEVEL_2, rx<RXY, uint8_t, load_register>},
    {0xE395, FMT_RXY, "LLH", LEVEL_2, rx<RXY, uint16_t, load_low>},
    {0xE391, FMT_RXY, "LLGH", LEVEL_2, rx<RXY, uint16_t, load_register>},
    {0xE316, FMT_RXY, "LLGF", LEVEL_2, rx<RXY, uint32_t, load_register>},
    {0xE317, FMT_RXY, "LLGT", LEVEL_2, rx<RXY, uint32_t, load_register_31>},
    {0xE31E, FMT_RXY, "LRV", LEVELS_ALL, rx<RXY, uint32_t, load_low_reversed>},
    {0xE31F, FMT_RXY, "LRVH", LEVELS_ALL, rx<RXY, uint16_t, load_halfword_reversed>},
    {0xE30F, FMT_RXY, "LRVG", LEVEL_2, rx<RXY, uint64_t, load_register_reversed>},
    {0xE38F, FMT_RXY, "LPQ", LEVEL_2, op_lpq},
    {0xE312, FMT_RXY, "LT", LEVEL_2, rx<RXY, int32_t, load_and_test_low>},
    {0xE302, FMT_RXY, "LTG", LEVEL_2, rx<RXY, int64_t, load_and_test_register>},
    {0x43, FMT_RX, "IC", LEVELS_ALL, rx<RX, uint8_t, insert_character>},
    {0xE373, FMT_RXY, "ICY", LEVEL_2, rx<RXY, uint8_t, insert_character>},
    {0x41, FMT_RX, "LA", LEVELS_ALL, load_address<RX>},
    {0xE371, FMT_RXY, "LAY", LEVEL_2, load_address<RXY>},
    {0x51, FMT_RX, "LAE", LEVELS_ALL, op_lae},
    {0x68, FMT_RX, "LD", LEVELS_ALL, load_fp<8>},
    {0x78, FMT_RX, "LE", LEVELS_ALL, load_fp<4>},
    // Stores
    {0x50, FMT_RX, "ST", LEVELS_ALL, st<RX, store_low>},
    {0xE350, FMT_RXY, "STY", LEVEL_2, st<RXY, store_low>},
    {0xE324, FMT_RXY, "STG", LEVEL_2, st<RXY, store_register>},
    {0x40, FMT_RX, "STH", LEVELS_ALL, st<RX, store_low_halfword>},
    {0xE370, FMT_RXY, "STHY", LEVEL_2, st<RXY, store_low_halfword>},
    {0x42, FMT_RX, "STC", LEVELS_ALL, st<RX, store_low_byte>},
    {0xE372, FMT_RXY, "STCY", LEVEL_2, st<RXY, store_low_byte>},
    {0xE33E, FMT_RXY, "STRV", LEVELS_ALL, st<RXY, store_low_reversed>},
    {0xE33F, FMT_RXY, "STRVH", LEVELS_ALL, st<RXY, store_halfword_reversed>},
    {0xE32F, FMT_RXY, "STRVG", LEVEL_2, st<RXY, store_register_reversed>},
    {0xE38E, FMT_RXY, "STPQ", LEVEL_2, op_stpq},
    {0x60, FMT_RX, "STD", LEVELS_ALL, store_fp<8>},
    {0x70, FMT_RX, "STE", LEVELS_ALL, store_fp<4>},
    // Add and subtract
    {0x5A, FMT_RX, "A", LEVELS_ALL, rx<RX, int32_t, add_32>},
    {0xE35A, FMT_RXY, "AY", LEVEL_2, rx<RXY, int32_t, add_32>},
    {0x4A, FMT_RX, "AH", LEVELS_ALL, rx<RX, int16_t, add_32>},
    {0xE37A, FMT_RXY, "AHY", LEVEL_2, rx<RXY, int16_t, add_32>},
    {0xE308, FMT_RXY, "AG", LEVEL_2, rx<RXY, int64_t, add_64>},
    {0xE318, FMT_RXY, "AGF", LEVEL_2, rx<RXY, int32_t, add_64>},
    {0x5E, FMT_RX, "AL", LEVELS_ALL, rx<RX, uint32_t, logical_32<add_logical_32, C0>>},
    {0xE35E, FMT_RXY, "ALY", LEVEL_2, rx<RXY, uint32_t, logical_32<add_logical_32, C0>>},
    {0xE30A, FMT_RXY, "ALG", LEVEL_2, rx<RXY, uint64_t, logical_64<add_logical_64, C0>>},
    {0xE31A, FMT_RXY, "ALGF", LEVEL_2, rx<RXY, uint32_t, logical_64<add_logical_64, C0>>},
    {0xE398, FMT_RXY, "ALC", LEVELS_ALL, rx<RXY, uint32_t, logical_32<add_logical_32, CC>>},
    {0xE388, FMT_RXY, "ALCG", LEVEL_2, rx<RXY, uint64_t, logical_64<add_logical_64, CC>>},
    {0x5B, FMT_RX, "S", LEVELS_ALL, rx<RX, int32_t, subtract_32>},
    {0xE35B, FMT_RXY, "SY", LEVEL_2, rx<RXY, int32_t, subtract_32>},
    {0x4B, FMT_RX, "SH", LEVELS_ALL, rx<RX, int16_t, subtract_32>},
    {0xE37B, FMT_RXY, "SHY", LEVEL_2, rx<RXY, int16_t, subtract_32>},
    {0xE309, FMT_RXY, "SG", LEVEL_2, rx<RXY, int64_t, subtract_64>},
    {0xE319, FMT_RXY, "SGF", LEVEL_2, rx<RXY, int32_t, subtract_64>},
    {0x5F, FMT_RX, "SL", LEVELS_ALL, rx<RX, uint32_t, logical_32<subtract_logical_32, C1>>},
    {0xE35F, FMT_RXY, "SLY", LEVEL_2, rx<RXY, uint32_t, logical_32<subtract_logical_32, C1>>},
    {0xE30B, FMT_RXY, "SLG", LEVEL_2, rx<RXY, uint64_t, logical_64<subtract_logical_64, C1>>},
    {0xE31B, FMT_RXY, "SLGF", LEVEL_2, rx<RXY, uint32_t, logical_64<subtract_logical_64, C1>>},
    {0xE399, FMT_RXY, "SLB", LEVELS_ALL, rx<RXY, uint32_t, logical_32<subtract_logical_32, CC>>},
    {0xE389, FMT_RXY, "SLBG", LEVEL_2, rx<RXY, uint64_t, logical_64<subtract_logical_64, CC>>},
    // Multiply and divide
    {0x5C, FMT_RX, "M", LEVELS_ALL, pair<RX, int32_t, multiply_pair_32<int32_t>>},
    {0xE396, FMT_RXY, "ML", LEVELS_ALL, pair<RXY, uint32_t, multiply_pair_32<uint32_t>>},
    {0xE386, FMT_RXY, "MLG", LEVEL_2, pair<RXY, uint64_t, multiply_logical_pair_64>},
    {0x4C, FMT_RX, "MH", LEVELS_ALL, rx<RX, int16_t, multiply_low>},
    {0x71, FMT_RX, "MS", LEVELS_ALL, rx<RX, int32_t, multiply_low>},
    {0xE351, FMT_RXY, "MSY", LEVEL_2, rx<RXY, int32_t, multiply_low>},
    {0xE30C, FMT_RXY, "MSG", LEVEL_2, rx<RXY, int64_t, multiply_register>},
    {0xE31C, FMT_RXY, "MSGF", LEVEL_2, rx<RXY, int32_t, multiply_register>},
    {0x5D, FMT_RX, "D", LEVELS_ALL, pair<RX, int32_t, divide_pair_32>},
    {0xE397, FMT_RXY, "DL", LEVELS_ALL, pair<RXY, uint32_t, divide_logical_pair_32>},
    {0xE30D, FMT_RXY, "DSG", LEVEL_2, pair<RXY, int64_t, divide_pair_64>},
    {0xE31D, FMT_RXY, "DSGF", LEVEL_2, pair<RXY, int32_t, divide_pair_64>},
    {0xE387, FMT_RXY, "DLG", LEVEL_2, pair<RXY, uint64_t, divide_logical_pair_64>},
};

}  // namespace

extern const instruction_group rx_instructions{rows};
