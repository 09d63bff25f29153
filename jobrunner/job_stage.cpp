// After the configuration: the JCL input, the job number, the JCL scan, the JESJCL listing and
// the exit status; a clean scan in run mode 0 runs the job.
#include "jobrunner/job_stage.h"

#include "jobrunner/allocation.h"
#include "jobrunner/jcl_dd.h"
#include "jobrunner/jcl_scan.h"
#include "jobrunner/jesjcl.h"
#include "jobrunner/job_driver.h"
#include "jobrunner/job_signals.h"
#include "jobrunner/qjob_exit.h"
#include "jobrunner/spool.h"

#include <cstdio>

int scan_and_run_job(SystemConfig &config, JobContext &job) {
    // The input is checked first: a job that cannot be read takes no number and leaves no listing.
    CardReader reader;
    int status = open_jcl_input(job, reader);
    if (status == 0 && job.run_mode == RUN_JOB) {
        job.job_number = next_job_number(config, config.niptrace);
        if (job.job_number == 0) {
            close_card_reader(reader);
            status = 1;
        } else {
            printf("QEF000I JOB %.5u SUBMITTED\n", job.job_number);
        }
    }
    if (status != 0) {
        free_jcl_statements(job);
        return 1;
    }

    // From here on a signal cancels the job in order, and a failure removes what the job made.
    catch_signals();
    push_failure_cleanup([&job] {
        remove_instream_files(job);
        remove_temporary_data_sets(job);
    });
    status = scan_jcl(job, config, reader);
    if (status == 0 && job.run_mode == RUN_JOB) {
        status = run_job(job, config);
    } else if (job.run_mode != RUN_SCAN_ONLY && write_jesjcl(job, config)) {
        status = 1;
    }
    pop_failure_cleanup();
    release_signals();
    free_jcl_statements(job);
    return status;
}
