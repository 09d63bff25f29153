// The job's log listings JESYSMSG and JESMSGLG, the routing of an emulator's console lines,
// the step's completion from its END line, and abend messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "jobrunner/job_driver.h"

// Sets the user's home directory and creates both logs with their heads. A failure ends qjob
// with exit status 1.
void open_job_logs(JobContext &context, SystemConfig &config, JobRun &run);
// Closes and removes the logs that open_job_logs created, whatever state they are in.
void discard_job_logs(JobRun &run);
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
// The job's cancel by a signal, named in both logs and on standard error.
void report_cancel(JobRun &run, int signal);

// Routes one console line (without its newline).
void route_console_line(JobRun &run, const char *line);
// The value of up to count hexadecimal digits, stopping at the first other character.
uint32_t parse_hex_digits(const char *text, uint32_t count);

// Console lines as they arrive on a program's pipe: each is routed when its newline arrives; a
// line longer than 255 characters comes in pieces of 255; empty lines are skipped.
class ConsoleLines {
public:
    void add(JobRun &run, const char *data, size_t size);
    // Routes what is left when the pipe ends.
    void finish(JobRun &run);

private:
    static constexpr size_t MAX_PIECE = 255;
    void route_pending(JobRun &run);
    std::string pending;
};
