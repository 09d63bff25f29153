// The JOB and EXEC statements and their blocks.
#pragma once

#include <cstdint>

#include "jobrunner/config.h"
#include "jobrunner/jcl_reader.h"

// The JOB statement's block. Numbers are -1 when not given unless said otherwise; texts are
// terminated and empty when not given.
struct JobBlock {
    JclStatement *joblib;  // the JOBLIB DD statement
    uint32_t dd_count;     // job-level DDs (before the first EXEC)
    int32_t bytes, cards, lines;
    uint32_t memlimit;  // 0 when not given
    int32_t pages;
    uint32_t region;  // 0 when not given
    int32_t time_minutes, time_seconds;
    int32_t ccsid;
    int32_t perform;
    int32_t prty;
    uint32_t cond_count;    // 0-8
    uint32_t cond_code[8];  // 0-4095
    char cond_op[8][3];     // EQ, NE, LE, LT, GE, GT
    char job_name[9];
    char account[144];
    char programmer[21];
    char addrspc[5];                        // "VIRT" or "REAL"
    char bytes_action[8], cards_action[8];  // "CANCEL", "DUMP" or "WARNING"
    char job_class;                         // default 'A'
    char group[9];
    char lines_action[8];
    char memlimit_unit;        // 'M', 'G', 'T', 'P'; 'U' for NOLIMIT
    char msgclass;             // default 'A'
    char msglevel_statements;  // '0'-'2', default '1'
    char msglevel_messages;    // '0'-'1', default '1'
    char notify[18];
    char pages_action[8];
    char rd[4];        // "R", "NC", "NR" or "RNC"
    char region_unit;  // 'K' or 'M'
    char seclabel[9];
    char time_text[8];  // "NOLIMIT" or "MAXIMUM"
    char typrun[8];     // "COPY", "HOLD", "JCLHOLD" or "SCAN"
    char user[9];
};

// One EXEC statement's block.
struct StepBlock {
    JclStatement *steplib;      // the step's STEPLIB DD statement, or the job's JOBLIB
    uint32_t first_dd;          // number of the step's first DD
    uint32_t dd_count;          // the step's DDs
    uint32_t memlimit, region;  // 0 when not given
    int32_t time_minutes, time_seconds, ccsid, dynambr, perform;  // -1 when not given
    uint32_t number;                                              // step number, 1-based
    uint32_t cond_count;                                          // 0-8
    uint32_t cond_code[8];                                        // 0-4095
    uint32_t cond_step[8];                                        // the step the test names, 0 = every earlier step
    char cond_op[8][3];
    char cond_stepname[8][18];  // as written
    char name[9];               // the step's label, empty when none
    char account[144];
    char addrspc[5];
    char memlimit_unit;
    char pgm[29];
    char cond_even_only[5];  // "EVEN" or "ONLY", empty when neither
    char parm[101];
    char rd[4];
    char region_unit;
    char time_text[8];
};

void process_job_statement(JobContext &context, SystemConfig &config, JclStatement &statement);
void process_exec_statement(JobContext &context, JclStatement &statement);

// The EXEC statement of an earlier step with that name, or null.
JclStatement *find_step_name(JobContext &context, const char *name);

// TIME=minutes, (minutes,seconds), NOLIMIT or MAXIMUM: 0 valid, 1 invalid. text gets the word
// (8 bytes).
int parse_time_value(const JclStatement &statement, uint32_t index, int32_t &minutes, int32_t &seconds, char *text);
// BYTES, CARDS, LINES, PAGES: n or (n[,action]): 0 valid, 1 invalid. action gets the word
// (8 bytes).
int parse_output_limit(const JclStatement &statement, uint32_t index, int32_t maximum, int32_t &value, char *action);

void free_job_block(JobBlock *job);
void free_step_block(StepBlock *step);
