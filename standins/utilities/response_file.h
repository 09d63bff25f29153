// The response file that the job runner gives the binder and update stand-ins ("-@path"):
// options with their values, quoted paths, the input files they name, and the print file both
// programs write.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct ResponseOption {
    std::string name;                 // "-sysprint", "-syslmod", ...; empty for a plain path line
    bool append = false;              // "+" after the name
    std::vector<std::string> values;  // the words after the name, quotes removed
};

// Reads the response file named by argv; false with a message on standard error.
bool read_response_file(int argc, char **argv, const char *program, std::vector<ResponseOption> &options);

// The whole of an input file; error is 0, or the errno of the open or read that failed (a
// directory opens but cannot be read).
std::string read_input_file(const std::string &path, int &error);
// Whether a file is there under the name, readable or not (a link counts, even a broken one).
bool file_is_there(const std::string &path);

// The print file of the step (standard output when none is given).
class PrintFile {
public:
    ~PrintFile();
    void open(const std::string &path, bool append);
    void line(const char *format, ...) __attribute__((format(printf, 2, 3)));

private:
    FILE *file_ = nullptr;
};
