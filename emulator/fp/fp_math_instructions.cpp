// The extension mathematical instructions: logarithms, exponential, power, sine, cosine and
// arctangent of HFP values, long and short, computed by the host's <cmath>. The operands cross to
// the host's double through BFP long images; every mathematical failure is a condition code with
// R1 unchanged: 3 an invalid operand, 2 a result too large for HFP, 1 one too small.
#include <cmath>
#include <cstring>

#include "emulator/fp/fp_instructions.h"
#include "emulator/fp/fp_operands.h"
#include "emulator/fp/fp_text.h"

namespace {

enum math_function : uint8_t {
    MATH_LN,
    MATH_EXP,
    MATH_LOG10,
    MATH_POW,
    MATH_SIN,
    MATH_COS,
    MATH_ATAN
};

constexpr uint8_t HFP_ONE[8] = {0x41, 0x10};
constexpr uint8_t HFP_ZERO[8] = {};
// The sine's and cosine's argument limits: pi x 2 to the 50th (long forms), to the 18th (short).
constexpr uint8_t SINE_LIMIT_LONG[8] = {0x4D, 0xC9, 0x0F, 0xDA, 0xA2, 0x21, 0x68, 0xC2};
constexpr uint8_t SINE_LIMIT_SHORT[8] = {0x45, 0xC9, 0x0F, 0xDA, 0xA2, 0x21, 0x68, 0xC2};

// An HFP long image as the host's double (rounded to nearest, halfway away from zero).
double host_value(const uint8_t image[8]) {
    uint8_t bfp[8];
    hfp_to_bfp_long(bfp, image, 1);
    return bfp_long_to_host_double(bfp);
}

double compute(math_function fn, double base, double x) {
    switch (fn) {
    case MATH_LN: return std::log(x);
    case MATH_EXP: return std::exp(x);
    case MATH_LOG10: return std::log10(x);
    case MATH_POW: return std::pow(base, x);
    case MATH_SIN: return std::sin(x);
    case MATH_COS: return std::cos(x);
    case MATH_ATAN: return std::atan2(x, 1.0);
    }
    return x;
}

// The special operands, answered without the host: the CC, and the value written (null: R1
// unchanged). -1: none applies.
template <typename F, math_function Fn>
int special_operand(const uint8_t base[8], const uint8_t x[8], const uint8_t *&value) {
    const bool x_zero = hfp_result_cc<F>(x) == 0, x_negative = x[0] & 0x80;
    value = nullptr;
    switch (Fn) {
    case MATH_LN:
    case MATH_LOG10:
        if (x_negative || x_zero) return 3;
        if (std::memcmp(x, HFP_ONE, F::bytes) == 0) return value = HFP_ZERO, 0;
        return -1;
    case MATH_EXP: return x_zero ? (value = HFP_ONE, 0) : -1;
    case MATH_POW:
        if (hfp_result_cc<F>(base) == 0) return (x_negative || x_zero) ? 3 : (value = HFP_ZERO, 0);
        if (x_zero) return value = HFP_ONE, 0;
        return (base[0] & 0x80) ? 3 : -1;
    case MATH_SIN:
    case MATH_ATAN: return x_zero ? (value = HFP_ZERO, 0) : -1;
    case MATH_COS: return x_zero ? (value = HFP_ONE, 0) : -1;
    }
    return -1;
}

template <typename F, math_function Fn>
struct extension_math : fp_operands<FP_RULE_HFP, FP_REGISTER, FP_REGISTER> {
    static interpreter_exception_code run(const fp_register_fields &f) {
        uint8_t base[8] = {}, x[8] = {};
        read_fp_image<F>(f.r1, base);
        read_fp_image<F>(f.r2, x);
        const uint8_t *value;
        int cc = special_operand<F, Fn>(base, x, value);
        if (cc < 0 && (Fn == MATH_SIN || Fn == MATH_COS)) {
            uint8_t magnitude[8];
            std::memcpy(magnitude, x, 8);
            magnitude[0] &= 0x7F;
            if (hfp_compare_long(magnitude, F::bytes == 8 ? SINE_LIMIT_LONG : SINE_LIMIT_SHORT) >= 0) cc = 3;
        }
        if (cc >= 0) {
            if (value) write_fp_image<F>(f.r1, value);
            cpu.psw.cc = uint8_t(cc);
            return EXC_NONE;
        }
        uint8_t bfp[8], result[8];
        host_double_to_bfp_long(compute(Fn, host_value(base), host_value(x)), bfp);
        const int condition = bfp_to_hfp(result, bfp, HFP_LONG);
        const bool grows = Fn == MATH_EXP || Fn == MATH_POW;
        cpu.psw.cc = 0;
        if (grows) {
            if (condition == 3) return cpu.psw.cc = 2, EXC_NONE;
            if (condition == 0 || (result[1] & 0xF0) == 0) return cpu.psw.cc = 1, EXC_NONE;
        }
        if constexpr (F::bytes == 4) {
            uint8_t rounded[4];
            const interpreter_exception_code code = hfp_round_long_to_short(result, rounded);
            if (grows && code == EXC_HFP_EXPONENT_OVERFLOW) return cpu.psw.cc = 2, EXC_NONE;
            if (grows && code == EXC_HFP_EXPONENT_UNDERFLOW) return cpu.psw.cc = 1, EXC_NONE;
            write_fp_image<fp_short>(f.r1, rounded);
        } else {
            write_fp_image<fp_long>(f.r1, result);
        }
        return EXC_NONE;
    }
};

// MULTIPLY AND ADD SERIES: Y[i] := X[i] x FPR 0 + Z[i] over HFP long elements, with general
// register 1 the count, 2 the results Y, 3 the multiplicands X and R2 the addends Z (Y's register
// when R2 is 0); the strides are general registers R1 (Y, Z) and R1 + 1 (X), or 8 when R1 is 0.
// CC 0 the series done, 1 an element's arithmetic failed, 2 an unnormalised multiplier or
// multiplicand, 3 a misaligned register; the registers show the progress made.
struct multiply_add_series : fp_operands<FP_RULE_NONE, FP_GENERAL, FP_GENERAL> {
    static bool unnormalised(const uint8_t image[8]) { return hfp_result_cc<fp_long>(image) != 0 && image[1] < 0x10; }

