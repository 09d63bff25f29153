// IEEE binary floating point in integer arithmetic, after the structure of the published
// SoftFloat algorithms (Release 2b, 64-bit integers, the 128-bit format): every operation works
// on the unpacked significand with extra low bits, then one round-and-pack per format rounds
// by the state's mode, raises the flags and packs the image.
//
// Each operation is written once, as a template over a format (field widths, bias, the image's
// integer type and one twice as wide). Short and long share every body; extended shares those
// that need no product wider than its image (NaNs, comparisons, conversions, round to integral)
// and keeps its own arithmetic over 64-bit words with an extra word of round bits.
//
// This system's choices: the FPC's rounding-mode numbers plus ties away from zero; the
// incremented flag; tininess detected before rounding; a NaN operand chosen in the order second
// signalling, first signalling, second, first, and made quiet; default NaNs with every fraction
// bit one.
#include "emulator/fp/bfp.h"

#include <utility>

#include "emulator/fp/bfp_primitives.h"

using namespace bfp_primitives;

namespace {

inline void bfp_raise(bfp_state &st, uint32_t flags) { st.bfp_exception_flags |= flags; }

inline bool nearest_even(uint32_t mode) {
    return mode != BFP_ROUND_TO_ZERO && mode != BFP_ROUND_UP && mode != BFP_ROUND_DOWN &&
           mode != BFP_ROUND_NEAREST_AWAY;
}

// The amount added below the last kept bit before truncation: half a unit to nearest, nothing
// toward zero, all ones below the unit when rounding away from zero in the direction of the mode.
inline uint64_t round_increment(uint32_t mode, bool sign, uint64_t half) {
    switch (mode) {
    case BFP_ROUND_TO_ZERO: return 0;
    case BFP_ROUND_UP: return sign ? 0 : 2 * half - 1;
    case BFP_ROUND_DOWN: return sign ? 2 * half - 1 : 0;
    default: return half;
    }
}

// The same decision when the dropped bits are a whole extra word.
inline bool increment_from_extra(uint32_t mode, bool sign, uint64_t extra) {
    switch (mode) {
    case BFP_ROUND_TO_ZERO: return false;
    case BFP_ROUND_UP: return !sign && extra != 0;
    case BFP_ROUND_DOWN: return sign && extra != 0;
    default: return int64_t(extra) < 0;
    }
}

inline bool rounds_to_largest_finite(uint32_t mode, bool sign) {
    return mode == BFP_ROUND_TO_ZERO || (sign && mode == BFP_ROUND_UP) || (!sign && mode == BFP_ROUND_DOWN);
}

// ---- Formats. An image of type T: sign, exponent field, fraction with an implicit leading bit.
// In the working significand of round-and-pack the implicit bit is one place below the top bit,
// leaving round_bits bits below the unit (7 short, 10 long).

template <typename T, int FRAC_BITS, int EXP_BITS>
struct bfp_format {
    using bits = T;
    static constexpr int width = int(sizeof(T) * 8);
    static constexpr int frac_bits = FRAC_BITS;
    static constexpr int32_t exp_max = (1 << EXP_BITS) - 1;
    static constexpr int32_t bias = exp_max >> 1;
    static constexpr int round_bits = width - 2 - frac_bits;
    static constexpr T sign_bit = T(1) << (width - 1);
    static constexpr T implicit_bit = T(1) << frac_bits;
    static constexpr T quiet_bit = implicit_bit >> 1;
    static constexpr T infinity = T(exp_max) << frac_bits;
    static constexpr T default_nan = sign_bit - 1;

