// The JESJCL listing: the job's JCL as read, with the error of each bad statement.
#pragma once

#include "jobrunner/config.h"

// Writes the listing into the spool directory: 0 written, 1 when it could not be created or
// written (the error has been reported; a listing cut short is removed).
int write_jesjcl(JobContext &context, SystemConfig &config);
// The listing's path in the spool directory.
std::string jesjcl_path(const JobContext &context, const SystemConfig &config);
