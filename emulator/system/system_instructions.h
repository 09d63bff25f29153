// The instructions that the system adds to the processor's: the host-service call E503
// (host_services.cpp) and SIGNAL PROCESSOR (operator_channel.cpp), and the floating-point
// instructions of emulator/fp. main and the test fixtures pass them to build_instruction_tables
// at start-up; the processor core does not know them.
#pragma once

#include <iterator>
#include <vector>

#include "emulator/cpu/instruction_table.h"
#include "emulator/fp/fp_instructions.h"

extern const instruction_group host_service_instructions;
extern const instruction_group sigp_instructions;

inline const instruction_group *const system_instruction_groups[] = {&host_service_instructions, &sigp_instructions};

// Builds the processor's dispatch and mnemonic tables with the system's and the floating-point
// instructions.
inline void build_system_instruction_tables() {
    std::vector<const instruction_group *> groups(std::begin(system_instruction_groups),
                                                  std::end(system_instruction_groups));
    groups.insert(groups.end(), std::begin(fp_instruction_groups), std::end(fp_instruction_groups));
    build_instruction_tables(groups.data(), groups.size());
}