    static T frac(T a) { return a & (implicit_bit - 1); }
    static int32_t exp(T a) { return int32_t(a >> frac_bits) & exp_max; }
    static bool sign(T a) { return (a >> (width - 1)) != 0; }
    // Packing adds the significand, so an implicit bit in it carries into the exponent.
    static T pack(bool sign, int32_t exp, T sig) { return (T(sign) << (width - 1)) + (T(exp) << frac_bits) + sig; }
};

struct short_format : bfp_format<uint32_t, 23, 8> {
    using wide = uint64_t;
};
struct long_format : bfp_format<uint64_t, 52, 11> {
    using wide = u128;
};
struct ext_format : bfp_format<u128, 112, 15> {};

template <typename F>
using bits_of = typename F::bits;

inline u128 ext_bits(bfp_ext a) { return u128(a.high) << 64 | a.low; }
inline bfp_ext ext_image(u128 a) { return bfp_ext{uint64_t(a >> 64), uint64_t(a)}; }

// ---- NaNs.

template <typename F>
bool is_nan(bits_of<F> a) {
    return bits_of<F>(F::infinity << 1) < bits_of<F>(a << 1);
}

template <typename F>
bool is_signaling_nan(bits_of<F> a) {
    return ((a >> (F::frac_bits - 1)) & (2 * F::exp_max + 1)) == bits_of<F>(2 * F::exp_max) &&
           (a & (F::quiet_bit - 1)) != 0;
}

// The NaN result of an operation with a NaN operand.
template <typename F>
bits_of<F> propagate_nan(bfp_state &st, bits_of<F> a, bits_of<F> b) {
    bool a_signaling = is_signaling_nan<F>(a), b_signaling = is_signaling_nan<F>(b);
    if (a_signaling || b_signaling) bfp_raise(st, BFP_FLAG_INVALID);
    if (b_signaling) return b | F::quiet_bit;
    if (a_signaling) return a | F::quiet_bit;
    if (is_nan<F>(b)) return b | F::quiet_bit;
    return a | F::quiet_bit;
}

// A NaN into another format: its sign and leading fraction bits, made quiet.
template <typename From, typename To>
bits_of<To> convert_nan(bfp_state &st, bits_of<From> a) {
    using T = bits_of<To>;
    if (is_signaling_nan<From>(a)) bfp_raise(st, BFP_FLAG_INVALID);
    T frac;
    if constexpr (To::frac_bits > From::frac_bits)
        frac = T(From::frac(a)) << (To::frac_bits - From::frac_bits);
    else
        frac = T(From::frac(a) >> (From::frac_bits - To::frac_bits));
    return (T(From::sign(a)) << (To::width - 1)) | To::infinity | To::quiet_bit | frac;
}

// ---- Normalisation, round and pack.

// A subnormal's fraction shifted up to the implicit bit's place, with its exponent.
template <typename F>
void normalize_subnormal(bits_of<F> sig, int32_t &exp, bits_of<F> &z_sig) {
    int shift = count_leading_zeros(sig) - (F::width - 1 - F::frac_bits);
    z_sig = sig << shift;
    exp = 1 - shift;
}

// The significand comes with its implicit bit one place below the top bit and the exponent one
// less than the packed one.
template <typename F>
bits_of<F> round_and_pack(bfp_state &st, bool sign, int32_t exp, bits_of<F> sig) {
    using T = bits_of<F>;
    constexpr T half = T(1) << (F::round_bits - 1), round_mask = 2 * half - 1;
    const uint32_t mode = st.bfp_rounding_mode;
    const T increment = T(round_increment(mode, sign, half));
    T round_bits = sig & round_mask;
    if (exp < 0 || exp >= F::exp_max - 2) {
        if (exp > F::exp_max - 2 || (exp == F::exp_max - 2 && ((sig + increment) & F::sign_bit))) {
            bfp_raise(st, BFP_FLAG_OVERFLOW | BFP_FLAG_INEXACT | (increment ? BFP_FLAG_INCREMENTED : 0));
            return F::pack(sign, F::exp_max, 0) - (increment == 0);
        }
        if (exp < 0) {
            bool tiny =
                st.bfp_tininess_mode == BFP_TININESS_BEFORE_ROUNDING || exp < -1 || sig + increment < F::sign_bit;
            sig = shift_right_jamming(sig, -exp);
            exp = 0;
            round_bits = sig & round_mask;
            if (tiny && round_bits) bfp_raise(st, BFP_FLAG_UNDERFLOW);
        }
    }
    const T truncated = sig >> F::round_bits;
    sig = (sig + increment) >> F::round_bits;
    if (round_bits == half && nearest_even(mode)) sig &= ~T(1);
    if (round_bits) bfp_raise(st, sig != truncated ? BFP_FLAG_INEXACT | BFP_FLAG_INCREMENTED : BFP_FLAG_INEXACT);
    if (sig == 0) exp = 0;
    return F::pack(sign, exp, sig);
}

template <typename F>
bits_of<F> normalize_round_and_pack(bfp_state &st, bool sign, int32_t exp, bits_of<F> sig) {
    int shift = count_leading_zeros(sig) - 1;
    return round_and_pack<F>(st, sign, exp - shift, sig << shift);
}

// Extended arithmetic works on the significand as two 64-bit words (the implicit bit at bit 48 of
// the high word) and an extra word of round bits.
inline uint64_t bfp_ext_frac_low(bfp_ext a) { return a.low; }
inline uint64_t bfp_ext_frac_high(bfp_ext a) { return a.high & 0x0000FFFFFFFFFFFF; }
inline int32_t bfp_ext_exp(bfp_ext a) { return (a.high >> 48) & 0x7FFF; }
inline bool bfp_ext_sign(bfp_ext a) { return a.high >> 63; }
inline bfp_ext bfp_ext_pack(bool sign, int32_t exp, uint64_t sig0, uint64_t sig1) {
    return bfp_ext{(uint64_t(sign) << 63) + (uint64_t(exp) << 48) + sig0, sig1};
}
inline bfp_ext bfp_ext_propagate_nan(bfp_state &st, bfp_ext a, bfp_ext b) {
    return ext_image(propagate_nan<ext_format>(st, ext_bits(a), ext_bits(b)));
}
void bfp_ext_normalize_subnormal(uint64_t sig0, uint64_t sig1, int32_t &exp, uint64_t &z0, uint64_t &z1) {
    u128 z;
    normalize_subnormal<ext_format>(u128(sig0) << 64 | sig1, exp, z);
    z0 = uint64_t(z >> 64);
    z1 = uint64_t(z);
}

bfp_ext bfp_ext_round_and_pack(bfp_state &st, bool sign, int32_t exp, uint64_t sig0, uint64_t sig1, uint64_t sig2) {
    const uint32_t mode = st.bfp_rounding_mode;
    bool increment = increment_from_extra(mode, sign, sig2);
    if (exp < 0 || exp >= 0x7FFD) {
        if (exp > 0x7FFD || (exp == 0x7FFD && eq128(0x0001FFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, sig0, sig1) && increment)) {
            bfp_raise(st, BFP_FLAG_OVERFLOW | BFP_FLAG_INEXACT);
            if (rounds_to_largest_finite(mode, sign))
                return bfp_ext_pack(sign, 0x7FFE, 0x0000FFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF);
            bfp_raise(st, BFP_FLAG_INCREMENTED);
            return bfp_ext_pack(sign, 0x7FFF, 0, 0);
        }
        if (exp < 0) {
            bool tiny = st.bfp_tininess_mode == BFP_TININESS_BEFORE_ROUNDING || exp < -1 || !increment ||
                        lt128(sig0, sig1, 0x0001FFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF);
            shift128_extra_right_jamming(sig0, sig1, sig2, -exp, sig0, sig1, sig2);
            exp = 0;
            if (tiny && sig2) bfp_raise(st, BFP_FLAG_UNDERFLOW);
            increment = increment_from_extra(mode, sign, sig2);
        }
    }
    if (sig2) bfp_raise(st, BFP_FLAG_INEXACT);
    if (increment) {
        const uint64_t old0 = sig0, old1 = sig1;
        add128(sig0, sig1, 0, 1, sig0, sig1);
        if (uint64_t(sig2 << 1) == 0 && nearest_even(mode)) sig1 &= ~uint64_t(1);
        if (sig0 != old0 || sig1 != old1) bfp_raise(st, BFP_FLAG_INCREMENTED);
    } else if ((sig0 | sig1) == 0) {
        exp = 0;
    }
    return bfp_ext_pack(sign, exp, sig0, sig1);
}

bfp_ext bfp_ext_normalize_round_and_pack(bfp_state &st, bool sign, int32_t exp, uint64_t sig0, uint64_t sig1) {
    if (sig0 == 0) {
        sig0 = sig1;
        sig1 = 0;
        exp -= 64;
    }
    int shift = count_leading_zeros64(sig0) - 15;
    uint64_t sig2 = 0;
    if (shift >= 0)
        short_shift128_left(sig0, sig1, shift, sig0, sig1);
    else
        shift128_extra_right_jamming(sig0, sig1, 0, -shift, sig0, sig1, sig2);
    return bfp_ext_round_and_pack(st, sign, exp - shift, sig0, sig1, sig2);
}

// An integer magnitude with 7 round bits, rounded and range-checked.
int32_t round_and_pack_int32(bfp_state &st, bool sign, uint64_t magnitude) {
    const uint32_t mode = st.bfp_rounding_mode;
    const uint64_t increment = round_increment(mode, sign, 0x40);
    const uint64_t round_bits = magnitude & 0x7F;
    const uint64_t truncated = magnitude >> 7;
    magnitude = (magnitude + increment) >> 7;
    if (round_bits == 0x40 && nearest_even(mode)) magnitude &= ~uint64_t(1);
    if (magnitude > (sign ? 0x80000000u : 0x7FFFFFFFu)) {
        bfp_raise(st, BFP_FLAG_INVALID);
        return sign ? INT32_MIN : INT32_MAX;
    }
    if (round_bits) bfp_raise(st, magnitude != truncated ? BFP_FLAG_INEXACT | BFP_FLAG_INCREMENTED : BFP_FLAG_INEXACT);
    return int32_t(sign ? 0u - uint32_t(magnitude) : uint32_t(magnitude));
}

// A 64-bit integer magnitude with an extra word of dropped bits, rounded and range-checked.
int64_t round_and_pack_int64(bfp_state &st, bool sign, uint64_t magnitude, uint64_t extra) {
    const uint32_t mode = st.bfp_rounding_mode;
    const uint64_t truncated = magnitude;
    bool overflow = false;
    if (increment_from_extra(mode, sign, extra)) {
        ++magnitude;
        if (magnitude == 0) overflow = true;
        if (uint64_t(extra << 1) == 0 && nearest_even(mode)) magnitude &= ~uint64_t(1);
    }
    if (overflow || magnitude > (sign ? 0x8000000000000000u : 0x7FFFFFFFFFFFFFFFu)) {
        bfp_raise(st, BFP_FLAG_INVALID);
        return sign ? INT64_MIN : INT64_MAX;
    }
    if (extra) bfp_raise(st, magnitude != truncated ? BFP_FLAG_INEXACT | BFP_FLAG_INCREMENTED : BFP_FLAG_INEXACT);
    return int64_t(sign ? 0 - magnitude : magnitude);
}

uint64_t magnitude_of(int64_t a) { return a < 0 ? 0 - uint64_t(a) : uint64_t(a); }

// ---- Integers.

// From a signed integer: exact when it fits the significand, else rounded.
template <typename F, typename I>
bits_of<F> from_int(bfp_state &st, I a) {
    using T = bits_of<F>;
    if (a == 0) return 0;
    const bool sign = a < 0;
    const uint64_t magnitude = magnitude_of(a);
    if constexpr (int(sizeof(I) * 8) <= F::frac_bits + 1) {
        int shift = count_leading_zeros(T(magnitude)) - (F::width - 1 - F::frac_bits);
        return F::pack(sign, F::bias + F::frac_bits - 1 - shift, T(magnitude) << shift);
    } else {
        int shift = count_leading_zeros64(magnitude);
        T sig = T(shift_right_jamming(magnitude << shift, 65 - F::width));
        return round_and_pack<F>(st, sign, F::bias + 62 - shift, sig);
    }
}

// The significand as 64 bits with the implicit bit at bit 64 - width + frac_bits (short, long), or
// at bit 48 with the lower bits jammed (extended).
template <typename F>
uint64_t high_sig64(bits_of<F> sig) {
    if constexpr (F::width <= 64)
        return uint64_t(sig) << (64 - F::width);
    else
        return uint64_t(shift_right_jamming(sig, F::width - 64));
}

template <typename F>
int32_t to_int32(bfp_state &st, bits_of<F> a) {
    bits_of<F> sig = F::frac(a);
    const int32_t exp = F::exp(a);
    bool sign = F::sign(a);
    if (exp == F::exp_max && sig) sign = false;
    if (exp) sig |= F::implicit_bit;
    uint64_t magnitude = high_sig64<F>(sig);
    const int shift = F::bias + F::frac_bits - 7 + (64 - F::width) - exp;
    if (shift > 0) magnitude = shift_right_jamming(magnitude, shift);
    return round_and_pack_int32(st, sign, magnitude);
}

template <typename F>
int64_t to_int64(bfp_state &st, bits_of<F> a) {
    bits_of<F> sig = F::frac(a);
    const int32_t exp = F::exp(a);
    const bool sign = F::sign(a);
    if (exp > F::bias + 63) {
        bfp_raise(st, BFP_FLAG_INVALID);
        if (!sign || (exp == F::exp_max && sig)) return INT64_MAX;
        return INT64_MIN;
    }
    if (exp) sig |= F::implicit_bit;
    // The integer part in the magnitude, the fraction's bits in the extra word; shift is the
    // binary point's distance above the significand's bit 0.
    const int shift = F::bias + F::frac_bits - exp;
    uint64_t magnitude, extra = 0;
    if constexpr (F::width <= 64) {
        magnitude = sig;
        if (shift > 0) [[likely]]
            shift64_extra_right_jamming(magnitude, 0, shift, magnitude, extra);
        else
            magnitude <<= -shift;
    } else {
        sig <<= 127 - F::frac_bits;
        shift64_extra_right_jamming(uint64_t(sig >> 64), uint64_t(sig), shift - (F::frac_bits - 63), magnitude, extra);
    }
    return round_and_pack_int64(st, sign, magnitude, extra);
}

// ---- Between formats.

template <typename From, typename To>
bits_of<To> widen(bfp_state &st, bits_of<From> a) {
    bits_of<From> sig = From::frac(a);
    int32_t exp = From::exp(a);
    const bool sign = From::sign(a);
    if (exp == From::exp_max) {
        if (sig) return convert_nan<From, To>(st, a);
        return To::pack(sign, To::exp_max, 0);
    }
    if (exp == 0) {
        if (sig == 0) return To::pack(sign, 0, 0);
        normalize_subnormal<From>(sig, exp, sig);
        --exp;
    }
    return To::pack(sign, exp + To::bias - From::bias, bits_of<To>(sig) << (To::frac_bits - From::frac_bits));
}

template <typename From, typename To>
bits_of<To> narrow(bfp_state &st, bits_of<From> a) {
    using T = bits_of<To>;
    const bits_of<From> sig = From::frac(a);
    int32_t exp = From::exp(a);
    const bool sign = From::sign(a);
    if (exp == From::exp_max) {
        if (sig) return convert_nan<From, To>(st, a);
        return To::pack(sign, To::exp_max, 0);
    }
    T z = T(shift_right_jamming(sig, From::frac_bits - (To::width - 2)));
    if (exp || z) {
        z |= T(1) << (To::width - 2);
        exp -= From::bias - To::bias + 1;
    }
    return round_and_pack<To>(st, sign, exp, z);
}

// ---- Round to an integral value. The flags follow the change: inexact when it differs from the
// operand, incremented when its magnitude grew.

template <typename F>
bits_of<F> round_to_int(bfp_state &st, bits_of<F> a) {
    using T = bits_of<F>;
    const int32_t exp = F::exp(a);
    if (exp >= F::bias + F::frac_bits) {
        if (exp == F::exp_max && F::frac(a)) return propagate_nan<F>(st, a, a);
        return a;
    }
    const uint32_t mode = st.bfp_rounding_mode;
    const bool sign = F::sign(a);
    T z;
    if (exp <= F::bias - 1) {
        if (T(a << 1) == 0) return a;
        z = F::pack(sign, 0, 0);
        switch (mode) {
        case BFP_ROUND_TO_ZERO: break;
        case BFP_ROUND_UP:
            if (!sign) z = F::pack(false, F::bias, 0);
            break;
        case BFP_ROUND_DOWN:
            if (sign) z = F::pack(true, F::bias, 0);
            break;
        case BFP_ROUND_NEAREST_AWAY:
            if (exp == F::bias - 1) z = F::pack(sign, F::bias, 0);
            break;
        default:
            if (exp == F::bias - 1 && F::frac(a)) z = F::pack(sign, F::bias, 0);
            break;
        }
    } else {
        const T last_bit = T(1) << (F::bias + F::frac_bits - exp), round_bits_mask = last_bit - 1;
        z = a;
        if (mode == BFP_ROUND_NEAREST_AWAY) {
            z += last_bit >> 1;
        } else if (nearest_even(mode)) {
            z += last_bit >> 1;
            if ((z & round_bits_mask) == 0) z &= ~last_bit;
        } else if (mode != BFP_ROUND_TO_ZERO) {
            if (sign != (mode == BFP_ROUND_UP)) z += round_bits_mask;
        }
        z &= ~round_bits_mask;
    }
    if (z != a) bfp_raise(st, T(z << 1) > T(a << 1) ? BFP_FLAG_INEXACT | BFP_FLAG_INCREMENTED : BFP_FLAG_INEXACT);
    return z;
}

// ---- Comparisons.

template <typename F>
bool equal(bfp_state &st, bits_of<F> a, bits_of<F> b) {
    if (is_nan<F>(a) || is_nan<F>(b)) {
        if (is_signaling_nan<F>(a) || is_signaling_nan<F>(b)) bfp_raise(st, BFP_FLAG_INVALID);
        return false;
    }
    return a == b || bits_of<F>((a | b) << 1) == 0;
}

template <typename F>
bool less(bfp_state &st, bits_of<F> a, bits_of<F> b) {
    if (is_nan<F>(a) || is_nan<F>(b)) {
        bfp_raise(st, BFP_FLAG_INVALID);
        return false;
    }
    const bool a_sign = F::sign(a), b_sign = F::sign(b);
    if (a_sign != b_sign) return a_sign && bits_of<F>((a | b) << 1) != 0;
    return a != b && (a_sign != (a < b));
}

// ---- Short and long arithmetic.

// The significand of the operand with the smaller exponent shifted to the other's exponent,
// exp_diff places away; a subnormal's exponent is one, not its field's zero.
template <typename T>
T align_smaller(T sig, int32_t exp, int32_t exp_diff, T implicit) {
    if (exp == 0) return shift_right_jamming(sig, exp_diff - 1);
    return shift_right_jamming(sig | implicit, exp_diff);
}

template <typename F>
bits_of<F> add_sigs(bfp_state &st, bits_of<F> a, bits_of<F> b, bool sign) {
    using T = bits_of<F>;
    // The implicit bit goes at width - 3, leaving a place for the carry out of the sum.
    constexpr int lead = F::round_bits - 1;
    constexpr T implicit = T(1) << (F::width - 3);
    T a_sig = F::frac(a) << lead, b_sig = F::frac(b) << lead, z_sig;
    int32_t a_exp = F::exp(a), b_exp = F::exp(b), z_exp;
    int32_t exp_diff = a_exp - b_exp;
    if (exp_diff > 0) {
        if (a_exp == F::exp_max) return a_sig ? propagate_nan<F>(st, a, b) : a;
        b_sig = align_smaller(b_sig, b_exp, exp_diff, implicit);
        z_exp = a_exp;
    } else if (exp_diff < 0) {
        if (b_exp == F::exp_max) return b_sig ? propagate_nan<F>(st, a, b) : F::pack(sign, F::exp_max, 0);
        a_sig = align_smaller(a_sig, a_exp, -exp_diff, implicit);
        z_exp = b_exp;
    } else {
        if (a_exp == F::exp_max) return (a_sig | b_sig) ? propagate_nan<F>(st, a, b) : a;
        if (a_exp == 0) return F::pack(sign, 0, (a_sig + b_sig) >> lead);
        z_sig = 2 * implicit + a_sig + b_sig;
        return round_and_pack<F>(st, sign, a_exp, z_sig);
    }
    a_sig |= implicit;
    z_sig = (a_sig + b_sig) << 1;
    --z_exp;
    if (z_sig & F::sign_bit) {
        z_sig = a_sig + b_sig;
        ++z_exp;
    }
    return round_and_pack<F>(st, sign, z_exp, z_sig);
}

template <typename F>
bits_of<F> sub_sigs(bfp_state &st, bits_of<F> a, bits_of<F> b, bool sign) {
    using T = bits_of<F>;
    constexpr T implicit = T(1) << (F::width - 2);
    T a_sig = F::frac(a) << F::round_bits, b_sig = F::frac(b) << F::round_bits, z_sig;
    int32_t a_exp = F::exp(a), b_exp = F::exp(b), z_exp;
    int32_t exp_diff = a_exp - b_exp;
    if (exp_diff == 0) {
        if (a_exp == F::exp_max) {
            if (a_sig | b_sig) return propagate_nan<F>(st, a, b);
            bfp_raise(st, BFP_FLAG_INVALID);
            return F::default_nan;
        }
        if (a_exp == 0) a_exp = b_exp = 1;
        if (a_sig == b_sig) return F::pack(st.bfp_rounding_mode == BFP_ROUND_DOWN, 0, 0);
        if (b_sig < a_sig) {
            z_sig = a_sig - b_sig;
            z_exp = a_exp;
        } else {
            z_sig = b_sig - a_sig;
            z_exp = b_exp;
            sign = !sign;
        }
    } else if (exp_diff < 0) {
        if (b_exp == F::exp_max) return b_sig ? propagate_nan<F>(st, a, b) : F::pack(!sign, F::exp_max, 0);
        a_sig = align_smaller(a_sig, a_exp, -exp_diff, implicit);
        b_sig |= implicit;
        z_sig = b_sig - a_sig;
        z_exp = b_exp;
        sign = !sign;
    } else {
        if (a_exp == F::exp_max) return a_sig ? propagate_nan<F>(st, a, b) : a;
        b_sig = align_smaller(b_sig, b_exp, exp_diff, implicit);
        a_sig |= implicit;
        z_sig = a_sig - b_sig;
        z_exp = a_exp;
    }
    return normalize_round_and_pack<F>(st, sign, z_exp - 1, z_sig);
}

template <typename F>
bits_of<F> add(bfp_state &st, bits_of<F> a, bits_of<F> b) {
    bool a_sign = F::sign(a), b_sign = F::sign(b);
    return a_sign == b_sign ? add_sigs<F>(st, a, b, a_sign) : sub_sigs<F>(st, a, b, a_sign);
}

template <typename F>
bits_of<F> subtract(bfp_state &st, bits_of<F> a, bits_of<F> b) {
    bool a_sign = F::sign(a), b_sign = F::sign(b);
    return a_sign == b_sign ? sub_sigs<F>(st, a, b, a_sign) : add_sigs<F>(st, a, b, a_sign);
}

template <typename F>
bits_of<F> multiply(bfp_state &st, bits_of<F> a, bits_of<F> b) {
    using T = bits_of<F>;
    using W = typename F::wide;
    T a_sig = F::frac(a), b_sig = F::frac(b);
    int32_t a_exp = F::exp(a), b_exp = F::exp(b);
    const bool sign = F::sign(a) != F::sign(b);
    if (a_exp == F::exp_max) {
        if (a_sig || (b_exp == F::exp_max && b_sig)) return propagate_nan<F>(st, a, b);
        if ((T(b_exp) | b_sig) == 0) {
            bfp_raise(st, BFP_FLAG_INVALID);
            return F::default_nan;
        }
        return F::pack(sign, F::exp_max, 0);
    }
    if (b_exp == F::exp_max) {
        if (b_sig) return propagate_nan<F>(st, a, b);
        if ((T(a_exp) | a_sig) == 0) {
            bfp_raise(st, BFP_FLAG_INVALID);
            return F::default_nan;
        }
        return F::pack(sign, F::exp_max, 0);
    }
    if (a_exp == 0) {
        if (a_sig == 0) return F::pack(sign, 0, 0);
        normalize_subnormal<F>(a_sig, a_exp, a_sig);
    }
    if (b_exp == 0) {
        if (b_sig == 0) return F::pack(sign, 0, 0);
        normalize_subnormal<F>(b_sig, b_exp, b_sig);
    }
    int32_t z_exp = a_exp + b_exp - F::bias;
    a_sig = (a_sig | F::implicit_bit) << F::round_bits;
    b_sig = (b_sig | F::implicit_bit) << (F::round_bits + 1);
    const W product = W(a_sig) * b_sig;
    T z_sig = T(product >> F::width) | T(T(product) != 0);
    if (!(T(z_sig << 1) & F::sign_bit)) {
        z_sig <<= 1;
        --z_exp;
    }
    return round_and_pack<F>(st, sign, z_exp, z_sig);
}

// The quotient of a (implicit bit at width - 2) by b (top bit set, b > a) scaled by 2^width, with
// enough of its low bits exact, or the remainder jammed into bit 0, to round correctly.
inline uint32_t divide_significands(uint32_t a, uint32_t b) {
    uint32_t z = uint32_t((uint64_t(a) << 32) / b);
    if ((z & 0x3F) == 0) z |= uint64_t(b) * z != uint64_t(a) << 32;
    return z;
}

inline uint64_t divide_significands(uint64_t a, uint64_t b) {
    uint64_t z = estimate_div128_to64(a, 0, b);
    if ((z & 0x1FF) <= 2) {
        uint64_t term0, term1, rem0, rem1;
        mul64_to_128(b, z, term0, term1);
        sub128(a, 0, term0, term1, rem0, rem1);
        while (int64_t(rem0) < 0) {
            --z;
            add128(rem0, rem1, 0, b, rem0, rem1);
        }
        z |= rem1 != 0;
    }
    return z;
}

template <typename F>
bits_of<F> divide(bfp_state &st, bits_of<F> a, bits_of<F> b) {
    using T = bits_of<F>;
    T a_sig = F::frac(a), b_sig = F::frac(b);
    int32_t a_exp = F::exp(a), b_exp = F::exp(b);
    const bool sign = F::sign(a) != F::sign(b);
    if (a_exp == F::exp_max) {
        if (a_sig) return propagate_nan<F>(st, a, b);
        if (b_exp == F::exp_max) {
            if (b_sig) return propagate_nan<F>(st, a, b);
            bfp_raise(st, BFP_FLAG_INVALID);
            return F::default_nan;
        }
        return F::pack(sign, F::exp_max, 0);
    }
    if (b_exp == F::exp_max) return b_sig ? propagate_nan<F>(st, a, b) : F::pack(sign, 0, 0);
    if (b_exp == 0) {
        if (b_sig == 0) {
            if ((T(a_exp) | a_sig) == 0) {
                bfp_raise(st, BFP_FLAG_INVALID);
                return F::default_nan;
            }
            bfp_raise(st, BFP_FLAG_DIVIDE_BY_ZERO);
            return F::pack(sign, F::exp_max, 0);
        }
        normalize_subnormal<F>(b_sig, b_exp, b_sig);
    }
    if (a_exp == 0) {
        if (a_sig == 0) return F::pack(sign, 0, 0);
        normalize_subnormal<F>(a_sig, a_exp, a_sig);
    }
    int32_t z_exp = a_exp - b_exp + F::bias - 2;
    a_sig = (a_sig | F::implicit_bit) << F::round_bits;
    b_sig = (b_sig | F::implicit_bit) << (F::round_bits + 1);
    if (b_sig <= a_sig + a_sig) {
        a_sig >>= 1;
        ++z_exp;
    }
    return round_and_pack<F>(st, sign, z_exp, divide_significands(a_sig, b_sig));
}

// The square root of a significand (implicit bit at frac_bits) for round-and-pack: the implicit
// bit at width - 2, low bits exact or the remainder jammed into bit 0. An odd exponent takes the
// root of twice the significand.
inline uint32_t root_significand(int32_t exp, uint32_t a_sig) {
    a_sig <<= 8;
    uint32_t z_sig = estimate_sqrt32(exp, a_sig) + 2;
    if ((z_sig & 0x7F) <= 5) {
        if (z_sig < 2) return 0x7FFFFFFF;
        a_sig >>= exp & 1;
        uint64_t term = uint64_t(z_sig) * z_sig;
        int64_t rem = int64_t((uint64_t(a_sig) << 32) - term);
        while (rem < 0) {
            --z_sig;
            rem += int64_t((uint64_t(z_sig) << 1) | 1);
        }
        z_sig |= rem != 0;
    }
    return shift_right_jamming(z_sig, 1);
}

inline uint64_t root_significand(int32_t exp, uint64_t a_sig) {
    uint64_t z_sig = estimate_sqrt32(exp, uint32_t(a_sig >> 21));
    a_sig <<= 9 - (exp & 1);
    z_sig = estimate_div128_to64(a_sig, 0, z_sig << 32) + (z_sig << 30);
    if ((z_sig & 0x1FF) <= 5) {
        uint64_t double_z_sig = z_sig << 1, term0, term1, rem0, rem1;
        mul64_to_128(z_sig, z_sig, term0, term1);
        sub128(a_sig, 0, term0, term1, rem0, rem1);
        while (int64_t(rem0) < 0) {
            --z_sig;
            double_z_sig -= 2;
            add128(rem0, rem1, z_sig >> 63, double_z_sig | 1, rem0, rem1);
        }
        z_sig |= (rem0 | rem1) != 0;
    }
    return z_sig;
}

template <typename F>
bits_of<F> square_root(bfp_state &st, bits_of<F> a) {
    using T = bits_of<F>;
    T a_sig = F::frac(a);
    int32_t a_exp = F::exp(a);
    const bool sign = F::sign(a);
    if (a_exp == F::exp_max) {
        if (a_sig) return propagate_nan<F>(st, a, a);
        if (!sign) return a;
        bfp_raise(st, BFP_FLAG_INVALID);
        return F::default_nan;
    }
    if (sign) {
        if ((T(a_exp) | a_sig) == 0) return a;
        bfp_raise(st, BFP_FLAG_INVALID);
        return F::default_nan;
    }
    if (a_exp == 0) {
        if (a_sig == 0) return 0;
        normalize_subnormal<F>(a_sig, a_exp, a_sig);
    }
    const int32_t z_exp = ((a_exp - F::bias) >> 1) + F::bias - 1;
    return round_and_pack<F>(st, false, z_exp, root_significand(a_exp, T(a_sig | F::implicit_bit)));
}

// ---- Fused multiply and add (short and long): the exact product and addend summed in 128 bits
// and rounded once.

// An unpacked finite value: significand (implicit bit included) times 2 to the exponent.
struct unpacked {
    bool sign;
    int32_t exponent;
    u128 significand;
};

template <typename F>
unpacked unpack_finite(bits_of<F> a) {
    const int32_t field = F::exp(a);
    if (field == 0) return unpacked{F::sign(a), 1 - F::bias - F::frac_bits, F::frac(a)};
    return unpacked{F::sign(a), field - F::bias - F::frac_bits, u128(F::frac(a) | F::implicit_bit)};
}

// The significand moved so that its top bit is bit `top`, the exponent following.
void align_top(unpacked &v, int top) {
    const int current = 127 - count_leading_zeros(v.significand);
    v.significand <<= top - current;
    v.exponent -= top - current;
}

// x (top bit at bit 127) times 2 to the e, rounded into format F.
template <typename F>
bits_of<F> round_and_pack_wide(bfp_state &st, bool sign, int32_t e, u128 x) {
    using T = bits_of<F>;
    const T sig = T(x >> (129 - F::width)) | T((x << (F::width - 1)) != 0);
    return round_and_pack<F>(st, sign, e + F::bias + 126, sig);
}

// a x b + c, or a x b - c when `subtract`. NaN results are those of the product followed by the
// addition c + product, or the subtraction product - c, on quiet copies of the operands: for the
// addition b, a, then c; for the subtraction c, b, then a.
template <typename F>
bits_of<F> fused_multiply_add(bfp_state &st, bits_of<F> a, bits_of<F> b, bits_of<F> c, bool subtract) {
    using T = bits_of<F>;
    constexpr T sign_bit = F::sign_bit;
    auto is_inf = [](T v) { return (v & ~sign_bit) == F::infinity; };
    auto is_zero = [](T v) { return (v & ~sign_bit) == 0; };
    if (subtract) c ^= sign_bit;

    const bool invalid_product = (is_inf(a) && is_zero(b)) || (is_zero(a) && is_inf(b));
    if (is_nan<F>(a) || is_nan<F>(b) || is_nan<F>(c) || invalid_product) {
        if (is_signaling_nan<F>(a) || is_signaling_nan<F>(b) || is_signaling_nan<F>(c) || invalid_product)
            bfp_raise(st, BFP_FLAG_INVALID);
        const T original_c = subtract ? c ^ sign_bit : c;
        bool product_nan = true;
        T product = F::default_nan;
        if (is_nan<F>(b))
            product = b | F::quiet_bit;
        else if (is_nan<F>(a))
            product = a | F::quiet_bit;
        else if (!invalid_product)
            product_nan = false;
        if (subtract && is_nan<F>(original_c)) return original_c | F::quiet_bit;
        if (product_nan) return product;
        return original_c | F::quiet_bit;
    }

    const bool product_sign = ((a ^ b) & sign_bit) != 0, c_sign = (c & sign_bit) != 0;
    if (is_inf(a) || is_inf(b)) {
        if (is_inf(c) && c_sign != product_sign) {
            bfp_raise(st, BFP_FLAG_INVALID);
            return F::default_nan;
        }
        return (product_sign ? sign_bit : 0) | F::infinity;
    }
    if (is_inf(c)) return c;
    if (is_zero(a) || is_zero(b)) {
        if (!is_zero(c)) return c;
        if (product_sign == c_sign) return c;
        return st.bfp_rounding_mode == BFP_ROUND_DOWN ? sign_bit : 0;
    }

    unpacked product = unpack_finite<F>(a), addend = unpack_finite<F>(c);
    const unpacked b_value = unpack_finite<F>(b);
    product.sign = product_sign;
    product.significand *= b_value.significand;
    product.exponent += b_value.exponent;
    align_top(product, 125);
    if (is_zero(c)) {
        align_top(product, 127);
        return round_and_pack_wide<F>(st, product.sign, product.exponent, product.significand);
    }
    align_top(addend, 125);
    unpacked big = product, small = addend;
    if (small.exponent > big.exponent || (small.exponent == big.exponent && small.significand > big.significand))
        std::swap(big, small);
    small.significand = shift_right_jamming(small.significand, big.exponent - small.exponent);
    unpacked sum = big;
    if (big.sign == small.sign) {
        sum.significand = big.significand + small.significand;
    } else {
        sum.significand = big.significand - small.significand;
        if (sum.significand == 0) return st.bfp_rounding_mode == BFP_ROUND_DOWN ? sign_bit : 0;
    }
    align_top(sum, 127);
    return round_and_pack_wide<F>(st, sum.sign, sum.exponent, sum.significand);
}

}  // namespace

