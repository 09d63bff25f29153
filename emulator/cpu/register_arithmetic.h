// Register-result forms of the fixed-point helpers and the compare and bitwise condition codes,
// shared by the RR, RX, RXY, RI and RIL instructions.
#pragma once

#include <cstdint>

#include "emulator/cpu/fixed_point.h"
#include "emulator/cpu/register_access.h"

using signed_32_routine = interpreter_exception_code (*)(int32_t *, int32_t, int32_t);
using signed_64_routine = interpreter_exception_code (*)(uint64_t *, int64_t, int64_t);
using logical_32_routine = uint32_t (*)(uint32_t, uint32_t, uint32_t);
using logical_64_routine = uint64_t (*)(uint64_t, uint64_t, uint32_t);

// R1 bits 32-63 := routine(R1 bits 32-63, operand); the routine sets the cc and reports overflow.
template <signed_32_routine Routine>
inline interpreter_exception_code signed_32_into(unsigned r1, int32_t operand) {
    int32_t result;
    interpreter_exception_code code = Routine(&result, low_word_signed(r1), operand);
    set_low_word(r1, uint32_t(result));
    return code;
}

// R1 := routine(R1, operand) on 64 bits.
template <signed_64_routine Routine>
inline interpreter_exception_code signed_64_into(unsigned r1, int64_t operand) {
    uint64_t result;
    interpreter_exception_code code = Routine(&result, int64_t(register_value(r1)), operand);
    set_register(r1, result);
    return code;
}

template <logical_32_routine Routine>
inline void logical_32_into(unsigned r1, uint32_t operand, uint32_t carry_in) {
    set_low_word(r1, Routine(low_word(r1), operand, carry_in));
}

template <logical_64_routine Routine>
inline void logical_64_into(unsigned r1, uint64_t operand, uint32_t carry_in) {
    set_register(r1, Routine(register_value(r1), operand, carry_in));
}

// Comparison: cc 0 equal, 1 first operand low, 2 first operand high.
template <typename T>
inline void set_compare_cc(T first, T second) {
    cpu.psw.cc = first == second ? 0 : first < second ? 1 : 2;
}

// Bitwise result: cc 0 when zero, 1 when not.
template <typename T>
inline T set_bitwise_cc(T result) {
    cpu.psw.cc = result != 0;
    return result;
}
