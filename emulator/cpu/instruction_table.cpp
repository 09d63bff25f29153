// Dispatch tables and the mnemonic table, built from the instruction rows; the opcode groups, their
// sub-tables and the look-up of the row that an instruction's bytes name.
#include "emulator/cpu/instruction_table.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/messages.h"

// The slots point into the groups' own row arrays and are null until the first build, so the
// tables must be built before instruction_row_of is used.
const instruction_row *primary_table[256];
const instruction_row *group_01_table[256];
const instruction_row *a5_table[16];
const instruction_row *a7_table[16];
const instruction_row *b2_table[256];
const instruction_row *b3_table[256];
const instruction_row *b9_table[256];
const instruction_row *c0_table[16];
const instruction_row *c2_table[16];
const instruction_row *c4_table[16];
const instruction_row *c6_table[16];
const instruction_row *c8_table[16];
const instruction_row *cc_table[16];
const instruction_row *e3_table[256];
const instruction_row *e5_table[256];
const instruction_row *eb_table[256];
const instruction_row *ec_table[256];
const instruction_row *ed_table[256];
mnemonic_entry mnemonic_table[MNEM_BLOCKS][256];

// Empty slots point to a row with this handler, so dispatch through them needs no special case and
// yields an operation exception.
interpreter_exception_code op_invalid(const decoded_instruction &) { return EXC_OPERATION; }
const instruction_row invalid_row = {0, "", LEVELS_ALL, {FMT_NONE, op_invalid}};

// A group's position here is also its index in own_mnemonics, in group_index (plus 1) and in the
// builder's tables. The mask plus 1 is taken as the sub-table's size: 0x0F for 16 slots, 0xFF for
// 256.
const opcode_group opcode_groups[] = {
    // opcode, selector byte and mask, primary format, members, mnemonic block
    {0x01, 1, 0xFF, FMT_GROUP_01, group_01_table, MNEM_OWN},
    {0xA5, 1, 0x0F, FMT_GROUP_A5_A7, a5_table, MNEM_OWN},
    {0xA7, 1, 0x0F, FMT_GROUP_A5_A7, a7_table, MNEM_OWN},
    {0xB2, 1, 0xFF, FMT_GROUP_B2, b2_table, MNEM_B2},
    {0xB3, 1, 0xFF, FMT_GROUP_B3, b3_table, MNEM_B3},
    {0xB9, 1, 0xFF, FMT_GROUP_B9, b9_table, MNEM_B9},
    {0xC0, 1, 0x0F, FMT_GROUP_C0_C2, c0_table, MNEM_OWN},
    {0xC2, 1, 0x0F, FMT_GROUP_C0_C2, c2_table, MNEM_OWN},
    {0xC4, 1, 0x0F, FMT_NONE, c4_table, MNEM_OWN},
    {0xC6, 1, 0x0F, FMT_NONE, c6_table, MNEM_OWN},
    {0xC8, 1, 0x0F, FMT_SS1, c8_table, MNEM_OWN},
    {0xCC, 1, 0x0F, FMT_NONE, cc_table, MNEM_OWN},
    {0xE3, 5, 0xFF, FMT_GROUP_E3, e3_table, MNEM_E3},
    {0xE5, 1, 0xFF, FMT_SS1, e5_table, MNEM_OWN},
    {0xEB, 5, 0xFF, FMT_GROUP_EB, eb_table, MNEM_EB},
    {0xEC, 5, 0xFF, FMT_GROUP_EC, ec_table, MNEM_OWN},
    {0xED, 5, 0xFF, FMT_GROUP_ED, ed_table, MNEM_ED},
};
const size_t opcode_group_count = sizeof opcode_groups / sizeof opcode_groups[0];

