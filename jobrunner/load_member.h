// The first configuration steps: the product directory, the configuration member QJOB (LOAD and
// PARMLIB) with the -load and -parmlib options, and the LOADxx member with -clock and -archlvl.
#pragma once

#include "jobrunner/config.h"

#include <cstdint>

int set_product_directory(SystemConfig &config);
int read_configuration(SystemConfig &config);
int read_load_member(SystemConfig &config);

// Exactly two upper-case letters or digits: 0, or 1 invalid.
int set_load_suffix(SystemConfig &config, const char *text, uint32_t length);
// yyyy.ddd or yyyy.mm.dd: sets clock_text and clock_offset; 0, or 1 invalid.
int parse_clock_value(SystemConfig &config, const char *text);