// ---- The interface: each operation for each format.

bool bfp_short_is_nan(uint32_t a) { return is_nan<short_format>(a); }
bool bfp_short_is_signaling_nan(uint32_t a) { return is_signaling_nan<short_format>(a); }
bool bfp_long_is_nan(uint64_t a) { return is_nan<long_format>(a); }
bool bfp_long_is_signaling_nan(uint64_t a) { return is_signaling_nan<long_format>(a); }
bool bfp_ext_is_nan(bfp_ext a) { return is_nan<ext_format>(ext_bits(a)); }
bool bfp_ext_is_signaling_nan(bfp_ext a) { return is_signaling_nan<ext_format>(ext_bits(a)); }

uint32_t int32_to_bfp_short(bfp_state &st, int32_t a) { return from_int<short_format>(st, a); }
uint64_t int32_to_bfp_long(bfp_state &st, int32_t a) { return from_int<long_format>(st, a); }
bfp_ext int32_to_bfp_ext(bfp_state &st, int32_t a) { return ext_image(from_int<ext_format>(st, a)); }
uint32_t int64_to_bfp_short(bfp_state &st, int64_t a) { return from_int<short_format>(st, a); }
uint64_t int64_to_bfp_long(bfp_state &st, int64_t a) { return from_int<long_format>(st, a); }
bfp_ext int64_to_bfp_ext(bfp_state &st, int64_t a) { return ext_image(from_int<ext_format>(st, a)); }

