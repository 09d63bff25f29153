// The library members of the emulated system: LNKLST and LPALST (link and link-pack-area
// libraries), PROG (APF authorisation, REFRPROT), IEASVC (installation SVC routines) and
// BPXPRM (UNIX System Services root and home directories).
#pragma once

#include "jobrunner/config.h"

#include <string>
#include <vector>

int read_lnklst(SystemConfig &config);
int read_lpalst(SystemConfig &config);
int read_prog(SystemConfig &config);
int read_ieasvc(SystemConfig &config);
int read_bpxprm(SystemConfig &config);
int read_library_list(SystemConfig &config, const char *member_prefix, const std::string &suffixes,
                      std::vector<DsnMapEntry *> &table, bool authorise);
void print_library_list(const char *title, const std::vector<DsnMapEntry *> &table);
