// After the configuration and the job number: the JCL scan, the JESJCL listing and the exit
// status; a clean scan in run mode 0 runs the job.
#include "jobrunner/job_stage.h"

#include "jobrunner/allocation.h"
#include "jobrunner/jcl_dd.h"
#include "jobrunner/jcl_scan.h"
#include "jobrunner/jesjcl.h"
#include "jobrunner/job_driver.h"
#include "jobrunner/job_signals.h"
#include "jobrunner/qjob_exit.h"

int scan_and_run_job(SystemConfig &config, JobContext &job) {
    // From here on a signal cancels the job in order, and a failure removes what the job made.
    catch_signals();
    push_failure_cleanup([&job] {
        remove_instream_files(job);
        remove_temporary_data_sets(job);
    });
    int status = scan_jcl(job, config);
    if (status == 2) {
        status = 1;  // an empty JCL file
    } else if (status == 0 && job.run_mode == RUN_JOB) {
        status = run_job(job, config);
    } else if (job.run_mode != RUN_SCAN_ONLY && write_jesjcl(job, config)) {
        status = 1;
    }
    pop_failure_cleanup();
    release_signals();
    free_jcl_statements(job);
    return status;
}