int32_t bfp_short_to_int32(bfp_state &st, uint32_t a) { return to_int32<short_format>(st, a); }
int64_t bfp_short_to_int64(bfp_state &st, uint32_t a) { return to_int64<short_format>(st, a); }
int32_t bfp_long_to_int32(bfp_state &st, uint64_t a) { return to_int32<long_format>(st, a); }
int64_t bfp_long_to_int64(bfp_state &st, uint64_t a) { return to_int64<long_format>(st, a); }
int32_t bfp_ext_to_int32(bfp_state &st, bfp_ext a) { return to_int32<ext_format>(st, ext_bits(a)); }
int64_t bfp_ext_to_int64(bfp_state &st, bfp_ext a) { return to_int64<ext_format>(st, ext_bits(a)); }

uint64_t bfp_short_to_long(bfp_state &st, uint32_t a) { return widen<short_format, long_format>(st, a); }
bfp_ext bfp_short_to_ext(bfp_state &st, uint32_t a) { return ext_image(widen<short_format, ext_format>(st, a)); }
uint32_t bfp_long_to_short(bfp_state &st, uint64_t a) { return narrow<long_format, short_format>(st, a); }
bfp_ext bfp_long_to_ext(bfp_state &st, uint64_t a) { return ext_image(widen<long_format, ext_format>(st, a)); }
uint32_t bfp_ext_to_short(bfp_state &st, bfp_ext a) { return narrow<ext_format, short_format>(st, ext_bits(a)); }
uint64_t bfp_ext_to_long(bfp_state &st, bfp_ext a) { return narrow<ext_format, long_format>(st, ext_bits(a)); }

