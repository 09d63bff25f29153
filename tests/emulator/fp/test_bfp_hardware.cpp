// Short and long BFP operations against the host's SSE arithmetic in all four rounding modes
// (and ties away from zero against the nearest-even and directed results), over random and
// boundary operands: equal results and flags, the incremented flag from the toward-zero result.
#include <immintrin.h>

#include "tests/emulator/fp/bfp_differential.h"

using namespace bfp_test;

namespace {

// Keeps the low 32 bits of the container and reinterprets them as a pattern, so a NaN payload or a
// signed zero reaches the host operation as generated.
float f32(value_t a) { return bit_cast_to<float>(uint32_t(a)); }
double f64(value_t a) { return bit_cast_to<double>(uint64_t(a)); }
// The float overload zero-extends its 32-bit pattern to value_t, so short results have a clear
// upper half and compare equal as plain integers.
value_t bits(float f) { return bit_cast_to<uint32_t>(f); }
value_t bits(double d) { return bit_cast_to<uint64_t>(d); }

// Exact host values for the halfway oracles.
__float128 wide(kind k, value_t v) {
    // The 113-bit significand of __float128 holds 24-bit and 53-bit floating values and 64-bit
    // integers exactly, so the halfway oracles lose nothing here. Kinds with neither 8 nor 11
    // exponent bits are read as two's complement integers; a 32-bit image goes through int32_t, so
    // 0xFFFFFFFF becomes -1 and not 4294967295.
    if (k.exp_bits == 8) return f32(v);
    if (k.exp_bits == 11) return f64(v);
    if (k.width() == 32) return int32_t(uint32_t(v));
    return int64_t(v);
}
// Tests for a tie by comparing twice the exact value with the sum of its two neighbours, which
// avoids a division. For 1 + 2^-24 in short, the neighbours 1 and 1 + 2^-23 add up to 2 + 2^-23,
// which is twice the value. It also holds when both neighbours equal the exact value. With one
// infinite neighbour and a finite exact value it is false.
bool halfway_of(__float128 exact, kind k, value_t toward_zero, value_t away) {
    return 2 * exact == wide(k, toward_zero) + wide(k, away);
}

// A value exactly halfway between two integers (only asked for values below 2^64).
bool half_fraction(__float128 v) {
    // The cast to __int128 truncates toward zero, so the remainder has the sign of v: 2.5 leaves
    // 0.5 and -2.5 leaves -0.5. That is why both signs are compared. The value must fit __int128
    // for the cast to be defined.
    __float128 f = v - __float128(__int128(v));
    return f == __float128(0.5) || f == __float128(-0.5);
}

// Host operations: volatile operands keep them at run time, in the mode set by fesetround.
value_t host_sadd(value_t a, value_t b) {
    volatile float x = f32(a), y = f32(b);
    return bits(float(x + y));
}
value_t host_ssub(value_t a, value_t b) {
    volatile float x = f32(a), y = f32(b);
    return bits(float(x - y));
}
value_t host_smul(value_t a, value_t b) {
    volatile float x = f32(a), y = f32(b);
    return bits(float(x * y));
}
value_t host_sdiv(value_t a, value_t b) {
    volatile float x = f32(a), y = f32(b);
    return bits(float(x / y));
}
// The unnamed second parameter gives one-operand functions the same signature as the two-operand
// ones, so both kinds fit the same table column.
value_t host_ssqrt(value_t a, value_t) { return bits(_mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(f32(a))))); }
value_t host_ladd(value_t a, value_t b) {
    volatile double x = f64(a), y = f64(b);
    return bits(double(x + y));
}
value_t host_lsub(value_t a, value_t b) {
    volatile double x = f64(a), y = f64(b);
    return bits(double(x - y));
}
value_t host_lmul(value_t a, value_t b) {
    volatile double x = f64(a), y = f64(b);
    return bits(double(x * y));
}
value_t host_ldiv(value_t a, value_t b) {
    volatile double x = f64(a), y = f64(b);
    return bits(double(x / y));
}
value_t host_lsqrt(value_t a, value_t) {
    // _mm_sqrt_sd takes the root of the low lane of its second argument and copies the upper lane
    // from the first; passing v twice serves both, and just the low lane is read back.
    __m128d v = _mm_set_sd(f64(a));
    return bits(_mm_cvtsd_f64(_mm_sqrt_sd(v, v)));
}
// The cvt form rounds in the current SSE mode, unlike the cvtt form, which truncates. A NaN or an
// out-of-range value gives 0x80000000 and raises invalid. The uint32_t cast stops a negative
// result from sign-extending into the upper half of value_t.
value_t host_s_to_i32(value_t a, value_t) { return uint32_t(_mm_cvtss_si32(_mm_set_ss(f32(a)))); }
value_t host_s_to_i64(value_t a, value_t) { return value_t(_mm_cvtss_si64(_mm_set_ss(f32(a)))); }
value_t host_l_to_i32(value_t a, value_t) { return uint32_t(_mm_cvtsd_si32(_mm_set_sd(f64(a)))); }
value_t host_l_to_i64(value_t a, value_t) { return value_t(_mm_cvtsd_si64(_mm_set_sd(f64(a)))); }
value_t host_i32_to_s(value_t a, value_t) {
    volatile int32_t v = int32_t(uint32_t(a));
    return bits(float(v));
}
value_t host_i64_to_s(value_t a, value_t) {
    // Converts straight from int64_t to float. A detour through double would round twice and could
    // turn a value just beside a tie into a tie.
    volatile int64_t v = int64_t(a);
    return bits(float(v));
}
value_t host_i32_to_l(value_t a, value_t) {
    volatile int32_t v = int32_t(uint32_t(a));
    return bits(double(v));
}
value_t host_i64_to_l(value_t a, value_t) {
    volatile int64_t v = int64_t(a);
    return bits(double(v));
}
value_t host_s_to_l(value_t a, value_t) {
    // Widening is exact for numbers, so the rounding mode has no effect; a signalling NaN still
    // comes out quiet and raises invalid.
    return bits(_mm_cvtsd_f64(_mm_cvtss_sd(_mm_setzero_pd(), _mm_set_ss(f32(a)))));
}
value_t host_l_to_s(value_t a, value_t) {
    return bits(_mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), _mm_set_sd(f64(a)))));
}
// The target attribute enables the SSE4.1 rounding instruction for this function alone, so the
// rest of the file needs no such compiler option; the machine running the test must still support
// it. _MM_FROUND_CUR_DIRECTION follows the mode set by fesetround and leaves the inexact exception
// reported.
__attribute__((target("sse4.1"))) value_t host_s_round(value_t a, value_t) {
    __m128 v = _mm_set_ss(f32(a));
    return bits(_mm_cvtss_f32(_mm_round_ss(v, v, _MM_FROUND_CUR_DIRECTION)));
}
__attribute__((target("sse4.1"))) value_t host_l_round(value_t a, value_t) {
    __m128d v = _mm_set_sd(f64(a));
    return bits(_mm_cvtsd_f64(_mm_round_sd(v, v, _MM_FROUND_CUR_DIRECTION)));
}

