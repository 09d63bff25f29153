// SET of storage, registers and the PSW.
#pragma once

// SET CHAR, HALF, WORD or DWORD value address [count]: the width (1 CHAR, which also takes a
// quoted string; 2, 4, 8) and the type's name in messages.
void cmd_set_storage(unsigned size, const char *type);
// SET .Rn, .ARn, .CRn, .FRn or .FPC value (the register token just read).
void cmd_set_register();
// SET PSW ADDRESS, AMODE, CC, MASK items; the word naming the PSW in messages.
void cmd_set_psw(const char *word);
