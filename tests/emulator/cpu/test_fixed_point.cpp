// Fixed-point helpers: condition codes, overflow with and without the program mask, and the
// divisions' fixed-point-divide limits, with products and quotients checked against native math.
#include "emulator/cpu/fixed_point.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using u128 = unsigned __int128;

// The helpers report through the global cpu as well as by return value: the condition code goes to
// cpu.psw.cc, and the overflow mask is read from cpu.psw.word0. Both are therefore set anew before
// each test.
class FixedPoint : public ::testing::Test {
protected:
    // 0xFF is no condition code, so a helper that fails to set one is noticed.
    void SetUp() override { cpu.psw.cc = 0xFF, cpu.psw.word0 = 0; }
    // Replaces the whole word, so no other bit of it survives a call.
    void mask_overflow(bool on) { cpu.psw.word0 = on ? PSW_FIXED_OVERFLOW_MASK : 0; }
};

TEST_F(FixedPoint, SignedAddSubtract32) {
    // Operands are unsigned so that bit patterns can be written directly. Condition codes are 0
    // for zero, 1 for negative, 2 for positive and 3 for overflow, where the result is the wrapped
    // sum: 0x7FFFFFFF + 1 gives 0x80000000 and 3. In the last row -1 - 0x7FFFFFFF is exactly
    // -2^31, which still fits, so the code is 1.
    struct Case {
        bool subtract;
        uint32_t a, b, result;
        int cc;
    } cases[] = {
        {false, 0x7FFFFFFF, 1, 0x80000000, 3},
        {false, 0x80000000, 0xFFFFFFFF, 0x7FFFFFFF, 3},
        {false, 5, 0xFFFFFFFB, 0, 0},
        {false, 1, 0xFFFFFFFD, 0xFFFFFFFE, 1},
        {false, 2, 3, 5, 2},
        {true, 0x80000000, 1, 0x7FFFFFFF, 3},
        {true, 5, 5, 0, 0},
        {true, 0, 0x80000000, 0x80000000, 3},
        {true, 3, 5, 0xFFFFFFFE, 1},
        {true, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 1},
    };
    for (const Case &c : cases) {
        // The mask may change only the returned exception. Result and condition code must be the
        // same in both rounds, also on overflow.
        for (bool masked : {false, true}) {
            mask_overflow(masked);
            int32_t out = 0;
            interpreter_exception_code code = c.subtract ? subtract_signed_32(&out, int32_t(c.a), int32_t(c.b))
                                                         : add_signed_32(&out, int32_t(c.a), int32_t(c.b));
            EXPECT_EQ(uint32_t(out), c.result) << c.a << (c.subtract ? " - " : " + ") << c.b;
            EXPECT_EQ(cpu.psw.cc, c.cc) << c.a << " " << c.b;
            EXPECT_EQ(code, c.cc == 3 && masked ? EXC_FIXED_OVERFLOW : EXC_NONE);
        }
    }
}

TEST_F(FixedPoint, SignedAddSubtract64) {
    uint64_t out = 0;
    mask_overflow(true);
    // The wrapped result and condition code 3 are stored even when the exception is returned.
    EXPECT_EQ(add_signed_64(&out, INT64_MAX, 1), EXC_FIXED_OVERFLOW);
    EXPECT_EQ(out, 0x8000000000000000ull);
    EXPECT_EQ(cpu.psw.cc, 3);
    mask_overflow(false);
    EXPECT_EQ(subtract_signed_64(&out, INT64_MIN, 1), EXC_NONE);
    EXPECT_EQ(out, 0x7FFFFFFFFFFFFFFFull);
    EXPECT_EQ(cpu.psw.cc, 3);
    EXPECT_EQ(add_signed_64(&out, -7, 2), EXC_NONE);
    EXPECT_EQ(int64_t(out), -5);
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(subtract_signed_64(&out, 7, 2), EXC_NONE);
    EXPECT_EQ(cpu.psw.cc, 2);
    EXPECT_EQ(subtract_signed_64(&out, 7, 7), EXC_NONE);
    EXPECT_EQ(cpu.psw.cc, 0);
}

