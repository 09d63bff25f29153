// Hexadecimal floating point (HFP) in integer arithmetic, on the multi-precision words of the
// core. Operands and results are big-endian register images: byte 0 the sign (0x80) and the
// characteristic (excess 64), then the fraction's hexadecimal digits. Short: 4 bytes, 6 digits;
// long: 8 bytes, 14 digits; extended: 16 bytes, 28 digits, byte 8 skipped (every extended result
// has there the sign and the characteristic less 14, modulo 128; a true zero is 16 zero bytes).
//
// The arithmetic routines return 0 or the exception code; they write their result to the
// caller's buffer as the code's row says:
//   EXC_HFP_EXPONENT_OVERFLOW   the correct fraction with the characteristic 128 smaller
//   EXC_HFP_EXPONENT_UNDERFLOW  (underflow mask on) the fraction with the characteristic 128 larger
//   EXC_HFP_SIGNIFICANCE        (significance mask on) a zero fraction with the sum's characteristic
//   EXC_HFP_DIVIDE              a true zero
//   EXC_SQUARE_ROOT             nothing written
// With a mask off, underflow and a zero sum give a true zero and code 0.
#pragma once

#include <cstdint>

#include "emulator/cpu/exception_codes.h"

constexpr int HFP_SHORT = 1, HFP_LONG = 2, HFP_EXTENDED = 3;

// The two program-mask bits that decide what addition (significance) and the operations that
// can underflow do. Nonzero means on.
struct hfp_state {
    uint32_t significance_mask = 0;
    uint32_t underflow_mask = 0;
};

// Set a mask flag; the previous value is returned so that the caller can restore it.
uint32_t hfp_set_significance_mask(hfp_state &st, uint32_t value);
uint32_t hfp_set_underflow_mask(hfp_state &st, uint32_t value);

// a + b in the format, normalised or not; the guard digit of the sum is stored when asked for.
interpreter_exception_code hfp_add(const hfp_state &st, uint8_t *result, const uint8_t *a, const uint8_t *b, int format,
                                   bool normalise, uint32_t *guard = nullptr);
interpreter_exception_code hfp_add_short_norm(const hfp_state &st, uint8_t result[4], const uint8_t a[4],
                                              const uint8_t b[4]);
interpreter_exception_code hfp_add_long_norm(const hfp_state &st, uint8_t result[8], const uint8_t a[8],
                                             const uint8_t b[8]);
interpreter_exception_code hfp_add_ext(const hfp_state &st, uint8_t result[16], const uint8_t a[16],
                                       const uint8_t b[16]);
interpreter_exception_code hfp_add_short_unnorm(const hfp_state &st, uint8_t result[4], const uint8_t a[4],
                                                const uint8_t b[4]);
interpreter_exception_code hfp_add_long_unnorm(const hfp_state &st, uint8_t result[8], const uint8_t a[8],
                                               const uint8_t b[8]);
// a - b: b with its sign inverted, added.
interpreter_exception_code hfp_sub_short_norm(const hfp_state &st, uint8_t result[4], const uint8_t a[4],
                                              const uint8_t b[4]);
interpreter_exception_code hfp_sub_long_norm(const hfp_state &st, uint8_t result[8], const uint8_t a[8],
                                             const uint8_t b[8]);
interpreter_exception_code hfp_sub_ext(const hfp_state &st, uint8_t result[16], const uint8_t a[16],
                                       const uint8_t b[16]);
interpreter_exception_code hfp_sub_short_unnorm(const hfp_state &st, uint8_t result[4], const uint8_t a[4],
                                                const uint8_t b[4]);
interpreter_exception_code hfp_sub_long_unnorm(const hfp_state &st, uint8_t result[8], const uint8_t a[8],
                                               const uint8_t b[8]);

// 0 equal, -1 a low, 1 a high: by the aligned subtraction with its guard digit, so values equal
// in value compare equal whatever their characteristics or signs (+0 equals -0).
int hfp_compare(const uint8_t *a, const uint8_t *b, int format);
int hfp_compare_short(const uint8_t a[4], const uint8_t b[4]);
int hfp_compare_long(const uint8_t a[8], const uint8_t b[8]);
int hfp_compare_ext(const uint8_t a[16], const uint8_t b[16]);

