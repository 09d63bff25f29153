// The configuration driver, the PARMLIB concatenation and LOADxx, and the helpers that the
// PARMLIB member readers share (member lines, suffix lists, symbols, TRACE).
#pragma once

#include "jobrunner/config.h"
#include "runtime/io.h"

#include <functional>
#include <string>

// Reads the whole configuration in its order; the first failure ends it with 1.
int configure_system(SystemConfig &config);

int set_product_directory(SystemConfig &config);
int read_configuration(SystemConfig &config);
int read_load_member(SystemConfig &config);

// mode 0 replaces the first library (or appends the first), mode 1 appends.
int set_parmlib_path(SystemConfig &config, const char *text, uint32_t length, int mode);

// The host path of a member of a library (the template with the member name put in).
std::string member_path(const DsnMapEntry &library, const std::string &member);
// Index of the first library holding the member, -1 when none; path gets the last path tried.
int find_parmlib_member(uint32_t level, const std::string &member, const std::vector<DsnMapEntry *> &libraries,
                        std::string *path);
int find_parmlib_member(uint32_t level, const std::string &member, std::vector<DsnMapEntry> &libraries,
                        std::string *path);
// Opens prefix + suffix from the concatenation for reading; path keeps the host path alive.
int open_parmlib_member(SystemConfig &config, const char *prefix, const char *suffix, std::string &path, IoFile &file);

// Reads one line of a member: 0 a line (CR before the end dropped), 2 end of file, 1 read error,
// 3 a line longer than max_chars (returned cut, for the message).
int read_member_line(IoFile &file, uint32_t max_chars, std::string &line);
constexpr uint32_t MEMBER_LINE_MAX = 81;

// Calls each_line(line, line_number, too_long) for every line of an open member, numbering from 1;
// a line longer than MEMBER_LINE_MAX comes cut with too_long set.  Returns 1 on a read error or as
// soon as each_line returns nonzero, 0 at the end of the member.
using MemberLineFunction = std::function<int(const std::string &line, uint32_t line_number, bool too_long)>;
int for_each_member_line(IoFile &file, const MemberLineFunction &each_line);

int set_load_suffix(SystemConfig &config, const char *text, uint32_t length);
int check_suffix_list(const char *text, uint32_t length);
int set_suffix_list(std::string &field, const std::string &text);
int parse_clock_value(SystemConfig &config, const char *text);
int parse_trace_value(SystemConfig &config, const std::string &text);

// Replaces system symbols; returns the output length, or -1 with the error text in out.
int substitute_symbols(const SystemConfig &config, const char *text, uint32_t length, std::string &out,
                       uint32_t out_max);

std::string upper_case(std::string text);

// "&SYSDIR" as the whole text or followed by '/' stands for the product directory.
std::string replace_sysdir(const SystemConfig &config, const std::string &text);