namespace {

// For each first byte: 1 + the index of its group in opcode_groups, or 0.
uint8_t group_index[256];

// Mnemonics of the members of the groups outside the seven blocks of mnemonic_table, by group.
mnemonic_entry own_mnemonics[sizeof opcode_groups / sizeof opcode_groups[0]][256];

// The index comes from the group's address, so the argument must be an element of opcode_groups
// itself, not a copy.
mnemonic_entry *mnemonics_of(const opcode_group &group) {
    return group.block == MNEM_OWN ? own_mnemonics[&group - opcode_groups] : mnemonic_table[group.block];
}

// This searches opcode_groups directly, so unlike group_index it does not depend on a build having
// run.
const opcode_group *group_of(unsigned opcode) {
    for (const opcode_group &group : opcode_groups)
        if (group.opcode == opcode) return &group;
    return nullptr;
}

// Callers go on to use the value they have just refused, so control must not come back from here;
// fatal_error has to end the run.
[[noreturn]] void bad_row(const instruction_row &row, const char *what) {
    char text[96];
    std::snprintf(text, sizeof text, "Instruction table: %s for opcode %04X (%s)", what, unsigned(row.opcode),
                  row.mnemonic);
    fatal_error(text);
}

// One table of the build: its rows, mnemonics and the levels for which each slot has a row.
struct table_being_built {
    const instruction_row **rows;
    mnemonic_entry *mnemonics;
    unsigned size;
    uint8_t claimed[256];
};

void place_row(table_being_built &table, unsigned slot, const instruction_row &row) {
    if (std::strlen(row.mnemonic) > 6) bad_row(row, "mnemonic too long");
    // The clash is tested on the rows' full level bits, before filtering by THIS_LEVEL, so a clash
    // at another level also stops this build. Rows with no level in common may share a slot.
    if (table.claimed[slot] & row.levels) bad_row(row, row.body.handler ? "second handler" : "second mnemonic");
    table.claimed[slot] |= row.levels;
    mnemonic_entry &entry = table.mnemonics[slot];
    // The first row placed in a slot names it, whatever its level. A mnemonic can therefore be
    // listed while the slot still runs op_invalid, as for PFPO, which has no handler.
    if (entry.format == 0 && entry.mnemonic[0] == 0) {
        entry.format = disassembler_format(row.body.format);
        // No terminator is copied: the entry was zeroed beforehand, and a six-character mnemonic
        // fills the field with no NUL after it.
        std::memcpy(entry.mnemonic, row.mnemonic, std::strlen(row.mnemonic));
    }
    // The row's address is kept, not a copy, so the group's array must live as long as the tables.
    if (row.body.handler && (row.levels & THIS_LEVEL)) table.rows[slot] = &row;
}

}  // namespace

void build_instruction_tables_from(const instruction_group *const *groups, size_t count) {
    table_being_built tables[1 + sizeof opcode_groups / sizeof opcode_groups[0]];
    tables[0] = {primary_table, mnemonic_table[MNEM_PRIMARY], 256, {}};
    for (size_t g = 0; g < opcode_group_count; g++) {
        const opcode_group &group = opcode_groups[g];
        tables[1 + g] = {group.members, mnemonics_of(group), group.selector_mask + 1u, {}};
    }
    // Every slot is reset before any row is placed, which is what makes a rebuild possible;
    // place_row also relies on zeroed mnemonics to recognise an unnamed slot.
    for (table_being_built &table : tables) {
        for (unsigned i = 0; i < table.size; i++) table.rows[i] = &invalid_row;
        std::memset(table.mnemonics, 0, table.size * sizeof(mnemonic_entry));
    }
    // This pass must follow the reset, which would otherwise overwrite the null that sends
    // instruction_row_of to the sub-table. Claiming the slot for all levels makes a primary row
    // for a group's first byte fail as a duplicate.
    for (size_t g = 0; g < opcode_group_count; g++) {
        const opcode_group &group = opcode_groups[g];
        primary_table[group.opcode] = nullptr;
        tables[0].mnemonics[group.opcode] = {group.format, {}};
        tables[0].claimed[group.opcode] = LEVELS_ALL;
        group_index[group.opcode] = uint8_t(g + 1);
    }
    for (size_t g = 0; g < count; g++) {
        for (size_t r = 0; r < groups[g]->count; r++) {
            const instruction_row &row = groups[g]->rows[r];
            // For example, 0x001A gives first 0 and primary slot 0x1A, while 0xA70A gives group
            // 0xA7 and slot 0x0A.
            unsigned first = row.opcode >> 8, slot = row.opcode & 0xFF;
            if (first == 0) {
                place_row(tables[0], slot, row);
                continue;
            }
            const opcode_group *group = group_of(first);
            if (!group) bad_row(row, "no opcode table");
            // A group selected by four bits has only 16 slots, so a selector such as 0x1A would
            // index past its sub-table.
            if (slot > group->selector_mask) bad_row(row, "selector outside the group");
            place_row(tables[1 + (group - opcode_groups)], slot, row);
        }
    }
}

// For bytes A7 1A the primary slot is null, and 0x1A masked with 0x0F picks a7_table[0x0A]. Byte 5
// is read only for groups that select by it, so shorter instructions need no extra readable bytes.
const instruction_row &instruction_row_of(const uint8_t *bytes) {
    const unsigned first = bytes[0];
    if (const instruction_row *row = primary_table[first]) return *row;
    const opcode_group &group = opcode_groups[group_index[first] - 1];
    return *group.members[bytes[group.selector_byte] & group.selector_mask];
}

// The group is looked up by opcode, not by a null primary slot, so a filled primary slot does not
// change the mnemonic found.
const mnemonic_entry &instruction_mnemonic(const uint8_t *bytes) {
    const opcode_group *group = group_of(bytes[0]);
    if (!group) return mnemonic_table[MNEM_PRIMARY][bytes[0]];
    return mnemonics_of(*group)[bytes[group->selector_byte] & group->selector_mask];
}
