// The linkage stack in emulated storage: locating the current entry, pushing a state entry
// and finding or removing the last one, shared by the stacking instructions and the services.
#pragma once

#include <cstdint>

#include "emulator/cpu/exception_codes.h"

#include "emulator/cpu/arch.h"

// Bit 0 of a descriptor: unstack suppression; bits 1-7 the entry type.
inline constexpr uint8_t lstack_unstack_suppression = 0x80;

#if ARCH_LEVEL == 2
// Entry types, the state entry's size and the offset of its 8-byte descriptor.
inline constexpr uint8_t lstack_type_header = 0x09;
inline constexpr uint8_t lstack_type_branch = 0x0C;
inline constexpr uint8_t lstack_type_call = 0x0D;
inline constexpr uint32_t lstack_entry_size = 296;
inline constexpr uint32_t lstack_descriptor_offset = 288;
// General registers (8 bytes each) at 0, access registers at 224.
inline constexpr uint32_t lstack_gr_size = 8;
inline constexpr uint32_t lstack_ar_offset = 224;
inline constexpr uint32_t lstack_branch_offset = 144;   // branch address, 8 bytes
inline constexpr uint32_t lstack_address_offset = 168;  // PSW bits 64-127
#else
// The ESA/390 form: 168-byte entries, 4-byte general registers, an 8-byte PSW.
inline constexpr uint8_t lstack_type_header = 0x01;
inline constexpr uint8_t lstack_type_branch = 0x04;
inline constexpr uint8_t lstack_type_call = 0x05;
inline constexpr uint32_t lstack_entry_size = 168;
inline constexpr uint32_t lstack_descriptor_offset = 160;
inline constexpr uint32_t lstack_gr_size = 4;
inline constexpr uint32_t lstack_ar_offset = 64;
inline constexpr uint32_t lstack_branch_offset = 148;  // branch address word
#endif
// Offsets common to both forms.
inline constexpr uint32_t lstack_gr_offset = 0;
inline constexpr uint32_t lstack_control_offset = 128;  // CR3 low word, then EAX and primary ASN
inline constexpr uint32_t lstack_psw_offset = 136;      // PSW bits 0-63
inline constexpr uint32_t lstack_pc_number_offset = 148;
inline constexpr uint32_t lstack_modifiable_offset = 152;

// Where the next state entry goes: the current descriptor (after any move into the next
// section), its section identification and the free space after it.
struct lstack_location {
    uint64_t descriptor;
    uint8_t section_id;
    uint32_t free_space;
};

// Reads the current descriptor and, when its section has no room for a state entry, moves
// CR15 to the next section's header. 0 or an interpreter exception code (48, 50, 17).
interpreter_exception_code lstack_locate_entry(lstack_location &where);

// Forms a state entry of the given type (lstack_type_branch or lstack_type_call). For a branch
// entry r1 and r2 are the BAKR register numbers (0: the current PSW's return information, no
// branch); for a call entry pc_number goes into the entry. 0 or a code.
interpreter_exception_code lstack_push_state(uint8_t type, unsigned r1, unsigned r2, uint32_t pc_number);

// Finds the last state entry. With entry_address given, stores the entry's address there and
// changes nothing; without it (PROGRAM RETURN) restores the state from the entry and removes
// it, changing nothing unless the unstack completes. 0 or a code.
interpreter_exception_code lstack_unstack(uint64_t *entry_address);
