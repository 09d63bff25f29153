// What the processor core calls in the layers above it. The core declares these functions and
// their owners define them: the debugger and the module maps. A program
// links the core together with the owners' libraries in one link group; the core's library
// itself links none of them.
#pragma once
#include <cstdint>

#include "emulator/cpu/exception_codes.h"

// ---- The debugger.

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

// Section name and "+%04X" offset of the address, or "???". The text lives in a shared buffer
// that the next call overwrites.
const char *describe_address(uint64_t address);