uint32_t bfp_short_round_to_int(bfp_state &st, uint32_t a) { return round_to_int<short_format>(st, a); }
uint64_t bfp_long_round_to_int(bfp_state &st, uint64_t a) { return round_to_int<long_format>(st, a); }
bfp_ext bfp_ext_round_to_int(bfp_state &st, bfp_ext a) { return ext_image(round_to_int<ext_format>(st, ext_bits(a))); }

uint32_t bfp_short_add(bfp_state &st, uint32_t a, uint32_t b) { return add<short_format>(st, a, b); }
uint32_t bfp_short_sub(bfp_state &st, uint32_t a, uint32_t b) { return subtract<short_format>(st, a, b); }
uint32_t bfp_short_mul(bfp_state &st, uint32_t a, uint32_t b) { return multiply<short_format>(st, a, b); }
uint32_t bfp_short_div(bfp_state &st, uint32_t a, uint32_t b) { return divide<short_format>(st, a, b); }
uint32_t bfp_short_sqrt(bfp_state &st, uint32_t a) { return square_root<short_format>(st, a); }
uint64_t bfp_long_add(bfp_state &st, uint64_t a, uint64_t b) { return add<long_format>(st, a, b); }
uint64_t bfp_long_sub(bfp_state &st, uint64_t a, uint64_t b) { return subtract<long_format>(st, a, b); }
uint64_t bfp_long_mul(bfp_state &st, uint64_t a, uint64_t b) { return multiply<long_format>(st, a, b); }
uint64_t bfp_long_div(bfp_state &st, uint64_t a, uint64_t b) { return divide<long_format>(st, a, b); }
uint64_t bfp_long_sqrt(bfp_state &st, uint64_t a) { return square_root<long_format>(st, a); }

