// Hexadecimal floating point on the multi-precision words: each operation unpacks the fractions
// right-aligned into 128-bit values, works digit by digit (addition with a guard digit,
// prenormalised multiplication and division, a scaled integer square root), and packs the
// image itself.
#include "emulator/fp/hfp.h"

#include <cstring>

#include "emulator/cpu/multiprecision.h"

namespace {

using u128 = unsigned __int128;

// Fraction lengths without any characteristic byte: 6, 14 or 28 hexadecimal digits.
int fraction_bits(int format) { return format == HFP_SHORT ? 24 : format == HFP_LONG ? 56 : 112; }
int image_bytes(int format) { return format == HFP_SHORT ? 4 : format == HFP_LONG ? 8 : 16; }

mp128 to_mp(u128 v) { return mp128_from_u64(uint64_t(v >> 64), uint64_t(v)); }
u128 from_mp(mp128 a) { return u128(mp128_high(a)) << 64 | mp128_low(a); }

// Shifts and two's-complement arithmetic on the fraction words, done inline on a host 128-bit
// integer (the same results as the library's routines, without a call per digit).
mp128 shl(mp128 a, int count) { return count >= 128 ? mp128{} : to_mp(from_mp(a) << count); }
// A C++ shift by the full width or more is undefined, so such counts give zero here. Negative
// counts are not handled.
mp128 shr(mp128 a, int count) { return count >= 128 ? mp128{} : to_mp(from_mp(a) >> count); }
mp128 add(mp128 a, mp128 b) { return to_mp(from_mp(a) + from_mp(b)); }
mp128 neg(mp128 a) { return to_mp(0 - from_mp(a)); }

// Reads big-endian bytes into the low end of the result; count is at most 8.
uint64_t load_bytes(const uint8_t *p, int count) {
    uint64_t v = 0;
    for (int i = 0; i < count; ++i) v = v << 8 | p[i];
    return v;
}
// Writes the low `count` bytes of v big-endian, filling from the last byte backwards. Higher bits
// of v are dropped silently, so the caller must see that the value fits.
void store_bytes(uint8_t *p, int count, uint64_t v) {
    for (int i = count - 1; i >= 0; --i, v >>= 8) p[i] = uint8_t(v);
}

mp128 hfp_unpack_short(const uint8_t image[4]) { return mp128_from_u32(uint32_t(load_bytes(image + 1, 3))); }
mp128 hfp_unpack_long(const uint8_t image[8]) { return mp128_from_u64(0, load_bytes(image + 1, 7)); }
mp128 hfp_unpack_ext(const uint8_t image[16]) {
    // Bytes 1-7 hold the high 14 digits and bytes 9-15 the low 14. Byte 8, the low-order sign and
    // characteristic, is skipped, so its contents do not affect arithmetic.
    return to_mp(u128(load_bytes(image + 1, 7)) << 56 | load_bytes(image + 9, 7));
}
mp128 hfp_unpack(const uint8_t *image, int format) {
    return format == HFP_SHORT  ? hfp_unpack_short(image)
           : format == HFP_LONG ? hfp_unpack_long(image)
                                : hfp_unpack_ext(image);
}

bool hfp_frac_fits_short(mp128 f) { return (f.w[0] | f.w[1] | f.w[2]) == 0 && f.w[3] < 0x1000000; }
// Word 0 is the most significant. A long fraction occupies all of word 3 and the low 24 bits of
// word 2, 56 bits in all.
bool hfp_frac_fits_long(mp128 f) { return (f.w[0] | f.w[1]) == 0 && f.w[2] < 0x1000000; }
bool hfp_frac_fits_16(uint32_t top_word) { return top_word < 0x10000; }
bool fraction_fits(mp128 f, int format) {
    return format == HFP_SHORT  ? hfp_frac_fits_short(f)
           : format == HFP_LONG ? hfp_frac_fits_long(f)
                                : hfp_frac_fits_16(f.w[0]);
}

bool is_zero(mp128 f) { return (f.w[0] | f.w[1] | f.w[2] | f.w[3]) == 0; }
uint32_t low_digit(mp128 f) { return f.w[3] & 0xF; }
// The digit counted from the low end (0 is the lowest).
uint32_t digit_at(mp128 f, int index) { return index >= 32 ? 0 : shr(f, 4 * index).w[3] & 0xF; }

// Position of the highest one bit counted from 1, or 0 for a zero value: 0x100 gives 9.
int bit_length(mp128 f) {
    for (int i = 0; i < 4; ++i)
        if (f.w[i]) return (4 - i) * 32 - __builtin_clz(f.w[i]);
    return 0;
}

// Leading zero digits of a nonzero fraction in the format.
int leading_zero_digits(mp128 f, int format) { return (fraction_bits(format) - bit_length(f)) / 4; }

// The value is fraction / 2^fraction_bits * 16^(characteristic - 64). The characteristic is an int
// so that it can leave 0-127 during a calculation; finish brings it back into range.
struct hfp_number {
    bool sign;
    int characteristic;
    mp128 fraction;
};

hfp_number unpack(const uint8_t *image, int format) {
    return hfp_number{(image[0] & 0x80) != 0, image[0] & 0x7F, hfp_unpack(image, format)};
}

void true_zero(uint8_t *result, int format) { std::memset(result, 0, image_bytes(format)); }

// Packs sign, characteristic (0-127) and fraction; an extended result gets the low-order
// characteristic in byte 8, except a true zero, which is all zero bytes.
void pack(uint8_t *result, int format, bool sign, int characteristic, mp128 fraction) {
    // The mask keeps a characteristic outside 0-127 from spilling into the sign bit.
    const uint8_t high = uint8_t((sign ? 0x80 : 0) | (characteristic & 0x7F));
    switch (format) {
    case HFP_SHORT:
        result[0] = high;
        store_bytes(result + 1, 3, fraction.w[3]);
        break;
    case HFP_LONG:
        result[0] = high;
        store_bytes(result + 1, 7, mp128_low(fraction));
        break;
    default: {
        if (high == 0 && is_zero(fraction)) {
            true_zero(result, format);
            break;
        }
        u128 f = from_mp(fraction);
        result[0] = high;
        store_bytes(result + 1, 7, uint64_t(f >> 56));
        // The low half stands 14 digits below the high half, so its characteristic is 14 less,
        // wrapping modulo 128: a high characteristic of 5 gives 119. The sign is repeated.
        result[8] = uint8_t((sign ? 0x80 : 0) | ((characteristic - 14) & 0x7F));
        store_bytes(result + 9, 7, uint64_t(f) & 0x00FFFFFFFFFFFFFF);
        break;
    }
    }
}

// Shift a nonzero fraction left until its first digit is not 0, counting the characteristic down.
void prenormalise(hfp_number &n, int format) {
    // The characteristic may go below 0 here, for example from 2 to -3 with five leading zeros.
    // That is no underflow yet, since only the final result is judged.
    int zeros = leading_zero_digits(n.fraction, format);
    n.fraction = shl(n.fraction, 4 * zeros);
    n.characteristic -= zeros;
}

// Normalises a result (the first shift brings the guard digit in, later ones zeros) and applies
// the exponent rules: below 0 underflow (characteristic + 128 and code 13 with the mask on, else
// a true zero), above 127 overflow (characteristic - 128 and code 12). The fraction and guard
// digit are not both zero.
inline interpreter_exception_code finish(const hfp_state &st, uint8_t *result, int format, bool sign,
                                         int characteristic, mp128 fraction, uint32_t guard) {
    // Bit position of the format's leading digit. If that digit is nonzero the result is already
    // normalised and the guard digit is simply dropped.
    const int top = fraction_bits(format) - 4;
    if ((shr(fraction, top).w[3] & 0xF) == 0) {
        fraction = shl(fraction, 4);
        // The guard digit must enter before the zeros are counted, because it may be the only
        // nonzero digit. A short zero fraction with guard 5 and characteristic 70 becomes 0x000005
        // at 69, then 0x500000 at 64.
        fraction.w[3] |= guard;
        --characteristic;
        int zeros = leading_zero_digits(fraction, format);
        fraction = shl(fraction, 4 * zeros);
        characteristic -= zeros;
    }
    interpreter_exception_code code = EXC_NONE;
    // The range is tested only after normalisation, because the shifts can turn a characteristic
    // that was in range into an underflow.
    if (characteristic < 0) {
        if (!st.underflow_mask) {
            true_zero(result, format);
            return EXC_NONE;
        }
        // The wrapped characteristic is still stored along with the code: -3 is packed as 125.
        characteristic += 128;
        code = EXC_HFP_EXPONENT_UNDERFLOW;
    } else if (characteristic > 127) {
        characteristic -= 128;
        code = EXC_HFP_EXPONENT_OVERFLOW;
    }
    pack(result, format, sign, characteristic, fraction);
    return code;
}

// The aligned signed sum shared by addition, subtraction and comparison. A characteristic of
// 128 means exponent overflow.
struct aligned_sum {
    // The sign belongs to the magnitude in fraction and guard. A zero sum is positive, whatever
    // the signs of the operands.
    bool sign;
    int characteristic;
    mp128 fraction;
    uint32_t guard;
};

aligned_sum hfp_add_core(const uint8_t *a, const uint8_t *b, int format) {
    hfp_number x = unpack(a, format), y = unpack(b, format);
    const int digits = fraction_bits(format) / 4;
    uint32_t guard = 0;
    // The operand with the smaller characteristic is shifted right; the last digit shifted out
    // is the guard digit.
    auto align = [&](hfp_number &n, int count) {
        // Shifting by count digits leaves digit count - 1 as the last one out: 0x123456 shifted by
        // 2 becomes 0x001234 with guard 5. Once the shift exceeds the format's digits by one or
        // more, the guard is 0.
        guard = count - 1 < digits ? digit_at(n.fraction, count - 1) : 0;
        n.fraction = shr(n.fraction, 4 * count);
    };
    // With equal characteristics neither operand is shifted and the guard stays 0. Otherwise
    // exactly one is shifted, so a single guard variable is enough.
    bool x_shifted = x.characteristic < y.characteristic, y_shifted = y.characteristic < x.characteristic;
    if (x_shifted) align(x, y.characteristic - x.characteristic);
    if (y_shifted) align(y, x.characteristic - y.characteristic);
    int characteristic = x_shifted ? y.characteristic : x.characteristic;
    // Both fractions move up one digit so that the guard can take part in the sum as the lowest
    // digit. Even an extended sum then needs at most 117 bits, which leaves the top bit free as a
    // sign.
    mp128 fx = shl(x.fraction, 4), fy = shl(y.fraction, 4);
    if (x_shifted) fx.w[3] |= guard;
    if (y_shifted) fy.w[3] |= guard;
    if (x.sign) fx = neg(fx);
    if (y.sign) fy = neg(fy);
    mp128 sum = add(fx, fy);
    bool sign = false;
    // A set top bit means a negative two's-complement sum; it is turned back into a magnitude, as
    // HFP stores sign and magnitude.
    if (sum.w[0] & 0x80000000) {
        sign = true;
        sum = neg(sum);
    }
    guard = low_digit(sum);
    sum = shr(sum, 4);
    // Only operands of like sign can carry out of the format. The carry digit moves into the
    // fraction, the lowest digit becomes the new guard and the old guard is lost: short 0xFFFFFF +
    // 0x000001 gives 0x100000 with the characteristic one higher.
    if (x.sign == y.sign && !fraction_fits(sum, format)) {
        guard = low_digit(sum);
        sum = shr(sum, 4);
        ++characteristic;
    }
    return aligned_sum{sign, characteristic, sum, guard};
}

// Passed where a routine has no state parameter: rounding, load FP integer and conversion from
// fixed point.
const hfp_state masks_at_rest{};

// A copy of an image with its sign inverted.
struct negated {
    // Sized for the extended format; with a shorter one the remaining bytes stay unset and must
    // not be read.
    uint8_t image[16];
    negated(const uint8_t *source, int format) {
        std::memcpy(image, source, image_bytes(format));
        // Flipping byte 0 is enough even for an extended image, because unpack takes the sign from
        // there alone.
        image[0] ^= 0x80;
    }
};

}  // namespace

