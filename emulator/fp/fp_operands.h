// The operand layer of the floating-point instructions: decoder x operands x operation, as
// storage_operands.h is for the general registers. Every floating-point instruction is a row
// whose body is fp_member<Operation> in the format that the row's shorthand names:
//   fp_rr   RR (the HFP register members)          fp_rx   RX (R1 and a storage operand)
//   fp_rre  RRE (R1, R2, R3 or M3, M4)              fp_rxe  RXE (as RX, in the ED group)
//   fp_rrf  RRF (as RRE, shown with its modifiers)  fp_rxf  RXF (R1, R3 and a storage operand)
//   fp_rrd  RRD (multiply and add: R1, R3, R2)      fp_rxy  RXY (R1 and a long displacement)
// The decoder forms the fields; fp_checks makes the operation's register, pair and modifier
// checks in the architecture's order before anything is read; then the operation's run() forms
// its operands (the second from R2 or from storage, by the fields' type), computes, writes R1
// and sets the condition code.
//
// Writing a member. An operation is a struct deriving from fp_operands<rule, R1 kind, R2 kind,
// R3 kind, modifier> with one static run() template over the fields (so that one operation
// serves its register and its storage form):
//     template <typename F, auto Op>  // F: fp_short, fp_long or fp_ext
//     struct bfp_arith : fp_operands<FP_RULE_BFP, F::kind, F::kind> {
//         template <typename Fields>
//         static interpreter_exception_code run(const Fields &f) {
//             uint8_t b[16];
//             if (interpreter_exception_code code = second_fp_image<F>(f, b)) return code;
//             bfp_state st = bfp_state_with(bfp_rounding_from_fpc());
//             set_bfp_register<F>(f.r1, Op(st, bfp_register<F>(f.r1), load_bfp_image<F>(b)));
//             return bfp_finish(st);  // FPC flags, or the IEEE trap's code (the result stays)
//         }
//     };
// and each instruction is one row naming it:
//     {0xB30A, "AEBR", LEVELS_ALL, fp_rre<bfp_arith<fp_short, bfp_short_add>>},
//     {0xED0A, "AEB", LEVELS_ALL, fp_rxe<bfp_arith<fp_short, bfp_short_add>>},
// Rows live in a group of emulator/fp (fp_instructions.h lists the groups that start-up passes
// to the table builder).
//
// Operands are big-endian register images in local buffers; an extended operand is the pair
// r, r + 2 (r valid when r AND 2 is 0, so that r + 2 is a register).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "emulator/cpu/decode.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/cpu/register_access.h"
#include "emulator/cpu/storage.h"
#include "emulator/fp/bfp.h"
#include "emulator/fp/hfp.h"
#include "runtime/big_endian.h"

// ---- Fields by format

// RR, RRE (R3 or M3 in the high and M4 in the low four bits of byte 2) and RRD (the
// multiply-and-add form: R1 in byte 2, R3 and R2 in byte 3).
struct fp_register_fields {
    unsigned r1, r2, r3, m3, m4;
};

// RX, RXE, RXF (R3 in byte 1, R1 in byte 4) and RXY.
struct fp_storage_fields {
    unsigned r1, r3, b2;
    reg_t address;
};

// The fields of format F.
template <instruction_format F>
inline auto fp_fields(const decoded_instruction &d) {
    if constexpr (F == FMT_RR || F == FMT_RRE || F == FMT_RRF || F == FMT_RRD) {
        return fp_register_fields{d.r1, d.r2, d.r3, F == FMT_RRD ? 0u : d.r3, d.m4};
    } else {
        static_assert(F == FMT_RX || F == FMT_ED_STORAGE || F == FMT_RXF || F == FMT_RXY,
                      "no floating-point fields for this format");
        const rx_fields f = rx_operands(d);
        return fp_storage_fields{d.r1, d.r3, f.b2, f.address};
    }
}

template <typename Fields>
inline constexpr bool is_register_form = std::is_same_v<Fields, fp_register_fields>;

// ---- Operand formats: the width of a value, its BFP type and its HFP format number.

enum fp_operand_kind : uint8_t {
    FP_NONE,      // the field names no register
    FP_REGISTER,  // a floating-point register
    FP_PAIR,      // a floating-point register pair
    FP_GENERAL,   // a general register
};