uint32_t bfp_short_mul_add(bfp_state &st, uint32_t a, uint32_t b, uint32_t c) {
    return fused_multiply_add<short_format>(st, a, b, c, false);
}
uint32_t bfp_short_mul_sub(bfp_state &st, uint32_t a, uint32_t b, uint32_t c) {
    return fused_multiply_add<short_format>(st, a, b, c, true);
}
uint64_t bfp_long_mul_add(bfp_state &st, uint64_t a, uint64_t b, uint64_t c) {
    return fused_multiply_add<long_format>(st, a, b, c, false);
}
uint64_t bfp_long_mul_sub(bfp_state &st, uint64_t a, uint64_t b, uint64_t c) {
    return fused_multiply_add<long_format>(st, a, b, c, true);
}

bool bfp_short_eq(bfp_state &st, uint32_t a, uint32_t b) { return equal<short_format>(st, a, b); }
bool bfp_short_lt(bfp_state &st, uint32_t a, uint32_t b) { return less<short_format>(st, a, b); }
bool bfp_long_eq(bfp_state &st, uint64_t a, uint64_t b) { return equal<long_format>(st, a, b); }
bool bfp_long_lt(bfp_state &st, uint64_t a, uint64_t b) { return less<long_format>(st, a, b); }
bool bfp_ext_eq(bfp_state &st, bfp_ext a, bfp_ext b) { return equal<ext_format>(st, ext_bits(a), ext_bits(b)); }
bool bfp_ext_lt(bfp_state &st, bfp_ext a, bfp_ext b) { return less<ext_format>(st, ext_bits(a), ext_bits(b)); }

// ---- Extended arithmetic.

