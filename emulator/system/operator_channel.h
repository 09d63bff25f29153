// The operator-command channel: SIGNAL PROCESSOR order 7, by which the nucleus fetches and frees
// the operator commands that the debugger queued with a service-signal interruption.
#pragma once

#include <cstdint>

#include "emulator/cpu/arch.h"
#include "emulator/cpu/exception_codes.h"

// SIGNAL PROCESSOR order 7, code 17: serves the request of the parameter list (after its code
// word) on the operator-command ring; returns the condition code.
uint8_t get_string_slot(addr_t list, unsigned r1, unsigned ar);
// SIGNAL PROCESSOR: only order 7 to CPU address 0.
interpreter_exception_code op_sigp();
