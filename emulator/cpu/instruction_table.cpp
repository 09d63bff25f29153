// Dispatch tables and the mnemonic table, built from the instruction rows; the opcode groups and
// their entries.
#include "emulator/cpu/instruction_table.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/messages.h"

instruction_handler primary_table[256];
instruction_handler group_01_table[256];
instruction_handler a5_table[16];
instruction_handler a7_table[16];
instruction_handler b2_table[256];
instruction_handler b3_table[256];
instruction_handler b9_table[256];
instruction_handler c0_table[16];
instruction_handler c2_table[16];
instruction_handler c4_table[16];
instruction_handler c6_table[16];
instruction_handler c8_table[16];
instruction_handler cc_table[16];
instruction_handler e3_table[256];
instruction_handler e5_table[256];
instruction_handler eb_table[256];
instruction_handler ec_table[256];
instruction_handler ed_table[256];
mnemonic_entry mnemonic_table[MNEM_BLOCKS][256];

interpreter_exception_code op_invalid() { return EXC_OPERATION; }
interpreter_exception_code op_01_group() { return group_01_table[cpu.instruction[1]](); }
interpreter_exception_code op_a5_group() { return a5_table[cpu.instruction[1] & 15](); }
interpreter_exception_code op_a7_group() { return a7_table[cpu.instruction[1] & 15](); }
interpreter_exception_code op_b2_group() { return b2_table[cpu.instruction[1]](); }
interpreter_exception_code op_b3_group() { return b3_table[cpu.instruction[1]](); }
interpreter_exception_code op_b9_group() { return b9_table[cpu.instruction[1]](); }
interpreter_exception_code op_c0_group() { return c0_table[cpu.instruction[1] & 15](); }
interpreter_exception_code op_c2_group() { return c2_table[cpu.instruction[1] & 15](); }
interpreter_exception_code op_c4_group() { return c4_table[cpu.instruction[1] & 15](); }
interpreter_exception_code op_c6_group() { return c6_table[cpu.instruction[1] & 15](); }
interpreter_exception_code op_c8_group() { return c8_table[cpu.instruction[1] & 15](); }
interpreter_exception_code op_cc_group() { return cc_table[cpu.instruction[1] & 15](); }
interpreter_exception_code op_e3_group() { return e3_table[cpu.instruction[5]](); }
interpreter_exception_code op_e5_group() { return e5_table[cpu.instruction[1]](); }
interpreter_exception_code op_eb_group() { return eb_table[cpu.instruction[5]](); }
interpreter_exception_code op_ec_group() { return ec_table[cpu.instruction[5]](); }
interpreter_exception_code op_ed_group() { return ed_table[cpu.instruction[5]](); }

const opcode_group opcode_groups[] = {
    // opcode, selector byte and mask, primary format, members, entry, mnemonic block
    {0x01, 1, 0xFF, FMT_GROUP_01, group_01_table, op_01_group, MNEM_OWN},
    {0xA5, 1, 0x0F, FMT_GROUP_A5_A7, a5_table, op_a5_group, MNEM_OWN},
    {0xA7, 1, 0x0F, FMT_GROUP_A5_A7, a7_table, op_a7_group, MNEM_OWN},
    {0xB2, 1, 0xFF, FMT_GROUP_B2, b2_table, op_b2_group, MNEM_B2},
    {0xB3, 1, 0xFF, FMT_GROUP_B3, b3_table, op_b3_group, MNEM_B3},
    {0xB9, 1, 0xFF, FMT_GROUP_B9, b9_table, op_b9_group, MNEM_B9},
    {0xC0, 1, 0x0F, FMT_GROUP_C0_C2, c0_table, op_c0_group, MNEM_OWN},
    {0xC2, 1, 0x0F, FMT_GROUP_C0_C2, c2_table, op_c2_group, MNEM_OWN},
    {0xC4, 1, 0x0F, FMT_NONE, c4_table, op_c4_group, MNEM_OWN},
    {0xC6, 1, 0x0F, FMT_NONE, c6_table, op_c6_group, MNEM_OWN},
    {0xC8, 1, 0x0F, FMT_SS1, c8_table, op_c8_group, MNEM_OWN},
    {0xCC, 1, 0x0F, FMT_NONE, cc_table, op_cc_group, MNEM_OWN},
    {0xE3, 5, 0xFF, FMT_GROUP_E3, e3_table, op_e3_group, MNEM_E3},
    {0xE5, 1, 0xFF, FMT_SS1, e5_table, op_e5_group, MNEM_OWN},
    {0xEB, 5, 0xFF, FMT_GROUP_EB, eb_table, op_eb_group, MNEM_EB},
    {0xEC, 5, 0xFF, FMT_GROUP_EC, ec_table, op_ec_group, MNEM_OWN},
    {0xED, 5, 0xFF, FMT_GROUP_ED, ed_table, op_ed_group, MNEM_ED},
};
const size_t opcode_group_count = sizeof opcode_groups / sizeof opcode_groups[0];

