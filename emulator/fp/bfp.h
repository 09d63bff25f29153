// IEEE 754 binary floating point (BFP) in integer arithmetic: short (32-bit), long (64-bit) and
// extended (128-bit) values in host order with the IEEE bit layout. Every operation reads the
// rounding mode from an explicit state record and ORs its exception flags into it; nothing else
// is kept between calls. No operation fails: exceptional cases give defined values and flags.
#pragma once

#include <cstdint>

// Rounding modes: 0-3 are the FPC's BFP rounding-mode field; 4 (to nearest, a value exactly
// halfway going away from zero) is the rounding that modifier 1 selects.
constexpr uint32_t BFP_ROUND_NEAREST_EVEN = 0;
constexpr uint32_t BFP_ROUND_TO_ZERO = 1;
constexpr uint32_t BFP_ROUND_UP = 2;
constexpr uint32_t BFP_ROUND_DOWN = 3;
constexpr uint32_t BFP_ROUND_NEAREST_AWAY = 4;

// Exception flags, as ieee_exception_code reads them. Incremented: the rounded result's
// magnitude is larger than the exact value's.
constexpr uint32_t BFP_FLAG_INEXACT = 1;
constexpr uint32_t BFP_FLAG_DIVIDE_BY_ZERO = 2;
constexpr uint32_t BFP_FLAG_UNDERFLOW = 4;
constexpr uint32_t BFP_FLAG_OVERFLOW = 8;
constexpr uint32_t BFP_FLAG_INVALID = 16;
constexpr uint32_t BFP_FLAG_INCREMENTED = 32;

// Tininess detection: before rounding (the system's choice) or after rounding.
constexpr uint32_t BFP_TININESS_AFTER_ROUNDING = 0;
constexpr uint32_t BFP_TININESS_BEFORE_ROUNDING = 1;

struct bfp_state {
    uint32_t bfp_rounding_mode = BFP_ROUND_NEAREST_EVEN;
    uint32_t bfp_exception_flags = 0;
    uint32_t bfp_tininess_mode = BFP_TININESS_BEFORE_ROUNDING;
};

// An extended value: the high and low 64 bits of the 128-bit IEEE image.
struct bfp_ext {
    uint64_t high;
    uint64_t low;
    friend bool operator==(const bfp_ext &, const bfp_ext &) = default;
};

// Default NaNs: the result of an invalid operation without a NaN operand.
constexpr uint32_t BFP_SHORT_DEFAULT_NAN = 0x7FFFFFFF;
constexpr uint64_t BFP_LONG_DEFAULT_NAN = 0x7FFFFFFFFFFFFFFF;
constexpr bfp_ext BFP_EXT_DEFAULT_NAN = {0x7FFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF};

bool bfp_short_is_nan(uint32_t a);
bool bfp_short_is_signaling_nan(uint32_t a);
bool bfp_long_is_nan(uint64_t a);
bool bfp_long_is_signaling_nan(uint64_t a);
bool bfp_ext_is_nan(bfp_ext a);
bool bfp_ext_is_signaling_nan(bfp_ext a);

// Conversions from integers (exact except into short from 32 or 64 bits and long from 64 bits).
uint32_t int32_to_bfp_short(bfp_state &st, int32_t a);
uint64_t int32_to_bfp_long(bfp_state &st, int32_t a);
bfp_ext int32_to_bfp_ext(bfp_state &st, int32_t a);
uint32_t int64_to_bfp_short(bfp_state &st, int64_t a);
uint64_t int64_to_bfp_long(bfp_state &st, int64_t a);
bfp_ext int64_to_bfp_ext(bfp_state &st, int64_t a);

// Conversions to integers by the rounding mode. A NaN counts as positive; out of range (and
// infinity) raises invalid and gives the largest integer of the value's sign.
int32_t bfp_short_to_int32(bfp_state &st, uint32_t a);
int64_t bfp_short_to_int64(bfp_state &st, uint32_t a);
int32_t bfp_long_to_int32(bfp_state &st, uint64_t a);
int64_t bfp_long_to_int64(bfp_state &st, uint64_t a);
int32_t bfp_ext_to_int32(bfp_state &st, bfp_ext a);
int64_t bfp_ext_to_int64(bfp_state &st, bfp_ext a);

