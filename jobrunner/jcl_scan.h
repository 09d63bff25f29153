// The JCL scan: reads every statement of the JCL file, dispatches it to its processor, copies
// in-stream data, writes the scan messages; and frees the job's statements with their blocks.
#pragma once

#include "jobrunner/config.h"
#include "jobrunner/jcl_reader.h"

// Reads, checks and lists the whole JCL: 0 clean, 1 errors or an unreadable JCL file,
// 2 an empty JCL file (the program then ends with status 1).
int scan_jcl(JobContext &context, SystemConfig &config);

// Parses the statement's field and runs its processor: 1 when the statement ends the JCL.
int process_statement(JobContext &context, SystemConfig &config, JclStatement &statement);
// The null statement: 1, the end of the JCL.
int check_proc_statement(JobContext &context, JclStatement &statement);

// Frees every statement of the job with the block built from it, and the JCL source.
void free_jcl_statements(JobContext &context);