// Returns the previous value, so a caller can restore it later. hfp_add reads this mask when a sum
// is zero.
uint32_t hfp_set_significance_mask(hfp_state &st, uint32_t value) {
    uint32_t old = st.significance_mask;
    st.significance_mask = value;
    return old;
}

// Returns the previous value, as above. finish reads this mask when a characteristic falls below
// 0.
uint32_t hfp_set_underflow_mask(hfp_state &st, uint32_t value) {
    uint32_t old = st.underflow_mask;
    st.underflow_mask = value;
    return old;
}

// ---- Addition and subtraction.

interpreter_exception_code hfp_add(const hfp_state &st, uint8_t *result, const uint8_t *a, const uint8_t *b, int format,
                                   bool normalise, uint32_t *guard) {
    aligned_sum s = hfp_add_core(a, b, format);
    // Stored before the exceptional cases are sorted out, so a caller that passes a pointer gets
    // the guard digit whatever code is returned.
    if (guard) *guard = s.guard;
    // Only a carry out of characteristic 127 leads here, giving 128, which wraps to 0. The carry
    // has put a 1 in the leading digit, so the fraction needs no normalising.
    if (s.characteristic > 127) {
        pack(result, format, s.sign, s.characteristic - 128, s.fraction);
        return EXC_HFP_EXPONENT_OVERFLOW;
    }
    // The guard digit counts: a zero fraction with a nonzero guard still has significance and goes
    // on to the steps below.
    if (is_zero(s.fraction) && s.guard == 0) {
        if (!st.significance_mask) {
            true_zero(result, format);
            return EXC_NONE;
        }
        // With the mask on, the zero fraction keeps the characteristic of the sum and the code is
        // reported; with it off the result is a true zero and no code.
        pack(result, format, s.sign, s.characteristic, s.fraction);
        return EXC_HFP_SIGNIFICANCE;
    }
    // Unnormalised results drop the guard digit and keep leading zeros. The characteristic is that
    // of the larger operand, plus any carry, so underflow cannot occur.
    if (!normalise) {
        pack(result, format, s.sign, s.characteristic, s.fraction);
        return EXC_NONE;
    }
    return finish(st, result, format, s.sign, s.characteristic, s.fraction, s.guard);
}

