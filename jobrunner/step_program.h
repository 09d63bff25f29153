// The program of a step: started with fork and execvp, its console lines read from its pipe
// while it runs, signals acted on as they arrive, and its end waited for.
#pragma once

#include <string>
#include <vector>

#include "jobrunner/config.h"
#include "jobrunner/job_driver.h"

// The descriptors a program gets besides the standard ones; -1 when none.
struct ProgramFiles {
    int console_read = -1;   // our end of the console pipe (closed here)
    int console_write = -1;  // the program's end, inherited (closed here after the start)
    int inherited = -1;      // a file the program reads by its descriptor (the SWA file)
};

// Starts the program (argv[0] is its path), routes its console lines until the pipe ends and
// waits for it. With outside set, a program that cannot be started or is ended by a signal ends
// the step with S806 or S222, and its exit status is the step's return code. Returns the wait
// status, or the error number after a fork failure.
int run_program(SystemConfig &config, JobRun &run, std::vector<std::string> &argv, const ProgramFiles &files,
                bool outside);

// Acts on a recorded SIGINT, SIGTERM or SIGHUP: SIGINT at a step whose program takes it as its
// interrupt key is passed on to it; any other cancels the job: the cancel is reported, the running
// program is ended and the rest of the job is bypassed.
void act_on_signal(JobRun &run);
