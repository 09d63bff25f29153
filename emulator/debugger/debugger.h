// The debugger entry points that the run loop and the interruption code call.
#pragma once
#include <cstdint>

// Reads and runs commands until the program is to continue or the run is to end; the caller
// acts on run_ctl.run_state.
uint32_t debugger_prompt();
// Called before an instruction is executed while tracing is on.
void trace_instruction(const uint8_t *instruction, uint32_t length);
// Writes the PSW line (output mode as dbg_output_line).
void format_psw(int mode);
// Disabled wait: message, run end with the completion "END: W%.3X"; returns the console write's result.
int report_hard_wait();
