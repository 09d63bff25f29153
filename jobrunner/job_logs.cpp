// The job's log listings, console-line routing, END-line parsing and abend messages.
#include "jobrunner/job_logs.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <utility>

#include <unistd.h>

#include "jobrunner/job_signals.h"
#include "jobrunner/qjob_exit.h"
#include "jobrunner/spool.h"
#include "runtime/util.h"

namespace {

// Writes the job's two logs and turns the lines of a running program into log entries and step
// results. ConsoleLines gathers raw bytes into lines, route_console_line sends each by its
// three-letter tag, and a completion line fills run.current through record_completion. Log text
// passes through put_text, where a failed write ends qjob instead of leaving a gap in the log. The
// logs must be opened by open_job_logs before the first message, and close_job_log makes the last
// check for write errors.
[[noreturn]] void write_failed(const IoFile &file) {
    fprintf(stderr, "Error writing to %s: %s\n", file.name, strerror(file.error_number));
    fail_qjob();
}

// The listings are line-buffered: a failing write may show only in the stream's error flag.
void put_text(IoFile &file, const char *text) {
    // Cleared so that an old error is not named as the cause. A stream error that leaves errno at
    // 0 is reported as EIO.
    errno = 0;
    if (eIoPuts(&file, text) != IO_OK || ferror(file.stream)) {
        if (file.status == IO_OK) file.error_number = errno ? errno : EIO;
        write_failed(file);
    }
}

// Creates a listing. Each line goes to the file as it is written, so that a killed job leaves
// its log up to its last line and a write error shows at once; the file layer's own error lines
// follow the -iotrace level.
void open_log(IoFile &file, std::string &path, const char *name, JobContext &context, SystemConfig &config) {
    make_spool_file_name(config, context, true, nullptr, nullptr, nullptr, name, path, nullptr);
    file = IoFile{};
    // The name is borrowed from path, so path must stay alive and unchanged as long as the file
    // uses it; both are members of the same JobRun.
    file.name = path.c_str();
    file.mode = IO_MODE_WRITE;
    file.level = context.iotrace ? context.iotrace : IO_TRACE_ERRORS;
    if (create_spool_file(file, false)) fail_qjob();
    // setvbuf is valid only before the first operation on the stream, so it has to stand ahead of
    // any log text.
    setvbuf(file.stream, nullptr, _IOLBF, 0);
    file.level = context.iotrace;
}

// An entry for the user wins over the "*" entry, wherever they stand in the list. If the chosen
// entry has no home or an empty one, the search does not go on: user ABC gets /home/ABC/.
void set_home_dir(JobContext &context, SystemConfig &config, const char *user) {
    const UserHome *found = nullptr;
    for (const UserHome &entry : config.users)
        if (entry.name == user) {
            found = &entry;
            break;
        }
    if (!found)
        for (const UserHome &entry : config.users)
            if (entry.name == "*") {
                found = &entry;
                break;
            }
    if (found && found->has_home && !found->home.empty())
        context.home_dir = found->home;
    else
        context.home_dir = std::string("/home/") + user + "/";
}

const char *job_name(const JobRun &run) { return run.job ? run.job->job_name : ""; }

// Digits of a decimal count ended by a blank or the end; false when malformed.
bool read_decimal(const char *&text, uint32_t max_digits, uint32_t &value) {
    uint32_t digits = 0;
    uint64_t sum = 0;
    while (*text >= '0' && *text <= '9') {
        // The limit also keeps the 64-bit sum from overflowing; callers allow at most ten digits.
        if (++digits > max_digits) return false;
        sum = sum * 10 + static_cast<uint64_t>(*text++ - '0');
    }
    // Ten digits can exceed 32 bits: 4294967295 is accepted, 4294967296 refused. So is a number
    // run together with other text, such as 12x.
    if (digits == 0 || sum > UINT32_MAX || (*text != ' ' && *text != '\0')) return false;
    value = static_cast<uint32_t>(sum);
    return true;
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The USER, SYS and INIT counts after a completion.
void read_counts(StepResult &result, const char *text) {
    uint32_t *fields[3][2] = {{&result.user_high, &result.user_low},
                              {&result.sys_high, &result.sys_low},
                              {&result.init_high, &result.init_low}};
    // The counts are taken in this order, and the first missing or malformed one ends the reading;
    // those already stored stay, the rest keep their earlier values.
    for (auto &field : fields) {
        if (*text != ' ') return;
        while (*text == ' ') text++;
        const char *digits = text;
        while (*text >= '0' && *text <= '9') text++;
        size_t length = static_cast<size_t>(text - digits);
        if (length == 0 || (*text != ' ' && *text != '\0')) return;
        // The part above 10^9 keeps its leading digits (at most 9 of them are kept).
        uint32_t high = 0, low = 0;
        // The last nine digits form the low part: for 12345678901 the split is 2, which gives high
        // 12 and low 345678901.
        size_t split = length > 9 ? length - 9 : 0;
        for (size_t i = split > 9 ? split - 9 : 0; i < split; i++)
            high = high * 10 + static_cast<uint32_t>(digits[i] - '0');
        for (size_t i = split; i < length; i++) low = low * 10 + static_cast<uint32_t>(digits[i] - '0');
        *field[0] = high;
        *field[1] = low;
    }
}

// An "END: " line: true when it is a well-formed completion (then recorded).
bool record_completion(JobRun &run, const char *line) {
    StepResult *result = run.current;
    // Skips the five characters of "END: "; the caller has checked them.
    const char *text = line + 5;
    uint32_t value = 0;
    // Three forms are accepted: a decimal return code, S or U with three hex digits, a dash and a
    // decimal reason, and W with three hex digits. The checks run left to right and a terminator
    // is no hex digit, so a short line is not read past its end.
    if (*text >= '0' && *text <= '9') {
        if (!read_decimal(text, 9, value)) return false;
        if (result) {
            result->code = value;
            result->status = STEP_ENDED;
        }
    } else if ((*text == 'S' || *text == 'U') && is_hex(text[1]) && is_hex(text[2]) && is_hex(text[3]) &&
               text[4] == '-') {
        char kind = *text;
        uint32_t code = parse_hex_digits(text + 1, 3);
        // Steps over the letter, three digits and dash. The reason is read as decimal but logged
        // in hex: S222-12 gives code 0x222 and REASON=0000000C.
        text += 5;
        if (!read_decimal(text, 10, value)) return false;
        if (result) {
            result->code = code;
            result->status = kind == 'S' ? STEP_SYSTEM_ABEND : STEP_USER_ABEND;
            run.reason = value;
            // Reported at once, so that the message stands in the logs where the abend arrived;
            // the flag it sets keeps end_step from writing it again.
            report_abend(run);
        }
    } else if (*text == 'W' && is_hex(text[1]) && is_hex(text[2]) && is_hex(text[3]) &&
               (text[4] == ' ' || text[4] == '\0')) {
        if (result) {
            // A wait state is kept as a system abend with a fixed code and the wait code as
            // reason. Its abend message is left to end_step and so follows the line written below.
            result->code = WAIT_STATE_CODE;
            result->status = STEP_SYSTEM_ABEND;
            run.reason = parse_hex_digits(text + 1, 3);
        }
        both_logs_f(run, " Emulator wait state X'%.3s'", text + 1);
        text += 4;
    } else {
        return false;
    }
    // Each branch leaves text at a blank or at the end of the line, which is where read_counts has
    // to start.
    if (result) read_counts(*result, text);
    return true;
}

}  // namespace

void open_job_logs(JobContext &context, SystemConfig &config, JobRun &run) {
    if (!config.root_dir.empty()) set_home_dir(context, config, run.job ? run.job->user : "");
    open_log(run.jesysmsg, run.jesysmsg_path, "JESYSMSG", context, config);
    open_log(run.jesmsglg, run.jesmsglg_path, "JESMSGLG", context, config);

    // The title line uses the real local time, with offset 0; the job's own lines use the shifted
    // clock.
    struct tm now = *ptmTmLocal(config.start_time, 0);
    snprintf(szMsgBuffer, sizeof szMsgBuffer, "%d/%.2d/%.2d %.2d:%.2d:%.2d QLC010I %s - version 3.0.09\n",
             now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec,
             config.product_title.c_str());
    put_text(run.jesysmsg, szMsgBuffer);
    if (config.clock_offset != 0) {
        char utc[64], local[64];
        struct tm t = *ptmTmUtc(config.start_time, config.clock_offset);
        snprintf(utc, sizeof utc, "DATE=%d.%.3d,CLOCK=%.2d.%.2d.%.2d", t.tm_year + 1900, t.tm_yday + 1, t.tm_hour,
                 t.tm_min, t.tm_sec);
        t = *ptmTmLocal(config.start_time, config.clock_offset);
        snprintf(local, sizeof local, "DATE=%d.%.3d,CLOCK=%.2d.%.2d.%.2d", t.tm_year + 1900, t.tm_yday + 1, t.tm_hour,
                 t.tm_min, t.tm_sec);
        snprintf(szMsgBuffer, sizeof szMsgBuffer,
                 "                    QEA888I   UTC %s\n                            LOCAL %s\n", utc, local);
        put_text(run.jesysmsg, szMsgBuffer);
    }
    snprintf(szMsgBuffer, sizeof szMsgBuffer, "                    QEF000I JOB %.5u SUBMITTED\n", run.jobno);
    put_text(run.jesysmsg, szMsgBuffer);
    struct tm start = *ptmTmLocal(run.start, run.offset);
    char line[80];
    snprintf(line, sizeof line, " QEF403I %s - STARTED - TIME=%.2d.%.2d.%.2d", job_name(run), start.tm_hour,
             start.tm_min, start.tm_sec);
    write_console_message(run, line);
}

void discard_job_logs(JobRun &run) {
    for (auto [file, path] :
         {std::pair{&run.jesysmsg, &run.jesysmsg_path}, std::pair{&run.jesmsglg, &run.jesmsglg_path}}) {
        if (!file->stream) continue;  // not created by this job
        // A plain fclose with its result ignored: the file is deleted next, so a write error no
        // longer matters.
        fclose(file->stream);
        // The null stream marks the log as closed, so a later close_job_log or a second call
        // passes it by.
        file->stream = nullptr;
        unlink(path->c_str());
    }
}

void close_job_log(IoFile &file, const std::string &path, int remove) {
    if (!file.stream) return;
    // Buffered text may fail only at the close, so this is the last chance to notice a cut log.
    // For a log that is being removed the failure is ignored.
    if (eIoClose(&file, remove) != IO_OK && !remove) {
        fprintf(stderr, "Error writing to %s: %s\n", path.c_str(), strerror(file.error_number));
        fail_qjob();
    }
}

void write_job_message(JobRun &run, const char *text) {
    put_text(run.jesmsglg, text);
    put_text(run.jesmsglg, "\n");
}

// One call serves two readers: JESYSMSG gets the text behind the time and job name, standard
// output gets it behind "WTO: ". JESMSGLG is left alone.
void write_console_message(JobRun &run, const char *text) {
    struct tm now = *ptmTmLocal(time(nullptr), run.offset);
    char stamp[16];
    snprintf(stamp, sizeof stamp, "%.2d.%.2d.%.2d ", now.tm_hour, now.tm_min, now.tm_sec);
    put_text(run.jesysmsg, stamp);
    put_text(run.jesysmsg, job_name(run));
    put_text(run.jesysmsg, " ");
    put_text(run.jesysmsg, text);
    put_text(run.jesysmsg, "\n");
    printf("WTO: %s\n", text);
}

void write_both_logs(JobRun &run, const char *text) {
    write_console_message(run, text);
    // Console texts start with a blank, which is dropped here so that JESMSGLG messages begin in
    // the first column.
    write_job_message(run, *text == ' ' ? text + 1 : text);
}

void job_message_f(JobRun &run, const char *format, ...) {
    // Text beyond 1023 characters is cut by vsnprintf.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    write_job_message(run, text);
}

void both_logs_f(JobRun &run, const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    write_both_logs(run, text);
}

void report_abend(JobRun &run) {
    StepResult *result = run.current;
    // Both the END line and end_step may ask for the message, and the flag lets only the first one
    // through. run_job clears it for each step.
    if (!result || (run.flags & RUN_ABEND_WRITTEN)) return;
    run.flags |= RUN_ABEND_WRITTEN;
    const char *step = result->step ? result->step->name : "";
    // A user code is logged in decimal although the END line carries it in hex: U064 becomes
    // U0100. A system code stays in hex.
    if (result->status == STEP_USER_ABEND)
        both_logs_f(run, " QEF450I %s %s - ABEND U%.4u REASON=%.8X", job_name(run), step, result->code, run.reason);
    else
        both_logs_f(run, " QEF450I %s %s - ABEND S%.3X REASON=%.8X", job_name(run), step, result->code, run.reason);
    // Becomes qjob's exit status in end_job: S0C7 gives 199. A later step that abends as well
    // replaces it.
    run.exit_code = result->code;
}

void report_cancel(JobRun &run, int signal) {
    both_logs_f(run, " QEF455I %s - JOB CANCELLED BY %s", job_name(run), signal_name(signal));
    fprintf(stderr, "qjob: job %s cancelled by %s.\n", job_name(run), signal_name(signal));
}

// Stops at the first character that is no hex digit, and gives 0 if there is none. The mask 0x5F
// folds lower case to upper; "0C7" goes through 0 and 12 to 12 * 16 + 7 = 199.
uint32_t parse_hex_digits(const char *text, uint32_t count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count && is_hex(text[i]); i++) {
        char c = text[i];
        uint32_t digit = c <= '9' ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>((c & 0x5F) - 'A' + 10);
        value = value * 16 + digit;
    }
    return value;
}

