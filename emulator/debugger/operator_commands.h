// The ring of operator commands typed in the debugger, read by the nucleus through SIGNAL
// PROCESSOR order 7.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t OPERATOR_COMMAND_SLOTS = 512;

// The text in the slot, or none (an empty slot or a number beyond 511).
const char *get_operator_command(uint32_t slot);
// Empties the slot; numbers beyond 511 are ignored.
void free_operator_command(uint32_t slot);
// Puts the text into the next slot and queues a service-signal external interruption whose
// parameter holds the slot number (high halfword) and the alias number (low halfword). False
// when the next slot is still taken.
bool queue_operator_command(const std::string &text, uint32_t alias_number);
