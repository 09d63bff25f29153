// HFP results against an exact reference over random operands: each operand's value as a
// rational number n x 16^e with a wide integer n, the exact result computed from it, then cut
// to the format's digits as the arithmetic defines (addition: the smaller operand kept to one
// guard digit; multiplication and division: truncated; square root: rounded half up; the
// conversions by their modifier), with the exponent rules applied.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "emulator/fp/hfp.h"

namespace {

using u128 = unsigned __int128;

// A wide unsigned integer: 20 little-endian 32-bit limbs (640 bits).
struct big {
    // The widest values the references build fit with room to spare: a division dividend has up to
    // 112 + 232 = 344 bits, and the half used in the fixed conversion reaches bit 367. Wider
    // values would be cut silently, as no operation here reports overflow.
    static constexpr int N = 20;
    uint32_t w[N] = {};

    static big of(u128 v) {
        big r;
        for (int i = 0; i < 4; ++i) r.w[i] = uint32_t(v >> (32 * i));
        return r;
    }
    bool zero() const {
        for (uint32_t x : w)
            if (x) return false;
        return true;
    }
    int bit_length() const {
        for (int i = N - 1; i >= 0; --i)
            if (w[i]) return 32 * i + 32 - __builtin_clz(w[i]);
        return 0;
    }
    int hex_digits() const { return (bit_length() + 3) / 4; }
    u128 low128() const { return u128(w[3]) << 96 | u128(w[2]) << 64 | u128(w[1]) << 32 | w[0]; }
    // Bits past the top read as zero; the index must not be negative.
    bool bit(int i) const { return i < 32 * N && (w[i / 32] >> (i % 32) & 1); }
    // Each source limb is widened to 64 bits before it is shifted, so its low half goes to limb i
    // and its high half to limb i + 1. The OR merges the halves of two neighbouring limbs, and a
    // shift by a multiple of 32 leaves a high half of zero instead of needing a shift by 32 of a
    // 32-bit value. Bits pushed past limb 19 are dropped, and n must not be negative.
    big shl(int n) const {
        big r;
        for (int i = N - 1; i >= 0; --i) {
            int src = i - n / 32;
            if (src < 0) continue;
            uint64_t v = uint64_t(w[src]) << (n % 32);
            r.w[i] |= uint32_t(v);
            if (i + 1 < N) r.w[i + 1] |= uint32_t(v >> 32);
        }
        return r;
    }
    // Limb i is cut from the 64-bit pair formed by two adjacent source limbs, with zero standing
    // in above the top limb. A shift of 640 or more gives zero, and the bits shifted out are lost,
    // which the callers use as truncation.
    big shr(int n) const {
        big r;
        for (int i = 0; i < N; ++i) {
            int src = i + n / 32;
            if (src >= N) break;
            uint64_t v = (uint64_t(src + 1 < N ? w[src + 1] : 0) << 32 | w[src]) >> (n % 32);
            r.w[i] = uint32_t(v);
        }
        return r;
    }
    friend int compare(const big &a, const big &b) {
        for (int i = N - 1; i >= 0; --i)
            if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
        return 0;
    }
    friend big operator+(const big &a, const big &b) {
        big r;
        uint64_t carry = 0;
        for (int i = 0; i < N; ++i) {
            carry += uint64_t(a.w[i]) + b.w[i];
            r.w[i] = uint32_t(carry);
            carry >>= 32;
        }
        return r;
    }
    friend big operator-(const big &a, const big &b) {  // a >= b
        big r;
        int64_t borrow = 0;
        for (int i = 0; i < N; ++i) {
            int64_t d = int64_t(a.w[i]) - b.w[i] - borrow;
            borrow = d < 0;
            // A negative difference gets 2^32 added back, and the borrow is taken from the next
            // limb. A borrow out of the top limb would be lost, hence the precondition a >= b.
            r.w[i] = uint32_t(d + (borrow << 32));
        }
        return r;
    }
    friend big operator*(const big &a, const big &b) {
        big r;
        for (int i = 0; i < N; ++i) {
            uint64_t carry = 0;
            if (!a.w[i]) continue;
            for (int j = 0; i + j < N; ++j) {
                // The sum cannot overflow 64 bits: (2^32 - 1)^2 + 2 x (2^32 - 1) is exactly 2^64 -
                // 1. Columns past limb 19 are skipped, so the product is kept modulo 2^640.
                carry += uint64_t(a.w[i]) * b.w[j] + r.w[i + j];
                r.w[i + j] = uint32_t(carry);
                carry >>= 32;
            }
        }
        return r;
    }
    // Quotient and remainder by shift and subtract.
    friend big divide(const big &a, const big &b, big *remainder = nullptr) {
        // The divisor must not be zero. Before each step r < b holds, so after doubling r and
        // bringing down one bit it is below 2b, and a single subtraction is enough to restore the
        // rule.
        big q, r;
        for (int i = a.bit_length() - 1; i >= 0; --i) {
            r = r.shl(1);
            r.w[0] |= a.bit(i);
            if (compare(r, b) >= 0) {
                r = r - b;
                q.w[i / 32] |= 1u << (i % 32);
            }
        }
        if (remainder) *remainder = r;
        return q;
    }
    // Digit-by-digit root: each step brings down two bits of a and settles one bit of the root. r
    // is the floor root of the bits taken so far and rem is those bits minus r^2. For a = 10
    // (binary 1010) the first pair gives r = 1, rem = 1; the second gives rem = 6 against trial =
    // 5, so r = 3 and rem = 1.
    friend big isqrt(const big &a) {
        big r, rem;
        // The bit count is rounded up to even so that the pairs line up with bit 0.
        int top = (a.bit_length() + 1) / 2 * 2;
        for (int i = top - 2; i >= 0; i -= 2) {
            rem = rem.shl(2) + big::of((a.bit(i + 1) ? 2 : 0) | (a.bit(i) ? 1 : 0));
            // Appending a 1 bit to r raises the square by (2r + 1)^2 - (2r)^2 = 4r + 1, which is
            // what rem must cover for that bit to be set.
            big trial = r.shl(2) + big::of(1);
            r = r.shl(1);
            if (compare(rem, trial) >= 0) {
                rem = rem - trial;
                r.w[0] |= 1;
            }
        }
        return r;
    }
};

int digits_of(int format) { return format == HFP_SHORT ? 6 : format == HFP_LONG ? 14 : 28; }
int bytes_of(int format) { return format == HFP_SHORT ? 4 : format == HFP_LONG ? 8 : 16; }

// An operand: sign, characteristic and fraction integer F, value F x 16^(c - 64 - digits).
struct operand {
    bool sign;
    int characteristic;
    u128 fraction;
};

operand decode(const uint8_t *p, int format) {
    operand o{(p[0] & 0x80) != 0, p[0] & 0x7F, 0};
    // Byte 8 of an extended operand holds the low half's sign and characteristic, so it is left
    // out of the fraction. The shorter formats end before it.
    for (int i = 1; i < bytes_of(format); ++i)
        if (i != 8) o.fraction = o.fraction << 8 | p[i];
    return o;
}

// The expected image: a normalised result (or a true zero) with the exponent rules applied.
struct expected {
    uint8_t image[16] = {};
    interpreter_exception_code code = 0;
};

// The fraction must already fit the format's digits, since higher bits are dropped here without
// notice. The caller also wraps the characteristic into 0 to 127 and sets the code.
void pack(expected &out, int format, bool sign, int characteristic, u128 fraction) {
    int digits = digits_of(format);
    out.image[0] = uint8_t((sign ? 0x80 : 0) | (characteristic & 0x7F));
    if (format == HFP_EXTENDED) {
        for (int i = 0; i < 7; ++i) out.image[1 + i] = uint8_t(fraction >> (8 * (13 - i)));
        for (int i = 0; i < 7; ++i) out.image[9 + i] = uint8_t(fraction >> (8 * (6 - i)));
        // The low half repeats the sign and carries a characteristic 14 lower, modulo 128: a high
        // characteristic of 5 gives 5 - 14 = -9, stored as 119.
        out.image[8] = uint8_t((sign ? 0x80 : 0) | ((characteristic - 14) & 0x7F));
        // A positive zero with characteristic 0 is stored as all zero bytes; the line above would
        // have left 0x72 in byte 8.
        if (!sign && characteristic == 0 && fraction == 0) std::memset(out.image, 0, 16);
    } else {
        for (int i = 0; i < digits / 2; ++i) out.image[1 + i] = uint8_t(fraction >> (8 * (digits / 2 - 1 - i)));
    }
}

// |value| = n x 16^e cut to the format's digits (truncated), normalised, with the exponent rules.
expected truncated(int format, bool underflow_mask, bool sign, const big &n, int e) {
    expected out;
    if (n.zero()) return out;
    const int d = digits_of(format), length = n.hex_digits();
    // Dropping low digits is the truncation, while padding with zeros is exact. Either way the
    // leading digit ends up nonzero.
    big f = length > d ? n.shr(4 * (length - d)) : n.shl(4 * (d - length));
    // With the radix point moved in front of the leading digit, the exponent is length + e. For
    // short, n = 0x123 with e = 0 gives characteristic 67 and fraction 0x123000.
    int characteristic = length + e + 64;
    if (characteristic < 0) {
        // With the mask off an underflow becomes a true zero with no exception. With it on the
        // digits are kept and the characteristic wraps, so -3 becomes 125. Overflow has no mask:
        // 130 becomes 2 and the code is set.
        if (!underflow_mask) return out;
        characteristic += 128;
        out.code = EXC_HFP_EXPONENT_UNDERFLOW;
    } else if (characteristic > 127) {
        characteristic -= 128;
        out.code = EXC_HFP_EXPONENT_OVERFLOW;
    }
    pack(out, format, sign, characteristic, f.low128());
    return out;
}

// ---- Reference operations.

expected reference_add(int format, const hfp_state &st, const uint8_t *a, const uint8_t *b, bool normalise) {
    operand x = decode(a, format), y = decode(b, format);
    const int d = digits_of(format), c = std::max(x.characteristic, y.characteristic);
    // Each operand at the scale of one guard digit below the larger one's last digit; the
    // smaller operand loses what lies below the guard digit.
    auto scaled = [&](const operand &o) {
        int shift = c - o.characteristic;
        // A shift of 0 appends an empty guard digit, a shift of 1 moves the last digit into the
        // guard position without loss, and a shift of 3 discards two digits.
        return shift == 0 ? big::of(o.fraction).shl(4) : big::of(o.fraction).shr(4 * (shift - 1));
    };
    big nx = scaled(x), ny = scaled(y), sum;
    bool sign;
    if (x.sign == y.sign) {
        sum = nx + ny;
        sign = x.sign;
    } else if (compare(nx, ny) >= 0) {
        sum = nx - ny;
        sign = x.sign;
    } else {
        sum = ny - nx;
        sign = y.sign;
    }
    expected out;
    // The guard digit takes part in this test. An unnormalised sum with only the guard digit left
    // is not zero here, so it yields a zero fraction with its sign and characteristic kept and no
    // significance exception.
    if (sum.zero()) {
        if (st.significance_mask) {
            pack(out, format, false, c, 0);
            out.code = EXC_HFP_SIGNIFICANCE;
        }
        return out;
    }
    // The sum counts units of the guard digit, one hexadecimal place below the last digit at
    // characteristic c. When normalising shifts left, that guard digit becomes part of the result.
    const int e = c - 64 - d - 1;
    if (normalise) return truncated(format, st.underflow_mask, sign, sum, e);
    // Unnormalised: the digits at the larger characteristic (one more on a carry).
    bool carry = sum.hex_digits() > d + 1;
    int characteristic = c + carry;
    // One digit is dropped for the guard and one more on a carry. In short, 0xFFFFFF + 0x000001 at
    // equal characteristics gives the sum 0x10000000, eight digits against the seven allowed, so
    // the fraction is 0x100000 and the characteristic rises by one.
    u128 fraction = sum.shr(4 + 4 * carry).low128();
    if (characteristic > 127) {
        characteristic -= 128;
        out.code = EXC_HFP_EXPONENT_OVERFLOW;
    }
    pack(out, format, sign, characteristic, fraction);
    return out;
}

// Comparison is an unnormalised subtraction whose result is thrown away: significance means equal,
// otherwise the sign decides. Operands can therefore compare equal though their values differ: a
// short zero fraction at characteristic 70 equals 0x000001 at 64, because all the latter's digits
// are shifted out. Both buffers must hold 16 bytes, whatever the format.
int reference_compare(int format, const uint8_t *a, const uint8_t *b) {
    uint8_t negated[16];
    std::memcpy(negated, b, 16);
    negated[0] ^= 0x80;
    // The significance mask has to be on, since without it a zero difference would come back with
    // no code and look like a positive one.
    hfp_state significance{1, 0};
    expected difference = reference_add(format, significance, a, negated, false);
    if (difference.code == EXC_HFP_SIGNIFICANCE) return 0;
    return difference.image[0] & 0x80 ? -1 : 1;
}

expected reference_mul(int format, const hfp_state &st, const uint8_t *a, const uint8_t *b) {
    operand x = decode(a, format), y = decode(b, format);
    const int d = digits_of(format);
    if (x.fraction == 0 || y.fraction == 0) return expected{};
    // The double-length product is exact, so truncation happens just once. The exponent is the sum
    // of the operands' exponents, each being characteristic - 64 - d.
    return truncated(format, st.underflow_mask, x.sign != y.sign, big::of(x.fraction) * big::of(y.fraction),
                     x.characteristic + y.characteristic - 128 - 2 * d);
}

expected reference_div(int format, const hfp_state &st, const uint8_t *a, const uint8_t *b) {
    operand x = decode(a, format), y = decode(b, format);
    // The k extra digits ensure that the integer quotient has more than d digits even for the
    // fraction 1 divided by all Fs. Cutting it to d digits then gives the same digits as cutting
    // the exact quotient.
    const int d = digits_of(format), k = 2 * d + 2;
    expected out;
    // The divisor is tested first, so 0 / 0 is a divide exception and not a zero result.
    if (y.fraction == 0) {
        out.code = EXC_HFP_DIVIDE;
        return out;
    }
    if (x.fraction == 0) return out;
    big quotient = divide(big::of(x.fraction).shl(4 * k), big::of(y.fraction));
    // The biases and digit counts of the two operands cancel in the exponent, leaving only the
    // scaling by 16^k to undo.
    return truncated(format, st.underflow_mask, x.sign != y.sign, quotient, x.characteristic - y.characteristic - k);
}

// The root rounded half up in its last digit: N = floor(sqrt(M) + 1/2) = floor((isqrt(4M) + 1) / 2).
bool reference_sqrt(int format, const uint8_t *a, expected &out) {
    operand x = decode(a, format);
    const int d = digits_of(format);
    out = expected{};
    // Zero is handled before the sign, so a negative zero is a valid operand and gives a true
    // zero.
    if (x.fraction == 0) return true;
    if (x.sign) return false;
    big n = big::of(x.fraction);
    // top is the exponent for which the value lies in [16^(top-1), 16^top).
    const int e_value = x.characteristic - 64 - d, top = n.hex_digits() + e_value;
    // Integer division truncates toward zero, so the two signs need different forms: top = 3 gives
    // 2 and top = -3 gives -1.
    const int e = top >= 0 ? (top + 1) / 2 : -((-top) / 2);  // ceiling of top / 2
    // m is the value times 16^(2d - 2e), which makes its root an integer of d digits. The shift
    // stays positive, so nothing is lost. For the short value 2 (fraction 0x200000, characteristic
    // 65), e_value = -5 and top = e = 1, so m = 2^41 and the root is 0x16A09E at characteristic
    // 65.
    big m = n.shl(4 * (e_value + 2 * d - 2 * e));
    // The doubled root supplies the one extra bit that rounding needs: for M = 3, isqrt(12) = 3
    // and (3 + 1) / 2 = 2.
    big root = (isqrt(m.shl(2)) + big::of(1)).shr(1);
    int characteristic = e + 64;
    if (root.hex_digits() > d) {
        root = root.shr(4);
        ++characteristic;
    }
    // Halving the exponent keeps the characteristic well inside 0 to 127, so no exponent rules
    // apply.
    pack(out, format, false, characteristic, root.low128());
    return true;
}

expected reference_integer(int format, const uint8_t *a) {
    operand x = decode(a, format);
    const int e = x.characteristic - 64 - digits_of(format);
    const big n = big::of(x.fraction);
    // A negative e means that the last -e digits are fraction digits; they are removed and the
    // rest is an integer with exponent 0. Short 0x123456 at characteristic 67 has e = -3 and
    // becomes 0x123. A value below 1 leaves nothing and gives a true zero whatever its sign.
    // Otherwise the operand is just normalised.
    return e < 0 ? truncated(format, false, x.sign, n.shr(-4 * e), 0) : truncated(format, false, x.sign, n, e);
}

int64_t reference_to_fixed(int format, const uint8_t *a, bool is64, uint32_t m3, int &cc) {
    operand x = decode(a, format);
    const int e = x.characteristic - 64 - digits_of(format);
    if (x.fraction == 0) {
        cc = 0;
        return 0;
    }
    // The condition code follows the operand and not the result: -0.25 truncated to 0 still gives
    // 1.
    cc = x.sign ? 1 : 2;
    big n = big::of(x.fraction), integer = n, rest;
    // The default stands for "below half", which is right when there is no fraction part.
    int half_compare = -1;
    if (e < 0) {
        integer = n.shr(-4 * e);
        // The discarded part is kept exactly, in units of 16^e, so a tie is told apart from a near
        // tie.
        rest = n - integer.shl(-4 * e);
        big half = big::of(1).shl(-4 * e - 1);
        half_compare = compare(rest, half);
    } else {
        integer = n.shl(4 * e);
    }
    bool inexact = !rest.zero();
    // up adds one to the magnitude, so the directed modes look at the sign. 2.5 becomes 3 for
    // modifiers 1 and 6 and 2 for 4 and 7, while -2.5 becomes -3 for 1 and 7 and -2 for 4 and 6.
    // Other modifiers truncate.
    bool up = m3 == 1   ? half_compare >= 0
              : m3 == 4 ? half_compare > 0 || (half_compare == 0 && integer.bit(0))
              : m3 == 6 ? !x.sign && inexact
              : m3 == 7 ? x.sign && inexact
                        : false;
    if (up) integer = integer + big::of(1);
    const big limit = big::of(1).shl(is64 ? 63 : 31);
    // The range is tested after rounding, because rounding can cross it: 2147483647.5 with
    // modifier 1 becomes 2^31, which does not fit 32 bits. The negative side allows one more, so
    // -2^31 is in range.
    if (compare(integer, x.sign ? limit : limit - big::of(1)) > 0) {
        cc = 3;
        return x.sign ? (is64 ? INT64_MIN : INT32_MIN) : (is64 ? INT64_MAX : INT32_MAX);
    }
    uint64_t v = uint64_t(integer.low128());
    // Negating as unsigned also covers a magnitude of 2^63, which has no positive int64_t.
    return int64_t(x.sign ? 0 - v : v);
}

// HFP long to a BFP image by modifier m3: rounded to the target's precision; beyond the range
// infinity or the largest finite number; below it the exact value truncated to a subnormal.
uint64_t reference_to_bfp(const uint8_t *a, bool to_long, uint32_t m3, int &cc) {
    operand x = decode(a, HFP_LONG);
    const int precision = to_long ? 53 : 24, bias = to_long ? 1023 : 127, largest = to_long ? 2046 : 254;
    const uint64_t sign_bit = uint64_t(x.sign) << (to_long ? 63 : 31);
    if (x.fraction == 0) {
        cc = 0;
        // A zero keeps its sign in the BFP image.
        return sign_bit;
    }
    cc = x.sign ? 1 : 2;
    big n = big::of(x.fraction);
    const int binary_e = 4 * (x.characteristic - 64 - 14), length = n.bit_length();
    int exponent = length - 1 + binary_e;  // value in [2^exponent, 2^(exponent+1))
    big significand = n, rest;
    int half_compare = -1;
    // A long fraction of up to 56 bits can exceed either precision, 53 or 24; a shorter one is
    // padded with zeros and stays exact.
    if (length > precision) {
        significand = n.shr(length - precision);
        rest = n - significand.shl(length - precision);
        half_compare = compare(rest, big::of(1).shl(length - precision - 1));
    } else {
        significand = n.shl(precision - length);
    }
    bool inexact = !rest.zero();
    bool up = m3 == 1   ? half_compare >= 0
              : m3 == 4 ? half_compare > 0 || (half_compare == 0 && significand.bit(0))
              : m3 == 6 ? !x.sign && inexact
              : m3 == 7 ? x.sign && inexact
                        : false;
    int rounded_exponent = exponent;
    if (up) {
        significand = significand + big::of(1);
        // An all-ones significand that rounds up becomes a power of two with one bit too many.
        // Halving it loses only a zero bit, and the exponent makes up for it.
        if (significand.bit_length() > precision) {
            significand = significand.shr(1);
            ++rounded_exponent;
        }
    }
    const int biased = rounded_exponent + bias;
    const uint64_t fraction_mask = (uint64_t(1) << (precision - 1)) - 1;
    // Only the short target gets here, as HFP values stay below 2^252. The test uses the rounded
    // exponent, so rounding alone can cause the overflow. Modes that round away from zero for this
    // sign give infinity (0x7F800000 when positive), the others the largest finite number
    // (0x7F7FFFFF).
    if (biased > largest) {
        cc = 3;
        bool infinity = m3 == 1 || m3 == 4 || (m3 == 6 && !x.sign) || (m3 == 7 && x.sign);
        return sign_bit | (infinity ? uint64_t(largest + 1) << (precision - 1)
                                    : uint64_t(largest) << (precision - 1) | fraction_mask);
    }
    // Again only a short target can be this small. The subnormal is cut from n and not from the
    // rounded significand, so the modifier has no effect on its digits. A value just under the
    // smallest normal number that rounds up to it has biased = 1 and is encoded as normal.
    if (biased < 1) {
        // value / 2^(1 - bias - (precision - 1)), truncated
        int shift = binary_e - (2 - bias - precision);
        big units = shift >= 0 ? n.shl(shift) : n.shr(-shift);
        return sign_bit | uint64_t(units.low128());
    }
    // The mask removes the leading significand bit, which BFP implies and does not store.
    return sign_bit | uint64_t(biased) << (precision - 1) | (uint64_t(significand.low128()) & fraction_mask);
}

// ---- Random operands.

class hfp_generator {
public:
    explicit hfp_generator(uint64_t seed) : rng_(seed) {}
    uint64_t below(uint64_t n) { return rng_() % n; }

