// BRANCH AND STACK, EXTRACT STACKED REGISTERS, EXTRACT STACKED STATE and MODIFY STACKED STATE,
// with the emulator's supervisor-state extensions of EREGG and MSTA (selected by byte 2).
#include "emulator/cpu/linkage_instructions.h"

#include "emulator/cpu/arch.h"
#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/decode.h"
#include "emulator/cpu/linkage_stack.h"
#include "emulator/cpu/register_access.h"
#include "emulator/cpu/storage.h"
#include "runtime/big_endian.h"

namespace {

// What a register-range extract or modify moves for each register.
enum : unsigned {
    move_low_word = 1,
    move_high_word = 2,
    move_access_register = 4
};

// Where the low and high words of general register r lie in an entry (the ESA/390 form keeps
// 4-byte registers: there is no high word).
#if ARCH_LEVEL == 2
uint64_t low_word_at(uint64_t entry, unsigned r) { return entry + lstack_gr_offset + 8 * r + 4; }
uint64_t high_word_at(uint64_t entry, unsigned r) { return entry + lstack_gr_offset + 8 * r; }
constexpr unsigned movable_parts = move_low_word | move_high_word | move_access_register;
#else
uint64_t low_word_at(uint64_t entry, unsigned r) { return entry + lstack_gr_offset + 4 * r; }
uint64_t high_word_at(uint64_t, unsigned) { return 0; }
constexpr unsigned movable_parts = move_low_word | move_access_register;
#endif
uint64_t access_register_at(uint64_t entry, unsigned r) { return entry + lstack_ar_offset + 4 * r; }

// Loads the selected parts of registers r1 to r3 (wrapping) from the entry; a read failure stops
// the loop with the registers before it loaded.
interpreter_exception_code extract_registers(uint64_t entry, unsigned r1, unsigned r3, unsigned parts) {
    parts &= movable_parts;
    for (unsigned r = r1;; r = (r + 1) & 15) {
        uint8_t low[4], high[4], ar[4];
        if (parts & move_low_word)
            if (interpreter_exception_code rc = fetch_real(addr_t(low_word_at(entry, r)), 4, low)) return rc;
        if (parts & move_high_word)
            if (interpreter_exception_code rc = fetch_real(addr_t(high_word_at(entry, r)), 4, high)) return rc;
        if (parts & move_access_register)
            if (interpreter_exception_code rc = fetch_real(addr_t(access_register_at(entry, r)), 4, ar)) return rc;
        if (parts & move_low_word) set_low_word(r, load_be32(low));
        if (parts & move_high_word) set_high_word(r, load_be32(high));
        if (parts & move_access_register) cpu.ar[r] = load_be32(ar);
        if (r == r3) return EXC_NONE;
    }
}

// Stores the selected parts of registers r1 to r3 (wrapping) into the entry.
interpreter_exception_code modify_registers(uint64_t entry, unsigned r1, unsigned r3, unsigned parts) {
    parts &= movable_parts;
    for (unsigned r = r1;; r = (r + 1) & 15) {
        uint8_t word[4];
        if (parts & move_high_word) {
            store_be32(word, uint32_t(uint64_t(cpu.gr[r]) >> 32));
            if (interpreter_exception_code rc = store_real(addr_t(high_word_at(entry, r)), 4, word)) return rc;
        }
        if (parts & move_low_word) {
            store_be32(word, low_word(r));
            if (interpreter_exception_code rc = store_real(addr_t(low_word_at(entry, r)), 4, word)) return rc;
        }
        if (parts & move_access_register) {
            store_be32(word, cpu.ar[r]);
            if (interpreter_exception_code rc = store_real(addr_t(access_register_at(entry, r)), 4, word)) return rc;
        }
        if (r == r3) return EXC_NONE;
    }
}

// Stores the bytes at an offset of the entry.
interpreter_exception_code store_in_entry(uint64_t entry, uint32_t offset, const uint8_t *bytes, uint32_t length) {
    return store_real(addr_t(entry + offset), length, bytes);
}

}  // namespace