interpreter_exception_code hfp_add_short_norm(const hfp_state &st, uint8_t result[4], const uint8_t a[4],
                                              const uint8_t b[4]) {
    return hfp_add(st, result, a, b, HFP_SHORT, true);
}
interpreter_exception_code hfp_add_long_norm(const hfp_state &st, uint8_t result[8], const uint8_t a[8],
                                             const uint8_t b[8]) {
    return hfp_add(st, result, a, b, HFP_LONG, true);
}
interpreter_exception_code hfp_add_ext(const hfp_state &st, uint8_t result[16], const uint8_t a[16],
                                       const uint8_t b[16]) {
    return hfp_add(st, result, a, b, HFP_EXTENDED, true);
}
interpreter_exception_code hfp_add_short_unnorm(const hfp_state &st, uint8_t result[4], const uint8_t a[4],
                                                const uint8_t b[4]) {
    return hfp_add(st, result, a, b, HFP_SHORT, false);
}
interpreter_exception_code hfp_add_long_unnorm(const hfp_state &st, uint8_t result[8], const uint8_t a[8],
                                               const uint8_t b[8]) {
    return hfp_add(st, result, a, b, HFP_LONG, false);
}
interpreter_exception_code hfp_sub_short_norm(const hfp_state &st, uint8_t result[4], const uint8_t a[4],
                                              const uint8_t b[4]) {
    // Subtraction is addition of the inverted second operand. The temporary lives until the whole
    // call expression ends, so the pointer to its image stays valid inside hfp_add.
    return hfp_add(st, result, a, negated(b, HFP_SHORT).image, HFP_SHORT, true);
}
interpreter_exception_code hfp_sub_long_norm(const hfp_state &st, uint8_t result[8], const uint8_t a[8],
                                             const uint8_t b[8]) {
    return hfp_add(st, result, a, negated(b, HFP_LONG).image, HFP_LONG, true);
}
interpreter_exception_code hfp_sub_ext(const hfp_state &st, uint8_t result[16], const uint8_t a[16],
                                       const uint8_t b[16]) {
    return hfp_add(st, result, a, negated(b, HFP_EXTENDED).image, HFP_EXTENDED, true);
}
interpreter_exception_code hfp_sub_short_unnorm(const hfp_state &st, uint8_t result[4], const uint8_t a[4],
                                                const uint8_t b[4]) {
    return hfp_add(st, result, a, negated(b, HFP_SHORT).image, HFP_SHORT, false);
}
interpreter_exception_code hfp_sub_long_unnorm(const hfp_state &st, uint8_t result[8], const uint8_t a[8],
                                               const uint8_t b[8]) {
    return hfp_add(st, result, a, negated(b, HFP_LONG).image, HFP_LONG, false);
}

