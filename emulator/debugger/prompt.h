// The debugger's prompt loop and the dispatch of a command line: its first word names a command of
// debugger_commands or an alias.
#pragma once

#include <string>

#include "emulator/debugger/command_table.h"

// The commands, with the objects of SET, SHOW and DROP below them.
extern const command_table debugger_commands;

// Runs one command line: 0 stay in the debugger, 1 quit, 2 continue the program.
int execute_command(const std::string &line);