// The RRE field R2 holds R3 (or a code register) in these instructions.
interpreter_exception_code op_bakr(const decoded_instruction &d) {
    rre_fields f = rre_operands(d);
    return lstack_push_state(lstack_type_branch, f.r1, f.r2, 0);
}

interpreter_exception_code op_ereg(const decoded_instruction &d) {
    uint64_t entry;
    if (interpreter_exception_code rc = lstack_unstack(&entry)) return rc;
    rre_fields f = rre_operands(d);
    return extract_registers(entry, f.r1, f.r2, move_low_word | move_access_register);
}

interpreter_exception_code op_eregg(const decoded_instruction &d) {
    const uint8_t selector = uint8_t(d.r3 << 4 | d.m4);  // byte 2
    auto [r1, r3] = rre_operands(d);
    bool extension = !problem_state() && selector >= 0xB0 && selector <= 0xB7;
    if (extension && selector == 0xB0) {
        // Locate: R1 := the address of the previous entry's descriptor, CC by the entry type;
        // every failure of the search becomes CC 3.
        uint64_t entry;
        uint8_t type;
        if (lstack_unstack(&entry) != 0 || fetch_real(addr_t(entry + lstack_descriptor_offset), 1, &type)) {
            cpu.psw.cc = 3;
            return EXC_NONE;
        }
        cpu.gr[r1] = reg_t(entry - 8);
        type &= 0x7F;
        cpu.psw.cc = type == lstack_type_branch ? 0 : type == lstack_type_call ? 1 : 3;
        return EXC_NONE;
    }
#if ARCH_LEVEL != 2
    if (!extension) return EXC_OPERATION;  // only the emulator's extensions exist in the ESA/390 builds
#endif
    unsigned parts = extension ? selector & 7u : move_low_word | move_high_word | move_access_register;
    uint64_t entry;
    if (interpreter_exception_code rc = lstack_unstack(&entry)) return rc;
    return extract_registers(entry, r1, r3, parts);
}

// ESTA: code 0 the control words, 1 the PSW in the 8-byte form, 2 the branch address or PC
// number, 3 the modifiable area, 4 the 16-byte PSW (z/Architecture only).
interpreter_exception_code op_esta(const decoded_instruction &d) {
    auto [r1, r2] = rre_operands(d);
    uint32_t code = cpu.gr[r2] & 0xFF;
#if ARCH_LEVEL == 2
    constexpr uint32_t last_code = 4;
#else
    constexpr uint32_t last_code = 3;
#endif
    if ((r1 & 1) != 0 || code > last_code) return EXC_SPECIFICATION;
    uint64_t entry;
    if (interpreter_exception_code rc = lstack_unstack(&entry)) return rc;
    uint8_t e[lstack_entry_size];
    if (interpreter_exception_code rc = fetch_real(addr_t(entry), lstack_entry_size, e)) return rc;
#if ARCH_LEVEL == 2
    const uint8_t *psw = e + lstack_psw_offset;
    uint64_t address = load_be64(e + lstack_address_offset);
    if (code == 1) {
        // The stacked PSW in the 8-byte form, marking an address beyond 31 bits in bit 63.
        uint32_t ba = load_be32(psw + 4) & 0x80000000;
        uint32_t second = ba | (uint32_t(address) & 0x7FFFFFFF);
        if (address > 0x7FFFFFFF) second |= 1;
        set_low_word(r1, load_be32(psw) | 0x00080000);
        set_low_word(r1 + 1, second);
    } else if (code == 4) {
        cpu.gr[r1] = load_be64(psw);
        cpu.gr[r1 + 1] = address;
    } else
#endif
    {
        set_low_word(r1, load_be32(e + lstack_control_offset + 8 * code));
        set_low_word(r1 + 1, load_be32(e + lstack_control_offset + 8 * code + 4));
    }
    uint8_t type = e[lstack_descriptor_offset] & 0x7F;
    if (type == lstack_type_branch)
        cpu.psw.cc = 0;
    else if (type == lstack_type_call)
        cpu.psw.cc = 1;
    else
        return EXC_STACK_TYPE;
    return EXC_NONE;
}

