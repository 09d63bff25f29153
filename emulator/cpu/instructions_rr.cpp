// The two-byte RR instructions of the primary table: branches and links, SVC, the 32-bit register
// arithmetic and logic, MVCL and CLCL, and the floating-point register copies LDR and LER.
#include <cstring>

#include "emulator/cpu/decode.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/cpu/long_operand.h"
#include "emulator/cpu/storage.h"
#include "emulator/cpu/storage_operands.h"

namespace {

// ---- Program mask, addressing-mode branches and SVC

interpreter_exception_code op_spm(const decoded_instruction &d) {
    uint32_t value = low_word(rr_operands(d).r1);
    cpu.psw.cc = (value >> 28) & 3;
    cpu.psw.word0 = (cpu.psw.word0 & ~PSW_PROGRAM_MASK) | (((value >> 24) & 0xF) << 8);
    return EXC_NONE;
}

// Addressing mode named by a BSM or BASSM branch register: bit 63 for 64-bit mode (level 2),
// else bit 32 for 31-bit mode; sets the mode and branches to the address it carries.
void set_mode_and_branch(reg_t value) {
    if (ARCH_LEVEL == 2 && (value & 1)) {
        set_addressing_mode(AMODE_64);
        cpu.psw.address = addr_t(value & ~reg_t(1));
        return;
    }
    set_addressing_mode((uint32_t(value) & 0x80000000u) ? AMODE_31 : AMODE_24);
    cpu.psw.address = addr_t(uint32_t(value) & uint32_t(cpu.psw.address_mask));
}

// BSM: R1 records the current mode, then the branch may change it. R2 is read first, so that
// R1 = R2 branches to the register's old value.
interpreter_exception_code op_bsm(const decoded_instruction &d) {
    auto [r1, r2] = rr_operands(d);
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
interpreter_exception_code op_bassm(const decoded_instruction &d) {
    auto [r1, r2] = rr_operands(d);
    reg_t target = cpu.gr[r2];
    addr_t link = save_link(d);
    if (in_64bit_mode()) link |= 1;
    set_address_register(r1, link);
    if (r2 != 0) set_mode_and_branch(target);
    return EXC_NONE;
}

// SVC: old PSW (pointing after the SVC), the interruption identification, then the new PSW.
interpreter_exception_code op_svc(const decoded_instruction &d) {
    store_old_psw(PSW_CLASS_SVC);
    const uint8_t identification[4] = {0, cpu.psw.ilc, 0, d.byte1};
    store_low_core(LC_SVC_ID, 4, identification);
    load_new_psw(PSW_CLASS_SVC);
    return EXC_NONE;
}

// ---- Long move and compare

// Lengths of MVCL and CLCL: bits 40-63 of R1+1 and R2+1; the pad byte is bits 32-39 of R2+1.
constexpr uint32_t LENGTH_24 = 0x00FFFFFF;

void store_length_24(unsigned r, uint64_t length) { set_low_word(r, (low_word(r) & ~LENGTH_24) | uint32_t(length)); }

interpreter_exception_code op_mvcl(const decoded_instruction &d) {
    auto [r1, r2] = rr_operands(d);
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

interpreter_exception_code op_clcl(const decoded_instruction &d) {
    auto [r1, r2] = rr_operands(d);
    if ((r1 | r2) & 1) return EXC_SPECIFICATION;
    uint64_t l1 = low_word(r1 + 1) & LENGTH_24, l2 = low_word(r2 + 1) & LENGTH_24;
    uint32_t pad = low_word(r2 + 1) >> 24;
    interpreter_exception_code code = compare_long(r1, r2, &l1, &l2, pad, 1);
    store_length_24(r1 + 1, l1);
    store_length_24(r2 + 1, l2);
    return code;
}

// ---- Floating-point register copies

// Both registers must be available.
template <uint32_t Length>
interpreter_exception_code copy_fp_register(const decoded_instruction &d) {
    auto [r1, r2] = rr_operands(d);
    if (!fp_register_available(r1) || !fp_register_available(r2)) return EXC_DATA_AFP_REGISTER;
    std::memcpy(cpu.fpr[r1], cpu.fpr[r2], Length);
    return EXC_NONE;
}

const instruction_row rows[] = {
    {0x04, "SPM", LEVELS_ALL, {FMT_RR, op_spm}},
    {0x05, "BALR", LEVELS_ALL, rr<operand_address, branch_and_link<bal_link>>},
    {0x06, "BCTR", LEVELS_ALL, rr<operand_address, branch_on_count<gr_low>>},
    {0x07, "BCR", LEVELS_ALL, rr<operand_address, branch_on_condition>},
    {0x0A, "SVC", LEVELS_ALL, {FMT_RR, op_svc}, ENDS_BLOCK},
    {0x0B, "BSM", LEVELS_ALL, {FMT_RR, op_bsm}, ENDS_BLOCK},
    {0x0C, "BASSM", LEVELS_ALL, {FMT_RR, op_bassm}, ENDS_BLOCK},
    {0x0D, "BASR", LEVELS_ALL, rr<operand_address, branch_and_link<save_link>>},
    {0x0E, "MVCL", LEVELS_ALL, {FMT_RR, op_mvcl}},
    {0x0F, "CLCL", LEVELS_ALL, {FMT_RR, op_clcl}},
    {0x10, "LPR", LEVELS_ALL, rr<int32_t, load_positive<gr_low>>},
    {0x11, "LNR", LEVELS_ALL, rr<int32_t, load_negative<gr_low>>},
    {0x12, "LTR", LEVELS_ALL, rr<int32_t, load_and_test<gr_low>>},
    {0x13, "LCR", LEVELS_ALL, rr<int32_t, load_complement<gr_low>>},
    {0x14, "NR", LEVELS_ALL, rr<uint32_t, and_bits<gr_low>>},
    {0x15, "CLR", LEVELS_ALL, rr<uint32_t, compare_logical<gr_low>>},
    {0x16, "OR", LEVELS_ALL, rr<uint32_t, or_bits<gr_low>>},
    {0x17, "XR", LEVELS_ALL, rr<uint32_t, xor_bits<gr_low>>},
    {0x18, "LR", LEVELS_ALL, rr<uint32_t, load<gr_low>>},
    {0x19, "CR", LEVELS_ALL, rr<int32_t, compare<gr_low>>},
    {0x1A, "AR", LEVELS_ALL, rr<int32_t, add<gr_low>>},
    {0x1B, "SR", LEVELS_ALL, rr<int32_t, subtract<gr_low>>},
    {0x1C, "MR", LEVELS_ALL, rr_pair<int32_t, multiply_pair<int32_t>>},
    {0x1D, "DR", LEVELS_ALL, rr_pair<int32_t, divide_pair<int32_t>>},
    {0x1E, "ALR", LEVELS_ALL, rr<uint32_t, add_logical<gr_low>>},
    {0x1F, "SLR", LEVELS_ALL, rr<uint32_t, subtract_logical<gr_low>>},
    {0x28, "LDR", LEVELS_ALL, {FMT_RR, copy_fp_register<8>}},
    {0x38, "LER", LEVELS_ALL, {FMT_RR, copy_fp_register<4>}},
};

}  // namespace

extern const instruction_group rr_instructions{rows};
