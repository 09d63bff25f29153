// Fixed-point multiply and divide helpers: 64x64->128 products through the multi-precision
// routines, and the 64/32 and 128/64 divisions with their fixed-point-divide checks.
#include "emulator/cpu/fixed_point.h"

#include "emulator/cpu/multiprecision.h"

namespace {

// The negation is done in unsigned arithmetic, so INT64_MIN gives 0x8000000000000000, where a
// plain -v would overflow.
uint64_t magnitude(int64_t v) { return v < 0 ? 0 - uint64_t(v) : uint64_t(v); }

}  // namespace

void multiply_logical_64(uint64_t a, uint64_t b, uint64_t *out_high, uint64_t *out_low) {
    mp128 product = mp128_mul(mp128_from_u64(0, a), mp128_from_u64(0, b));
    *out_high = mp128_high(product);
    *out_low = mp128_low(product);
}

// The magnitudes are multiplied with zero high halves. Their product is at most 2^126, so it fits
// in 128 bits with room for the sign.
void multiply_signed_64(int64_t a, int64_t b, uint64_t *out_high, uint64_t *out_low) {
    mp128 product = mp128_mul(mp128_from_u64(0, magnitude(a)), mp128_from_u64(0, magnitude(b)));
    // Negating all 128 bits, not just one half, carries the sign upward: -1 times 1 gives all ones
    // in both halves.
    if ((a < 0) != (b < 0)) product = mp128_neg(product);
    *out_high = mp128_high(product);
    *out_low = mp128_low(product);
}

interpreter_exception_code divide_signed_64(int32_t *out_remainder, int32_t *out_quotient, uint32_t dividend_high,
                                            uint32_t dividend_low, int32_t divisor) {
    if (divisor == 0) return EXC_FIXED_DIVIDE;
    int64_t dividend = int64_t((uint64_t(dividend_high) << 32) | dividend_low);
    // Magnitudes keep the host from dividing INT64_MIN by -1, which overflows; here that quotient
    // is 2^63 and the range check below refuses it.
    uint64_t quotient = magnitude(dividend) / magnitude(divisor);
    uint64_t remainder = magnitude(dividend) % magnitude(divisor);
    bool negative = (dividend < 0) != (divisor < 0);
    // A negative quotient reaches one further than a positive one: -2^31 divided by 1 is accepted,
    // by -1 it is refused. The check comes before the stores, so a refused division leaves both
    // outputs as they were.
    if (quotient > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return EXC_FIXED_DIVIDE;
    *out_quotient = int32_t(negative ? 0 - uint32_t(quotient) : uint32_t(quotient));
    *out_remainder = int32_t(dividend < 0 ? 0 - uint32_t(remainder) : uint32_t(remainder));
    return EXC_NONE;
}

interpreter_exception_code divide_logical_64(uint32_t *out_remainder, uint32_t *out_quotient, uint32_t dividend_high,
                                             uint32_t dividend_low, uint32_t divisor) {
    // Comparing the high word first guarantees a quotient that fits: 2^32 by 1 is refused (1 >=
    // 1), by 2 it gives 0x80000000.
    if (divisor == 0 || dividend_high >= divisor) return EXC_FIXED_DIVIDE;  // quotient > 32 bits
    uint64_t dividend = (uint64_t(dividend_high) << 32) | dividend_low;
    *out_quotient = uint32_t(dividend / divisor);
    *out_remainder = uint32_t(dividend % divisor);
    return EXC_NONE;
}

// INT64_MIN by -1 is the one pair whose quotient, 2^63, does not fit, and it must be caught before
// the host divides. Host division truncates: -7 by 2 gives -3, remainder -1.
interpreter_exception_code divide_signed_128(uint64_t *out_remainder, uint64_t *out_quotient, int64_t dividend,
                                             int64_t divisor) {
    // The dividend is a sign-extended 64-bit value, so the host's 64-bit division is exact.
    if (divisor == 0 || (divisor == -1 && dividend == INT64_MIN)) return EXC_FIXED_DIVIDE;
    *out_quotient = uint64_t(dividend / divisor);
    *out_remainder = uint64_t(dividend % divisor);
    return EXC_NONE;
}

interpreter_exception_code divide_logical_128(uint64_t *out_remainder, uint64_t *out_quotient, uint64_t dividend_high,
                                              uint64_t dividend_low, uint64_t divisor) {
    if (divisor == 0 || dividend_high >= divisor) return EXC_FIXED_DIVIDE;  // quotient > 64 bits
    // With a zero high half the host's own division is enough and the multi-precision routine is
    // not needed.
    if (dividend_high == 0) {
        *out_quotient = dividend_low / divisor;
        *out_remainder = dividend_low % divisor;
        return EXC_NONE;
    }
    mp128 remainder;
    // The high half is below the divisor here, so quotient and remainder both fit in 64 bits and
    // taking their low halves loses nothing.
    mp128 quotient = mp128_divmod(mp128_from_u64(dividend_high, dividend_low), mp128_from_u64(0, divisor), &remainder);
    *out_quotient = mp128_low(quotient);
    *out_remainder = mp128_low(remainder);
    return EXC_NONE;
}
