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

// The whole of an input file; error is empty, or why it cannot be read (the host's text; a
// device, FIFO or socket is refused without being read, so that it cannot block or never end).
std::string read_input_file(const std::string &path, std::string &error);
// Puts bytes in the place of the file: written beside it and renamed over it, so that a failure
// midway leaves the old file whole, and a link under the name is replaced, not written through.
// False with the reason in error.
bool replace_file(const std::string &path, const std::string &bytes, std::string &error);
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
