// The instruction table: one row per instruction, group members included, from which the dispatch
// tables, the disassembler's mnemonic table and the level filtering are built at start-up.
//
// Opcode of a row: 0x00XX is the primary opcode XX; 0xGGSS is the member SS of the group whose
// first byte is GG (see opcode_groups: SS is instruction byte 1, its low four bits, or byte 5, as
// the group selects). So AR is 0x001A, AHI 0xA70A, LGR 0xB904, LG 0xE304 and PR 0x0101.
// Format: the disassembler's code (FMT_*). Levels: the LEVEL_* bits of the builds that have the
// instruction; the builder leaves op_invalid in the slots of the other builds. A row whose handler
// is null lists a mnemonic only (the disassembler shows it; executing it is an operation
// exception). Two rows for one slot at a common level, or an opcode of no known group, end the
// emulator when the tables are built.
//
// Adding instructions. Most handlers are a format's decoder, the second operand's type and an
// operation, put together by the shorthands of storage_operands.h; the rest are functions. A
// source of emulator/cpu defines its rows as a group:
//     const instruction_row example_rows[] = {
//         {0x1A, FMT_RR, "AR", LEVELS_ALL, rr<int32_t, add<gr_low>>},
//         {0xA70A, FMT_RI, "AHI", LEVELS_ALL, ri<int16_t, add<gr_low>>},
//         {0xB918, FMT_RRE, "AGFR", LEVEL_2, rre<int32_t, add<gr_whole>>},
//         {0xE308, FMT_RXY, "AG", LEVEL_2, rxy<int64_t, add<gr_whole>>},
//     };
//     extern const instruction_group example_instructions{example_rows};
// and names it in one line INSTRUCTION_GROUP(example_instructions) of instruction_groups.inc. A
// group of a higher folder (the system's host-service call) is passed to build_instruction_tables
// at start-up instead. A new group byte is one line of opcode_groups (instruction_table.cpp) with
// its sub-table and its one-line entry (declared below). A handler that cannot be compiled in the 32-bit builds is
// named as LEVEL_2_HANDLER(handler) in a LEVEL_2 row. An instruction that loads or changes the
// PSW's masks, key, state or mode (or the run state) is also one opcode in block_ending_opcodes of
// instruction_table.cpp, so that the run loop's decoded blocks end at it (resolve_instruction).
#pragma once
#include <cstddef>
#include <cstdint>

#include "emulator/cpu/arch.h"
#include "emulator/cpu/exception_codes.h"

// Decodes the current instruction from `cpu` and returns its exception code.
using instruction_handler = interpreter_exception_code (*)();

// Format codes of the mnemonic table (read by the disassembler). A group's primary entry carries
// the group's code; its members carry the code of their operands (13 E for the 01 group, 14 RI for
// A5 and A7, 19 RIL for C0 and C2, 11 for C8 and E5, 15 RSI for EC).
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
    FMT_E = 13,
    FMT_RI = 14,
    FMT_RSI = 15,
    FMT_GROUP_B2 = 16,
    FMT_GROUP_B3 = 17,
    FMT_GROUP_ED = 18,
    FMT_RIL = 19,
    FMT_GROUP_B9 = 20,
    FMT_GROUP_E3 = 21,
    FMT_GROUP_EB = 22,
    FMT_GROUP_EC = 23,
    FMT_GROUP_01 = FMT_E,
    FMT_GROUP_A5_A7 = FMT_RI,
    FMT_GROUP_C0_C2 = FMT_RIL,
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
    constexpr instruction_group() : rows(nullptr), count(0) {}  // a group with no rows yet
};

// The handler of a LEVEL_2 row whose body needs the 64-bit registers: none below level 2.
#if ARCH_LEVEL == 2
#define LEVEL_2_HANDLER(handler) (handler)
#else
#define LEVEL_2_HANDLER(handler) nullptr
#endif

// Disassembler entry: a format code and the mnemonic NUL-padded to 6 bytes.
struct mnemonic_entry {
    uint16_t format;
    char mnemonic[6];
};

