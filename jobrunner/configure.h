// The configuration driver: every configuration step in its order.
#pragma once

#include "jobrunner/config.h"

// Reads the whole configuration; the first failure (already reported) ends it with 1.
int configure_system(SystemConfig &config);
