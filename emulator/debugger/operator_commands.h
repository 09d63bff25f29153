// The ring of operator commands typed in the debugger, read by the nucleus through SIGNAL
// PROCESSOR order 7.
#pragma once

#include <cstdint>

// The text in the slot, or none (an empty slot or a number beyond 511).
const char *get_operator_command(uint32_t slot);
// Empties the slot.
void free_operator_command(uint32_t slot);