// ---- Comparison.

int hfp_compare(const uint8_t *a, const uint8_t *b, int format) {
    // Compares through the sign of a - b, without any mask or exception; a characteristic of 128
    // does no harm, as only the sign and the zero test are used.
    aligned_sum s = hfp_add_core(a, negated(b, format).image, format);
    // A difference in the guard digit alone still makes the operands unequal. Digits shifted out
    // beyond the guard are not seen, so operands that differ only there compare equal.
    if (is_zero(s.fraction) && s.guard == 0) return 0;
    return s.sign ? -1 : 1;
}
int hfp_compare_short(const uint8_t a[4], const uint8_t b[4]) { return hfp_compare(a, b, HFP_SHORT); }
int hfp_compare_long(const uint8_t a[8], const uint8_t b[8]) { return hfp_compare(a, b, HFP_LONG); }
int hfp_compare_ext(const uint8_t a[16], const uint8_t b[16]) { return hfp_compare(a, b, HFP_EXTENDED); }

// ---- Multiplication and division.

namespace {

interpreter_exception_code multiply(const hfp_state &st, uint8_t *result, const uint8_t *a, const uint8_t *b,
                                    int format) {
    hfp_number x = unpack(a, format), y = unpack(b, format);
    // Must precede prenormalise, which needs a nonzero fraction. The zero product loses the
    // operands' sign and characteristic.
    if (is_zero(x.fraction) || is_zero(y.fraction)) {
        true_zero(result, format);
        return EXC_NONE;
    }
    prenormalise(x, format);
    prenormalise(y, format);
    const bool sign = x.sign != y.sign;
    // Both characteristics carry an excess of 64, so one excess is taken off the sum: 65 + 65 - 64
    // = 66.
    const int characteristic = x.characteristic + y.characteristic - 64;
    // The exact product truncated to the format's digits; the highest digit dropped is the guard.
    mp128 fraction;
    uint32_t guard;
    // Two 56-bit fractions give at most 112 bits, which fit a 128-bit product; extended fractions
    // give up to 224 bits and need 256.
    if (format == HFP_LONG) {
        mp128 product =
            mp64_mul_wide(mp64{{x.fraction.w[2], x.fraction.w[3]}}, mp64{{y.fraction.w[2], y.fraction.w[3]}});
        // The kept fraction begins at bit 56, so the guard digit lies in bits 52-55. In the
        // extended case below it is bits 108-111, under a fraction that begins at bit 112.
        guard = shr(product, 52).w[3] & 0xF;
        fraction = shr(product, 56);
    } else {
        mp256 product = mp128_mul_wide(x.fraction, y.fraction);
        guard = mp256_shr(product, 108).w[7] & 0xF;
        mp256 high = mp256_shr(product, 112);
        fraction = mp128{{high.w[4], high.w[5], high.w[6], high.w[7]}};
    }
    // Both fractions are at least 1/16, so the product is at least 1/256 and has at most one
    // leading zero digit. The guard digit fills that place, so no precision is lost in finish.
    return finish(st, result, format, sign, characteristic, fraction, guard);
}

interpreter_exception_code divide(const hfp_state &st, uint8_t *result, const uint8_t *a, const uint8_t *b,
                                  int format) {
    hfp_number x = unpack(a, format), y = unpack(b, format);
    // The divisor is tested first, so zero divided by zero gives the divide exception and not a
    // plain zero.
    if (is_zero(y.fraction)) {
        true_zero(result, format);
        return EXC_HFP_DIVIDE;
    }
    if (is_zero(x.fraction)) {
        true_zero(result, format);
        return EXC_NONE;
    }
    prenormalise(x, format);
    prenormalise(y, format);
    const bool sign = x.sign != y.sign;
    // One digit of headroom; a dividend fraction below the divisor's takes the divisor's digit
    // back, so that the quotient always has one digit more than the format.
    mp128 dividend = shl(x.fraction, 4), divisor = shl(y.fraction, 4);
    // Moving the divisor down a digit and its characteristic up by one leaves its value unchanged.
    // The ratio of the two fractions then lies from 1 up to, but not including, 16 in either case.
    if (mp128_ucmp(dividend, divisor) < 0) {
        divisor = shr(divisor, 4);
        ++y.characteristic;
    }
    // Subtracting cancels both excesses, so 64 is added back. For 1 / 2 the adjusted divisor has
    // characteristic 66, which gives 65 - 66 + 64 = 63 before the quotient's extra digit is taken
    // in.
    int characteristic = x.characteristic - y.characteristic + 64;
    mp128 quotient;
    if (format == HFP_LONG) {
        // The dividend has at most 60 bits, so after the shift by 56 it still fits 128. The
        // extended case needs up to 228 bits and therefore uses 256-bit words.
        quotient = mp128_divmod(shl(dividend, 56), divisor, nullptr);
    } else {
        mp256 q = mp256_divmod(mp256_shl(mp256_from_mp128(dividend), 112), mp256_from_mp128(divisor), nullptr);
        quotient = mp128{{q.w[4], q.w[5], q.w[6], q.w[7]}};
    }
    // The integer digit of the ratio lies just above the format. Shifting it in makes it the
    // leading digit and drops the lowest one, so the quotient is truncated. For 1 / 2 the digit is
    // 8 and the characteristic rises from 63 to 64, giving 0.5.
    if (!fraction_fits(quotient, format)) {
        quotient = shr(quotient, 4);
        ++characteristic;
    }
    if (is_zero(quotient)) {
        true_zero(result, format);
        return EXC_NONE;
    }
    // The quotient is already normalised, so finish only has the exponent to check and a guard of
    // 0 is enough.
    return finish(st, result, format, sign, characteristic, quotient, 0);
}

}  // namespace

