// The instruction table: one row per instruction, from which the five dispatch tables, the
// disassembler's mnemonic table and the level filtering are built at start-up.
//
// Adding instructions:
//   1. In your own .cpp under emulator/cpu/ (or another emulator folder) write the rows and define
//      the group with external linkage:
//          static const instruction_row rows[] = {
//              {0x18,   "LR",  FMT_RR,  LEVELS_ALL, op_lr},
//              {0xB904, "LGR", FMT_RRE, LEVEL_2,    op_lgr},
//              {0xE304, "LG",  FMT_RXY, LEVEL_2,    op_lg},
//          };
//          extern const instruction_group rr_instructions{rows};
//   2. Register it by one line INSTRUCTION_GROUP(rr_instructions) in
//      emulator/cpu/instruction_groups.inc.
// Opcode: 0x00XX is a primary opcode; 0xB2XX, 0xB9XX select byte 1 and 0xE3XX, 0xEBXX byte 5 of
// the B2, B9, E3 and EB tables; 0xB3XX and 0xEDXX rows fill only the mnemonic table (those groups
// are decoded by one handler each, registered as a primary row). A primary row of another group
// opcode (01, A5, A7, C0, C2, C8, E5, EC) names that group's decoding handler. A row whose handler
// is null lists a mnemonic only (the disassembler shows it; executing it gives the operation
// exception). Rows whose levels exclude this build leave op_invalid in their slot.
#pragma once
#include <cstddef>
#include <cstdint>

#include "emulator/cpu/arch.h"
#include "emulator/cpu/exception_codes.h"

// Decodes the current instruction from `cpu` and returns its exception code.
using instruction_handler = interpreter_exception_code (*)();

// Format codes of the mnemonic table (read by the disassembler).
enum instruction_format : uint16_t {
    FMT_NONE = 0,
    FMT_RR = 1,
    FMT_RRE = 2,
    FMT_RRF = 3,
    FMT_ED_STORAGE = 4,
    FMT_RX = 5,
    FMT_RS = 6,
    FMT_RXY = 7,
    FMT_RSY = 8,
    FMT_SI = 9,  // S and SI
    FMT_SIY = 10,
    FMT_SS1 = 11,  // SS with one length (and the C8 and E5 groups)
    FMT_SS2 = 12,  // SS with two lengths (and TP)
    FMT_GROUP_01 = 13,
    FMT_GROUP_A5_A7 = 14,
    FMT_RSI = 15,
    FMT_GROUP_B2 = 16,
    FMT_GROUP_B3 = 17,
    FMT_GROUP_ED = 18,
    FMT_GROUP_C0_C2 = 19,
    FMT_GROUP_B9 = 20,
    FMT_GROUP_E3 = 21,
    FMT_GROUP_EB = 22,
    FMT_GROUP_EC = 23,
};

struct instruction_row {
    uint16_t opcode;   // see above
    uint16_t format;   // instruction_format
    char mnemonic[7];  // up to 6 characters
    uint8_t levels;    // LEVEL_* bits of the builds that have the instruction
    instruction_handler handler;
};

struct instruction_group {
    const instruction_row *rows;
    size_t count;
    template <size_t N>
    constexpr instruction_group(const instruction_row (&table)[N]) : rows(table), count(N) {}
};

// Dispatch tables; slots without an instruction hold op_invalid.
extern instruction_handler primary_table[256];
extern instruction_handler b2_table[256];  // by instruction byte 1
extern instruction_handler b9_table[256];  // by instruction byte 1
extern instruction_handler e3_table[256];  // by instruction byte 5
extern instruction_handler eb_table[256];  // by instruction byte 5

// Disassembler table: blocks primary, B2, B3, ED, B9, E3, EB; an entry is a format code and the
// mnemonic NUL-padded to 6 bytes.
struct mnemonic_entry {
    uint16_t format;
    char mnemonic[6];
};
enum mnemonic_block {
    MNEM_PRIMARY,
    MNEM_B2,
    MNEM_B3,
    MNEM_ED,
    MNEM_B9,
    MNEM_E3,
    MNEM_EB,
    MNEM_BLOCKS
};
extern mnemonic_entry mnemonic_table[MNEM_BLOCKS][256];

// Fills the tables from every registered group (instruction_groups.inc). Called once by main
// before the run; calling it again rebuilds the same tables. A row with a bad opcode, or two rows
// for one slot of this level, end the emulator.
void build_instruction_tables();

// Fills the tables from the given groups only (used by build_instruction_tables and tests).
void build_instruction_tables_from(const instruction_group *const *groups, size_t count);

interpreter_exception_code op_invalid();   // 1: operation exception
interpreter_exception_code op_b2_group();  // B2 table by byte 1
interpreter_exception_code op_b9_group();  // B9 table by byte 1
interpreter_exception_code op_e3_group();  // E3 table by byte 5
interpreter_exception_code op_eb_group();  // EB table by byte 5
