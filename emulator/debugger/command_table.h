// The debugger's commands as tables, one per level of the command tree: the commands, and the
// objects that follow SET, SHOW and DROP. A row is all there is to know of its word: how it is
// typed, what runs it, its help topic and the levels at which it exists. The "One of: ... must
// follow" messages and the help topics are made from the rows, so a command or an object is one
// row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "emulator/cpu/arch.h"

struct command_row;
struct command_table;

// Runs the command or object of the row, whose word (or token) is the current token: 0 stay in
// the debugger, 1 end the run, 2 let the program continue.
using command_handler = int (*)(const command_row &row);

// The handler of a function that only ever stays in the debugger.
template <void (*command)()>
int stays(const command_row &) {
    command();
    return 0;
}

struct command_row {
    const char *word;  // upper case; for a row that stands for tokens, its name in messages
    uint8_t shortest;  // the fewest characters that name the word (its length: no shorter form)
    command_handler run;
    const char *topic;                       // the help topic's last word (null: no topic)
    uint8_t levels;                          // the levels at which it exists (arch.h)
    uint32_t tokens = 0;                     // the token kinds it stands for (token_bit); 0: a word
    const command_table *objects = nullptr;  // the table of what may follow it
    bool listed = true;                      // named in its table's "One of:" message
};

struct command_table {
    const command_row *rows;
    size_t count;
    const char *follows;  // the word the rows follow in messages ("SET"); null for the commands
};

constexpr uint32_t token_bit(int kind) { return uint32_t(1) << kind; }

// The row at this level that the current token names: a word row by the identifier just read (a
// keyword or an identifier token), a token row by the token's kind; null when none does.
const command_row *find_command(const command_table &table);

// "One of: A, B or C must follow SET." of the listed rows at this level.
std::string one_of_message(const command_table &table);

// The help topic ("SET BREAK") and its file's name ("set_break") of every row with a topic, in
// this table and the tables below it, whatever the level.
std::vector<std::pair<std::string, std::string>> help_topics(const command_table &table);
