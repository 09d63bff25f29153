// Fused multiply and add or subtract, short and long, against the host's correctly rounded fma in
// the four rounding modes: results, flags (underflow as the host detects it, after rounding) and
// the incremented flag from the toward-zero result; the NaN rules and the invalid cases by table.
#include <cmath>

#include "tests/emulator/fp/bfp_differential.h"

using namespace bfp_test;

namespace {

float f32(value_t a) { return bit_cast_to<float>(uint32_t(a)); }
double f64(value_t a) { return bit_cast_to<double>(uint64_t(a)); }

struct fused_case {
    kind k;
    bool subtract;
};

value_t host_fused(const fused_case &fc, value_t a, value_t b, value_t c) {
    if (fc.k.exp_bits == 8) {
        volatile float x = f32(a), y = f32(b), z = f32(c);
        return bit_cast_to<uint32_t>(std::fmaf(x, y, fc.subtract ? -z : z));
    }
    volatile double x = f64(a), y = f64(b), z = f64(c);
    return bit_cast_to<uint64_t>(std::fma(x, y, fc.subtract ? -z : z));
}

value_t ours_fused(const fused_case &fc, bfp_state &st, value_t a, value_t b, value_t c) {
    if (fc.k.exp_bits == 8)
        return (fc.subtract ? bfp_short_mul_sub : bfp_short_mul_add)(st, uint32_t(a), uint32_t(b), uint32_t(c));
    return (fc.subtract ? bfp_long_mul_sub : bfp_long_mul_add)(st, uint64_t(a), uint64_t(b), uint64_t(c));
}

bool zero_times_infinity(const kind &k, value_t a, value_t b) {
    return (k.magnitude(a) == 0 && k.magnitude(b) == k.exp_max() << k.frac_bits) ||
           (k.magnitude(b) == 0 && k.magnitude(a) == k.exp_max() << k.frac_bits);
}

// The NaN of a NaN result: the product's NaN (b, then a, then the default NaN of zero times
// infinity) and the addend, in the order of the operation that follows the product.
value_t expected_nan3(const fused_case &fc, value_t a, value_t b, value_t c) {
    const kind &k = fc.k;
    value_t product = 0;
    bool product_nan = true;
    if (k.is_nan(b))
        product = k.quiet(b);
    else if (k.is_nan(a))
        product = k.quiet(a);
    else if (zero_times_infinity(k, a, b))
        product = k.default_nan();
    else
        product_nan = false;
    if (fc.subtract && k.is_nan(c)) return k.quiet(c);
    if (product_nan) return product;
    if (k.is_nan(c)) return k.quiet(c);
    return k.default_nan();
}

struct result {
    value_t value;
    uint32_t flags;
};

result run_host(const fused_case &fc, uint32_t mode, value_t a, value_t b, value_t c) {
    std::fesetround(host_mode(mode));
    std::feclearexcept(FE_ALL_EXCEPT);
    value_t r = host_fused(fc, a, b, c);
    uint32_t flags = host_flags();
    std::fesetround(FE_TONEAREST);
    return {r & fc.k.mask(), flags};
}

result run_ours(const fused_case &fc, uint32_t mode, uint32_t tininess, value_t a, value_t b, value_t c) {
    bfp_state st;
    st.bfp_rounding_mode = mode;
    st.bfp_tininess_mode = tininess;
    value_t r = ours_fused(fc, st, a, b, c);
    return {r & fc.k.mask(), st.bfp_exception_flags};
}

bool check_fused(const fused_case &fc, value_t a, value_t b, value_t c) {
    const kind &k = fc.k;
    const result toward_zero = run_host(fc, BFP_ROUND_TO_ZERO, a, b, c);
    for (uint32_t mode = 0; mode < 4; ++mode) {
        const result host = run_host(fc, mode, a, b, c);
        const result ours = run_ours(fc, mode, BFP_TININESS_BEFORE_ROUNDING, a, b, c);
        const result after = run_ours(fc, mode, BFP_TININESS_AFTER_ROUNDING, a, b, c);
        auto where = [&] {
            return std::string(fc.subtract ? "mul_sub" : "mul_add") + " width " + std::to_string(k.width()) + " mode " +
                   std::to_string(mode) + " a=" + hex(a) + " b=" + hex(b) + " c=" + hex(c);
        };
        const value_t expected = k.is_nan(host.value) ? expected_nan3(fc, a, b, c) : host.value;
        EXPECT_EQ(hex(ours.value), hex(expected)) << where();
        // Zero times infinity is invalid also with a quiet NaN addend, where the host stays quiet.
        const uint32_t host_flags = host.flags | (zero_times_infinity(k, a, b) ? BFP_FLAG_INVALID : 0);
        EXPECT_EQ(ours.flags & HOST_FLAGS, host_flags & HOST_FLAGS) << where();
        EXPECT_EQ(after.flags & BFP_FLAG_UNDERFLOW, host.flags & BFP_FLAG_UNDERFLOW) << where();
        if (k.magnitude(ours.value) != k.min_normal()) {
            EXPECT_EQ(ours.flags & BFP_FLAG_UNDERFLOW, host.flags & BFP_FLAG_UNDERFLOW) << where();
        }
        const bool incremented =
            (host.flags & BFP_FLAG_INEXACT) && !(host.flags & BFP_FLAG_INVALID) && host.value != toward_zero.value;
        EXPECT_EQ(bool(ours.flags & BFP_FLAG_INCREMENTED), incremented) << where();
        if (::testing::Test::HasFailure()) return false;
    }
    return true;
}

class BfpFused : public ::testing::TestWithParam<fused_case> {};

// Random and boundary operands, and addends close to minus the product (cancellation, results
// near zero and in the subnormal range).
TEST_P(BfpFused, MatchesTheHostFma) {
    const fused_case &fc = GetParam();
    generator gen(0xF05ED + fc.k.width() + (fc.subtract ? 1 : 0));
    const int count = random_count(6000);
    for (int i = 0; i < count; ++i) {
        value_t a = gen.value(fc.k), b = gen.related(fc.k, a, '*'), c;
        switch (gen.below(3)) {
        case 0: c = gen.value(fc.k); break;
        case 1: c = gen.related(fc.k, a, '+'); break;
        default: {
            // Minus the rounded product, with a few low bits changed.
            bfp_state st;
            value_t p = fc.k.exp_bits == 8 ? value_t(bfp_short_mul(st, uint32_t(a), uint32_t(b)))
                                           : value_t(bfp_long_mul(st, uint64_t(a), uint64_t(b)));
            c = (p ^ (fc.subtract ? 0 : fc.k.sign_bit()) ^ gen.below(4)) & fc.k.mask();
            break;
        }
        }
        if (!check_fused(fc, a, b, c)) return;
    }
}

INSTANTIATE_TEST_SUITE_P(All, BfpFused,
                         ::testing::Values(fused_case{SHORT, false}, fused_case{SHORT, true}, fused_case{LONG, false},
                                           fused_case{LONG, true}),
                         [](const ::testing::TestParamInfo<fused_case> &info) {
                             return std::string(info.param.k.exp_bits == 8 ? "short" : "long") +
                                    (info.param.subtract ? "_sub" : "_add");
                         });

// The product is not rounded before the addition: (1 + 2^-23) squared minus (1 + 2^-22) keeps the
// 2^-46 term that a rounded product loses.
TEST(BfpFusedCases, ProductIsExact) {
    bfp_state st;
    const uint32_t a = 0x3F800001, c = 0x3F800002;
    EXPECT_EQ(bfp_short_mul_sub(st, a, a, c), 0x28800000u);
    EXPECT_EQ(st.bfp_exception_flags, 0u);
    bfp_state twice;
    EXPECT_EQ(bfp_short_sub(twice, bfp_short_mul(twice, a, a), c), 0u);
}

TEST(BfpFusedCases, NaNsAndInvalidOperations) {
    const uint32_t one = 0x3F800000, inf = 0x7F800000, zero = 0, qnan_a = 0x7FC0000A, qnan_b = 0x7FC0000B,
                   qnan_c = 0x7FC0000C, snan_c = 0x7F80000C, snan_b = 0x7F80000B;
    struct {
        bool subtract;
        uint32_t a, b, c, result;
        bool invalid;
    } cases[] = {
        {false, qnan_a, qnan_b, qnan_c, qnan_b, false},  // add: b, a, c
        {false, qnan_a, one, qnan_c, qnan_a, false},
        {false, one, one, qnan_c, qnan_c, false},
        {true, qnan_a, qnan_b, qnan_c, qnan_c, false},  // subtract: c first
        {true, qnan_a, qnan_b, one, qnan_b, false},
        {false, one, snan_b, one, 0x7FC0000B, true},
        {false, one, one, snan_c, 0x7FC0000C, true},
        {false, zero, inf, one, BFP_SHORT_DEFAULT_NAN, true},  // zero times infinity
        {false, zero, inf, qnan_c, BFP_SHORT_DEFAULT_NAN, true},
        {true, zero, inf, qnan_c, qnan_c, true},
        {false, inf, one, 0xFF800000, BFP_SHORT_DEFAULT_NAN, true},  // infinity minus infinity
        {true, inf, one, inf, BFP_SHORT_DEFAULT_NAN, true},
        {true, inf, one, 0xFF800000, inf, false},
        {false, one, one, inf, inf, false},
        {true, zero, one, zero, 0, false},         // +0 - +0
        {false, 0x80000000, one, zero, 0, false},  // -0 + +0
        {false, 0x80000000, one, 0x80000000, 0x80000000, false},
    };
    for (const auto &c : cases) {
        bfp_state st;
        uint32_t r = (c.subtract ? bfp_short_mul_sub : bfp_short_mul_add)(st, c.a, c.b, c.c);
        EXPECT_EQ(r, c.result) << std::hex << c.a << " " << c.b << " " << c.c;
        EXPECT_EQ(bool(st.bfp_exception_flags & BFP_FLAG_INVALID), c.invalid) << std::hex << c.a << " " << c.c;
    }
    // An exact zero sum of opposite signs is -0 when rounding toward -infinity.
    bfp_state down;
    down.bfp_rounding_mode = BFP_ROUND_DOWN;
    EXPECT_EQ(bfp_long_mul_sub(down, 0x3FF0000000000000, 0x4000000000000000, 0x4000000000000000), 0x8000000000000000u);
}

}  // namespace
