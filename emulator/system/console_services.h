// Console lines to the job runner and the end of the step: the console-line service and the END
// service with its program-end, abend, wait-state and program-start sub-codes.
#pragma once

#include <cstdint>

#include "emulator/cpu/arch.h"
#include "emulator/cpu/exception_codes.h"

// Writes one console line of the kind in the flags' low byte (0 TSO, 1 CON, 2 LOG, 3 WTO, 4
// terminal only) from at most 128 bytes of EBCDIC text. 0, 6 for a kind above 4, or the code
// of the failing fetch.
interpreter_exception_code put_console_text(addr_t address, uint32_t length, uint32_t flags);

// The services, each working on service_op and the registers; 0 or an exception code.
interpreter_exception_code svc_console_line();
interpreter_exception_code svc_end();