// The NaN helpers adapt expected_nan to the table's two-operand signature. One-operand rows pass 0
// for b and false for the last argument, so b takes no part.
value_t nan_short2(value_t a, value_t b) { return expected_nan(SHORT, a, b, true); }
value_t nan_short1(value_t a, value_t) { return expected_nan(SHORT, a, 0, false); }
value_t nan_long2(value_t a, value_t b) { return expected_nan(LONG, a, b, true); }
value_t nan_long1(value_t a, value_t) { return expected_nan(LONG, a, 0, false); }
// For conversions to or from integers: an integer result cannot be a NaN, and an integer source
// cannot produce one.
value_t nan_none(value_t, value_t) { return 0; }
// A NaN converted between formats keeps its sign and leading fraction bits and is quiet.
value_t nan_short_to_long(value_t a, value_t) {
    // Sets the quiet bit and moves the remaining 22 fraction bits up by 29, the difference between
    // 52 and 23 fraction bits. The signalling NaN 0x7F800001 becomes 0x7FF8000020000000.
    return (a & 0x80000000 ? 0x8000000000000000 : 0) | 0x7FF8000000000000 | (value_t(a & 0x3FFFFF) << 29);
}
value_t nan_long_to_short(value_t a, value_t) {
    // The reverse shift drops the low 29 fraction bits, so a payload held entirely there vanishes:
    // 0x7FF0000000000001 becomes 0x7FC00000. Forcing the quiet bit keeps such a result a NaN and
    // not an infinity.
    return (a >> 63 ? 0x80000000 : 0) | 0x7FC00000 | value_t((a >> 29) & 0x3FFFFF);
}

