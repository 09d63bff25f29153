// IEEE binary floating point in integer arithmetic, after the structure of the published
// SoftFloat algorithms (Release 2b, 64-bit integers, the 128-bit format): every operation works
// on the unpacked significand with extra low bits, then one round-and-pack per format rounds
// by the state's mode, raises the flags and packs the image.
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

// Flags are only added, so one operation can raise several and they pile up over operations until
// the owner of the state clears them.
inline void bfp_raise(bfp_state &st, uint32_t flags) { st.bfp_exception_flags |= flags; }

// True for every mode number other than the four named. This matches the default cases of the
// switches below, so an unlisted number rounds to nearest with ties to even.
inline bool nearest_even(uint32_t mode) {
    return mode != BFP_ROUND_TO_ZERO && mode != BFP_ROUND_UP && mode != BFP_ROUND_DOWN &&
           mode != BFP_ROUND_NEAREST_AWAY;
}

// The amount added below the last kept bit before truncation: half a unit to nearest, nothing
// toward zero, all ones below the unit when rounding away from zero in the direction of the mode.
inline uint64_t round_increment(uint32_t mode, bool sign, uint64_t half) {
    // With half 0x40, rounding a positive value up adds 0x7F: any non-zero round bit then carries
    // into the kept part, while an exact value does not change. The default adds half for both
    // nearest modes; for ties to even the caller corrects the result afterwards.
    switch (mode) {
    case BFP_ROUND_TO_ZERO: return 0;
    case BFP_ROUND_UP: return sign ? 0 : 2 * half - 1;
    case BFP_ROUND_DOWN: return sign ? 2 * half - 1 : 0;
    default: return half;
    }
}

// The same decision when the dropped bits are a whole extra word.
inline bool increment_from_extra(uint32_t mode, bool sign, uint64_t extra) {
    // The extra word is read as a fraction with its top bit worth one half, so a negative signed
    // value means at least half. A tie counts as an increment here too, and the caller clears the
    // last bit when ties go to even.
    switch (mode) {
    case BFP_ROUND_TO_ZERO: return false;
    case BFP_ROUND_UP: return !sign && extra != 0;
    case BFP_ROUND_DOWN: return sign && extra != 0;
    default: return int64_t(extra) < 0;
    }
}

// An overflow gives the largest finite number when the mode rounds this sign toward zero,
// otherwise infinity. The extended format asks this directly; short and long reach the same result
// by subtracting one from infinity.
inline bool rounds_to_largest_finite(uint32_t mode, bool sign) {
    return mode == BFP_ROUND_TO_ZERO || (sign && mode == BFP_ROUND_UP) || (!sign && mode == BFP_ROUND_DOWN);
}

// ---- Fields.

inline uint32_t bfp_short_frac(uint32_t a) { return a & 0x007FFFFF; }
// The exponent accessors return the biased field as stored: 0 marks zero and subnormals, all ones
// marks infinities and NaNs. The fraction accessors leave the implicit bit out, so each operation
// has to add it.
inline int32_t bfp_short_exp(uint32_t a) { return (a >> 23) & 0xFF; }
inline bool bfp_short_sign(uint32_t a) { return a >> 31; }
inline uint64_t bfp_long_frac(uint64_t a) { return a & 0x000FFFFFFFFFFFFF; }
inline int32_t bfp_long_exp(uint64_t a) { return (a >> 52) & 0x7FF; }
inline bool bfp_long_sign(uint64_t a) { return a >> 63; }
inline uint64_t bfp_ext_frac_low(bfp_ext a) { return a.low; }
inline uint64_t bfp_ext_frac_high(bfp_ext a) { return a.high & 0x0000FFFFFFFFFFFF; }
inline int32_t bfp_ext_exp(bfp_ext a) { return (a.high >> 48) & 0x7FFF; }
inline bool bfp_ext_sign(bfp_ext a) { return a.high >> 63; }

// Packing adds the significand, so an implicit bit in it carries into the exponent.
inline uint32_t bfp_short_pack(bool sign, int32_t exp, uint32_t sig) {
    // Exponent 0x7E with significand 0x00800000 gives 0x3F000000 + 0x00800000 = 0x3F800000, which
    // is 1.0. If rounding has carried the significand to 0x01000000, the same sum gives
    // 0x40000000, 2.0, with no extra step. Callers that keep the implicit bit therefore pass an
    // exponent one too small.
    return (uint32_t(sign) << 31) + (uint32_t(exp) << 23) + sig;
}
inline uint64_t bfp_long_pack(bool sign, int32_t exp, uint64_t sig) {
    return (uint64_t(sign) << 63) + (uint64_t(exp) << 52) + sig;
}
inline bfp_ext bfp_ext_pack(bool sign, int32_t exp, uint64_t sig0, uint64_t sig1) {
    // The implicit bit is bit 48 of sig0 and carries in the same way. sig1 is stored as it is, so
    // a carry out of it must already have been added to sig0.
    return bfp_ext{(uint64_t(sign) << 63) + (uint64_t(exp) << 48) + sig0, sig1};
}

// ---- NaNs.

constexpr uint32_t SHORT_QUIET_BIT = 0x00400000;
// The quiet bit is the top fraction bit: bit 51 here, bit 22 in short, and bit 47 of the high word
// in extended.
constexpr uint64_t LONG_QUIET_BIT = 0x0008000000000000;
constexpr uint64_t EXT_QUIET_BIT = 0x0000800000000000;

// A NaN between formats: its sign and its fraction left-aligned in 128 bits.
struct common_nan {
    // The sign is kept apart because the shifts that align the fraction push it out at the top.
    bool sign;
    uint64_t high, low;
};

common_nan bfp_short_to_common_nan(bfp_state &st, uint32_t a) {
    // A signalling NaN is already invalid when it is converted, so the flag is raised on the way
    // in. The functions that build the target format then need no state.
    if (bfp_short_is_signaling_nan(a)) bfp_raise(st, BFP_FLAG_INVALID);
    // The shift by 41 moves fraction bit 22 to bit 63 and drops the sign and the exponent.
    return common_nan{bfp_short_sign(a), uint64_t(a) << 41, 0};
}
common_nan bfp_long_to_common_nan(bfp_state &st, uint64_t a) {
    if (bfp_long_is_signaling_nan(a)) bfp_raise(st, BFP_FLAG_INVALID);
    return common_nan{bfp_long_sign(a), a << 12, 0};
}
common_nan bfp_ext_to_common_nan(bfp_state &st, bfp_ext a) {
    if (bfp_ext_is_signaling_nan(a)) bfp_raise(st, BFP_FLAG_INVALID);
    common_nan z{bfp_ext_sign(a), 0, 0};
    // The shift by 16 takes bit 47 of the high word to bit 63 and fills the gap from the low word.
    short_shift128_left(a.high, a.low, 16, z.high, z.low);
    return z;
}
uint32_t common_nan_to_bfp_short(common_nan a) {
    // 0x7FC00000 sets the exponent and the quiet bit together, so the result is quiet even if the
    // operand was signalling. Fraction bits beyond the 23 of short are lost.
    return (uint32_t(a.sign) << 31) | 0x7FC00000 | uint32_t(a.high >> 41);
}
uint64_t common_nan_to_bfp_long(common_nan a) { return (uint64_t(a.sign) << 63) | 0x7FF8000000000000 | (a.high >> 12); }
bfp_ext common_nan_to_bfp_ext(common_nan a) {
    bfp_ext z;
    // The right shift clears the top 16 bits, where sign, exponent and the quiet bit are then put
    // in.
    shift128_right(a.high, a.low, 16, z.high, z.low);
    z.high |= (uint64_t(a.sign) << 63) | 0x7FFF800000000000;
    return z;
}

// The NaN result of an operation with a NaN operand.
uint32_t bfp_short_propagate_nan(bfp_state &st, uint32_t a, uint32_t b) {
    // At least one operand must be a NaN, since the last return hands back a without a test. With
    // a a quiet NaN and b a signalling one the result is b made quiet; with two quiet ones it is b
    // as well. Operations with one operand pass it twice.
    bool a_signaling = bfp_short_is_signaling_nan(a), b_signaling = bfp_short_is_signaling_nan(b);
    if (a_signaling || b_signaling) bfp_raise(st, BFP_FLAG_INVALID);
    if (b_signaling) return b | SHORT_QUIET_BIT;
    if (a_signaling) return a | SHORT_QUIET_BIT;
    if (bfp_short_is_nan(b)) return b | SHORT_QUIET_BIT;
    return a | SHORT_QUIET_BIT;
}
uint64_t bfp_long_propagate_nan(bfp_state &st, uint64_t a, uint64_t b) {
    // Both tests are made before any return, so invalid is raised whichever operand is chosen.
    bool a_signaling = bfp_long_is_signaling_nan(a), b_signaling = bfp_long_is_signaling_nan(b);
    if (a_signaling || b_signaling) bfp_raise(st, BFP_FLAG_INVALID);
    if (b_signaling) return b | LONG_QUIET_BIT;
    if (a_signaling) return a | LONG_QUIET_BIT;
    if (bfp_long_is_nan(b)) return b | LONG_QUIET_BIT;
    return a | LONG_QUIET_BIT;
}
bfp_ext bfp_ext_propagate_nan(bfp_state &st, bfp_ext a, bfp_ext b) {
    bool a_signaling = bfp_ext_is_signaling_nan(a), b_signaling = bfp_ext_is_signaling_nan(b);
    if (a_signaling || b_signaling) bfp_raise(st, BFP_FLAG_INVALID);
    // The result starts as a and is replaced when b signals, or when b is a NaN and a does not
    // signal. This is the same order as in the other two formats.
    bfp_ext z = a;
    if (b_signaling)
        z = b;
    else if (!a_signaling && bfp_ext_is_nan(b))
        z = b;
    z.high |= EXT_QUIET_BIT;
    return z;
}

// ---- Subnormal normalisation.

void bfp_short_normalize_subnormal(uint32_t sig, int32_t &exp, uint32_t &z_sig) {
    // Moves the top set bit to bit 23, where the implicit bit belongs, and lowers the exponent to
    // match. For sig = 1 the shift is 23 and the exponent 1 - 23 = -22. sig must not be zero;
    // callers deal with zero first.
    int shift = count_leading_zeros32(sig) - 8;
    z_sig = sig << shift;
    exp = 1 - shift;
}
void bfp_long_normalize_subnormal(uint64_t sig, int32_t &exp, uint64_t &z_sig) {
    // The top bit goes to bit 52; sig = 1 gives a shift of 52 and the exponent -51.
    int shift = count_leading_zeros64(sig) - 11;
    z_sig = sig << shift;
    exp = 1 - shift;
}
void bfp_ext_normalize_subnormal(uint64_t sig0, uint64_t sig1, int32_t &exp, uint64_t &z0, uint64_t &z1) {
    if (sig0 == 0) {
        // The high word is empty, so the low word supplies the top bit, which goes to bit 48 of
        // z0. If it lies above bit 48 the shift is negative and the low bits spill into z1.
        int shift = count_leading_zeros64(sig1) - 15;
        if (shift < 0) {
            z0 = sig1 >> -shift;
            z1 = sig1 << (shift & 63);
        } else {
            z0 = sig1 << shift;
            z1 = 0;
        }
        // The 64 places of the word change are included: sig1 = 1 has shift 48 and exponent -48 -
        // 63 = -111, that is 1 less 112 places in all.
        exp = -shift - 63;
    } else {
        int shift = count_leading_zeros64(sig0) - 15;
        short_shift128_left(sig0, sig1, shift, z0, z1);
        exp = 1 - shift;
    }
}

// ---- Round and pack. The significand comes with its implicit bit one place below the top bit
// (bit 30 short, bit 62 long) and the exponent one less than the packed one, with 7 (short) or
// 10 (long) round bits; extended has its implicit bit at bit 48 of sig0 and an extra word.

