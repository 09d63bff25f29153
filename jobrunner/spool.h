// Spool file names and the job number kept in "jesjobno.ini" in the spool directory.
#pragma once

#include "jobrunner/config.h"

#include <string>

// The next job number (1-9999), or 0 when none could be taken (the error is reported).
uint32_t next_job_number(SystemConfig &config, uint32_t niptrace);

// The spool path of a job's file: "JOB%.5u[.step[.procstep][.dd]].(listing|I%.7u)" lower-cased,
// with ".lst" or ".tmp".  Returns the length of the full path; name gets the name before
// lower-casing when given.
size_t make_spool_file_name(const SystemConfig &config, const JobContext &job, bool listing, const char *step_name,
                            const char *procstep_name, const char *dd_name, const char *listing_name, std::string &path,
                            std::string *name);
