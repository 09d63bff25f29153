// Debugger entry points that the emulator's start-up and the program loader call.
#pragma once

#include <cstdint>

// Terminal input, ZEMXINIT commands and the built-in aliases; returns the predefined alias number.
int debugger_init();
// The lexer's character classes, built with the code-page tables in force.
void init_char_classes();
// Sees the name of every module the loader places (LOAD events).
void check_load_events(const char *module_name);
