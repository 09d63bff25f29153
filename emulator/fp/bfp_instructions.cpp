// The BFP members: one operation template per family (sign, convert, compare, arithmetic,
// multiply and add, conversions to and from fixed point, divide to integer, test data class),
// instantiated by the rows with the operand format and the arithmetic routine of bfp.h.
#include <type_traits>

#include "emulator/fp/fp_instructions.h"
#include "emulator/fp/fp_operands.h"

namespace {

using S = fp_short;
using L = fp_long;
using X = fp_ext;

// Writes a BFP result into R1 (the left half, the register or the pair) and returns the
// condition code its image gives.
template <typename F>
uint8_t put_bfp_result(unsigned r1, typename F::bfp value) {
    uint8_t image[16];
    store_bfp_image<F>(image, value);
    write_fp_image<F>(r1, image);
    return bfp_result_cc<F>(image);
}

// The rounding a member uses: the FPC's, or the one its M3 field selects.
template <fp_modifier Modifier, typename Fields>
uint32_t member_rounding(const Fields &f) {
    if constexpr (Modifier == FP_M3 && is_register_form<Fields>)
        return bfp_rounding_from_m3(f.m3);
    else
        return bfp_rounding_from_fpc();
}

// LOAD POSITIVE, NEGATIVE, AND TEST, COMPLEMENT: R2's image with its sign set, kept or
// inverted; no arithmetic and no exception.
template <typename F, sign_op Sign>
struct bfp_sign : fp_operands<FP_RULE_BFP, F::kind, F::kind> {
    static interpreter_exception_code run(const fp_register_fields &f) {
        uint8_t image[16];
        read_fp_image<F>(f.r2, image);
        image[0] = with_sign(image[0], Sign);
        write_fp_image<F>(f.r1, image);
        cpu.psw.cc = bfp_result_cc<F>(image);
        return EXC_NONE;
    }
};

// One operand of format From (R2 or storage) to a result of format To in R1: lengthen, round,
// square root, round to an integral value (the last by M3 and with the HFP register rule).
template <typename To, typename From, auto Operation, fp_check_rule Rule = FP_RULE_BFP,
          fp_modifier Modifier = FP_NO_MODIFIER>
struct bfp_unary : fp_operands<Rule, To::kind, From::kind, FP_NONE, Modifier> {
    template <typename Fields>
    static interpreter_exception_code run(const Fields &f) {
        uint8_t second[16];
        if (interpreter_exception_code code = second_fp_image<From>(f, second)) return code;
        bfp_state st = bfp_state_with(member_rounding<Modifier>(f));
        put_bfp_result<To>(f.r1, Operation(st, load_bfp_image<From>(second)));
        return bfp_finish(st);
    }
};

// R1 := R1 op second operand in one format; add and subtract set the condition code.
template <typename F, auto Operation, bool SetsCc>
struct bfp_binary : fp_operands<FP_RULE_BFP, F::kind, F::kind> {
    template <typename Fields>
    static interpreter_exception_code run(const Fields &f) {
        uint8_t second[16];
        if (interpreter_exception_code code = second_fp_image<F>(f, second)) return code;
        bfp_state st = bfp_state_with(bfp_rounding_from_fpc());
        const uint8_t cc = put_bfp_result<F>(f.r1, Operation(st, bfp_register<F>(f.r1), load_bfp_image<F>(second)));
        if constexpr (SetsCc) cpu.psw.cc = cc;
        return bfp_finish(st);
    }
};

template <typename F, auto Operation>
using bfp_add_sub = bfp_binary<F, Operation, true>;
template <typename F, auto Operation>
using bfp_mul_div = bfp_binary<F, Operation, false>;

// MULTIPLY with a result of the next wider format: both operands lengthened, then multiplied
// (exactly) in the wide format.
template <typename Wide, typename F, auto Lengthen, auto Multiply>
struct bfp_wide_product : fp_operands<FP_RULE_BFP, Wide::kind, F::kind> {
    template <typename Fields>
    static interpreter_exception_code run(const Fields &f) {
        uint8_t second[16];
        if (interpreter_exception_code code = second_fp_image<F>(f, second)) return code;
        bfp_state st = bfp_state_with(bfp_rounding_from_fpc());
        const auto first = Lengthen(st, bfp_register<F>(f.r1));
        put_bfp_result<Wide>(f.r1, Multiply(st, first, Lengthen(st, load_bfp_image<F>(second))));
        return bfp_finish(st);
    }
};

// COMPARE (quiet) and COMPARE AND SIGNAL. The quiet compare of a quiet NaN gives CC 3 at once,
// unless the other operand is a signalling NaN: that one raises invalid operation in every
// compare. A trapped invalid operation sets CC 3 as well.
template <typename F, bool Signalling, auto Equal, auto Less>
struct bfp_compare : fp_operands<FP_RULE_BFP, F::kind, F::kind> {
    template <typename Fields>
    static interpreter_exception_code run(const Fields &f) {
        uint8_t first[16], second[16];
        if (interpreter_exception_code code = second_fp_image<F>(f, second)) return code;
        read_fp_image<F>(f.r1, first);
        const bfp_class c1 = bfp_image_class<F>(first), c2 = bfp_image_class<F>(second);
        const bool quiet_nan = c1 == BFP_QUIET_NAN || c2 == BFP_QUIET_NAN;
        const bool signalling_nan = c1 == BFP_SIGNALING_NAN || c2 == BFP_SIGNALING_NAN;
        if (!Signalling && quiet_nan && !signalling_nan) {
            cpu.psw.cc = 3;
            return EXC_NONE;
        }
        bfp_state st = bfp_state_with(bfp_rounding_from_fpc());
        const typename F::bfp a = load_bfp_image<F>(first), b = load_bfp_image<F>(second);
        uint8_t cc;
        if (Equal(st, a, b))
            cc = 0;
        else if (Less(st, a, b))
            cc = 1;
        else
            cc = quiet_nan || signalling_nan ? 3 : 2;
        const interpreter_exception_code code = bfp_finish(st);
        cpu.psw.cc = code ? 3 : cc;
        return code;
    }
};

template <typename F, auto Equal, auto Less>
using bfp_compare_quiet = bfp_compare<F, false, Equal, Less>;
template <typename F, auto Equal, auto Less>
using bfp_compare_signal = bfp_compare<F, true, Equal, Less>;

// MULTIPLY AND ADD or SUBTRACT: R1 := R3 x second operand + R1 (or - R1), the exact value
// rounded once by the FPC's rounding.
template <typename F, auto Fused>
struct bfp_mul_add : fp_operands<FP_RULE_BFP, F::kind, F::kind, F::kind> {
    template <typename Fields>
    static interpreter_exception_code run(const Fields &f) {
        uint8_t second[16];
        if (interpreter_exception_code code = second_fp_image<F>(f, second)) return code;
        bfp_state st = bfp_state_with(bfp_rounding_from_fpc());
        put_bfp_result<F>(f.r1, Fused(st, bfp_register<F>(f.r3), load_bfp_image<F>(second), bfp_register<F>(f.r1)));
        return bfp_finish(st);
    }
};

// CONVERT FROM FIXED: the low word (32-bit) or the whole (64-bit) general register R2.
template <typename F, typename Gr, auto Convert>
struct bfp_from_fixed : fp_operands<FP_RULE_BFP, F::kind, FP_GENERAL> {
    static interpreter_exception_code run(const fp_register_fields &f) {
        bfp_state st = bfp_state_with(bfp_rounding_from_fpc());
        using signed_type = std::make_signed_t<typename Gr::type>;
        put_bfp_result<F>(f.r1, Convert(st, signed_type(Gr::get(f.r2))));
        return bfp_finish(st);
    }
};

// CONVERT TO FIXED by the M3 rounding into the low word or the whole general register R1. CC 3
// for an infinity or NaN source and whenever the conversion raised invalid operation.
template <typename F, typename Gr, auto Convert>
struct bfp_to_fixed : fp_operands<FP_RULE_BFP, FP_GENERAL, F::kind, FP_NONE, FP_M3> {
    static interpreter_exception_code run(const fp_register_fields &f) {
        uint8_t source[16];
        read_fp_image<F>(f.r2, source);
        bfp_state st = bfp_state_with(bfp_rounding_from_m3(f.m3));
        Gr::set(f.r1, typename Gr::type(Convert(st, load_bfp_image<F>(source))));
        const bfp_class c = bfp_image_class<F>(source);
        if (c == BFP_ZERO)
            cpu.psw.cc = 0;
        else if (c >= BFP_INFINITY || (st.bfp_exception_flags & BFP_FLAG_INVALID))
            cpu.psw.cc = 3;
        else
            cpu.psw.cc = (source[0] & 0x80) ? 1 : 2;
        return bfp_finish(st);
    }
};

// The routines DIVIDE TO INTEGER uses: its quotient is formed one format wider.
template <typename F>
struct divide_to_integer_routines;
template <>
struct divide_to_integer_routines<S> {
    static constexpr auto lengthen = bfp_short_to_long;
    static constexpr auto wide_divide = bfp_long_div;
    static constexpr auto wide_round_to_int = bfp_long_round_to_int;
    static constexpr auto round = bfp_long_to_short;
    static constexpr auto mul_add = bfp_short_mul_add;
    static constexpr auto equal = bfp_short_eq;
    static constexpr uint32_t sign_bit = 0x80000000u;
};
template <>
struct divide_to_integer_routines<L> {
    static constexpr auto lengthen = bfp_long_to_ext;
    static constexpr auto wide_divide = bfp_ext_div;
    static constexpr auto wide_round_to_int = bfp_ext_round_to_int;
    static constexpr auto round = bfp_ext_to_long;
    static constexpr auto mul_add = bfp_long_mul_add;
    static constexpr auto equal = bfp_long_eq;
    static constexpr uint64_t sign_bit = 0x8000000000000000u;
};

// DIVIDE TO INTEGER: R3 := the quotient R1 / R2 rounded to an integral value by M4, R1 := the
// remainder R1 - R2 x quotient (exact: one fused operation). A quotient that overflows the
// format or is invalid is partial. Reports through the CC only; the FPC is not changed.
template <typename F>
struct bfp_divide_to_integer : fp_operands<FP_RULE_BFP, F::kind, F::kind, F::kind, FP_M4> {
    using routines = divide_to_integer_routines<F>;
    static interpreter_exception_code run(const fp_register_fields &f) {
        if (f.r1 == f.r2 || f.r3 == f.r1 || f.r3 == f.r2) return EXC_SPECIFICATION;
        const typename F::bfp dividend = bfp_register<F>(f.r1), divisor = bfp_register<F>(f.r2);
        bfp_state wide = bfp_state_with(BFP_ROUND_TO_ZERO);
        const auto quotient =
            routines::wide_divide(wide, routines::lengthen(wide, dividend), routines::lengthen(wide, divisor));
        bfp_state st = bfp_state_with(bfp_rounding_from_m3(f.m4));
        const typename F::bfp n = routines::round(st, routines::wide_round_to_int(st, quotient));
        const bool partial = st.bfp_exception_flags & (BFP_FLAG_OVERFLOW | BFP_FLAG_INVALID);
        const typename F::bfp remainder = routines::mul_add(st, divisor ^ routines::sign_bit, n, dividend);
        set_bfp_register<F>(f.r1, remainder);
        set_bfp_register<F>(f.r3, n);
        const bool zero = routines::equal(st, remainder, typename F::bfp(0));
        cpu.psw.cc = uint8_t((zero ? 0 : 2) + (partial ? 1 : 0));
        return EXC_NONE;
    }
};

// TEST DATA CLASS: the operand address's low 12 bits are a mask of the classes (bit 31 - class
// of its low word); R1 is classified, a sign of one adding 1 to the class.
template <typename F>
struct bfp_test_data_class : fp_operands<FP_RULE_BFP, F::kind, FP_NONE> {
    static interpreter_exception_code run(const fp_storage_fields &f) {
        // By bfp_class: zero, subnormal, normal, infinity, quiet NaN, signalling NaN.
        static constexpr unsigned class_number[] = {20, 24, 22, 26, 28, 30};
        uint8_t image[16];
        read_fp_image<F>(f.r1, image);
        const unsigned number = class_number[bfp_image_class<F>(image)] + (image[0] >> 7);
        cpu.psw.cc = uint8_t((uint32_t(f.address) >> (31 - number)) & 1);
        return EXC_NONE;
    }
};

const instruction_row rows[] = {
    // Sign operations.
    {0xB300, "LPEBR", LEVELS_ALL, fp_rre<bfp_sign<S, SIGN_POSITIVE>>},
    {0xB301, "LNEBR", LEVELS_ALL, fp_rre<bfp_sign<S, SIGN_NEGATIVE>>},
    {0xB302, "LTEBR", LEVELS_ALL, fp_rre<bfp_sign<S, SIGN_KEEP>>},
    {0xB303, "LCEBR", LEVELS_ALL, fp_rre<bfp_sign<S, SIGN_INVERT>>},
    {0xB310, "LPDBR", LEVELS_ALL, fp_rre<bfp_sign<L, SIGN_POSITIVE>>},
    {0xB311, "LNDBR", LEVELS_ALL, fp_rre<bfp_sign<L, SIGN_NEGATIVE>>},
    {0xB312, "LTDBR", LEVELS_ALL, fp_rre<bfp_sign<L, SIGN_KEEP>>},
    {0xB313, "LCDBR", LEVELS_ALL, fp_rre<bfp_sign<L, SIGN_INVERT>>},
    {0xB340, "LPXBR", LEVELS_ALL, fp_rre<bfp_sign<X, SIGN_POSITIVE>>},
    {0xB341, "LNXBR", LEVELS_ALL, fp_rre<bfp_sign<X, SIGN_NEGATIVE>>},
    {0xB342, "LTXBR", LEVELS_ALL, fp_rre<bfp_sign<X, SIGN_KEEP>>},
    {0xB343, "LCXBR", LEVELS_ALL, fp_rre<bfp_sign<X, SIGN_INVERT>>},

    // Lengthen and round between the formats.
    {0xB304, "LDEBR", LEVELS_ALL, fp_rre<bfp_unary<L, S, bfp_short_to_long>>},
    {0xB305, "LXDBR", LEVELS_ALL, fp_rre<bfp_unary<X, L, bfp_long_to_ext>>},
    {0xB306, "LXEBR", LEVELS_ALL, fp_rre<bfp_unary<X, S, bfp_short_to_ext>>},
    {0xB344, "LEDBR", LEVELS_ALL, fp_rre<bfp_unary<S, L, bfp_long_to_short>>},
    {0xB345, "LDXBR", LEVELS_ALL, fp_rre<bfp_unary<L, X, bfp_ext_to_long>>},
    {0xB346, "LEXBR", LEVELS_ALL, fp_rre<bfp_unary<S, X, bfp_ext_to_short>>},
    {0xED04, "LDEB", LEVELS_ALL, fp_rxe<bfp_unary<L, S, bfp_short_to_long>>},
    {0xED05, "LXDB", LEVELS_ALL, fp_rxe<bfp_unary<X, L, bfp_long_to_ext>>},
    {0xED06, "LXEB", LEVELS_ALL, fp_rxe<bfp_unary<X, S, bfp_short_to_ext>>},

    // Compare and compare and signal.
    {0xB308, "KEBR", LEVELS_ALL, fp_rre<bfp_compare_signal<S, bfp_short_eq, bfp_short_lt>>},
    {0xB309, "CEBR", LEVELS_ALL, fp_rre<bfp_compare_quiet<S, bfp_short_eq, bfp_short_lt>>},
    {0xB318, "KDBR", LEVELS_ALL, fp_rre<bfp_compare_signal<L, bfp_long_eq, bfp_long_lt>>},
    {0xB319, "CDBR", LEVELS_ALL, fp_rre<bfp_compare_quiet<L, bfp_long_eq, bfp_long_lt>>},
    {0xB348, "KXBR", LEVELS_ALL, fp_rre<bfp_compare_signal<X, bfp_ext_eq, bfp_ext_lt>>},
    {0xB349, "CXBR", LEVELS_ALL, fp_rre<bfp_compare_quiet<X, bfp_ext_eq, bfp_ext_lt>>},
    {0xED08, "KEB", LEVELS_ALL, fp_rxe<bfp_compare_signal<S, bfp_short_eq, bfp_short_lt>>},
    {0xED09, "CEB", LEVELS_ALL, fp_rxe<bfp_compare_quiet<S, bfp_short_eq, bfp_short_lt>>},
    {0xED18, "KDB", LEVELS_ALL, fp_rxe<bfp_compare_signal<L, bfp_long_eq, bfp_long_lt>>},
    {0xED19, "CDB", LEVELS_ALL, fp_rxe<bfp_compare_quiet<L, bfp_long_eq, bfp_long_lt>>},

    // Add, subtract, multiply, divide.
    {0xB30A, "AEBR", LEVELS_ALL, fp_rre<bfp_add_sub<S, bfp_short_add>>},
    {0xB30B, "SEBR", LEVELS_ALL, fp_rre<bfp_add_sub<S, bfp_short_sub>>},
    {0xB317, "MEEBR", LEVELS_ALL, fp_rre<bfp_mul_div<S, bfp_short_mul>>},
    {0xB30D, "DEBR", LEVELS_ALL, fp_rre<bfp_mul_div<S, bfp_short_div>>},
    {0xB31A, "ADBR", LEVELS_ALL, fp_rre<bfp_add_sub<L, bfp_long_add>>},
    {0xB31B, "SDBR", LEVELS_ALL, fp_rre<bfp_add_sub<L, bfp_long_sub>>},
    {0xB31C, "MDBR", LEVELS_ALL, fp_rre<bfp_mul_div<L, bfp_long_mul>>},
    {0xB31D, "DDBR", LEVELS_ALL, fp_rre<bfp_mul_div<L, bfp_long_div>>},
    {0xB34A, "AXBR", LEVELS_ALL, fp_rre<bfp_add_sub<X, bfp_ext_add>>},
    {0xB34B, "SXBR", LEVELS_ALL, fp_rre<bfp_add_sub<X, bfp_ext_sub>>},
    {0xB34C, "MXBR", LEVELS_ALL, fp_rre<bfp_mul_div<X, bfp_ext_mul>>},
    {0xB34D, "DXBR", LEVELS_ALL, fp_rre<bfp_mul_div<X, bfp_ext_div>>},
    {0xB30C, "MDEBR", LEVELS_ALL, fp_rre<bfp_wide_product<L, S, bfp_short_to_long, bfp_long_mul>>},
    {0xB307, "MXDBR", LEVELS_ALL, fp_rre<bfp_wide_product<X, L, bfp_long_to_ext, bfp_ext_mul>>},
    {0xED0A, "AEB", LEVELS_ALL, fp_rxe<bfp_add_sub<S, bfp_short_add>>},
    {0xED0B, "SEB", LEVELS_ALL, fp_rxe<bfp_add_sub<S, bfp_short_sub>>},
    {0xED17, "MEEB", LEVELS_ALL, fp_rxe<bfp_mul_div<S, bfp_short_mul>>},
    {0xED0D, "DEB", LEVELS_ALL, fp_rxe<bfp_mul_div<S, bfp_short_div>>},
    {0xED1A, "ADB", LEVELS_ALL, fp_rxe<bfp_add_sub<L, bfp_long_add>>},
    {0xED1B, "SDB", LEVELS_ALL, fp_rxe<bfp_add_sub<L, bfp_long_sub>>},
    {0xED1C, "MDB", LEVELS_ALL, fp_rxe<bfp_mul_div<L, bfp_long_mul>>},
    {0xED1D, "DDB", LEVELS_ALL, fp_rxe<bfp_mul_div<L, bfp_long_div>>},
    {0xED0C, "MDEB", LEVELS_ALL, fp_rxe<bfp_wide_product<L, S, bfp_short_to_long, bfp_long_mul>>},
    {0xED07, "MXDB", LEVELS_ALL, fp_rxe<bfp_wide_product<X, L, bfp_long_to_ext, bfp_ext_mul>>},

    // Square root.
    {0xB314, "SQEBR", LEVELS_ALL, fp_rre<bfp_unary<S, S, bfp_short_sqrt>>},
    {0xB315, "SQDBR", LEVELS_ALL, fp_rre<bfp_unary<L, L, bfp_long_sqrt>>},
    {0xB316, "SQXBR", LEVELS_ALL, fp_rre<bfp_unary<X, X, bfp_ext_sqrt>>},
    {0xED14, "SQEB", LEVELS_ALL, fp_rxe<bfp_unary<S, S, bfp_short_sqrt>>},
    {0xED15, "SQDB", LEVELS_ALL, fp_rxe<bfp_unary<L, L, bfp_long_sqrt>>},

    // Multiply and add or subtract (fused).
    {0xB30E, "MAEBR", LEVELS_ALL, fp_rrd<bfp_mul_add<S, bfp_short_mul_add>>},
    {0xB30F, "MSEBR", LEVELS_ALL, fp_rrd<bfp_mul_add<S, bfp_short_mul_sub>>},
    {0xB31E, "MADBR", LEVELS_ALL, fp_rrd<bfp_mul_add<L, bfp_long_mul_add>>},
    {0xB31F, "MSDBR", LEVELS_ALL, fp_rrd<bfp_mul_add<L, bfp_long_mul_sub>>},
    {0xED0E, "MAEB", LEVELS_ALL, fp_rxf<bfp_mul_add<S, bfp_short_mul_add>>},
    {0xED0F, "MSEB", LEVELS_ALL, fp_rxf<bfp_mul_add<S, bfp_short_mul_sub>>},
    {0xED1E, "MADB", LEVELS_ALL, fp_rxf<bfp_mul_add<L, bfp_long_mul_add>>},
    {0xED1F, "MSDB", LEVELS_ALL, fp_rxf<bfp_mul_add<L, bfp_long_mul_sub>>},

    // Load FP integer (rounding by M3; register rule as for HFP), divide to integer.
    {0xB357, "FIEBR", LEVELS_ALL, fp_rrf<bfp_unary<S, S, bfp_short_round_to_int, FP_RULE_HFP, FP_M3>>},
    {0xB35F, "FIDBR", LEVELS_ALL, fp_rrf<bfp_unary<L, L, bfp_long_round_to_int, FP_RULE_HFP, FP_M3>>},
    {0xB347, "FIXBR", LEVELS_ALL, fp_rrf<bfp_unary<X, X, bfp_ext_round_to_int, FP_RULE_HFP, FP_M3>>},
    {0xB353, "DIEBR", LEVELS_ALL, fp_rrf<bfp_divide_to_integer<S>>},
    {0xB35B, "DIDBR", LEVELS_ALL, fp_rrf<bfp_divide_to_integer<L>>},

    // Conversions from and to fixed point.
    {0xB394, "CEFBR", LEVELS_ALL, fp_rre<bfp_from_fixed<S, gr_low, int32_to_bfp_short>>},
    {0xB395, "CDFBR", LEVELS_ALL, fp_rre<bfp_from_fixed<L, gr_low, int32_to_bfp_long>>},
    {0xB396, "CXFBR", LEVELS_ALL, fp_rre<bfp_from_fixed<X, gr_low, int32_to_bfp_ext>>},
    {0xB3A4, "CEGBR", LEVEL_2, LEVEL_2_HANDLER(FMT_RRE, fp_rre<bfp_from_fixed<S, gr_whole, int64_to_bfp_short>>)},
    {0xB3A5, "CDGBR", LEVEL_2, LEVEL_2_HANDLER(FMT_RRE, fp_rre<bfp_from_fixed<L, gr_whole, int64_to_bfp_long>>)},
    {0xB3A6, "CXGBR", LEVEL_2, LEVEL_2_HANDLER(FMT_RRE, fp_rre<bfp_from_fixed<X, gr_whole, int64_to_bfp_ext>>)},
    {0xB398, "CFEBR", LEVELS_ALL, fp_rrf<bfp_to_fixed<S, gr_low, bfp_short_to_int32>>},
    {0xB399, "CFDBR", LEVELS_ALL, fp_rrf<bfp_to_fixed<L, gr_low, bfp_long_to_int32>>},
    {0xB39A, "CFXBR", LEVELS_ALL, fp_rrf<bfp_to_fixed<X, gr_low, bfp_ext_to_int32>>},
    {0xB3A8, "CGEBR", LEVEL_2, LEVEL_2_HANDLER(FMT_RRF, fp_rrf<bfp_to_fixed<S, gr_whole, bfp_short_to_int64>>)},
    {0xB3A9, "CGDBR", LEVEL_2, LEVEL_2_HANDLER(FMT_RRF, fp_rrf<bfp_to_fixed<L, gr_whole, bfp_long_to_int64>>)},
    {0xB3AA, "CGXBR", LEVEL_2, LEVEL_2_HANDLER(FMT_RRF, fp_rrf<bfp_to_fixed<X, gr_whole, bfp_ext_to_int64>>)},

    // Test data class.
    {0xED10, "TCEB", LEVELS_ALL, fp_rxe<bfp_test_data_class<S>>},
    {0xED11, "TCDB", LEVELS_ALL, fp_rxe<bfp_test_data_class<L>>},
    {0xED12, "TCXB", LEVELS_ALL, fp_rxe<bfp_test_data_class<X>>},
};

}  // namespace

extern const instruction_group bfp_instructions{rows};
