// The end of qjob after a failure in mid-job (a listing or the spool that cannot be written, a
// pipe that cannot be made): what the job has made in shared directories (in-stream files,
// temporary data sets, the SWA file) is removed first, by the clean-ups the job's stages
// register, newest first.
#pragma once

#include <functional>

// Runs the registered clean-ups and ends qjob with exit status 1; the failure has been reported.
[[noreturn]] void fail_qjob();

// A stage's clean-up stays registered until it is withdrawn (stages end in reverse order).
void push_failure_cleanup(std::function<void()> cleanup);
void pop_failure_cleanup();
