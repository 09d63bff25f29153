// Differential checking of the binary floating-point operations against a host reference (the
// SSE hardware or libgcc's __float128) in every rounding mode: operand generators that favour the
// cases where arithmetic goes wrong (zeros, subnormals, the largest finite values, infinities,
// NaNs, halfway cases, cancellation, results at the edges of the exponent range), and one runner
// that compares results and flags and derives the incremented flag from the toward-zero result.
#pragma once

#include <gtest/gtest.h>

#include <cfenv>
#include <cinttypes>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "emulator/fp/bfp.h"

namespace bfp_test {

// Every value travels as a 128-bit image of its kind (short and long in the low bits).
using value_t = unsigned __int128;

// Operand count per operation and rounding mode; FP_TEST_COUNT raises it for deeper runs.
inline int random_count(int normal) {
    const char *env = std::getenv("FP_TEST_COUNT");
    if (env && *env) return std::atoi(env);
    return normal;
}

inline int host_mode(uint32_t mode) {
    switch (mode) {
    case BFP_ROUND_TO_ZERO: return FE_TOWARDZERO;
    case BFP_ROUND_UP: return FE_UPWARD;
    case BFP_ROUND_DOWN: return FE_DOWNWARD;
    default: return FE_TONEAREST;
    }
}

inline uint32_t host_flags() {
    int e = std::fetestexcept(FE_ALL_EXCEPT);
    return (e & FE_INEXACT ? BFP_FLAG_INEXACT : 0) | (e & FE_DIVBYZERO ? BFP_FLAG_DIVIDE_BY_ZERO : 0) |
           (e & FE_UNDERFLOW ? BFP_FLAG_UNDERFLOW : 0) | (e & FE_OVERFLOW ? BFP_FLAG_OVERFLOW : 0) |
           (e & FE_INVALID ? BFP_FLAG_INVALID : 0);
}

// The layout of a value kind: IEEE formats by their field widths, integers by their width.
struct kind {
    int exp_bits;   // 0 for an integer
    int frac_bits;  // integer width for an integer
    bool is_float() const { return exp_bits != 0; }
    int width() const { return is_float() ? 1 + exp_bits + frac_bits : frac_bits; }
    value_t sign_bit() const { return value_t(1) << (width() - 1); }
    value_t mask() const { return width() == 128 ? ~value_t(0) : (value_t(1) << width()) - 1; }
    value_t exp_max() const { return (value_t(1) << exp_bits) - 1; }
    value_t frac_mask() const { return (value_t(1) << frac_bits) - 1; }
    value_t exp_of(value_t v) const { return (v >> frac_bits) & exp_max(); }
    value_t frac_of(value_t v) const { return v & frac_mask(); }
    bool is_nan(value_t v) const { return is_float() && exp_of(v) == exp_max() && frac_of(v) != 0; }
    bool is_signaling(value_t v) const { return is_nan(v) && !(v & (value_t(1) << (frac_bits - 1))); }
    value_t quiet(value_t v) const { return v | (value_t(1) << (frac_bits - 1)); }
    value_t default_nan() const { return mask() >> 1; }
    value_t magnitude(value_t v) const { return v & (mask() >> 1); }
    value_t make(bool sign, value_t exp, value_t frac) const {
        return (sign ? sign_bit() : 0) | (exp << frac_bits) | (frac & frac_mask());
    }
    value_t min_normal() const { return value_t(1) << frac_bits; }
    value_t bias() const { return exp_max() >> 1; }
};

constexpr kind SHORT{8, 23};
constexpr kind LONG{11, 52};
constexpr kind EXTENDED{15, 112};
constexpr kind INT32{0, 32};
constexpr kind INT64{0, 64};

// The NaN that an operation with NaN operands delivers: second signalling, first signalling,
// second, first, made quiet; without a NaN operand the default NaN.
inline value_t expected_nan(kind k, value_t a, value_t b, bool binary) {
    if (binary && k.is_signaling(b)) return k.quiet(b);
    if (k.is_signaling(a)) return k.quiet(a);
    if (binary && k.is_nan(b)) return k.quiet(b);
    if (k.is_nan(a)) return k.quiet(a);
    return k.default_nan();
}

// Random operands of a format.
class generator {
public:
    explicit generator(value_t seed) : rng_(seed) {}
    value_t bits() { return value_t(rng_()) << 64 | rng_(); }
    uint64_t below(uint64_t n) { return n ? rng_() % n : 0; }

    // A fraction of full random bits, or with only a few bits set at the top and bottom (such
    // fractions make exact results and halfway cases common).
    value_t fraction(kind k) {
        switch (below(4)) {
        case 0: return value_t(below(4)) << (k.frac_bits - 2) | below(4);
        case 1: {
            value_t f = 0;
            for (int i = int(below(4)); i >= 0; --i) f |= value_t(1) << below(k.frac_bits);
            return f;
        }
        case 2: return k.frac_mask() - below(4);
        default: return bits() & k.frac_mask();
        }
    }