namespace {

// Where a tagged console line goes: its text (from the fifth character) to the console log and
// standard output, its message (from the sixth) to JESMSGLG and or to standard output alone.
struct ConsoleRoute {
    const char *tag;
    bool console;
    bool job_log;
    bool terminal;
};

const ConsoleRoute CONSOLE_ROUTES[] = {
    {"WTO", true, true, false},
    {"CON", true, false, false},
    {"LOG", false, true, false},
    {"TSO", false, true, true},
};

}  // namespace

void route_console_line(JobRun &run, const char *line) {
    size_t length = strlen(line);
    // The length is tested first, so that positions 3 and 4 exist and at least one character of
    // message follows them.
    bool tagged = length > 5 && line[3] == ':' && (line[4] == ' ' || line[4] == '*');
    if (!tagged) {
        write_job_message(run, line);
        return;
    }
    // The text keeps the blank or asterisk and the message drops it: "WTO:*HELLO" puts "*HELLO" on
    // the console and "HELLO" in JESMSGLG.
    const char *text = line + 4;
    const char *message = line + 5;
    for (const ConsoleRoute &route : CONSOLE_ROUTES) {
        if (memcmp(line, route.tag, 3) != 0) continue;
        if (route.console) write_console_message(run, text);
        if (route.job_log) write_job_message(run, message);
        if (route.terminal) printf("%s\n", message);
        return;
    }
    // A tag that is not known is treated like no tag, and the line is logged whole.
    if (memcmp(line, "END", 3) != 0) {
        write_job_message(run, line);
    } else if (line[4] != ' ' || !record_completion(run, line)) {
        // An END line that cannot be read leaves the step's result untouched, but is shown in both
        // logs.
        write_console_message(run, line);
        write_job_message(run, line);
    }
}

// A line may arrive in several calls: "WTO: A" and then "BC" with a newline are routed once, as
// "WTO: ABC".
void ConsoleLines::add(JobRun &run, const char *data, size_t size) {
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '\n') {
            route_pending(run);
            continue;
        }
        pending += data[i];
        // Bounds the memory that output without newlines can take. The rest of such a line is
        // routed as a line of its own, judged by its own first characters.
        if (pending.size() == MAX_PIECE) route_pending(run);
    }
}

// Needed after the last add, or a final line without a newline would be lost.
void ConsoleLines::finish(JobRun &run) { route_pending(run); }

void ConsoleLines::route_pending(JobRun &run) {
    // Empty lines are dropped here, which also makes finish harmless when nothing is pending.
    if (!pending.empty()) route_console_line(run, pending.c_str());
    pending.clear();
}
