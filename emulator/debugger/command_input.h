// Command input of the debugger: a stack of input sources (the terminal at the bottom, command
// files of CALL, command strings of ZEMXINIT, alias expansions and load events, and markers of
// parameter frames), the prompt, line cutting at ';', the `=` variables and the repeat line;
// and the debugger's output lines and error lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "emulator/cpu/upcalls.h"  // dbg_print, dbg_print_error

// The parameters of a CALL file, an alias expansion or a load event: =0, =1 ... in its lines.
struct param_frame {
    std::string name;  // source name in messages; empty: none
    uint32_t line = 0;
    std::vector<std::string> params;  // params[0]: file name, alias name or event number
};
using frame_ptr = std::shared_ptr<param_frame>;

constexpr size_t COMMAND_LINE_MAX = 1023;  // characters of a command line read from a file
constexpr size_t SUBSTITUTED_LINE_MAX = 1024;

// Makes the stream the bottom source (the terminal), named as in messages ("<stdin>"). Any
// earlier input sources are dropped.
void input_start(std::FILE *terminal, const char *name);
// The next command line, never failing: "quit" once all input has ended.
std::string read_command_line();
// Cuts the line at its first command-ending ';' and returns that ';''s index, or -1 (no ';', two
// ';' in a row, or a line that is a lower-case "rem" comment as a whole).
int split_command_line(std::string &line);
// Replaces the `=` variables of the line in place.
void substitute_variables(std::string &line, const param_frame *frame);
// Pushes a command string as input, cut at ';' into pieces read in order.
void push_command_string(const std::string &text, const frame_ptr &frame);
// Pushes a marker for the frame and makes it current; popping the marker pops the frame.
void push_param_frame(const frame_ptr &frame);
// Pushes an open command file; it is closed when its end is reached.
void push_command_file(std::FILE *stream, const std::string &name);
// Whether a command file of that name is being read.
bool command_file_open(const std::string &name);
// The frame whose input is being read, or null.
frame_ptr current_frame();
// The origin of the current command line for messages: source name (empty: none) and line.
const std::string &current_source_name();
uint32_t current_source_line();
// The echo flag: the current line has been shown (or was typed at the terminal).
void clear_echo();

// Alias expansions: at most ALIAS_DEPTH nested in one command, and at most LINE_ALIAS_BUDGET in
// all that one line read from the terminal or a file gives rise to, the command strings it
// pushes included. spend_alias_expansion takes one from the budget of the line being run (false
// when it is spent); drop_pending_strings_of_line drops the strings that line has left pending.
constexpr uint32_t ALIAS_DEPTH = 16;
constexpr uint32_t LINE_ALIAS_BUDGET = 256;
bool spend_alias_expansion();
void drop_pending_strings_of_line();
// The debugger lets the program go on: command strings pushed from now on (load events) are
// lines of their own.
void end_of_stop();

// Command logging (SET LOG): 0 off, 1 NEW, 2 ON. Terminal lines are copied into the log while
// it is not 0.
extern uint32_t command_logging;

// The program directory (ending in '/'), known when the emulator found its own file; the value
// of the variable SYSDIR.
void set_program_directory(const std::string &directory);
const std::string &program_directory();

// "Press ENTER to continue ... " and a line read from the terminal: true when it was read, false
// at the end of the terminal's input or when the interrupt key came.
bool press_enter_pause();

// Whether the interrupt key came while the debugger runs commands. A command that may run long
// ends when it comes; the next read takes it, dropping every command string, frame and file
// above the terminal, back to the prompt.
bool interrupt_key_pressed();

// printf-style formatting into a string.
std::string dbg_format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
// dbg_print and dbg_print_error of formatted text.
void dbg_printf(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
void dbg_errorf(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