TEST_F(FixedPoint, LogicalAddSubtractWithCarries) {
    // Condition code 2 or 3 means a carry out, and 1 or 3 a result that is not zero. Subtraction
    // adds a, the complement of b and the carry-in, so carry-in 1 means no borrow: 5 + 0xFFFFFFFA
    // + 1 carries out and leaves 0, code 2. With carry-in 0 the sum is 0xFFFFFFFF without a carry,
    // code 1.
    struct Case {
        bool subtract;
        uint32_t a, b, carry_in, result;
        int cc;
    } cases[] = {
        {false, 0xFFFFFFFF, 1, 0, 0, 2}, {false, 0xFFFFFFFF, 2, 0, 1, 3}, {false, 0, 0, 0, 0, 0},
        {false, 1, 2, 0, 3, 1},          {false, 0xFFFFFFFF, 0, 1, 0, 2}, {true, 5, 5, 1, 0, 2},
        {true, 4, 5, 1, 0xFFFFFFFF, 1},  {true, 5, 5, 0, 0xFFFFFFFF, 1},  {true, 0, 0xFFFFFFFF, 0, 0, 0},
        {true, 6, 5, 1, 1, 3},
    };
    for (const Case &c : cases) {
        uint32_t r = c.subtract ? subtract_logical_32(c.a, c.b, c.carry_in) : add_logical_32(c.a, c.b, c.carry_in);
        EXPECT_EQ(r, c.result) << c.a << " " << c.b << " " << c.carry_in;
        EXPECT_EQ(cpu.psw.cc, c.cc) << c.a << " " << c.b << " " << c.carry_in;
        // The 64-bit forms agree on the same values moved into the high word (plain add and
        // subtract only: a borrow-in would show in the low word).
        if (c.carry_in == (c.subtract ? 1u : 0u)) {
            uint64_t a = uint64_t(c.a) << 32, b = uint64_t(c.b) << 32;
            uint64_t r64 = c.subtract ? subtract_logical_64(a, b, 1) : add_logical_64(a, b, 0);
            EXPECT_EQ(r64, uint64_t(c.result) << 32);
            EXPECT_EQ(cpu.psw.cc, c.cc);
        }
    }
    // 0 - 1 borrows, so there is no carry and the code is 1. The addition below wraps to 0 only
    // through its carry-in and gives 2.
    EXPECT_EQ(subtract_logical_64(0, 1, 1), ~0ull);
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(add_logical_64(~0ull, 0, 1), 0u);
    EXPECT_EQ(cpu.psw.cc, 2);
}

TEST_F(FixedPoint, CarryFromConditionCode) {
    for (uint8_t cc = 0; cc < 4; ++cc) {
        cpu.psw.cc = cc;
        // Matches the codes above: 2 and 3 are those with a carry, which makes this value fit as
        // the carry-in of the next higher part of a long addition or subtraction.
        EXPECT_EQ(carry_from_cc(), cc >= 2 ? 1u : 0u);
    }
}

TEST_F(FixedPoint, MultiplyMatchesNative) {
    // The seed is fixed, so a failing pair comes up again in the next run.
    std::mt19937_64 rng(11);
    const int64_t edges[] = {0, 1, -1, INT64_MIN, INT64_MAX, 0x7FFFFFFF, -0x80000000LL};
    for (int i = 0; i < 3000; ++i) {
        // The first 49 rounds pair each of the seven edge values with each other one and itself: i
        // = 10 takes edges[3] and edges[1], INT64_MIN * 1. Later rounds shift by a random count to
        // reach small and large magnitudes alike. The shift of b is done on the signed value, so
        // it keeps negative numbers small too.
        int64_t a = i < 49 ? edges[i % 7] : int64_t(rng() >> (rng() % 64));
        int64_t b = i < 49 ? edges[i / 7] : int64_t(rng()) >> (rng() % 64);
        uint64_t high, low;
        multiply_signed_64(a, b, &high, &low);
        __int128 product = __int128(a) * b;
        ASSERT_EQ(high, uint64_t(u128(product) >> 64)) << a << " * " << b;
        ASSERT_EQ(low, uint64_t(product));
        // The same bits are now read as unsigned. The low halves agree with the signed product,
        // but the high halves can differ.
        multiply_logical_64(uint64_t(a), uint64_t(b), &high, &low);
        u128 uproduct = u128(uint64_t(a)) * uint64_t(b);
        ASSERT_EQ(high, uint64_t(uproduct >> 64));
        ASSERT_EQ(low, uint64_t(uproduct));
    }
    uint64_t high, low;
    multiply_signed_64(-1, 1, &high, &low);
    EXPECT_EQ(high, ~0ull);
    EXPECT_EQ(low, ~0ull);
}