uint32_t bfp_short_round_and_pack(bfp_state &st, bool sign, int32_t exp, uint32_t sig) {
    // Every short result that may be inexact ends here. The order matters: overflow is settled
    // first, then a result below the normal range is shifted into place, and only then are the
    // round bits used, since that shift changes them.
    const uint32_t mode = st.bfp_rounding_mode;
    const uint32_t increment = uint32_t(round_increment(mode, sign, 0x40));
    uint32_t round_bits = sig & 0x7F;
    // Only exponents at the two ends need care, and a single test keeps the usual case short. 0xFD
    // is packed as 0xFE, the largest finite exponent.
    if (exp < 0 || exp >= 0xFD) {
        // At 0xFD there is an overflow only if the rounding carries into bit 31.
        if (exp > 0xFD || (exp == 0xFD && int32_t(sig + increment) < 0)) {
            bfp_raise(st, BFP_FLAG_OVERFLOW | BFP_FLAG_INEXACT | (increment ? BFP_FLAG_INCREMENTED : 0));
            // Infinity less one, read as an integer, is the largest finite number: 0x7F800000 - 1
            // = 0x7F7FFFFF. An increment of 0 means that the mode truncates for this sign, which
            // is when that number is wanted.
            return bfp_short_pack(sign, 0xFF, 0) - (increment == 0);
        }
        if (exp < 0) {
            // When tininess is judged after rounding, a value with exponent -1 that rounds up into
            // bit 31 has become normal and is not tiny.
            bool tiny =
                st.bfp_tininess_mode == BFP_TININESS_BEFORE_ROUNDING || exp < -1 || sig + increment < 0x80000000;
            // Bits shifted out are gathered in the lowest bit, so an inexact value is still seen
            // as inexact. The round bits have to be taken again from the shifted value.
            sig = shift32_right_jamming(sig, -exp);
            exp = 0;
            round_bits = sig & 0x7F;
            // Underflow needs both a tiny and an inexact result; an exact subnormal raises
            // nothing.
            if (tiny && round_bits) bfp_raise(st, BFP_FLAG_UNDERFLOW);
        }
    }
    // The value before rounding is kept so that the incremented flag can show whether the
    // magnitude really grew.
    const uint32_t truncated = sig >> 7;
    sig = (sig + increment) >> 7;
    // At an exact tie the half has carried one into the kept part, and clearing the last bit makes
    // it even. A kept part of 5 becomes 6 and stays so; 4 becomes 5 and goes back to 4, equal to
    // truncated, and so raises inexact without incremented.
    if (round_bits == 0x40 && nearest_even(mode)) sig &= ~1u;
    if (round_bits) bfp_raise(st, sig != truncated ? BFP_FLAG_INEXACT | BFP_FLAG_INCREMENTED : BFP_FLAG_INEXACT);
    // With no implicit bit to carry, a zero significand needs exponent 0 to pack as a signed zero.
    if (sig == 0) exp = 0;
    return bfp_short_pack(sign, exp, sig);
}

uint32_t bfp_short_normalize_round_and_pack(bfp_state &st, bool sign, int32_t exp, uint32_t sig) {
    // Brings the top bit to bit 30. sig must be non-zero and below 2 to the 31, otherwise the
    // shift would be negative or meaningless.
    int shift = count_leading_zeros32(sig) - 1;
    return bfp_short_round_and_pack(st, sign, exp - shift, sig << shift);
}

uint64_t bfp_long_round_and_pack(bfp_state &st, bool sign, int32_t exp, uint64_t sig) {
    // The same steps as for short with 10 round bits: half is 0x200, and 0x7FD is the last
    // exponent that does not overflow by itself.
    const uint32_t mode = st.bfp_rounding_mode;
    const uint64_t increment = round_increment(mode, sign, 0x200);
    uint64_t round_bits = sig & 0x3FF;
    if (exp < 0 || exp >= 0x7FD) {
        if (exp > 0x7FD || (exp == 0x7FD && int64_t(sig + increment) < 0)) {
            bfp_raise(st, BFP_FLAG_OVERFLOW | BFP_FLAG_INEXACT | (increment ? BFP_FLAG_INCREMENTED : 0));
            // As in short, infinity less one is the largest finite number, 0x7FEFFFFFFFFFFFFF for
            // a positive result.
            return bfp_long_pack(sign, 0x7FF, 0) - (increment == 0);
        }
        if (exp < 0) {
            // exp < -1 is tiny in either mode, because no rounding can raise it into the normal
            // range.
            bool tiny = st.bfp_tininess_mode == BFP_TININESS_BEFORE_ROUNDING || exp < -1 ||
                        sig + increment < 0x8000000000000000;
            sig = shift64_right_jamming(sig, -exp);
            exp = 0;
            round_bits = sig & 0x3FF;
            if (tiny && round_bits) bfp_raise(st, BFP_FLAG_UNDERFLOW);
        }
    }
    const uint64_t truncated = sig >> 10;
    sig = (sig + increment) >> 10;
    // 0x200 is exactly half. Any bit below it, including one gathered by a jamming shift, makes
    // this test fail, so a value just above a tie is not taken for one.
    if (round_bits == 0x200 && nearest_even(mode)) sig &= ~uint64_t(1);
    if (round_bits) bfp_raise(st, sig != truncated ? BFP_FLAG_INEXACT | BFP_FLAG_INCREMENTED : BFP_FLAG_INEXACT);
    if (sig == 0) exp = 0;
    return bfp_long_pack(sign, exp, sig);
}

uint64_t bfp_long_normalize_round_and_pack(bfp_state &st, bool sign, int32_t exp, uint64_t sig) {
    // The top bit goes to bit 62; sig must be non-zero and below 2 to the 63.
    int shift = count_leading_zeros64(sig) - 1;
    return bfp_long_round_and_pack(st, sign, exp - shift, sig << shift);
}

bfp_ext bfp_ext_round_and_pack(bfp_state &st, bool sign, int32_t exp, uint64_t sig0, uint64_t sig1, uint64_t sig2) {
    const uint32_t mode = st.bfp_rounding_mode;
    // sig2 holds everything below the last kept bit, so the decision is a yes or no and not an
    // amount to add.
    bool increment = increment_from_extra(mode, sign, sig2);
    if (exp < 0 || exp >= 0x7FFD) {
        // At the last exponent an increment overflows only when all 113 significand bits are ones.
        if (exp > 0x7FFD || (exp == 0x7FFD && eq128(0x0001FFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, sig0, sig1) && increment)) {
            bfp_raise(st, BFP_FLAG_OVERFLOW | BFP_FLAG_INEXACT);
            // The largest finite number is written out here, because subtracting one from infinity
            // would have to borrow across two words. It is a truncated result, so incremented is
            // raised only for infinity.
            if (rounds_to_largest_finite(mode, sign))
                return bfp_ext_pack(sign, 0x7FFE, 0x0000FFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF);
            bfp_raise(st, BFP_FLAG_INCREMENTED);
            return bfp_ext_pack(sign, 0x7FFF, 0, 0);
        }
        if (exp < 0) {
            // Judged after rounding, the value escapes being tiny only if it is all ones and is
            // incremented, which carries it to the smallest normal number.
            bool tiny = st.bfp_tininess_mode == BFP_TININESS_BEFORE_ROUNDING || exp < -1 || !increment ||
                        lt128(sig0, sig1, 0x0001FFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF);
            shift128_extra_right_jamming(sig0, sig1, sig2, -exp, sig0, sig1, sig2);
            exp = 0;
            if (tiny && sig2) bfp_raise(st, BFP_FLAG_UNDERFLOW);
            // Decided again, because the shift has moved new bits into sig2.
            increment = increment_from_extra(mode, sign, sig2);
        }
    }
    if (sig2) bfp_raise(st, BFP_FLAG_INEXACT);
    if (increment) {
        const uint64_t old0 = sig0, old1 = sig1;
        add128(sig0, sig1, 0, 1, sig0, sig1);
        // An increment to nearest means that the top bit of sig2 is set; if nothing else is, it is
        // a tie. Clearing the last bit can bring back the old value, so the comparison below
        // decides about the incremented flag.
        if (uint64_t(sig2 << 1) == 0 && nearest_even(mode)) sig1 &= ~uint64_t(1);
        if (sig0 != old0 || sig1 != old1) bfp_raise(st, BFP_FLAG_INCREMENTED);
    } else if ((sig0 | sig1) == 0) {
        exp = 0;
    }
    return bfp_ext_pack(sign, exp, sig0, sig1);
}

bfp_ext bfp_ext_normalize_round_and_pack(bfp_state &st, bool sign, int32_t exp, uint64_t sig0, uint64_t sig1) {
    // Moves a whole word first, since the shift below handles less than 64 places. The two words
    // together must not be zero.
    if (sig0 == 0) {
        sig0 = sig1;
        sig1 = 0;
        exp -= 64;
    }
    int shift = count_leading_zeros64(sig0) - 15;
    uint64_t sig2 = 0;
    // The top bit belongs at bit 48. If it is lower the shift loses nothing; if it is higher, the
    // bits pushed out go to sig2 and take part in the rounding.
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
    // The negative range reaches one further: a magnitude of 0x80000000 is valid with a minus
    // sign. The test comes after rounding, so a value that rounds past the limit is caught too.
    if (magnitude > (sign ? 0x80000000u : 0x7FFFFFFFu)) {
        bfp_raise(st, BFP_FLAG_INVALID);
        // Out of range gives the nearest limit and only the invalid flag; inexact is not raised.
        return sign ? INT32_MIN : INT32_MAX;
    }
    if (round_bits) bfp_raise(st, magnitude != truncated ? BFP_FLAG_INEXACT | BFP_FLAG_INCREMENTED : BFP_FLAG_INEXACT);
    // Negated as an unsigned number, because the magnitude 0x80000000 has no positive int32_t.
    return int32_t(sign ? 0u - uint32_t(magnitude) : uint32_t(magnitude));
}

