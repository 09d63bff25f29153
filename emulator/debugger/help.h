// HELP: help topics (a topic text, or none for the general topic, and the help file's path) in
// order of registration, and the paged display of a topic's file.
#pragma once

#include <string>

// Appends a topic; topic empty for the general topic.
void add_help_topic(const std::string &topic, const std::string &path);
// Removes the first topic with that text.
void remove_help_topic(const std::string &topic);
// The path of a topic's file, or null.
const std::string *help_topic_path(const std::string &topic);
// Registers the built-in topics: files in the help folder of the program directory.
void register_builtin_help_topics();

// HELP [word [word]].
void cmd_help();