    // The buffer must hold 16 bytes for each format, since all of them are cleared. Half of the
    // draws keep a plain random fraction; the other half are shaped to reach leading zeros,
    // trailing zeros and widely separated digits.
    void fill(uint8_t *p, int format) {
        std::memset(p, 0, 16);
        const int d = digits_of(format);
        u128 fraction = (u128(rng_()) << 64 | rng_()) & ((u128(1) << (4 * d)) - 1);
        switch (below(6)) {
        case 0: fraction >>= 4 * below(d + 1); break;                   // leading zero digits, zero included
        case 1: fraction &= ~((u128(1) << (4 * below(d))) - 1); break;  // trailing zeros
        case 2: fraction = (u128(1 + below(15)) << (4 * (d - 1))) | below(16); break;
        default: break;
        }
        int characteristic;
        // Three of the five cases crowd the bottom of the range, the top, and the area around 64,
        // so that underflow, overflow and values near 1 turn up often.
        switch (below(5)) {
        case 0: characteristic = int(below(4)); break;
        case 1: characteristic = 127 - int(below(4)); break;
        case 2: characteristic = 60 + int(below(10)); break;
        default: characteristic = int(below(128)); break;
        }
        p[0] = uint8_t((below(2) ? 0x80 : 0) | characteristic);
        for (int i = 0, j = 1; i < d / 2; ++i, ++j) {
            // The digits of an extended fraction continue at byte 9, matching the byte that decode
            // skips.
            if (j == 8) ++j;
            p[j] = uint8_t(fraction >> (8 * (d / 2 - 1 - i)));
        }
        if (format == HFP_EXTENDED) p[8] = uint8_t(rng_());  // never read
    }

