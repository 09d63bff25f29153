// PROGRAM CALL through the linkage and entry tables (basic and stacking forms) and PROGRAM
// TRANSFER. The system has one address space: only the current primary ASN is accepted.
#include "emulator/cpu/linkage_instructions.h"

#include "emulator/cpu/byte_order.h"
#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/cpu/linkage_stack.h"
#include "emulator/cpu/storage.h"

namespace {

// Entry-table entry flags (byte 16).
constexpr uint8_t ete_stacking = 0x80;
constexpr uint8_t ete_64bit = 0x40;
constexpr uint8_t ete_set_key = 0x10;
constexpr uint8_t ete_replace_mask = 0x08;
constexpr uint8_t ete_set_eax = 0x04;
constexpr uint8_t ete_ar_mode = 0x02;

uint16_t primary_asn() { return uint16_t(cpu.cr[4]); }
uint16_t psw_key_mask() { return uint16_t(cpu.cr[3] >> 16); }
void set_psw_key_mask(uint16_t mask) {
    cpu.cr[3] = (cpu.cr[3] & ~uint64_t{0xFFFF0000}) | uint64_t{mask} << 16;
}
bool problem_state() { return (cpu.psw.word0 & PSW_PROBLEM_STATE) != 0; }

// The linkage-table designation from the primary ASTE (word 3), read as real storage.
uint32_t linkage_table_designation(uint32_t &ltd) {
    uint8_t word[4];
    if (fetch_real((uint32_t(cpu.cr[5]) & 0x7FFFFFC0) + 12, 4, word)) return 5;
    ltd = load_be32(word);
    return 0;
}

// The instruction address and mode named by an entry (or PT) address word in the 24- and
// 31-bit modes: bit 0 chooses 31-bit, the low bit is the problem-state bit and is dropped.
void branch_in_low_modes(uint32_t word) {
    set_addressing_mode(word & 0x80000000 ? AMODE_31 : AMODE_24);
    cpu.psw.address = word & cpu.psw.address_mask & ~uint32_t{1};
}

void set_problem_state(bool on) {
    if (on) cpu.psw.word0 |= PSW_PROBLEM_STATE;
    else cpu.psw.word0 &= ~PSW_PROBLEM_STATE;
}

void load_entry_parameter(const uint8_t *ete) {
    if (cpu.psw.amode == AMODE_64) cpu.gr[4] = load_be64(ete + 24);
    else cpu.gr[4] = (cpu.gr[4] & 0xFFFFFFFF00000000) | load_be32(ete + 28);
}

}  // namespace

void pc_basic(const uint8_t *ete) {
    psw_state &psw = cpu.psw;
    uint64_t problem = problem_state() ? 1 : 0;
    if (psw.amode == AMODE_64) {
        cpu.gr[14] = (psw.address & ~uint64_t{1}) | problem;
    } else {
        uint32_t ret = uint32_t(psw.address) | (psw.amode == AMODE_31 ? 0x80000000 : 0) | problem;
        cpu.gr[14] = (cpu.gr[14] & 0xFFFFFFFF00000000) | ret;
    }
    uint32_t address_word = load_be32(ete + 4);
    if (psw.amode == AMODE_64) psw.address = load_be64(ete) & psw.address_mask & ~uint64_t{1};
    else branch_in_low_modes(address_word);
    set_problem_state(address_word & 1);
    uint16_t old_mask = psw_key_mask();
    cpu.gr[3] = (cpu.gr[3] & 0xFFFFFFFF00000000) | uint32_t{old_mask} << 16 | primary_asn();
    set_psw_key_mask(old_mask | load_be16(ete + 12));
    load_entry_parameter(ete);
}

