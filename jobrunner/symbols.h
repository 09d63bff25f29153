// System symbols: the built-in symbols, the IEASYM members with their SYSDEF statements, and
// symbol substitution in PARMLIB values.
#pragma once

#include "jobrunner/config.h"
#include "jobrunner/parmlib_reader.h"

#include <cstdint>
#include <string>

int read_ieasym(SystemConfig &config);
int process_sysdef_parameter(SystemConfig &config, ParmlibStatement &statement, const ParmlibParameter &parameter);

// Replaces system symbols; returns the output length, or -1 with the error text in out.
int substitute_symbols(const SystemConfig &config, const char *text, uint32_t length, std::string &out,
                       uint32_t out_max);
