// Word-wise multi-precision arithmetic: 32x32->64 limb products, Knuth division and Newton square
// roots, with short paths when the high words of an operand are zero.
#include "emulator/cpu/multiprecision.h"

namespace {

// Number of significant words of a (0 for zero); word 0 is the most significant.
template <int N>
int significant_words(const mp_words<N> &a) {
    for (int i = 0; i < N; ++i)
        if (a.w[i] != 0) return N - i;
    return 0;
}

// Position of the highest one bit, counted from 1, or 0 for zero. For N = 2 the words {0, 5} give
// 32 - 29 = 3. The nonzero test also protects __builtin_clz, which is undefined for 0.
template <int N>
int bit_length(const mp_words<N> &a) {
    for (int i = 0; i < N; ++i)
        if (a.w[i] != 0) return (N - i) * 32 - __builtin_clz(a.w[i]);
    return 0;
}

// Digit i counted from the least significant word.
template <int N>
uint32_t &digit(mp_words<N> &a, int i) {
    return a.w[N - 1 - i];
}
template <int N>
uint32_t digit(const mp_words<N> &a, int i) {
    return a.w[N - 1 - i];
}

}  // namespace

// Shifts right in place from the most significant word down, each word's low bit becoming the next
// word's top bit. Only the lowest bit of carry_in enters at the top; the last bit shifted out is
// lost.
void mp_shr_bit(uint32_t *words, uint32_t carry_in, int count) {
    uint32_t carry = carry_in & 1;
    for (int i = 0; i < count; ++i) {
        uint32_t out = words[i] & 1;
        words[i] = (words[i] >> 1) | (carry << 31);
        carry = out;
    }
}

// Runs from the least significant word up and returns the bit pushed out of the top, so a caller
// can carry it into another number.
uint32_t mp_shl_bit(uint32_t *words, int count) {
    uint32_t carry = 0;
    for (int i = count - 1; i >= 0; --i) {
        uint32_t out = words[i] >> 31;
        words[i] = (words[i] << 1) | carry;
        carry = out;
    }
    return carry;
}

// Logical shift: zeros enter at the top whatever the sign. A count of zero or less returns the
// value unchanged, one of N * 32 or more gives zero.
template <int N>
mp_words<N> mp_shr(mp_words<N> a, int count) {
    if (count <= 0) return a;
    if (count >= N * 32) return mp_words<N>{};
    int word_shift = count / 32, bit_shift = count % 32;
    mp_words<N> r{};
    // With count 40, word_shift is 1 and bit_shift 8: result word i takes the upper 24 bits of
    // word i - 1 and, above them, the low 8 bits of word i - 2.
    for (int i = N - 1; i >= word_shift; --i) {
        uint32_t v = a.w[i - word_shift] >> bit_shift;
        // Without the bit_shift test a whole-word shift would shift a 32-bit value by 32, which is
        // undefined.
        if (bit_shift != 0 && i - word_shift - 1 >= 0) v |= a.w[i - word_shift - 1] << (32 - bit_shift);
        r.w[i] = v;
    }
    return r;
}

// Mirror of mp_shr with the same treatment of small and large counts; zeros enter at the bottom.
template <int N>
mp_words<N> mp_shl(mp_words<N> a, int count) {
    if (count <= 0) return a;
    if (count >= N * 32) return mp_words<N>{};
    int word_shift = count / 32, bit_shift = count % 32;
    mp_words<N> r{};
    for (int i = 0; i + word_shift < N; ++i) {
        uint32_t v = a.w[i + word_shift] << bit_shift;
        if (bit_shift != 0 && i + word_shift + 1 < N) v |= a.w[i + word_shift + 1] >> (32 - bit_shift);
        r.w[i] = v;
    }
    return r;
}

// Sums from the least significant word up; the carry out of the top word is dropped, so results
// wrap modulo 2^(32N) and serve signed and unsigned values alike.
template <int N>
mp_words<N> mp_add(mp_words<N> a, mp_words<N> b) {
    mp_words<N> r;
    uint64_t carry = 0;
    for (int i = N - 1; i >= 0; --i) {
        uint64_t s = uint64_t(a.w[i]) + b.w[i] + carry;
        r.w[i] = uint32_t(s);
        carry = s >> 32;
    }
    return r;
}

// Two's complement as NOT a + 1. Zero stays zero, and the most negative value comes back as
// itself.
template <int N>
mp_words<N> mp_neg(mp_words<N> a) {
    mp_words<N> r;
    uint64_t carry = 1;
    for (int i = N - 1; i >= 0; --i) {
        uint64_t s = uint64_t(~a.w[i]) + carry;
        r.w[i] = uint32_t(s);
        carry = s >> 32;
    }
    return r;
}

