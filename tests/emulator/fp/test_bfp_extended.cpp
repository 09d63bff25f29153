// Extended BFP operations against the compiler's __float128 (libgcc's soft-fp, which honours the
// host rounding mode and raises the host flags; libquadmath for the square root) in all four
// rounding modes; conversions to integers and rounding to an integral value against an exact
// reference built on 128-bit integers.
#include <quadmath.h>

#include "emulator/cpu/multiprecision.h"
#include "tests/emulator/fp/bfp_differential.h"

using namespace bfp_test;

namespace {

using quad = __float128;

// Operands and results travel as 128-bit patterns in value_t. These helpers reinterpret the bits
// and do not convert the number, so the sign of a zero and the fraction of a NaN survive.
quad q(value_t v) { return bit_cast_to<quad>(v); }
value_t bits(quad v) { return bit_cast_to<value_t>(v); }
// The high doubleword is the upper half of the pattern; image joins the halves again, so
// image(ext(v)) gives back v.
bfp_ext ext(value_t v) { return bfp_ext{uint64_t(v >> 64), uint64_t(v)}; }
value_t image(bfp_ext e) { return value_t(e.high) << 64 | e.low; }
float f32(value_t a) { return bit_cast_to<float>(uint32_t(a)); }
double f64(value_t a) { return bit_cast_to<double>(uint64_t(a)); }

// Gives the numeric value of a pattern. The exponent width selects the format, and a kind with
// another exponent width is read as a signed integer of 32 or 64 bits. The widening is exact,
// since 24, 53 or 64 significant bits fit into the 113 of a quad.
quad wide(kind k, value_t v) {
    if (k.exp_bits == 8) return f32(v);
    if (k.exp_bits == 11) return f64(v);
    if (k.exp_bits == 15) return q(v);
    // The unsigned step keeps the low 32 bits before they are read as signed, so FFFFFFFF becomes
    // -1.
    if (k.width() == 32) return int32_t(uint32_t(v));
    return int64_t(uint64_t(v));
}
// Doubling the exact value avoids a division: 2.5 between the candidates 2 and 3 gives 5 == 2 + 3.
bool halfway_of(quad exact, kind k, value_t toward_zero, value_t away) {
    return 2 * exact == wide(k, toward_zero) + wide(k, away);
}

// A sum is halfway when its exact rounding error (Knuth's two-sum, in nearest mode) is half the
// distance between the two candidates.
bool halfway_sum(quad a, quad b, value_t toward_zero, value_t away) {
    volatile quad x = a, y = b;
    // Here s is the rounded sum and e what rounding lost. For 1 + 2^-113, s = 1, bb = 0 and e =
    // 2^-113, which is half of the 2^-112 between 1 and the next value, so this is a tie.
    quad s = x + y, bb = s - x, e = (x - (s - bb)) + (y - bb);
    quad z = q(toward_zero), w = q(away);
    // Unless s is one of the two candidates, e is measured from some other value and says nothing
    // about the gap between them.
    return (s == z || s == w) && fabsq(e) == fabsq(w - z) / 2;
}

// A value exactly halfway between two integers (only asked for values below 2^64).
bool half_fraction(quad v) {
    // The conversion truncates toward zero, so f keeps the sign of v: -2.5 leaves -0.5, which is
    // why the magnitude is compared.
    quad f = v - quad(__int128(v));
    return fabsq(f) == quad(0.5);
}

// The integer nearest a finite value by the host rounding mode, with the fraction dropped.
__int128 round_integer(quad v, quad &fraction) {
    // Truncation gives fraction the sign of v and a magnitude below 1, which the branches below
    // depend on. The caller must ensure that v is finite and fits in __int128; the conversion is
    // undefined otherwise.
    __int128 t = __int128(v);
    fraction = v - quad(t);
    bool odd = t & 1;
    switch (std::fegetround()) {
    case FE_TOWARDZERO: break;
    case FE_UPWARD:
        // A negative value has already been rounded up by the truncation, and an exact integer
        // must not move.
        if (fraction > 0) ++t;
        break;
    case FE_DOWNWARD:
        if (fraction < 0) --t;
        break;
    default:
        // Above one half, or at one half with an odd t, the integer moves one step away from zero:
        // 2.5 stays at 2, 3.5 becomes 4 and -3.5 becomes -4.
        if (fabsq(fraction) > quad(0.5) || (fabsq(fraction) == quad(0.5) && odd)) t += fraction > 0 ? 1 : -1;
        break;
    }
    // At this point fraction holds what truncation removed, not the distance to t, so the callers
    // use it just to tell exact from inexact.
    return t;
}

value_t reference_to_int(value_t a, int width) {
    quad v = q(a), fraction = 0;
    // The bound keeps the __int128 conversion defined and rejects infinity as well. Values beyond
    // it lie outside both integer widths anyway.
    bool valid = !isnanq(v) && fabsq(v) < quad(0x1p100);
    __int128 t = valid ? round_integer(v, fraction) : 0;
    __int128 limit = __int128(1) << (width - 1);
    // The quad arithmetic above can raise host flags of its own; they are cleared so that the
    // flags left behind describe the conversion alone.
    std::feclearexcept(FE_ALL_EXCEPT);
    // The range is checked after rounding. For 32 bits, 2^31 - 0.5 becomes 2^31 in nearest mode
    // and is invalid, but toward zero it becomes 2^31 - 1 and is merely inexact. The negative
    // limit itself is accepted.
    if (!valid || t >= limit || t < -limit) {
        std::feraiseexcept(FE_INVALID);
        return 0;
    }
    if (fraction != 0) std::feraiseexcept(FE_INEXACT);
    // A negative t is sign-extended across the 128 bits of value_t.
    return value_t(t);
}

value_t reference_round_to_int(value_t a, value_t) {
    quad v = q(a), fraction = 0;
    if (isnanq(v)) {
        // The NaN goes back unchanged; its quiet form comes from nan_ext1 in the same table row.
        if (EXTENDED.is_signaling(a)) std::feraiseexcept(FE_INVALID);
        return a;
    }
    // From 2^112 on, the 113-bit significand has no fraction bits left, so the value is already
    // integral. The exit also keeps larger values away from the __int128 conversion.
    if (fabsq(v) >= quad(0x1p112) || isinfq(v)) return a;
    __int128 t = round_integer(v, fraction);
    std::feclearexcept(FE_ALL_EXCEPT);
    if (fraction != 0) std::feraiseexcept(FE_INEXACT);
    quad r = quad(t);
    // An integer has no negative zero, so the sign is taken from the operand: -0.3 toward +inf
    // gives t = 0 and the result -0.
    return bits(r == 0 ? copysignq(0, v) : r);
}

// The square root, correctly rounded: libquadmath's sqrtq is only nearly so, so its result
// picks the neighbourhood and exact integer comparisons of squares pick the value.
struct exact_value {
    value_t m;  // value = m * 2^e
    int e;
};
// Meant for finite values; the sign is ignored. A field of 0 is a subnormal, with the exponent of
// field 1 and no implied leading bit. For 1.0 the field is 16383, so m = 2^112 and e = -112.
exact_value decode(value_t v) {
    int field = int(EXTENDED.exp_of(v));
    value_t frac = EXTENDED.frac_of(v);
    if (field == 0) return {frac, 1 - 16383 - 112};
    return {frac | value_t(1) << 112, field - 16383 - 112};
}
// The words run from most to least significant, so the value fills the last four.
mp256 wide256(value_t v) {
    return mp256{{0, 0, 0, 0, uint32_t(v >> 96), uint32_t(v >> 64), uint32_t(v >> 32), uint32_t(v)}};
}
// The sign of x*x - a for x = (lo + hi) / 2 (hi = lo for x = lo), all positive and finite.
int compare_square(value_t lo, value_t hi, value_t a) {
    exact_value l = decode(lo), h = decode(hi), r = decode(a);
    // lo + hi = n * 2^e, so x = n * 2^(e - 1) and x * x = n * n * 2^(2e - 2).
    int e = std::min(l.e, h.e);
    // In the calls below lo and hi are equal or neighbours, so their exponents differ by at most
    // 1. The aligned terms stay below 2^114 and the sum below 2^115, which fits value_t.
    value_t n = (l.m << (l.e - e)) + (h.m << (h.e - e));
    mp128 n128{{uint32_t(n >> 96), uint32_t(n >> 64), uint32_t(n >> 32), uint32_t(n)}};
    mp256 square = mp128_mul_wide(n128, n128), other = wide256(r.m);
    // For a = lo = hi = 1, e = -112 and n = 2^113, so the square is 2^226. The shift is -112 + 226
    // = 114, and 2^112 shifted by 114 is 2^226 too: equal.
    int shift = r.e - (2 * e - 2);
    // The side with the larger exponent is shifted left; shifting the other one right would drop
    // bits and the comparison would no longer be exact.
    if (shift >= 0)
        other = mp256_shl(other, shift);
    else
        square = mp256_shl(square, -shift);
    return mp256_ucmp(square, other);
}
value_t reference_sqrt(value_t a, value_t) {
    quad x = q(a);
    if (isnanq(x)) {
        if (EXTENDED.is_signaling(a)) std::feraiseexcept(FE_INVALID);
        return a;
    }
    // Both zeros and +inf are their own roots and raise no flag. This must come before the
    // negative test, and -0 keeps its sign.
    if (x == 0 || (isinfq(x) && x > 0)) return a;
    if (x < 0) {
        std::feraiseexcept(FE_INVALID);
        return EXTENDED.default_nan();
    }
    // The estimate is made in nearest mode whatever mode is under test; the saved mode is restored
    // and later selects the final rounding.
    int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    // Neighbouring positive values have consecutive patterns, so this steps two values down. The
    // loops then bring low to the largest value whose square does not exceed a, whichever way the
    // estimate was off.
    value_t low = bits(sqrtq(x)) - 2;
    std::fesetround(mode);
    while (compare_square(low + 1, low + 1, a) <= 0) ++low;
    while (compare_square(low, low, a) > 0) --low;
    bool exact = compare_square(low, low, a) == 0;
    value_t r = low;
    // Truncation and rounding toward -inf keep low. Nearest mode squares the midpoint of low and
    // low + 1, and a negative sign puts the root above it. A tie cannot occur: the midpoint has
    // 114 significant bits, so its square needs more than the 113 that a can hold.
    if (!exact && (mode == FE_UPWARD || (mode == FE_TONEAREST && compare_square(low, low + 1, a) < 0))) r = low + 1;
    // The estimate may have raised flags, so they are cleared and INEXACT is raised from the exact
    // comparison.
    std::feclearexcept(FE_ALL_EXCEPT);
    if (!exact) std::feraiseexcept(FE_INEXACT);
    return r;
}

// The volatile operands make the addition happen at run time, under the current rounding mode and
// with its flags raised, not as a constant folded by the compiler. The other host_ functions use
// them for the same reason.
value_t host_add(value_t a, value_t b) {
    volatile quad x = q(a), y = q(b);
    return bits(x + y);
}
value_t host_sub(value_t a, value_t b) {
    volatile quad x = q(a), y = q(b);
    return bits(x - y);
}
value_t host_mul(value_t a, value_t b) {
    volatile quad x = q(a), y = q(b);
    return bits(x * y);
}
value_t host_div(value_t a, value_t b) {
    volatile quad x = q(a), y = q(b);
    return bits(x / y);
}
// The narrowing cast is the operation being measured: it rounds by the host mode, and the 32-bit
// pattern is returned zero-extended.
value_t host_to_short(value_t a, value_t) {
    volatile quad x = q(a);
    return bit_cast_to<uint32_t>(float(x));
}
value_t host_to_long(value_t a, value_t) {
    volatile quad x = q(a);
    return bit_cast_to<uint64_t>(double(x));
}
value_t host_from_short(value_t a, value_t) {
    volatile float x = f32(a);
    return bits(quad(x));
}
value_t host_from_long(value_t a, value_t) {
    volatile double x = f64(a);
    return bits(quad(x));
}
value_t host_from_int32(value_t a, value_t) {
    volatile int32_t x = int32_t(uint32_t(a));
    return bits(quad(x));
}
value_t host_from_int64(value_t a, value_t) {
    volatile int64_t x = int64_t(uint64_t(a));
    return bits(quad(x));
}

value_t nan_ext2(value_t a, value_t b) { return expected_nan(EXTENDED, a, b, true); }
value_t nan_ext1(value_t a, value_t) { return expected_nan(EXTENDED, a, 0, false); }
// Serves the rows with an integer source or result, where no NaN pattern is delivered.
value_t nan_none(value_t, value_t) { return 0; }
// A NaN converted between formats keeps its sign and leading fraction bits and is quiet.
value_t nan_ext_to_short(value_t a, value_t) {
    // The shift of 112 - 23 = 89 lines up the leading fraction bits. The mask keeps 22 of the 23,
    // since 7FC00000 sets the top one, the quiet bit. An extended fraction starting with the digit
    // 4 thus gives 7FE00000.
    return (a >> 127 ? 0x80000000 : 0) | 0x7FC00000 | uint32_t((a >> 89) & 0x3FFFFF);
}
value_t nan_ext_to_long(value_t a, value_t) {
    // Here the shift is 112 - 52 = 60, with 51 bits kept below the quiet bit.
    return (a >> 127 ? 0x8000000000000000 : 0) | 0x7FF8000000000000 | (uint64_t(a >> 60) & 0x7FFFFFFFFFFFF);
}
value_t nan_short_to_ext(value_t a, value_t) {
    // Widening cuts nothing off: the 22 bits move up by 89, and 7FFF8 supplies the exponent and
    // the quiet bit.
    return (value_t(a & 0x80000000 ? 0x8000000000000000 : 0) << 64) | (value_t(0x7FFF800000000000) << 64) |
           (value_t(a & 0x3FFFFF) << 89);
}
value_t nan_long_to_ext(value_t a, value_t) {
    return (value_t(a >> 63) << 127) | (value_t(0x7FFF800000000000) << 64) | (value_t(a & 0x7FFFFFFFFFFFF) << 60);
}

// A row gives the name, source and result kinds, whether there are two operands, an operator
// letter (0 for one operand), the reference, the function under test, the tie test and the NaN
// rule. Subtraction reuses the sum's tie test with -b. A nullptr means that the row supplies no
// tie test.
const operation operations[] = {
    {"ext add", EXTENDED, EXTENDED, true, '+', host_add,
     [](bfp_state &st, value_t a, value_t b) { return image(bfp_ext_add(st, ext(a), ext(b))); },
     [](value_t a, value_t b, value_t z, value_t w) { return halfway_sum(q(a), q(b), z, w); }, nan_ext2},
    {"ext sub", EXTENDED, EXTENDED, true, '+', host_sub,
     [](bfp_state &st, value_t a, value_t b) { return image(bfp_ext_sub(st, ext(a), ext(b))); },
     [](value_t a, value_t b, value_t z, value_t w) { return halfway_sum(q(a), -q(b), z, w); }, nan_ext2},
    {"ext mul", EXTENDED, EXTENDED, true, '*', host_mul,
     [](bfp_state &st, value_t a, value_t b) { return image(bfp_ext_mul(st, ext(a), ext(b))); }, nullptr, nan_ext2},
    {"ext div", EXTENDED, EXTENDED, true, '/', host_div,
     [](bfp_state &st, value_t a, value_t b) { return image(bfp_ext_div(st, ext(a), ext(b))); }, nullptr, nan_ext2},
    {"ext sqrt", EXTENDED, EXTENDED, false, 0, reference_sqrt,
     [](bfp_state &st, value_t a, value_t) { return image(bfp_ext_sqrt(st, ext(a))); }, nullptr, nan_ext1},
    {"ext to short", EXTENDED, SHORT, false, 0, host_to_short,
     [](bfp_state &st, value_t a, value_t) -> value_t { return bfp_ext_to_short(st, ext(a)); },
     [](value_t a, value_t, value_t z, value_t w) { return halfway_of(q(a), SHORT, z, w); }, nan_ext_to_short},
    {"ext to long", EXTENDED, LONG, false, 0, host_to_long,
     [](bfp_state &st, value_t a, value_t) -> value_t { return bfp_ext_to_long(st, ext(a)); },
     [](value_t a, value_t, value_t z, value_t w) { return halfway_of(q(a), LONG, z, w); }, nan_ext_to_long},
    {"short to ext", SHORT, EXTENDED, false, 0, host_from_short,
     [](bfp_state &st, value_t a, value_t) { return image(bfp_short_to_ext(st, uint32_t(a))); }, nullptr,
     nan_short_to_ext},
    {"long to ext", LONG, EXTENDED, false, 0, host_from_long,
     [](bfp_state &st, value_t a, value_t) { return image(bfp_long_to_ext(st, uint64_t(a))); }, nullptr,
     nan_long_to_ext},
    {"int32 to ext", INT32, EXTENDED, false, 0, host_from_int32,
     [](bfp_state &st, value_t a, value_t) { return image(int32_to_bfp_ext(st, int32_t(uint32_t(a)))); }, nullptr,
     nan_none},
    {"int64 to ext", INT64, EXTENDED, false, 0, host_from_int64,
     [](bfp_state &st, value_t a, value_t) { return image(int64_to_bfp_ext(st, int64_t(uint64_t(a)))); }, nullptr,
     nan_none},
    {"ext to int32", EXTENDED, INT32, false, 0, [](value_t a, value_t) { return reference_to_int(a, 32); },
     [](bfp_state &st, value_t a, value_t) -> value_t { return uint32_t(bfp_ext_to_int32(st, ext(a))); },
     [](value_t a, value_t, value_t, value_t) { return half_fraction(q(a)); }, nan_none},
    {"ext to int64", EXTENDED, INT64, false, 0, [](value_t a, value_t) { return reference_to_int(a, 64); },
     [](bfp_state &st, value_t a, value_t) -> value_t { return uint64_t(bfp_ext_to_int64(st, ext(a))); },
     [](value_t a, value_t, value_t, value_t) { return half_fraction(q(a)); }, nan_none},
    {"ext round to integral", EXTENDED, EXTENDED, false, 0, reference_round_to_int,
     [](bfp_state &st, value_t a, value_t) { return image(bfp_ext_round_to_int(st, ext(a))); },
     [](value_t a, value_t, value_t z, value_t w) { return halfway_of(q(a), EXTENDED, z, w); }, nan_ext1},
};

class BfpExtended : public ::testing::TestWithParam<operation> {};

TEST_P(BfpExtended, RandomAndBoundaryOperandsMatchFloat128) {
    const operation &op = GetParam();
    check_random(op, 0xE47E0000 + uint64_t(&op - operations), random_count(4000));
}

INSTANTIATE_TEST_SUITE_P(All, BfpExtended, ::testing::ValuesIn(operations),
                         [](const ::testing::TestParamInfo<operation> &info) {
                             // Parameter names may not contain spaces, so "ext add" becomes
                             // ext_add. They must also stay distinct, because duplicate test names
                             // are rejected.
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

// On the host == raises INVALID just for a signalling NaN, while < raises it for a quiet one too,
// so the two operators are the reference for that difference.
TEST(BfpExtendedCompare, EqualIsQuietAndLessThanSignals) {
    generator gen(0xC0DE128);
    for (int i = 0; i < random_count(10000); ++i) {
        // When gen.below(4) is 0, b is a itself, which supplies equal pairs and NaNs compared with
        // themselves.
        value_t a = gen.value(EXTENDED), b = gen.below(4) ? gen.related(EXTENDED, a, '+') : a;
        volatile quad x = q(a), y = q(b);
        std::feclearexcept(FE_ALL_EXCEPT);
        bool host_equal = x == y;
        uint32_t quiet_invalid = host_flags() & BFP_FLAG_INVALID;
        // Without this second clearing, INVALID raised by == would also be read as coming from <.
        std::feclearexcept(FE_ALL_EXCEPT);
        bool host_less = x < y;
        uint32_t signal_invalid = host_flags() & BFP_FLAG_INVALID;
        bfp_state eq, lt;
        // The assertions call this just when they fail, so passing iterations do not build the
        // strings.
        auto where = [&] { return "a=" + hex(a) + " b=" + hex(b); };
        ASSERT_EQ(bfp_ext_eq(eq, ext(a), ext(b)), host_equal) << where();
        ASSERT_EQ(bfp_ext_lt(lt, ext(a), ext(b)), host_less) << where();
        // The host side is reduced to INVALID but the state is compared whole, so another flag
        // raised by a comparison also fails.
        ASSERT_EQ(eq.bfp_exception_flags, quiet_invalid) << where();
        ASSERT_EQ(lt.bfp_exception_flags, signal_invalid) << where();
    }
}

}  // namespace
