// What follows the configuration: the JCL input, the job number, the JCL scan and listing, and
// the job driver.
#pragma once

#include "jobrunner/config.h"

// Opens the JCL, takes the job number (run mode 0), scans and lists the JCL and runs the job
// (run mode 0 with a clean scan); returns the exit status.
int scan_and_run_job(SystemConfig &config, JobContext &job);
