// The emulator's plain output channels: error messages, the shared message buffer, console
// lines on the -w stream, debugger output lines and the optional log file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// "Fatal error: %s\n" on standard error, exit status 16.
[[noreturn]] void fatal_error(const char *text);
// "Error: %s\n" and "Warning: %s\n" on standard error.
void error(const char *text);
void warning(const char *text);

// The shared message buffer with room for at least extra + length(text) bytes (text may be
// null). One message at a time: contents do not survive a call that grows it.
char *message_buffer(const char *text, size_t extra);

// The console-line stream opened on the -w descriptor (line-buffered); none before.
extern std::FILE *console_stream;
// Writes one finished console line (with its newline) unchanged; 0, or -1 when the write failed.
int write_console_line(const char *line);

// Debugger output: mode 4 nothing on the terminal, mode 3 without a newline, else with one;
// copied to the log while logging is on.
void dbg_output_line(int mode, const char *text);

// The log file "zem.log" (or the name SET LOG FILE gave).
const char *log_file_name();
void set_log_file(const char *name);
// Makes the named file the log at once, opened for appending (append 1) or anew: 0, or the error
// number of a failed open, which leaves the log and its name as they were.
int switch_log_file(const char *name, int append);
void open_log(int append);
void write_log(const char *text);
void close_log();
void log_on();
void log_new();
void log_off();
bool logging_is_on();