interpreter_exception_code hfp_mul_long(const hfp_state &st, uint8_t result[8], const uint8_t a[8],
                                        const uint8_t b[8]) {
    return multiply(st, result, a, b, HFP_LONG);
}
interpreter_exception_code hfp_mul_ext(const hfp_state &st, uint8_t result[16], const uint8_t a[16],
                                       const uint8_t b[16]) {
    return multiply(st, result, a, b, HFP_EXTENDED);
}
interpreter_exception_code hfp_div_long(const hfp_state &st, uint8_t result[8], const uint8_t a[8],
                                        const uint8_t b[8]) {
    return divide(st, result, a, b, HFP_LONG);
}
interpreter_exception_code hfp_div_ext(const hfp_state &st, uint8_t result[16], const uint8_t a[16],
                                       const uint8_t b[16]) {
    return divide(st, result, a, b, HFP_EXTENDED);
}

// ---- Rounding to a shorter format.

namespace {

// Tests the fraction bytes only. Byte 8 of an extended image is the low-order characteristic and
// is skipped; a long image ends before it.
bool zero_fraction(const uint8_t *image, int format) {
    for (int i = 1; i < image_bytes(format); ++i)
        if (i != 8 && image[i]) return false;
    return true;
}

// The source plus half a unit of the last kept digit (byte `half_byte` = 0x80) with the source's
// sign and characteristic; the first `bytes` of the sum are the result.
interpreter_exception_code round_by_addition(const uint8_t *source, int format, int half_byte, bool normalise,
                                             uint8_t *result, int bytes) {
    // A zero fraction keeps its sign and characteristic by being copied. Adding the half unit
    // would instead round it up to a nonzero value.
    if (zero_fraction(source, format)) {
        std::memcpy(result, source, bytes);
        return EXC_NONE;
    }
    uint8_t half[16] = {}, sum[16];
    // An equal characteristic means that no digits are shifted for alignment, and an equal sign
    // makes the half unit increase the magnitude.
    half[0] = source[0];
    half[half_byte] = 0x80;
    // The carry runs through the kept digits by itself: 41 123456 80000000 becomes 41 123457
    // 00000000. From the largest characteristic it can overflow, and that code is returned.
    interpreter_exception_code code = hfp_add(masks_at_rest, sum, source, half, format, normalise);
    std::memcpy(result, sum, bytes);
    return code;
}

}  // namespace

interpreter_exception_code hfp_round_long_to_short(const uint8_t source[8], uint8_t result[4]) {
    // Byte 4 is the first fraction byte after the four kept ones, so 0x80 there is half a unit of
    // the last short digit.
    return round_by_addition(source, HFP_LONG, 4, false, result, 4);
}
interpreter_exception_code hfp_round_ext_to_short(const uint8_t source[16], uint8_t result[4]) {
    return round_by_addition(source, HFP_EXTENDED, 4, false, result, 4);
}
interpreter_exception_code hfp_round_ext_to_long(const uint8_t source[16], uint8_t result[8]) {
    // The half goes into byte 9 because byte 8 holds the low-order characteristic. Normalising
    // happens on the full extended sum, so lower digits can move up into the eight bytes kept.
    return round_by_addition(source, HFP_EXTENDED, 9, true, result, 8);
}

// ---- Square root.

interpreter_exception_code hfp_sqrt(uint8_t *result, const uint8_t *operand, int format) {
    hfp_number x = unpack(operand, format);
    // Tested before the sign, so a negative zero gives a true zero and no exception.
    if (is_zero(x.fraction)) {
        true_zero(result, format);
        return EXC_NONE;
    }
    // The result is left unwritten in this case.
    if (x.sign) return EXC_SQUARE_ROOT;
    prenormalise(x, format);
    // An odd characteristic takes the fraction over one digit, an even one over two, so that the
    // root's exponent is whole; the scaled root carries one digit beyond the format.
    mp128 fraction = shl(x.fraction, 4);
    int characteristic;
    // Halving the exponent needs an even count of digits. For the short operand 4.0 the
    // characteristic is 65 and the fraction 0x400000: the new characteristic is (65 + 65) / 2 = 65
    // and the root fraction 0x200000, which is 2.0.
    if (x.characteristic & 1) {
        characteristic = (x.characteristic + 65) / 2;
    } else {
        characteristic = (x.characteristic + 64) / 2;
        fraction = shl(fraction, 4);
    }
    mp128 root;
    if (format == HFP_EXTENDED) {
        mp256 r = mp256_isqrt(mp256_shl(mp256_from_mp128(fraction), 112));
        root = mp128{{r.w[4], r.w[5], r.w[6], r.w[7]}};
    } else {
        // The radicand is scaled by the fraction length so that the root keeps full precision. For
        // long it has at most 56 + 8 + 56 = 120 bits and fits 128; extended needs up to 232.
        root = mp128_isqrt(shl(fraction, fraction_bits(format)));
    }
    // Adding 8, half of the extra digit, before dropping that digit rounds to nearest.
    root = shr(add(root, mp128_from_u32(8)), 4);
    // No finish is needed: the prenormalised operand's characteristic lies in -27 to 127, so the
    // root's lies in 19 to 96 and can neither underflow nor overflow.
    pack(result, format, false, characteristic, root);
    return EXC_NONE;
}
interpreter_exception_code hfp_sqrt_short(uint8_t result[4], const uint8_t operand[4]) {
    return hfp_sqrt(result, operand, HFP_SHORT);
}
interpreter_exception_code hfp_sqrt_long(uint8_t result[8], const uint8_t operand[8]) {
    return hfp_sqrt(result, operand, HFP_LONG);
}
interpreter_exception_code hfp_sqrt_ext(uint8_t result[16], const uint8_t operand[16]) {
    return hfp_sqrt(result, operand, HFP_EXTENDED);
}