struct fp_short {
    using bfp = uint32_t;
    static constexpr unsigned bytes = 4;
    static constexpr int hfp_format = HFP_SHORT;
    static constexpr fp_operand_kind kind = FP_REGISTER;
    static constexpr uint8_t exponent_mask1 = 0x80;  // the exponent's bits in byte 1
};
struct fp_long {
    using bfp = uint64_t;
    static constexpr unsigned bytes = 8;
    static constexpr int hfp_format = HFP_LONG;
    static constexpr fp_operand_kind kind = FP_REGISTER;
    static constexpr uint8_t exponent_mask1 = 0xF0;
};
struct fp_ext {
    using bfp = bfp_ext;
    static constexpr unsigned bytes = 16;
    static constexpr int hfp_format = HFP_EXTENDED;
    static constexpr fp_operand_kind kind = FP_PAIR;
    static constexpr uint8_t exponent_mask1 = 0xFF;
};

// ---- Register images

// The image of register r in format F: the left half, the whole register, or the pair r, r + 2.
template <typename F>
void read_fp_image(unsigned r, uint8_t *image) {
    if constexpr (F::bytes == 16) {
        std::memcpy(image, cpu.fpr[r], 8);
        std::memcpy(image + 8, cpu.fpr[r + 2], 8);
    } else {
        std::memcpy(image, cpu.fpr[r], F::bytes);
    }
}

// Writes an image of format F: a short one into the left half (the right half stays).
template <typename F>
void write_fp_image(unsigned r, const uint8_t *image) {
    if constexpr (F::bytes == 16) {
        std::memcpy(cpu.fpr[r], image, 8);
        std::memcpy(cpu.fpr[r + 2], image + 8, 8);
    } else {
        std::memcpy(cpu.fpr[r], image, F::bytes);
    }
}

// The image loaders and storers: a big-endian image to and from the BFP value of its format.
inline uint32_t fpr_load_short(const uint8_t *image) { return load_be32(image); }
inline uint64_t fpr_load_long(const uint8_t *image) { return load_be64(image); }
inline bfp_ext fpr_load_ext(const uint8_t *image) { return {load_be64(image), load_be64(image + 8)}; }
inline void fpr_store_short(uint8_t *image, uint32_t value) { store_be32(image, value); }
inline void fpr_store_long(uint8_t *image, uint64_t value) { store_be64(image, value); }
inline void fpr_store_ext(uint8_t *image, bfp_ext value) {
    store_be64(image, value.high);
    store_be64(image + 8, value.low);
}

template <typename F>
typename F::bfp load_bfp_image(const uint8_t *image) {
    if constexpr (F::bytes == 4)
        return fpr_load_short(image);
    else if constexpr (F::bytes == 8)
        return fpr_load_long(image);
    else
        return fpr_load_ext(image);
}

template <typename F>
void store_bfp_image(uint8_t *image, typename F::bfp value) {
    if constexpr (F::bytes == 4)
        fpr_store_short(image, value);
    else if constexpr (F::bytes == 8)
        fpr_store_long(image, value);
    else
        fpr_store_ext(image, value);
}

template <typename F>
typename F::bfp bfp_register(unsigned r) {
    uint8_t image[16];
    read_fp_image<F>(r, image);
    return load_bfp_image<F>(image);
}

template <typename F>
void set_bfp_register(unsigned r, typename F::bfp value) {
    uint8_t image[16];
    store_bfp_image<F>(image, value);
    write_fp_image<F>(r, image);
}

// The second operand's image: register R2 (the pair for an extended operand) or the storage
// operand (4 bytes for a short and 8 for a long one). A fetch code is returned unchanged.
template <typename F>
interpreter_exception_code second_fp_image(const fp_register_fields &f, uint8_t *image) {
    read_fp_image<F>(f.r2, image);
    return EXC_NONE;
}

template <typename F>
interpreter_exception_code second_fp_image(const fp_storage_fields &f, uint8_t *image) {
    static_assert(F::bytes <= 8, "no storage operand is extended");
    return fetch_storage(addr_t(f.address), f.b2, F::bytes, image);
}

// ---- Register and modifier checks

// HFP: pair checks, then every floating-point register field must be available (an AFP register
// needs the AFP-register control), then the modifier. HFP_R1_FIRST: R1's availability before the
// pair checks. BFP: the AFP-register control must be on (whatever the registers), then the pair
// checks and the modifier. NONE: no checks.
enum fp_check_rule : uint8_t {
    FP_RULE_HFP,
    FP_RULE_HFP_R1_FIRST,
    FP_RULE_BFP,
    FP_RULE_NONE,
};

enum fp_modifier : uint8_t {
    FP_NO_MODIFIER,
    FP_M3,
    FP_M4,
};

// What an operation's fields are: R1, R2 (register forms only) and R3, its check rule and its
// modifier. Operations derive from it.
template <fp_check_rule Rule, fp_operand_kind First, fp_operand_kind Second, fp_operand_kind Third = FP_NONE,
          fp_modifier Modifier = FP_NO_MODIFIER>
