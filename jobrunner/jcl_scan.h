// The JCL scan: reads every statement of the JCL file, dispatches it to its processor, copies
// in-stream data, writes the scan messages; and frees the job's statements with their blocks.
#pragma once

#include "jobrunner/config.h"
#include "jobrunner/jcl_reader.h"

// Opens the JCL file (standard input without a name) as the job's first source and reads past a
// first "#!" line: 0 ready, 1 when it cannot be opened, 2 when it holds no card (both after their
// message; the reader is then closed). Done before the job takes a number, so that a job that
// cannot be read leaves nothing behind.
int open_jcl_input(JobContext &context, CardReader &reader);

// Reads, checks and lists the whole JCL from the opened reader, which it closes: 0 clean,
// 1 errors.
int scan_jcl(JobContext &context, SystemConfig &config, CardReader &reader);

// Parses the statement's field and runs its processor: 1 when the statement ends the JCL.
int process_statement(JobContext &context, SystemConfig &config, JclStatement &statement);
// The null statement: 1, the end of the JCL.
int check_proc_statement(JobContext &context, JclStatement &statement);

// Frees every statement of the job with the block built from it, and the JCL source.
void free_jcl_statements(JobContext &context);