interpreter_exception_code op_msta(const decoded_instruction &d) {
    const uint8_t selector = uint8_t(d.r3 << 4 | d.m4);  // byte 2
    auto [r1, r3] = rre_operands(d);
    if (!!problem_state() || selector < 0xB0 || selector > 0xBC) {
        if (r1 & 1) return EXC_SPECIFICATION;
        uint64_t entry;
        if (interpreter_exception_code rc = lstack_unstack(&entry)) return rc;
        uint8_t area[8];
        store_be32(area, low_word(r1));
        store_be32(area + 4, low_word(r1 + 1));
        return store_in_entry(entry, lstack_modifiable_offset, area, 8);
    }
#if ARCH_LEVEL != 2
    if (selector == 0xBB) return EXC_OPERATION;  // there is no 16-byte PSW to install
#endif
    if (selector >= 0xBA && (r1 & 1)) return EXC_SPECIFICATION;
    uint64_t entry;
    if (interpreter_exception_code rc = lstack_unstack(&entry)) return rc;
    if (selector <= 0xB7) return modify_registers(entry, r1, r3, selector & 7u);

    uint8_t psw[8];
    if (interpreter_exception_code rc = fetch_real(addr_t(entry + lstack_psw_offset), 8, psw)) return rc;
    uint32_t word0 = load_be32(psw);
    uint32_t ba = load_be32(psw + 4) & 0x80000000;
    switch (selector) {
    case 0xB8:  // PSW bits 0-31, keeping the stacked bits 12 and 31
        store_be32(psw, (low_word(r1) & ~0x00080001u) | (word0 & 0x00080001u));
        return store_in_entry(entry, lstack_psw_offset, psw, 4);
    case 0xB9: {  // the instruction address, in the stacked addressing mode
#if ARCH_LEVEL == 2
        uint8_t address[8];
        if (word0 & 1)
            store_be64(address, cpu.gr[r1]);
        else
            store_be64(address, low_word(r1) & (ba ? 0x7FFFFFFFu : 0x00FFFFFFu));
        return store_in_entry(entry, lstack_address_offset, address, 8);
#else
        store_be32(psw + 4, (low_word(r1) & 0x7FFFFFFF) | ba);
        return store_in_entry(entry, lstack_psw_offset + 4, psw + 4, 4);
#endif
    }
    case 0xBA: {  // an 8-byte-form PSW held in R1 and R1+1
#if ARCH_LEVEL == 2
        uint8_t address[8];
        store_be32(psw, low_word(r1) & ~0x00080000u);
        store_be32(psw + 4, low_word(r1 + 1) & 0x80000000);
        store_be64(address, low_word(r1 + 1) & 0x7FFFFFFF);
        if (interpreter_exception_code rc = store_in_entry(entry, lstack_psw_offset, psw, 8)) return rc;
        return store_in_entry(entry, lstack_address_offset, address, 8);
#else
        store_be32(psw, low_word(r1));
        store_be32(psw + 4, low_word(r1 + 1));
        return store_in_entry(entry, lstack_psw_offset, psw, 8);
#endif
    }
#if ARCH_LEVEL == 2
    case 0xBB: {  // a 16-byte PSW held in R1 and R1+1
        uint8_t address[8];
        store_be64(psw, cpu.gr[r1]);
        store_be64(address, cpu.gr[r1 + 1]);
        if (interpreter_exception_code rc = store_in_entry(entry, lstack_psw_offset, psw, 8)) return rc;
        return store_in_entry(entry, lstack_address_offset, address, 8);
    }
#endif
    default: {  // 0xBC: the control words
        uint8_t words[8];
        store_be32(words, low_word(r1));
        store_be32(words + 4, low_word(r1 + 1));
        return store_in_entry(entry, lstack_control_offset, words, 8);
    }
    }
}