namespace {

// For each first byte: 1 + the index of its group in opcode_groups, or 0.
uint8_t group_index[256];

// Opcodes (as in the rows) whose instructions end a block of decoded code; a group byte alone
// (0xE5) stands for every member of its group.
constexpr uint16_t block_ending_opcodes[] = {
    0x0A,   0x0B,   0x0C,   0x44,   0x80,   0x82,   0xAC,   0xAD,   0xAE,   0xAF,   0xE5,   0x0101, 0x010C, 0x010D,
    0x010E, 0x01FF, 0xB206, 0xB20A, 0xB218, 0xB219, 0xB225, 0xB228, 0xB240, 0xB277, 0xB279, 0xB2B2, 0xB2FF, 0xC600,
};

// Handlers of the system's groups (build_instruction_tables_from's extra groups).
instruction_handler system_handlers[64];
size_t system_handler_count;

// Mnemonics of the members of the groups outside the seven blocks of mnemonic_table, by group.
mnemonic_entry own_mnemonics[sizeof opcode_groups / sizeof opcode_groups[0]][256];

mnemonic_entry *mnemonics_of(const opcode_group &group) {
    return group.block == MNEM_OWN ? own_mnemonics[&group - opcode_groups] : mnemonic_table[group.block];
}

const opcode_group *group_of(unsigned opcode) {
    for (const opcode_group &group : opcode_groups)
        if (group.opcode == opcode) return &group;
    return nullptr;
}

[[noreturn]] void bad_row(const instruction_row &row, const char *what) {
    char text[96];
    std::snprintf(text, sizeof text, "Instruction table: %s for opcode %04X (%s)", what, unsigned(row.opcode),
                  row.mnemonic);
    fatal_error(text);
}

// One table of the build: its handlers, mnemonics and the levels for which each slot has a row.
struct table_being_built {
    instruction_handler *handlers;
    mnemonic_entry *mnemonics;
    unsigned size;
    uint8_t claimed[256];
};

void place_row(table_being_built &table, unsigned slot, const instruction_row &row) {
    if (std::strlen(row.mnemonic) > 6) bad_row(row, "mnemonic too long");
    if (table.claimed[slot] & row.levels) bad_row(row, row.handler ? "second handler" : "second mnemonic");
    table.claimed[slot] |= row.levels;
    mnemonic_entry &entry = table.mnemonics[slot];
    if (entry.format == 0 && entry.mnemonic[0] == 0) {
        entry.format = row.format;
        std::memcpy(entry.mnemonic, row.mnemonic, std::strlen(row.mnemonic));
    }
    if (row.handler && (row.levels & THIS_LEVEL)) table.handlers[slot] = row.handler;
}

}  // namespace

void build_instruction_tables_from(const instruction_group *const *groups, size_t count, size_t extra_from) {
    table_being_built tables[1 + sizeof opcode_groups / sizeof opcode_groups[0]];
    tables[0] = {primary_table, mnemonic_table[MNEM_PRIMARY], 256, {}};
    for (size_t g = 0; g < opcode_group_count; g++) {
        const opcode_group &group = opcode_groups[g];
        tables[1 + g] = {group.members, mnemonics_of(group), group.selector_mask + 1u, {}};
    }
    for (table_being_built &table : tables) {
        for (unsigned i = 0; i < table.size; i++) table.handlers[i] = op_invalid;
        std::memset(table.mnemonics, 0, table.size * sizeof(mnemonic_entry));
    }
    for (size_t g = 0; g < opcode_group_count; g++) {
        const opcode_group &group = opcode_groups[g];
        primary_table[group.opcode] = group.entry;
        tables[0].mnemonics[group.opcode] = {group.format, {}};
        tables[0].claimed[group.opcode] = LEVELS_ALL;
        group_index[group.opcode] = uint8_t(g + 1);
    }
    system_handler_count = 0;

    for (size_t g = 0; g < count; g++) {
        for (size_t r = 0; r < groups[g]->count; r++) {
            const instruction_row &row = groups[g]->rows[r];
            if (g >= extra_from && row.handler && system_handler_count < std::size(system_handlers))
                system_handlers[system_handler_count++] = row.handler;
            unsigned first = row.opcode >> 8, slot = row.opcode & 0xFF;
            if (first == 0) {
                place_row(tables[0], slot, row);
                continue;
            }
            const opcode_group *group = group_of(first);
            if (!group) bad_row(row, "no opcode table");
            if (slot > group->selector_mask) bad_row(row, "selector outside the group");
            place_row(tables[1 + (group - opcode_groups)], slot, row);
        }
    }
}

instruction_handler resolve_instruction(const uint8_t *bytes, bool *ends_block) {
    const unsigned first = bytes[0];
    instruction_handler handler = primary_table[first];
    unsigned opcode = first;
    if (unsigned g = group_index[first]) {
        const opcode_group &group = opcode_groups[g - 1];
        unsigned member = bytes[group.selector_byte] & group.selector_mask;
        opcode = (first << 8) | member;
        if (handler == group.entry) handler = group.members[member];
    }
    bool ends = false;
    for (uint16_t listed : block_ending_opcodes) ends |= listed == opcode || listed == first;
    for (size_t i = 0; i < system_handler_count; i++) ends |= system_handlers[i] == handler;
    *ends_block = ends;
    return handler;
}

const mnemonic_entry &instruction_mnemonic(const uint8_t *bytes) {
    const opcode_group *group = group_of(bytes[0]);
    if (!group) return mnemonic_table[MNEM_PRIMARY][bytes[0]];
    return mnemonics_of(*group)[bytes[group->selector_byte] & group->selector_mask];
}