    // A second operand near the first: close characteristics, often the same digits.
    void related(uint8_t *p, const uint8_t *a, int format) {
        fill(p, format);
        if (below(2)) {
            // The difference from a's characteristic is at most 4, which keeps the digits of the
            // two operands overlapping in addition. Clamping keeps the sum within the seven bits.
            int c = (a[0] & 0x7F) + int(below(9)) - 4;
            p[0] = uint8_t((p[0] & 0x80) | std::clamp(c, 0, 127));
        }
        // Copying the fraction and flipping at most one of its two lowest bits makes subtractions
        // that cancel completely or nearly so, which independent fractions would hardly ever do.
        if (below(4) == 0) {
            std::memcpy(p + 1, a + 1, bytes_of(format) - 1);
            p[bytes_of(format) - 1] ^= uint8_t(below(3));
        }
    }

private:
    std::mt19937_64 rng_;
};

int random_count(int normal) {
    const char *env = std::getenv("FP_TEST_COUNT");
    // An unset or empty variable gives the default count. Text that atoi reads as 0 makes the
    // loops run no iterations.
    return env && *env ? std::atoi(env) : normal;
}

std::string hex(const uint8_t *p, int count) {
    std::string s;
    char b[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        s += b;
    }
    return s;
}

const int formats[] = {HFP_SHORT, HFP_LONG, HFP_EXTENDED};

TEST(HfpReference, AdditionSubtractionAndComparison) {
    hfp_generator gen(0xADD);
    for (int i = 0; i < random_count(5000); ++i) {
        int format = formats[gen.below(3)];
        // Extended operands are tested in normalised form only.
        bool normalise = format == HFP_EXTENDED || gen.below(2);
        hfp_state st{uint32_t(gen.below(2)), uint32_t(gen.below(2))};
        uint8_t a[16], b[16], out[16] = {};
        gen.fill(a, format);
        gen.related(b, a, format);
        const int n = bytes_of(format);
        expected want = reference_add(format, st, a, b, normalise);
        uint32_t guard;
        interpreter_exception_code code = hfp_add(st, out, a, b, format, normalise, &guard);
        auto where = [&] {
            return "format " + std::to_string(format) + (normalise ? " normalised" : " unnormalised") + " masks " +
                   std::to_string(st.significance_mask) + std::to_string(st.underflow_mask) + " a=" + hex(a, n) +
                   " b=" + hex(b, n);
        };
        // Images are compared as hex text, so a failure prints all the bytes of both.
        ASSERT_EQ(hex(out, n), hex(want.image, n)) << where();
        ASSERT_EQ(code, want.code) << where();
        ASSERT_EQ(hfp_compare(a, b, format), reference_compare(format, a, b)) << where();
    }
}

TEST(HfpReference, MultiplicationAndDivision) {
    hfp_generator gen(0x3D1);
    for (int i = 0; i < random_count(5000); ++i) {
        int format = gen.below(2) ? HFP_LONG : HFP_EXTENDED;
        hfp_state st{0, uint32_t(gen.below(2))};
        uint8_t a[16], b[16], out[16] = {};
        gen.fill(a, format);
        gen.related(b, a, format);
        const int n = bytes_of(format);
        auto where = [&] {
            return "format " + std::to_string(format) + " underflow mask " + std::to_string(st.underflow_mask) +
                   " a=" + hex(a, n) + " b=" + hex(b, n);
        };
        expected product = reference_mul(format, st, a, b);
        // Both operands are used again for the division below, so the multiply must leave them
        // unchanged.
        interpreter_exception_code code = format == HFP_LONG ? hfp_mul_long(st, out, a, b) : hfp_mul_ext(st, out, a, b);
        ASSERT_EQ(hex(out, n), hex(product.image, n)) << "multiply " << where();
        ASSERT_EQ(code, product.code) << "multiply " << where();
        expected quotient = reference_div(format, st, a, b);
        code = format == HFP_LONG ? hfp_div_long(st, out, a, b) : hfp_div_ext(st, out, a, b);
        ASSERT_EQ(hex(out, n), hex(quotient.image, n)) << "divide " << where();
        ASSERT_EQ(code, quotient.code) << "divide " << where();
    }
}

TEST(HfpReference, SquareRootAndLoadFpInteger) {
    hfp_generator gen(0x5C7);
    for (int i = 0; i < random_count(5000); ++i) {
        int format = formats[gen.below(3)];
        uint8_t a[16], out[16] = {};
        gen.fill(a, format);
        const int n = bytes_of(format);
        auto where = [&] { return "format " + std::to_string(format) + " a=" + hex(a, n); };
        expected root;
        bool valid = reference_sqrt(format, a, root);
        interpreter_exception_code code = hfp_sqrt(out, a, format);
        // A negative nonzero operand must report the exception; the result bytes are then not
        // checked.
        ASSERT_EQ(code, valid ? EXC_NONE : EXC_SQUARE_ROOT) << where();
        if (valid) {
            ASSERT_EQ(hex(out, n), hex(root.image, n)) << "square root " << where();
        }
        expected integer = reference_integer(format, a);
        ASSERT_EQ(hfp_integer(out, a, format), EXC_NONE) << where();
        ASSERT_EQ(hex(out, n), hex(integer.image, n)) << "load FP integer " << where();
    }
}

TEST(HfpReference, ConversionsToFixedAndToBfp) {
    hfp_generator gen(0xF1C);
    const uint32_t modifiers[] = {0, 1, 4, 5, 6, 7};
    for (int i = 0; i < random_count(5000); ++i) {
        int format = formats[gen.below(3)];
        uint8_t a[16];
        gen.fill(a, format);
        // Characteristics 60 to 79 span values from below 16^-4 to just under 16^15, so fraction
        // digits and the 32-bit limits are both met often.
        if (gen.below(2)) a[0] = uint8_t((a[0] & 0x80) | (60 + gen.below(20)));  // near integers
        uint32_t m3 = modifiers[gen.below(6)];
        bool is64 = gen.below(2);
        const int n = bytes_of(format);
        auto where = [&] {
            return "format " + std::to_string(format) + " m3 " + std::to_string(m3) + " a=" + hex(a, n);
        };
        // The two codes start out different, so a conversion that failed to set cc would not match
        // by chance.
        int cc = -1, want_cc = -2;
        int64_t want = reference_to_fixed(format, a, is64, m3, want_cc);
        int64_t got = hfp_to_fixed(a, format, is64, m3, cc);
        ASSERT_EQ(got, is64 ? want : int64_t(int32_t(want))) << where() << (is64 ? " 64" : " 32");
        ASSERT_EQ(cc, want_cc) << where();
        // The BFP reference decodes long operands only.
        if (format != HFP_LONG) continue;
        bool to_long = gen.below(2);
        uint8_t out[8];
        uint64_t expected_bits = reference_to_bfp(a, to_long, m3, want_cc);
        cc = hfp_to_bfp(out, a, to_long ? HFP_LONG : HFP_SHORT, m3);
        uint64_t got_bits = 0;
        for (int k = 0; k < (to_long ? 8 : 4); ++k) got_bits = got_bits << 8 | out[k];
        ASSERT_EQ(got_bits, expected_bits) << where() << (to_long ? " to long" : " to short");
        ASSERT_EQ(cc, want_cc) << where();
    }
}

// BFP to HFP is exact within the HFP range: converting back gives the same value.
TEST(HfpReference, BfpToHfpRoundTrips) {
    std::mt19937_64 rng(0xB2F);
    for (int i = 0; i < random_count(5000); ++i) {
        uint64_t v = rng();
        // Odd iterations force the exponent into -260 to 251, the range a normalised HFP long
        // covers (16^-65 = 2^-260 up to 16^63 = 2^252). Even ones keep the raw bits, whose
        // exponents mostly fall outside it.
        if (i % 2) v = (v & 0x800FFFFFFFFFFFFF) | uint64_t(1023 - 260 + rng() % 512) << 52;
        uint8_t source[8], hfp[8], back[8];
        for (int k = 0; k < 8; ++k) source[k] = uint8_t(v >> (56 - 8 * k));
        int cc = bfp_long_to_hfp(hfp, source);
        int exponent = int(v >> 52 & 0x7FF) - 1023;
        auto where = [&] { return "bfp=" + hex(source, 8) + " hfp=" + hex(hfp, 8); };
        // Shifting out the sign bit lets both zeros take this branch.
        if ((v << 1) == 0) {
            ASSERT_EQ(cc, 0) << where();
        } else if (exponent == 1024 || exponent >= 252) {
            // Exponent 1024 marks infinities and NaNs. They and finite values of 2^252 or more
            // give the largest fraction with condition code 3.
            ASSERT_EQ(cc, 3) << where();
            ASSERT_EQ(hex(hfp + 1, 7), "FFFFFFFFFFFFFF") << where();
        } else if (exponent < -260) {
            ASSERT_EQ(hex(hfp + 1, 7), "00000000000000") << where();
        } else {
            ASSERT_EQ(cc, v >> 63 ? 1 : 2) << where();
            ASSERT_NE(hfp[1] & 0xF0, 0) << where();  // normalised
            // A normalised hexadecimal fraction starts with up to three zero bits, and 3 + 53 = 56
            // just fits its 14 digits. No bit is lost on the way out, so modifier 0 has nothing to
            // truncate on the way back.
            hfp_to_bfp_long(back, hfp, 0);
            ASSERT_EQ(hex(back, 8), hex(source, 8)) << where();
        }
    }
}

TEST(HfpReference, FixedToHfpIsExact) {
    std::mt19937_64 rng(0xF2E);
    for (int i = 0; i < random_count(5000); ++i) {
        // The random right shift spreads the magnitudes from the full 64 bits down to 0 and -1.
        int64_t v = int64_t(rng()) >> (rng() % 64);
        uint8_t out[16];
        int cc;
        hfp_ext_from_fixed64(v, out);
        // At most 16 digits are needed for a 64-bit integer and 8 for a 32-bit one, against 28 and
        // 14 available, so the round trip must return the same number.
        ASSERT_EQ(hfp_ext_to_fixed64(out, 0, cc), v);
        ASSERT_TRUE(v == 0 ? out[0] == 0 : (out[1] & 0xF0) != 0);
        hfp_long_from_fixed32(int32_t(v), out);
        ASSERT_EQ(hfp_long_to_fixed32(out, 0, cc), int32_t(v));
    }
}

}  // namespace
