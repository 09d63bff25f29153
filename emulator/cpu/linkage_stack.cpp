// Linkage-stack routines: locating the current entry, pushing a state entry and unstacking.
// All stack storage is read and written as real storage, without key or protection checks.
#include "emulator/cpu/linkage_stack.h"

#include <cstring>

#include "emulator/cpu/byte_order.h"
#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/cpu/storage.h"

namespace {

constexpr uint64_t validity_bit = 1;  // bit 63 of a section address

uint64_t current_descriptor() { return cpu.cr[15] & ~uint64_t{7}; }

uint8_t entry_type(const uint8_t *descriptor) { return descriptor[0] & 0x7F; }

}  // namespace

interpreter_exception_code lstack_locate_entry(lstack_location &where) {
    uint64_t descriptor = current_descriptor();
    uint8_t d[8];
    if (interpreter_exception_code rc = fetch_real(descriptor, 8, d)) return rc;
    uint32_t free_space = load_be16(d + 2);
    if (free_space % 8 != 0) return 50;
    if (free_space < lstack_entry_size) {
        uint8_t trailer[8];
        if (interpreter_exception_code rc = fetch_real(descriptor + 8 + free_space, 8, trailer)) return rc;
        uint64_t forward = load_be64(trailer);
        if (!(forward & validity_bit)) return 48;
        uint64_t header = forward & ~uint64_t{7};
        if (interpreter_exception_code rc = fetch_real(header, 8, d)) return rc;
        free_space = load_be16(d + 2);
        if (free_space % 8 != 0 || free_space < lstack_entry_size) return 50;
        uint8_t backward[8];
        store_be64(backward, descriptor | validity_bit);
        if (interpreter_exception_code rc = store_real(header - 8, 8, backward)) return rc;
        cpu.cr[15] = header;
        descriptor = header;
    }
    where.descriptor = descriptor;
    where.section_id = d[1];
    where.free_space = free_space;
    return 0;
}

interpreter_exception_code lstack_push_state(uint8_t type, unsigned r1, unsigned r2, uint32_t pc_number) {
    psw_state &psw = cpu.psw;
    if (psw.asc == 2) return 19;
    lstack_location where;
    if (interpreter_exception_code rc = lstack_locate_entry(where)) return rc;

    uint8_t entry[lstack_entry_size] = {};
    for (int r = 0; r < 16; r++) store_be64(entry + lstack_gr_offset + 8 * r, cpu.gr[r]);
    store_be32(entry + lstack_control_offset, uint32_t(cpu.cr[3]));
    store_be16(entry + lstack_control_offset + 4, uint16_t(cpu.cr[8] >> 16));
    store_be16(entry + lstack_control_offset + 6, uint16_t(cpu.cr[4]));
    uint8_t current[16];
    store_psw(current);
    std::memcpy(entry + lstack_psw_offset, current, 8);
    std::memcpy(entry + lstack_address_offset, current + 8, 8);
    for (int r = 0; r < 16; r++) store_be32(entry + lstack_ar_offset + 4 * r, cpu.ar[r]);

    if (type == lstack_type_branch && r1 != 0) {
        // Return information from R1: bit 63 asks for the 64-bit mode, else bit 32 is the mode.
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
    if (type == lstack_type_branch) {
        uint64_t target = r2 != 0 ? cpu.gr[r2] & psw.address_mask : psw.address;
        if (psw.amode == AMODE_64)
            store_be64(entry + lstack_branch_offset, target | 1);
        else if (psw.amode == AMODE_31)
            store_be32(entry + lstack_branch_offset + 4, uint32_t(target) | 0x80000000);
        else
            store_be32(entry + lstack_branch_offset + 4, uint32_t(target));
    } else {
        store_be32(entry + lstack_branch_offset + 4, pc_number);
    }
    uint8_t *descriptor = entry + lstack_descriptor_offset;
    descriptor[0] = type;
    descriptor[1] = where.section_id;
    store_be16(descriptor + 2, uint16_t(where.free_space - lstack_entry_size));

    if (interpreter_exception_code rc = store_real(where.descriptor + 8, lstack_entry_size, entry)) return rc;
    uint8_t next_size[2];
    store_be16(next_size, lstack_entry_size);
    if (interpreter_exception_code rc = store_real(where.descriptor + 4, 2, next_size)) return rc;
    cpu.cr[15] = where.descriptor + lstack_entry_size;
    if (type == lstack_type_branch && r2 != 0) psw.address = cpu.gr[r2] & psw.address_mask;
    return 0;
}

interpreter_exception_code lstack_unstack(uint64_t *entry_address) {
    if (cpu.psw.asc == 2) return 19;
    bool unstack = entry_address == nullptr;
    uint64_t descriptor = current_descriptor();
    uint8_t d[8];
    if (interpreter_exception_code rc = fetch_real(descriptor, 8, d)) return rc;
    if (entry_type(d) == lstack_type_header) {
        if (unstack && (d[0] & lstack_unstack_suppression)) return 52;
        uint8_t backward[8];
        if (interpreter_exception_code rc = fetch_real(descriptor - 8, 8, backward)) return rc;
        uint64_t previous = load_be64(backward);
        if (!(previous & validity_bit)) return 49;
        descriptor = previous & ~uint64_t{7};
        if (interpreter_exception_code rc = fetch_real(descriptor, 8, d)) return rc;
        if (entry_type(d) == lstack_type_header) return 50;
    }
    uint8_t type = entry_type(d);
    if (type != lstack_type_branch && type != lstack_type_call) return 51;
    uint64_t entry_start = descriptor - lstack_descriptor_offset;
    if (!unstack) {
        *entry_address = entry_start;
        return 0;
    }
    if (d[0] & lstack_unstack_suppression) return 52;

    // Everything is read, and the one store is made, before any register changes, so that a
    // failing unstack leaves the machine as it was.
    uint8_t entry[lstack_entry_size];
    if (interpreter_exception_code rc = fetch_real(entry_start, lstack_entry_size, entry)) return rc;
    uint64_t previous = descriptor - lstack_entry_size;
    const uint8_t no_next[2] = {0, 0};
    if (interpreter_exception_code rc = store_real(previous + 4, 2, no_next)) return rc;

    for (int r = 2; r <= 14; r++) {
        cpu.gr[r] = load_be64(entry + lstack_gr_offset + 8 * r);
        cpu.ar[r] = load_be32(entry + lstack_ar_offset + 4 * r);
    }
    if (type == lstack_type_call) {
        cpu.cr[3] = (cpu.cr[3] & 0xFFFFFFFF00000000) | load_be32(entry + lstack_control_offset);
        uint64_t eax = load_be16(entry + lstack_control_offset + 4);
        uint64_t pasn = load_be16(entry + lstack_control_offset + 6);
        cpu.cr[8] = (cpu.cr[8] & ~uint64_t{0xFFFF0000}) | eax << 16;
        cpu.cr[4] = (cpu.cr[4] & ~uint64_t{0xFFFF}) | pasn;
    }
    cpu.cr[15] = previous;
    uint8_t new_psw[16];
    std::memcpy(new_psw, entry + lstack_psw_offset, 8);
    std::memcpy(new_psw + 8, entry + lstack_address_offset, 8);
    return load_psw(new_psw);
}