// ---- Load FP integer. A characteristic so large that no digit lies below the radix point
// leaves the value as it is (normalised).

interpreter_exception_code hfp_integer(uint8_t *result, const uint8_t *operand, int format) {
    hfp_number x = unpack(operand, format);
    // With characteristic 64 or less the magnitude is below 1, so truncation leaves a true zero,
    // and the sign is lost.
    if (x.characteristic <= 64) {
        true_zero(result, format);
        return EXC_NONE;
    }
    const int below_point = fraction_bits(format) - 4 * (x.characteristic - 64);
    // The pair of shifts clears the digits below the radix point, truncating toward zero. Short
    // 26.5 has characteristic 66 and fraction 0x1A8000; below_point is 16, leaving 0x1A0000, which
    // is 26.
    if (below_point > 0) x.fraction = shl(shr(x.fraction, below_point), below_point);
    // An unnormalised operand can have nothing but zeros above the point even with a
    // characteristic over 64, and finish must not be given a zero fraction.
    if (is_zero(x.fraction)) {
        true_zero(result, format);
        return EXC_NONE;
    }
    return finish(masks_at_rest, result, format, x.sign, x.characteristic, x.fraction, 0);
}
interpreter_exception_code hfp_integer_short(uint8_t result[4], const uint8_t operand[4]) {
    return hfp_integer(result, operand, HFP_SHORT);
}
interpreter_exception_code hfp_integer_long(uint8_t result[8], const uint8_t operand[8]) {
    return hfp_integer(result, operand, HFP_LONG);
}
interpreter_exception_code hfp_integer_ext(uint8_t result[16], const uint8_t operand[16]) {
    return hfp_integer(result, operand, HFP_EXTENDED);
}

// ---- Conversion to fixed point.

namespace {

// Whether a magnitude with `dropped` below the radix point (`half` the weight of one half) is
// rounded up by modifier m3.
bool rounds_up(uint32_t m3, bool sign, bool odd, int compare_half, bool inexact) {
    // compare_half is -1, 0 or 1 for a dropped part below, equal to or above one half. A positive
    // 2.5 becomes 3 with modifier 1, 2 with 4 (ties to even), 3 with 6 (upward) and 2 with 7
    // (downward). Other modifiers truncate.
    switch (m3) {
    case 1: return compare_half >= 0;
    case 4: return compare_half > 0 || (compare_half == 0 && odd);
    case 6: return !sign && inexact;
    case 7: return sign && inexact;
    default: return false;
    }
}

}  // namespace

int64_t hfp_to_fixed(const uint8_t *operand, int format, bool is64, uint32_t m3, int &cc) {
    hfp_number x = unpack(operand, format);
    if (is_zero(x.fraction)) {
        cc = 0;
        return 0;
    }
    // Set from the operand's sign, not from the result: a nonzero fraction that rounds to 0 still
    // gives 1 or 2.
    cc = x.sign ? 1 : 2;
    const u128 fraction = from_mp(x.fraction);
    // Number of fraction bits below the radix point. Zero or less means an integer, to be shifted
    // left by the negated amount.
    const int below_point = fraction_bits(format) - 4 * (x.characteristic - 64);
    const u128 limit = u128(1) << (is64 ? 63 : 31);
    u128 magnitude = 0;
    bool in_range = true;
    if (below_point <= 0) {
        // Already integral: the fraction shifted left, when it fits.
        if (bit_length(x.fraction) - below_point > 64)
            in_range = false;
        else
            magnitude = fraction << -below_point;
    } else {
        u128 dropped = fraction;
        // The initial value serves a shift of 128 or more: the whole fraction, at most 112 bits,
        // is then dropped and is certainly under one half. Shifting by that much would also be
        // undefined, hence the test that follows.
        int compare_half = -1;  // the dropped part against one half
        if (below_point < 128) {
            magnitude = fraction >> below_point;
            dropped = fraction & ((u128(1) << below_point) - 1);
            u128 half = u128(1) << (below_point - 1);
            compare_half = dropped < half ? -1 : dropped == half ? 0 : 1;
        }
        if (rounds_up(m3, x.sign, magnitude & 1, compare_half, dropped != 0)) ++magnitude;
    }
    // Checked after rounding, which can push a value over the edge. The negative range reaches one
    // further: for 32 bits, 2^31 is allowed with a minus sign but not without.
    if (!in_range || magnitude > limit - (x.sign ? 0 : 1)) {
        cc = 3;
        // Out of range gives the nearest end of the target range with condition code 3.
        // Subtracting 1 last reaches the minimum without overflowing int64_t.
        return x.sign ? -int64_t(limit - 1) - 1 : int64_t(limit - 1);
    }
    // Negating as unsigned lets a magnitude of 2^63 become the smallest int64_t without signed
    // overflow.
    return x.sign ? int64_t(0 - uint64_t(magnitude)) : int64_t(magnitude);
}

