// Dispatch tables and the mnemonic table, built from the instruction rows; the group decoders.
#include "emulator/cpu/instruction_table.h"

#include <cstdio>
#include <cstring>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/messages.h"

instruction_handler primary_table[256];
instruction_handler b2_table[256];
instruction_handler b9_table[256];
instruction_handler e3_table[256];
instruction_handler eb_table[256];
mnemonic_entry mnemonic_table[MNEM_BLOCKS][256];

interpreter_exception_code op_invalid() { return EXC_OPERATION; }
interpreter_exception_code op_b2_group() { return b2_table[cpu.instruction[1]](); }
interpreter_exception_code op_b9_group() { return b9_table[cpu.instruction[1]](); }
interpreter_exception_code op_e3_group() { return e3_table[cpu.instruction[5]](); }
interpreter_exception_code op_eb_group() { return eb_table[cpu.instruction[5]](); }

// The group slots that this folder decodes.
static const instruction_row core_rows[] = {
    {0xB2, FMT_GROUP_B2, "", LEVELS_ALL, op_b2_group},
    {0xB9, FMT_GROUP_B9, "", LEVELS_ALL, op_b9_group},
    {0xE3, FMT_GROUP_E3, "", LEVELS_ALL, op_e3_group},
    {0xEB, FMT_GROUP_EB, "", LEVELS_ALL, op_eb_group},
};
extern const instruction_group core_instructions{core_rows};

[[noreturn]] static void bad_row(const instruction_row &row, const char *what) {
    char text[96];
    std::snprintf(text, sizeof text, "Instruction table: %s for opcode %04X (%s)", what, unsigned(row.opcode),
                  row.mnemonic);
    fatal_error(text);
}

void build_instruction_tables_from(const instruction_group *const *groups, size_t count) {
    instruction_handler *dispatch[MNEM_BLOCKS] = {primary_table, b2_table, nullptr, nullptr,
                                                  b9_table,      e3_table, eb_table};
    for (auto *table : dispatch)
        if (table)
            for (int i = 0; i < 256; i++) table[i] = op_invalid;
    std::memset(mnemonic_table, 0, sizeof mnemonic_table);

    for (size_t g = 0; g < count; g++) {
        for (size_t r = 0; r < groups[g]->count; r++) {
            const instruction_row &row = groups[g]->rows[r];
            int block;
            switch (row.opcode >> 8) {
            case 0x00: block = MNEM_PRIMARY; break;
            case 0xB2: block = MNEM_B2; break;
            case 0xB3: block = MNEM_B3; break;
            case 0xED: block = MNEM_ED; break;
            case 0xB9: block = MNEM_B9; break;
            case 0xE3: block = MNEM_E3; break;
            case 0xEB: block = MNEM_EB; break;
            default: bad_row(row, "no opcode table");
            }
            unsigned slot = row.opcode & 0xFF;
            if (std::strlen(row.mnemonic) > 6) bad_row(row, "mnemonic too long");
            mnemonic_entry &entry = mnemonic_table[block][slot];
            if (entry.format == 0 && entry.mnemonic[0] == 0) {
                entry.format = row.format;
                std::memcpy(entry.mnemonic, row.mnemonic, std::strlen(row.mnemonic));
            }
            if (!row.handler || !(row.levels & THIS_LEVEL) || !dispatch[block]) continue;
            if (dispatch[block][slot] != op_invalid) bad_row(row, "second handler");
            dispatch[block][slot] = row.handler;
        }
    }
}
