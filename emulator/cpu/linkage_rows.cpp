// Instruction rows of the linkage-stack and program-call instructions.
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/linkage_instructions.h"

// Ties each opcode to its mnemonic, operand format and handler; the rows whose handlers can branch
// are marked ENDS_BLOCK.
static const instruction_row linkage_rows[] = {
    {0xB218, "PC", LEVELS_ALL, {FMT_SI, op_pc}, ENDS_BLOCK},
    {0xB228, "PT", LEVELS_ALL, {FMT_RRE, op_pt}, ENDS_BLOCK},
    {0xB240, "BAKR", LEVELS_ALL, {FMT_RRE, op_bakr}, ENDS_BLOCK},
    {0xB247, "MSTA", LEVELS_ALL, {FMT_RRE, op_msta}},
    {0xB249, "EREG", LEVELS_ALL, {FMT_RRE, op_ereg}},
    {0xB24A, "ESTA", LEVELS_ALL, {FMT_RRE, op_esta}},
    {0xB90E, "EREGG", LEVELS_ALL, {FMT_RRE, op_eregg}},
};
// A const object at namespace scope has internal linkage by default, so extern is what lets other
// files name the group.
extern const instruction_group linkage_instructions{linkage_rows};
