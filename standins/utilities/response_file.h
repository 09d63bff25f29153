// The response file that the job runner gives the binder and update stand-ins ("-@path"):
// options with their values and quoted paths; and the print file both programs write.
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

// The print file of the step: standard output until it is opened or discarded.
class PrintFile {
public:
    ~PrintFile();
    void open(const std::string &path, bool append);
    // Lines are dropped (a print DD that is DUMMY).
    void discard() { discard_ = true; }
    void line(const char *format, ...) __attribute__((format(printf, 2, 3)));

private:
    FILE *file_ = nullptr;
    bool discard_ = false;
};
