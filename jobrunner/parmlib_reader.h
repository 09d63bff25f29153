// PARMLIB access: the concatenation of member-path templates, opening a member (regular files
// only), its lines, and the statement reader that the statement members share (a type word
// followed by parameters NAME(value), with comments and continuation over lines).
#pragma once
#include <unistd.h>

#include "jobrunner/config.h"
#include "runtime/io.h"

#include <functional>
#include <string>
#include <vector>

// mode 0 replaces the first library (or appends the first), mode 1 appends; 0, or 1 invalid.
int set_parmlib_path(SystemConfig &config, const char *text, uint32_t length, int mode);

// The host path of a member of a library (the template with the member name put in).
std::string member_path(const DsnMapEntry &library, const std::string &member);
// Index of the first library holding the member that the access mode allows (R_OK: readable;
// F_OK: there at all), -1 when none; path gets the last path tried.
int find_parmlib_member(uint32_t level, const std::string &member, const std::vector<DsnMapEntry *> &libraries,
                        std::string *path, int mode = R_OK);
int find_parmlib_member(uint32_t level, const std::string &member, const std::vector<DsnMapEntry> &libraries,
                        std::string *path, int mode = R_OK);
// Opens prefix + suffix from the concatenation for reading: 0, or 1 after the error line (a
// missing member, or one that is not a regular file). path keeps the host path alive.
int open_parmlib_member(SystemConfig &config, const char *prefix, const char *suffix, std::string &path, IoFile &file);
// The same for a member's host path already looked up (path must outlive the file).
int open_parmlib_path(SystemConfig &config, const std::string &path, IoFile &file);

// One line of a member as read: the text without its newline (a carriage return before the end
// dropped), of which at most MEMBER_LINE_KEPT characters are kept.
struct MemberLine {
    std::string text;
    uint32_t number = 0;    // from 1
    bool too_long = false;  // more than MEMBER_LINE_MAX characters
    bool has_nul = false;   // a NUL byte inside the line
    bool usable() const { return !too_long && !has_nul; }
    // The text for messages, a NUL shown as "\0".
    std::string shown() const;
    // "line is too long." or "line holds a NUL character." for an unusable line.
    const char *problem() const;
};
constexpr uint32_t MEMBER_LINE_MAX = 81;
constexpr uint32_t MEMBER_LINE_KEPT = 4095;

// Reads the next line of an open member: IO_OK, IO_EOF, or IO_ERROR after the error line.
uint32_t read_member_line(IoFile &file, MemberLine &line);

// Opens the member and calls each_line for every line, unusable ones included (the handler
// reports them in its member's style). 0 at the end of the member; 1 when it cannot be opened,
// on a read error, or as soon as each_line returns nonzero.
using MemberLineFunction = std::function<int(const MemberLine &line, const std::string &path)>;
int for_each_member_line(SystemConfig &config, const char *prefix, const char *suffix,
                         const MemberLineFunction &each_line);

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
int read_parmlib_statement(ParmlibStatement &statement);

// Opens the member and hands every complete statement to each_statement: 0 at the end of the
// member; 1 when it cannot be opened, on a statement error, or as soon as each_statement
// returns nonzero.
using ParmlibStatementFunction = std::function<int(ParmlibStatement &statement)>;
int for_each_parmlib_statement(SystemConfig &config, const char *prefix, const char *suffix,
                               const ParmlibStatementFunction &each_statement);
// The "%s(%u): invalid statement type %s\n" error; 1.
int invalid_statement_type(const ParmlibStatement &statement);

// "&SYSDIR" as the whole text or followed by '/' stands for the product directory.
std::string replace_sysdir(const SystemConfig &config, const std::string &text);
// A directory value of a member: quotes removed, "&SYSDIR/" replaced, ending in '/'.
std::string normalize_directory(const SystemConfig &config, const std::string &text);
