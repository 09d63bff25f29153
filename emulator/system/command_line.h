// The emulator's command line: -w console descriptor, -a step group, -t history size, one of
// -v, -b, -B, one of -K, -k, and the SWA file's path; the run flags settled from them.
#pragma once

struct command_line {
    const char *swa_path;
    const char *step_group;
};

// Parses the options into run_ctl and console_stream and settles the flags. Returns 0, -1 for
// a command-line error (the caller writes the usage text), or 1 when the -w descriptor cannot
// be opened (the message has been written).
int parse_command_line(int argc, char **argv, command_line &result);
