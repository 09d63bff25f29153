// The decisions of this system's BFP arithmetic by table: the incremented flag, NaN preference
// and quietening, default NaNs, tininess before rounding, overflow by rounding mode, ties away
// from zero, integer conversions at their limits, and the values -1 and 0.
#include <gtest/gtest.h>

#include "emulator/fp/bfp.h"

namespace {

// INC joins INX when the delivered magnitude is larger than the truncated one, so INX alone means
// that the extra bits were dropped. The tests compare the whole flag set, which makes a surplus
// flag fail like a lacking one.
constexpr uint32_t INX = BFP_FLAG_INEXACT, INC = BFP_FLAG_INCREMENTED, UNF = BFP_FLAG_UNDERFLOW,
                   OVF = BFP_FLAG_OVERFLOW, INV = BFP_FLAG_INVALID, DIV = BFP_FLAG_DIVIDE_BY_ZERO;
// The two nearest modes differ just on ties. The directed modes depend on the sign: RP enlarges a
// positive magnitude and truncates a negative one, RM does the reverse.
constexpr uint32_t RNE = BFP_ROUND_NEAREST_EVEN, RZ = BFP_ROUND_TO_ZERO, RP = BFP_ROUND_UP, RM = BFP_ROUND_DOWN,
                   RNA = BFP_ROUND_NEAREST_AWAY;

// Changes the rounding mode alone. The cases rely on the other defaults: clear flags, and tininess
// detected before rounding.
bfp_state state(uint32_t mode) {
    bfp_state st;
    st.bfp_rounding_mode = mode;
    return st;
}

// Operands and results are raw bit patterns, so that -0 and NaN fractions can be told apart.
// One-operand cases put 0 in b, which short_op does not pass on.
struct short_case {
    const char *what;
    char op;
    uint32_t mode, a, b, result, flags;
};

uint32_t short_op(bfp_state &st, char op, uint32_t a, uint32_t b) {
    switch (op) {
    case '+': return bfp_short_add(st, a, b);
    case '-': return bfp_short_sub(st, a, b);
    case '*': return bfp_short_mul(st, a, b);
    case '/': return bfp_short_div(st, a, b);
    case 'q': return bfp_short_sqrt(st, a);
    case 'i': return bfp_short_round_to_int(st, a);
    // The table's 'c' lands here, as would an unlisted letter. The cast turns a negative integer
    // into its two's-complement pattern, -2 into FFFFFFFE, to fit the result field.
    default: return uint32_t(bfp_short_to_int32(st, a));
    }
}

// Just above 1 a short value steps by 2^-23, so 1 + 2^-24 is a tie: nearest even keeps 3F800000,
// while ties away and toward +inf give 3F800001. Adding 3 x 2^-25 passes the half and goes up in
// nearest mode. Overflow toward zero stops at the largest finite value without INC; going to
// infinity counts as an increment.
TEST(BfpCases, ShortOperations) {
    // Underflow needs a result that is both tiny and inexact. Half of 2^-126 is the exact
    // subnormal 00400000 and raises nothing. 3F7FFFFF x 00800000 is 2^-126 - 2^-150, a tie that
    // goes to 00800000 and still reports UNF. An integer conversion out of range saturates with
    // INV and without INX, but -2^31 itself fits.
    const short_case cases[] = {
        {"1 + 2^-24 to nearest: truncated", '+', RNE, 0x3F800000, 0x33800000, 0x3F800000, INX},
        {"1 + 2^-24 toward +inf", '+', RP, 0x3F800000, 0x33800000, 0x3F800001, INX | INC},
        {"1 + 2^-24 ties away", '+', RNA, 0x3F800000, 0x33800000, 0x3F800001, INX | INC},
        {"1 + 3 x 2^-25 to nearest", '+', RNE, 0x3F800000, 0x33C00000, 0x3F800001, INX | INC},
        {"1 + 2^-24 toward -inf", '+', RM, 0x3F800000, 0x33800000, 0x3F800000, INX},
        {"-1 - 2^-24 toward -inf", '-', RM, 0xBF800000, 0x33800000, 0xBF800001, INX | INC},
        {"x - x toward -inf is -0", '-', RM, 0x3F800000, 0x3F800000, 0x80000000, 0},
        {"x - x to nearest is +0", '-', RNE, 0x3F800000, 0x3F800000, 0x00000000, 0},
        {"0 x inf", '*', RNE, 0x00000000, 0x7F800000, 0x7FFFFFFF, INV},
        {"inf - inf", '+', RNE, 0x7F800000, 0xFF800000, 0x7FFFFFFF, INV},
        {"0 / 0", '/', RNE, 0x00000000, 0x80000000, 0x7FFFFFFF, INV},
        {"inf / inf", '/', RNE, 0xFF800000, 0x7F800000, 0x7FFFFFFF, INV},
        {"sqrt -1", 'q', RNE, 0xBF800000, 0, 0x7FFFFFFF, INV},
        {"sqrt -0", 'q', RNE, 0x80000000, 0, 0x80000000, 0},
        {"-1 / 0", '/', RNE, 0xBF800000, 0x00000000, 0xFF800000, DIV},
        {"-1 / -0", '/', RNE, 0xBF800000, 0x80000000, 0x7F800000, DIV},
        {"max x 2 to nearest", '*', RNE, 0x7F7FFFFF, 0x40000000, 0x7F800000, OVF | INX | INC},
        {"max x 2 toward zero", '*', RZ, 0x7F7FFFFF, 0x40000000, 0x7F7FFFFF, OVF | INX},
        {"-max x 2 toward +inf", '*', RP, 0xFF7FFFFF, 0x40000000, 0xFF7FFFFF, OVF | INX},
        {"-max x 2 toward -inf", '*', RM, 0xFF7FFFFF, 0x40000000, 0xFF800000, OVF | INX | INC},
        {"smallest subnormal halved", '*', RNE, 0x00000001, 0x3F000000, 0x00000000, UNF | INX},
        {"smallest subnormal halved, ties away", '*', RNA, 0x00000001, 0x3F000000, 0x00000001, UNF | INX | INC},
        {"smallest subnormal halved toward +inf", '*', RP, 0x00000001, 0x3F000000, 0x00000001, UNF | INX | INC},
        {"halfway below the smallest normal", '*', RNE, 0x3F7FFFFF, 0x00800000, 0x00800000, UNF | INX | INC},
        // (1 - 2^-46) x 2^-126 is tiny before rounding and rounds up to the smallest normal.
        {"tiny before rounding", '*', RNE, 0x3F7FFFFE, 0x00800001, 0x00800000, UNF | INX | INC},
        {"exact subnormal: no underflow", '*', RNE, 0x00800000, 0x3F000000, 0x00400000, 0},
        {"round 2.5 to nearest even", 'i', RNE, 0x40200000, 0, 0x40000000, INX},
        {"round 2.5 ties away", 'i', RNA, 0x40200000, 0, 0x40400000, INX | INC},
        {"round -2.5 ties away", 'i', RNA, 0xC0200000, 0, 0xC0400000, INX | INC},
        {"round 0.5 to nearest even", 'i', RNE, 0x3F000000, 0, 0x00000000, INX},
        {"round 0.5 ties away", 'i', RNA, 0x3F000000, 0, 0x3F800000, INX | INC},
        {"round 0.3 toward +inf", 'i', RP, 0x3E99999A, 0, 0x3F800000, INX | INC},
        {"round -0.3 toward +inf", 'i', RP, 0xBE99999A, 0, 0x80000000, INX},
        {"round -0.3 toward -inf", 'i', RM, 0xBE99999A, 0, 0xBF800000, INX | INC},
        {"int32 of 2.5 ties away", 'c', RNA, 0x40200000, 0, 3, INX | INC},
        {"int32 of -2.5 to nearest", 'c', RNE, 0xC0200000, 0, uint32_t(-2), INX},
        {"int32 of -1", 'c', RNE, 0xBF800000, 0, uint32_t(-1), 0},
        {"int32 of -0", 'c', RNE, 0x80000000, 0, 0, 0},
        {"int32 of 2^31", 'c', RNE, 0x4F000000, 0, 0x7FFFFFFF, INV},
        {"int32 of -2^31", 'c', RNE, 0xCF000000, 0, 0x80000000, 0},
        {"int32 of -inf", 'c', RNE, 0xFF800000, 0, 0x80000000, INV},
        {"int32 of a negative NaN", 'c', RNE, 0xFFC00000, 0, 0x7FFFFFFF, INV},
    };
    for (const short_case &c : cases) {
        // Flags accumulate in a state, so each case gets a fresh one; an INX left by an earlier
        // case would spoil one that expects 0.
        bfp_state st = state(c.mode);
        EXPECT_EQ(short_op(st, c.op, c.a, c.b), c.result) << c.what;
        EXPECT_EQ(st.bfp_exception_flags, c.flags) << c.what;
    }
}

// This is the table's tiny product, (1 - 2^-46) x 2^-126, judged after rounding to 24 bits with an
// unlimited exponent. That gives 2^-126, the smallest normal value and no longer tiny, so UNF
// disappears while the result, INX and INC stay.
TEST(BfpCases, TininessAfterRoundingIsKeptForComparison) {
    bfp_state st = state(RNE);
    st.bfp_tininess_mode = BFP_TININESS_AFTER_ROUNDING;
    EXPECT_EQ(bfp_short_mul(st, 0x3F7FFFFE, 0x00800001), 0x00800000u);
    EXPECT_EQ(st.bfp_exception_flags, INX | INC);
}

// NaN preference: second signalling, first signalling, second, first; the choice made quiet.
TEST(BfpCases, NanPreferenceInEveryFormat) {
    // Making a NaN quiet sets the top fraction bit and keeps the others, so 7F800001 becomes
    // 7FC00001. The last digit of the result shows which operand was chosen.
    struct nan_case {
        const char *what;
        uint32_t a, b, result, flags;
    } cases[] = {
        {"signalling first, quiet second", 0x7F800001, 0x7FC00002, 0x7FC00001, INV},
        {"quiet first, signalling second", 0x7FC00001, 0xFF800002, 0xFFC00002, INV},
        {"quiet first, number second", 0x7FC00003, 0x3F800000, 0x7FC00003, 0},
        {"number first, quiet second", 0x3F800000, 0xFFC00004, 0xFFC00004, 0},
        {"two signalling", 0x7F800001, 0x7F800002, 0x7FC00002, INV},
        {"two quiet", 0x7FC00001, 0x7FC00002, 0x7FC00002, 0},
        {"signalling and infinity", 0x7F800005, 0x7F800000, 0x7FC00005, INV},
    };
    for (const nan_case &c : cases) {
        // A NaN operand decides the result whatever the operator. For subtraction this also means
        // that the second operand's sign is not flipped: FF800002 comes back as FFC00002.
        for (char op : {'+', '-', '*', '/'}) {
            bfp_state st;
            EXPECT_EQ(short_op(st, op, c.a, c.b), c.result) << c.what << " " << op;
            EXPECT_EQ(st.bfp_exception_flags, c.flags) << c.what << " " << op;
        }
        // The same fraction bits at the top of the long and extended fractions.
        auto to_long = [](uint32_t v) {
            // The long fraction has 52 bits against 23, so a shift of 29 lines up the leading bits
            // and moves the quiet bit from 22 to 51. Forcing the exponent to ones turns the
            // ordinary operand 3F800000 into infinity, which is still no NaN, so the expected
            // choice holds.
            return (uint64_t(v >> 31) << 63) | 0x7FF0000000000000 | (uint64_t(v & 0x7FFFFF) << 29);
        };
        auto to_ext = [](uint32_t v) {
            // The high doubleword holds the top 48 of the 112 fraction bits, so the shift is 48 -
            // 23 = 25.
            return bfp_ext{(uint64_t(v >> 31) << 63) | 0x7FFF000000000000 | (uint64_t(v & 0x7FFFFF) << 25), 0};
        };
        // With one shared state, INV left by the long addition would hide an extended
        // multiplication that failed to raise it.
        bfp_state st_long, st_ext;
        EXPECT_EQ(bfp_long_add(st_long, to_long(c.a), to_long(c.b)), to_long(c.result)) << c.what;
        EXPECT_EQ(st_long.bfp_exception_flags, c.flags) << c.what;
        EXPECT_EQ(bfp_ext_mul(st_ext, to_ext(c.a), to_ext(c.b)), to_ext(c.result)) << c.what;
        EXPECT_EQ(st_ext.bfp_exception_flags, c.flags) << c.what;
    }
}

// An invalid operation on operands that are not NaNs delivers the positive NaN with its whole
// fraction set, whatever their signs. The calls cover the root of -1, inf - inf and 0 / -0.
TEST(BfpCases, DefaultNanHasEveryFractionBitOne) {
    bfp_state st;
    EXPECT_EQ(bfp_long_sqrt(st, 0xBFF0000000000000), 0x7FFFFFFFFFFFFFFFu);
    EXPECT_EQ(bfp_ext_sub(st, bfp_ext{0x7FFF000000000000, 0}, bfp_ext{0x7FFF000000000000, 0}), BFP_EXT_DEFAULT_NAN);
    EXPECT_EQ(bfp_ext_div(st, bfp_ext{0, 0}, bfp_ext{0x8000000000000000, 0}), BFP_EXT_DEFAULT_NAN);
    // The zero divisor must not add DIV: 0 / -0 is invalid, not a division by zero.
    EXPECT_EQ(st.bfp_exception_flags, INV);
}

TEST(BfpCases, ConversionsOfNans) {
    bfp_state st;
    // Fraction bit 0 moves up 29 places to 20000000, and the added quiet bit supplies the 8 after
    // 7FF.
    EXPECT_EQ(bfp_short_to_long(st, 0x7F800001), 0x7FF8000020000000u);
    EXPECT_EQ(st.bfp_exception_flags, INV);
    st = bfp_state{};
    EXPECT_EQ(bfp_long_to_short(st, 0xFFF8000020000000), 0xFFC00001u);
    EXPECT_EQ(st.bfp_exception_flags, 0u);
    // The fraction moves up 60 places and crosses the doubleword boundary, so its last digit 1
    // becomes the first digit of the low doubleword. The leading 4 marks a signalling NaN and
    // turns into C with the quiet bit.
    EXPECT_EQ(bfp_long_to_ext(st, 0x7FF4000000000001), (bfp_ext{0x7FFFC00000000000, 0x1000000000000000}));
    EXPECT_EQ(bfp_ext_to_short(st, bfp_ext{0x7FFF400000000000, 0}), 0x7FE00000u);
    EXPECT_EQ(st.bfp_exception_flags, INV);
    st = bfp_state{};
    EXPECT_EQ(bfp_long_to_int32(st, 0x41E0000000000000), INT32_MAX);  // 2^31
    EXPECT_EQ(st.bfp_exception_flags, INV);
    st = bfp_state{};
    EXPECT_EQ(bfp_long_to_int32(st, 0xFFF8000000000000), INT32_MAX);
    EXPECT_EQ(bfp_ext_to_int64(st, bfp_ext{0xFFFF800000000000, 0}), INT64_MAX);
    // The negative limit lies one further from zero than INT64_MAX, so this value is in range; the
    // INV checked next comes from the two NaN conversions above.
    EXPECT_EQ(bfp_long_to_int64(st, 0xC3E0000000000000), INT64_MIN);  // -2^63 exactly
    EXPECT_EQ(st.bfp_exception_flags, INV);
}

// Less-than raises INV for a quiet NaN as well, equality just for a signalling one, so they need
// separate states.
TEST(BfpCases, ComparisonsWithNans) {
    bfp_state lt, eq;
    EXPECT_FALSE(bfp_short_lt(lt, 0x7FC00000, 0x3F800000));
    EXPECT_EQ(lt.bfp_exception_flags, INV);
    EXPECT_FALSE(bfp_short_eq(eq, 0x7FC00000, 0x3F800000));
    EXPECT_EQ(eq.bfp_exception_flags, 0u);
    // Identical bits still compare unequal when they are a NaN. The flags of eq were clear until
    // here, so INV belongs to this call.
    EXPECT_FALSE(bfp_short_eq(eq, 0x7F800001, 0x7F800001));
    EXPECT_EQ(eq.bfp_exception_flags, INV);
    // The two zeros are equal and neither is less than the other, though their bits differ;
    // comparing raw patterns would fail here.
    bfp_state zeros;
    EXPECT_TRUE(bfp_short_eq(zeros, 0x80000000, 0));
    EXPECT_FALSE(bfp_short_lt(zeros, 0x80000000, 0));
    EXPECT_TRUE(bfp_ext_eq(zeros, bfp_ext{0x8000000000000000, 0}, bfp_ext{0, 0}));
    EXPECT_EQ(zeros.bfp_exception_flags, 0u);
}

// One state runs through the ten conversions, so the single flag check at the end requires all of
// them to be exact. Zero is the input without a leading one bit to normalise on.
TEST(BfpCases, MinusOneAndZeroConvertExactly) {
    bfp_state st;
    EXPECT_EQ(int32_to_bfp_short(st, -1), 0xBF800000u);
    EXPECT_EQ(int64_to_bfp_long(st, -1), 0xBFF0000000000000u);
    EXPECT_EQ(int32_to_bfp_ext(st, -1), (bfp_ext{0xBFFF000000000000, 0}));
    EXPECT_EQ(int64_to_bfp_ext(st, -1), (bfp_ext{0xBFFF000000000000, 0}));
    EXPECT_EQ(int64_to_bfp_short(st, 0), 0u);
    EXPECT_EQ(int32_to_bfp_long(st, 0), 0u);
    EXPECT_EQ(int64_to_bfp_ext(st, 0), (bfp_ext{0, 0}));
    EXPECT_EQ(bfp_ext_to_int32(st, bfp_ext{0xBFFF000000000000, 0}), -1);
    // The sign of -0 is lost in an integer, yet that does not count as inexact.
    EXPECT_EQ(bfp_ext_to_int64(st, bfp_ext{0x8000000000000000, 0}), 0);
    EXPECT_EQ(bfp_long_to_int64(st, 0xBFF0000000000000), -1);
    EXPECT_EQ(st.bfp_exception_flags, 0u);
}

TEST(BfpCases, ExtendedTiesAndIncrement) {
    // The last bit of an extended 1 is worth 2^-112, so half of it is 2^-113, with the exponent
    // field X'3FFF' - X'71' = X'3F8E'.
    const bfp_ext one{0x3FFF000000000000, 0}, half_ulp{0x3F8E000000000000, 0}, next{0x3FFF000000000000, 1};
    bfp_state even = state(RNE), away = state(RNA), up = state(RP);
    // The last bit of one is 0, which makes it the even neighbour: the tie stays there and INC is
    // absent.
    EXPECT_EQ(bfp_ext_add(even, one, half_ulp), one);
    EXPECT_EQ(even.bfp_exception_flags, INX);
    EXPECT_EQ(bfp_ext_add(away, one, half_ulp), next);
    EXPECT_EQ(away.bfp_exception_flags, INX | INC);
    EXPECT_EQ(bfp_ext_add(up, one, half_ulp), next);
    EXPECT_EQ(up.bfp_exception_flags, INX | INC);
    bfp_state over = state(RNE);
    // This is the largest finite value. Doubling it overflows, and nearest mode delivers infinity,
    // a larger magnitude and so an increment.
    const bfp_ext max{0x7FFEFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF};
    EXPECT_EQ(bfp_ext_add(over, max, max), (bfp_ext{0x7FFF000000000000, 0}));
    EXPECT_EQ(over.bfp_exception_flags, OVF | INX | INC);
    bfp_state round = state(RNA);
    // The operand is -2 x 1.25 and the result -2 x 1.5 = -3: INC refers to the magnitude, although
    // the value itself falls.
    EXPECT_EQ(bfp_ext_round_to_int(round, bfp_ext{0xC000400000000000, 0}), (bfp_ext{0xC000800000000000, 0}));  // -2.5
    EXPECT_EQ(round.bfp_exception_flags, INX | INC);
}

}  // namespace
