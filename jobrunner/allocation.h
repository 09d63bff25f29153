// Allocation of a DD before its step and its disposition after the step or the job, with the
// allocation and disposition messages in JESMSGLG.
#pragma once

#include "jobrunner/job_driver.h"

// 1 allocated and to be disposed later; 0 allocated with nothing to dispose (a dummy); -1 failed.
int allocate_dd(JobContext &context, SystemConfig &config, JobRun &run, DdBlock &dd);
// Enters a passed data set into the first free slot of the job's passed table.
void add_passed_dd(JobRun &run, DdBlock &dd);
// Applies the DD's disposition: at a step's end current of run is set, at the job's end null.
void dispose_data_set(JobContext &context, JobRun &run, DdBlock &dd);

// The DD name of messages: the label, or "name+n" for a concatenated DD.
std::string message_dd_name(const DdBlock &dd);

// Removes the files of the job's temporary data sets that its allocations created (after a
// failure in mid-job; the dispositions remove them otherwise).
void remove_temporary_data_sets(JobContext &context);
