// Spool file names, the creation of a job's files in the spool directory, and the job number
// kept in "jesjobno.ini" there.
#pragma once

#include "jobrunner/config.h"
#include "runtime/io.h"

#include <string>

// The next job number (1-9999) whose listings are not in the spool directory, or 0 when none
// could be taken (the error is reported).
uint32_t next_job_number(SystemConfig &config, uint32_t niptrace);

// The spool path of a job's file: "JOB%.5u[.step[.procstep][.dd]].(listing|I%.7u)" lower-cased,
// with ".lst" or ".tmp".  Returns the length of the full path; name gets the name before
// lower-casing when given.
size_t make_spool_file_name(const SystemConfig &config, const JobContext &job, bool listing, const char *step_name,
                            const char *procstep_name, const char *dd_name, const char *listing_name, std::string &path,
                            std::string *name);

// Creates file.name for writing (text or binary by file.binary) without following a link planted
// in the shared directory: a stale entry of the name is removed, then the file is created
// exclusively, with permissions 0600 when private, else 0666 less the umask. The open is traced
// at file.level as the file layer traces it. 0, or 1 after the error line.
int create_spool_file(IoFile &file, bool private_file);
