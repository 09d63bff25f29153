// Binary-integer arithmetic shared by the fixed-point instructions: signed and logical add and
// subtract with the architecture's condition codes, 64x64 multiply and the four divisions.
#pragma once

#include <cstdint>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/exception_codes.h"

// Condition code of a signed result: 0 zero, 1 negative, 2 positive.
template <typename T>
inline uint8_t signed_result_cc(T value) {
    return uint8_t((value != 0) + (value > 0));
}

// Overflow: cc 3, and code 8 when the PSW fixed-point-overflow mask is on (the wrapped result is
// stored either way).
inline interpreter_exception_code fixed_overflow() {
    cpu.psw.cc = 3;
    return (cpu.psw.word0 & PSW_FIXED_OVERFLOW_MASK) ? EXC_FIXED_OVERFLOW : EXC_NONE;
}

inline interpreter_exception_code add_signed_32(int32_t *out, int32_t a, int32_t b) {
    if (__builtin_expect(__builtin_add_overflow(a, b, out), 0)) return fixed_overflow();
    cpu.psw.cc = signed_result_cc(*out);
    return EXC_NONE;
}

inline interpreter_exception_code subtract_signed_32(int32_t *out, int32_t a, int32_t b) {
    if (__builtin_expect(__builtin_sub_overflow(a, b, out), 0)) return fixed_overflow();
    cpu.psw.cc = signed_result_cc(*out);
    return EXC_NONE;
}

inline interpreter_exception_code add_signed_64(uint64_t *out, int64_t a, int64_t b) {
    int64_t sum;
    bool overflow = __builtin_add_overflow(a, b, &sum);
    *out = uint64_t(sum);
    if (__builtin_expect(overflow, 0)) return fixed_overflow();
    cpu.psw.cc = signed_result_cc(sum);
    return EXC_NONE;
}

inline interpreter_exception_code subtract_signed_64(uint64_t *out, int64_t a, int64_t b) {
    int64_t difference;
    bool overflow = __builtin_sub_overflow(a, b, &difference);
    *out = uint64_t(difference);
    if (__builtin_expect(overflow, 0)) return fixed_overflow();
    cpu.psw.cc = signed_result_cc(difference);
    return EXC_NONE;
}

// Logical condition code: 0 zero without carry, 1 non-zero without carry, 2 zero with carry,
// 3 non-zero with carry. For a subtraction a carry means no borrow.
inline uint32_t add_logical_32(uint32_t a, uint32_t b, uint32_t carry_in) {
    uint32_t partial, result;
    bool carry = __builtin_add_overflow(a, b, &partial);
    carry |= __builtin_add_overflow(partial, carry_in & 1, &result);
    cpu.psw.cc = uint8_t((result != 0) | (uint8_t(carry) << 1));
    return result;
}

inline uint32_t subtract_logical_32(uint32_t a, uint32_t b, uint32_t carry_in) {
    return add_logical_32(a, ~b, carry_in);
}

inline uint64_t add_logical_64(uint64_t a, uint64_t b, uint32_t carry_in) {
    uint64_t partial, result;
    bool carry = __builtin_add_overflow(a, b, &partial);
    carry |= __builtin_add_overflow(partial, uint64_t(carry_in & 1), &result);
    cpu.psw.cc = uint8_t((result != 0) | (uint8_t(carry) << 1));
    return result;
}

inline uint64_t subtract_logical_64(uint64_t a, uint64_t b, uint32_t carry_in) {
    return add_logical_64(a, ~b, carry_in);
}

// Carry-in of the with-carry and with-borrow forms: one when the cc shows a carry (2 or 3).
inline uint32_t carry_from_cc() { return cpu.psw.cc >> 1; }

// 128-bit products of 64-bit operands (no condition code).
void multiply_signed_64(int64_t a, int64_t b, uint64_t *out_high, uint64_t *out_low);
void multiply_logical_64(uint64_t a, uint64_t b, uint64_t *out_high, uint64_t *out_low);

// Divisions truncating toward zero, remainders with the dividend's sign. Code 9 (fixed-point
// divide), with nothing stored, for a zero divisor or a quotient that does not fit.
interpreter_exception_code divide_signed_64(int32_t *out_remainder, int32_t *out_quotient, uint32_t dividend_high,
                                            uint32_t dividend_low, int32_t divisor);
interpreter_exception_code divide_logical_64(uint32_t *out_remainder, uint32_t *out_quotient, uint32_t dividend_high,
                                             uint32_t dividend_low, uint32_t divisor);
interpreter_exception_code divide_signed_128(uint64_t *out_remainder, uint64_t *out_quotient, int64_t dividend,
                                             int64_t divisor);
interpreter_exception_code divide_logical_128(uint64_t *out_remainder, uint64_t *out_quotient, uint64_t dividend_high,
                                              uint64_t dividend_low, uint64_t divisor);
