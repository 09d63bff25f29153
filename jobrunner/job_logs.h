// The job's log listings JESYSMSG and JESMSGLG, the routing of an emulator's console lines,
// the step's completion from its END line, abend messages and the job's signal record.
#pragma once

#include <cstdint>
#include <cstdio>

#include "jobrunner/job_driver.h"

// Sets the user's home directory, creates both logs with their heads and catches signals.
// A failure ends qjob with exit status 1.
void open_job_logs(JobContext &context, SystemConfig &config, JobRun &run);
// Closes a log; removes it when remove is set. A close failure ends qjob with status 1.
void close_job_log(IoFile &file, const std::string &path, int remove);

// One line to JESMSGLG.
void write_job_message(JobRun &run, const char *text);
// One time-stamped line to JESYSMSG and "WTO: text" on standard output.
void write_console_message(JobRun &run, const char *text);
// A message with a leading blank: whole to the console, without the blank to JESMSGLG.
void write_both_logs(JobRun &run, const char *text);
// printf forms of the above, formatted in szMsgBuffer.
void job_message_f(JobRun &run, const char *format, ...) __attribute__((format(printf, 2, 3)));
void both_logs_f(JobRun &run, const char *format, ...) __attribute__((format(printf, 2, 3)));

// The current step's abend message, once per step; exit_code becomes the code.
void report_abend(JobRun &run);

// Reads console lines until end of file and records the step's completion.
void read_emulator_output(JobRun &run, FILE *stream);
// Routes one console line (without its newline).
void route_console_line(JobRun &run, const char *line);
// The value of up to count hexadecimal digits, stopping at the first other character.
uint32_t parse_hex_digits(const char *text, uint32_t count);

// SIGINT and SIGTERM are recorded (the wait for a program is interrupted); SIGPIPE ignored.
void catch_signals();
void release_signals();
// The recorded signal, 0 when none; take_signal clears it.
int recorded_signal();
int take_signal();
void clear_signal();
// Passes a recorded signal on to the running program.
void forward_signal(JobRun &run);
