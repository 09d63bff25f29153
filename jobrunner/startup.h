// qjob's start-up: the command line, debug selectors, the program's own file and code pages.
#pragma once

#include "jobrunner/config.h"

#include <string>

// The whole run of qjob; the exit status.
int qjob_main(int argc, char **argv);

// 0, or 1 after the usage text.
int parse_command_line(int argc, char **argv, JobContext &job, SystemConfig &config);
// 0 accepted or ignored, 1 invalid.
int add_debug_selector(const char *value, int sense, JobContext &job);
std::string find_program_path(const char *argument0, const std::string &jcl_name, uint32_t level);
// 0, or 1 after the message.
int select_code_pages(SystemConfig &config);