// a x b truncated to 14 (long) or 28 (extended) digits, the operands prenormalised.
interpreter_exception_code hfp_mul_long(const hfp_state &st, uint8_t result[8], const uint8_t a[8], const uint8_t b[8]);
interpreter_exception_code hfp_mul_ext(const hfp_state &st, uint8_t result[16], const uint8_t a[16],
                                       const uint8_t b[16]);
// a / b, the quotient truncated.
interpreter_exception_code hfp_div_long(const hfp_state &st, uint8_t result[8], const uint8_t a[8], const uint8_t b[8]);
interpreter_exception_code hfp_div_ext(const hfp_state &st, uint8_t result[16], const uint8_t a[16],
                                       const uint8_t b[16]);

// Rounding to a shorter format: half a unit of the last kept digit added, then truncated.
interpreter_exception_code hfp_round_long_to_short(const uint8_t source[8], uint8_t result[4]);
interpreter_exception_code hfp_round_ext_to_short(const uint8_t source[16], uint8_t result[4]);
interpreter_exception_code hfp_round_ext_to_long(const uint8_t source[16], uint8_t result[8]);

// Square root, rounded half up in the last digit; EXC_SQUARE_ROOT for a negative nonzero value.
interpreter_exception_code hfp_sqrt(uint8_t *result, const uint8_t *operand, int format);
interpreter_exception_code hfp_sqrt_short(uint8_t result[4], const uint8_t operand[4]);
interpreter_exception_code hfp_sqrt_long(uint8_t result[8], const uint8_t operand[8]);
interpreter_exception_code hfp_sqrt_ext(uint8_t result[16], const uint8_t operand[16]);

// Load FP integer: the digits below the radix point removed, the result normalised.
interpreter_exception_code hfp_integer(uint8_t *result, const uint8_t *operand, int format);
interpreter_exception_code hfp_integer_short(uint8_t result[4], const uint8_t operand[4]);
interpreter_exception_code hfp_integer_long(uint8_t result[8], const uint8_t operand[8]);
interpreter_exception_code hfp_integer_ext(uint8_t result[16], const uint8_t operand[16]);

// Conversion to a signed 32- or 64-bit integer rounded by modifier m3 (1 to nearest with ties away
// from zero, 4 to nearest with ties to even, 6 toward +infinity, 7 toward -infinity, others toward
// zero). cc: 0 zero, 1 negative, 2 positive, 3 out of range (the largest integer of the sign).
int64_t hfp_to_fixed(const uint8_t *operand, int format, bool is64, uint32_t m3, int &cc);
int32_t hfp_short_to_fixed32(const uint8_t operand[4], uint32_t m3, int &cc);
int32_t hfp_long_to_fixed32(const uint8_t operand[8], uint32_t m3, int &cc);
int32_t hfp_ext_to_fixed32(const uint8_t operand[16], uint32_t m3, int &cc);
int64_t hfp_short_to_fixed64(const uint8_t operand[4], uint32_t m3, int &cc);
int64_t hfp_long_to_fixed64(const uint8_t operand[8], uint32_t m3, int &cc);
int64_t hfp_ext_to_fixed64(const uint8_t operand[16], uint32_t m3, int &cc);

// Integers to normalised HFP (exact).
void hfp_long_from_fixed32(int32_t value, uint8_t result[8]);
void hfp_ext_from_fixed64(int64_t value, uint8_t result[16]);

// BFP short or long image (big-endian) to HFP long; returns the cc: 0 zero, 1 negative,
// 2 positive, 3 infinity or NaN or beyond the HFP range (the largest HFP magnitude of the sign).
int bfp_to_hfp(uint8_t result[8], const uint8_t *source, int format);
int bfp_short_to_hfp(uint8_t result[8], const uint8_t source[4]);
int bfp_long_to_hfp(uint8_t result[8], const uint8_t source[8]);

// HFP long to a BFP short or long image rounded by modifier m3 (as for hfp_to_fixed; 0 and 5
// truncate); returns the cc: 0 zero, 1 negative, 2 positive, 3 beyond the BFP range (infinity, or
// the largest finite number when truncating or rounding toward zero).
int hfp_to_bfp(uint8_t *result, const uint8_t source[8], int format, uint32_t m3);
int hfp_to_bfp_short(uint8_t result[4], const uint8_t source[8], uint32_t m3);
int hfp_to_bfp_long(uint8_t result[8], const uint8_t source[8], uint32_t m3);
