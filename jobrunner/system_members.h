// Readers of the system parameter members: IEASYM, IEASYS (and -parms, -sysp), COMMND, and the
// library and UNIX System Services members PROG, LNKLST, LPALST, IEASVC and BPXPRM.
#pragma once

#include "jobrunner/config.h"
#include "jobrunner/parmlib_reader.h"

#include <string>
#include <vector>

int read_ieasym(SystemConfig &config);
int process_sysdef_parameter(SystemConfig &config, ParmlibStatement &statement, const ParmlibParameter &parameter);

int read_ieasys(SystemConfig &config);
int read_ieasys_member(SystemConfig &config, const std::string &suffix);
// path empty for the -parms value.
int parse_ieasys_parameters(SystemConfig &config, const std::string &text, const std::string &path,
                            uint32_t line_number);
int read_commnd(SystemConfig &config);

int read_lnklst(SystemConfig &config);
int read_lpalst(SystemConfig &config);
int read_prog(SystemConfig &config);
int read_ieasvc(SystemConfig &config);
int read_bpxprm(SystemConfig &config);
int read_library_list(SystemConfig &config, const char *member_prefix, const std::string &suffixes,
                      std::vector<DsnMapEntry *> &table, bool authorise);
void print_library_list(const char *title, const std::vector<DsnMapEntry *> &table);
std::string normalize_directory(const SystemConfig &config, const std::string &text);

// The two-character suffixes of a comma-separated list.
std::vector<std::string> split_suffixes(const std::string &list);