// Each row pairs a host function with the emulated one, then gives the tie oracle and the expected
// NaN. In the oracles z is the toward-zero neighbour and w the one away from zero. The oracle is
// null where no tie can occur: a square root is never exactly halfway between two values of its
// operand's format, and int32 to long and short to long are exact.
const operation operations[] = {
    {"short add", SHORT, SHORT, true, '+', host_sadd,
     [](bfp_state &st, value_t a, value_t b) -> value_t { return bfp_short_add(st, uint32_t(a), uint32_t(b)); },
     [](value_t a, value_t b, value_t z, value_t w) {
         // Double keeps the bits that decide a tie: for a = 1 and b just above 2^-24, the last bit
         // of b is 2^-47, well within the 2^-52 that double resolves next to 1.
         return halfway_of(__float128(double(f32(a)) + double(f32(b))), SHORT, z, w);
     },
     nan_short2},
    {"short sub", SHORT, SHORT, true, '+', host_ssub,
     [](bfp_state &st, value_t a, value_t b) -> value_t { return bfp_short_sub(st, uint32_t(a), uint32_t(b)); },
     [](value_t a, value_t b, value_t z, value_t w) {
         return halfway_of(__float128(double(f32(a)) - double(f32(b))), SHORT, z, w);
     },
     nan_short2},
    {"short mul", SHORT, SHORT, true, '*', host_smul,
     [](bfp_state &st, value_t a, value_t b) -> value_t { return bfp_short_mul(st, uint32_t(a), uint32_t(b)); },
     [](value_t a, value_t b, value_t z, value_t w) {
         // Two 24-bit significands give a product of at most 48 bits, so double holds it exactly.
         return halfway_of(__float128(double(f32(a)) * double(f32(b))), SHORT, z, w);
     },
     nan_short2},
    {"short div", SHORT, SHORT, true, '/', host_sdiv,
     [](bfp_state &st, value_t a, value_t b) -> value_t { return bfp_short_div(st, uint32_t(a), uint32_t(b)); },
     [](value_t a, value_t b, value_t z, value_t w) {
         // The quotient is rounded to 53 bits, which is still enough: with at least 2 x 24 + 2
         // bits, a quotient that is not a tie cannot be rounded onto a midpoint of the short
         // format.
         return halfway_of(__float128(double(f32(a)) / double(f32(b))), SHORT, z, w);
     },
     nan_short2},
    {"short sqrt", SHORT, SHORT, false, 0, host_ssqrt,
     [](bfp_state &st, value_t a, value_t) -> value_t { return bfp_short_sqrt(st, uint32_t(a)); }, nullptr, nan_short1},
    {"long add", LONG, LONG, true, '+', host_ladd,
     [](bfp_state &st, value_t a, value_t b) -> value_t { return bfp_long_add(st, a, b); },
     [](value_t a, value_t b, value_t z, value_t w) {
         return halfway_of(__float128(f64(a)) + __float128(f64(b)), LONG, z, w);
     },
     nan_long2},
    {"long sub", LONG, LONG, true, '+', host_lsub,
     [](bfp_state &st, value_t a, value_t b) -> value_t { return bfp_long_sub(st, a, b); },
     [](value_t a, value_t b, value_t z, value_t w) {
         return halfway_of(__float128(f64(a)) - __float128(f64(b)), LONG, z, w);
     },
     nan_long2},
    {"long mul", LONG, LONG, true, '*', host_lmul,
     [](bfp_state &st, value_t a, value_t b) -> value_t { return bfp_long_mul(st, a, b); },
     [](value_t a, value_t b, value_t z, value_t w) {
         // The product of two 53-bit significands needs at most 106 bits and is exact in the 113
         // bits of __float128.
         return halfway_of(__float128(f64(a)) * __float128(f64(b)), LONG, z, w);
     },
     nan_long2},
    {"long div", LONG, LONG, true, '/', host_ldiv,
     [](bfp_state &st, value_t a, value_t b) -> value_t { return bfp_long_div(st, a, b); },
     [](value_t a, value_t b, value_t z, value_t w) {
         // The argument used for short division holds here too, as 113 bits exceed 2 x 53 + 2 =
         // 108.
         return halfway_of(__float128(f64(a)) / __float128(f64(b)), LONG, z, w);
     },
     nan_long2},
    {"long sqrt", LONG, LONG, false, 0, host_lsqrt,
     [](bfp_state &st, value_t a, value_t) -> value_t { return bfp_long_sqrt(st, a); }, nullptr, nan_long1},
    {"short to int32", SHORT, INT32, false, 0, host_s_to_i32,
     [](bfp_state &st, value_t a, value_t) -> value_t { return uint32_t(bfp_short_to_int32(st, uint32_t(a))); },
     [](value_t a, value_t, value_t, value_t) { return half_fraction(wide(SHORT, a)); }, nan_none},
    {"short to int64", SHORT, INT64, false, 0, host_s_to_i64,
     [](bfp_state &st, value_t a, value_t) -> value_t { return value_t(bfp_short_to_int64(st, uint32_t(a))); },
     [](value_t a, value_t, value_t, value_t) { return half_fraction(wide(SHORT, a)); }, nan_none},
    {"long to int32", LONG, INT32, false, 0, host_l_to_i32,
     [](bfp_state &st, value_t a, value_t) -> value_t { return uint32_t(bfp_long_to_int32(st, a)); },
     [](value_t a, value_t, value_t, value_t) { return half_fraction(wide(LONG, a)); }, nan_none},
    {"long to int64", LONG, INT64, false, 0, host_l_to_i64,
     [](bfp_state &st, value_t a, value_t) -> value_t { return value_t(bfp_long_to_int64(st, a)); },
     [](value_t a, value_t, value_t, value_t) { return half_fraction(wide(LONG, a)); }, nan_none},
    {"int32 to short", INT32, SHORT, false, 0, host_i32_to_s,
     [](bfp_state &st, value_t a, value_t) -> value_t { return int32_to_bfp_short(st, int32_t(uint32_t(a))); },
     [](value_t a, value_t, value_t z, value_t w) { return halfway_of(wide(INT32, a), SHORT, z, w); }, nan_none},
    {"int64 to short", INT64, SHORT, false, 0, host_i64_to_s,
     [](bfp_state &st, value_t a, value_t) -> value_t { return int64_to_bfp_short(st, int64_t(a)); },
     [](value_t a, value_t, value_t z, value_t w) { return halfway_of(wide(INT64, a), SHORT, z, w); }, nan_none},
    {"int32 to long", INT32, LONG, false, 0, host_i32_to_l,
     [](bfp_state &st, value_t a, value_t) -> value_t { return int32_to_bfp_long(st, int32_t(uint32_t(a))); }, nullptr,
     nan_none},
    {"int64 to long", INT64, LONG, false, 0, host_i64_to_l,
     [](bfp_state &st, value_t a, value_t) -> value_t { return int64_to_bfp_long(st, int64_t(a)); },
     [](value_t a, value_t, value_t z, value_t w) { return halfway_of(wide(INT64, a), LONG, z, w); }, nan_none},
    {"short to long", SHORT, LONG, false, 0, host_s_to_l,
     [](bfp_state &st, value_t a, value_t) -> value_t { return bfp_short_to_long(st, uint32_t(a)); }, nullptr,
     nan_short_to_long},
    {"long to short", LONG, SHORT, false, 0, host_l_to_s,
     [](bfp_state &st, value_t a, value_t) -> value_t { return bfp_long_to_short(st, a); },
     [](value_t a, value_t, value_t z, value_t w) { return halfway_of(wide(LONG, a), SHORT, z, w); },
     nan_long_to_short},
    {"short round to integral", SHORT, SHORT, false, 0, host_s_round,
     [](bfp_state &st, value_t a, value_t) -> value_t { return bfp_short_round_to_int(st, uint32_t(a)); },
     [](value_t a, value_t, value_t z, value_t w) { return halfway_of(wide(SHORT, a), SHORT, z, w); }, nan_short1},
    {"long round to integral", LONG, LONG, false, 0, host_l_round,
     [](bfp_state &st, value_t a, value_t) -> value_t { return bfp_long_round_to_int(st, a); },
     [](value_t a, value_t, value_t z, value_t w) { return halfway_of(wide(LONG, a), LONG, z, w); }, nan_long1},
};

