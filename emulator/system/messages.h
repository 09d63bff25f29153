// The emulator's message functions and output channels.
#pragma once
#include <cstddef>

// "Fatal error: %s\n" on standard error, exit status 16.
[[noreturn]] void fatal_error(const char *text);
// "Error: %s\n" on standard error.
void error(const char *text);
// "Warning: %s\n" on standard error.
void warning(const char *text);
// Shared message buffer of at least extra + strlen(text) bytes (text may be null).
char *message_buffer(const char *text, size_t extra);
// Terminal output (mode 4 log only, mode 3 without newline) with the optional log copy.
void dbg_output_line(int mode, const char *text);
// Writes a finished console line (with its newline) to the console stream.
int write_console_line(const char *line);