int32_t hfp_short_to_fixed32(const uint8_t operand[4], uint32_t m3, int &cc) {
    // The narrowing loses nothing, because is64 = false has already held the result to 32 bits.
    return int32_t(hfp_to_fixed(operand, HFP_SHORT, false, m3, cc));
}
int32_t hfp_long_to_fixed32(const uint8_t operand[8], uint32_t m3, int &cc) {
    return int32_t(hfp_to_fixed(operand, HFP_LONG, false, m3, cc));
}
int32_t hfp_ext_to_fixed32(const uint8_t operand[16], uint32_t m3, int &cc) {
    return int32_t(hfp_to_fixed(operand, HFP_EXTENDED, false, m3, cc));
}
int64_t hfp_short_to_fixed64(const uint8_t operand[4], uint32_t m3, int &cc) {
    return hfp_to_fixed(operand, HFP_SHORT, true, m3, cc);
}
int64_t hfp_long_to_fixed64(const uint8_t operand[8], uint32_t m3, int &cc) {
    return hfp_to_fixed(operand, HFP_LONG, true, m3, cc);
}
int64_t hfp_ext_to_fixed64(const uint8_t operand[16], uint32_t m3, int &cc) {
    return hfp_to_fixed(operand, HFP_EXTENDED, true, m3, cc);
}

// ---- Conversion from fixed point: the magnitude as an unnormalised integer (characteristic 64
// plus the format's digits), then normalised.

void hfp_long_from_fixed32(int32_t value, uint8_t result[8]) {
    if (value == 0) {
        true_zero(result, HFP_LONG);
        return;
    }
    // Widening and negating as unsigned handles the smallest int32_t, whose magnitude 2^31 has no
    // positive int32_t. For value 1, finish shifts 13 digits and lowers the characteristic from 78
    // to 65.
    uint64_t magnitude = value < 0 ? 0 - uint64_t(int64_t(value)) : uint64_t(value);
    // At rest no mask is on: an integer's magnitude always fits, so there is no code.
    (void)finish(masks_at_rest, result, HFP_LONG, value < 0, 64 + 14, mp128_from_u64(0, magnitude), 0);
}

void hfp_ext_from_fixed64(int64_t value, uint8_t result[16]) {
    if (value == 0) {
        true_zero(result, HFP_EXTENDED);
        return;
    }
    // Negation as unsigned gives 2^63 for the smallest int64_t, which does not exist as a positive
    // int64_t.
    uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    (void)finish(masks_at_rest, result, HFP_EXTENDED, value < 0, 64 + 28, mp128_from_u64(0, magnitude), 0);
}

// ---- BFP to HFP.

int bfp_long_to_hfp(uint8_t result[8], const uint8_t source[8]) {
    const uint64_t v = load_bytes(source, 8);
    const bool sign = v >> 63;
    const int field = int((v >> 52) & 0x7FF);
    auto largest = [&] {
        // Used for overflow and for infinities and NaNs alike: the largest magnitude with the
        // source's sign, and condition code 3.
        result[0] = sign ? 0xFF : 0x7F;
        std::memset(result + 1, 0xFF, 7);
        return 3;
    };
    // The sign is kept, so the result may be a negative zero. The code is a parameter because a
    // true zero source gives 0, while a value too small for HFP gives 1 or 2 by its sign.
    auto signed_zero = [&](int cc) {
        true_zero(result, HFP_LONG);
        result[0] = sign ? 0x80 : 0;
        return cc;
    };
    if ((v << 1) == 0) return signed_zero(0);
    if (field == 0x7FF) return largest();
    // The significand with its implicit one at bit 52, its exponent brought to a multiple of 4.
    uint64_t significand = (v & 0x000FFFFFFFFFFFFF) | 0x0010000000000000;
    // A subnormal source also received the implicit one above, but its exponent of -1023 leads to
    // a negative characteristic and so to a signed zero, whatever its significand.
    int exponent = field - 1023;
    // Runs at most three times, so the leading one ends in bits 52-55, the first digit of the
    // 56-bit fraction. The result is normalised and exact. The loop also works for negative
    // exponents: -1 goes down to -4.
    while (exponent % 4 != 0) {
        significand <<= 1;
        --exponent;
    }
    // The significand has its unit at bit 52 but the HFP fraction has its point above bit 55, one
    // digit higher, hence 65 and not 64. For 1.0 the exponent is 0, and the image is 41 followed
    // by 10 and zeros.
    const int characteristic = exponent / 4 + 65;
    if (characteristic < 0) return signed_zero(sign ? 1 : 2);
    if (characteristic > 127) return largest();
    result[0] = uint8_t((sign ? 0x80 : 0) | characteristic);
    store_bytes(result + 1, 7, significand);
    return sign ? 1 : 2;
}

