// BRANCH AND STACK, EXTRACT STACKED REGISTERS, EXTRACT STACKED STATE and MODIFY STACKED STATE,
// with the emulator's supervisor-state extensions of EREGG and MSTA (selected by byte 2).
#include "emulator/cpu/linkage_instructions.h"

#include "emulator/cpu/byte_order.h"
#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/linkage_stack.h"
#include "emulator/cpu/storage.h"

namespace {

// RRE fields: R1 in the high and R2 (R3 for the stack instructions) in the low half of byte 3.
unsigned rre_r1() { return cpu.instruction[3] >> 4; }
unsigned rre_r2() { return cpu.instruction[3] & 0x0F; }

bool supervisor_state() { return (cpu.psw.word0 & PSW_PROBLEM_STATE) == 0; }

uint32_t low_word(unsigned r) { return uint32_t(cpu.gr[r]); }
void set_low_word(unsigned r, uint32_t value) {
    cpu.gr[r] = (cpu.gr[r] & 0xFFFFFFFF00000000) | value;
}
void set_high_word(unsigned r, uint32_t value) {
    cpu.gr[r] = (cpu.gr[r] & 0xFFFFFFFF) | uint64_t{value} << 32;
}

// What a register-range extract or modify moves for each register.
enum : unsigned { move_low_word = 1, move_high_word = 2, move_access_register = 4 };

// Loads the selected parts of registers r1 to r3 (wrapping) from the entry.
uint32_t extract_registers(uint64_t entry, unsigned r1, unsigned r3, unsigned parts) {
    for (unsigned r = r1;; r = (r + 1) & 15) {
        uint8_t gr[8], ar[4];
        if (parts & (move_low_word | move_high_word))
            if (interpreter_exception_code rc = fetch_real(entry + lstack_gr_offset + 8 * r, 8, gr)) return rc;
        if (parts & move_access_register)
            if (interpreter_exception_code rc = fetch_real(entry + lstack_ar_offset + 4 * r, 4, ar)) return rc;
        if ((parts & (move_low_word | move_high_word)) == (move_low_word | move_high_word))
            cpu.gr[r] = load_be64(gr);
        else if (parts & move_low_word)
            set_low_word(r, load_be32(gr + 4));
        else if (parts & move_high_word)
            set_high_word(r, load_be32(gr));
        if (parts & move_access_register) cpu.ar[r] = load_be32(ar);
        if (r == r3) return 0;
    }
}

// Stores the selected parts of registers r1 to r3 (wrapping) into the entry.
uint32_t modify_registers(uint64_t entry, unsigned r1, unsigned r3, unsigned parts) {
    for (unsigned r = r1;; r = (r + 1) & 15) {
        uint8_t word[4];
        if (parts & move_high_word) {
            store_be32(word, uint32_t(cpu.gr[r] >> 32));
            if (interpreter_exception_code rc = store_real(entry + lstack_gr_offset + 8 * r, 4, word)) return rc;
        }
        if (parts & move_low_word) {
            store_be32(word, low_word(r));
            if (interpreter_exception_code rc = store_real(entry + lstack_gr_offset + 8 * r + 4, 4, word)) return rc;
        }
        if (parts & move_access_register) {
            store_be32(word, cpu.ar[r]);
            if (interpreter_exception_code rc = store_real(entry + lstack_ar_offset + 4 * r, 4, word)) return rc;
        }
        if (r == r3) return 0;
    }
}

}  // namespace

interpreter_exception_code op_bakr() { return lstack_push_state(lstack_type_branch, rre_r1(), rre_r2(), 0); }

interpreter_exception_code op_ereg() {
    uint64_t entry;
    if (interpreter_exception_code rc = lstack_unstack(&entry)) return rc;
    return extract_registers(entry, rre_r1(), rre_r2(), move_low_word | move_access_register);
}

interpreter_exception_code op_eregg() {
    uint8_t selector = cpu.instruction[2];
    unsigned r1 = rre_r1(), r3 = rre_r2();
    if (supervisor_state() && selector == 0xB0) {
        // Locate: R1 := the address of the previous entry's descriptor, CC by the entry type;
        // every failure of the search becomes CC 3.
        uint64_t entry;
        uint8_t type;
        if (lstack_unstack(&entry) != 0 || fetch_real(entry + lstack_descriptor_offset, 1, &type)) {
            cpu.psw.cc = 3;
            return 0;
        }
        cpu.gr[r1] = entry - 8;
        type &= 0x7F;
        cpu.psw.cc = type == lstack_type_branch ? 0 : type == lstack_type_call ? 1 : 3;
        return 0;
    }
    unsigned parts = move_low_word | move_high_word | move_access_register;
    if (supervisor_state() && selector >= 0xB1 && selector <= 0xB7) parts = selector & 7;
    uint64_t entry;
    if (interpreter_exception_code rc = lstack_unstack(&entry)) return rc;
    return extract_registers(entry, r1, r3, parts);
}

