// PROGRAM CALL through the linkage and entry tables (basic and stacking forms) and PROGRAM
// TRANSFER. The system has one address space: only the current primary ASN is accepted.
#include "emulator/cpu/linkage_instructions.h"

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/decode.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/cpu/linkage_stack.h"
#include "emulator/cpu/register_access.h"
#include "emulator/cpu/storage.h"
#include "runtime/big_endian.h"

namespace {

// Turns a program-call number into a table entry, enters the routine it names, and undoes such a
// call. op_pc walks from the linkage table to the entry table, makes its checks while the caller's
// registers and PSW are intact, then hands the decoded entry to pc_basic or pc_stacking. The basic
// form leaves the return data in R14 and R3, where op_pt can take it back; the stacking form
// pushes the caller's state on the linkage stack. The handlers return EXC_NONE after changing the
// PSW address, which works when execute runs them, since it advances the address beforehand.
uint16_t primary_asn() { return uint16_t(cpu.cr[4]); }
uint16_t psw_key_mask() { return uint16_t(cpu.cr[3] >> 16); }
void set_psw_key_mask(uint16_t mask) {
    cpu.cr[3] = reg_t((uint64_t(cpu.cr[3]) & ~uint64_t{0xFFFF0000}) | uint64_t{mask} << 16);
}
void set_problem_state(bool on) {
    if (on)
        cpu.psw.word0 |= PSW_PROBLEM_STATE;
    else
        cpu.psw.word0 &= ~PSW_PROBLEM_STATE;
}

// The linkage-table designation from the primary ASTE (word 3), read as real storage.
interpreter_exception_code linkage_table_designation(uint32_t &ltd) {
    uint8_t word[4];
    // Masking drops the top bit and the low six, giving a 64-byte boundary; word 3 lies 12 bytes
    // in. On failure ltd stays unset.
    if (fetch_real((uint32_t(cpu.cr[5]) & 0x7FFFFFC0) + 12, 4, word)) return EXC_ADDRESSING;
    ltd = load_be32(word);
    return EXC_NONE;
}

// The instruction address and mode named by an entry (or PT) address word in the 24- and
// 31-bit modes: bit 0 chooses 31-bit, the low bit is the problem-state bit and is dropped.
void branch_in_low_modes(uint32_t word) {
    // The mode goes first because it replaces the address mask used on the next line. 0x80012345
    // gives 31-bit mode and address 0x00012344.
    set_addressing_mode(word & 0x80000000 ? AMODE_31 : AMODE_24);
    cpu.psw.address = word & cpu.psw.address_mask & ~addr_t{1};
}

// The new instruction address (and mode) of a call; 64-bit entries keep or enter the 64-bit mode.
void branch_to_entry(const entry_table_entry &entry, bool to_64bit) {
    if (to_64bit) {
        set_addressing_mode(AMODE_64);
        cpu.psw.address = addr_t(entry.address & ~uint64_t{1});
    } else {
        branch_in_low_modes(entry.address_word);
    }
    set_problem_state(entry.address_word & 1);
}

// R4 := the entry parameter: whole in the 64-bit mode, else into the low word.
void load_entry_parameter(const entry_table_entry &entry) {
    // Tests the mode now in the PSW, so a call that switches modes must branch before it loads the
    // parameter.
    if (cpu.psw.amode == AMODE_64)
        cpu.gr[4] = reg_t(entry.parameter);
    else
        cpu.gr[4] = reg_t((uint64_t(cpu.gr[4]) & 0xFFFFFFFF00000000) | uint32_t(entry.parameter));
}

}  // namespace

entry_table_entry decode_entry_table_entry(const uint8_t e[32]) {
    entry_table_entry entry{};
#if ARCH_LEVEL == 2
    entry.address = load_be64(e);
    entry.address_word = load_be32(e + 4);
    entry.authorization_key_mask = load_be16(e + 8);
    entry.asn = load_be16(e + 10);
    entry.flags = e[16];
    entry.parameter = load_be64(e + 24);
#else
    entry.authorization_key_mask = load_be16(e);
    entry.asn = load_be16(e + 2);
    entry.address_word = load_be32(e + 4);
    entry.address = entry.address_word;
    entry.parameter = load_be32(e + 8);
    // With the 64-bit flag cleared, the lower builds cannot take the 64-bit paths of op_pc and
    // pc_stacking.
    entry.flags = e[16] & ~ETE_64BIT;
#endif
    entry.entry_key_mask = load_be16(e + 12);
    entry.key = e[17] >> 4;
    entry.eax = load_be16(e + 18);
    return entry;
}

