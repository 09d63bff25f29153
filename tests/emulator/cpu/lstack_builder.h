// Test builder for linkage-stack sections and program-call tables in emulated storage: section
// headers and trailers, the ASTE with its linkage-table designation, linkage and entry tables,
// and the control registers that PROGRAM CALL and the stack instructions read.
// Header only, so that the tests of any folder can include it; storage must already have pages
// where the tables go (BareMachine::add_page). Everything is written with store_real, in the
// layout of the build's architecture level.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/linkage_stack.h"
#include "emulator/cpu/storage.h"
#include "runtime/big_endian.h"

namespace lstack_build {
inline void put(uint64_t address, const uint8_t *bytes, uint32_t length) {
    if (store_real(addr_t(address), length, bytes) != 0) throw std::runtime_error("lstack builder: no page");
}
inline void put32(uint64_t address, uint32_t value) {
    uint8_t b[4];
    store_be32(b, value);
    put(address, b, 4);
}
inline void put64(uint64_t address, uint64_t value) {
    uint8_t b[8];
    store_be64(b, value);
    put(address, b, 8);
}
inline void get(uint64_t address, uint8_t *bytes, uint32_t length) {
    if (fetch_real(addr_t(address), length, bytes) != 0) throw std::runtime_error("lstack builder: no page");
}
// A section address (forward or backward) with its validity bit: a doubleword with bit 63, or in
// the ESA/390 form a word with bit 0 in the second word of its doubleword.
inline void put_link(uint64_t address, uint64_t target, bool valid) {
#if ARCH_LEVEL == 2
    put64(address, valid ? target | 1 : 0);
#else
    put32(address, 0);
    put32(address + 4, valid ? uint32_t(target) | 0x80000000 : 0);
#endif
}
}  // namespace lstack_build

// A linkage-stack section: header entry, free space, trailer entry.
struct lstack_section {
    uint64_t header;      // header entry: the backward stack-entry address
    uint64_t descriptor;  // the header's entry descriptor (header + 8)
    uint64_t trailer;     // trailer entry: the forward section-header address
};

// Writes a section at address whose header leaves free_space bytes (a multiple of 8) before the
// trailer. backward is the previous section's last descriptor (written with the validity bit),
// or 0 for none. The trailer's forward address is left invalid.
inline lstack_section build_lstack_section(uint64_t address, uint32_t free_space, uint8_t section_id = 0,
                                           uint64_t backward = 0);
// Points from's trailer at to's header descriptor (with the validity bit).
inline void link_lstack_sections(const lstack_section &from, const lstack_section &to);
// Makes a section current: CR15 := its header descriptor.
inline void make_lstack_current(const lstack_section &section);
// Sets or clears the unstack-suppression bit of the descriptor at address.
inline void set_unstack_suppression(uint64_t descriptor, bool on);

// The current state entry (CR15 - 288, or - 160 in the ESA/390 form) and its bytes.
inline uint64_t current_lstack_entry();
inline std::array<uint8_t, lstack_entry_size> read_lstack_entry(uint64_t entry);
inline std::array<uint8_t, 8> read_descriptor(uint64_t descriptor);

// An entry-table entry as PROGRAM CALL reads it.
struct pc_entry_spec {
    uint64_t address = 0;        // entry instruction address (the 64-bit address with g)
    bool amode31 = true;         // 31-bit addressing mode (without g)
    bool problem_state = false;  // P
    uint16_t authorization_key_mask = 0xFFFF;
    uint16_t asn = 0;
    uint16_t entry_key_mask = 0;
    bool stacking = false;      // T
    bool g = false;             // 64-bit addressing mode
    bool set_key = false;       // K
    bool replace_mask = false;  // M
    bool set_eax = false;       // E
    bool ar_mode = false;       // C
    uint8_t key = 0;            // entry key 0-15
    uint16_t eax = 0;
    uint64_t parameter = 0;
};

// Writes the primary ASTE at aste (64-byte aligned) with its linkage-table designation
// (subsystem-linkage control, the table origin and length code: (code + 1) x 32 entries) and
// points CR5 at it.
inline void build_aste(uint64_t aste, uint64_t linkage_table, uint32_t length_code, bool subsystem_linkage = true);
// Linkage-table entry lx: the entry table's origin and length code ((code + 1) x 4 entries).
inline void set_linkage_entry(uint64_t linkage_table, uint32_t lx, uint64_t entry_table, uint32_t length_code,
                              bool invalid = false);
// Entry-table entry ex.
inline void set_entry_table_entry(uint64_t entry_table, uint32_t ex, const pc_entry_spec &fields);
// CR3 (PSW-key mask, secondary ASN), CR4 (primary ASN) and CR8 (extended authorization index).
inline void set_pc_controls(uint16_t psw_key_mask, uint16_t secondary_asn, uint16_t primary_asn, uint16_t eax = 0);

// ---- Bodies.

