// Linkage-stack routines: locating the current entry, pushing a state entry and unstacking.
// All stack storage is read and written as real storage, without key or protection checks.
#include "emulator/cpu/linkage_stack.h"

#include <cstring>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/cpu/storage.h"
#include "runtime/big_endian.h"

namespace {

#if ARCH_LEVEL == 2
// Section addresses (the trailer's forward and the header's backward address) are doublewords
// with the validity bit in bit 63; the forward address opens the trailer, the backward address
// is the doubleword before the header's descriptor.
constexpr uint32_t link_size = 8;
constexpr uint32_t trailer_link_offset = 0;
constexpr uint64_t link_valid = 1;
constexpr uint64_t descriptor_address_mask = ~uint64_t{7};
uint64_t load_link(const uint8_t *bytes) { return load_be64(bytes); }
void store_link(uint8_t *bytes, uint64_t value) { store_be64(bytes, value); }
#else
// Words with the validity bit in bit 0: the trailer's at its offset 4, the header's backward
// address in the word before its descriptor.
constexpr uint32_t link_size = 4;
constexpr uint32_t trailer_link_offset = 4;
constexpr uint64_t link_valid = 0x80000000;
constexpr uint64_t descriptor_address_mask = 0x7FFFFFF8;
uint64_t load_link(const uint8_t *bytes) { return load_be32(bytes); }
void store_link(uint8_t *bytes, uint64_t value) { store_be32(bytes, uint32_t(value)); }
#endif

uint64_t current_descriptor() { return uint64_t(cpu.cr[15]) & descriptor_address_mask; }

uint8_t entry_type(const uint8_t *descriptor) { return descriptor[0] & 0x7F; }

// The section address stored at address: 0 with the address, or the stack exception code.
interpreter_exception_code read_link(uint64_t address, uint64_t &link) {
    uint8_t bytes[8];
    if (interpreter_exception_code rc = fetch_real(addr_t(address), link_size, bytes)) return rc;
    link = load_link(bytes);
    return EXC_NONE;
}

// The registers, control words and current PSW of a new state entry.
void fill_state_entry(uint8_t *entry) {
    for (int r = 0; r < 16; r++) {
#if ARCH_LEVEL == 2
        store_be64(entry + lstack_gr_offset + 8 * r, cpu.gr[r]);
#else
        store_be32(entry + lstack_gr_offset + 4 * r, cpu.gr[r]);
#endif
        store_be32(entry + lstack_ar_offset + 4 * r, cpu.ar[r]);
    }
    store_be32(entry + lstack_control_offset, uint32_t(cpu.cr[3]));
    store_be16(entry + lstack_control_offset + 4, uint16_t(cpu.cr[8] >> 16));
    store_be16(entry + lstack_control_offset + 6, uint16_t(cpu.cr[4]));
#if ARCH_LEVEL == 2
    uint8_t current[16];
    store_psw(current);
    std::memcpy(entry + lstack_psw_offset, current, 8);
    std::memcpy(entry + lstack_address_offset, current + 8, 8);
#else
    store_psw_short(entry + lstack_psw_offset);
#endif
}

// BAKR's return information from R1 in place of the current PSW's, and its branch address.
void set_branch_state(uint8_t *entry, unsigned r1, unsigned r2) {
    const psw_state &psw = cpu.psw;
    uint64_t target = r2 != 0 ? uint64_t(cpu.gr[r2] & psw.address_mask) : uint64_t(psw.address);
#if ARCH_LEVEL == 2
    if (r1 != 0) {
        // Bit 63 asks for the 64-bit mode; otherwise bit 32 is the 31-bit mode.
        uint64_t ret = cpu.gr[r1];
        uint32_t word0 = load_be32(entry + lstack_psw_offset);
        if (ret & 1) {
            store_be32(entry + lstack_psw_offset, word0 | 1);
            store_be32(entry + lstack_psw_offset + 4, 0x80000000);
            store_be64(entry + lstack_address_offset, ret & ~uint64_t{1});
        } else {
            uint32_t ba = uint32_t(ret) & 0x80000000;
            store_be32(entry + lstack_psw_offset, word0 & ~uint32_t{1});
            store_be32(entry + lstack_psw_offset + 4, ba);
            store_be64(entry + lstack_address_offset, uint32_t(ret) & (ba ? 0x7FFFFFFF : 0x00FFFFFF));
        }
    }
    if (psw.amode == AMODE_64)
        store_be64(entry + lstack_branch_offset, target | 1);
    else if (psw.amode == AMODE_31)
        store_be32(entry + lstack_branch_offset + 4, uint32_t(target) | 0x80000000);
    else
        store_be32(entry + lstack_branch_offset + 4, uint32_t(target));
#else
    if (r1 != 0) {
        uint32_t ret = uint32_t(cpu.gr[r1]);
        store_be32(entry + lstack_psw_offset + 4, (ret & 0x80000000) ? ret : ret & 0x00FFFFFF);
    }
    store_be32(entry + lstack_branch_offset, uint32_t(target) | (psw.amode & 0x80000000));
#endif
}

// Restores the state kept in an entry that PROGRAM RETURN removes, ending with its PSW.
interpreter_exception_code restore_state_entry(const uint8_t *entry, uint8_t type) {
    for (int r = 2; r <= 14; r++) {
#if ARCH_LEVEL == 2
        cpu.gr[r] = load_be64(entry + lstack_gr_offset + 8 * r);
#else
        cpu.gr[r] = load_be32(entry + lstack_gr_offset + 4 * r);
#endif
        cpu.ar[r] = load_be32(entry + lstack_ar_offset + 4 * r);
    }
    if (type == lstack_type_call) {
        cpu.cr[3] = reg_t((uint64_t(cpu.cr[3]) & 0xFFFFFFFF00000000) | load_be32(entry + lstack_control_offset));
        uint64_t eax = load_be16(entry + lstack_control_offset + 4);
        uint64_t pasn = load_be16(entry + lstack_control_offset + 6);
        cpu.cr[8] = reg_t((uint64_t(cpu.cr[8]) & ~uint64_t{0xFFFF0000}) | eax << 16);
        cpu.cr[4] = reg_t((uint64_t(cpu.cr[4]) & ~uint64_t{0xFFFF}) | pasn);
    }
#if ARCH_LEVEL == 2
    uint8_t psw[16];
    std::memcpy(psw, entry + lstack_psw_offset, 8);
    std::memcpy(psw + 8, entry + lstack_address_offset, 8);
    return load_psw(psw);
#else
    return load_psw_short(entry + lstack_psw_offset);
#endif
}

}  // namespace

