// System parameters: the IEASYS members, the -sysp and -parms options, and the COMMND members
// that give the emulator's initial debugger commands.
#pragma once

#include "jobrunner/config.h"

#include <cstdint>
#include <string>

int read_ieasys(SystemConfig &config);
int read_ieasys_member(SystemConfig &config, const std::string &suffix);
// One line of an IEASYS member, or the -parms value (path empty): 0, or 1 after the message.
int parse_ieasys_parameters(SystemConfig &config, const std::string &text, const std::string &path,
                            uint32_t line_number);
// TRACE=n or (n,m), each 1-3 digits: 0, or 1 invalid.
int parse_trace_value(SystemConfig &config, const std::string &text);
int read_commnd(SystemConfig &config);
