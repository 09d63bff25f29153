// Multi-precision arithmetic checked against native 128-bit arithmetic and against one-bit-per-round
// reference multiplication, division and square root at the wider widths.
#include "emulator/cpu/multiprecision.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using u128 = unsigned __int128;

// Halves go in high first: the words are kept most significant first, so w[0] holds the top 32
// bits and w[N - 1] the lowest.
mp128 from_u128(u128 v) { return mp128_from_u64(uint64_t(v >> 64), uint64_t(v)); }
u128 to_u128(mp128 a) { return (u128(mp128_high(a)) << 64) | mp128_low(a); }

template <int N>
bool equal(const mp_words<N> &a, const mp_words<N> &b) {
    return mp_ucmp(a, b) == 0;
}

// Operands with a spread of magnitudes: many values with zero high words, some with all bits.
class Operands {
public:
    explicit Operands(uint32_t seed) : rng_(seed) {}
    uint32_t word() {
        // Two of the six outcomes give a fully random word. The other four force zero, all ones, a
        // small value below 256 or a lone top bit, so that carries, borrows and sign bits turn up
        // far more often than in uniform data.
        switch (rng_() % 6) {
        case 0: return 0;
        case 1: return 0xFFFFFFFFu;
        case 2: return rng_() & 0xFF;
        case 3: return 0x80000000u;
        default: return uint32_t(rng_());
        }
    }
    template <int N>
    mp_words<N> value(int max_words) {
        mp_words<N> v{};
        // Takes 1 to max_words words and fills them from the low end, so the value keeps its
        // leading zeros. With N = 8 and max_words = 6, w[0] and w[1] stay zero. max_words must lie
        // between 1 and N: 0 would divide by zero, more would index below the array.
        int words = 1 + int(rng_() % max_words);
        for (int i = N - words; i < N; ++i) v.w[i] = word();
        return v;
    }
    u128 u128_value() { return to_u128(value<4>(4)); }

private:
    std::mt19937 rng_;
};

// The one-bit-per-round algorithms the fast routines must agree with within their operand limits.
template <int N>
mp_words<2 * N> reference_mul(mp_words<N> a, mp_words<N> b) {
    // The upper half of acc gathers the sum while finished product bits move into the lower half.
    // In four bits, 3 * 2 adds 3 in the second round only: 0011 0000 then shifts right three times
    // to 0000 0110, which is 6. The upper half has no room for a carry, so a must stay below
    // 2^(n-1): the upper half is then below 2^(n-1) before each add, and the sum below 2^n.
    mp_words<2 * N> acc{};
    for (int round = 0; round < N * 32; ++round) {
        if (b.w[N - 1] & 1) {
            mp_words<N> upper;
            for (int i = 0; i < N; ++i) upper.w[i] = acc.w[i];
            upper = mp_add(upper, a);
            for (int i = 0; i < N; ++i) acc.w[i] = upper.w[i];
        }
        mp_shr_bit(acc.w, 0, 2 * N);
        mp_shr_bit(b.w, 0, N);
    }
    return acc;
}

// Restoring division: q begins as the dividend and ends as the quotient, each dividend bit leaving
// at the top as a quotient bit enters at the bottom. In four bits, 7 / 2 fails to subtract in
// rounds one and two and succeeds in three and four, giving 0011 with remainder 1. The divisor
// must be nonzero and below 2^(n-1), so that the top bit of r - d shows a borrow.
template <int N>
mp_words<N> reference_div(mp_words<N> q, mp_words<N> d, mp_words<N> *rem) {
    mp_words<N> r{};
    for (int round = 0; round < N * 32; ++round) {
        mp_shl_bit(r.w, N);
        // The top bit of q has to be copied before the next shift drops it.
        r.w[N - 1] |= q.w[0] >> 31;
        mp_shl_bit(q.w, N);
        r = mp_sub(r, d);
        if (r.w[0] & 0x80000000u) {
            r = mp_add(r, d);
        } else {
            q.w[N - 1] |= 1;
        }
    }
    *rem = r;
    return q;
}