TEST_F(FixedPoint, SignedDivide64) {
    // The value 99 shows below that a refused division writes neither remainder nor quotient.
    int32_t rem = 99, quo = 99;
    // The two words form -2^31, and dividing by -1 gives 2^31, one more than a signed word holds.
    // The third call fails in the same way with 2^32 / 1.
    EXPECT_EQ(divide_signed_64(&rem, &quo, 0xFFFFFFFF, 0x80000000, -1), EXC_FIXED_DIVIDE);
    EXPECT_EQ(divide_signed_64(&rem, &quo, 0, 5, 0), EXC_FIXED_DIVIDE);
    EXPECT_EQ(divide_signed_64(&rem, &quo, 1, 0, 1), EXC_FIXED_DIVIDE);
    EXPECT_EQ(rem, 99);
    EXPECT_EQ(quo, 99);
    // The words form -7. The quotient is cut towards zero, to -3, and the remainder takes the sign
    // of the dividend.
    EXPECT_EQ(divide_signed_64(&rem, &quo, 0xFFFFFFFF, 0xFFFFFFF9, 2), EXC_NONE);
    EXPECT_EQ(quo, -3);
    EXPECT_EQ(rem, -1);
    EXPECT_EQ(divide_signed_64(&rem, &quo, 0xFFFFFFFF, 0x00000000, 2), EXC_NONE);  // -2^32 / 2
    EXPECT_EQ(quo, INT32_MIN);
    // Here the dividend is +2^31, so the quotient -2^31 just fits.
    EXPECT_EQ(divide_signed_64(&rem, &quo, 0, 0x80000000, -1), EXC_NONE);
    EXPECT_EQ(quo, INT32_MIN);
    EXPECT_EQ(divide_signed_64(&rem, &quo, 0, 7, -2), EXC_NONE);
    EXPECT_EQ(quo, -3);
    EXPECT_EQ(rem, 1);
    std::mt19937_64 rng(12);
    for (int i = 0; i < 5000; ++i) {
        int64_t dividend = int64_t(rng()) >> (rng() % 64);
        int32_t divisor = int32_t(rng()) >> (rng() % 32);
        if (divisor == 0) continue;
        int64_t q = dividend / divisor;
        // The native 64-bit quotient decides whether the helper must succeed. Quotient and
        // remainder are compared only when it fits.
        bool fits = q >= INT32_MIN && q <= INT32_MAX;
        interpreter_exception_code code =
            divide_signed_64(&rem, &quo, uint32_t(uint64_t(dividend) >> 32), uint32_t(dividend), divisor);
        ASSERT_EQ(code, fits ? EXC_NONE : EXC_FIXED_DIVIDE) << dividend << " / " << divisor;
        if (fits) {
            ASSERT_EQ(quo, q);
            ASSERT_EQ(rem, dividend % divisor);
        }
    }
}

TEST_F(FixedPoint, LogicalDivide64) {
    uint32_t rem = 99, quo = 99;
    EXPECT_EQ(divide_logical_64(&rem, &quo, 0, 1, 0), EXC_FIXED_DIVIDE);
    // The quotient fits in 32 bits only while the high word is below the divisor. 3 * 2^32 / 3 is
    // 2^32, one too many; with high word 2 the next division works.
    EXPECT_EQ(divide_logical_64(&rem, &quo, 3, 0, 3), EXC_FIXED_DIVIDE);
    EXPECT_EQ(quo, 99u);
    EXPECT_EQ(divide_logical_64(&rem, &quo, 2, 7, 3), EXC_NONE);
    EXPECT_EQ(quo, uint32_t(0x200000007ull / 3));
    EXPECT_EQ(rem, uint32_t(0x200000007ull % 3));
}

TEST_F(FixedPoint, Divide128) {
    uint64_t rem = 99, quo = 99;
    EXPECT_EQ(divide_signed_128(&rem, &quo, INT64_MIN, -1), EXC_FIXED_DIVIDE);
    EXPECT_EQ(divide_signed_128(&rem, &quo, 5, 0), EXC_FIXED_DIVIDE);
    EXPECT_EQ(quo, 99u);
    EXPECT_EQ(divide_signed_128(&rem, &quo, -7, 2), EXC_NONE);
    EXPECT_EQ(int64_t(quo), -3);
    EXPECT_EQ(int64_t(rem), -1);
    EXPECT_EQ(divide_logical_128(&rem, &quo, 5, 0, 5), EXC_FIXED_DIVIDE);  // high half = divisor
    EXPECT_EQ(divide_logical_128(&rem, &quo, 0, 9, 0), EXC_FIXED_DIVIDE);
    std::mt19937_64 rng(13);
    for (int i = 0; i < 5000; ++i) {
        uint64_t divisor = rng() >> (rng() % 64);
        if (divisor == 0) continue;
        // Reducing the high half modulo the divisor keeps it below the divisor, so the quotient
        // fits in 64 bits and each round must succeed.
        uint64_t high = (rng() >> (rng() % 64)) % divisor, low = rng();
        ASSERT_EQ(divide_logical_128(&rem, &quo, high, low, divisor), EXC_NONE);
        u128 dividend = (u128(high) << 64) | low;
        ASSERT_EQ(quo, uint64_t(dividend / divisor));
        ASSERT_EQ(rem, uint64_t(dividend % divisor));
    }
}

}  // namespace