template <int N>
mp_words<N> mp_sub(mp_words<N> a, mp_words<N> b) {
    mp_words<N> r;
    uint64_t carry = 1;  // a + NOT b + 1
    for (int i = N - 1; i >= 0; --i) {
        uint64_t s = uint64_t(a.w[i]) + uint32_t(~b.w[i]) + carry;
        r.w[i] = uint32_t(s);
        carry = s >> 32;
    }
    return r;
}

template <int N>
int mp_ucmp(mp_words<N> a, mp_words<N> b) {
    for (int i = 0; i < N; ++i)
        if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
}

// Signed order: only the top word carries the sign. When the top words match, the rest compare
// unsigned, so -1 ranks above -2 because 0xFFFFFFFF exceeds 0xFFFFFFFE in the last word.
template <int N>
int mp_cmp(mp_words<N> a, mp_words<N> b) {
    if (a.w[0] != b.w[0]) return int32_t(a.w[0]) < int32_t(b.w[0]) ? -1 : 1;
    for (int i = 1; i < N; ++i)
        if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
}

// Schoolbook product over the significant words only.
template <int N>
mp_words<2 * N> mp_mul_wide(mp_words<N> a, mp_words<N> b) {
    mp_words<2 * N> r{};
    int na = significant_words(a), nb = significant_words(b);
    for (int i = 0; i < na; ++i) {
        uint64_t ai = digit(a, i), carry = 0;
        if (ai == 0) continue;
        for (int j = 0; j < nb; ++j) {
            // Cannot overflow: (2^32 - 1)^2 + 2 * (2^32 - 1) is exactly 2^64 - 1.
            uint64_t t = ai * digit(b, j) + digit(r, i + j) + carry;
            digit(r, i + j) = uint32_t(t);
            carry = t >> 32;
        }
        // Earlier rows reached at most digit i + nb - 1, so this digit is still zero and a plain
        // store is enough.
        digit(r, i + nb) = uint32_t(carry);
    }
    return r;
}

// Keeps the low 128 bits, which are the same for signed and unsigned operands; overflow is not
// reported.
mp128 mp128_mul(mp128 a, mp128 b) {
    mp256 p = mp128_mul_wide(a, b);
    return mp128{{p.w[4], p.w[5], p.w[6], p.w[7]}};
}

// Unsigned division (Knuth, algorithm D, on 32-bit digits). A zero divisor gives the all-ones
// quotient and the dividend as remainder, as a restoring division would; callers test for zero.
template <int N>
mp_words<N> mp_divmod(mp_words<N> dividend, mp_words<N> divisor, mp_words<N> *remainder) {
    int m = significant_words(dividend), n = significant_words(divisor);
    mp_words<N> q{};
    if (n == 0) {
        for (int i = 0; i < N; ++i) q.w[i] = 0xFFFFFFFFu;
        if (remainder) *remainder = dividend;
        return q;
    }
    // Past this test the quotient is at least 1 and m >= n, so the main loop runs at least once.
    if (m < n || mp_ucmp(dividend, divisor) < 0) {
        if (remainder) *remainder = dividend;
        return q;
    }
    if (n == 1) {
        // One-digit divisors need their own path because the estimate below reads the divisor's
        // second digit. Since r < d, each cur / d fits in 32 bits.
        uint64_t d = digit(divisor, 0), r = 0;
        for (int i = m - 1; i >= 0; --i) {
            uint64_t cur = (r << 32) | digit(dividend, i);
            digit(q, i) = uint32_t(cur / d);
            r = cur % d;
        }
        if (remainder) {
            *remainder = mp_words<N>{};
            digit(*remainder, 0) = uint32_t(r);
        }
        return q;
    }

    // Normalise so that the divisor's top digit has its high bit set.
    int s = __builtin_clz(digit(divisor, n - 1));
    // un has one digit more than the number, for the bits the normalising shift pushes out of the
    // dividend's top.
    uint32_t vn[N], un[N + 1];
    for (int i = n - 1; i > 0; --i)
        vn[i] = s ? (digit(divisor, i) << s) | (digit(divisor, i - 1) >> (32 - s)) : digit(divisor, i);
    vn[0] = digit(divisor, 0) << s;
    un[m] = s ? digit(dividend, m - 1) >> (32 - s) : 0;
    for (int i = m - 1; i > 0; --i)
        un[i] = s ? (digit(dividend, i) << s) | (digit(dividend, i - 1) >> (32 - s)) : digit(dividend, i);
    un[0] = digit(dividend, 0) << s;

    const uint64_t base = uint64_t(1) << 32;
    for (int j = m - n; j >= 0; --j) {
        // Estimates the quotient digit from the window's top two digits and the divisor's top
        // digit; the estimate can be too large but never too small.
        uint64_t num = (uint64_t(un[j + n]) << 32) | un[j + n - 1];
        uint64_t qhat = num / vn[n - 1], rhat = num % vn[n - 1];
        // The second divisor digit corrects nearly all excess. The base test must come first: it
        // keeps the product within 64 bits. Once rhat reaches base, the comparison could no longer
        // succeed and rhat << 32 would overflow, so the loop stops.
        while (qhat >= base || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
            --qhat;
            rhat += vn[n - 1];
            if (rhat >= base) break;
        }
        // Multiply and subtract qhat times the divisor from the current window.
        int64_t k = 0, t;
        for (int i = 0; i < n; ++i) {
            uint64_t p = qhat * vn[i];
            t = int64_t(un[i + j]) - k - int64_t(p & 0xFFFFFFFFu);
            un[i + j] = uint32_t(t);
            // k joins the product's high half with the borrow: t >> 32 is negative when the
            // subtraction went below zero, which makes k larger.
            k = int64_t(p >> 32) - (t >> 32);
        }
        t = int64_t(un[j + n]) - k;
        un[j + n] = uint32_t(t);
        if (t < 0) {  // qhat was one too large: add the divisor back
            --qhat;
            uint64_t c = 0;
            for (int i = 0; i < n; ++i) {
                uint64_t sum = uint64_t(un[i + j]) + vn[i] + c;
                un[i + j] = uint32_t(sum);
                c = sum >> 32;
            }
            // The carry out of this addition cancels the earlier borrow, leaving the window
            // nonnegative.
            un[j + n] += uint32_t(c);
        }
        digit(q, j) = uint32_t(qhat);
    }
    if (remainder) {
        mp_words<N> r{};
        // What is left in the low n digits of un is the remainder scaled by 2^s, so it is shifted
        // back.
        for (int i = 0; i < n; ++i) digit(r, i) = s ? (un[i] >> s) | (un[i + 1] << (32 - s)) : un[i];
        *remainder = r;
    }
    return q;
}