// A short value is widened exactly to long (a subnormal becomes normal) and converted as long.
int bfp_short_to_hfp(uint8_t result[8], const uint8_t source[4]) {
    const uint32_t v = uint32_t(load_bytes(source, 4));
    const uint64_t sign = uint64_t(v >> 31) << 63;
    const int field = (v >> 23) & 0xFF;
    uint64_t fraction = v & 0x7FFFFF, wide;
    if (field == 0xFF) {
        // The payload is not moved to its long position; only the all-ones exponent matters to
        // bfp_long_to_hfp.
        wide = sign | 0x7FF0000000000000 | fraction;
    } else if (field == 0) {
        if (fraction == 0) {
            wide = sign;
        } else {
            int top = 63 - __builtin_clzll(fraction);  // value = 1.x * 2^(top - 149)
            // The shift brings the leading one to bit 52, where the mask removes it, since it is
            // implicit in a normal number. The smallest subnormal, fraction 1, has top = 0 and
            // becomes exactly 2^-149.
            wide = sign | uint64_t(top - 149 + 1023) << 52 | ((fraction << (52 - top)) & 0x000FFFFFFFFFFFFF);
        }
    } else {
        // The exponent changes its bias from 127 to 1023, and the 23 fraction bits move up by 29
        // to the top of the 52.
        wide = sign | uint64_t(field - 127 + 1023) << 52 | fraction << 29;
    }
    uint8_t image[8];
    store_bytes(image, 8, wide);
    return bfp_long_to_hfp(result, image);
}

// The format names the length of the BFP source; the result is an HFP long image in both cases.
int bfp_to_hfp(uint8_t result[8], const uint8_t *source, int format) {
    return format == HFP_SHORT ? bfp_short_to_hfp(result, source) : bfp_long_to_hfp(result, source);
}

// ---- HFP long to BFP.

int hfp_to_bfp(uint8_t *result, const uint8_t source[8], int format, uint32_t m3) {
    const bool to_short = format == HFP_SHORT;
    // precision counts the stored fraction bits. The fraction is held with its leading one at bit
    // 56, so 56 - 23 = 33 or 56 - 52 = 4 low bits are dropped.
    const int precision = to_short ? 23 : 52, bias = to_short ? 127 : 1023, dropped_bits = to_short ? 33 : 4;
    const int largest_exponent = to_short ? 254 : 2046, bytes = to_short ? 4 : 8;
    const bool sign = source[0] & 0x80;
    uint64_t fraction = load_bytes(source + 1, 7);
    const uint64_t sign_bit = uint64_t(sign) << (bytes * 8 - 1);
    // A zero fraction is a zero whatever its characteristic; only the sign is carried over.
    if (fraction == 0) {
        store_bytes(result, bytes, sign_bit);
        return 0;
    }
    int cc = sign ? 1 : 2;
    // The leading one at bit 56 stands for 1.0 times 2 to the exponent.
    const int lead = 63 - __builtin_clzll(fraction);
    fraction <<= 56 - lead;
    // Each left shift by one bit is paid for by one in the exponent. For 1.0 the characteristic is
    // 65 and the one is at bit 52, so the exponent is 4 - 4 = 0.
    const int exponent = 4 * ((source[0] & 0x7F) - 64) - (56 - lead);
    const uint64_t dropped = fraction & ((uint64_t(1) << dropped_bits) - 1), half = uint64_t(1) << (dropped_bits - 1);
    uint64_t significand = fraction >> dropped_bits;
    const int compare_half = dropped < half ? -1 : dropped == half ? 0 : 1;
    int rounded_exponent = exponent;
    if (rounds_up(m3, sign, significand & 1, compare_half, dropped != 0)) {
        ++significand;
        // Rounding up a significand of all ones carries into one bit more. Halving it loses
        // nothing, as its low bit is then 0, and the exponent rises by one.
        if (significand >> (precision + 1)) {
            significand >>= 1;
            ++rounded_exponent;
        }
    }
    int biased = rounded_exponent + bias;
    uint64_t image;
    // Only the short target can get here or into the subnormal case: long HFP exponents run from
    // -312 to 251, well within the range of a BFP long value.
    if (biased > largest_exponent) {
        cc = 3;
        // Modes that round the value away from zero or to nearest give infinity, whose exponent
        // field is one above the largest; the others stop at the largest finite number.
        const bool nearest_or_away = m3 == 1 || m3 == 4 || (m3 == 6 && !sign) || (m3 == 7 && sign);
        image = nearest_or_away ? uint64_t(largest_exponent + 1) << precision
                                : uint64_t(largest_exponent) << precision | ((uint64_t(1) << precision) - 1);
    } else if (biased < 1) {
        // Below the normal range: the exact value truncated to a subnormal number.
        const int shift = 57 - bias - precision - exponent;
        // Works from the unrounded fraction and exponent, so the modifier has no effect. For
        // short, exponent -149 gives a shift of 56 and the smallest subnormal, 1; from -150 down
        // the image is 0. Shifts of 64 or more are undefined and are caught first.
        image = shift >= 64 ? 0 : fraction >> shift;
    } else {
        // The mask removes the leading one, which is implicit in a normal number.
        image = uint64_t(biased) << precision | (significand & ((uint64_t(1) << precision) - 1));
    }
    store_bytes(result, bytes, sign_bit | image);
    return cc;
}

int hfp_to_bfp_short(uint8_t result[4], const uint8_t source[8], uint32_t m3) {
    return hfp_to_bfp(result, source, HFP_SHORT, m3);
}
int hfp_to_bfp_long(uint8_t result[8], const uint8_t source[8], uint32_t m3) {
    return hfp_to_bfp(result, source, HFP_LONG, m3);
}