void pc_basic(const entry_table_entry &entry) {
    const psw_state &psw = cpu.psw;
    uint64_t problem = problem_state() ? 1 : 0;
    if (psw.amode == AMODE_64) {
        cpu.gr[14] = reg_t((uint64_t(psw.address) & ~uint64_t{1}) | problem);
    } else {
        // The link must be built before the branch below overwrites the PSW address and state. In
        // 31-bit mode, next address 0x12344 in problem state gives 0x80012345.
        uint32_t ret = uint32_t(psw.address) | (psw.amode & 0x80000000) | uint32_t(problem);
        cpu.gr[14] = reg_t((uint64_t(cpu.gr[14]) & 0xFFFFFFFF00000000) | ret);
    }
    if (psw.amode == AMODE_64) {
        cpu.psw.address = addr_t(entry.address & ~uint64_t{1});
        set_problem_state(entry.address_word & 1);
    } else {
        branch_to_entry(entry, false);
    }
    uint16_t old_mask = psw_key_mask();
    cpu.gr[3] = reg_t((uint64_t(cpu.gr[3]) & 0xFFFFFFFF00000000) | uint32_t{old_mask} << 16 | primary_asn());
    // ORing can only add keys. The old mask is already in the upper half of R3's low word, so
    // op_pt can AND the added keys away again.
    set_psw_key_mask(old_mask | entry.entry_key_mask);
    load_entry_parameter(entry);
}

interpreter_exception_code pc_stacking(const entry_table_entry &entry, uint32_t pc_number) {
    psw_state &psw = cpu.psw;
    bool to_64bit = entry.flags & ETE_64BIT;
    if (to_64bit) pc_number |= 0x80000000;
    // Pushed before anything changes: the stack entry must hold the caller's state, and a failed
    // push returns with the PSW and control registers not yet touched here.
    if (interpreter_exception_code rc = lstack_push_state(lstack_type_call, 0, 0, pc_number)) return rc;
    branch_to_entry(entry, to_64bit);
    if (entry.flags & ETE_SET_KEY) psw.word0 = (psw.word0 & ~PSW_KEY_MASK) | uint32_t(entry.key) << 20;
    uint16_t mask = entry.entry_key_mask;
    // Without the replace flag the caller keeps its keys: 0x00C0 with an entry mask of 0x8000
    // gives 0x80C0; with the flag, 0x8000 alone.
    if (!(entry.flags & ETE_REPLACE_MASK)) mask |= psw_key_mask();
    set_psw_key_mask(mask);
    if (entry.flags & ETE_SET_EAX)
        cpu.cr[8] = reg_t((uint64_t(cpu.cr[8]) & ~uint64_t{0xFFFF0000}) | uint64_t{entry.eax} << 16);
    set_address_space_control((entry.flags & ETE_AR_MODE) ? 1 : 0);
    load_entry_parameter(entry);
    return EXC_NONE;
}