inline lstack_section build_lstack_section(uint64_t address, uint32_t free_space, uint8_t section_id,
                                           uint64_t backward) {
    using namespace lstack_build;
    lstack_section section{address, address + 8, address + 16 + free_space};
    put_link(section.header, backward, backward != 0);
    uint8_t descriptor[8] = {lstack_type_header, section_id, 0, 0, 0, 0, 0, 0};
    store_be16(descriptor + 2, uint16_t(free_space));
    put(section.descriptor, descriptor, 8);
    put_link(section.trailer, 0, false);
    uint8_t trailer_descriptor[8] = {uint8_t(lstack_type_header + 1), section_id, 0, 0, 0, 0, 0, 0};
    put(section.trailer + 8, trailer_descriptor, 8);
    return section;
}

inline void link_lstack_sections(const lstack_section &from, const lstack_section &to) {
    lstack_build::put_link(from.trailer, to.descriptor, true);
}

inline void make_lstack_current(const lstack_section &section) { cpu.cr[15] = reg_t(section.descriptor); }

inline void set_unstack_suppression(uint64_t descriptor, bool on) {
    uint8_t first;
    lstack_build::get(descriptor, &first, 1);
    first = on ? first | 0x80 : first & 0x7F;
    lstack_build::put(descriptor, &first, 1);
}

inline uint64_t current_lstack_entry() {
#if ARCH_LEVEL == 2
    return (uint64_t(cpu.cr[15]) & ~uint64_t(7)) - lstack_descriptor_offset;
#else
    return (uint64_t(cpu.cr[15]) & 0x7FFFFFF8) - lstack_descriptor_offset;
#endif
}

inline std::array<uint8_t, lstack_entry_size> read_lstack_entry(uint64_t entry) {
    std::array<uint8_t, lstack_entry_size> bytes;
    lstack_build::get(entry, bytes.data(), lstack_entry_size);
    return bytes;
}

inline std::array<uint8_t, 8> read_descriptor(uint64_t descriptor) {
    std::array<uint8_t, 8> bytes;
    lstack_build::get(descriptor, bytes.data(), 8);
    return bytes;
}

inline void build_aste(uint64_t aste, uint64_t linkage_table, uint32_t length_code, bool subsystem_linkage) {
    uint32_t ltd = uint32_t(linkage_table & 0x7FFFFF80) | (length_code & 0x7F);
    if (subsystem_linkage) ltd |= 0x80000000;
    lstack_build::put32(aste + 12, ltd);
    cpu.cr[5] = reg_t(aste);
}

inline void set_linkage_entry(uint64_t linkage_table, uint32_t lx, uint64_t entry_table, uint32_t length_code,
                              bool invalid) {
    uint32_t lte = uint32_t(entry_table & 0x7FFFFFC0) | (length_code & 0x3F);
    if (invalid) lte |= 0x80000000;
    lstack_build::put32(linkage_table + 4 * lx, lte);
}

inline void set_entry_table_entry(uint64_t entry_table, uint32_t ex, const pc_entry_spec &fields) {
    uint8_t e[32] = {};
    uint32_t word = uint32_t(fields.address) & ~1u;
    if (fields.g)
        store_be32(e, uint32_t(fields.address >> 32));
    else if (fields.amode31)
        word |= 0x80000000;
    if (fields.problem_state) word |= 1;
    store_be32(e + 4, word);
#if ARCH_LEVEL == 2
    store_be16(e + 8, fields.authorization_key_mask);
    store_be16(e + 10, fields.asn);
    store_be64(e + 24, fields.parameter);
#else
    store_be16(e, fields.authorization_key_mask);
    store_be16(e + 2, fields.asn);
    store_be32(e + 8, uint32_t(fields.parameter));
#endif
    store_be16(e + 12, fields.entry_key_mask);
    e[16] = uint8_t((fields.stacking ? 0x80 : 0) | (fields.g ? 0x40 : 0) | (fields.set_key ? 0x10 : 0) |
                    (fields.replace_mask ? 0x08 : 0) | (fields.set_eax ? 0x04 : 0) | (fields.ar_mode ? 0x02 : 0));
    e[17] = uint8_t(fields.key << 4);
    store_be16(e + 18, fields.eax);
    lstack_build::put(entry_table + 32 * ex, e, 32);
}

inline void set_pc_controls(uint16_t psw_key_mask, uint16_t secondary_asn, uint16_t primary_asn, uint16_t eax) {
    cpu.cr[3] = reg_t((uint64_t(cpu.cr[3]) & ~uint64_t(0xFFFFFFFF)) | uint32_t(psw_key_mask) << 16 | secondary_asn);
    cpu.cr[4] = reg_t((uint64_t(cpu.cr[4]) & ~uint64_t(0xFFFF)) | primary_asn);
    cpu.cr[8] = reg_t((uint64_t(cpu.cr[8]) & ~uint64_t(0xFFFF0000)) | uint32_t(eax) << 16);
}
