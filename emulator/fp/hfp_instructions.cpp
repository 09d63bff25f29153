// The hexadecimal floating-point members: register (RR, RRE) and storage (RX, RXE) forms of load,
// sign, arithmetic, compare, rounding, square root, load FP integer and multiply and add. One
// operation serves the register and the storage form of an instruction; its operand formats and
// arithmetic routine are named in the row.
#include <cstring>

#include "emulator/fp/fp_instructions.h"
#include "emulator/fp/fp_operands.h"

namespace {

// The first operand's kind: a pair when the operation reads or writes an extended value there.
template <typename In, typename Out>
inline constexpr fp_operand_kind first_kind = (In::kind == FP_PAIR || Out::kind == FP_PAIR) ? FP_PAIR : FP_REGISTER;

using hfp_binary_routine = interpreter_exception_code (*)(const hfp_state &, uint8_t *, const uint8_t *,
                                                          const uint8_t *);
using hfp_unary_routine = interpreter_exception_code (*)(uint8_t *, const uint8_t *);

enum hfp_cc_rule : uint8_t {
    HFP_CC_NONE,
    HFP_CC_WHEN_CLEAN,  // by the result, only when the routine returned 0
    HFP_CC_ALWAYS,      // by the result, whatever the code
};

// R1 := R1 op second operand. Both operands are read in format In into zeroed buffers (so a short
// operand is a long value with a zero right half, a long one an extended value with a zero low
// half) and the routine's result is written to R1 in format Out, also when a code is returned.
template <typename In, typename Out, hfp_binary_routine Routine, hfp_masks Masks, hfp_cc_rule CC = HFP_CC_NONE>
struct hfp_arith : fp_operands<FP_RULE_HFP, first_kind<In, Out>, In::kind> {
    template <typename Fields>
    static interpreter_exception_code run(const Fields &f) {
        uint8_t a[16] = {}, b[16] = {}, result[16] = {};
        if (interpreter_exception_code code = second_fp_image<In>(f, b)) return code;
        read_fp_image<In>(f.r1, a);
        const interpreter_exception_code code = Routine(hfp_masks_from_psw(Masks), result, a, b);
        write_fp_image<Out>(f.r1, result);
        if (CC == HFP_CC_ALWAYS || (CC == HFP_CC_WHEN_CLEAN && code == EXC_NONE))
            cpu.psw.cc = hfp_result_cc<Out>(result);
        return code;
    }
};

// R1 := operation(second operand): rounding, square root, load FP integer. A square-root exception
// leaves R1 as it was.
template <typename In, typename Out, hfp_unary_routine Routine, fp_check_rule Rule = FP_RULE_HFP>
struct hfp_unary : fp_operands<Rule, Out::kind, In::kind> {
    template <typename Fields>
    static interpreter_exception_code run(const Fields &f) {
        uint8_t b[16] = {}, result[16] = {};
        if (interpreter_exception_code code = second_fp_image<In>(f, b)) return code;
        const interpreter_exception_code code = Routine(result, b);
        if (code != EXC_SQUARE_ROOT) write_fp_image<Out>(f.r1, result);
        return code;
    }
};

// The rounding routines take their source first.
template <interpreter_exception_code (*Round)(const uint8_t *, uint8_t *)>
interpreter_exception_code rounded(uint8_t *result, const uint8_t *source) {
    return Round(source, result);
}

// HALVE: the second operand divided by 2.0 (as long values), into R1 in its format.
template <typename F>
struct hfp_halve : fp_operands<FP_RULE_HFP, FP_REGISTER, FP_REGISTER> {
    static interpreter_exception_code run(const fp_register_fields &f) {
        static constexpr uint8_t two[8] = {0x41, 0x20};
        uint8_t b[8] = {}, result[8] = {};
        read_fp_image<F>(f.r2, b);
        const interpreter_exception_code code = hfp_div_long(hfp_masks_from_psw(HFP_MASK_UNDERFLOW), result, b, two);
        write_fp_image<F>(f.r1, result);
        return code;
    }
};

// COMPARE: CC 0 equal, 1 first operand low, 2 high.
template <typename F, int (*Compare)(const uint8_t *, const uint8_t *, int)>
struct hfp_compare_op : fp_operands<FP_RULE_HFP, F::kind, F::kind> {
    template <typename Fields>
    static interpreter_exception_code run(const Fields &f) {
        uint8_t a[16], b[16];
        if (interpreter_exception_code code = second_fp_image<F>(f, b)) return code;
        read_fp_image<F>(f.r1, a);
        static constexpr uint8_t cc_of[3] = {1, 0, 2};
        cpu.psw.cc = cc_of[Compare(a, b, F::hfp_format) + 1];
        return EXC_NONE;
    }
};

// LOAD POSITIVE, NEGATIVE, AND TEST, COMPLEMENT (short and long): R2 copied to R1 with its sign
// bit changed; the CC by the result when SetCC.
template <typename F, sign_op Op, bool SetCC = true>
struct fp_sign : fp_operands<FP_RULE_HFP, FP_REGISTER, FP_REGISTER> {
    static interpreter_exception_code run(const fp_register_fields &f) {
        uint8_t image[8];
        read_fp_image<F>(f.r2, image);
        image[0] = with_sign(image[0], Op);
        write_fp_image<F>(f.r1, image);
        if (SetCC) cpu.psw.cc = hfp_result_cc<F>(image);
        return EXC_NONE;
    }
};

// The sign members on pairs. A zero fraction gives a zero of the new sign in both halves (CC 0);
// otherwise the high half's sign is set and the low half's characteristic byte follows it.
template <sign_op Op>
struct hfp_sign_ext : fp_operands<FP_RULE_HFP, FP_PAIR, FP_PAIR> {
    static interpreter_exception_code run(const fp_register_fields &f) {
        uint8_t image[16];
        read_fp_image<fp_ext>(f.r2, image);
        const uint8_t cc = hfp_result_cc<fp_ext>(image);
        if (Op != SIGN_KEEP) {
            if (cc == 0) {
                const uint8_t sign = with_sign(image[0], Op) & 0x80;
                std::memset(image, 0, sizeof image);
                image[0] = image[8] = sign;
            } else {
                image[0] = with_sign(image[0], Op);
                image[8] = low_order_characteristic(image[0]);
            }
        }
        write_fp_image<fp_ext>(f.r1, image);
        cpu.psw.cc = hfp_result_cc<fp_ext>(image);
        return EXC_NONE;
    }
};

// Loads into a wider format: LDER, LDE (the right half cleared), LXR, and LXDR, LXER, LXD, LXE (the
// low half zero with its characteristic byte by the high half's; a zero fraction gives a zero
// with the sign in both halves).
template <typename In, typename Out>
struct hfp_load_wider : fp_operands<FP_RULE_HFP, Out::kind, In::kind> {
    template <typename Fields>
    static interpreter_exception_code run(const Fields &f) {
        uint8_t image[16] = {};
        if (interpreter_exception_code code = second_fp_image<In>(f, image)) return code;
        if constexpr (Out::bytes == 16 && In::bytes < 16) {
            if (hfp_result_cc<In>(image) == 0) {
                image[0] &= 0x80;
                std::memset(image + 1, 0, sizeof image - 1);
                image[8] = image[0];
            } else {
                image[8] = low_order_characteristic(image[0]);
            }
        }
        write_fp_image<Out>(f.r1, image);
        return EXC_NONE;
    }
};

// LOAD ZERO: R1 (its left half, the register or the pair) := 0.
template <typename F>
struct fp_load_zero : fp_operands<FP_RULE_HFP, F::kind, FP_NONE> {
    static interpreter_exception_code run(const fp_register_fields &f) {
        static constexpr uint8_t zero[16] = {};
        write_fp_image<F>(f.r1, zero);
        return EXC_NONE;
    }
};

// LOAD and STORE with a long displacement (LEY, LDY, STEY, STDY).
template <typename F>
struct fp_load_storage : fp_operands<FP_RULE_HFP, FP_REGISTER, FP_NONE> {
    static interpreter_exception_code run(const fp_storage_fields &f) {
        uint8_t image[8];
        if (interpreter_exception_code code = fetch_storage(addr_t(f.address), f.b2, F::bytes, image)) return code;
        write_fp_image<F>(f.r1, image);
        return EXC_NONE;
    }
};

template <typename F>
struct fp_store_storage : fp_operands<FP_RULE_HFP, FP_REGISTER, FP_NONE> {
    static interpreter_exception_code run(const fp_storage_fields &f) {
        return store_storage(addr_t(f.address), f.b2, F::bytes, cpu.fpr[f.r1]);
    }
};

// MULTIPLY AND ADD or SUBTRACT: R1 := R3 x second operand +/- R1. The exact long product (short
// operands have a zero right half) is formed with the underflow mask off; the sum with the PSW's
// underflow mask. A code of the multiplication leaves the product in R1.
template <typename F, bool Subtract>
struct hfp_mul_add : fp_operands<FP_RULE_HFP, FP_REGISTER, FP_REGISTER, FP_REGISTER> {
    template <typename Fields>
    static interpreter_exception_code run(const Fields &f) {
        uint8_t a[8] = {}, b[8] = {}, c[8] = {}, product[8] = {}, result[8] = {};
        if (interpreter_exception_code code = second_fp_image<F>(f, b)) return code;
        read_fp_image<F>(f.r3, c);
        read_fp_image<F>(f.r1, a);
        if (interpreter_exception_code code = hfp_mul_long(hfp_state{}, product, c, b)) {
            write_fp_image<F>(f.r1, product);
            return code;
        }
        const hfp_state st = hfp_masks_from_psw(HFP_MASK_UNDERFLOW);
        const interpreter_exception_code code =
            Subtract ? hfp_sub_long_norm(st, result, product, a) : hfp_add_long_norm(st, result, product, a);
        write_fp_image<F>(f.r1, result);
        return code;
    }
};

// Short, long and extended operations by their masks and CC rules.
template <hfp_binary_routine Routine>
using add_short = hfp_arith<fp_short, fp_short, Routine, HFP_MASKS_BOTH, HFP_CC_WHEN_CLEAN>;
template <hfp_binary_routine Routine>
using add_long = hfp_arith<fp_long, fp_long, Routine, HFP_MASKS_BOTH, HFP_CC_WHEN_CLEAN>;
template <hfp_binary_routine Routine>
using add_ext = hfp_arith<fp_ext, fp_ext, Routine, HFP_MASKS_BOTH, HFP_CC_ALWAYS>;
template <typename In, typename Out, hfp_binary_routine Routine>
using mul_div = hfp_arith<In, Out, Routine, HFP_MASK_UNDERFLOW>;

using add_short_norm = add_short<hfp_add_short_norm>;
using sub_short_norm = add_short<hfp_sub_short_norm>;
using add_short_unnorm = add_short<hfp_add_short_unnorm>;
using sub_short_unnorm = add_short<hfp_sub_short_unnorm>;
using add_long_norm = add_long<hfp_add_long_norm>;
using sub_long_norm = add_long<hfp_sub_long_norm>;
using add_long_unnorm = add_long<hfp_add_long_unnorm>;
using sub_long_unnorm = add_long<hfp_sub_long_unnorm>;
using mul_long = mul_div<fp_long, fp_long, hfp_mul_long>;
using mul_short_to_long = mul_div<fp_short, fp_long, hfp_mul_long>;
using mul_short = mul_div<fp_short, fp_short, hfp_mul_long>;
using mul_long_to_ext = mul_div<fp_long, fp_ext, hfp_mul_ext>;
using div_long = mul_div<fp_long, fp_long, hfp_div_long>;
using div_short = mul_div<fp_short, fp_short, hfp_div_long>;
using compare_short = hfp_compare_op<fp_short, hfp_compare>;
using compare_long = hfp_compare_op<fp_long, hfp_compare>;
using sqrt_short = hfp_unary<fp_short, fp_short, hfp_sqrt_short>;
using sqrt_long = hfp_unary<fp_long, fp_long, hfp_sqrt_long>;
using load_lengthened_short = hfp_load_wider<fp_short, fp_long>;
using load_ext_from_long = hfp_load_wider<fp_long, fp_ext>;
using load_ext_from_short = hfp_load_wider<fp_short, fp_ext>;

const instruction_row rows[] = {
    // RR
    {0x20, "LPDR", LEVELS_ALL, fp_rr<fp_sign<fp_long, SIGN_POSITIVE>>},
    {0x21, "LNDR", LEVELS_ALL, fp_rr<fp_sign<fp_long, SIGN_NEGATIVE>>},
    {0x22, "LTDR", LEVELS_ALL, fp_rr<fp_sign<fp_long, SIGN_KEEP>>},
    {0x23, "LCDR", LEVELS_ALL, fp_rr<fp_sign<fp_long, SIGN_INVERT>>},
    {0x24, "HDR", LEVELS_ALL, fp_rr<hfp_halve<fp_long>>},
    {0x25, "LRDR", LEVELS_ALL, fp_rr<hfp_unary<fp_ext, fp_long, rounded<hfp_round_ext_to_long>>>},
    {0x26, "MXR", LEVELS_ALL, fp_rr<mul_div<fp_ext, fp_ext, hfp_mul_ext>>},
    {0x27, "MXDR", LEVELS_ALL, fp_rr<mul_long_to_ext>},
    {0x29, "CDR", LEVELS_ALL, fp_rr<compare_long>},
    {0x2A, "ADR", LEVELS_ALL, fp_rr<add_long_norm>},
    {0x2B, "SDR", LEVELS_ALL, fp_rr<sub_long_norm>},
    {0x2C, "MDR", LEVELS_ALL, fp_rr<mul_long>},
    {0x2D, "DDR", LEVELS_ALL, fp_rr<div_long>},
    {0x2E, "AWR", LEVELS_ALL, fp_rr<add_long_unnorm>},
    {0x2F, "SWR", LEVELS_ALL, fp_rr<sub_long_unnorm>},
    {0x30, "LPER", LEVELS_ALL, fp_rr<fp_sign<fp_short, SIGN_POSITIVE>>},
    {0x31, "LNER", LEVELS_ALL, fp_rr<fp_sign<fp_short, SIGN_NEGATIVE>>},
    {0x32, "LTER", LEVELS_ALL, fp_rr<fp_sign<fp_short, SIGN_KEEP>>},
    {0x33, "LCER", LEVELS_ALL, fp_rr<fp_sign<fp_short, SIGN_INVERT>>},
    {0x34, "HER", LEVELS_ALL, fp_rr<hfp_halve<fp_short>>},
    {0x35, "LRER", LEVELS_ALL, fp_rr<hfp_unary<fp_long, fp_short, rounded<hfp_round_long_to_short>>>},
    {0x36, "AXR", LEVELS_ALL, fp_rr<add_ext<hfp_add_ext>>},
    {0x37, "SXR", LEVELS_ALL, fp_rr<add_ext<hfp_sub_ext>>},
    {0x39, "CER", LEVELS_ALL, fp_rr<compare_short>},
    {0x3A, "AER", LEVELS_ALL, fp_rr<add_short_norm>},
    {0x3B, "SER", LEVELS_ALL, fp_rr<sub_short_norm>},
    {0x3C, "MER", LEVELS_ALL, fp_rr<mul_short_to_long>},
    {0x3D, "DER", LEVELS_ALL, fp_rr<div_short>},
    {0x3E, "AUR", LEVELS_ALL, fp_rr<add_short_unnorm>},
    {0x3F, "SUR", LEVELS_ALL, fp_rr<sub_short_unnorm>},

    // RX
    {0x67, "MXD", LEVELS_ALL, fp_rx<mul_long_to_ext>},
    {0x69, "CD", LEVELS_ALL, fp_rx<compare_long>},
    {0x6A, "AD", LEVELS_ALL, fp_rx<add_long_norm>},
    {0x6B, "SD", LEVELS_ALL, fp_rx<sub_long_norm>},
    {0x6C, "MD", LEVELS_ALL, fp_rx<mul_long>},
    {0x6D, "DD", LEVELS_ALL, fp_rx<div_long>},
    {0x6E, "AW", LEVELS_ALL, fp_rx<add_long_unnorm>},
    {0x6F, "SW", LEVELS_ALL, fp_rx<sub_long_unnorm>},
    {0x79, "CE", LEVELS_ALL, fp_rx<compare_short>},
    {0x7A, "AE", LEVELS_ALL, fp_rx<add_short_norm>},
    {0x7B, "SE", LEVELS_ALL, fp_rx<sub_short_norm>},
    {0x7C, "ME", LEVELS_ALL, fp_rx<mul_short_to_long>},
    {0x7D, "DE", LEVELS_ALL, fp_rx<div_short>},
    {0x7E, "AU", LEVELS_ALL, fp_rx<add_short_unnorm>},
    {0x7F, "SU", LEVELS_ALL, fp_rx<sub_short_unnorm>},

    // RRE: B2 and B3
    {0xB22D, "DXR", LEVELS_ALL, fp_rre<mul_div<fp_ext, fp_ext, hfp_div_ext>>},
    {0xB244, "SQDR", LEVELS_ALL, fp_rre<sqrt_long>},
    {0xB245, "SQER", LEVELS_ALL, fp_rre<sqrt_short>},
    {0xB324, "LDER", LEVELS_ALL, fp_rre<load_lengthened_short>},
    {0xB325, "LXDR", LEVELS_ALL, fp_rre<load_ext_from_long>},
    {0xB326, "LXER", LEVELS_ALL, fp_rre<load_ext_from_short>},
    {0xB32E, "MAER", LEVELS_ALL, fp_rrd<hfp_mul_add<fp_short, false>>},
    {0xB32F, "MSER", LEVELS_ALL, fp_rrd<hfp_mul_add<fp_short, true>>},
    {0xB336, "SQXR", LEVELS_ALL, fp_rre<hfp_unary<fp_ext, fp_ext, hfp_sqrt_ext>>},
    {0xB337, "MEER", LEVELS_ALL, fp_rre<mul_short>},
    {0xB33E, "MADR", LEVELS_ALL, fp_rrd<hfp_mul_add<fp_long, false>>},
    {0xB33F, "MSDR", LEVELS_ALL, fp_rrd<hfp_mul_add<fp_long, true>>},
    // The unnormalised multiply-and-add forms are listed, not executed.
    {0xB338, "MAYLR", LEVEL_2, {FMT_RRF}},
    {0xB339, "MYLR", LEVEL_2, {FMT_RRF}},
    {0xB33A, "MAYR", LEVEL_2, {FMT_RRF}},
    {0xB33B, "MYR", LEVEL_2, {FMT_RRF}},
    {0xB33C, "MAYHR", LEVEL_2, {FMT_RRF}},
    {0xB33D, "MYHR", LEVEL_2, {FMT_RRF}},
    {0xB360, "LPXR", LEVELS_ALL, fp_rre<hfp_sign_ext<SIGN_POSITIVE>>},
    {0xB361, "LNXR", LEVELS_ALL, fp_rre<hfp_sign_ext<SIGN_NEGATIVE>>},
    {0xB362, "LTXR", LEVELS_ALL, fp_rre<hfp_sign_ext<SIGN_KEEP>>},
    {0xB363, "LCXR", LEVELS_ALL, fp_rre<hfp_sign_ext<SIGN_INVERT>>},
    {0xB365, "LXR", LEVELS_ALL, fp_rre<hfp_load_wider<fp_ext, fp_ext>>},
    {0xB366, "LEXR", LEVELS_ALL,
     fp_rre<hfp_unary<fp_ext, fp_short, rounded<hfp_round_ext_to_short>, FP_RULE_HFP_R1_FIRST>>},
    {0xB367, "FIXR", LEVELS_ALL, fp_rre<hfp_unary<fp_ext, fp_ext, hfp_integer_ext>>},
    {0xB369, "CXR", LEVELS_ALL, fp_rre<hfp_compare_op<fp_ext, hfp_compare>>},
    {0xB370, "LPDFR", LEVEL_2, fp_rre<fp_sign<fp_long, SIGN_POSITIVE, false>>},
    {0xB371, "LNDFR", LEVEL_2, fp_rre<fp_sign<fp_long, SIGN_NEGATIVE, false>>},
    {0xB373, "LCDFR", LEVEL_2, fp_rre<fp_sign<fp_long, SIGN_INVERT, false>>},
    {0xB374, "LZER", LEVELS_ALL, fp_rre<fp_load_zero<fp_short>>},
    {0xB375, "LZDR", LEVELS_ALL, fp_rre<fp_load_zero<fp_long>>},
    {0xB376, "LZXR", LEVELS_ALL, fp_rre<fp_load_zero<fp_ext>>},
    {0xB377, "FIER", LEVELS_ALL, fp_rre<hfp_unary<fp_short, fp_short, hfp_integer_short>>},
    {0xB37F, "FIDR", LEVELS_ALL, fp_rre<hfp_unary<fp_long, fp_long, hfp_integer_long>>},

    // RXE, RXF, RXY: ED
    {0xED24, "LDE", LEVELS_ALL, fp_rxe<load_lengthened_short>},
    {0xED25, "LXD", LEVELS_ALL, fp_rxe<load_ext_from_long>},
    {0xED26, "LXE", LEVELS_ALL, fp_rxe<load_ext_from_short>},
    {0xED2E, "MAE", LEVELS_ALL, fp_rxf<hfp_mul_add<fp_short, false>>},
    {0xED2F, "MSE", LEVELS_ALL, fp_rxf<hfp_mul_add<fp_short, true>>},
    {0xED34, "SQE", LEVELS_ALL, fp_rxe<sqrt_short>},
    {0xED35, "SQD", LEVELS_ALL, fp_rxe<sqrt_long>},
    {0xED37, "MEE", LEVELS_ALL, fp_rxe<mul_short>},
    {0xED3E, "MAD", LEVELS_ALL, fp_rxf<hfp_mul_add<fp_long, false>>},
    {0xED3F, "MSD", LEVELS_ALL, fp_rxf<hfp_mul_add<fp_long, true>>},
    {0xED38, "MAYL", LEVEL_2, {FMT_ED_STORAGE}},
    {0xED39, "MYL", LEVEL_2, {FMT_ED_STORAGE}},
    {0xED3A, "MAY", LEVEL_2, {FMT_ED_STORAGE}},
    {0xED3B, "MY", LEVEL_2, {FMT_ED_STORAGE}},
    {0xED3C, "MAYH", LEVEL_2, {FMT_ED_STORAGE}},
    {0xED3D, "MYH", LEVEL_2, {FMT_ED_STORAGE}},
    {0xED64, "LEY", LEVEL_2, fp_rxy<fp_load_storage<fp_short>>},
    {0xED65, "LDY", LEVEL_2, fp_rxy<fp_load_storage<fp_long>>},
    {0xED66, "STEY", LEVEL_2, fp_rxy<fp_store_storage<fp_short>>},
    {0xED67, "STDY", LEVEL_2, fp_rxy<fp_store_storage<fp_long>>},
};

}  // namespace

extern const instruction_group hfp_instructions{rows};