TEST(Multiprecision, AddSubCompareAtTheEdges) {
    mp128 ones{{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    mp128 zero{};
    EXPECT_TRUE(equal(mp128_add(ones, mp128_from_u32(1)), zero));
    EXPECT_TRUE(equal(mp128_sub(zero, mp128_from_u32(1)), ones));
    // The same pattern is -1 when signed and the largest value when unsigned, so the two
    // comparisons must give opposite signs.
    EXPECT_EQ(mp128_cmp(ones, zero), -1);
    EXPECT_EQ(mp128_ucmp(ones, zero), 1);
    EXPECT_TRUE(equal(mp128_neg(mp128_from_u32(1)), ones));
    mp256 z256 = mp256_from_mp128(mp128_from_u32(7));
    EXPECT_EQ(z256.w[7], 7u);
    EXPECT_EQ(mp256_cmp(mp256_neg(z256), mp256{}), -1);
}

TEST(Multiprecision, ShiftsMatchNativeArithmetic) {
    Operands ops(1);
    for (int i = 0; i < 2000; ++i) {
        u128 a = ops.u128_value();
        // Runs from -5 to 134, which takes in counts below zero, zero itself and counts at or past
        // the width.
        int count = i % 140 - 5;
        // Native shifts by a negative count or by 128 and more are undefined in C++, so these
        // results are spelled out: a count of zero or less leaves the value alone, 128 or more
        // clears it.
        u128 right = count <= 0 ? a : count >= 128 ? 0 : a >> count;
        u128 left = count <= 0 ? a : count >= 128 ? 0 : a << count;
        ASSERT_EQ(to_u128(mp128_shr(from_u128(a), count)), right) << count;
        ASSERT_EQ(to_u128(mp128_shl(from_u128(a), count)), left) << count;
    }
    mp512 big{};
    big.w[0] = 0x80000000u;
    EXPECT_EQ(mp512_shr(big, 511).w[15], 1u);
    EXPECT_EQ(mp512_shr(big, 512).w[15], 0u);
    mp64 v = mp64_from_u64(0x0123456789ABCDEFull);
    EXPECT_EQ(mp64_to_u64(mp64_shr(v, 0)), 0x0123456789ABCDEFull);
    EXPECT_EQ(mp64_to_u64(mp64_shl(v, 64)), 0u);
    EXPECT_EQ(mp64_to_u64(mp64_shl(v, 4)), 0x123456789ABCDEF0ull);
}

TEST(Multiprecision, OneBitShiftsCarryAcrossWords) {
    uint32_t words[2] = {0x00000001u, 0x80000000u};
    // The 1 passed in enters at the top of words[0], and the low bit of words[0] drops into the
    // top of words[1], making 0xC0000000. The left shift below hands that 1 back as its result and
    // restores both words.
    mp_shr_bit(words, 1, 2);
    EXPECT_EQ(words[0], 0x80000000u);
    EXPECT_EQ(words[1], 0xC0000000u);
    EXPECT_EQ(mp_shl_bit(words, 2), 1u);
    EXPECT_EQ(words[0], 0x00000001u);
    EXPECT_EQ(words[1], 0x80000000u);
}

TEST(Multiprecision, AddSubNegMatchNativeArithmetic) {
    Operands ops(2);
    for (int i = 0; i < 5000; ++i) {
        u128 a = ops.u128_value(), b = ops.u128_value();
        ASSERT_EQ(to_u128(mp128_add(from_u128(a), from_u128(b))), a + b);
        ASSERT_EQ(to_u128(mp128_sub(from_u128(a), from_u128(b))), a - b);
        ASSERT_EQ(to_u128(mp128_neg(from_u128(a))), -a);
        ASSERT_EQ(mp128_ucmp(from_u128(a), from_u128(b)), a < b ? -1 : a > b ? 1 : 0);
        // The same bits read as signed, so operands with the top bit set change sides in the
        // order.
        __int128 sa = __int128(a), sb = __int128(b);
        ASSERT_EQ(mp128_cmp(from_u128(a), from_u128(b)), sa < sb ? -1 : sa > sb ? 1 : 0);
        uint64_t x = uint64_t(a), y = uint64_t(b);
        ASSERT_EQ(mp64_to_u64(mp64_add(mp64_from_u64(x), mp64_from_u64(y))), x + y);
        ASSERT_EQ(mp64_to_u64(mp64_sub(mp64_from_u64(x), mp64_from_u64(y))), x - y);
    }
}

TEST(Multiprecision, MultiplyMatchesNativeArithmetic) {
    Operands ops(3);
    for (int i = 0; i < 5000; ++i) {
        u128 a = ops.u128_value(), b = ops.u128_value();
        ASSERT_EQ(to_u128(mp128_mul(from_u128(a), from_u128(b))), a * b);
        uint64_t x = uint64_t(a), y = uint64_t(b);
        ASSERT_EQ(to_u128(mp64_mul_wide(mp64_from_u64(x), mp64_from_u64(y))), u128(x) * y);
        // Zero-extended 64-bit operands: the exact product in words 4-7, zeros in words 0-3.
        mp256 wide = mp128_mul_wide(mp128_from_u64(0, x), mp128_from_u64(0, y));
        EXPECT_EQ(wide.w[0] | wide.w[1] | wide.w[2] | wide.w[3], 0u);
        ASSERT_EQ(to_u128(mp128{{wide.w[4], wide.w[5], wide.w[6], wide.w[7]}}), u128(x) * y);
    }
}

TEST(Multiprecision, WideMultiplyMatchesShiftAndAdd) {
    Operands ops(4);
    for (int i = 0; i < 500; ++i) {
        mp128 a = ops.value<4>(4), b = ops.value<4>(4);
        a.w[0] &= 0x7FFFFFFFu;  // the shift-and-add reference holds below 2^(n-1)
        ASSERT_TRUE(equal(mp128_mul_wide(a, b), reference_mul(a, b)));
        mp256 c = ops.value<8>(8), d = ops.value<8>(8);
        // Only the first factor is trimmed. The second is merely shifted out bit by bit in the
        // reference and may keep its top bit.
        c.w[0] &= 0x7FFFFFFFu;
        ASSERT_TRUE(equal(mp256_mul_wide(c, d), reference_mul(c, d)));
    }
}

TEST(Multiprecision, DivideMatchesNativeArithmetic) {
    Operands ops(5);
    for (int i = 0; i < 20000; ++i) {
        u128 a = ops.u128_value(), b = ops.u128_value();
        if (b == 0) continue;
        mp128 rem;
        ASSERT_EQ(to_u128(mp128_divmod(from_u128(a), from_u128(b), &rem)), a / b);
        ASSERT_EQ(to_u128(rem), a % b);
        uint64_t x = uint64_t(a), y = uint64_t(b);
        // The low half can be zero although b is not, and the native division below would then be
        // undefined.
        if (y == 0) continue;
        mp64 rem64;
        ASSERT_EQ(mp64_to_u64(mp64_divmod(mp64_from_u64(x), mp64_from_u64(y), &rem64)), x / y);
        ASSERT_EQ(mp64_to_u64(rem64), x % y);
    }
    mp64 rem{};
    EXPECT_EQ(mp64_to_u64(mp64_divmod(mp64_from_u64(7), mp64_from_u64(2), &rem)), 3u);
    EXPECT_EQ(mp64_to_u64(rem), 1u);
    EXPECT_EQ(mp64_to_u64(mp64_divmod(mp64_from_u64(7), mp64_from_u64(2), nullptr)), 3u);
}

// Knuth's long division guesses each quotient digit from leading digits alone, so the guess can be
// too large and must be lowered, or the divisor added back. Uniform random operands seldom reach
// the last of these steps, hence the fixed cases.
TEST(Multiprecision, KnuthCorrectionStepsAreExact) {
    // Dividends and divisors built so that the trial quotient digit must be corrected.
    const u128 cases[][2] = {
        {(u128(0x800000000000ull) << 64) | 0, (u128(0x8000ull) << 64) | 1},
        {~u128(0), (u128(0x80000000ull) << 32) | 0xFFFFFFFFull},
        {(u128(0x7FFFFFFF80000000ull) << 64) | 0, (u128(0x80000000ull) << 32) | 1},
        {(u128(0xFFFFFFFE00000001ull) << 64) | 0xFFFFFFFFull, (u128(1) << 64) - 1},
    };
    for (const auto &c : cases) {
        mp128 rem;
        EXPECT_EQ(to_u128(mp128_divmod(from_u128(c[0]), from_u128(c[1]), &rem)), c[0] / c[1]);
        EXPECT_EQ(to_u128(rem), c[0] % c[1]);
    }
}

TEST(Multiprecision, WideDivideMatchesRestoringDivision) {
    Operands ops(6);
    for (int i = 0; i < 1000; ++i) {
        // At most six of eight words are used, which keeps d below 2^192 and so within the limit
        // of reference_div.
        mp256 a = ops.value<8>(8), d = ops.value<8>(6);
        d.w[0] &= 0x7FFFFFFFu;
        if (mp_ucmp(d, mp256{}) == 0) continue;
        mp256 r1, r2;
        ASSERT_TRUE(equal(mp256_divmod(a, d, &r1), reference_div(a, d, &r2)));
        ASSERT_TRUE(equal(r1, r2));
    }
}

TEST(Multiprecision, SquareRoots) {
    const uint32_t small[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {10, 3}, {15, 3}, {16, 4}};
    for (const auto &c : small) EXPECT_EQ(mp128_isqrt(mp128_from_u32(c[0])).w[3], c[1]) << c[0];
    Operands ops(7);
    for (int i = 0; i < 3000; ++i) {
        u128 a = ops.u128_value();
        u128 r = to_u128(mp128_isqrt(from_u128(a)));
        ASSERT_LE(r * r, a);
        // For r = 2^64 - 1 the square of r + 1 is 2^128, which wraps to 0, so the upper bound is
        // tested only for smaller roots.
        ASSERT_TRUE(r >= (u128(1) << 64) - 1 || (r + 1) * (r + 1) > a);
        mp256 x = ops.value<8>(8);
        mp256 s = mp256_isqrt(x);
        mp256 s1 = mp256_add(s, mp256_from_mp128(mp128_from_u32(1)));
        // Squares are taken at 512 bits, where even (2^128)^2 fits, so no root needs an exception
        // here. x is widened into words 8-15 to be compared with them.
        mp512 sq = mp256_mul_wide(s, s), sq1 = mp256_mul_wide(s1, s1), x512{};
        for (int k = 0; k < 8; ++k) x512.w[8 + k] = x.w[k];
        ASSERT_LE(mp_ucmp(sq, x512), 0);
        ASSERT_GT(mp_ucmp(sq1, x512), 0);
    }
}

}  // namespace
