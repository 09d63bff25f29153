// The central list of instruction groups (the lines are in instruction_groups.inc).
#include <iterator>
#include <vector>

#include "emulator/cpu/instruction_table.h"

// The list is included twice: this definition declares each group, the next one takes its address.
#define INSTRUCTION_GROUP(name) extern const instruction_group name;
#include "emulator/cpu/instruction_groups.inc"
#undef INSTRUCTION_GROUP

#define INSTRUCTION_GROUP(name) &name,
static const instruction_group *const core_groups[] = {
#include "emulator/cpu/instruction_groups.inc"
};
#undef INSTRUCTION_GROUP

// The core groups go first, so where rows share a slot at different levels theirs supplies the
// mnemonic. With the default arguments nothing is appended.
void build_instruction_tables(const instruction_group *const *more, size_t more_count) {
    std::vector<const instruction_group *> groups(std::begin(core_groups), std::end(core_groups));
    groups.insert(groups.end(), more, more + more_count);
    build_instruction_tables_from(groups.data(), groups.size());
}