    static interpreter_exception_code run(const fp_register_fields &f) {
        if (f.r1 & 1) return EXC_SPECIFICATION;
        if (low_word(1) == 0) return cpu.psw.cc = 0, EXC_NONE;
        const uint8_t *multiplier = cpu.fpr[0];
        if (unnormalised(multiplier)) return cpu.psw.cc = 2, EXC_NONE;
        bool aligned = ((register_value(2) | register_value(3)) & 7) == 0;
        if (f.r1) aligned = aligned && ((register_value(f.r1) | register_value(f.r1 + 1)) & 7) == 0;
        if (f.r2) aligned = aligned && (register_value(f.r2) & 7) == 0;
        if (!aligned) return cpu.psw.cc = 3, EXC_NONE;

        const reg_t mask = cpu.psw.address_mask;
        const unsigned z_register = f.r2 ? f.r2 : 2;
        const reg_t y_stride = f.r1 ? register_value(f.r1) : 8, x_stride = f.r1 ? register_value(f.r1 + 1) : 8;
        reg_t count = in_64bit_mode() ? register_value(1) : low_word(1);
        reg_t y = register_value(2) & mask, x = register_value(3) & mask, z = register_value(z_register) & mask;
        hfp_state st;
        st.significance_mask = st.underflow_mask = 1;
        const bool multiplier_zero = hfp_result_cc<fp_long>(multiplier) == 0;
        interpreter_exception_code code = EXC_NONE;
        uint8_t cc = 0;
        while (count != 0) {
            uint8_t xi[8], zi[8], product[8] = {}, sum[8];
            if ((code = fetch_storage(addr_t(x), 3, 8, xi)) || (code = fetch_storage(addr_t(z), z_register, 8, zi)))
                break;
            if (!multiplier_zero && unnormalised(xi)) {
                cc = 2;
                break;
            }
            if ((!multiplier_zero && hfp_mul_long(st, product, xi, multiplier)) ||
                hfp_add_long_norm(st, sum, product, zi)) {
                cc = 1;
                break;
            }
            if ((code = store_storage(addr_t(y), 2, 8, sum))) break;
            y = (y + y_stride) & mask;
            x = (x + x_stride) & mask;
            z = (z + y_stride) & mask;
            --count;
        }
        write_back(1, count);
        write_back(2, y);
        write_back(3, x);
        if (f.r2) write_back(f.r2, z);
        if (code == EXC_NONE) cpu.psw.cc = cc;
        return code;
    }

    static void write_back(unsigned r, reg_t value) {
        if (in_64bit_mode())
            set_register(r, value);
        else
            set_low_word(r, uint32_t(value));
    }
};

const instruction_row rows[] = {
    {0xB243, "MADS", LEVELS_ALL, fp_rre<multiply_add_series>},
    {0xB280, "LGND", LEVELS_ALL, fp_rre<extension_math<fp_long, MATH_LN>>},
    {0xB281, "LGNE", LEVELS_ALL, fp_rre<extension_math<fp_short, MATH_LN>>},
    {0xB282, "EXPD", LEVELS_ALL, fp_rre<extension_math<fp_long, MATH_EXP>>},
    {0xB283, "EXPE", LEVELS_ALL, fp_rre<extension_math<fp_short, MATH_EXP>>},
    {0xB284, "LGCD", LEVELS_ALL, fp_rre<extension_math<fp_long, MATH_LOG10>>},
    {0xB285, "LGCE", LEVELS_ALL, fp_rre<extension_math<fp_short, MATH_LOG10>>},
    {0xB286, "POWD", LEVELS_ALL, fp_rre<extension_math<fp_long, MATH_POW>>},
    {0xB287, "POWE", LEVELS_ALL, fp_rre<extension_math<fp_short, MATH_POW>>},
    {0xB288, "SIND", LEVELS_ALL, fp_rre<extension_math<fp_long, MATH_SIN>>},
    {0xB289, "SINE", LEVELS_ALL, fp_rre<extension_math<fp_short, MATH_SIN>>},
    {0xB28A, "COSD", LEVELS_ALL, fp_rre<extension_math<fp_long, MATH_COS>>},
    {0xB28B, "COSE", LEVELS_ALL, fp_rre<extension_math<fp_short, MATH_COS>>},
    {0xB294, "ATND", LEVELS_ALL, fp_rre<extension_math<fp_long, MATH_ATAN>>},
    {0xB295, "ATNE", LEVELS_ALL, fp_rre<extension_math<fp_short, MATH_ATAN>>},
};

}  // namespace

extern const instruction_group fp_math_instructions{rows};
