// Least body of the operator-command ring until the debugger's aliases land (delete this file
// then): without the debugger no command is ever typed, so every slot is empty.
#include "emulator/debugger/operator_commands.h"

const char *get_operator_command(uint32_t) { return nullptr; }
void free_operator_command(uint32_t) {}