interpreter_exception_code op_esta() {
    unsigned r1 = rre_r1();
    uint32_t code = cpu.gr[rre_r2()] & 0xFF;
    if ((r1 & 1) != 0 || code > 4) return 6;
    uint64_t entry;
    if (interpreter_exception_code rc = lstack_unstack(&entry)) return rc;
    uint8_t e[lstack_entry_size];
    if (interpreter_exception_code rc = fetch_real(entry, lstack_entry_size, e)) return rc;
    const uint8_t *psw = e + lstack_psw_offset;
    uint64_t address = load_be64(e + lstack_address_offset);
    switch (code) {
        case 1: {
            // The stacked PSW in the 8-byte form, marking an address beyond 31 bits in bit 63.
            uint32_t ba = load_be32(psw + 4) & 0x80000000;
            uint32_t second = ba | (uint32_t(address) & 0x7FFFFFFF);
            if (address > 0x7FFFFFFF) second |= 1;
            set_low_word(r1, load_be32(psw) | 0x00080000);
            set_low_word(r1 + 1, second);
            break;
        }
        case 4:
            cpu.gr[r1] = load_be64(psw);
            cpu.gr[r1 + 1] = address;
            break;
        default:
            set_low_word(r1, load_be32(e + lstack_control_offset + 8 * code));
            set_low_word(r1 + 1, load_be32(e + lstack_control_offset + 8 * code + 4));
            break;
    }
    uint8_t type = e[lstack_descriptor_offset] & 0x7F;
    if (type == lstack_type_branch) cpu.psw.cc = 0;
    else if (type == lstack_type_call) cpu.psw.cc = 1;
    else return 51;
    return 0;
}

interpreter_exception_code op_msta() {
    uint8_t selector = cpu.instruction[2];
    unsigned r1 = rre_r1(), r3 = rre_r2();
    if (!supervisor_state() || selector < 0xB0 || selector > 0xBC) {
        if (r1 & 1) return 6;
        uint64_t entry;
        if (interpreter_exception_code rc = lstack_unstack(&entry)) return rc;
        uint8_t area[8];
        store_be32(area, low_word(r1));
        store_be32(area + 4, low_word(r1 + 1));
        return store_real(entry + lstack_modifiable_offset, 8, area);
    }
    if (selector >= 0xBA && (r1 & 1)) return 6;
    uint64_t entry;
    if (interpreter_exception_code rc = lstack_unstack(&entry)) return rc;
    if (selector <= 0xB7) return modify_registers(entry, r1, r3, selector & 7);

    uint8_t psw[8], address[8];
    if (interpreter_exception_code rc = fetch_real(entry + lstack_psw_offset, 8, psw)) return rc;
    uint32_t word0 = load_be32(psw);
    bool ea = word0 & 1, ba = load_be32(psw + 4) & 0x80000000;
    switch (selector) {
        case 0xB8:  // PSW bits 0-31, keeping the stacked bits 12 and 31
            store_be32(psw, (low_word(r1) & ~0x00080001u) | (word0 & 0x00080001u));
            return store_real(entry + lstack_psw_offset, 4, psw);
        case 0xB9:  // the instruction address
            if (ea) store_be64(address, cpu.gr[r1]);
            else store_be64(address, low_word(r1) & (ba ? 0x7FFFFFFFu : 0x00FFFFFFu));
            return store_real(entry + lstack_address_offset, 8, address);
        case 0xBA:  // an 8-byte-form PSW held in R1 and R1+1
            store_be32(psw, low_word(r1) & ~0x00080000u);
            store_be32(psw + 4, low_word(r1 + 1) & 0x80000000);
            store_be64(address, low_word(r1 + 1) & 0x7FFFFFFF);
            if (interpreter_exception_code rc = store_real(entry + lstack_psw_offset, 8, psw)) return rc;
            return store_real(entry + lstack_address_offset, 8, address);
        case 0xBB:  // a 16-byte PSW held in R1 and R1+1
            store_be64(psw, cpu.gr[r1]);
            store_be64(address, cpu.gr[r1 + 1]);
            if (interpreter_exception_code rc = store_real(entry + lstack_psw_offset, 8, psw)) return rc;
            return store_real(entry + lstack_address_offset, 8, address);
        default: {  // 0xBC: the control words
            uint8_t words[8];
            store_be32(words, low_word(r1));
            store_be32(words + 4, low_word(r1 + 1));
            return store_real(entry + lstack_control_offset, 8, words);
        }
    }
}