interpreter_exception_code pc_stacking(const uint8_t *ete, uint32_t pc_number) {
    psw_state &psw = cpu.psw;
    uint8_t flags = ete[16];
    if (flags & ete_64bit) pc_number |= 0x80000000;
    if (interpreter_exception_code rc = lstack_push_state(lstack_type_call, 0, 0, pc_number)) return rc;
    uint32_t address_word = load_be32(ete + 4);
    if (flags & ete_64bit) {
        set_addressing_mode(AMODE_64);
        psw.address = load_be64(ete) & ~uint64_t{1};
    } else {
        branch_in_low_modes(address_word);
    }
    set_problem_state(address_word & 1);
    if (flags & ete_set_key) psw.word0 = (psw.word0 & ~PSW_KEY_MASK) | uint32_t(ete[17] >> 4) << 20;
    uint16_t mask = load_be16(ete + 12);
    if (!(flags & ete_replace_mask)) mask |= psw_key_mask();
    set_psw_key_mask(mask);
    if (flags & ete_set_eax)
        cpu.cr[8] = (cpu.cr[8] & ~uint64_t{0xFFFF0000}) | uint64_t{load_be16(ete + 18)} << 16;
    set_address_space_control((flags & ete_ar_mode) ? 1 : 0);
    load_entry_parameter(ete);
    return 0;
}

interpreter_exception_code op_pc() {
    psw_state &psw = cpu.psw;
    unsigned b2 = cpu.instruction[2] >> 4;
    uint32_t d2 = (cpu.instruction[2] & 0x0F) << 8 | cpu.instruction[3];
    uint32_t pc_number = (d2 + (b2 ? uint32_t(cpu.gr[b2]) : 0)) & 0xFFFFF;
    uint32_t lx = pc_number >> 8, ex = pc_number & 0xFF;

    uint32_t ltd;
    if (interpreter_exception_code rc = linkage_table_designation(ltd)) return rc;
    if (!(ltd & 0x80000000)) return 19;
    if (lx >= ((ltd & 0x7F) + 1) * 32) {
        store_translation_id_word(pc_number);
        return 34;
    }
    uint8_t word[4];
    if (fetch_real((ltd & 0x7FFFFF80) + 4 * lx, 4, word)) return 5;
    uint32_t lte = load_be32(word);
    if (lte & 0x80000000) {
        store_translation_id_word(pc_number);
        return 34;
    }
    if (ex >= ((lte & 0x3F) + 1) * 4) {
        store_translation_id_word(pc_number);
        return 35;
    }
    uint8_t ete[32];
    if (fetch_real((lte & 0x7FFFFFC0) + 32 * ex, 32, ete)) return 5;
    uint8_t flags = ete[16];
    bool to_64bit = (flags & ete_stacking) ? (flags & ete_64bit) : psw.amode == AMODE_64;
    // A 24-bit entry address must not carry bits beyond 24 bits; a 64-bit one may.
    if (!to_64bit && ete[4] >= 1 && ete[4] <= 127) return 31;
    if (psw.asc >= 2) return 19;
    if (!(flags & ete_stacking)) {
        if (psw.asc == 1) return 19;
        if (bool(flags & ete_64bit) != (psw.amode == AMODE_64)) return 19;
    }
    uint16_t asn = load_be16(ete + 10);
    if (asn != 0 && asn != primary_asn()) {
        store_translation_id_word(asn);
        return 33;
    }
    if (problem_state() && (load_be16(ete + 8) & psw_key_mask()) == 0) return 2;
    if (flags & ete_stacking) return pc_stacking(ete, pc_number);
    pc_basic(ete);
    return 0;
}

interpreter_exception_code op_pt() {
    psw_state &psw = cpu.psw;
    unsigned r1 = cpu.instruction[3] >> 4, r2 = cpu.instruction[3] & 0x0F;
    uint64_t target = cpu.gr[r2];
    bool in_64bit = psw.amode == AMODE_64;
    if (!in_64bit && !(target & 0x80000000) && (target & 0x7F000000)) return 6;
    uint32_t ltd;
    if (interpreter_exception_code rc = linkage_table_designation(ltd)) return rc;
    if (!(ltd & 0x80000000) || psw.asc != 0) return 19;
    uint16_t asn = uint16_t(cpu.gr[r1]);
    if (asn != primary_asn()) {
        store_translation_id_word(asn);
        return 33;
    }
    if (problem_state() && !(target & 1)) return 2;
    set_problem_state(target & 1);
    if (in_64bit) psw.address = target & psw.address_mask & ~uint64_t{1};
    else branch_in_low_modes(uint32_t(target));
    cpu.cr[3] = (cpu.cr[3] & ~uint64_t{0xFFFF}) | asn;
    set_psw_key_mask(psw_key_mask() & uint16_t(cpu.gr[r1] >> 16));
    cpu.cr[7] = cpu.cr[1];
    return 0;
}