class BfpHardware : public ::testing::TestWithParam<operation> {};

TEST_P(BfpHardware, RandomAndBoundaryOperandsMatchTheHost) {
    const operation &op = GetParam();
    check_random(op, 0x5EED0000 + uint64_t(&op - operations), random_count(6000));
}

INSTANTIATE_TEST_SUITE_P(All, BfpHardware, ::testing::ValuesIn(operations),
                         [](const ::testing::TestParamInfo<operation> &info) {
                             // Test names may hold letters, digits and underscores, so "short add"
                             // becomes "short_add". Names must also be unique within the suite, so
                             // two rows cannot share one.
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

// Comparisons against UCOMISS/UCOMISD (quiet) and COMISS/COMISD (signalling).
uint32_t host_compare(bool is_long, bool signalling, value_t a, value_t b, bool &equal, bool &less) {
    // Exception flags are sticky, so what an earlier operation left behind must go before the
    // comparison or it would be taken for this one's.
    std::feclearexcept(FE_ALL_EXCEPT);
    unsigned char zf, pf, cf;
    if (!is_long) {
        __m128 x = _mm_set_ss(f32(a)), y = _mm_set_ss(f32(b));
        // In AT&T operand order the second operand is compared with the first, so %4 = x is the
        // left side and carry means a < b. The set instructions leave the condition flags alone,
        // so all three can be read in sequence from one comparison.
        if (signalling)
            asm volatile("comiss %3, %4\n\tsetz %0\n\tsetp %1\n\tsetc %2"
                         : "=q"(zf), "=q"(pf), "=q"(cf)
                         : "x"(y), "x"(x)
                         : "cc");
        else
            asm volatile("ucomiss %3, %4\n\tsetz %0\n\tsetp %1\n\tsetc %2"
                         : "=q"(zf), "=q"(pf), "=q"(cf)
                         : "x"(y), "x"(x)
                         : "cc");
    } else {
        __m128d x = _mm_set_sd(f64(a)), y = _mm_set_sd(f64(b));
        if (signalling)
            asm volatile("comisd %3, %4\n\tsetz %0\n\tsetp %1\n\tsetc %2"
                         : "=q"(zf), "=q"(pf), "=q"(cf)
                         : "x"(y), "x"(x)
                         : "cc");
        else
            asm volatile("ucomisd %3, %4\n\tsetz %0\n\tsetp %1\n\tsetc %2"
                         : "=q"(zf), "=q"(pf), "=q"(cf)
                         : "x"(y), "x"(x)
                         : "cc");
    }
    // An unordered comparison sets zero, parity and carry together. Without the parity test a NaN
    // operand would count as both equal and less.
    equal = zf && !pf;
    less = cf && !pf;
    return host_flags() & BFP_FLAG_INVALID;
}

TEST(BfpHardwareCompare, EqualIsQuietAndLessThanSignals) {
    generator gen(0xC0DE);
    for (bool is_long : {false, true}) {
        const kind k = is_long ? LONG : SHORT;
        for (int i = 0; i < random_count(10000); ++i) {
            // When below(4) returns 0, b is a copy of a, which makes equality common. It also
            // compares a NaN with itself, which must come out unequal.
            value_t a = gen.value(k), b = gen.below(4) ? gen.related(k, a, '+') : a;
            bool host_equal, host_less, dummy;
            // Equality is taken from the quiet comparison and less-than from the signalling one,
            // matching the operations under test; dummy takes the half of each answer that is not
            // used.
            uint32_t quiet_invalid = host_compare(is_long, false, a, b, host_equal, dummy);
            uint32_t signal_invalid = host_compare(is_long, true, a, b, dummy, host_less);
            // Separate states keep the invalid flag of one comparison from showing up in the
            // other.
            bfp_state eq, lt;
            bool equal = is_long ? bfp_long_eq(eq, a, b) : bfp_short_eq(eq, uint32_t(a), uint32_t(b));
            bool less = is_long ? bfp_long_lt(lt, a, b) : bfp_short_lt(lt, uint32_t(a), uint32_t(b));
            auto where = [&] { return "a=" + hex(a) + " b=" + hex(b); };
            ASSERT_EQ(equal, host_equal) << where();
            ASSERT_EQ(less, host_less) << where();
            // The whole flag word is compared, not just the invalid bit, so a comparison that
            // raised some other flag would fail too.
            ASSERT_EQ(eq.bfp_exception_flags, quiet_invalid) << where();
            ASSERT_EQ(lt.bfp_exception_flags, signal_invalid) << where();
        }
    }
}

}  // namespace
