// The two-byte RR instructions of the primary table: branches and links, SVC, the 32-bit register
// arithmetic and logic, MVCL and CLCL, and the floating-point register copies LDR and LER.
#include <cstring>

#include "emulator/cpu/decode.h"
#include "emulator/cpu/fixed_point.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/cpu/long_operand.h"
#include "emulator/cpu/register_arithmetic.h"
#include "emulator/cpu/storage.h"

namespace {

// ---- Program mask, branches and links

interpreter_exception_code op_spm() {
    uint32_t value = low_word(decode_rr().r1);
    cpu.psw.cc = (value >> 28) & 3;
    cpu.psw.word0 = (cpu.psw.word0 & ~PSW_PROGRAM_MASK) | (((value >> 24) & 0xF) << 8);
    return EXC_NONE;
}

interpreter_exception_code op_balr() {
    auto [r1, r2] = decode_rr();
    addr_t target = addr_t(cpu.gr[r2]);
    set_address_register(r1, bal_link());
    if (r2 != 0) branch_to(target);
    return EXC_NONE;
}

interpreter_exception_code op_basr() {
    auto [r1, r2] = decode_rr();
    addr_t target = addr_t(cpu.gr[r2]);
    set_address_register(r1, save_link());
    if (r2 != 0) branch_to(target);
    return EXC_NONE;
}

// With R1 = R2 the branch goes to the decremented value.
interpreter_exception_code op_bctr() {
    auto [r1, r2] = decode_rr();
    uint32_t count = low_word(r1) - 1;
    set_low_word(r1, count);
    if (count != 0 && r2 != 0) branch_to(addr_t(cpu.gr[r2]));
    return EXC_NONE;
}

interpreter_exception_code op_bcr() {
    auto [m1, r2] = decode_rr();
    if (r2 != 0 && condition_selected(m1)) branch_to(addr_t(cpu.gr[r2]));
    return EXC_NONE;
}

// Addressing mode named by a BSM or BASSM branch register: bit 63 for 64-bit mode (level 2),
// else bit 32 for 31-bit mode; sets the mode and branches to the address it carries.
void set_mode_and_branch(reg_t value) {
#if ARCH_LEVEL == 2
    if (value & 1) {
        cpu.psw.amode = AMODE_64;
        cpu.psw.address_mask = amode_address_mask(AMODE_64);
        cpu.psw.address = value & ~uint64_t(1);
        return;
    }
#endif
    cpu.psw.amode = (uint32_t(value) & 0x80000000u) ? AMODE_31 : AMODE_24;
    cpu.psw.address_mask = amode_address_mask(cpu.psw.amode);
    cpu.psw.address = addr_t(uint32_t(value) & uint32_t(cpu.psw.address_mask));
}

// BSM: R1 records the current mode, then the branch may change it. R2 is read first, so that
// R1 = R2 branches to the register's old value.
interpreter_exception_code op_bsm() {
    auto [r1, r2] = decode_rr();
    reg_t target = cpu.gr[r2];
    if (r1 != 0) {
        if (in_64bit_mode())
            cpu.gr[r1] |= 1;
        else
            set_low_word(r1, (low_word(r1) & 0x7FFFFFFFu) | (cpu.psw.amode & AMODE_31));
    }
    if (r2 != 0) set_mode_and_branch(target);
    return EXC_NONE;
}

// BASSM: the link has the width of the mode in force before the branch, with bit 63 set in
// 64-bit mode.
interpreter_exception_code op_bassm() {
    auto [r1, r2] = decode_rr();
    reg_t target = cpu.gr[r2];
    addr_t link = save_link();
    if (in_64bit_mode()) link |= 1;
    set_address_register(r1, link);
    if (r2 != 0) set_mode_and_branch(target);
    return EXC_NONE;
}

// SVC: old PSW (pointing after the SVC), the interruption identification, then the new PSW.
interpreter_exception_code op_svc() {
    store_old_psw(PSW_CLASS_SVC);
    const uint8_t identification[4] = {0, cpu.psw.ilc, 0, cpu.instruction[1]};
    store_low_core(LC_SVC_ID, 4, identification);
    load_new_psw(PSW_CLASS_SVC);
    return EXC_NONE;
}

// ---- Long move and compare

// Lengths of MVCL and CLCL: bits 40-63 of R1+1 and R2+1; the pad byte is bits 32-39 of R2+1.
constexpr uint32_t LENGTH_24 = 0x00FFFFFF;

void store_length_24(unsigned r, uint64_t length) { set_low_word(r, (low_word(r) & ~LENGTH_24) | uint32_t(length)); }

interpreter_exception_code op_mvcl() {
    auto [r1, r2] = decode_rr();
    if ((r1 | r2) & 1) return EXC_SPECIFICATION;
    uint64_t l1 = low_word(r1 + 1) & LENGTH_24, l2 = low_word(r2 + 1) & LENGTH_24;
    uint32_t pad = low_word(r2 + 1) >> 24;
    // Destructive overlap: the destination starts inside the source bytes that would be moved.
    uint64_t moved = l1 < l2 ? l1 : l2;
    if (moved != 0) {
        addr_t a1 = register_address(r1), a2 = register_address(r2);
        addr_t end2 = (a2 + addr_t(moved)) & cpu.psw.address_mask;
        bool overlap = end2 >= a2 ? (a2 < a1 && a1 < end2) : (a1 > a2 || a1 < end2);
        if (overlap) {
            cpu.psw.cc = 3;
            return EXC_NONE;
        }
    }
    cpu.psw.cc = l1 == l2 ? 0 : l1 < l2 ? 1 : 2;
    interpreter_exception_code code = move_long(r1, r2, &l1, &l2, pad, 1);
    store_length_24(r1 + 1, l1);
    store_length_24(r2 + 1, l2);
    return code;
}

interpreter_exception_code op_clcl() {
    auto [r1, r2] = decode_rr();
    if ((r1 | r2) & 1) return EXC_SPECIFICATION;
    uint64_t l1 = low_word(r1 + 1) & LENGTH_24, l2 = low_word(r2 + 1) & LENGTH_24;
    uint32_t pad = low_word(r2 + 1) >> 24;
    interpreter_exception_code code = compare_long(r1, r2, &l1, &l2, pad, 1);
    store_length_24(r1 + 1, l1);
    store_length_24(r2 + 1, l2);
    return code;
}

// ---- 32-bit register arithmetic and logic

// LPR: the absolute value; the maximum negative number overflows (0 - R2 through the routine).
interpreter_exception_code op_lpr() {
    auto [r1, r2] = decode_rr();
    int32_t value = low_word_signed(r2);
    if (value < 0) {
        int32_t result;
        interpreter_exception_code code = subtract_signed_32(&result, 0, value);
        set_low_word(r1, uint32_t(result));
        return code;
    }
    set_low_word(r1, uint32_t(value));
    cpu.psw.cc = signed_result_cc(value);
    return EXC_NONE;
}

interpreter_exception_code op_lnr() {
    auto [r1, r2] = decode_rr();
    int32_t value = low_word_signed(r2);
    uint32_t result = value > 0 ? 0 - uint32_t(value) : uint32_t(value);
    set_low_word(r1, result);
    cpu.psw.cc = result == 0 ? 0 : 1;
    return EXC_NONE;
}

interpreter_exception_code op_ltr() {
    auto [r1, r2] = decode_rr();
    int32_t value = low_word_signed(r2);
    set_low_word(r1, uint32_t(value));
    cpu.psw.cc = signed_result_cc(value);
    return EXC_NONE;
}

// LCR: 0 - R2; the maximum negative number overflows.
interpreter_exception_code op_lcr() {
    auto [r1, r2] = decode_rr();
    int32_t result;
    interpreter_exception_code code = subtract_signed_32(&result, 0, low_word_signed(r2));
    set_low_word(r1, uint32_t(result));
    return code;
}

template <uint32_t (*Operation)(uint32_t, uint32_t)>
interpreter_exception_code rr_bitwise() {
    auto [r1, r2] = decode_rr();
    set_low_word(r1, set_bitwise_cc(Operation(low_word(r1), low_word(r2))));
    return EXC_NONE;
}
uint32_t and_words(uint32_t a, uint32_t b) { return a & b; }
uint32_t or_words(uint32_t a, uint32_t b) { return a | b; }
uint32_t xor_words(uint32_t a, uint32_t b) { return a ^ b; }

interpreter_exception_code op_clr() {
    auto [r1, r2] = decode_rr();
    set_compare_cc(low_word(r1), low_word(r2));
    return EXC_NONE;
}

interpreter_exception_code op_cr() {
    auto [r1, r2] = decode_rr();
    set_compare_cc(low_word_signed(r1), low_word_signed(r2));
    return EXC_NONE;
}

interpreter_exception_code op_lr() {
    auto [r1, r2] = decode_rr();
    set_low_word(r1, low_word(r2));
    return EXC_NONE;
}

template <signed_32_routine Routine>
interpreter_exception_code rr_signed() {
    auto [r1, r2] = decode_rr();
    return signed_32_into<Routine>(r1, low_word_signed(r2));
}

// ALR with carry-in 0; SLR with carry-in 1 (no borrow).
template <logical_32_routine Routine, uint32_t CarryIn>
interpreter_exception_code rr_logical() {
    auto [r1, r2] = decode_rr();
    logical_32_into<Routine>(r1, low_word(r2), CarryIn);
    return EXC_NONE;
}

interpreter_exception_code op_mr() {
    auto [r1, r2] = decode_rr();
    if (r1 & 1) return EXC_SPECIFICATION;
    int64_t product = int64_t(low_word_signed(r1 + 1)) * low_word_signed(r2);
    set_low_word(r1, uint32_t(uint64_t(product) >> 32));
    set_low_word(r1 + 1, uint32_t(product));
    return EXC_NONE;
}

interpreter_exception_code op_dr() {
    auto [r1, r2] = decode_rr();
    if (r1 & 1) return EXC_SPECIFICATION;
    int32_t remainder, quotient;
    if (interpreter_exception_code code =
            divide_signed_64(&remainder, &quotient, low_word(r1), low_word(r1 + 1), low_word_signed(r2)))
        return code;
    set_low_word(r1, uint32_t(remainder));
    set_low_word(r1 + 1, uint32_t(quotient));
    return EXC_NONE;
}

// ---- Floating-point register copies

// Registers other than 0, 2, 4 and 6 need the AFP-register control (CR0 bit 45).
bool fp_registers_available(unsigned a, unsigned b) { return ((a | b) & 9) == 0 || (cpu.cr[0] & CR0_AFP_REGISTERS); }

interpreter_exception_code op_ldr() {
    auto [r1, r2] = decode_rr();
    if (!fp_registers_available(r1, r2)) return EXC_DATA_AFP_REGISTER;
    std::memcpy(cpu.fpr[r1], cpu.fpr[r2], 8);
    return EXC_NONE;
}

interpreter_exception_code op_ler() {
    auto [r1, r2] = decode_rr();
    if (!fp_registers_available(r1, r2)) return EXC_DATA_AFP_REGISTER;
    std::memcpy(cpu.fpr[r1], cpu.fpr[r2], 4);
    return EXC_NONE;
}

const instruction_row rows[] = {
    {0x04, FMT_RR, "SPM", LEVELS_ALL, op_spm},
    {0x05, FMT_RR, "BALR", LEVELS_ALL, op_balr},
    {0x06, FMT_RR, "BCTR", LEVELS_ALL, op_bctr},
    {0x07, FMT_RR, "BCR", LEVELS_ALL, op_bcr},
    {0x0A, FMT_RR, "SVC", LEVELS_ALL, op_svc},
    {0x0B, FMT_RR, "BSM", LEVELS_ALL, op_bsm},
    {0x0C, FMT_RR, "BASSM", LEVELS_ALL, op_bassm},
    {0x0D, FMT_RR, "BASR", LEVELS_ALL, op_basr},
    {0x0E, FMT_RR, "MVCL", LEVELS_ALL, op_mvcl},
    {0x0F, FMT_RR, "CLCL", LEVELS_ALL, op_clcl},
    {0x10, FMT_RR, "LPR", LEVELS_ALL, op_lpr},
    {0x11, FMT_RR, "LNR", LEVELS_ALL, op_lnr},
    {0x12, FMT_RR, "LTR", LEVELS_ALL, op_ltr},
    {0x13, FMT_RR, "LCR", LEVELS_ALL, op_lcr},
    {0x14, FMT_RR, "NR", LEVELS_ALL, rr_bitwise<and_words>},
    {0x15, FMT_RR, "CLR", LEVELS_ALL, op_clr},
    {0x16, FMT_RR, "OR", LEVELS_ALL, rr_bitwise<or_words>},
    {0x17, FMT_RR, "XR", LEVELS_ALL, rr_bitwise<xor_words>},
    {0x18, FMT_RR, "LR", LEVELS_ALL, op_lr},
    {0x19, FMT_RR, "CR", LEVELS_ALL, op_cr},
    {0x1A, FMT_RR, "AR", LEVELS_ALL, rr_signed<add_signed_32>},
    {0x1B, FMT_RR, "SR", LEVELS_ALL, rr_signed<subtract_signed_32>},
    {0x1C, FMT_RR, "MR", LEVELS_ALL, op_mr},
    {0x1D, FMT_RR, "DR", LEVELS_ALL, op_dr},
    {0x1E, FMT_RR, "ALR", LEVELS_ALL, rr_logical<add_logical_32, 0>},
    {0x1F, FMT_RR, "SLR", LEVELS_ALL, rr_logical<subtract_logical_32, 1>},
    {0x28, FMT_RR, "LDR", LEVELS_ALL, op_ldr},
    {0x38, FMT_RR, "LER", LEVELS_ALL, op_ler},
};

}  // namespace

extern const instruction_group rr_instructions{rows};
