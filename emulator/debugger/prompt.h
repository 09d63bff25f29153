// The debugger's prompt loop and command dispatch: the first word of a line names a command of
// command_table or an alias.
#pragma once

#include <cstdint>
#include <string>

#include "emulator/debugger/lexer.h"

constexpr int COMMAND_COUNT = 11;
extern const keyword_entry command_table[COMMAND_COUNT];

// Runs one command line: 0 stay in the debugger, 1 quit, 2 continue the program.
int execute_command(const std::string &line);