// Dispatch: the primary table by instruction byte 0, one sub-table per opcode group by its
// selector. Slots without an instruction hold op_invalid.
extern instruction_handler primary_table[256];
extern instruction_handler group_01_table[256];  // by byte 1
extern instruction_handler a5_table[16];         // by the low four bits of byte 1
extern instruction_handler a7_table[16];
extern instruction_handler b2_table[256];  // by byte 1
extern instruction_handler b3_table[256];
extern instruction_handler b9_table[256];
extern instruction_handler c0_table[16];  // by the low four bits of byte 1
extern instruction_handler c2_table[16];
extern instruction_handler c4_table[16];
extern instruction_handler c6_table[16];
extern instruction_handler c8_table[16];
extern instruction_handler cc_table[16];
extern instruction_handler e3_table[256];  // by byte 5
extern instruction_handler e5_table[256];  // by byte 1
extern instruction_handler eb_table[256];  // by byte 5
extern instruction_handler ec_table[256];
extern instruction_handler ed_table[256];

// Mnemonic table of the disassembler: blocks primary, B2, B3, ED, B9, E3, EB, each by the byte
// that selects the instruction in that group. The members of the other groups have mnemonic
// tables of their own (MNEM_OWN), read through instruction_mnemonic.
enum mnemonic_block : int8_t {
    MNEM_OWN = -1,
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

// An opcode group: its first byte, the instruction byte and mask that select a member, the format
// code of its primary mnemonic entry (0: none), its sub-table, the entry that the builder puts in
// its primary slot (one look-up in the sub-table) and the mnemonic block of its members.
struct opcode_group {
    uint8_t opcode;
    uint8_t selector_byte;
    uint8_t selector_mask;
    uint16_t format;
    instruction_handler *members;
    instruction_handler entry;
    mnemonic_block block;
};
extern const opcode_group opcode_groups[];
extern const size_t opcode_group_count;

// The entry of the instruction whose bytes are given (six readable for a six-byte instruction):
// a group member's own entry for every group, the primary entry otherwise. Format 0 with an empty
// mnemonic: no row names the instruction.
const mnemonic_entry &instruction_mnemonic(const uint8_t *bytes);

// Builds the tables from every group of instruction_groups.inc and the groups given (those of the
// higher folders): `extra` the system's own, which end a block of decoded code, and `plain` those
// whose instructions are ordinary ones (the floating-point groups). Called once by main before
// the run; calling it again rebuilds the tables. A bad row ends the emulator.
void build_instruction_tables(const instruction_group *const *extra = nullptr, size_t extra_count = 0,
                              const instruction_group *const *plain = nullptr, size_t plain_count = 0);

// Builds the tables from the given groups only (used by build_instruction_tables and tests). The
// handlers of the first `extra_from` groups onward end a block of decoded code (the system's
// instructions: services read the counters and change the run state and the debugger's hooks).
void build_instruction_tables_from(const instruction_group *const *groups, size_t count, size_t extra_from = SIZE_MAX);

// The handler that the instruction's bytes name, resolved in one step through the flat group
// index (a group's primary slot that a test has replaced is taken as it stands). ends_block: the
// instruction changes what the run loop keeps between instructions (see decoded_code.h): the PSW
// loads and PSW-mask, key, mode and space changes, the interruption-causing instructions, EXECUTE
// (its target may be any of these) and the system's instructions. A new instruction of that kind
// is one opcode in block_ending_opcodes (instruction_table.cpp).
instruction_handler resolve_instruction(const uint8_t *bytes, bool *ends_block);

interpreter_exception_code op_invalid();  // 1: operation exception

// The group entries: the handler of the member that the selector names.
interpreter_exception_code op_01_group();
interpreter_exception_code op_a5_group();
interpreter_exception_code op_a7_group();
interpreter_exception_code op_b2_group();
interpreter_exception_code op_b3_group();
interpreter_exception_code op_b9_group();
interpreter_exception_code op_c0_group();
interpreter_exception_code op_c2_group();
interpreter_exception_code op_c4_group();
interpreter_exception_code op_c6_group();
interpreter_exception_code op_c8_group();
interpreter_exception_code op_cc_group();
interpreter_exception_code op_e3_group();
interpreter_exception_code op_e5_group();
interpreter_exception_code op_eb_group();
interpreter_exception_code op_ec_group();
interpreter_exception_code op_ed_group();
