// The steps that run outside programs of the product directory: the library-update program
// zupdt for IEBUPDTE and the binder zbind for the binder names, each through a response file.
#pragma once

#include <string>

#include "jobrunner/job_driver.h"

// Whether the program name is one of the binder's names.
bool is_binder_name(const char *pgm);

void run_update_utility(JobContext &context, SystemConfig &config, JobRun &run);
void run_binder(JobContext &context, SystemConfig &config, JobRun &run);

// The DD's host path for a response file: "/dev/null" for NULLFILE, its path, a library
// member's file, the library's directory, or empty.
std::string get_dd_path(const DdBlock &dd);
