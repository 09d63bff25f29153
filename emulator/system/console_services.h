// Console lines on the console stream and the operator-command channel.
#pragma once

#include "emulator/cpu/arch.h"
#include "emulator/cpu/exception_codes.h"

#include <cstdint>

// Writes one console line of the kind in the flags' low byte (0 TSO, 1 CON, 2 LOG, 3 WTO, 4
// terminal only) from at most 128 bytes of EBCDIC text. 0, 6 for a kind above 4, or the code
// of the failing fetch.
interpreter_exception_code put_console_text(addr_t address, uint32_t length, uint32_t flags);

// SIGNAL PROCESSOR order 7, code 17: serves the request of the parameter list (after its code
// word) on the operator-command ring; returns the condition code.
uint8_t get_string_slot(addr_t list, unsigned r1, unsigned ar);
// SIGNAL PROCESSOR: only order 7 to CPU address 0.
interpreter_exception_code op_sigp();
