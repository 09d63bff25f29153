// Handlers of the linkage-stack, program-call and 01-group instructions, and the entry-table
// entry that PROGRAM CALL reads.
#pragma once
#include <cstdint>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/decode.h"
#include "emulator/cpu/exception_codes.h"

interpreter_exception_code op_bakr(const decoded_instruction &d);
interpreter_exception_code op_pc(const decoded_instruction &d);
interpreter_exception_code op_pt(const decoded_instruction &d);
interpreter_exception_code op_ereg(const decoded_instruction &d);
interpreter_exception_code op_eregg(const decoded_instruction &d);
interpreter_exception_code op_esta(const decoded_instruction &d);
interpreter_exception_code op_msta(const decoded_instruction &d);

// An entry-table entry as PROGRAM CALL reads it (32 bytes in storage; the z/Architecture and
// ESA/390 layouts differ, see decode_entry_table_entry).
struct entry_table_entry {
    uint64_t address;       // 64-bit entry instruction address (with g)
    uint32_t address_word;  // bit 0 the 31-bit mode, bit 31 the problem-state bit
    uint16_t authorization_key_mask;
    uint16_t asn;  // 0: the current space
    uint16_t entry_key_mask;
    uint8_t flags;       // ETE_* below
    uint8_t key;         // entry key 0-15
    uint16_t eax;        // entry extended authorization index
    uint64_t parameter;  // entry parameter (4 bytes in the ESA/390 layout)
};
constexpr uint8_t ETE_STACKING = 0x80;      // T
constexpr uint8_t ETE_64BIT = 0x40;         // G (z/Architecture only)
constexpr uint8_t ETE_SET_KEY = 0x10;       // K
constexpr uint8_t ETE_REPLACE_MASK = 0x08;  // M
constexpr uint8_t ETE_SET_EAX = 0x04;       // E
constexpr uint8_t ETE_AR_MODE = 0x02;       // C

entry_table_entry decode_entry_table_entry(const uint8_t bytes[32]);

// The state changes of PROGRAM CALL from an entry-table entry (after the checks): the basic
// form, and the stacking form, which first pushes a program-call state entry.
void pc_basic(const entry_table_entry &entry);
interpreter_exception_code pc_stacking(const entry_table_entry &entry, uint32_t pc_number);
