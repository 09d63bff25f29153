// The JCL scan, listing and job driver that follow the configuration and the job number.
#pragma once

#include "jobrunner/config.h"

// Scans and lists the JCL and runs the job (run mode 0 with a clean scan); returns the exit status.
int scan_and_run_job(SystemConfig &config, JobContext &job);
