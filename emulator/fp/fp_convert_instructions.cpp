// The floating-point conversion and control members: HFP to and from fixed point, HFP to and
// from BFP, moves between general and floating-point registers, sign copies, and the FPC's set
// and extract.
#include "emulator/fp/fp_instructions.h"
#include "emulator/fp/fp_operands.h"

namespace {

// FPC bits that SFPC refuses (the decimal rounding-mode field too below level 2).
#if ARCH_LEVEL == 2
constexpr uint32_t FPC_RESERVED_BITS = 0x0707008C;
#else
constexpr uint32_t FPC_RESERVED_BITS = 0x070700FC;
#endif

// The long (or extended) HFP result of a conversion written in format Out: a short result is
// its left half, an extended one gets its low half's characteristic byte by the high half's.
template <typename Out>
void write_converted(unsigned r1, uint8_t image[16]) {
    if constexpr (Out::bytes == 16) image[8] = low_order_characteristic(image[0]);
    write_fp_image<Out>(r1, image);
}

// CEFR, CDFR, CXFR: the low word of general register R2 as HFP.
template <typename Out>
struct hfp_from_fixed32 : fp_operands<FP_RULE_HFP, Out::kind, FP_GENERAL> {
    static interpreter_exception_code run(const fp_register_fields &f) {
        uint8_t image[16] = {};
        hfp_long_from_fixed32(low_word_signed(f.r2), image);
        write_converted<Out>(f.r1, image);
        return EXC_NONE;
    }
};

// CEGR, CDGR, CXGR: general register R2 (64 bits) as HFP.
template <typename Out>
struct hfp_from_fixed64 : fp_operands<FP_RULE_HFP, Out::kind, FP_GENERAL> {
    static interpreter_exception_code run(const fp_register_fields &f) {
        uint8_t image[16] = {};
        hfp_ext_from_fixed64(int64_t(register_value(f.r2)), image);
        write_fp_image<Out>(f.r1, image);
        return EXC_NONE;
    }
};

// CFER .. CGXR: R2 rounded by M3 into the low word of general register R1 (or all of it).
template <typename In, bool Is64>
struct hfp_to_fixed_op : fp_operands<FP_RULE_HFP, FP_GENERAL, In::kind, FP_NONE, FP_M3> {
    static interpreter_exception_code run(const fp_register_fields &f) {
        uint8_t image[16];
        read_fp_image<In>(f.r2, image);
        int cc = 0;
        const int64_t value = hfp_to_fixed(image, In::hfp_format, Is64, f.m3, cc);
        if (Is64)
            set_register(f.r1, uint64_t(value));
        else
            set_low_word(f.r1, uint32_t(value));
        cpu.psw.cc = uint8_t(cc);
        return EXC_NONE;
    }
};

// TBEDR, TBDR: the HFP long R2 as a BFP value of format Out, rounded by M3.
template <typename Out>
struct hfp_to_bfp_op : fp_operands<FP_RULE_HFP, FP_REGISTER, FP_REGISTER, FP_NONE, FP_M3> {
    static interpreter_exception_code run(const fp_register_fields &f) {
        uint8_t source[8], result[8] = {};
        read_fp_image<fp_long>(f.r2, source);
        cpu.psw.cc = uint8_t(hfp_to_bfp(result, source, Out::hfp_format, f.m3));
        write_fp_image<Out>(f.r1, result);
        return EXC_NONE;
    }
};

// THDER, THDR: the BFP value R2 of format In as HFP long.
template <typename In>
struct bfp_to_hfp_op : fp_operands<FP_RULE_HFP, FP_REGISTER, FP_REGISTER> {
    static interpreter_exception_code run(const fp_register_fields &f) {
        uint8_t source[8], result[8] = {};
        read_fp_image<In>(f.r2, source);
        cpu.psw.cc = uint8_t(bfp_to_hfp(result, source, In::hfp_format));
        write_fp_image<fp_long>(f.r1, result);
        return EXC_NONE;
    }
};

// COPY SIGN: R1 := R2 with the sign bit of R3.
struct copy_sign : fp_operands<FP_RULE_HFP, FP_REGISTER, FP_REGISTER, FP_REGISTER> {
    static interpreter_exception_code run(const fp_register_fields &f) {
        uint8_t image[8];
        read_fp_image<fp_long>(f.r2, image);
        image[0] = uint8_t((image[0] & 0x7F) | (cpu.fpr[f.r3][0] & 0x80));
        write_fp_image<fp_long>(f.r1, image);
        return EXC_NONE;
    }
};

// LDGR, LGDR: 64 bits between a general and a floating-point register.
struct load_fpr_from_gr : fp_operands<FP_RULE_HFP, FP_REGISTER, FP_GENERAL> {
    static interpreter_exception_code run(const fp_register_fields &f) {
        store_be64(cpu.fpr[f.r1], register_value(f.r2));
        return EXC_NONE;
    }
};

struct load_gr_from_fpr : fp_operands<FP_RULE_HFP, FP_GENERAL, FP_REGISTER> {
    static interpreter_exception_code run(const fp_register_fields &f) {
        set_register(f.r1, load_be64(cpu.fpr[f.r2]));
        return EXC_NONE;
    }
};

// SET FPC and EXTRACT FPC: the low word of general register R1.
struct set_fpc : fp_operands<FP_RULE_BFP, FP_GENERAL, FP_NONE> {
    static interpreter_exception_code run(const fp_register_fields &f) {
        const uint32_t value = low_word(f.r1);
        if (value & FPC_RESERVED_BITS) return EXC_SPECIFICATION;
        cpu.fpc = value;
        return EXC_NONE;
    }
};

struct extract_fpc : fp_operands<FP_RULE_BFP, FP_GENERAL, FP_NONE> {
    static interpreter_exception_code run(const fp_register_fields &f) {
        set_low_word(f.r1, cpu.fpc);
        return EXC_NONE;
    }
};

const instruction_row rows[] = {
    {0xB350, "TBEDR", LEVELS_ALL, fp_rrf<hfp_to_bfp_op<fp_short>>},
    {0xB351, "TBDR", LEVELS_ALL, fp_rrf<hfp_to_bfp_op<fp_long>>},
    {0xB358, "THDER", LEVELS_ALL, fp_rre<bfp_to_hfp_op<fp_short>>},
    {0xB359, "THDR", LEVELS_ALL, fp_rre<bfp_to_hfp_op<fp_long>>},
    {0xB372, "CPSDR", LEVEL_2, fp_rrf<copy_sign>},
    {0xB384, "SFPC", LEVELS_ALL, fp_rre<set_fpc>},
    {0xB385, "SFASR", LEVEL_2, {FMT_RRE}},  // listed, not executed
    {0xB38C, "EFPC", LEVELS_ALL, fp_rre<extract_fpc>},
    {0xB3B4, "CEFR", LEVELS_ALL, fp_rre<hfp_from_fixed32<fp_short>>},
    {0xB3B5, "CDFR", LEVELS_ALL, fp_rre<hfp_from_fixed32<fp_long>>},
    {0xB3B6, "CXFR", LEVELS_ALL, fp_rre<hfp_from_fixed32<fp_ext>>},
    {0xB3B8, "CFER", LEVELS_ALL, fp_rrf<hfp_to_fixed_op<fp_short, false>>},
    {0xB3B9, "CFDR", LEVELS_ALL, fp_rrf<hfp_to_fixed_op<fp_long, false>>},
    {0xB3BA, "CFXR", LEVELS_ALL, fp_rrf<hfp_to_fixed_op<fp_ext, false>>},
    {0xB3C1, "LDGR", LEVEL_2, LEVEL_2_HANDLER(FMT_RRE, fp_rre<load_fpr_from_gr>)},
    {0xB3C4, "CEGR", LEVEL_2, LEVEL_2_HANDLER(FMT_RRE, fp_rre<hfp_from_fixed64<fp_short>>)},
    {0xB3C5, "CDGR", LEVEL_2, LEVEL_2_HANDLER(FMT_RRE, fp_rre<hfp_from_fixed64<fp_long>>)},
    {0xB3C6, "CXGR", LEVEL_2, LEVEL_2_HANDLER(FMT_RRE, fp_rre<hfp_from_fixed64<fp_ext>>)},
    {0xB3C8, "CGER", LEVEL_2, LEVEL_2_HANDLER(FMT_RRF, fp_rrf<hfp_to_fixed_op<fp_short, true>>)},
    {0xB3C9, "CGDR", LEVEL_2, LEVEL_2_HANDLER(FMT_RRF, fp_rrf<hfp_to_fixed_op<fp_long, true>>)},
    {0xB3CA, "CGXR", LEVEL_2, LEVEL_2_HANDLER(FMT_RRF, fp_rrf<hfp_to_fixed_op<fp_ext, true>>)},
    {0xB3CD, "LGDR", LEVEL_2, LEVEL_2_HANDLER(FMT_RRE, fp_rre<load_gr_from_fpr>)},
};

}  // namespace

extern const instruction_group fp_convert_instructions{rows};