    value_t special(kind k) {
        bool s = below(2);
        switch (below(12)) {
        case 0: return k.make(s, 0, 0);
        case 1: return k.make(s, k.exp_max(), 0);
        case 2: return k.make(s, k.exp_max(), k.quiet(0) | (bits() & k.frac_mask()));
        case 3: return k.make(s, k.exp_max(), (bits() & (k.frac_mask() >> 2)) | 1);  // signalling
        case 4: return k.make(s, 0, 1);
        case 5: return k.make(s, 0, k.frac_mask());
        case 6: return k.make(s, 1, 0);
        case 7: return k.make(s, k.exp_max() - 1, k.frac_mask());
        case 8: return k.make(s, k.bias(), 0);
        case 9: return k.make(s, 0, fraction(k));
        case 10: return k.make(s, 1, fraction(k));
        default: return k.make(s, k.exp_max() - 1, fraction(k));
        }
    }

    value_t exponent(kind k) {
        switch (below(4)) {
        case 0: return below(k.exp_max() + 1);
        case 1: return below(4);
        case 2: return k.exp_max() - 1 - below(4);
        default: return k.bias() - 40 + below(80);
        }
    }

    value_t integer(kind k) {
        value_t v;
        switch (below(5)) {
        case 0: v = bits(); break;
        case 1: v = below(200) - 100; break;
        case 2: v = (value_t(1) << below(k.width())) + below(5) - 2; break;
        case 3: v = below(2) ? k.sign_bit() + below(3) : (k.mask() >> 1) - below(3); break;
        default: v = bits() >> below(128); break;
        }
        if (below(2)) v = 0 - v;
        return v & k.mask();
    }

    value_t value(kind k) {
        if (!k.is_float()) return integer(k);
        switch (below(8)) {
        case 0: return bits() & k.mask();
        case 1:
        case 2: return special(k);
        default: return k.make(below(2), exponent(k), fraction(k));
        }
    }

