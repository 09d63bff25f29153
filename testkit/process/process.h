// Runs a program from an argument vector without a shell, so that paths reach it as they are
// (blanks, quotes and '$' included), with its descriptors on files or captured, an environment
// changed from ours, a working folder and a CPU-time limit.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testkit {

// Every member has a default, so that callers name only what they need:
// run_command({.args = {program, "-o", path}, .dir = folder, .files = {{2, "errors"}}}).
struct Command {
    // The program and its arguments; a program name without '/' is looked up in PATH.
    std::vector<std::string> args{};
    // The program's working folder (empty: ours); relative names in `files` are taken from it.
    std::string dir{};
    // Variables set over our environment; a null value removes the variable.
    std::map<std::string, std::optional<std::string>> env{};
    // Descriptors of the program opened on files: 0 is read, any other is written (created or
    // emptied). Standard input, output and error not named here nor captured are ours.
    std::map<int, std::string> files{};
    bool capture_out = false;  // standard output into CommandResult::out
    bool capture_err = false;  // standard error into CommandResult::err
    bool err_to_out = false;   // standard error goes where standard output goes
    unsigned cpu_seconds = 0;  // CPU time after which the program is ended (RLIMIT_CPU); 0: none
};

struct CommandResult {
    int wait_status = 0;  // as waitpid gives it
    std::string out{};    // captured standard output (and standard error with err_to_out)
    std::string err{};    // captured standard error
    // The exit status, or -1 when a signal ended the program.
    int exit_code() const;
};

// Runs the command and waits for it. A program that cannot be started ends with status 127, as
// in a shell; a file that cannot be opened or a bad combination of settings throws
// std::runtime_error.
CommandResult run_command(const Command &command);

}  // namespace testkit
