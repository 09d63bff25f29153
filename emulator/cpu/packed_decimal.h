// Packed-decimal fields: the one reader and writer shared by the decimal instructions and the
// conversions CVB and CVD, and the conversions between a field's digits and a 128-bit binary
// magnitude. A field of L bytes (1 to 16) holds 2L - 1 digits and a sign in the low half of its
// last byte.
#pragma once

#include <cstdint>

#include "emulator/cpu/arch.h"
#include "emulator/cpu/exception_codes.h"
#include "emulator/cpu/multiprecision.h"

constexpr uint8_t SIGN_PLUS = 0x0C;   // the plus sign of every result
constexpr uint8_t SIGN_MINUS = 0x0D;  // the minus sign of every result

inline uint8_t sign_code(bool negative) { return negative ? SIGN_MINUS : SIGN_PLUS; }

// The digits of a field as an image of four-bit digits, the units digit in the lowest four bits
// of word 3 (up to 32 digits). The image compares, shifts and tests for zero like the number.
using decimal_digits = mp128;

inline bool digits_zero(const decimal_digits &d) { return (d.w[0] | d.w[1] | d.w[2] | d.w[3]) == 0; }

// Number of significant digits of the image (0 for zero).
int digit_count(const decimal_digits &d);

// Reads a field of `length` bytes: EXC_DATA_GENERAL when a digit is above 9 or the sign below X'A'.
// negative: the sign is X'B' or X'D' (also for a zero value).
interpreter_exception_code read_packed(const uint8_t *field, unsigned length, decimal_digits *digits, bool *negative);

// Writes the low-order digits that fit into a field of `length` bytes with the sign code; true when
// a nonzero digit did not fit (decimal overflow).
bool write_packed(uint8_t *field, unsigned length, const decimal_digits &digits, uint8_t sign);

// The binary value of a digit image, and the digit image of a magnitude (its low 32 digits;
// overflow, when given, tells whether more digits were lost).
mp128 digits_to_binary(const decimal_digits &digits);
decimal_digits binary_to_digits(const mp128 &magnitude, bool *overflow = nullptr);

// A field to its binary magnitude and sign, and back: read_packed with digits_to_binary, and
// binary_to_digits with write_packed (true: overflow).
interpreter_exception_code packed_to_bin128(const uint8_t *field, unsigned length, mp128 *magnitude, bool *negative);
bool bin128_to_packed(uint8_t *field, unsigned length, uint8_t sign, const mp128 &magnitude);

// Stores a field built in a buffer: when any part of it cannot be stored (a protected or missing
// second page), nothing is.
interpreter_exception_code store_packed(addr_t address, unsigned ar, unsigned length, const uint8_t *field);
