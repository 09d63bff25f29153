// The job driver's records (JobRun, StepResult, JobState) and the driver's operations: step
// decisions, allocation tables, running programs, step and job ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include "jobrunner/config.h"
#include "jobrunner/jcl_dd.h"
#include "jobrunner/jcl_job_exec.h"
#include "runtime/io.h"

enum JobState : uint32_t {
    JOB_NORMAL = 0,
    JOB_JCL_ERROR = 1,  // a DD could not be allocated
    JOB_ABENDED = 2,
    JOB_COND_MET = 3,  // the JOB statement's COND test was satisfied
};

enum StepStatus : uint32_t {
    STEP_UNDECIDED = 0,
    STEP_NOT_RUN = 1,
    STEP_STARTED = 2,
    STEP_RUNNING = 3,
    STEP_ENDED = 4,  // ended with a return code
    STEP_ALLOC_FAILED = 5,
    STEP_USER_ABEND = 6,
    STEP_SYSTEM_ABEND = 7,
};

constexpr uint32_t WAIT_STATE_CODE = 0xDED;

struct StepResult {
    int64_t start;
    StepBlock *step;
    uint32_t code;
    uint32_t user_high, user_low, sys_high, sys_low, init_high, init_low;
    uint32_t status;  // StepStatus
};

constexpr uint32_t RUN_ALLOC_HEADER = 1;   // the allocation header has been written
constexpr uint32_t RUN_ABEND_WRITTEN = 2;  // the step's abend message has been written

struct JobRun {
    int64_t start = 0;
    int32_t offset = 0;
    std::vector<StepResult> results;
    StepResult *current = nullptr;
    std::vector<DdBlock *> dds;       // job-level DDs, then passed DDs; null slots are free
    std::vector<DdBlock *> step_dds;  // the DDs allocated for the current step
    JobBlock *job = nullptr;
    JclStatement *next = nullptr;  // the element after the current EXEC statement
    IoFile jesysmsg{}, jesmsglg{};
    uint32_t passed_from = 0;
    uint32_t jobno = 0;
    uint32_t stepno = 0;
    uint32_t reason = 0;
    uint32_t exit_code = 0;
    uint32_t flags = 0;
    JobState state = JOB_NORMAL;
    pid_t child = 0;             // the running program, 0 when none
    bool interrupt_key = false;  // SIGINT is the running program's interrupt key (a debuggable step)
    bool cancelled = false;      // by SIGTERM, SIGHUP, or SIGINT outside a debuggable step
    int swa_fd = -1;             // the SWA file, kept open for the emulator steps
    std::string jesysmsg_path, jesmsglg_path, swa_path;
};

// Runs the scanned job; returns qjob's exit status.
int run_job(JobContext &context, SystemConfig &config);

// 1 when one of the step's COND tests is true (the step is bypassed).
int test_step_cond(const JobRun &run, const StepBlock &step);

void allocate_job_dd(JobContext &context, SystemConfig &config, JobRun &run, DdBlock &dd);
void allocate_step_dd(JobContext &context, SystemConfig &config, JobRun &run, DdBlock &dd);
void run_step(JobContext &context, SystemConfig &config, JobRun &run);

void end_step(JobContext &context, JobRun &run);
int end_job(JobContext &context, SystemConfig &config, JobRun &run);

// qjob's exit status for an abend or JOB COND code: the code within 2-255, else 255.
int exit_status_for_code(uint32_t code);