interpreter_exception_code op_pc(const decoded_instruction &d) {
    psw_state &psw = cpu.psw;
    uint32_t pc_number = uint32_t(s_operands(d).address) & 0xFFFFF;
    // Number 0x00123 splits into linkage index 1 and entry index 0x23.
    uint32_t lx = pc_number >> 8, ex = pc_number & 0xFF;

    uint32_t ltd;
    if (interpreter_exception_code rc = linkage_table_designation(ltd)) return rc;
    if (!(ltd & 0x80000000)) return EXC_SPECIAL_OPERATION;
    // The length counts blocks of 32 entries, less one: 0 admits indexes 0 to 31, and 127 admits
    // all 4096.
    if (lx >= ((ltd & 0x7F) + 1) * 32) {
        store_translation_id_word(pc_number);
        return EXC_LX_TRANSLATION;
    }
    uint8_t word[4];
    if (fetch_real((ltd & 0x7FFFFF80) + 4 * lx, 4, word)) return EXC_ADDRESSING;
    uint32_t lte = load_be32(word);
    if (lte & 0x80000000) {
        store_translation_id_word(pc_number);
        return EXC_LX_TRANSLATION;
    }
    // Here a block is 4 entries: length 0 admits indexes 0 to 3, and 63 admits all 256.
    if (ex >= ((lte & 0x3F) + 1) * 4) {
        store_translation_id_word(pc_number);
        return EXC_EX_TRANSLATION;
    }
    uint8_t bytes[32];
    if (fetch_real((lte & 0x7FFFFFC0) + 32 * ex, 32, bytes)) return EXC_ADDRESSING;
    entry_table_entry entry = decode_entry_table_entry(bytes);
    bool stacking = entry.flags & ETE_STACKING;
    // A stacking call takes its mode from the entry, while a basic call stays in 64-bit mode or
    // out of it; a mismatched basic entry is refused below.
    bool to_64bit = stacking ? bool(entry.flags & ETE_64BIT) : psw.amode == AMODE_64;
    // A 24-bit entry address must not carry bits beyond 24 bits; a 64-bit one may.
    uint32_t high_byte = entry.address_word >> 24;
    if (!to_64bit && high_byte >= 1 && high_byte <= 127) return EXC_PC_TRANSLATION_SPECIFICATION;
    if (psw.asc >= 2) return EXC_SPECIAL_OPERATION;
    if (!stacking) {
        if (psw.asc == 1) return EXC_SPECIAL_OPERATION;
        if (bool(entry.flags & ETE_64BIT) != (psw.amode == AMODE_64)) return EXC_SPECIAL_OPERATION;
    }
    if (entry.asn != 0 && entry.asn != primary_asn()) {
        store_translation_id_word(entry.asn);
        return EXC_ASX_TRANSLATION;
    }
    // In problem state one key common to both masks is enough; supervisor state skips the test.
    if (problem_state() && (entry.authorization_key_mask & psw_key_mask()) == 0) return EXC_PRIVILEGED_OPERATION;
    if (stacking) return pc_stacking(entry, pc_number);
    pc_basic(entry);
    return EXC_NONE;
}

interpreter_exception_code op_pt(const decoded_instruction &d) {
    psw_state &psw = cpu.psw;
    auto [r1, r2] = rre_operands(d);
    uint64_t target = cpu.gr[r2];
    bool in_64bit = psw.amode == AMODE_64;
    if (!in_64bit && !(target & 0x80000000) && (target & 0x7F000000)) return EXC_SPECIFICATION;
    uint32_t ltd;
    if (interpreter_exception_code rc = linkage_table_designation(ltd)) return rc;
    if (!(ltd & 0x80000000) || psw.asc != 0) return EXC_SPECIAL_OPERATION;
    // R1 has the layout pc_basic leaves in R3: ASN in the low half, key mask above it.
    uint16_t asn = uint16_t(cpu.gr[r1]);
    if (asn != primary_asn()) {
        store_translation_id_word(asn);
        return EXC_ASX_TRANSLATION;
    }
    // A transfer may drop from supervisor to problem state but not the reverse.
    if (problem_state() && !(target & 1)) return EXC_PRIVILEGED_OPERATION;
    set_problem_state(target & 1);
    if (in_64bit)
        psw.address = addr_t(target & psw.address_mask & ~uint64_t{1});
    else
        branch_in_low_modes(uint32_t(target));
    cpu.cr[3] = reg_t((uint64_t(cpu.cr[3]) & ~uint64_t{0xFFFF}) | asn);
    set_psw_key_mask(psw_key_mask() & uint16_t(cpu.gr[r1] >> 16));
    // The secondary space becomes the primary one, matching the ASN just put into CR3.
    cpu.cr[7] = cpu.cr[1];
    return EXC_NONE;
}
