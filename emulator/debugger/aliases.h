// Aliases: user-defined debugger commands that expand into a command string with parameters,
// and command-less aliases that send the rest of their line to the emulated system as an
// operator command.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct alias_record;

// The alias whose name equals the upper-cased text, or null.
alias_record *find_alias(const std::string &name);
// A command-less alias with the next free number; its help file, when readable, is
// help/<name>.txt of the program directory. Returns the number.
uint32_t define_builtin_alias(const std::string &name, const std::string &help);
// Runs an alias whose name the lexer has just read: 2 an operator command was queued (the
// program continues), 0 done or failed, -1 the lexer's line now holds the expansion.
int run_alias(alias_record *alias);

// SET ALIAS, SHOW ALIAS [name], DROP ALIAS name|*.
void cmd_set_alias();
void show_alias(const std::string &name);
void show_all_aliases();
void drop_alias(const std::string &name);
void drop_all_aliases();

// Name and help text of every alias that has a help text, in order of definition.
std::vector<std::pair<std::string, std::string>> alias_help_texts();