// Conversions between the formats; a NaN keeps its sign and leading fraction bits and is quiet.
uint64_t bfp_short_to_long(bfp_state &st, uint32_t a);
bfp_ext bfp_short_to_ext(bfp_state &st, uint32_t a);
uint32_t bfp_long_to_short(bfp_state &st, uint64_t a);
bfp_ext bfp_long_to_ext(bfp_state &st, uint64_t a);
uint32_t bfp_ext_to_short(bfp_state &st, bfp_ext a);
uint64_t bfp_ext_to_long(bfp_state &st, bfp_ext a);

// Round to an integral value in the same format.
uint32_t bfp_short_round_to_int(bfp_state &st, uint32_t a);
uint64_t bfp_long_round_to_int(bfp_state &st, uint64_t a);
bfp_ext bfp_ext_round_to_int(bfp_state &st, bfp_ext a);

uint32_t bfp_short_add(bfp_state &st, uint32_t a, uint32_t b);
uint32_t bfp_short_sub(bfp_state &st, uint32_t a, uint32_t b);
uint32_t bfp_short_mul(bfp_state &st, uint32_t a, uint32_t b);
uint32_t bfp_short_div(bfp_state &st, uint32_t a, uint32_t b);
uint32_t bfp_short_sqrt(bfp_state &st, uint32_t a);
uint64_t bfp_long_add(bfp_state &st, uint64_t a, uint64_t b);
uint64_t bfp_long_sub(bfp_state &st, uint64_t a, uint64_t b);
uint64_t bfp_long_mul(bfp_state &st, uint64_t a, uint64_t b);
uint64_t bfp_long_div(bfp_state &st, uint64_t a, uint64_t b);
uint64_t bfp_long_sqrt(bfp_state &st, uint64_t a);
bfp_ext bfp_ext_add(bfp_state &st, bfp_ext a, bfp_ext b);
bfp_ext bfp_ext_sub(bfp_state &st, bfp_ext a, bfp_ext b);
bfp_ext bfp_ext_mul(bfp_state &st, bfp_ext a, bfp_ext b);
bfp_ext bfp_ext_div(bfp_state &st, bfp_ext a, bfp_ext b);
bfp_ext bfp_ext_sqrt(bfp_state &st, bfp_ext a);

// Fused multiply and add or subtract: a x b + c or a x b - c, the exact value rounded once. With
// a NaN operand the result is the NaN that the product followed by c + product (or product - c)
// would give on quiet copies of the operands: add b, a, c; subtract c, b, a. Invalid operation
// for a signalling NaN operand, zero times infinity, or infinities of opposite sign summed.
uint32_t bfp_short_mul_add(bfp_state &st, uint32_t a, uint32_t b, uint32_t c);
uint32_t bfp_short_mul_sub(bfp_state &st, uint32_t a, uint32_t b, uint32_t c);
uint64_t bfp_long_mul_add(bfp_state &st, uint64_t a, uint64_t b, uint64_t c);
uint64_t bfp_long_mul_sub(bfp_state &st, uint64_t a, uint64_t b, uint64_t c);

// Comparisons: eq is quiet (invalid only for a signalling NaN), lt signals on any NaN; with a
// NaN operand both are false; +0 equals -0.
bool bfp_short_eq(bfp_state &st, uint32_t a, uint32_t b);
bool bfp_short_lt(bfp_state &st, uint32_t a, uint32_t b);
bool bfp_long_eq(bfp_state &st, uint64_t a, uint64_t b);
bool bfp_long_lt(bfp_state &st, uint64_t a, uint64_t b);
bool bfp_ext_eq(bfp_state &st, bfp_ext a, bfp_ext b);
bool bfp_ext_lt(bfp_state &st, bfp_ext a, bfp_ext b);