interpreter_exception_code lstack_locate_entry(lstack_location &where) {
    uint64_t descriptor = current_descriptor();
    uint8_t d[8];
    if (interpreter_exception_code rc = fetch_real(addr_t(descriptor), 8, d)) return rc;
    uint32_t free_space = load_be16(d + 2);
    if (free_space % 8 != 0) return EXC_STACK_SPECIFICATION;
    if (free_space < lstack_entry_size) {
        uint64_t forward;
        if (interpreter_exception_code rc = read_link(descriptor + 8 + free_space + trailer_link_offset, forward))
            return rc;
        if (!(forward & link_valid)) return EXC_STACK_FULL;
        uint64_t header = forward & descriptor_address_mask;
        if (interpreter_exception_code rc = fetch_real(addr_t(header), 8, d)) return rc;
        free_space = load_be16(d + 2);
        if (free_space % 8 != 0 || free_space < lstack_entry_size) return EXC_STACK_SPECIFICATION;
        uint8_t backward[8];
        store_link(backward, descriptor | link_valid);
        if (interpreter_exception_code rc = store_real(addr_t(header - link_size), link_size, backward)) return rc;
        cpu.cr[15] = reg_t(header);
        descriptor = header;
    }
    where.descriptor = descriptor;
    where.section_id = d[1];
    where.free_space = free_space;
    return EXC_NONE;
}

interpreter_exception_code lstack_push_state(uint8_t type, unsigned r1, unsigned r2, uint32_t pc_number) {
    if (cpu.psw.asc == 2) return EXC_SPECIAL_OPERATION;
    lstack_location where;
    if (interpreter_exception_code rc = lstack_locate_entry(where)) return rc;

    uint8_t entry[lstack_entry_size] = {};
    fill_state_entry(entry);
    if (type == lstack_type_branch)
        set_branch_state(entry, r1, r2);
    else
        store_be32(entry + lstack_pc_number_offset, pc_number);
    uint8_t *descriptor = entry + lstack_descriptor_offset;
    descriptor[0] = type;
    descriptor[1] = where.section_id;
    store_be16(descriptor + 2, uint16_t(where.free_space - lstack_entry_size));

    if (interpreter_exception_code rc = store_real(addr_t(where.descriptor + 8), lstack_entry_size, entry)) return rc;
    uint8_t next_size[2];
    store_be16(next_size, lstack_entry_size);
    if (interpreter_exception_code rc = store_real(addr_t(where.descriptor + 4), 2, next_size)) return rc;
    cpu.cr[15] = reg_t(where.descriptor + lstack_entry_size);
    if (type == lstack_type_branch && r2 != 0) cpu.psw.address = cpu.gr[r2] & cpu.psw.address_mask;
    return EXC_NONE;
}

interpreter_exception_code lstack_unstack(uint64_t *entry_address) {
    if (cpu.psw.asc == 2) return EXC_SPECIAL_OPERATION;
    bool unstack = entry_address == nullptr;
    uint64_t descriptor = current_descriptor();
    uint8_t d[8];
    if (interpreter_exception_code rc = fetch_real(addr_t(descriptor), 8, d)) return rc;
    if (entry_type(d) == lstack_type_header) {
        if (unstack && (d[0] & lstack_unstack_suppression)) return EXC_STACK_OPERATION;
        uint64_t backward;
        if (interpreter_exception_code rc = read_link(descriptor - link_size, backward)) return rc;
        if (!(backward & link_valid)) return EXC_STACK_EMPTY;
        descriptor = backward & descriptor_address_mask;
        if (interpreter_exception_code rc = fetch_real(addr_t(descriptor), 8, d)) return rc;
        if (entry_type(d) == lstack_type_header) return EXC_STACK_SPECIFICATION;
    }
    uint8_t type = entry_type(d);
    if (type != lstack_type_branch && type != lstack_type_call) return EXC_STACK_TYPE;
    uint64_t entry_start = descriptor - lstack_descriptor_offset;
    if (!unstack) {
        *entry_address = entry_start;
        return EXC_NONE;
    }
    if (d[0] & lstack_unstack_suppression) return EXC_STACK_OPERATION;

    // Everything is read, and the one store is made, before any register changes, so that a
    // failing unstack leaves the machine as it was.
    uint8_t entry[lstack_entry_size];
    if (interpreter_exception_code rc = fetch_real(addr_t(entry_start), lstack_entry_size, entry)) return rc;
    uint64_t previous = descriptor - lstack_entry_size;
    const uint8_t no_next[2] = {0, 0};
    if (interpreter_exception_code rc = store_real(addr_t(previous + 4), 2, no_next)) return rc;
    cpu.cr[15] = reg_t(previous);
    return restore_state_entry(entry, type);
}
