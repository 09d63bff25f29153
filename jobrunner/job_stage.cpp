// After the configuration and the job number: the JCL scan, the JESJCL listing and the exit
// status; a clean scan in run mode 0 runs the job.
#include "jobrunner/job_stage.h"

#include "jobrunner/jcl_scan.h"
#include "jobrunner/jesjcl.h"
#include "jobrunner/job_driver.h"

int scan_and_run_job(SystemConfig &config, JobContext &job) {
    int status = scan_jcl(job, config);
    if (status == 2) {
        status = 1;  // an empty JCL file
    } else if (status == 0 && job.run_mode == RUN_JOB) {
        status = run_job(job, config);
    } else if (job.run_mode != RUN_SCAN_ONLY && write_jesjcl(job, config)) {
        status = 1;
    }
    free_jcl_statements(job);
    return status;
}
