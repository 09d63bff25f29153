// The floating-point instruction groups of emulator/fp, which start-up passes to the table
// builder as ordinary instructions beside the system's groups (system_instructions.h), and the
// floating-point tests in their fixture.
#pragma once

#include <iterator>

#include "emulator/cpu/instruction_table.h"

extern const instruction_group hfp_instructions;         // hfp_instructions.cpp
extern const instruction_group fp_convert_instructions;  // fp_convert_instructions.cpp
extern const instruction_group fp_math_instructions;     // fp_math_instructions.cpp
extern const instruction_group bfp_instructions;         // bfp_instructions.cpp

inline const instruction_group *const fp_instruction_groups[] = {&hfp_instructions, &fp_convert_instructions,
                                                                 &fp_math_instructions, &bfp_instructions};
inline constexpr size_t fp_instruction_group_count = std::size(fp_instruction_groups);
