// The floating-point registers in the debugger: their display with values as text, SHOW .FRn,
// and SET .FRn from a constant or another register.
#pragma once

// The FREGS display (output mode as dbg_output_line).
void show_fprs(int mode);
// SHOW .FRn (the register token just read); reads the next token.
void show_float_register();
// SET .FRn value (the register token just read).
void set_float_register();
