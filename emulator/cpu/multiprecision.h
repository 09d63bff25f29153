// Fixed-width multi-precision integers (64, 128, 256 and 512 bits) held as arrays of 32-bit words,
// word 0 the most significant, with shift, add, subtract, negate, compare, multiply, divide and root.
#pragma once

#include <cstdint>

// N unsigned 32-bit words, most significant first; each word in host order. Plain value type.
template <int N>
struct mp_words {
    // Word i weighs 2^(32 * (N - 1 - i)), so the units are in w[N - 1]: as an mp64, 2^32 + 5 is
    // {1, 5}.
    uint32_t w[N];
};

using mp64 = mp_words<2>;
using mp128 = mp_words<4>;
using mp256 = mp_words<8>;
using mp512 = mp_words<16>;

// One-bit shifts of a word array in place (word 0 most significant).
void mp_shr_bit(uint32_t *words, uint32_t carry_in, int count);
uint32_t mp_shl_bit(uint32_t *words, int count);

// Generic word-wise routines; the named wrappers below are what callers use.
template <int N>
mp_words<N> mp_shr(mp_words<N> a, int count);
template <int N>
mp_words<N> mp_shl(mp_words<N> a, int count);
template <int N>
mp_words<N> mp_add(mp_words<N> a, mp_words<N> b);
template <int N>
mp_words<N> mp_sub(mp_words<N> a, mp_words<N> b);
template <int N>
mp_words<N> mp_neg(mp_words<N> a);
template <int N>
int mp_ucmp(mp_words<N> a, mp_words<N> b);
template <int N>
int mp_cmp(mp_words<N> a, mp_words<N> b);
// The result has 2N words because the largest product, (2^(32N) - 1)^2, is still below 2^(64N): no
// bit is lost at this width.
template <int N>
mp_words<2 * N> mp_mul_wide(mp_words<N> a, mp_words<N> b);
template <int N>
mp_words<N> mp_divmod(mp_words<N> dividend, mp_words<N> divisor, mp_words<N> *remainder);
template <int N>
mp_words<N> mp_isqrt(mp_words<N> a);

// N is deduced from the argument. Operands are passed by value, so the caller's number stays as it
// was and the result must be taken from the return value.
inline mp64 mp64_shr(mp64 a, int count) { return mp_shr(a, count); }
inline mp128 mp128_shr(mp128 a, int count) { return mp_shr(a, count); }
inline mp256 mp256_shr(mp256 a, int count) { return mp_shr(a, count); }
inline mp512 mp512_shr(mp512 a, int count) { return mp_shr(a, count); }
inline mp64 mp64_shl(mp64 a, int count) { return mp_shl(a, count); }
inline mp128 mp128_shl(mp128 a, int count) { return mp_shl(a, count); }
inline mp256 mp256_shl(mp256 a, int count) { return mp_shl(a, count); }

inline mp128 mp128_from_u32(uint32_t v) { return mp128{{0, 0, 0, v}}; }
// Widens with zeros, not with copies of the top bit: an mp128 of all ones becomes 2^128 - 1, so a
// negative two's complement value does not stay negative.
inline mp256 mp256_from_mp128(mp128 a) { return mp256{{0, 0, 0, 0, a.w[0], a.w[1], a.w[2], a.w[3]}}; }

inline mp64 mp64_add(mp64 a, mp64 b) { return mp_add(a, b); }
inline mp128 mp128_add(mp128 a, mp128 b) { return mp_add(a, b); }
inline mp256 mp256_add(mp256 a, mp256 b) { return mp_add(a, b); }
inline mp64 mp64_neg(mp64 a) { return mp_neg(a); }
inline mp128 mp128_neg(mp128 a) { return mp_neg(a); }
inline mp256 mp256_neg(mp256 a) { return mp_neg(a); }
inline mp64 mp64_sub(mp64 a, mp64 b) { return mp_sub(a, b); }
inline mp128 mp128_sub(mp128 a, mp128 b) { return mp_sub(a, b); }
inline mp256 mp256_sub(mp256 a, mp256 b) { return mp_sub(a, b); }

inline int mp128_cmp(mp128 a, mp128 b) { return mp_cmp(a, b); }
inline int mp256_cmp(mp256 a, mp256 b) { return mp_cmp(a, b); }
inline int mp128_ucmp(mp128 a, mp128 b) { return mp_ucmp(a, b); }
inline int mp256_ucmp(mp256 a, mp256 b) { return mp_ucmp(a, b); }

inline mp128 mp64_mul_wide(mp64 a, mp64 b) { return mp_mul_wide(a, b); }
inline mp256 mp128_mul_wide(mp128 a, mp128 b) { return mp_mul_wide(a, b); }
inline mp512 mp256_mul_wide(mp256 a, mp256 b) { return mp_mul_wide(a, b); }
// The result is as wide as the operands, so a product of 2^128 or more cannot be held in full;
// mp128_mul_wide has room for it.
mp128 mp128_mul(mp128 a, mp128 b);

inline mp64 mp64_divmod(mp64 a, mp64 b, mp64 *remainder) { return mp_divmod(a, b, remainder); }
inline mp128 mp128_divmod(mp128 a, mp128 b, mp128 *remainder) { return mp_divmod(a, b, remainder); }
inline mp256 mp256_divmod(mp256 a, mp256 b, mp256 *remainder) { return mp_divmod(a, b, remainder); }

inline mp128 mp128_isqrt(mp128 a) { return mp_isqrt(a); }
inline mp256 mp256_isqrt(mp256 a) { return mp_isqrt(a); }

// Conversions between a 64-bit host value and the word forms.
inline mp64 mp64_from_u64(uint64_t v) { return mp64{{uint32_t(v >> 32), uint32_t(v)}}; }
// The cast comes before the shift because shifting a 32-bit word by 32 is undefined.
inline uint64_t mp64_to_u64(mp64 a) { return (uint64_t(a.w[0]) << 32) | a.w[1]; }
// Each uint32_t conversion keeps the low 32 bits of its argument: high = 1, low = 2 gives {0, 1,
// 0, 2}.
inline mp128 mp128_from_u64(uint64_t high, uint64_t low) {
    return mp128{{uint32_t(high >> 32), uint32_t(high), uint32_t(low >> 32), uint32_t(low)}};
}
// With mp128_low this undoes mp128_from_u64; the packed-decimal code splits its digit images this
// way, sixteen digits to a half.
inline uint64_t mp128_high(mp128 a) { return (uint64_t(a.w[0]) << 32) | a.w[1]; }
inline uint64_t mp128_low(mp128 a) { return (uint64_t(a.w[2]) << 32) | a.w[3]; }
