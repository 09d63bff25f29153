// The statement reader of PARMLIB members: a type word followed by parameters NAME(value), with
// comments and continuation over lines; columns 1-71 of each line are read.
#pragma once

#include "jobrunner/config.h"
#include "runtime/io.h"

#include <string>
#include <vector>

struct ParmlibParameter {
    uint32_t line = 0;  // the line where the name began
    std::string name;   // 1-8 upper-case letters (a statement type up to 10)
    std::string value;  // at most 256 characters, quotes kept as written
};

struct ParmlibStatement {
    IoFile file{};
    std::string path;          // the member's host path, for messages
    uint32_t line_number = 0;  // the line being read
    std::string line;          // columns 1-71, padded with blanks
    uint32_t column = 0;       // 0-71; 71 is the end of the line
    bool have_line = false;
    bool at_eof = false;
    uint32_t type_line = 0;                 // the line where the statement type was read
    std::vector<ParmlibParameter> entries;  // entry 0 the statement type, then the parameters
};

// 0 a statement is complete, -1 end of the member (the entries form the last statement, maybe
// none), 1 an error (reported).
int read_parmlib_statement(SystemConfig &config, ParmlibStatement &statement);

// Opens prefix + suffix for statement reading; 0 or 1 (the open error is reported).
int open_parmlib_statements(SystemConfig &config, const char *prefix, const char *suffix, ParmlibStatement &statement);
void close_parmlib_statements(ParmlibStatement &statement);
