// qjob: runs a JCL job from its configuration to its listings.
#include "jobrunner/config.h"
#include "jobrunner/job_stage.h"

int main(int, char**)
{
    SystemConfig config;
    JobContext job;
    config.program_name = "qjob";
    return scan_and_run_job(config, job);
}