// A 64-bit integer magnitude with an extra word of dropped bits, rounded and range-checked.
int64_t round_and_pack_int64(bfp_state &st, bool sign, uint64_t magnitude, uint64_t extra) {
    const uint32_t mode = st.bfp_rounding_mode;
    const uint64_t truncated = magnitude;
    bool overflow = false;
    // There are no round bits inside the magnitude, as all 64 bits may be needed for the integer.
    if (increment_from_extra(mode, sign, extra)) {
        ++magnitude;
        // A carry out of all ones leaves 0, which would pass the range check below; the overflow
        // flag remembers it.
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

// Unsigned negation gives 2 to the 63 for INT64_MIN, where negating the signed value would
// overflow.
uint64_t magnitude_of(int64_t a) { return a < 0 ? 0 - uint64_t(a) : uint64_t(a); }

}  // namespace

// ---- NaN tests.

bool bfp_short_is_nan(uint32_t a) { return 0xFF000000 < uint32_t(a << 1); }
// The nine bits from bit 30 down to 22 must be 0x1FE: exponent all ones and quiet bit clear. The
// rest of the fraction must be non-zero, or the value is an infinity.
bool bfp_short_is_signaling_nan(uint32_t a) { return ((a >> 22) & 0x1FF) == 0x1FE && (a & 0x003FFFFF); }
// Doubling drops the sign; anything above the doubled infinity has a non-zero fraction.
bool bfp_long_is_nan(uint64_t a) { return 0xFFE0000000000000 < uint64_t(a << 1); }
bool bfp_long_is_signaling_nan(uint64_t a) { return ((a >> 51) & 0xFFF) == 0xFFE && (a & 0x0007FFFFFFFFFFFF); }
bool bfp_ext_is_nan(bfp_ext a) {
    // The fraction spans two words, so the exponent and the fraction are tested separately. NaNs
    // with payload only in the low word count too.
    return 0xFFFE000000000000 <= uint64_t(a.high << 1) && (a.low || (a.high & 0x0000FFFFFFFFFFFF));
}
bool bfp_ext_is_signaling_nan(bfp_ext a) {
    return ((a.high >> 47) & 0xFFFF) == 0xFFFE && (a.low || (a.high & 0x00007FFFFFFFFFFF));
}

// ---- From integers.

uint32_t int32_to_bfp_short(bfp_state &st, int32_t a) {
    if (a == 0) return 0;
    // The magnitude 2 to the 31 has its top bit at bit 31, one too high for the normalising step.
    // It is an exact power of two, so it is packed directly with its true exponent, 127 + 31 =
    // 0x9E.
    if (a == INT32_MIN) return bfp_short_pack(true, 0x9E, 0);
    bool sign = a < 0;
    // 0x9C is 127 + 30 less one: the exponent for a top bit at bit 30, in the form that the
    // packing step expects.
    return bfp_short_normalize_round_and_pack(st, sign, 0x9C, uint32_t(magnitude_of(a)));
}

uint64_t int32_to_bfp_long(bfp_state &, int32_t a) {
    if (a == 0) return 0;
    bool sign = a < 0;
    uint32_t magnitude = uint32_t(magnitude_of(a));
    // Exact, as 32 bits fit in the 53 of long. For 1 the shift is 31 + 21 = 52 and the exponent
    // 0x432 - 52 = 0x3FE; the implicit bit carries it to 0x3FF.
    int shift = count_leading_zeros32(magnitude) + 21;
    return bfp_long_pack(sign, 0x432 - shift, uint64_t(magnitude) << shift);
}

bfp_ext int32_to_bfp_ext(bfp_state &, int32_t a) {
    if (a == 0) return bfp_ext{0, 0};
    bool sign = a < 0;
    uint32_t magnitude = uint32_t(magnitude_of(a));
    // Brings the top bit to bit 48 of the high word. The low word stays zero, since 32 bits fit
    // above it.
    int shift = count_leading_zeros32(magnitude) + 17;
    return bfp_ext_pack(sign, 0x402E - shift, uint64_t(magnitude) << shift, 0);
}

uint32_t int64_to_bfp_short(bfp_state &st, int64_t a) {
    if (a == 0) return 0;
    bool sign = a < 0;
    uint64_t magnitude = magnitude_of(a);
    int shift = count_leading_zeros64(magnitude) - 40;
    // A magnitude of at most 24 bits fits exactly and needs no rounding; its top bit goes to bit
    // 23.
    if (shift >= 0) return bfp_short_pack(sign, 0x95 - shift, uint32_t(magnitude << shift));
    // Otherwise the top bit is wanted at bit 30, seven places higher, to leave round bits. Large
    // magnitudes still have to move right, and the jamming shift keeps a trace of what they lose.
    shift += 7;
    if (shift < 0)
        magnitude = shift64_right_jamming(magnitude, -shift);
    else
        magnitude <<= shift;
    return bfp_short_round_and_pack(st, sign, 0x9C - shift, uint32_t(magnitude));
}

uint64_t int64_to_bfp_long(bfp_state &st, int64_t a) {
    if (a == 0) return 0;
    // As with the 32-bit minimum in short: no room to normalise, but an exact power of two, with
    // exponent 1023 + 63 = 0x43E.
    if (a == INT64_MIN) return bfp_long_pack(true, 0x43E, 0);
    bool sign = a < 0;
    return bfp_long_normalize_round_and_pack(st, sign, 0x43C, magnitude_of(a));
}

bfp_ext int64_to_bfp_ext(bfp_state &, int64_t a) {
    if (a == 0) return bfp_ext{0, 0};
    bool sign = a < 0;
    uint64_t magnitude = magnitude_of(a);
    // The shift is counted over both words: for 1 it is 63 + 49 = 112, from bit 0 of the low word
    // to bit 48 of the high one.
    int shift = count_leading_zeros64(magnitude) + 49;
    int32_t exp = 0x406E - shift;
    uint64_t sig0, sig1;
    // short_shift128_left is given less than 64 places, so the first 64 are done by putting the
    // magnitude in the high word.
    if (shift >= 64) {
        sig0 = magnitude;
        sig1 = 0;
        shift -= 64;
    } else {
        sig0 = 0;
        sig1 = magnitude;
    }
    short_shift128_left(sig0, sig1, shift, sig0, sig1);
    return bfp_ext_pack(sign, exp, sig0, sig1);
}

// ---- To integers.

int32_t bfp_short_to_int32(bfp_state &st, uint32_t a) {
    uint32_t sig = bfp_short_frac(a);
    int32_t exp = bfp_short_exp(a);
    bool sign = bfp_short_sign(a);
    // Clearing the sign of a NaN makes each NaN give INT32_MAX, whatever its sign bit.
    if (exp == 0xFF && sig) sign = false;
    if (exp) sig |= 0x00800000;
    // Places the value with 7 round bits: 1.0 has exponent 0x7F, shift 0x30, and bit 55 moves to
    // bit 7, which is 1 followed by seven zeros. For exponents above 0xAF no shift is made, and
    // the magnitude is far out of range and is refused there.
    int shift = 0xAF - exp;
    uint64_t magnitude = uint64_t(sig) << 32;
    if (shift > 0) magnitude = shift64_right_jamming(magnitude, shift);
    return round_and_pack_int32(st, sign, magnitude);
}

int64_t bfp_short_to_int64(bfp_state &st, uint32_t a) {
    uint32_t sig = bfp_short_frac(a);
    int32_t exp = bfp_short_exp(a);
    bool sign = bfp_short_sign(a);
    // With the implicit bit at bit 63 a shift of 0 belongs to values from 2 to the 63. A negative
    // shift means 2 to the 64 or more, an infinity or a NaN. Shift 0 goes on to the range check,
    // because -2 to the 63 is valid.
    int shift = 0xBE - exp;
    if (shift < 0) {
        bfp_raise(st, BFP_FLAG_INVALID);
        if (!sign || (exp == 0xFF && sig)) return INT64_MAX;
        return INT64_MIN;
    }
    if (exp) sig |= 0x00800000;
    uint64_t magnitude, extra;
    shift64_extra_right_jamming(uint64_t(sig) << 40, 0, shift, magnitude, extra);
    return round_and_pack_int64(st, sign, magnitude, extra);
}

int32_t bfp_long_to_int32(bfp_state &st, uint64_t a) {
    uint64_t sig = bfp_long_frac(a);
    int32_t exp = bfp_long_exp(a);
    bool sign = bfp_long_sign(a);
    if (exp == 0x7FF && sig) sign = false;
    if (exp) sig |= 0x0010000000000000;
    // 0x42C is 1023 + 52 - 7: the exponent at which the significand already stands with 7 round
    // bits. Larger values are left unshifted and fail the range check.
    int shift = 0x42C - exp;
    if (shift > 0) sig = shift64_right_jamming(sig, shift);
    return round_and_pack_int32(st, sign, sig);
}

int64_t bfp_long_to_int64(bfp_state &st, uint64_t a) {
    uint64_t sig = bfp_long_frac(a);
    int32_t exp = bfp_long_exp(a);
    bool sign = bfp_long_sign(a);
    if (exp) sig |= 0x0010000000000000;
    int shift = 0x433 - exp;
    uint64_t extra;
    if (shift <= 0) {
        // Exponents up to 0x43E fit in 64 bits after a left shift of at most 11, and the range
        // check decides about them. Beyond that the shift would lose the top bits, so the limit is
        // returned here.
        if (exp > 0x43E) {
            bfp_raise(st, BFP_FLAG_INVALID);
            // The implicit bit has been added by now, so an infinity is the value with that bit
            // alone; any other fraction is a NaN and gives the positive limit.
            if (!sign || (exp == 0x7FF && sig != 0x0010000000000000)) return INT64_MAX;
            return INT64_MIN;
        }
        extra = 0;
        sig <<= -shift;
    } else {
        shift64_extra_right_jamming(sig, 0, shift, sig, extra);
    }
    return round_and_pack_int64(st, sign, sig, extra);
}

int32_t bfp_ext_to_int32(bfp_state &st, bfp_ext a) {
    uint64_t sig1 = bfp_ext_frac_low(a), sig0 = bfp_ext_frac_high(a);
    int32_t exp = bfp_ext_exp(a);
    bool sign = bfp_ext_sign(a);
    if (exp == 0x7FFF && (sig0 | sig1)) sign = false;
    if (exp) sig0 |= 0x0001000000000000;
    // The low word is reduced to one sticky bit. An int32 result needs none of its bits, only to
    // know whether they were all zero.
    sig0 |= sig1 != 0;
    int shift = 0x4028 - exp;
    if (shift > 0) sig0 = shift64_right_jamming(sig0, shift);
    return round_and_pack_int32(st, sign, sig0);
}

int64_t bfp_ext_to_int64(bfp_state &st, bfp_ext a) {
    uint64_t sig1 = bfp_ext_frac_low(a), sig0 = bfp_ext_frac_high(a);
    int32_t exp = bfp_ext_exp(a);
    bool sign = bfp_ext_sign(a);
    if (exp) sig0 |= 0x0001000000000000;
    int shift = 0x402F - exp;
    if (shift <= 0) {
        // The same limit as in long, 0x3FFF + 63 = 0x403E. For the exponents below it the left
        // shift is at most 15, and what remains in sig1 is the dropped fraction.
        if (exp > 0x403E) {
            bfp_raise(st, BFP_FLAG_INVALID);
            if (!sign || (exp == 0x7FFF && (sig1 || sig0 != 0x0001000000000000))) return INT64_MAX;
            return INT64_MIN;
        }
        short_shift128_left(sig0, sig1, -shift, sig0, sig1);
    } else {
        shift64_extra_right_jamming(sig0, sig1, shift, sig0, sig1);
    }
    return round_and_pack_int64(st, sign, sig0, sig1);
}

// ---- Between formats.

uint64_t bfp_short_to_long(bfp_state &st, uint32_t a) {
    uint32_t sig = bfp_short_frac(a);
    int32_t exp = bfp_short_exp(a);
    bool sign = bfp_short_sign(a);
    if (exp == 0xFF) {
        if (sig) return common_nan_to_bfp_long(bfp_short_to_common_nan(st, a));
        return bfp_long_pack(sign, 0x7FF, 0);
    }
    if (exp == 0) {
        if (sig == 0) return bfp_long_pack(sign, 0, 0);
        bfp_short_normalize_subnormal(sig, exp, sig);
        // Normalising has left the implicit bit in the significand, where packing adds it to the
        // exponent; the decrement makes up for that. A normal operand has no such bit and keeps
        // its exponent.
        --exp;
    }
    // 0x380 is the difference of the biases, 1023 - 127, and 29 that of the fraction widths, 52 -
    // 23. Widening is exact, so nothing is rounded.
    return bfp_long_pack(sign, exp + 0x380, uint64_t(sig) << 29);
}

bfp_ext bfp_short_to_ext(bfp_state &st, uint32_t a) {
    uint32_t sig = bfp_short_frac(a);
    int32_t exp = bfp_short_exp(a);
    bool sign = bfp_short_sign(a);
    if (exp == 0xFF) {
        if (sig) return common_nan_to_bfp_ext(bfp_short_to_common_nan(st, a));
        return bfp_ext_pack(sign, 0x7FFF, 0, 0);
    }
    if (exp == 0) {
        if (sig == 0) return bfp_ext_pack(sign, 0, 0, 0);
        bfp_short_normalize_subnormal(sig, exp, sig);
        --exp;
    }
    // The bias difference is 0x3FFF - 0x7F = 0x3F80, and the fraction moves 48 - 23 = 25 places.
    return bfp_ext_pack(sign, exp + 0x3F80, uint64_t(sig) << 25, 0);
}

uint32_t bfp_long_to_short(bfp_state &st, uint64_t a) {
    uint64_t sig = bfp_long_frac(a);
    int32_t exp = bfp_long_exp(a);
    bool sign = bfp_long_sign(a);
    if (exp == 0x7FF) {
        if (sig) return common_nan_to_bfp_short(bfp_long_to_common_nan(st, a));
        return bfp_short_pack(sign, 0xFF, 0);
    }
    uint32_t z = uint32_t(shift64_right_jamming(sig, 22));
    // A zero must stay zero, so the implicit bit is added only if something is set. A subnormal
    // long gets it as well; its exponent is then so low that the packing step shifts all of it
    // into the sticky bit, and just its being non-zero counts.
    if (exp || z) {
        z |= 0x40000000;
        // The bias difference 0x380 and one more, because the implicit bit is now in the
        // significand.
        exp -= 0x381;
    }
    return bfp_short_round_and_pack(st, sign, exp, z);
}

bfp_ext bfp_long_to_ext(bfp_state &st, uint64_t a) {
    uint64_t sig = bfp_long_frac(a);
    int32_t exp = bfp_long_exp(a);
    bool sign = bfp_long_sign(a);
    if (exp == 0x7FF) {
        if (sig) return common_nan_to_bfp_ext(bfp_long_to_common_nan(st, a));
        return bfp_ext_pack(sign, 0x7FFF, 0, 0);
    }
    if (exp == 0) {
        if (sig == 0) return bfp_ext_pack(sign, 0, 0, 0);
        bfp_long_normalize_subnormal(sig, exp, sig);
        --exp;
    }
    uint64_t z0, z1;
    // The fraction moves from bit 51 to bit 47 of the high word; its four lowest bits go to the
    // top of the low word.
    shift128_right(sig, 0, 4, z0, z1);
    return bfp_ext_pack(sign, exp + 0x3C00, z0, z1);
}

uint32_t bfp_ext_to_short(bfp_state &st, bfp_ext a) {
    uint64_t sig1 = bfp_ext_frac_low(a), sig0 = bfp_ext_frac_high(a);
    int32_t exp = bfp_ext_exp(a);
    bool sign = bfp_ext_sign(a);
    if (exp == 0x7FFF) {
        if (sig0 | sig1) return common_nan_to_bfp_short(bfp_ext_to_common_nan(st, a));
        return bfp_short_pack(sign, 0xFF, 0);
    }
    // Bits of the low word cannot reach the short result, but they decide between a tie and a
    // value just above it.
    sig0 |= sig1 != 0;
    uint32_t z = uint32_t(shift64_right_jamming(sig0, 18));
    if (exp || z) {
        z |= 0x40000000;
        exp -= 0x3F81;
    }
    return bfp_short_round_and_pack(st, sign, exp, z);
}

uint64_t bfp_ext_to_long(bfp_state &st, bfp_ext a) {
    uint64_t sig1 = bfp_ext_frac_low(a), sig0 = bfp_ext_frac_high(a);
    int32_t exp = bfp_ext_exp(a);
    bool sign = bfp_ext_sign(a);
    if (exp == 0x7FFF) {
        if (sig0 | sig1) return common_nan_to_bfp_long(bfp_ext_to_common_nan(st, a));
        return bfp_long_pack(sign, 0x7FF, 0);
    }
    // Puts the implicit position at bit 62, as the long packing step expects. What is left of the
    // low word becomes the sticky bit.
    short_shift128_left(sig0, sig1, 14, sig0, sig1);
    sig0 |= sig1 != 0;
    if (exp || sig0) {
        sig0 |= 0x4000000000000000;
        exp -= 0x3C01;
    }
    return bfp_long_round_and_pack(st, sign, exp, sig0);
}

// ---- Round to an integral value. The flags follow the change: inexact when it differs from the
// operand, incremented when its magnitude grew.

uint32_t bfp_short_round_to_int(bfp_state &st, uint32_t a) {
    const int32_t exp = bfp_short_exp(a);
    // From 0x96, 127 + 23, on the last fraction bit is worth at least one, so the value is an
    // integer already, or an infinity or a NaN.
    if (exp >= 0x96) {
        if (exp == 0xFF && bfp_short_frac(a)) return bfp_short_propagate_nan(st, a, a);
        return a;
    }
    const uint32_t mode = st.bfp_rounding_mode;
    const bool sign = bfp_short_sign(a);
    uint32_t z;
    // Below one in magnitude there is no unit bit to work on, so the result, zero or one with the
    // operand's sign, is chosen by cases.
    if (exp <= 0x7E) {
        if (uint32_t(a << 1) == 0) return a;
        z = bfp_short_pack(sign, 0, 0);
        switch (mode) {
        case BFP_ROUND_TO_ZERO: break;
        case BFP_ROUND_UP:
            if (!sign) z = 0x3F800000;
            break;
        case BFP_ROUND_DOWN:
            if (sign) z = 0xBF800000;
            break;
        case BFP_ROUND_NEAREST_AWAY:
            // Exponent 0x7E means 0.5 or more, which ties away from zero take to one.
            if (exp == 0x7E) z = bfp_short_pack(sign, 0x7F, 0);
            break;
        default:
            // With ties to even exactly 0.5 goes to zero, so a non-zero fraction is needed as
            // well: 0.5 gives 0 and 0.75 gives 1.
            if (exp == 0x7E && bfp_short_frac(a)) z = bfp_short_pack(sign, 0x7F, 0);
            break;
        }
    } else {
        // last_bit is the bit worth one. For 2.5, 0x40200000, it is 0x00400000: adding half of it
        // gives 0x40400000, the round bits are zero, so it was a tie, and clearing last_bit gives
        // 0x40000000, 2.0. A carry out of the fraction raises the exponent field by itself.
        const uint32_t last_bit = uint32_t(1) << (0x96 - exp), round_bits_mask = last_bit - 1;
        z = a;
        if (mode == BFP_ROUND_NEAREST_AWAY) {
            z += last_bit >> 1;
        } else if (nearest_even(mode)) {
            z += last_bit >> 1;
            if ((z & round_bits_mask) == 0) z &= ~last_bit;
        } else if (mode != BFP_ROUND_TO_ZERO) {
            // True for a positive value rounded up and for a negative one rounded down: the cases
            // in which the magnitude has to grow.
            if (sign != (mode == BFP_ROUND_UP)) z += round_bits_mask;
        }
        z &= ~round_bits_mask;
    }
    // Doubling both drops the sign, so the comparison is one of magnitudes for negative values
    // too.
    if (z != a) bfp_raise(st, (z << 1) > (a << 1) ? BFP_FLAG_INEXACT | BFP_FLAG_INCREMENTED : BFP_FLAG_INEXACT);
    return z;
}

uint64_t bfp_long_round_to_int(bfp_state &st, uint64_t a) {
    const int32_t exp = bfp_long_exp(a);
    // 0x433 is 1023 + 52, where the last fraction bit is worth one. The cases below follow the
    // short version.
    if (exp >= 0x433) {
        if (exp == 0x7FF && bfp_long_frac(a)) return bfp_long_propagate_nan(st, a, a);
        return a;
    }
    const uint32_t mode = st.bfp_rounding_mode;
    const bool sign = bfp_long_sign(a);
    uint64_t z;
    if (exp <= 0x3FE) {
        if (uint64_t(a << 1) == 0) return a;
        z = bfp_long_pack(sign, 0, 0);
        switch (mode) {
        case BFP_ROUND_TO_ZERO: break;
        case BFP_ROUND_UP:
            if (!sign) z = 0x3FF0000000000000;
            break;
        case BFP_ROUND_DOWN:
            if (sign) z = 0xBFF0000000000000;
            break;
        case BFP_ROUND_NEAREST_AWAY:
            // Exponent 0x3FE covers 0.5 up to one; the two nearest modes differ only at exactly
            // 0.5.
            if (exp == 0x3FE) z = bfp_long_pack(sign, 0x3FF, 0);
            break;
        default:
            if (exp == 0x3FE && bfp_long_frac(a)) z = bfp_long_pack(sign, 0x3FF, 0);
            break;
        }
    } else {
        const uint64_t last_bit = uint64_t(1) << (0x433 - exp), round_bits_mask = last_bit - 1;
        z = a;
        if (mode == BFP_ROUND_NEAREST_AWAY) {
            z += last_bit >> 1;
        } else if (nearest_even(mode)) {
            // A carry may run through the fraction into the exponent, which is the right result:
            // 1.5 becomes 2.0.
            z += last_bit >> 1;
            if ((z & round_bits_mask) == 0) z &= ~last_bit;
        } else if (mode != BFP_ROUND_TO_ZERO) {
            if (sign != (mode == BFP_ROUND_UP)) z += round_bits_mask;
        }
        z &= ~round_bits_mask;
    }
    if (z != a) bfp_raise(st, (z << 1) > (a << 1) ? BFP_FLAG_INEXACT | BFP_FLAG_INCREMENTED : BFP_FLAG_INEXACT);
    return z;
}

bfp_ext bfp_ext_round_to_int(bfp_state &st, bfp_ext a) {
    const int32_t exp = bfp_ext_exp(a);
    const uint32_t mode = st.bfp_rounding_mode;
    const bool sign = bfp_ext_sign(a);
    bfp_ext z;
    // 0x402F is 0x3FFF + 48. From here on the fraction lies wholly in the low word, and from
    // 0x406F there is none at all.
    if (exp >= 0x402F) {
        if (exp >= 0x406F) {
            if (exp == 0x7FFF && (bfp_ext_frac_high(a) | bfp_ext_frac_low(a))) return bfp_ext_propagate_nan(st, a, a);
            return a;
        }
        // The unit's bit lies in the low word (or is bit 0 of the high word: last_bit 0).
        const uint64_t last_bit = (uint64_t(1) << (0x406E - exp)) << 1, round_bits_mask = last_bit - 1;
        z = a;
        if (mode == BFP_ROUND_NEAREST_AWAY || nearest_even(mode)) {
            if (last_bit) {
                add128(z.high, z.low, 0, last_bit >> 1, z.high, z.low);
                if ((z.low & round_bits_mask) == 0 && nearest_even(mode)) z.low &= ~last_bit;
            } else if (int64_t(z.low) < 0) {
                ++z.high;
                if (uint64_t(z.low << 1) == 0 && nearest_even(mode)) z.high &= ~uint64_t(1);
            }
        } else if (mode != BFP_ROUND_TO_ZERO) {
            if (sign != (mode == BFP_ROUND_UP)) add128(z.high, z.low, 0, round_bits_mask, z.high, z.low);
        }
        // For last_bit 0 the mask is all ones, so the whole low word is cleared.
        z.low &= ~round_bits_mask;
    } else {
        if (exp <= 0x3FFE) {
            if ((uint64_t(a.high << 1) | a.low) == 0) return a;
            z = bfp_ext_pack(sign, 0, 0, 0);
            const bool fraction = bfp_ext_frac_high(a) | bfp_ext_frac_low(a);
            switch (mode) {
            case BFP_ROUND_TO_ZERO: break;
            case BFP_ROUND_UP:
                if (!sign) z = bfp_ext_pack(false, 0x3FFF, 0, 0);
                break;
            case BFP_ROUND_DOWN:
                if (sign) z = bfp_ext_pack(true, 0x3FFF, 0, 0);
                break;
            case BFP_ROUND_NEAREST_AWAY:
                if (exp == 0x3FFE) z = bfp_ext_pack(sign, 0x3FFF, 0, 0);
                break;
            default:
                if (exp == 0x3FFE && fraction) z = bfp_ext_pack(sign, 0x3FFF, 0, 0);
                break;
            }
        } else {
            const uint64_t last_bit = uint64_t(1) << (0x402F - exp), round_bits_mask = last_bit - 1;
            // The unit lies in the high word, so the result has an empty low word; a.low is still
            // used below to tell a tie from a value above it.
            z.low = 0;
            z.high = a.high;
            if (mode == BFP_ROUND_NEAREST_AWAY) {
                z.high += last_bit >> 1;
            } else if (nearest_even(mode)) {
                z.high += last_bit >> 1;
                // It is a tie only if the low word of the operand is zero too.
                if (((z.high & round_bits_mask) | a.low) == 0) z.high &= ~last_bit;
            } else if (mode != BFP_ROUND_TO_ZERO) {
                if (sign != (mode == BFP_ROUND_UP)) {
                    // A fraction lying wholly in the low word must still cause an increment, so it
                    // is turned into a bit that the mask then carries upward.
                    z.high |= a.low != 0;
                    z.high += round_bits_mask;
                }
            }
            z.high &= ~round_bits_mask;
        }
    }
    if (z.low != a.low || z.high != a.high) {
        // Both values are shifted left by one across the two words to drop their signs before the
        // magnitudes are compared.
        const bool larger = lt128(a.high << 1 | a.low >> 63, a.low << 1, z.high << 1 | z.low >> 63, z.low << 1);
        bfp_raise(st, larger ? BFP_FLAG_INEXACT | BFP_FLAG_INCREMENTED : BFP_FLAG_INEXACT);
    }
    return z;
}

// ---- Short arithmetic.

namespace {

uint32_t bfp_short_add_sigs(bfp_state &st, uint32_t a, uint32_t b, bool sign) {
    // Six places put the implicit bit at bit 29, which leaves bits 30 and 31 free for the carry of
    // the sum and for the trial shift further down.
    uint32_t a_sig = bfp_short_frac(a) << 6, b_sig = bfp_short_frac(b) << 6, z_sig;
    int32_t a_exp = bfp_short_exp(a), b_exp = bfp_short_exp(b), z_exp;
    int32_t exp_diff = a_exp - b_exp;
    if (exp_diff > 0) {
        if (a_exp == 0xFF) return a_sig ? bfp_short_propagate_nan(st, a, b) : a;
        // A subnormal has field 0 but the scale of field 1. So the distance is one less, and there
        // is no implicit bit to add.
        if (b_exp == 0)
            --exp_diff;
        else
            b_sig |= 0x20000000;
        b_sig = shift32_right_jamming(b_sig, exp_diff);
        z_exp = a_exp;
    } else if (exp_diff < 0) {
        // Built from the sign given and not returned as b: when this serves a subtraction, the
        // sign stored in b is the opposite of the one that counts.
        if (b_exp == 0xFF) return b_sig ? bfp_short_propagate_nan(st, a, b) : bfp_short_pack(sign, 0xFF, 0);
        if (a_exp == 0)
            ++exp_diff;
        else
            a_sig |= 0x20000000;
        a_sig = shift32_right_jamming(a_sig, -exp_diff);
        z_exp = b_exp;
    } else {
        if (a_exp == 0xFF) return (a_sig | b_sig) ? bfp_short_propagate_nan(st, a, b) : a;
        // Two subnormals add exactly. A sum that reaches bit 23 packs as the smallest normal
        // exponent through the usual carry.
        if (a_exp == 0) return bfp_short_pack(sign, 0, (a_sig + b_sig) >> 6);
        // 0x40000000 is the two implicit bits added together. The top bit is then at bit 30, where
        // the packing step wants it.
        z_sig = 0x40000000 + a_sig + b_sig;
        return bfp_short_round_and_pack(st, sign, a_exp, z_sig);
    }
    // In the branch where b is larger, this bit is clear in a after its shift, so setting it here
    // supplies the implicit bit of b for the sum.
    a_sig |= 0x20000000;
    // The sum is first taken to have no carry and is moved up to bit 30. If that reaches bit 31
    // there was one, and the unshifted sum with the exponent restored is the right form.
    z_sig = (a_sig + b_sig) << 1;
    --z_exp;
    if (int32_t(z_sig) < 0) {
        z_sig = a_sig + b_sig;
        ++z_exp;
    }
    return bfp_short_round_and_pack(st, sign, z_exp, z_sig);
}

uint32_t bfp_short_sub_sigs(bfp_state &st, uint32_t a, uint32_t b, bool sign) {
    // Seven places put the implicit bit at bit 30; a difference cannot grow, so no room for a
    // carry is needed.
    uint32_t a_sig = bfp_short_frac(a) << 7, b_sig = bfp_short_frac(b) << 7, z_sig;
    int32_t a_exp = bfp_short_exp(a), b_exp = bfp_short_exp(b), z_exp;
    int32_t exp_diff = a_exp - b_exp;
    if (exp_diff == 0) {
        if (a_exp == 0xFF) {
            if (a_sig | b_sig) return bfp_short_propagate_nan(st, a, b);
            // Infinity less infinity has no value; this is the only invalid case here without a
            // NaN.
            bfp_raise(st, BFP_FLAG_INVALID);
            return BFP_SHORT_DEFAULT_NAN;
        }
        // Subnormals have the scale of exponent 1. With equal exponents the implicit bits would
        // cancel, so they are not added in this branch.
        if (a_exp == 0) a_exp = b_exp = 1;
        // An exact zero difference is positive, except that rounding down makes it negative.
        if (a_sig == b_sig) return bfp_short_pack(st.bfp_rounding_mode == BFP_ROUND_DOWN, 0, 0);
        if (b_sig < a_sig) {
            z_sig = a_sig - b_sig;
            z_exp = a_exp;
        } else {
            z_sig = b_sig - a_sig;
            z_exp = b_exp;
            // b is larger, so the operands are exchanged and the result takes the opposite sign.
            sign = !sign;
        }
    } else if (exp_diff < 0) {
        if (b_exp == 0xFF) return b_sig ? bfp_short_propagate_nan(st, a, b) : bfp_short_pack(!sign, 0xFF, 0);
        if (a_exp == 0)
            ++exp_diff;
        else
            a_sig |= 0x40000000;
        a_sig = shift32_right_jamming(a_sig, -exp_diff);
        b_sig |= 0x40000000;
        z_sig = b_sig - a_sig;
        z_exp = b_exp;
        sign = !sign;
    } else {
        if (a_exp == 0xFF) return a_sig ? bfp_short_propagate_nan(st, a, b) : a;
        if (b_exp == 0)
            --exp_diff;
        else
            b_sig |= 0x40000000;
        b_sig = shift32_right_jamming(b_sig, exp_diff);
        a_sig |= 0x40000000;
        z_sig = a_sig - b_sig;
        z_exp = a_exp;
    }
    // Cancellation can clear any number of leading bits, so the difference is normalised before
    // rounding. It is non-zero here, as that step requires.
    return bfp_short_normalize_round_and_pack(st, sign, z_exp - 1, z_sig);
}

}  // namespace

uint32_t bfp_short_add(bfp_state &st, uint32_t a, uint32_t b) {
    bool a_sign = bfp_short_sign(a), b_sign = bfp_short_sign(b);
    // sign is that of a in both calls. Each helper works on magnitudes, and the subtracting one
    // turns the sign when b is the larger.
    return a_sign == b_sign ? bfp_short_add_sigs(st, a, b, a_sign) : bfp_short_sub_sigs(st, a, b, a_sign);
}

uint32_t bfp_short_sub(bfp_state &st, uint32_t a, uint32_t b) {
    bool a_sign = bfp_short_sign(a), b_sign = bfp_short_sign(b);
    return a_sign == b_sign ? bfp_short_sub_sigs(st, a, b, a_sign) : bfp_short_add_sigs(st, a, b, a_sign);
}

uint32_t bfp_short_mul(bfp_state &st, uint32_t a, uint32_t b) {
    uint32_t a_sig = bfp_short_frac(a), b_sig = bfp_short_frac(b);
    int32_t a_exp = bfp_short_exp(a), b_exp = bfp_short_exp(b);
    bool sign = bfp_short_sign(a) != bfp_short_sign(b);
    if (a_exp == 0xFF) {
        // A NaN in b must be found here as well, since the test for b further down is not reached
        // when a is infinite.
        if (a_sig || (b_exp == 0xFF && b_sig)) return bfp_short_propagate_nan(st, a, b);
        // Infinity times zero is invalid; times anything else it is an infinity.
        if ((b_exp | b_sig) == 0) {
            bfp_raise(st, BFP_FLAG_INVALID);
            return BFP_SHORT_DEFAULT_NAN;
        }
        return bfp_short_pack(sign, 0xFF, 0);
    }
    if (b_exp == 0xFF) {
        if (b_sig) return bfp_short_propagate_nan(st, a, b);
        if ((a_exp | a_sig) == 0) {
            bfp_raise(st, BFP_FLAG_INVALID);
            return BFP_SHORT_DEFAULT_NAN;
        }
        return bfp_short_pack(sign, 0xFF, 0);
    }
    if (a_exp == 0) {
        if (a_sig == 0) return bfp_short_pack(sign, 0, 0);
        bfp_short_normalize_subnormal(a_sig, a_exp, a_sig);
    }
    if (b_exp == 0) {
        if (b_sig == 0) return bfp_short_pack(sign, 0, 0);
        bfp_short_normalize_subnormal(b_sig, b_exp, b_sig);
    }
    // Each exponent contains the bias, so one of the two is taken off.
    int32_t z_exp = a_exp + b_exp - 0x7F;
    a_sig = (a_sig | 0x00800000) << 7;
    b_sig = (b_sig | 0x00800000) << 8;
    // With the operands at bits 30 and 31 the product's top bit is 61 or 62, hence 29 or 30 after
    // the shift. For 1.5 times 1.5 the high word is 0x48000000 and needs no move, and packing
    // gives 0x3F800000 + 0x00900000 = 0x40100000, 2.25.
    uint32_t z_sig = uint32_t(shift64_right_jamming(uint64_t(a_sig) * b_sig, 32));
    // A product below two has its top bit at bit 29 and is moved up one place.
    if (int32_t(z_sig << 1) >= 0) {
        z_sig <<= 1;
        --z_exp;
    }
    return bfp_short_round_and_pack(st, sign, z_exp, z_sig);
}

uint32_t bfp_short_div(bfp_state &st, uint32_t a, uint32_t b) {
    uint32_t a_sig = bfp_short_frac(a), b_sig = bfp_short_frac(b);
    int32_t a_exp = bfp_short_exp(a), b_exp = bfp_short_exp(b);
    bool sign = bfp_short_sign(a) != bfp_short_sign(b);
    if (a_exp == 0xFF) {
        if (a_sig) return bfp_short_propagate_nan(st, a, b);
        if (b_exp == 0xFF) {
            if (b_sig) return bfp_short_propagate_nan(st, a, b);
            bfp_raise(st, BFP_FLAG_INVALID);
            return BFP_SHORT_DEFAULT_NAN;
        }
        return bfp_short_pack(sign, 0xFF, 0);
    }
    if (b_exp == 0xFF) return b_sig ? bfp_short_propagate_nan(st, a, b) : bfp_short_pack(sign, 0, 0);
    if (b_exp == 0) {
        if (b_sig == 0) {
            // Zero divided by zero is invalid. A finite non-zero value divided by zero raises the
            // divide-by-zero flag and gives a signed infinity.
            if ((a_exp | a_sig) == 0) {
                bfp_raise(st, BFP_FLAG_INVALID);
                return BFP_SHORT_DEFAULT_NAN;
            }
            bfp_raise(st, BFP_FLAG_DIVIDE_BY_ZERO);
            return bfp_short_pack(sign, 0xFF, 0);
        }
        bfp_short_normalize_subnormal(b_sig, b_exp, b_sig);
    }
    if (a_exp == 0) {
        if (a_sig == 0) return bfp_short_pack(sign, 0, 0);
        bfp_short_normalize_subnormal(a_sig, a_exp, a_sig);
    }
    int32_t z_exp = a_exp - b_exp + 0x7D;
    a_sig = (a_sig | 0x00800000) << 7;
    b_sig = (b_sig | 0x00800000) << 8;
    // Halving a where needed keeps the quotient between 2 to the 30 and 2 to the 31, so its top
    // bit is at bit 30. No bit is lost, as the low seven bits of a are zero. For 1 / 1 the
    // quotient is 0x40000000 with exponent 0x7E, which packs to 0x3F800000.
    if (b_sig <= a_sig + a_sig) {
        a_sig >>= 1;
        ++z_exp;
    }
    uint32_t z_sig = uint32_t((uint64_t(a_sig) << 32) / b_sig);
    // The remainder matters only when the low six bits are zero, because then the quotient looks
    // exact or like a tie. Multiplying back shows whether there is a remainder, and the lowest bit
    // records it.
    if ((z_sig & 0x3F) == 0) z_sig |= uint64_t(b_sig) * z_sig != uint64_t(a_sig) << 32;
    return bfp_short_round_and_pack(st, sign, z_exp, z_sig);
}

uint32_t bfp_short_sqrt(bfp_state &st, uint32_t a) {
    uint32_t a_sig = bfp_short_frac(a);
    int32_t a_exp = bfp_short_exp(a);
    bool sign = bfp_short_sign(a);
    if (a_exp == 0xFF) {
        if (a_sig) return bfp_short_propagate_nan(st, a, a);
        if (!sign) return a;
        bfp_raise(st, BFP_FLAG_INVALID);
        return BFP_SHORT_DEFAULT_NAN;
    }
    if (sign) {
        // The root of minus zero is minus zero; other negative values are invalid.
        if ((a_exp | a_sig) == 0) return a;
        bfp_raise(st, BFP_FLAG_INVALID);
        return BFP_SHORT_DEFAULT_NAN;
    }
    if (a_exp == 0) {
        if (a_sig == 0) return 0;
        bfp_short_normalize_subnormal(a_sig, a_exp, a_sig);
    }
    // Half the unbiased exponent, rounded down, plus the bias less one. The odd place that the
    // halving drops is put back through the scaling of the significand by the exponent's parity.
    int32_t z_exp = ((a_exp - 0x7F) >> 1) + 0x7E;
    a_sig = (a_sig | 0x00800000) << 8;
    // The added 2 puts the estimate on the high side, so the correction below has only to count
    // down.
    uint32_t z_sig = estimate_sqrt32(a_exp, a_sig) + 2;
    // Only this close to a multiple of 0x80 could the error of the estimate change the rounding;
    // other values go on uncorrected.
    if ((z_sig & 0x7F) <= 5) {
        // The addition has wrapped past 32 bits. The root is then just below the top of its range,
        // and the largest significand with a sticky bit stands for it. It is already in position,
        // so the final shift is skipped.
        if (z_sig < 2) {
            z_sig = 0x7FFFFFFF;
            return bfp_short_round_and_pack(st, false, z_exp, z_sig);
        }
        a_sig >>= a_exp & 1;
        uint64_t term = uint64_t(z_sig) * z_sig;
        int64_t rem = int64_t((uint64_t(a_sig) << 32) - term);
        while (rem < 0) {
            --z_sig;
            // Going from z + 1 down to z lowers the square by 2z + 1, so the remainder grows by
            // that amount and the square need not be formed again.
            rem += int64_t((uint64_t(z_sig) << 1) | 1);
        }
        z_sig |= rem != 0;
    }
    // The root has its top bit at bit 31; one place down is where the packing step wants it, with
    // the lost bit kept as sticky.
    z_sig = shift32_right_jamming(z_sig, 1);
    return bfp_short_round_and_pack(st, false, z_exp, z_sig);
}

bool bfp_short_eq(bfp_state &st, uint32_t a, uint32_t b) {
    if (bfp_short_is_nan(a) || bfp_short_is_nan(b)) {
        // A quiet NaN makes the operands unequal without a flag; only a signalling one is invalid.
        if (bfp_short_is_signaling_nan(a) || bfp_short_is_signaling_nan(b)) bfp_raise(st, BFP_FLAG_INVALID);
        return false;
    }
    // The second test makes plus zero equal to minus zero: their bits together are nothing but the
    // sign.
    return a == b || uint32_t((a | b) << 1) == 0;
}

bool bfp_short_lt(bfp_state &st, uint32_t a, uint32_t b) {
    if (bfp_short_is_nan(a) || bfp_short_is_nan(b)) {
        // For an ordered comparison a quiet NaN is invalid too, unlike in the test for equality.
        bfp_raise(st, BFP_FLAG_INVALID);
        return false;
    }
    bool a_sign = bfp_short_sign(a), b_sign = bfp_short_sign(b);
    // With different signs a is the smaller if it is the negative one, unless both are zeros.
    if (a_sign != b_sign) return a_sign && uint32_t((a | b) << 1) != 0;
    // The bit patterns rise with the magnitude, so for two negative values the unsigned order is
    // reversed.
    return a != b && (a_sign != (a < b));
}

// ---- Long arithmetic.

namespace {

uint64_t bfp_long_add_sigs(bfp_state &st, uint64_t a, uint64_t b, bool sign) {
    // Nine places put the implicit bit at bit 61, again with two free bits above it. The method is
    // that of the short addition.
    uint64_t a_sig = bfp_long_frac(a) << 9, b_sig = bfp_long_frac(b) << 9, z_sig;
    int32_t a_exp = bfp_long_exp(a), b_exp = bfp_long_exp(b), z_exp;
    int32_t exp_diff = a_exp - b_exp;
    if (exp_diff > 0) {
        if (a_exp == 0x7FF) return a_sig ? bfp_long_propagate_nan(st, a, b) : a;
        // A subnormal b has the scale of exponent 1, hence the smaller distance and no implicit
        // bit.
        if (b_exp == 0)
            --exp_diff;
        else
            b_sig |= 0x2000000000000000;
        b_sig = shift64_right_jamming(b_sig, exp_diff);
        z_exp = a_exp;
    } else if (exp_diff < 0) {
        // sign, not the sign bit of b, holds for the result, since b may come from a subtraction.
        if (b_exp == 0x7FF) return b_sig ? bfp_long_propagate_nan(st, a, b) : bfp_long_pack(sign, 0x7FF, 0);
        if (a_exp == 0)
            ++exp_diff;
        else
            a_sig |= 0x2000000000000000;
        a_sig = shift64_right_jamming(a_sig, -exp_diff);
        z_exp = b_exp;
    } else {
        if (a_exp == 0x7FF) return (a_sig | b_sig) ? bfp_long_propagate_nan(st, a, b) : a;
        if (a_exp == 0) return bfp_long_pack(sign, 0, (a_sig + b_sig) >> 9);
        // Both implicit bits together make bit 62, so the exponent a_exp is already one less than
        // the true one.
        z_sig = 0x4000000000000000 + a_sig + b_sig;
        return bfp_long_round_and_pack(st, sign, a_exp, z_sig);
    }
    a_sig |= 0x2000000000000000;
    z_sig = (a_sig + b_sig) << 1;
    --z_exp;
    if (int64_t(z_sig) < 0) {
        z_sig = a_sig + b_sig;
        ++z_exp;
    }
    return bfp_long_round_and_pack(st, sign, z_exp, z_sig);
}

uint64_t bfp_long_sub_sigs(bfp_state &st, uint64_t a, uint64_t b, bool sign) {
    // The implicit bit goes to bit 62, the position that the normalising step aims for.
    uint64_t a_sig = bfp_long_frac(a) << 10, b_sig = bfp_long_frac(b) << 10, z_sig;
    int32_t a_exp = bfp_long_exp(a), b_exp = bfp_long_exp(b), z_exp;
    int32_t exp_diff = a_exp - b_exp;
    if (exp_diff == 0) {
        if (a_exp == 0x7FF) {
            if (a_sig | b_sig) return bfp_long_propagate_nan(st, a, b);
            bfp_raise(st, BFP_FLAG_INVALID);
            return BFP_LONG_DEFAULT_NAN;
        }
        if (a_exp == 0) a_exp = b_exp = 1;
        // Equal magnitudes cancel to plus zero, or to minus zero when rounding down.
        if (a_sig == b_sig) return bfp_long_pack(st.bfp_rounding_mode == BFP_ROUND_DOWN, 0, 0);
        if (b_sig < a_sig) {
            z_sig = a_sig - b_sig;
            z_exp = a_exp;
        } else {
            z_sig = b_sig - a_sig;
            z_exp = b_exp;
            sign = !sign;
        }
    } else if (exp_diff < 0) {
        if (b_exp == 0x7FF) return b_sig ? bfp_long_propagate_nan(st, a, b) : bfp_long_pack(!sign, 0x7FF, 0);
        if (a_exp == 0)
            ++exp_diff;
        else
            a_sig |= 0x4000000000000000;
        // The smaller operand is shifted with its lost bits gathered, so the difference still
        // shows that it is inexact.
        a_sig = shift64_right_jamming(a_sig, -exp_diff);
        b_sig |= 0x4000000000000000;
        z_sig = b_sig - a_sig;
        z_exp = b_exp;
        sign = !sign;
    } else {
        if (a_exp == 0x7FF) return a_sig ? bfp_long_propagate_nan(st, a, b) : a;
        if (b_exp == 0)
            --exp_diff;
        else
            b_sig |= 0x4000000000000000;
        b_sig = shift64_right_jamming(b_sig, exp_diff);
        a_sig |= 0x4000000000000000;
        z_sig = a_sig - b_sig;
        z_exp = a_exp;
    }
    return bfp_long_normalize_round_and_pack(st, sign, z_exp - 1, z_sig);
}

}  // namespace

uint64_t bfp_long_add(bfp_state &st, uint64_t a, uint64_t b) {
    bool a_sign = bfp_long_sign(a), b_sign = bfp_long_sign(b);
    return a_sign == b_sign ? bfp_long_add_sigs(st, a, b, a_sign) : bfp_long_sub_sigs(st, a, b, a_sign);
}

uint64_t bfp_long_sub(bfp_state &st, uint64_t a, uint64_t b) {
    bool a_sign = bfp_long_sign(a), b_sign = bfp_long_sign(b);
    // Subtracting with unlike signs is an addition of magnitudes and keeps the sign of a.
    return a_sign == b_sign ? bfp_long_sub_sigs(st, a, b, a_sign) : bfp_long_add_sigs(st, a, b, a_sign);
}

uint64_t bfp_long_mul(bfp_state &st, uint64_t a, uint64_t b) {
    uint64_t a_sig = bfp_long_frac(a), b_sig = bfp_long_frac(b);
    int32_t a_exp = bfp_long_exp(a), b_exp = bfp_long_exp(b);
    bool sign = bfp_long_sign(a) != bfp_long_sign(b);
    if (a_exp == 0x7FF) {
        if (a_sig || (b_exp == 0x7FF && b_sig)) return bfp_long_propagate_nan(st, a, b);
        if ((b_exp | b_sig) == 0) {
            bfp_raise(st, BFP_FLAG_INVALID);
            return BFP_LONG_DEFAULT_NAN;
        }
        return bfp_long_pack(sign, 0x7FF, 0);
    }
    if (b_exp == 0x7FF) {
        if (b_sig) return bfp_long_propagate_nan(st, a, b);
        if ((a_exp | a_sig) == 0) {
            bfp_raise(st, BFP_FLAG_INVALID);
            return BFP_LONG_DEFAULT_NAN;
        }
        return bfp_long_pack(sign, 0x7FF, 0);
    }
    if (a_exp == 0) {
        if (a_sig == 0) return bfp_long_pack(sign, 0, 0);
        bfp_long_normalize_subnormal(a_sig, a_exp, a_sig);
    }
    if (b_exp == 0) {
        if (b_sig == 0) return bfp_long_pack(sign, 0, 0);
        bfp_long_normalize_subnormal(b_sig, b_exp, b_sig);
    }
    int32_t z_exp = a_exp + b_exp - 0x3FF;
    a_sig = (a_sig | 0x0010000000000000) << 10;
    b_sig = (b_sig | 0x0010000000000000) << 11;
    uint64_t z_sig0, z_sig1;
    mul64_to_128(a_sig, b_sig, z_sig0, z_sig1);
    // The low word of the product only decides whether the result is exact or a tie, so it is
    // folded into the lowest bit of the high word.
    z_sig0 |= z_sig1 != 0;
    // With operands at bits 62 and 63 the top bit of the high word is 61 or 62; the lower case is
    // moved up.
    if (int64_t(z_sig0 << 1) >= 0) {
        z_sig0 <<= 1;
        --z_exp;
    }
    return bfp_long_round_and_pack(st, sign, z_exp, z_sig0);
}

uint64_t bfp_long_div(bfp_state &st, uint64_t a, uint64_t b) {
    uint64_t a_sig = bfp_long_frac(a), b_sig = bfp_long_frac(b);
    int32_t a_exp = bfp_long_exp(a), b_exp = bfp_long_exp(b);
    bool sign = bfp_long_sign(a) != bfp_long_sign(b);
    if (a_exp == 0x7FF) {
        if (a_sig) return bfp_long_propagate_nan(st, a, b);
        if (b_exp == 0x7FF) {
            if (b_sig) return bfp_long_propagate_nan(st, a, b);
            bfp_raise(st, BFP_FLAG_INVALID);
            return BFP_LONG_DEFAULT_NAN;
        }
        return bfp_long_pack(sign, 0x7FF, 0);
    }
    if (b_exp == 0x7FF) return b_sig ? bfp_long_propagate_nan(st, a, b) : bfp_long_pack(sign, 0, 0);
    if (b_exp == 0) {
        if (b_sig == 0) {
            if ((a_exp | a_sig) == 0) {
                bfp_raise(st, BFP_FLAG_INVALID);
                return BFP_LONG_DEFAULT_NAN;
            }
            bfp_raise(st, BFP_FLAG_DIVIDE_BY_ZERO);
            return bfp_long_pack(sign, 0x7FF, 0);
        }
        bfp_long_normalize_subnormal(b_sig, b_exp, b_sig);
    }
    if (a_exp == 0) {
        if (a_sig == 0) return bfp_long_pack(sign, 0, 0);
        bfp_long_normalize_subnormal(a_sig, a_exp, a_sig);
    }
    int32_t z_exp = a_exp - b_exp + 0x3FD;
    a_sig = (a_sig | 0x0010000000000000) << 10;
    b_sig = (b_sig | 0x0010000000000000) << 11;
    // Keeps the quotient below 2 to the 63, with its top bit at bit 62. a has ten low zero bits,
    // so halving it is exact.
    if (b_sig <= a_sig + a_sig) {
        a_sig >>= 1;
        ++z_exp;
    }
    uint64_t z_sig = estimate_div128_to64(a_sig, 0, b_sig);
    // The estimate may be a little too large but is close. Only when the low nine bits are at most
    // 2 can that error touch an exact value or a tie, so the exact remainder is worked out only
    // then.
    if ((z_sig & 0x1FF) <= 2) {
        uint64_t term0, term1, rem0, rem1;
        mul64_to_128(b_sig, z_sig, term0, term1);
        sub128(a_sig, 0, term0, term1, rem0, rem1);
        // A negative remainder means that the quotient is too large: each step takes one off and
        // gives the divisor back to the remainder.
        while (int64_t(rem0) < 0) {
            --z_sig;
            add128(rem0, rem1, 0, b_sig, rem0, rem1);
        }
        // The corrected remainder is less than the divisor and fits in the low word, so rem1 alone
        // tells whether the division was exact.
        z_sig |= rem1 != 0;
    }
    return bfp_long_round_and_pack(st, sign, z_exp, z_sig);
}

uint64_t bfp_long_sqrt(bfp_state &st, uint64_t a) {
    uint64_t a_sig = bfp_long_frac(a);
    int32_t a_exp = bfp_long_exp(a);
    bool sign = bfp_long_sign(a);
    if (a_exp == 0x7FF) {
        if (a_sig) return bfp_long_propagate_nan(st, a, a);
        if (!sign) return a;
        bfp_raise(st, BFP_FLAG_INVALID);
        return BFP_LONG_DEFAULT_NAN;
    }
    if (sign) {
        if ((a_exp | a_sig) == 0) return a;
        bfp_raise(st, BFP_FLAG_INVALID);
        return BFP_LONG_DEFAULT_NAN;
    }
    if (a_exp == 0) {
        if (a_sig == 0) return 0;
        bfp_long_normalize_subnormal(a_sig, a_exp, a_sig);
    }
    int32_t z_exp = ((a_exp - 0x3FF) >> 1) + 0x3FE;
    a_sig |= 0x0010000000000000;
    // The first estimate comes from the top 32 bits of the significand: the shift by 21 takes the
    // implicit bit from 52 to 31.
    uint64_t z_sig = estimate_sqrt32(a_exp, uint32_t(a_sig >> 21));
    // The parity of the exponent chooses the scale, so that the halved exponent and the root of
    // the significand belong together.
    a_sig <<= 9 - (a_exp & 1);
    // One Newton step: the mean of the estimate and of the operand divided by it, which about
    // doubles the number of correct bits. The top bit of the result is at bit 62.
    z_sig = estimate_div128_to64(a_sig, 0, z_sig << 32) + (z_sig << 30);
    if ((z_sig & 0x1FF) <= 5) {
        uint64_t double_z_sig = z_sig << 1, term0, term1, rem0, rem1;
        mul64_to_128(z_sig, z_sig, term0, term1);
        sub128(a_sig, 0, term0, term1, rem0, rem1);
        while (int64_t(rem0) < 0) {
            --z_sig;
            double_z_sig -= 2;
            // Adds back 2z + 1 for the smaller root as a 128-bit number; z_sig >> 63 is the bit
            // that doubling pushes out of the low word.
            add128(rem0, rem1, z_sig >> 63, double_z_sig | 1, rem0, rem1);
        }
        z_sig |= (rem0 | rem1) != 0;
    }
    return bfp_long_round_and_pack(st, false, z_exp, z_sig);
}

bool bfp_long_eq(bfp_state &st, uint64_t a, uint64_t b) {
    if (bfp_long_is_nan(a) || bfp_long_is_nan(b)) {
        if (bfp_long_is_signaling_nan(a) || bfp_long_is_signaling_nan(b)) bfp_raise(st, BFP_FLAG_INVALID);
        return false;
    }
    // As in short, two zeros are equal whatever their signs.
    return a == b || uint64_t((a | b) << 1) == 0;
}

bool bfp_long_lt(bfp_state &st, uint64_t a, uint64_t b) {
    if (bfp_long_is_nan(a) || bfp_long_is_nan(b)) {
        bfp_raise(st, BFP_FLAG_INVALID);
        return false;
    }
    bool a_sign = bfp_long_sign(a), b_sign = bfp_long_sign(b);
    if (a_sign != b_sign) return a_sign && uint64_t((a | b) << 1) != 0;
    // Equal patterns are not less; for two negative values the larger pattern is the smaller
    // number.
    return a != b && (a_sign != (a < b));
}

// ---- Extended arithmetic.

namespace {

bfp_ext bfp_ext_add_sigs(bfp_state &st, bfp_ext a, bfp_ext b, bool sign) {
    uint64_t a_sig0 = bfp_ext_frac_high(a), a_sig1 = bfp_ext_frac_low(a);
    uint64_t b_sig0 = bfp_ext_frac_high(b), b_sig1 = bfp_ext_frac_low(b);
    // z_sig2 receives what the aligning shift pushes out of the smaller operand. The larger
    // operand has nothing at that level, so the addition leaves z_sig2 unchanged.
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
        // Subnormals add exactly; a carry into bit 48 makes the packed exponent 1.
        if (a_exp == 0) return bfp_ext_pack(sign, 0, z_sig0, z_sig1);
        // The sum of the two implicit bits. The fractions together reach bit 48 at most, so bit 49
        // is clear and can simply be set.
        z_sig0 |= 0x0002000000000000;
        shift128_extra_right_jamming(z_sig0, z_sig1, 0, 1, z_sig0, z_sig1, z_sig2);
        return bfp_ext_round_and_pack(st, sign, a_exp, z_sig0, z_sig1, z_sig2);
    }
    // When b was the larger, this bit is clear in the shifted a and stands for the implicit bit of
    // b.
    a_sig0 |= 0x0001000000000000;
    add128(a_sig0, a_sig1, b_sig0, b_sig1, z_sig0, z_sig1);
    --z_exp;
    // A sum of two or more has its top bit at bit 49 and moves down one place. The old z_sig2 is
    // passed in, so the bits lost earlier still count.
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
    // Fourteen places bring the implicit bit to bit 62 and leave that many guard bits below the
    // fraction. The difference therefore fits in two words and needs no extra one.
    short_shift128_left(a_sig0, a_sig1, 14, a_sig0, a_sig1);
    short_shift128_left(b_sig0, b_sig1, 14, b_sig0, b_sig1);
    if (exp_diff == 0) {
        if (a_exp == 0x7FFF) {
            if (a_sig0 | a_sig1 | b_sig0 | b_sig1) return bfp_ext_propagate_nan(st, a, b);
            bfp_raise(st, BFP_FLAG_INVALID);
            return BFP_EXT_DEFAULT_NAN;
        }
        // Both are subnormal and have the scale of exponent 1.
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
        // Bits beyond the guard bits are gathered in the lowest one.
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
    // The 14 undoes the shift made at the start, and the 1 is the usual allowance for the implicit
    // bit in the significand.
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
    // One bias is taken off and one more for the implicit bit: 0x3FFF + 1.
    int32_t z_exp = a_exp + b_exp - 0x4000;
    a_sig0 |= 0x0001000000000000;
    // b is used as a pure fraction: the shift by 16 left-aligns it, and pushes out the implicit
    // bit that a normalised subnormal still has.
    short_shift128_left(b_sig0, b_sig1, 16, b_sig0, b_sig1);
    uint64_t z_sig0, z_sig1, z_sig2, z_sig3;
    mul128_to_256(a_sig0, a_sig1, b_sig0, b_sig1, z_sig0, z_sig1, z_sig2, z_sig3);
    // Adding a once more makes up for the missing implicit one of b, since a times (1 + f) is a
    // times f plus a. Leaving this out would give the product with the fraction alone.
    add128(z_sig0, z_sig1, a_sig0, a_sig1, z_sig0, z_sig1);
    z_sig2 |= z_sig3 != 0;
    // The product is two or more: its top bit moves back to bit 48 and the exponent rises by one.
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
    // Both significands go to the top of their words, as the quotient estimate works from the
    // leading 64 bits of the divisor.
    short_shift128_left(a_sig0 | 0x0001000000000000, a_sig1, 15, a_sig0, a_sig1);
    short_shift128_left(b_sig0 | 0x0001000000000000, b_sig1, 15, b_sig0, b_sig1);
    // Makes a less than b, so the quotient is below one and its first 64 bits fit in a word. The
    // 15 low zero bits mean that nothing is lost.
    if (le128(b_sig0, b_sig1, a_sig0, a_sig1)) {
        shift128_right(a_sig0, a_sig1, 1, a_sig0, a_sig1);
        ++z_exp;
    }
    // The first 64 quotient bits, estimated from the high word of b alone and then made exact
    // against all of b. They must be exact before the next digit, which is computed from the
    // remainder.
    uint64_t z_sig0 = estimate_div128_to64(a_sig0, a_sig1, b_sig0);
    uint64_t term0, term1, term2, term3, rem0, rem1, rem2, rem3;
    mul128_by64_to_192(b_sig0, b_sig1, z_sig0, term0, term1, term2);
    sub192(a_sig0, a_sig1, 0, term0, term1, term2, rem0, rem1, rem2);
    while (int64_t(rem0) < 0) {
        --z_sig0;
        add192(rem0, rem1, rem2, 0, b_sig0, b_sig1, rem0, rem1, rem2);
    }
    uint64_t z_sig1 = estimate_div128_to64(rem1, rem2, b_sig0);
    // The final shift drops 15 bits, so a result looks exact or like a tie when the low 14 are
    // zero. The exact remainder is worked out only near there.
    if ((z_sig1 & 0x3FFF) <= 4) {
        mul128_by64_to_192(b_sig0, b_sig1, z_sig1, term1, term2, term3);
        sub192(rem1, rem2, 0, term1, term2, term3, rem1, rem2, rem3);
        while (int64_t(rem1) < 0) {
            --z_sig1;
            add192(rem1, rem2, rem3, 0, b_sig0, b_sig1, rem1, rem2, rem3);
        }
        // Any remainder marks the quotient as inexact through its lowest bit.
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
    // The shift by 17 takes the implicit bit from bit 48 to bit 31 for the 32-bit estimate.
    uint64_t z_sig0 = estimate_sqrt32(a_exp, uint32_t(a_sig0 >> 17));
    short_shift128_left(a_sig0, a_sig1, 13 - (a_exp & 1), a_sig0, a_sig1);
    // The same Newton step as in long gives the upper 64 bits of the root; the loop below then
    // makes them exact.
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
    // The lower part is the remainder divided by twice the upper part, since the square of z0 + z1
    // exceeds that of z0 by 2 z0 z1 plus a small z1 squared.
    uint64_t z_sig1 = estimate_div128_to64(rem1, 0, double_z_sig0);
    if ((z_sig1 & 0x1FFF) <= 5) {
        // Starting from 1 lets the exact remainder below decide between 1 and 0, and if it settles
        // on 0 a non-zero remainder is still recorded.
        if (z_sig1 == 0) z_sig1 = 1;
        mul64_to_128(double_z_sig0, z_sig1, term1, term2);
        sub128(rem1, 0, term1, term2, rem1, rem2);
        mul64_to_128(z_sig1, z_sig1, term2, term3);
        // Takes off z1 squared after 2 z0 z1, which leaves the exact remainder of the whole root.
        sub192(rem1, rem2, 0, 0, term2, term3, rem1, rem2, rem3);
        while (int64_t(rem1) < 0) {
            --z_sig1;
            short_shift128_left(0, z_sig1, 1, term2, term3);
            term3 |= 1;
            // double_z_sig0 is even, so its lowest bit is free for the bit carried out of the
            // doubled z1, and OR does the work of an addition. Together with term3 this is twice
            // the whole root plus one.
            term2 |= double_z_sig0;
            add192(rem1, rem2, rem3, 0, term2, term3, rem1, rem2, rem3);
        }
        z_sig1 |= (rem1 | rem2 | rem3) != 0;
    }
    uint64_t z_sig2;
    // Moves the top bit from bit 62 to bit 48; the 14 bits dropped become the extra word for
    // rounding.
    shift128_extra_right_jamming(z_sig0, z_sig1, 0, 14, z_sig0, z_sig1, z_sig2);
    return bfp_ext_round_and_pack(st, false, z_exp, z_sig0, z_sig1, z_sig2);
}

bool bfp_ext_eq(bfp_state &st, bfp_ext a, bfp_ext b) {
    if (bfp_ext_is_nan(a) || bfp_ext_is_nan(b)) {
        if (bfp_ext_is_signaling_nan(a) || bfp_ext_is_signaling_nan(b)) bfp_raise(st, BFP_FLAG_INVALID);
        return false;
    }
    // The low words must match in either case. The high words may differ only in the sign, and
    // then only for two zeros.
    return a.low == b.low && (a.high == b.high || (a.low == 0 && uint64_t((a.high | b.high) << 1) == 0));
}

bool bfp_ext_lt(bfp_state &st, bfp_ext a, bfp_ext b) {
    if (bfp_ext_is_nan(a) || bfp_ext_is_nan(b)) {
        bfp_raise(st, BFP_FLAG_INVALID);
        return false;
    }
    bool a_sign = bfp_ext_sign(a), b_sign = bfp_ext_sign(b);
    if (a_sign != b_sign) return a_sign && (uint64_t((a.high | b.high) << 1) | a.low | b.low) != 0;
    // For two negative values the operands are exchanged, because the larger magnitude is the
    // smaller number.
    return a_sign ? lt128(b.high, b.low, a.high, a.low) : lt128(a.high, a.low, b.high, b.low);
}

// ---- Fused multiply and add (short and long): the exact product and addend summed in 128 bits
// and rounded once.

namespace {

// Only the two specialisations below exist, so the fused operation does not compile for other
// types.
template <typename T>
struct fused_format;

template <>
struct fused_format<uint32_t> {
    // The widths and the bias that unpacking needs. The functions let the shared code call the
    // tests and the packing step of this format.
    static constexpr int frac_bits = 23, exp_max = 0xFF, bias = 127;
    static constexpr uint32_t default_nan = BFP_SHORT_DEFAULT_NAN, quiet_bit = SHORT_QUIET_BIT;
    static bool is_nan(uint32_t a) { return bfp_short_is_nan(a); }
    static bool is_signaling(uint32_t a) { return bfp_short_is_signaling_nan(a); }
    // x (top bit at bit 127) times 2 to the e: the implicit bit at bit 30 with 7 round bits.
    static uint32_t round_and_pack(bfp_state &st, bool sign, int32_t e, u128 x) {
        // Bit 127 goes to bit 30, and the 97 bits dropped are tested by shifting out the 31 that
        // are kept.
        const uint32_t sig = uint32_t(x >> 97) | ((x << 31) != 0);
        // 156 is 30 + 127 - 1: the place of the top bit plus the bias, less one for the implicit
        // bit that packing adds.
        return bfp_short_round_and_pack(st, sign, e + 97 + 156, sig);
    }
};

template <>
struct fused_format<uint64_t> {
    static constexpr int frac_bits = 52, exp_max = 0x7FF, bias = 1023;
    static constexpr uint64_t default_nan = BFP_LONG_DEFAULT_NAN, quiet_bit = LONG_QUIET_BIT;
    static bool is_nan(uint64_t a) { return bfp_long_is_nan(a); }
    static bool is_signaling(uint64_t a) { return bfp_long_is_signaling_nan(a); }
    // The implicit bit at bit 62 with 10 round bits.
    static uint64_t round_and_pack(bfp_state &st, bool sign, int32_t e, u128 x) {
        // Bit 127 goes to bit 62; the left shift by 63 leaves just the 65 dropped bits to test.
        const uint64_t sig = uint64_t(x >> 65) | ((x << 63) != 0);
        // 1084 is 62 + 1023 - 1, built in the same way as the 156 of short.
        return bfp_long_round_and_pack(st, sign, e + 65 + 1084, sig);
    }
};

// An unpacked finite value: significand (implicit bit included) times 2 to the exponent.
struct unpacked {
    // The exponent is the power of two of bit 0 of the significand, without a bias, so moving the
    // significand left by n lowers it by n.
    bool sign;
    int32_t exponent;
    u128 significand;
};

template <typename T>
unpacked unpack_finite(T a) {
    using F = fused_format<T>;
    const int bits = int(sizeof(T) * 8);
    const int32_t field = int32_t((a >> F::frac_bits) & F::exp_max);
    const T frac = a & ((T(1) << F::frac_bits) - 1);
    const bool sign = (a >> (bits - 1)) & 1;
    // A zero or subnormal has no implicit bit and the scale of field 1. Infinities and NaNs must
    // have been dealt with before, as their field would be taken for an ordinary exponent.
    if (field == 0) return unpacked{sign, 1 - F::bias - F::frac_bits, frac};
    // 1.0 in short gives the significand 2 to the 23 and the exponent 127 - 127 - 23 = -23.
    return unpacked{sign, field - F::bias - F::frac_bits, u128(frac | (T(1) << F::frac_bits))};
}

// The significand moved so that its top bit is bit `top`, the exponent following.
void align_top(unpacked &v, int top) {
    // The significand must be non-zero and its top bit not above `top`, because the move is a left
    // shift and loses nothing.
    const int current = v.significand >> 64 ? 127 - count_leading_zeros64(uint64_t(v.significand >> 64))
                                            : 63 - count_leading_zeros64(uint64_t(v.significand));
    v.significand <<= top - current;
    v.exponent -= top - current;
}

u128 shift128_jamming(u128 x, int32_t count) {
    // Handled first, as the shift by 128 - count below would be undefined for 0. Counts of 128 and
    // more leave only the sticky bit.
    if (count == 0) return x;
    if (count >= 128) return x != 0;
    return (x >> count) | ((x << (128 - count)) != 0);
}

// a x b + c, or a x b - c when `subtract`. NaN results are those of the product followed by the
// addition c + product, or the subtraction product - c, on quiet copies of the operands: for the
// addition b, a, then c; for the subtraction c, b, then a.
template <typename T>
T fused_multiply_add(bfp_state &st, T a, T b, T c, bool subtract) {
    using F = fused_format<T>;
    const int bits = int(sizeof(T) * 8);
    const T sign_bit = T(1) << (bits - 1);
    const T infinity = T(F::exp_max) << F::frac_bits;
    auto is_inf = [&](T v) { return (v & ~sign_bit) == infinity; };
    auto is_zero = [&](T v) { return (v & ~sign_bit) == 0; };
    // From here on everything is an addition. The flip also changes a NaN or zero in c, so the NaN
    // rules below turn it back first.
    if (subtract) c ^= sign_bit;

    // Infinity times zero is invalid even when c is a NaN, and counts as a default NaN for the
    // product.
    const bool invalid_product = (is_inf(a) && is_zero(b)) || (is_zero(a) && is_inf(b));
    if (F::is_nan(a) || F::is_nan(b) || F::is_nan(c) || invalid_product) {
        if (F::is_signaling(a) || F::is_signaling(b) || F::is_signaling(c) || invalid_product)
            bfp_raise(st, BFP_FLAG_INVALID);
        const T original_c = subtract ? c ^ sign_bit : c;
        bool product_nan = true;
        T product = F::default_nan;
        // Within the product b comes before a, the same order as in the propagation functions.
        if (F::is_nan(b))
            product = b | F::quiet_bit;
        else if (F::is_nan(a))
            product = a | F::quiet_bit;
        else if (!invalid_product)
            product_nan = false;
        // For the subtraction a NaN in c wins over the product; for the addition the product's NaN
        // wins. With b and c both NaNs, the result is c when subtracting and b when adding.
        if (subtract && F::is_nan(original_c)) return original_c | F::quiet_bit;
        if (product_nan) return product;
        return original_c | F::quiet_bit;
    }

    const bool product_sign = ((a ^ b) & sign_bit) != 0, c_sign = (c & sign_bit) != 0;
    if (is_inf(a) || is_inf(b)) {
        // An infinite product and an opposite infinity cancel, which is invalid. c_sign already
        // includes the flip for a subtraction.
        if (is_inf(c) && c_sign != product_sign) {
            bfp_raise(st, BFP_FLAG_INVALID);
            return F::default_nan;
        }
        return (product_sign ? sign_bit : 0) | infinity;
    }
    if (is_inf(c)) return c;
    // The product is an exact zero, so a non-zero c is the result without rounding or flags.
    if (is_zero(a) || is_zero(b)) {
        if (!is_zero(c)) return c;
        if (product_sign == c_sign) return c;
        // Zeros of opposite sign give plus zero, or minus zero when rounding down.
        return st.bfp_rounding_mode == BFP_ROUND_DOWN ? sign_bit : 0;
    }

    unpacked product = unpack_finite(a), addend = unpack_finite(c);
    const unpacked b_value = unpack_finite(b);
    product.sign = product_sign;
    // Exact, as it has at most 106 bits, twice the 53 of long. This is what allows a single
    // rounding at the end.
    product.significand *= b_value.significand;
    product.exponent += b_value.exponent;
    // Both terms get their top bit at bit 125, so their sum reaches bit 126 at most and cannot
    // overflow the 128 bits.
    align_top(product, 125);
    // A zero addend has no top bit to align, so the product is rounded by itself.
    if (is_zero(c)) {
        align_top(product, 127);
        return F::round_and_pack(st, product.sign, product.exponent, product.significand);
    }
    align_top(addend, 125);
    unpacked big = product, small = addend;
    // With equal alignment the exponent decides which magnitude is larger, and the significand
    // decides between equal exponents. The difference below thus cannot become negative.
    if (small.exponent > big.exponent || (small.exponent == big.exponent && small.significand > big.significand))
        std::swap(big, small);
    // Brings the smaller term to the scale of the larger one; bits that fall off stay visible in
    // the lowest bit.
    small.significand = shift128_jamming(small.significand, big.exponent - small.exponent);
    unpacked sum = big;
    if (big.sign == small.sign) {
        sum.significand = big.significand + small.significand;
    } else {
        sum.significand = big.significand - small.significand;
        // The terms cancel exactly. This must be caught before align_top, which needs a set bit.
        if (sum.significand == 0) return st.bfp_rounding_mode == BFP_ROUND_DOWN ? sign_bit : 0;
    }
    align_top(sum, 127);
    // The only rounding of the whole operation. For 1 x 1 + 1 in short the sum has exponent -126
    // after alignment, and -126 + 97 + 156 = 0x7F with significand 0x40000000 packs to 0x40000000,
    // 2.0.
    return F::round_and_pack(st, sum.sign, sum.exponent, sum.significand);
}

}  // namespace

// The template argument follows from the operand type, so these four differ only in the format and
// in whether c is subtracted.
uint32_t bfp_short_mul_add(bfp_state &st, uint32_t a, uint32_t b, uint32_t c) {
    return fused_multiply_add(st, a, b, c, false);
}
uint32_t bfp_short_mul_sub(bfp_state &st, uint32_t a, uint32_t b, uint32_t c) {
    return fused_multiply_add(st, a, b, c, true);
}
uint64_t bfp_long_mul_add(bfp_state &st, uint64_t a, uint64_t b, uint64_t c) {
    return fused_multiply_add(st, a, b, c, false);
}
uint64_t bfp_long_mul_sub(bfp_state &st, uint64_t a, uint64_t b, uint64_t c) {
    return fused_multiply_add(st, a, b, c, true);
}
