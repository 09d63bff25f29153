// The instruction table: one row per instruction, group members included, from which the dispatch
// tables, the disassembler's mnemonic table and the level filtering are built at start-up.
//
// A row is {opcode, mnemonic, levels, body[, flags]} and says everything about its instruction once.
// Opcode: 0x00XX is the primary opcode XX; 0xGGSS is the member SS of the group whose first byte is
// GG (see opcode_groups: SS is instruction byte 1, its low four bits, or byte 5, as the group
// selects). So AR is 0x001A, AHI 0xA70A, LGR 0xB904, LG 0xE304 and PR 0x0101. Levels: the LEVEL_*
// bits of the builds that have the instruction; the builder leaves op_invalid in the slots of the
// other builds. Body: the format of the operands (from which the disassembler's code follows) and
// the handler; a body with a format alone lists a mnemonic only (the disassembler shows it;
// executing it is an operation exception). Flags: ENDS_BLOCK for an instruction that loads or
// changes the PSW's system mask, key, state, wait bit or modes, the run state, the debugger's hooks
// or the queue of pending interruptions, so that the run loop's decoded blocks end at it. Two rows
// for one slot at a common level, or an opcode of no known group, end the emulator when the tables
// are built.
//
// Adding instructions. Most bodies are a format, the second operand's type and an operation, put
// together by the shorthands of storage_operands.h (rr, rre, rx, rxy, ri, ril, their _pair forms,
// rx_store, rxy_store), which name the format themselves; an operation that serves several formats
// is a struct with a run<F> template, named with its format as body<FMT_RS, operation>; the rest
// are functions, named with their format as {FMT_SI, handler}. A body made by body<> also carries
// the chained form that blocks of decoded code run (decode.h): the handler in line, or, where the
// operation has one, its in-line part (run_fast<F>, which answers EXC_SLOW_PATH when the guarded
// routines must serve it); a function body is chained through its handler. A source of
// emulator/cpu defines its rows as a group:
//     const instruction_row example_rows[] = {
//         {0x1A, "AR", LEVELS_ALL, rr<int32_t, add<gr_low>>},
//         {0xA70A, "AHI", LEVELS_ALL, ri<int16_t, add<gr_low>>},
//         {0xB918, "AGFR", LEVEL_2, rre<int32_t, add<gr_whole>>},
//         {0xE308, "AG", LEVEL_2, rxy<int64_t, add<gr_whole>>},
//         {0x82, "LPSW", LEVELS_ALL, {FMT_SI, op_lpsw}, ENDS_BLOCK},
//     };
//     extern const instruction_group example_instructions{example_rows};
// and names it in one line INSTRUCTION_GROUP(example_instructions) of instruction_groups.inc. A
// group of a higher folder (the system's instructions, the floating-point ones) is passed to
// build_instruction_tables at start-up instead. A new group byte is one line of opcode_groups
// (instruction_table.cpp) with its sub-table (declared below). A handler that cannot be compiled
// in the 32-bit builds is named as LEVEL_2_HANDLER(format, body) in a LEVEL_2 row.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

#include "emulator/cpu/arch.h"
#include "emulator/cpu/exception_codes.h"

// Runs an instruction, decoded, and returns its exception code.
struct decoded_instruction;
using instruction_handler = interpreter_exception_code (*)(const decoded_instruction &);

// Runs an instruction of a block of decoded code and, while it ends with code 0, the ones that
// follow it straight on, each entry's chained handler the next one's (decode.h): returns the entry
// whose handler gave another code, the code, and how many instructions before it ended with 0.
struct chain_result {
    const decoded_instruction *entry;
    int32_t code;
    uint32_t count;
};
using chained_handler = chain_result (*)(const decoded_instruction &, uint32_t count);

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
    // Operand layouts that the disassembler shows under another code.
    FMT_RXF = 24,  // shown as FMT_ED_STORAGE (which is RXE)
    FMT_RRD = 25,  // shown as FMT_RRF
    FMT_RIE = 26,  // as RSI in six bytes (the EC group), shown as FMT_RSI
    FMT_SSF = 27,  // R3 in the high four bits of byte 1 (the C8 group), shown as FMT_SS1
};

// The chained form of a handler of format F (decode.h).
template <instruction_format F, instruction_handler Handler>
chain_result chained_run(const decoded_instruction &, uint32_t count);

// The disassembler's format code of a row's format.
constexpr uint16_t disassembler_format(instruction_format format) {
    switch (format) {
    case FMT_RXF: return FMT_ED_STORAGE;
    case FMT_RRD: return FMT_RRF;
    case FMT_RIE: return FMT_RSI;
    case FMT_SSF: return FMT_SS1;
    default: return format;
    }
}

// Length in bytes of an instruction of the format (0: no operands of their own, FMT_NONE).
constexpr uint32_t format_length(instruction_format format) {
    switch (format) {
    case FMT_RR:
    case FMT_E: return 2;
    case FMT_RRE:
    case FMT_RRF:
    case FMT_RRD:
    case FMT_RX:
    case FMT_RS:
    case FMT_SI:
    case FMT_RI:
    case FMT_RSI: return 4;
    case FMT_ED_STORAGE:
    case FMT_RXF:
    case FMT_RXY:
    case FMT_RSY:
    case FMT_SIY:
    case FMT_SS1:
    case FMT_SS2:
    case FMT_SSF:
    case FMT_RIL:
    case FMT_RIE: return 6;
    default: return 0;
    }
}