struct fp_operands {
    static constexpr fp_check_rule rule = Rule;
    static constexpr fp_operand_kind first = First, second = Second, third = Third;
    static constexpr fp_modifier modifier = Modifier;
};

inline bool afp_control_on() { return cpu.cr[0] & CR0_AFP_REGISTERS; }
inline bool fp_pair_valid(unsigned r) { return (r & 2) == 0; }
// Modifiers 0, 1 and 4-7 select a rounding.
inline bool fp_modifier_valid(unsigned m) { return m <= 7 && m != 2 && m != 3; }

constexpr bool is_fp_register(fp_operand_kind kind) { return kind == FP_REGISTER || kind == FP_PAIR; }

template <typename Op, typename Fields>
interpreter_exception_code fp_checks(const Fields &f) {
    if constexpr (Op::rule == FP_RULE_NONE) {
        return EXC_NONE;
    } else {
        constexpr bool hfp_rule = Op::rule != FP_RULE_BFP;
        if (Op::rule == FP_RULE_BFP && !afp_control_on()) return EXC_DATA_BFP_INSTRUCTION;
        if (Op::rule == FP_RULE_HFP_R1_FIRST && !fp_register_available(f.r1)) return EXC_DATA_AFP_REGISTER;
        if (Op::first == FP_PAIR && !fp_pair_valid(f.r1)) return EXC_SPECIFICATION;
        if constexpr (is_register_form<Fields>) {
            if (Op::second == FP_PAIR && !fp_pair_valid(f.r2)) return EXC_SPECIFICATION;
        }
        if (hfp_rule && is_fp_register(Op::first) && !fp_register_available(f.r1)) return EXC_DATA_AFP_REGISTER;
        if constexpr (is_register_form<Fields>) {
            if (hfp_rule && is_fp_register(Op::second) && !fp_register_available(f.r2)) return EXC_DATA_AFP_REGISTER;
        }
        if (hfp_rule && is_fp_register(Op::third) && !fp_register_available(f.r3)) return EXC_DATA_AFP_REGISTER;
        if constexpr (is_register_form<Fields>) {
            if (Op::modifier == FP_M3 && !fp_modifier_valid(f.m3)) return EXC_SPECIFICATION;
            if (Op::modifier == FP_M4 && !fp_modifier_valid(f.m4)) return EXC_SPECIFICATION;
        }
        return EXC_NONE;
    }
}

// ---- The handler and its row shorthands

template <typename Op>
struct fp_member {
    template <instruction_format F>
    static interpreter_exception_code run(const decoded_instruction &d) {
        const auto f = fp_fields<F>(d);
        if (interpreter_exception_code code = fp_checks<Op>(f)) return code;
        return Op::run(f);
    }
};

template <typename Op>
inline constexpr instruction_body fp_rr = body<FMT_RR, fp_member<Op>>;
template <typename Op>
inline constexpr instruction_body fp_rre = body<FMT_RRE, fp_member<Op>>;
template <typename Op>
inline constexpr instruction_body fp_rrf = body<FMT_RRF, fp_member<Op>>;  // RRE with a modifier shown
template <typename Op>
inline constexpr instruction_body fp_rrd = body<FMT_RRD, fp_member<Op>>;
template <typename Op>
inline constexpr instruction_body fp_rx = body<FMT_RX, fp_member<Op>>;
template <typename Op>
inline constexpr instruction_body fp_rxe = body<FMT_ED_STORAGE, fp_member<Op>>;
template <typename Op>
inline constexpr instruction_body fp_rxf = body<FMT_RXF, fp_member<Op>>;
template <typename Op>
inline constexpr instruction_body fp_rxy = body<FMT_RXY, fp_member<Op>>;

// ---- Condition codes, judged on the result's image

// HFP: 0 for a zero fraction (whatever the sign and characteristic), 1 negative, 2 positive.
template <typename F>
uint8_t hfp_result_cc(const uint8_t *image) {
    bool zero = true;
    for (unsigned i = 1; i < F::bytes; ++i)
        if (i != 8 && image[i] != 0) zero = false;
    return zero ? 0 : (image[0] & 0x80) ? 1 : 2;
}

// BFP: 0 for a zero (either sign), 3 for an exponent of all ones (a NaN or an infinity), else 1
// negative, 2 positive.
template <typename F>
uint8_t bfp_result_cc(const uint8_t *image) {
    bool zero = (image[0] & 0x7F) == 0;
    for (unsigned i = 1; i < F::bytes; ++i)
        if (image[i] != 0) zero = false;
    if (zero) return 0;
    if ((image[0] & 0x7F) == 0x7F && (image[1] & F::exponent_mask1) == F::exponent_mask1) return 3;
    return (image[0] & 0x80) ? 1 : 2;
}

