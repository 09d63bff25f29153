// The JESJCL listing: the job's JCL as read, with the error of each bad statement.
#pragma once

#include "jobrunner/config.h"

// Writes the listing into the spool directory: 0 written, 1 when it could not be created or
// written (the error has been reported).
int write_jesjcl(JobContext &context, SystemConfig &config);
