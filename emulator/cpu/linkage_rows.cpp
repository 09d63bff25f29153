// Instruction rows of the linkage-stack and program-call instructions.
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/linkage_instructions.h"

static const instruction_row linkage_rows[] = {
    {0xB218, FMT_SI, "PC", LEVELS_ALL, op_pc},        {0xB228, FMT_RRE, "PT", LEVELS_ALL, op_pt},
    {0xB240, FMT_RRE, "BAKR", LEVELS_ALL, op_bakr},   {0xB247, FMT_RRE, "MSTA", LEVELS_ALL, op_msta},
    {0xB249, FMT_RRE, "EREG", LEVELS_ALL, op_ereg},   {0xB24A, FMT_RRE, "ESTA", LEVELS_ALL, op_esta},
    {0xB90E, FMT_RRE, "EREGG", LEVELS_ALL, op_eregg},
};
extern const instruction_group linkage_instructions{linkage_rows};