    // A second operand near the first: close exponents (alignment, cancellation, halfway sums),
    // or exponents that put a product or quotient at the edges of the range.
    value_t related(kind k, value_t a, char op) {
        int64_t e = int64_t(k.exp_of(a)), bias = int64_t(k.bias()), top = int64_t(k.exp_max()) - 1;
        int64_t target;
        switch (below(4)) {
        case 0: return value(k);
        case 1:
            if (op == '+') return (a ^ (bits() & 0xF) ^ (below(2) ? k.sign_bit() : 0)) & k.mask();
            [[fallthrough]];
        case 2: target = e + int64_t(below(2 * k.frac_bits + 8)) - k.frac_bits - 4; break;
        default: {
            int64_t edge = below(2) ? int64_t(below(3)) - int64_t(below(k.frac_bits + 2)) : top - 1 + int64_t(below(3));
            target = op == '*' ? edge - e + bias : op == '/' ? e - edge + bias : edge;
            break;
        }
        }
        if (target < 0) target = 0;
        if (target > top) target = top;
        return k.make(below(2), value_t(target), fraction(k));
    }

private:
    std::mt19937_64 rng_;
};

// One operation under test. Values travel as 64-bit images of their kind.
struct operation {
    const char *name;
    kind in, out;
    bool binary;
    char shape;  // '+', '*', '/' for the related second operand; 0 for unary
    value_t (*host)(value_t a, value_t b);
    value_t (*ours)(bfp_state &st, value_t a, value_t b);
    // Whether the exact result lies halfway between the two candidates (computed in a wider host
    // format in which the midpoint is exact); null when no halfway case can occur or no oracle
    // exists.
    bool (*halfway)(value_t a, value_t b, value_t toward_zero, value_t away);
    // The NaN result expected for NaN results (the host's NaN rules differ).
    value_t (*nan_result)(value_t a, value_t b);
};

inline void PrintTo(const operation &op, std::ostream *os) { *os << op.name; }

struct outcome {
    value_t value;
    uint32_t flags;
};

inline outcome run_host(const operation &op, uint32_t mode, value_t a, value_t b) {
    std::fesetround(host_mode(mode));
    std::feclearexcept(FE_ALL_EXCEPT);
    value_t r = op.host(a, b);
    uint32_t flags = host_flags();
    std::fesetround(FE_TONEAREST);
    return outcome{r & op.out.mask(), flags};
}

inline outcome run_ours(const operation &op, uint32_t mode, uint32_t tininess, value_t a, value_t b) {
    bfp_state st;
    st.bfp_rounding_mode = mode;
    st.bfp_tininess_mode = tininess;
    value_t r = op.ours(st, a, b);
    return outcome{r & op.out.mask(), st.bfp_exception_flags};
}

inline std::string hex(value_t v) {
    char text[40];
    std::snprintf(text, sizeof text, "%016" PRIX64 "%016" PRIX64, uint64_t(v >> 64), uint64_t(v));
    return text;
}

constexpr uint32_t HOST_FLAGS = BFP_FLAG_INEXACT | BFP_FLAG_DIVIDE_BY_ZERO | BFP_FLAG_OVERFLOW | BFP_FLAG_INVALID;

// Compares one operand pair in every mode; returns false after reporting a difference.
inline bool check_one(const operation &op, value_t a, value_t b) {
    const kind &k = op.out;
    // The value expected where the host gives this outcome: NaNs by this system's rules, and for
    // an invalid integer conversion (the host's "indefinite" value) the largest integer of the
    // operand's sign, a NaN counting as positive.
    auto expected_value = [&](const outcome &host) -> value_t {
        if (k.is_nan(host.value)) return op.nan_result(a, b);
        if (!k.is_float() && (host.flags & BFP_FLAG_INVALID))
            return (op.in.is_nan(a) || !(a & op.in.sign_bit())) ? k.mask() >> 1 : k.sign_bit();
        return host.value;
    };
    outcome toward_zero = run_host(op, BFP_ROUND_TO_ZERO, a, b);
    outcome nearest{};
    for (uint32_t mode = 0; mode < 4; ++mode) {
        outcome host = run_host(op, mode, a, b);
        outcome ours = run_ours(op, mode, BFP_TININESS_BEFORE_ROUNDING, a, b);
        outcome after = run_ours(op, mode, BFP_TININESS_AFTER_ROUNDING, a, b);
        if (mode == BFP_ROUND_NEAREST_EVEN) nearest = ours;
        auto where = [&] {
            return std::string(op.name) + " mode " + std::to_string(mode) + " a=" + hex(a) + " b=" + hex(b);
        };
        EXPECT_EQ(hex(ours.value), hex(expected_value(host))) << where();
        EXPECT_EQ(ours.flags & HOST_FLAGS, host.flags & HOST_FLAGS) << where();
        // Tininess after rounding is what the host detects; before rounding differs only when
        // the result rounds up to the smallest normal magnitude.
        EXPECT_EQ(after.flags & BFP_FLAG_UNDERFLOW, host.flags & BFP_FLAG_UNDERFLOW) << where();
        if (!k.is_float() || k.magnitude(ours.value) != k.min_normal()) {
            EXPECT_EQ(ours.flags & BFP_FLAG_UNDERFLOW, host.flags & BFP_FLAG_UNDERFLOW) << where();
        }
        bool incremented =
            (host.flags & BFP_FLAG_INEXACT) && !(host.flags & BFP_FLAG_INVALID) && host.value != toward_zero.value;
        EXPECT_EQ(bool(ours.flags & BFP_FLAG_INCREMENTED), incremented) << where();
        if (::testing::Test::HasFailure()) return false;
    }
    // Ties away from zero: the nearest-even result and flags, except that a halfway case is
    // rounded like the directed rounding away from zero.
    outcome ours = run_ours(op, BFP_ROUND_NEAREST_AWAY, BFP_TININESS_BEFORE_ROUNDING, a, b);
    auto where = [&] { return std::string(op.name) + " ties away a=" + hex(a) + " b=" + hex(b); };
    bool negative = k.is_float() ? (nearest.value & k.sign_bit()) != 0 : (a & op.in.sign_bit()) != 0;
    outcome away = run_host(op, negative ? BFP_ROUND_DOWN : BFP_ROUND_UP, a, b);
    bool candidate = (nearest.flags & BFP_FLAG_INEXACT) && !(nearest.flags & BFP_FLAG_INVALID);
    bool tie;
    if (op.halfway) {
        tie = candidate && op.halfway(a, b, toward_zero.value, away.value);
    } else {
        // Without an oracle: a result that differs must be the away one where nearest-even truncated.
        tie = candidate && ours.value != nearest.value;
        if (tie) {
            EXPECT_EQ(hex(nearest.value), hex(toward_zero.value)) << where();
        }
    }
    const uint32_t same = ~BFP_FLAG_INCREMENTED & ~BFP_FLAG_UNDERFLOW;
    if (!tie) {
        EXPECT_EQ(hex(ours.value), hex(nearest.value)) << where();
        EXPECT_EQ(ours.flags & ~BFP_FLAG_INCREMENTED, nearest.flags & ~BFP_FLAG_INCREMENTED) << where();
    } else {
        EXPECT_EQ(hex(ours.value), hex(expected_value(away))) << where();
        EXPECT_EQ(ours.flags & same, away.flags & same) << where();
    }
    return !::testing::Test::HasFailure();
}

inline void check_random(const operation &op, value_t seed, int count) {
    generator gen(seed);
    for (int i = 0; i < count; ++i) {
        value_t a = gen.value(op.in);
        value_t b = op.binary ? gen.related(op.in, a, op.shape) : 0;
        if (!check_one(op, a, b)) return;
    }
}

template <class T, class U>
inline T bit_cast_to(U u) {
    T t;
    std::memcpy(&t, &u, sizeof t);
    return t;
}

}  // namespace bfp_test
