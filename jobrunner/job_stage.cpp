// After the configuration and the job number: the JCL scan, the JESJCL listing and the exit
// status. Running the job's steps is not built yet; a job that would run says so and fails.
#include "jobrunner/job_stage.h"

#include <cstdio>

#include "jobrunner/jcl_job_exec.h"
#include "jobrunner/jcl_reader.h"
#include "jobrunner/jesjcl.h"

int scan_and_run_job(SystemConfig &config, JobContext &job)
{
    int status = scan_jcl(job, config);
    if (status == 2) {
        status = 1;  // an empty JCL file
    } else if (status == 0 && job.run_mode == RUN_JOB) {
        fprintf(stderr, "%s: running jobs is not built yet; job %s was not run.\n",
                config.program_name.c_str(), job.job ? job.job->job_name : "");
        remove_instream_files(job);
        status = 1;
    } else if (job.run_mode != RUN_SCAN_ONLY && write_jesjcl(job, config)) {
        status = 1;
    }
    free_jcl_statements(job);
    return status;
}
