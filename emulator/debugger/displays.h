// What the debugger shows about the machine: the register, PSW and FPC displays, DUMP and DIS.
// Each display writes its lines through dbg_output_line with the output mode given (1 for
// commands: terminal and log; TRACE passes its own). The PSW line and the hard-wait report are
// called by the core too, see emulator/cpu/upcalls.h.
#pragma once

#include <cstdint>

void show_gprs(int mode);
void show_ars(int mode);
void show_crs(int mode);
void show_fpc(int mode);
// The floating-point registers (with their values while the AFP-register control is off).
void show_fprs(int mode);

// The DUMP display of length bytes from the address.
void dump_storage(int mode, uint64_t address, uint64_t length);

// DUMP expression [count] and DIS expression [count].
void cmd_dump();
void cmd_dis();