// Integer square root by Newton's iteration from a start at or above the root.
template <int N>
mp_words<N> mp_isqrt(mp_words<N> a) {
    int bits = bit_length(a);
    // Zero is its own root; iterating would bring x down to zero and then divide by it.
    if (bits == 0) return a;
    mp_words<N> x{};
    // Starts at 2^ceil(bits / 2), which is above the root. For a = 10, bits is 4 and x starts at
    // 4.
    digit(x, ((bits + 1) / 2) / 32) = uint32_t(1) << (((bits + 1) / 2) % 32);
    for (;;) {
        mp_words<N> y = mp_shr(mp_add(x, mp_divmod<N>(a, x, nullptr)), 1);
        // From above, the estimates fall until they reach the floor of the root, and the first
        // that does not fall ends the loop. For 10: 4 gives (4 + 2) / 2 = 3, then 3 gives (3 + 3)
        // / 2 = 3, so 3 is returned.
        if (mp_ucmp(y, x) >= 0) return x;
        x = y;
    }
}

// The template bodies live in this source file, so a word count used elsewhere must be
// instantiated here or the program will not link.
#define MP_INSTANTIATE(N)                                                       \
    template mp_words<N> mp_shr<N>(mp_words<N>, int);                           \
    template mp_words<N> mp_shl<N>(mp_words<N>, int);                           \
    template mp_words<N> mp_add<N>(mp_words<N>, mp_words<N>);                   \
    template mp_words<N> mp_sub<N>(mp_words<N>, mp_words<N>);                   \
    template mp_words<N> mp_neg<N>(mp_words<N>);                                \
    template int mp_ucmp<N>(mp_words<N>, mp_words<N>);                          \
    template int mp_cmp<N>(mp_words<N>, mp_words<N>);                           \
    template mp_words<N> mp_divmod<N>(mp_words<N>, mp_words<N>, mp_words<N> *); \
    template mp_words<N> mp_isqrt<N>(mp_words<N>);

// mp_mul_wide is listed apart because its result has twice the words: the largest, 8 by 8, already
// fills the 16-word size.
MP_INSTANTIATE(2)
MP_INSTANTIATE(4)
MP_INSTANTIATE(8)
MP_INSTANTIATE(16)
template mp_words<4> mp_mul_wide<2>(mp_words<2>, mp_words<2>);
template mp_words<8> mp_mul_wide<4>(mp_words<4>, mp_words<4>);
template mp_words<16> mp_mul_wide<8>(mp_words<8>, mp_words<8>);