// Row flags. ENDS_BLOCK: the instruction changes what the run loop keeps between the
// instructions of a block of decoded code (decoded_code.h): the PSW's system mask, key, state,
// wait bit, addressing or address-space mode, the run state, the debugger's hooks or the queue of
// pending interruptions; it always runs on its own.
constexpr uint8_t ENDS_BLOCK = 0x01;

// What a row runs: the format of its operands and its handler (none: the row lists a mnemonic),
// and the handler's chained form for blocks of decoded code, with the handler in line (none: the
// blocks call the handler through the entry).
struct instruction_body {
    instruction_format format;
    instruction_handler handler = nullptr;
    chained_handler chained = nullptr;
};

// An operation that serves several formats: Op::run<F> reads the fields of format F (decode.h).
// The row names the format once, here.
// An operation with an in-line part of its own (run_fast<F>, decode.h) chains through it.
template <instruction_format F, typename Op>
chain_result chained_fast(const decoded_instruction &, uint32_t count);
template <instruction_format F, typename Op>
constexpr chained_handler chained_form() {
    if constexpr (requires { Op::template run_fast<F>(std::declval<const decoded_instruction &>()); })
        return chained_fast<F, Op>;
    else
        return chained_run<F, Op::template run<F>>;
}
template <instruction_format F, typename Op>
inline constexpr instruction_body body = {F, Op::template run<F>, chained_form<F, Op>()};

struct instruction_row {
    uint16_t opcode;   // see above
    char mnemonic[7];  // up to 6 characters
    uint8_t levels;    // LEVEL_* bits of the builds that have the instruction
    instruction_body body;
    uint8_t flags = 0;  // ENDS_BLOCK
};

struct instruction_group {
    const instruction_row *rows;
    size_t count;
    template <size_t N>
    constexpr instruction_group(const instruction_row (&table)[N]) : rows(table), count(N) {}
    constexpr instruction_group() : rows(nullptr), count(0) {}  // a group with no rows yet
};

// The body of a LEVEL_2 row whose handler needs the 64-bit registers: the format alone below
// level 2 (the handler is not compiled there); at level 2 the body, whose format must be the one
// named.
#if ARCH_LEVEL == 2
#define LEVEL_2_HANDLER(format, ...) level_2_body(format, __VA_ARGS__)
consteval instruction_body level_2_body(instruction_format format, instruction_body body) {
    if (body.format != format) throw "the body's format is not the one named";
    return body;
}
#else
#define LEVEL_2_HANDLER(format, ...) (instruction_body{format})
#endif

// Disassembler entry: a format code and the mnemonic NUL-padded to 6 bytes.
struct mnemonic_entry {
    uint16_t format;
    char mnemonic[6];
};

// Dispatch: the primary table by instruction byte 0, one sub-table per opcode group by its
// selector; each slot names the row that runs there. A group's primary slot is null (its members
// are in its sub-table); slots without an instruction of this level hold &invalid_row.
extern const instruction_row *primary_table[256];
extern const instruction_row *group_01_table[256];  // by byte 1
extern const instruction_row *a5_table[16];         // by the low four bits of byte 1
extern const instruction_row *a7_table[16];
extern const instruction_row *b2_table[256];  // by byte 1
extern const instruction_row *b3_table[256];
extern const instruction_row *b9_table[256];
extern const instruction_row *c0_table[16];  // by the low four bits of byte 1
extern const instruction_row *c2_table[16];
extern const instruction_row *c4_table[16];
extern const instruction_row *c6_table[16];
extern const instruction_row *c8_table[16];
extern const instruction_row *cc_table[16];
extern const instruction_row *e3_table[256];  // by byte 5
extern const instruction_row *e5_table[256];  // by byte 1
extern const instruction_row *eb_table[256];  // by byte 5
extern const instruction_row *ec_table[256];
extern const instruction_row *ed_table[256];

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
// code of its primary mnemonic entry (0: none), its sub-table and the mnemonic block of its
// members.
struct opcode_group {
    uint8_t opcode;
    uint8_t selector_byte;
    uint8_t selector_mask;
    uint16_t format;
    const instruction_row **members;
    mnemonic_block block;
};
extern const opcode_group opcode_groups[];
extern const size_t opcode_group_count;

// The entry of the instruction whose bytes are given (six readable for a six-byte instruction):
// a group member's own entry for every group, the primary entry otherwise. Format 0 with an empty
// mnemonic: no row names the instruction.
const mnemonic_entry &instruction_mnemonic(const uint8_t *bytes);

// Builds the tables from every group of instruction_groups.inc and the groups given (those of the
// higher folders: the system's and the floating-point instructions). Called once by main before
// the run; calling it again rebuilds the tables. A bad row ends the emulator.
void build_instruction_tables(const instruction_group *const *more = nullptr, size_t more_count = 0);

// Builds the tables from the given groups only (used by build_instruction_tables and tests).
void build_instruction_tables_from(const instruction_group *const *groups, size_t count);

// The row that names the instruction whose bytes are given (six readable for a six-byte
// instruction): a group member through its sub-table (a group's primary slot that a test has
// filled is taken as it stands). The one way from bytes to a handler, for the run loops and
// EXECUTE.
const instruction_row &instruction_row_of(const uint8_t *bytes);

// The row of the slots without an instruction: op_invalid.
extern const instruction_row invalid_row;
interpreter_exception_code op_invalid(const decoded_instruction &);  // 1: operation exception