namespace {

bfp_ext bfp_ext_add_sigs(bfp_state &st, bfp_ext a, bfp_ext b, bool sign) {
    uint64_t a_sig0 = bfp_ext_frac_high(a), a_sig1 = bfp_ext_frac_low(a);
    uint64_t b_sig0 = bfp_ext_frac_high(b), b_sig1 = bfp_ext_frac_low(b);
    uint64_t z_sig0, z_sig1, z_sig2;
    int32_t a_exp = bfp_ext_exp(a), b_exp = bfp_ext_exp(b), z_exp;
    int32_t exp_diff = a_exp - b_exp;
    if (exp_diff > 0) {
        if (a_exp == 0x7FFF) return (a_sig0 | a_sig1) ? bfp_ext_propagate_nan(st, a, b) : a;
        if (b_exp == 0)
            --exp_diff;
        else
            b_sig0 |= 0x0001000000000000;
        shift128_extra_right_jamming(b_sig0, b_sig1, 0, exp_diff, b_sig0, b_sig1, z_sig2);
        z_exp = a_exp;
    } else if (exp_diff < 0) {
        if (b_exp == 0x7FFF)
            return (b_sig0 | b_sig1) ? bfp_ext_propagate_nan(st, a, b) : bfp_ext_pack(sign, 0x7FFF, 0, 0);
        if (a_exp == 0)
            ++exp_diff;
        else
            a_sig0 |= 0x0001000000000000;
        shift128_extra_right_jamming(a_sig0, a_sig1, 0, -exp_diff, a_sig0, a_sig1, z_sig2);
        z_exp = b_exp;
    } else {
        if (a_exp == 0x7FFF) return (a_sig0 | a_sig1 | b_sig0 | b_sig1) ? bfp_ext_propagate_nan(st, a, b) : a;
        add128(a_sig0, a_sig1, b_sig0, b_sig1, z_sig0, z_sig1);
        if (a_exp == 0) return bfp_ext_pack(sign, 0, z_sig0, z_sig1);
        z_sig0 |= 0x0002000000000000;
        shift128_extra_right_jamming(z_sig0, z_sig1, 0, 1, z_sig0, z_sig1, z_sig2);
        return bfp_ext_round_and_pack(st, sign, a_exp, z_sig0, z_sig1, z_sig2);
    }
    a_sig0 |= 0x0001000000000000;
    add128(a_sig0, a_sig1, b_sig0, b_sig1, z_sig0, z_sig1);
    --z_exp;
    if (z_sig0 >= 0x0002000000000000) {
        ++z_exp;
        shift128_extra_right_jamming(z_sig0, z_sig1, z_sig2, 1, z_sig0, z_sig1, z_sig2);
    }
    return bfp_ext_round_and_pack(st, sign, z_exp, z_sig0, z_sig1, z_sig2);
}

bfp_ext bfp_ext_sub_sigs(bfp_state &st, bfp_ext a, bfp_ext b, bool sign) {
    uint64_t a_sig0 = bfp_ext_frac_high(a), a_sig1 = bfp_ext_frac_low(a);
    uint64_t b_sig0 = bfp_ext_frac_high(b), b_sig1 = bfp_ext_frac_low(b);
    uint64_t z_sig0, z_sig1;
    int32_t a_exp = bfp_ext_exp(a), b_exp = bfp_ext_exp(b), z_exp;
    int32_t exp_diff = a_exp - b_exp;
    short_shift128_left(a_sig0, a_sig1, 14, a_sig0, a_sig1);
    short_shift128_left(b_sig0, b_sig1, 14, b_sig0, b_sig1);
    if (exp_diff == 0) {
        if (a_exp == 0x7FFF) {
            if (a_sig0 | a_sig1 | b_sig0 | b_sig1) return bfp_ext_propagate_nan(st, a, b);
            bfp_raise(st, BFP_FLAG_INVALID);
            return BFP_EXT_DEFAULT_NAN;
        }
        if (a_exp == 0) a_exp = b_exp = 1;
        if (eq128(a_sig0, a_sig1, b_sig0, b_sig1)) return bfp_ext_pack(st.bfp_rounding_mode == BFP_ROUND_DOWN, 0, 0, 0);
        if (lt128(b_sig0, b_sig1, a_sig0, a_sig1)) {
            sub128(a_sig0, a_sig1, b_sig0, b_sig1, z_sig0, z_sig1);
            z_exp = a_exp;
        } else {
            sub128(b_sig0, b_sig1, a_sig0, a_sig1, z_sig0, z_sig1);
            z_exp = b_exp;
            sign = !sign;
        }
    } else if (exp_diff < 0) {
        if (b_exp == 0x7FFF)
            return (b_sig0 | b_sig1) ? bfp_ext_propagate_nan(st, a, b) : bfp_ext_pack(!sign, 0x7FFF, 0, 0);
        if (a_exp == 0)
            ++exp_diff;
        else
            a_sig0 |= 0x4000000000000000;
        shift128_right_jamming(a_sig0, a_sig1, -exp_diff, a_sig0, a_sig1);
        b_sig0 |= 0x4000000000000000;
        sub128(b_sig0, b_sig1, a_sig0, a_sig1, z_sig0, z_sig1);
        z_exp = b_exp;
        sign = !sign;
    } else {
        if (a_exp == 0x7FFF) return (a_sig0 | a_sig1) ? bfp_ext_propagate_nan(st, a, b) : a;
        if (b_exp == 0)
            --exp_diff;
        else
            b_sig0 |= 0x4000000000000000;
        shift128_right_jamming(b_sig0, b_sig1, exp_diff, b_sig0, b_sig1);
        a_sig0 |= 0x4000000000000000;
        sub128(a_sig0, a_sig1, b_sig0, b_sig1, z_sig0, z_sig1);
        z_exp = a_exp;
    }
    return bfp_ext_normalize_round_and_pack(st, sign, z_exp - 1 - 14, z_sig0, z_sig1);
}

}  // namespace

bfp_ext bfp_ext_add(bfp_state &st, bfp_ext a, bfp_ext b) {
    bool a_sign = bfp_ext_sign(a), b_sign = bfp_ext_sign(b);
    return a_sign == b_sign ? bfp_ext_add_sigs(st, a, b, a_sign) : bfp_ext_sub_sigs(st, a, b, a_sign);
}

bfp_ext bfp_ext_sub(bfp_state &st, bfp_ext a, bfp_ext b) {
    bool a_sign = bfp_ext_sign(a), b_sign = bfp_ext_sign(b);
    return a_sign == b_sign ? bfp_ext_sub_sigs(st, a, b, a_sign) : bfp_ext_add_sigs(st, a, b, a_sign);
}

bfp_ext bfp_ext_mul(bfp_state &st, bfp_ext a, bfp_ext b) {
    uint64_t a_sig0 = bfp_ext_frac_high(a), a_sig1 = bfp_ext_frac_low(a);
    uint64_t b_sig0 = bfp_ext_frac_high(b), b_sig1 = bfp_ext_frac_low(b);
    int32_t a_exp = bfp_ext_exp(a), b_exp = bfp_ext_exp(b);
    bool sign = bfp_ext_sign(a) != bfp_ext_sign(b);
    if (a_exp == 0x7FFF) {
        if ((a_sig0 | a_sig1) || (b_exp == 0x7FFF && (b_sig0 | b_sig1))) return bfp_ext_propagate_nan(st, a, b);
        if ((uint64_t(b_exp) | b_sig0 | b_sig1) == 0) {
            bfp_raise(st, BFP_FLAG_INVALID);
            return BFP_EXT_DEFAULT_NAN;
        }
        return bfp_ext_pack(sign, 0x7FFF, 0, 0);
    }
    if (b_exp == 0x7FFF) {
        if (b_sig0 | b_sig1) return bfp_ext_propagate_nan(st, a, b);
        if ((uint64_t(a_exp) | a_sig0 | a_sig1) == 0) {
            bfp_raise(st, BFP_FLAG_INVALID);
            return BFP_EXT_DEFAULT_NAN;
        }
        return bfp_ext_pack(sign, 0x7FFF, 0, 0);
    }
    if (a_exp == 0) {
        if ((a_sig0 | a_sig1) == 0) return bfp_ext_pack(sign, 0, 0, 0);
        bfp_ext_normalize_subnormal(a_sig0, a_sig1, a_exp, a_sig0, a_sig1);
    }
    if (b_exp == 0) {
        if ((b_sig0 | b_sig1) == 0) return bfp_ext_pack(sign, 0, 0, 0);
        bfp_ext_normalize_subnormal(b_sig0, b_sig1, b_exp, b_sig0, b_sig1);
    }
    int32_t z_exp = a_exp + b_exp - 0x4000;
    a_sig0 |= 0x0001000000000000;
    short_shift128_left(b_sig0, b_sig1, 16, b_sig0, b_sig1);
    uint64_t z_sig0, z_sig1, z_sig2, z_sig3;
    mul128_to_256(a_sig0, a_sig1, b_sig0, b_sig1, z_sig0, z_sig1, z_sig2, z_sig3);
    add128(z_sig0, z_sig1, a_sig0, a_sig1, z_sig0, z_sig1);
    z_sig2 |= z_sig3 != 0;
    if (z_sig0 >= 0x0002000000000000) {
        shift128_extra_right_jamming(z_sig0, z_sig1, z_sig2, 1, z_sig0, z_sig1, z_sig2);
        ++z_exp;
    }
    return bfp_ext_round_and_pack(st, sign, z_exp, z_sig0, z_sig1, z_sig2);
}

