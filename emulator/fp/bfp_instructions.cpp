// The binary floating-point members of the B3 and ED groups (load, test, convert, compare,
// arithmetic, multiply and add, divide to integer, test data class), as rows over fp_operands.h.
#include "emulator/fp/fp_instructions.h"
#include "emulator/fp/fp_operands.h"

extern const instruction_group bfp_instructions{};
