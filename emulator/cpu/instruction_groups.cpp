// The central list of instruction groups (the lines are in instruction_groups.inc).
#include "emulator/cpu/instruction_table.h"

#define INSTRUCTION_GROUP(name) extern const instruction_group name;
#include "emulator/cpu/instruction_groups.inc"
#undef INSTRUCTION_GROUP

#define INSTRUCTION_GROUP(name) &name,
static const instruction_group *const all_groups[] = {
#include "emulator/cpu/instruction_groups.inc"
};
#undef INSTRUCTION_GROUP

void build_instruction_tables() { build_instruction_tables_from(all_groups, sizeof all_groups / sizeof all_groups[0]); }
