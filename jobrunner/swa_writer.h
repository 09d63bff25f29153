// The SWA file writer: the whole item tree of a job (INIT, every DD and every step) built in
// storage from the configuration and the scanned JCL, then written in one pass.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "jobrunner/config.h"
#include "jobrunner/jcl_dd.h"
#include "jobrunner/jcl_job_exec.h"
#include "runtime/swa_format.h"

// The data of the items of one file; it lives until the file has been written.
using SwaBuffers = std::list<std::string>;

// Writes the job's SWA file into the spool directory and puts its path into path; returns a
// read-only descriptor of the file written (close-on-exec), which the emulator steps are handed.
// A failed create, write or close removes the partial file and ends qjob with exit status 1.
int write_swa_file(JobContext &context, SystemConfig &config, JobBlock &job, std::string &path);

void swa_build_init(SwaItem *item, SwaBuffers &buffers, JobContext &context, SystemConfig &config, JobBlock &job);
void swa_build_step(SwaItem *item, SwaBuffers &buffers, StepBlock &step, JobBlock &job);
void swa_build_dd(SwaItem *item, SwaBuffers &buffers, const DdBlock &dd);
