// SET of storage, registers and the PSW.
#pragma once

// SET CHAR, HALF, WORD or DWORD value address [count]; the keyword position and its name.
void cmd_set_storage(int keyword, const char *type);
// SET .Rn, .ARn, .CRn, .FRn or .FPC value (the register token just read).
void cmd_set_register();
// SET PSW ADDRESS, AMODE, CC, MASK items; the word naming the PSW in messages.
void cmd_set_psw(const char *word);
