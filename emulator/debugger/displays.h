// What the debugger shows about the machine: the register, PSW and FPC displays, DUMP and DIS.
// (The PSW line and the hard-wait report are called by the core, see emulator/cpu/upcalls.h.)
#pragma once

// SHOW PSW, REGS, AREGS, CREGS or FREGS by sub-keyword position; reads the next token.
void show_register_display(int keyword);
// SHOW .FRn (the register token just read) and SHOW .FPC; each reads the next token.
void show_float_register();
void show_fpc();
// DUMP expression [count] and DIS expression [count].
void cmd_dump();
void cmd_dis();
