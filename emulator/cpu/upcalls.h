// What the processor core calls in the layers above it. The core declares these functions and
// their owners define them: the debugger and the module maps. A program
// links the core together with the owners' libraries in one link group; the core's library
// itself links none of them.
#pragma once
#include <cstdint>

#include "emulator/cpu/exception_codes.h"

// ---- The debugger.

// One output line of the debugger (terminal and, while logging, the log).
void dbg_print(const char *text);
// An error line of a debugger command: the failing command is shown first with its origin when
// it did not come from the terminal.
void dbg_print_error(const char *text);

// Reads and runs commands until the program is to continue or the run is to end; the caller
// acts on run_ctl.run_state.
uint32_t debugger_prompt();
// Called before an instruction is executed while tracing is on.
void trace_instruction(const uint8_t *instruction, uint32_t length);
// Writes the PSW line (output mode as dbg_output_line).
void format_psw(int mode);
// Disabled wait: message, run end with the completion "END: W%.3X"; returns the console write's
// result.
int report_hard_wait();

// ---- The module maps.

// Section name and "+%04X" offset of the address, or "???". The text lives in one of a few
// buffers used in turn: it stays valid until three further calls, so that two descriptions can
// stand in one output line.
const char *describe_address(uint64_t address);