// ---- Rounding and the HFP masks

// The BFP rounding mode of the FPC (bits 30-31), or the one a modifier selects: 0 the FPC's, 1
// to nearest with ties away from zero, 4 to nearest with ties to even, 5 toward zero, 6 toward
// +infinity, 7 toward -infinity.
inline uint32_t bfp_rounding_from_fpc() { return cpu.fpc & 3; }
inline uint32_t bfp_rounding_from_m3(unsigned m3) {
    switch (m3) {
    case 1: return BFP_ROUND_NEAREST_AWAY;
    case 4: return BFP_ROUND_NEAREST_EVEN;
    case 5: return BFP_ROUND_TO_ZERO;
    case 6: return BFP_ROUND_UP;
    case 7: return BFP_ROUND_DOWN;
    default: return bfp_rounding_from_fpc();
    }
}

// A BFP operation's state: the rounding mode given and the flags clear.
inline bfp_state bfp_state_with(uint32_t rounding_mode) {
    bfp_state st;
    st.bfp_rounding_mode = rounding_mode;
    return st;
}

// The end of a BFP operation: its flags become FPC flags, or, where the FPC's mask for the
// exception is on, the data exception's code (the DXC is stored when it is presented). The
// member writes its result before.
inline interpreter_exception_code bfp_finish(const bfp_state &st) {
    return ieee_exception_code(st.bfp_exception_flags);
}

// The HFP masks an operation runs with: none (at rest), the exponent-underflow mask of the PSW,
// or both the significance and the exponent-underflow mask.
enum hfp_masks : uint8_t {
    HFP_MASKS_AT_REST,
    HFP_MASK_UNDERFLOW,
    HFP_MASKS_BOTH,
};

inline hfp_state hfp_masks_from_psw(hfp_masks which) {
    hfp_state st;
    if (which != HFP_MASKS_AT_REST) st.underflow_mask = cpu.psw.word0 & PSW_EXPONENT_UNDERFLOW_MASK;
    if (which == HFP_MASKS_BOTH) st.significance_mask = cpu.psw.word0 & PSW_SIGNIFICANCE_MASK;
    return st;
}

// ---- Signs and characteristics

enum sign_op : uint8_t {
    SIGN_POSITIVE,  // LOAD POSITIVE: sign := 0
    SIGN_NEGATIVE,  // LOAD NEGATIVE: sign := 1
    SIGN_KEEP,      // LOAD AND TEST
    SIGN_INVERT,    // LOAD COMPLEMENT
};

// Byte 0 of an image with its sign bit changed.
constexpr uint8_t with_sign(uint8_t byte0, sign_op op) {
    switch (op) {
    case SIGN_POSITIVE: return byte0 & 0x7F;
    case SIGN_NEGATIVE: return byte0 | 0x80;
    case SIGN_INVERT: return byte0 ^ 0x80;
    default: return byte0;
    }
}

// Byte 0 of the low half of an HFP extended value: the high half's sign and its characteristic
// less 14, modulo 128.
constexpr uint8_t low_order_characteristic(uint8_t high_byte0) {
    return uint8_t((high_byte0 & 0x80) | ((high_byte0 - 14) & 0x7F));
}

// The class of a BFP image (sign aside).
enum bfp_class : uint8_t {
    BFP_ZERO,
    BFP_SUBNORMAL,
    BFP_NORMAL,
    BFP_INFINITY,
    BFP_QUIET_NAN,
    BFP_SIGNALING_NAN,
};

template <typename F>
bfp_class bfp_image_class(const uint8_t *image) {
    constexpr uint8_t mask1 = F::exponent_mask1;
    bool fraction_zero = (image[1] & ~mask1 & 0xFF) == 0;
    for (unsigned i = 2; i < F::bytes; ++i)
        if (image[i] != 0) fraction_zero = false;
    const bool exponent_zero = (image[0] & 0x7F) == 0 && (image[1] & mask1) == 0;
    const bool exponent_ones = (image[0] & 0x7F) == 0x7F && (image[1] & mask1) == mask1;
    if (exponent_zero) return fraction_zero ? BFP_ZERO : BFP_SUBNORMAL;
    if (!exponent_ones) return BFP_NORMAL;
    if (fraction_zero) return BFP_INFINITY;
    // The first fraction bit: below the exponent in byte 1, or the top bit of byte 2 (extended).
    const bool quiet = F::bytes == 16 ? (image[2] & 0x80) != 0 : (image[1] & (mask1 >> 1) & ~mask1) != 0;
    return quiet ? BFP_QUIET_NAN : BFP_SIGNALING_NAN;
}
