// Stand-in for the JCL scan and the job driver until they are built: says so and fails.
#include "jobrunner/job_stage.h"

#include <cstdio>

int scan_and_run_job(SystemConfig& config, JobContext&)
{
    fprintf(stderr, "%s: the JCL scan and the job driver are not built yet; the job was not run.\n",
            config.program_name.c_str());
    return 1;
}