bfp_ext bfp_ext_div(bfp_state &st, bfp_ext a, bfp_ext b) {
    uint64_t a_sig0 = bfp_ext_frac_high(a), a_sig1 = bfp_ext_frac_low(a);
    uint64_t b_sig0 = bfp_ext_frac_high(b), b_sig1 = bfp_ext_frac_low(b);
    int32_t a_exp = bfp_ext_exp(a), b_exp = bfp_ext_exp(b);
    bool sign = bfp_ext_sign(a) != bfp_ext_sign(b);
    if (a_exp == 0x7FFF) {
        if (a_sig0 | a_sig1) return bfp_ext_propagate_nan(st, a, b);
        if (b_exp == 0x7FFF) {
            if (b_sig0 | b_sig1) return bfp_ext_propagate_nan(st, a, b);
            bfp_raise(st, BFP_FLAG_INVALID);
            return BFP_EXT_DEFAULT_NAN;
        }
        return bfp_ext_pack(sign, 0x7FFF, 0, 0);
    }
    if (b_exp == 0x7FFF) return (b_sig0 | b_sig1) ? bfp_ext_propagate_nan(st, a, b) : bfp_ext_pack(sign, 0, 0, 0);
    if (b_exp == 0) {
        if ((b_sig0 | b_sig1) == 0) {
            if ((uint64_t(a_exp) | a_sig0 | a_sig1) == 0) {
                bfp_raise(st, BFP_FLAG_INVALID);
                return BFP_EXT_DEFAULT_NAN;
            }
            bfp_raise(st, BFP_FLAG_DIVIDE_BY_ZERO);
            return bfp_ext_pack(sign, 0x7FFF, 0, 0);
        }
        bfp_ext_normalize_subnormal(b_sig0, b_sig1, b_exp, b_sig0, b_sig1);
    }
    if (a_exp == 0) {
        if ((a_sig0 | a_sig1) == 0) return bfp_ext_pack(sign, 0, 0, 0);
        bfp_ext_normalize_subnormal(a_sig0, a_sig1, a_exp, a_sig0, a_sig1);
    }
    int32_t z_exp = a_exp - b_exp + 0x3FFD;
    short_shift128_left(a_sig0 | 0x0001000000000000, a_sig1, 15, a_sig0, a_sig1);
    short_shift128_left(b_sig0 | 0x0001000000000000, b_sig1, 15, b_sig0, b_sig1);
    if (le128(b_sig0, b_sig1, a_sig0, a_sig1)) {
        shift128_right(a_sig0, a_sig1, 1, a_sig0, a_sig1);
        ++z_exp;
    }
    uint64_t z_sig0 = estimate_div128_to64(a_sig0, a_sig1, b_sig0);
    uint64_t term0, term1, term2, term3, rem0, rem1, rem2, rem3;
    mul128_by64_to_192(b_sig0, b_sig1, z_sig0, term0, term1, term2);
    sub192(a_sig0, a_sig1, 0, term0, term1, term2, rem0, rem1, rem2);
    while (int64_t(rem0) < 0) {
        --z_sig0;
        add192(rem0, rem1, rem2, 0, b_sig0, b_sig1, rem0, rem1, rem2);
    }
    uint64_t z_sig1 = estimate_div128_to64(rem1, rem2, b_sig0);
    if ((z_sig1 & 0x3FFF) <= 4) {
        mul128_by64_to_192(b_sig0, b_sig1, z_sig1, term1, term2, term3);
        sub192(rem1, rem2, 0, term1, term2, term3, rem1, rem2, rem3);
        while (int64_t(rem1) < 0) {
            --z_sig1;
            add192(rem1, rem2, rem3, 0, b_sig0, b_sig1, rem1, rem2, rem3);
        }
        z_sig1 |= (rem1 | rem2 | rem3) != 0;
    }
    uint64_t z_sig2;
    shift128_extra_right_jamming(z_sig0, z_sig1, 0, 15, z_sig0, z_sig1, z_sig2);
    return bfp_ext_round_and_pack(st, sign, z_exp, z_sig0, z_sig1, z_sig2);
}

bfp_ext bfp_ext_sqrt(bfp_state &st, bfp_ext a) {
    uint64_t a_sig0 = bfp_ext_frac_high(a), a_sig1 = bfp_ext_frac_low(a);
    int32_t a_exp = bfp_ext_exp(a);
    bool sign = bfp_ext_sign(a);
    if (a_exp == 0x7FFF) {
        if (a_sig0 | a_sig1) return bfp_ext_propagate_nan(st, a, a);
        if (!sign) return a;
        bfp_raise(st, BFP_FLAG_INVALID);
        return BFP_EXT_DEFAULT_NAN;
    }
    if (sign) {
        if ((uint64_t(a_exp) | a_sig0 | a_sig1) == 0) return a;
        bfp_raise(st, BFP_FLAG_INVALID);
        return BFP_EXT_DEFAULT_NAN;
    }
    if (a_exp == 0) {
        if ((a_sig0 | a_sig1) == 0) return bfp_ext_pack(false, 0, 0, 0);
        bfp_ext_normalize_subnormal(a_sig0, a_sig1, a_exp, a_sig0, a_sig1);
    }
    int32_t z_exp = ((a_exp - 0x3FFF) >> 1) + 0x3FFE;
    a_sig0 |= 0x0001000000000000;
    uint64_t z_sig0 = estimate_sqrt32(a_exp, uint32_t(a_sig0 >> 17));
    short_shift128_left(a_sig0, a_sig1, 13 - (a_exp & 1), a_sig0, a_sig1);
    z_sig0 = estimate_div128_to64(a_sig0, a_sig1, z_sig0 << 32) + (z_sig0 << 30);
    uint64_t double_z_sig0 = z_sig0 << 1;
    uint64_t term0, term1, term2, term3, rem0, rem1, rem2, rem3;
    mul64_to_128(z_sig0, z_sig0, term0, term1);
    sub128(a_sig0, a_sig1, term0, term1, rem0, rem1);
    while (int64_t(rem0) < 0) {
        --z_sig0;
        double_z_sig0 -= 2;
        add128(rem0, rem1, z_sig0 >> 63, double_z_sig0 | 1, rem0, rem1);
    }
    uint64_t z_sig1 = estimate_div128_to64(rem1, 0, double_z_sig0);
    if ((z_sig1 & 0x1FFF) <= 5) {
        if (z_sig1 == 0) z_sig1 = 1;
        mul64_to_128(double_z_sig0, z_sig1, term1, term2);
        sub128(rem1, 0, term1, term2, rem1, rem2);
        mul64_to_128(z_sig1, z_sig1, term2, term3);
        sub192(rem1, rem2, 0, 0, term2, term3, rem1, rem2, rem3);
        while (int64_t(rem1) < 0) {
            --z_sig1;
            short_shift128_left(0, z_sig1, 1, term2, term3);
            term3 |= 1;
            term2 |= double_z_sig0;
            add192(rem1, rem2, rem3, 0, term2, term3, rem1, rem2, rem3);
        }
        z_sig1 |= (rem1 | rem2 | rem3) != 0;
    }
    uint64_t z_sig2;
    shift128_extra_right_jamming(z_sig0, z_sig1, 0, 14, z_sig0, z_sig1, z_sig2);
    return bfp_ext_round_and_pack(st, false, z_exp, z_sig0, z_sig1, z_sig2);
}
