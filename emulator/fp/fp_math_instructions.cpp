// The extension mathematical instructions (logarithms, exponential, power, sine, cosine,
// arctangent of HFP values on the host's <cmath>) and MULTIPLY AND ADD SERIES.
#include "emulator/fp/fp_instructions.h"
#include "emulator/fp/fp_operands.h"

extern const instruction_group fp_math_instructions{};
