// The debugger's small commands: CALL of a command file with parameters, SET and DROP of break
// and watch points, SHOW MAP and SHOW SYMBOL.
#pragma once

#include "emulator/debugger/command_input.h"

// Reads parameters from the rest of the command line: parameter 0 is the name, then words or
// quoted texts (quotes kept), all of them (count -1) or at most count. Null after an error.
frame_ptr parse_call_params(int count, const std::string &name);

void cmd_call();
void cmd_set_break();
void cmd_drop_break();
void cmd_set_watch();
void cmd_drop_watch();
void cmd_show_map();
void cmd_show_symbol();

// Reads a list operand n, n:m, '*' (and, with a keyword allowed, that keyword) of DROP BREAK,
// DROP WATCH, SHOW EVENT and DROP EVENT from the current token; range.kind tells which.
struct number_range {
    enum {
        NUMBER,
        RANGE,
        ALL,
        KEYWORD,
        BAD,
        BAD_RANGE
    } kind;
    uint32_t first, last;
};
number_range read_number_range(int keyword);
