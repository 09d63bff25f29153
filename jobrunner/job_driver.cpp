// The job driver: job-level allocation, the step decisions by job state and COND, running
// each step (IEFBR14, the outside utilities, or an emulator on a pipe), step and job ends.
#include "jobrunner/job_driver.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include "jobrunner/allocation.h"
#include "jobrunner/jesjcl.h"
#include "jobrunner/job_logs.h"
#include "jobrunner/job_signals.h"
#include "jobrunner/qjob_exit.h"
#include "jobrunner/step_program.h"
#include "jobrunner/swa_writer.h"
#include "jobrunner/utility_steps.h"
#include "runtime/util.h"

namespace {

// Takes a scanned job from its first DD to its exit status. run_job walks the statement chain
// once: DDs ahead of the first EXEC are allocated for the job, then each EXEC gets a StepResult, a
// decision, its own allocations, a run and an end_step, and end_job closes the job. The functions
// share a JobRun: run.current is the step at hand, its status tells how far the step came, and
// run.state carries a failure on to later steps. The codes left in earlier results feed later COND
// tests.
constexpr uint32_t SYSTEM_CANCEL = 0x222;

const char *job_name(const JobRun &run) { return run.job ? run.job->job_name : ""; }

const char *step_name(const JobRun &run) { return run.current && run.current->step ? run.current->step->name : ""; }

// A COND test with the return code rc and the test's code c: true when the operator holds.
bool cond_true(const char *op, uint32_t rc, uint32_t c) {
    // The operator is read with the test's code on its left, so each comparison looks reversed: a
    // test of 4 with LT against return code 8 asks whether 4 is less than 8, computed as 8 > 4,
    // and holds.
    static const struct {
        const char *op;
        bool (*holds)(uint32_t rc, uint32_t c);
    } tests[] = {
        {"EQ", [](uint32_t rc, uint32_t c) { return rc == c; }},
        {"NE", [](uint32_t rc, uint32_t c) { return rc != c; }},
        {"GT", [](uint32_t rc, uint32_t c) { return rc < c; }},
        {"GE", [](uint32_t rc, uint32_t c) { return rc <= c; }},
        {"LT", [](uint32_t rc, uint32_t c) { return rc > c; }},
        {"LE", [](uint32_t rc, uint32_t c) { return rc >= c; }},
    };
    for (const auto &test : tests)
        if (strcmp(op, test.op) == 0) return test.holds(rc, c);
    // An operator outside the table, an empty one included, counts as a test that does not hold.
    return false;
}

// Only records the abend. The message and the change of job state follow in end_step, through
// report_abend.
void end_with_abend(JobRun &run, uint32_t code, uint32_t reason) {
    run.current->code = code;
    run.current->status = STEP_SYSTEM_ABEND;
    run.reason = reason;
}

// "%d.%.3d.%.2d%.2d%.2d" of a time shifted by the clock offset.
std::string stamp(const JobRun &run, int64_t time) {
    // tm_year counts from 1900 and tm_yday from 0, hence the additions: 1 February 2024 at
    // 09:05:07 gives 2024.032.09.05.07.
    struct tm t = *ptmTmLocal(time, run.offset);
    char text[32];
    snprintf(text, sizeof text, "%d.%.3d.%.2d%.2d%.2d", t.tm_year + 1900, t.tm_yday + 1, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

// The count is high * 10^9 + low. The low part is padded to nine digits after a high part to keep
// its place value: 3 and 25 print as 3000000025.
void append_count(std::string &line, const char *label, uint32_t high, uint32_t low) {
    char text[48];
    if (high)
        snprintf(text, sizeof text, "  %s %u%.9u", label, high, low);
    else
        snprintf(text, sizeof text, "  %s %u", label, low);
    line += text;
}

// -1 no debug, +1 debug, 0 neither.
int debug_decision(const JobContext &context, const StepBlock &step) {
    // The job-wide setting outranks the selectors. Among those the first match wins, so a step
    // selected twice follows its earlier entry; a step number of 0 means that the selector goes by
    // name.
    if (context.debug_all) return context.debug_all > 0 ? 1 : -1;
    for (const DebugSelector &selector : context.selectors) {
        bool match =
            selector.step_number ? selector.step_number == step.number : strcmp(selector.step_name, step.name) == 0;
        if (match) return selector.sense > 0 ? 1 : -1;
    }
    return 0;
}

void run_emulator(JobContext &context, SystemConfig &config, JobRun &run) {
    StepBlock &step = *run.current->step;
    int debug = debug_decision(context, step);
    // Written at the first emulator step and reused by later ones, with the path as the mark that
    // it exists; a job without emulator steps makes no SWA file. end_job closes and removes it.
    if (run.swa_path.empty()) run.swa_fd = write_swa_file(context, config, *run.job, run.swa_path);
    static bool zemxinit_set = false;
    if (!config.zemxinit.empty() && !zemxinit_set) {
        setenv("ZEMXINIT", config.zemxinit.c_str(), 1);
        zemxinit_set = true;
    }
    int fds[2];
    // O_CLOEXEC makes a descriptor vanish at exec unless the flag is cleared, yet the arguments
    // below name fds[1] and the SWA descriptor by number. run_program gets both in ProgramFiles,
    // and those numbers must stay valid in the emulator.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        fprintf(stderr, "pipe() failed: %s\n", strerror(errno));
        fail_qjob();
    }
    const char *program = config.archlvl == '1' ? "zem1" : config.archlvl == '2' ? "zem2" : "zem0";
    char group[16];
    // The modulo keeps the number at three digits: step 7 gives STEP007, and so does step 1007.
    snprintf(group, sizeof group, "STEP%.3u", step.number % 1000);
    // The emulator reads the SWA file through the descriptor qjob keeps, so that nothing put in
    // its place in the spool directory can stand in for it.
    std::vector<std::string> argv{
        config.product_dir + program,
        "-w",
        std::to_string(fds[1]),
        "-a",
        group,
        "-t",
        std::to_string(debug > 0 ? config.trace_first : config.trace_second),
        debug > 0   ? "-v"
        : debug < 0 ? "-B"
                    : "-b",
        (config.niptrace & 2) ? "-K" : "-k",
        "/dev/fd/" + std::to_string(run.swa_fd),
    };
    // Unless the step runs in batch mode, SIGINT is the debugger's interrupt key.
    run.interrupt_key = debug >= 0;
    int status = run_program(config, run, argv, ProgramFiles{fds[0], fds[1], run.swa_fd}, false);
    // Cleared once the program is gone, so that a SIGINT between steps counts as a cancel again.
    run.interrupt_key = false;
    // A status still at STEP_RUNNING means that no completion was recorded. The step then ends as
    // abend S222, with the value run_program returned as its reason.
    if (run.current->status == STEP_RUNNING) end_with_abend(run, SYSTEM_CANCEL, static_cast<uint32_t>(status));
}

}  // namespace

// 0 would read as success and 1 is the status of a JCL error, so both become 255, as does what is
// too large for an exit status: 8 stays 8, but 0x222 (546) gives 255.
int exit_status_for_code(uint32_t code) { return code >= 2 && code <= 255 ? static_cast<int>(code) : 255; }

int test_step_cond(const JobRun &run, const StepBlock &step) {
    if (step.number <= 1) return 0;
    // Each test is tried against the earlier steps, and one hit is enough. With a test of 4 LT and
    // no step given, steps that ended with 0 and 8 are compared in turn: 0 > 4 fails, 8 > 4 holds,
    // and the step is bypassed.
    for (uint32_t i = 0; i < step.cond_count && i < 8; i++) {
        for (const StepResult &result : run.results) {
            // Slots of steps not yet reached have no step block, and the step under test is in the
            // table itself; both are passed over.
            if (!result.step || result.step->number >= step.number) continue;
            if (step.cond_step[i] && result.step->number != step.cond_step[i]) continue;
            // Only a step that ended with a return code takes part; the code of an abended or
            // bypassed step is not compared.
            if (result.status == STEP_ENDED && cond_true(step.cond_op[i], result.code, step.cond_code[i])) return 1;
        }
    }
    return 0;
}

void allocate_job_dd(JobContext &context, SystemConfig &config, JobRun &run, DdBlock &dd) {
    // Written lazily, so that a job without job-level DDs gets no header. run_job clears the flags
    // before the steps, which write headers of their own.
    if (!(run.flags & RUN_ALLOC_HEADER)) {
        job_message_f(run, "QEF236I ALLOCATIONS FOR %s", job_name(run));
        run.flags |= RUN_ALLOC_HEADER;
    }
    int result = allocate_dd(context, config, run, dd);
    if (result < 0) {
        // run_job looks at the state before each DD, so this stops the remaining job-level
        // allocations, and later every step is marked as not run.
        run.state = JOB_JCL_ERROR;
    } else if (result > 0) {
        add_passed_dd(run, dd);
    }
}

void allocate_step_dd(JobContext &context, SystemConfig &config, JobRun &run, DdBlock &dd) {
    if (!(run.flags & RUN_ALLOC_HEADER)) {
        job_message_f(run, "QEF236I ALLOCATIONS FOR %s %s", job_name(run), step_name(run));
        run.flags |= RUN_ALLOC_HEADER;
    }
    // A failure moves the status off STEP_UNDECIDED, which ends the step's allocations in run_job
    // and keeps its program from starting. The DDs listed until then are still disposed of by
    // end_step.
    int result = allocate_dd(context, config, run, dd);
    if (result < 0)
        run.current->status = STEP_ALLOC_FAILED;
    else if (result > 0)
        run.step_dds.push_back(&dd);
}

void run_step(JobContext &context, SystemConfig &config, JobRun &run) {
    const char *pgm = run.current->step->pgm;
    // IEFBR14 starts no process: the step's allocations and the dispositions in end_step are its
    // whole effect.
    if (strcmp(pgm, "IEFBR14") == 0) {
        run.current->code = 0;
        run.current->status = STEP_ENDED;
    } else if (strcmp(pgm, "IEBUPDTE") == 0) {
        run_update_utility(context, config, run);
    } else if (is_binder_name(pgm)) {
        run_binder(context, config, run);
    } else {
        run_emulator(context, config, run);
    }
}

void end_step(JobContext &context, JobRun &run) {
    StepResult &result = *run.current;
    const char *job = job_name(run);
    const char *step = step_name(run);
    switch (result.status) {
    case STEP_NOT_RUN:
        // The COND wording is used only while the job itself is in order; otherwise the step was
        // skipped because of the job's state. Reason 1 is run_job's mark for COND=ONLY.
        if (run.state == JOB_NORMAL && !run.cancelled)
            job_message_f(run, "QEF202I %s %s - NOT RUN BECAUSE OF %s", job, step,
                          run.reason == 1 ? "COND=ONLY" : "CONDITION CODES");
        else
            job_message_f(run, "QEF272I %s %s - STEP WAS NOT EXECUTED", job, step);
        // run_job decides this status before it allocates, so step_dds is empty and there is
        // nothing to dispose of.
        return;
    case STEP_ENDED:
        job_message_f(run, "QEF142I %s %s - STEP WAS EXECUTED - COND CODE %.4u", job, step, result.code);
        // The JOB statement's tests apply only to a job still in normal state, so an earlier abend
        // keeps its own state and exit code. With a test of 4 LT, a step that ends with 8 stops
        // the job and leaves 8 as exit code.
        if (run.state == JOB_NORMAL && run.job) {
            for (uint32_t i = run.job->cond_count; i-- > 0;) {
                if (i < 8 && cond_true(run.job->cond_op[i], result.code, run.job->cond_code[i])) {
                    run.state = JOB_COND_MET;
                    run.exit_code = result.code;
                    break;
                }
            }
        }
        break;
    case STEP_ALLOC_FAILED:
        // The state keeps its first cause: a job that has already abended stays so when a later
        // step fails in allocation.
        if (run.state == JOB_NORMAL) run.state = JOB_JCL_ERROR;
        job_message_f(run, "QEF272I %s %s - STEP WAS NOT EXECUTED", job, step);
        break;
    case STEP_USER_ABEND:
    case STEP_SYSTEM_ABEND:
        report_abend(run);
        if (run.state == JOB_NORMAL) run.state = JOB_ABENDED;
        break;
    default: return;
    }
    // Comes after the switch, so that the run handed to dispose_data_set already holds the job
    // state this step led to.
    for (DdBlock *dd : run.step_dds) dispose_data_set(context, run, *dd);
    job_message_f(run, "QEF373I STEP %-8s START %s", step, stamp(run, result.start).c_str());
    std::string stop = "QEF374I STEP " + std::string(step);
    // 21 is the 13 characters of the prefix plus a name field of 8, which lines STOP up with START
    // above; the maximum keeps a longer name from being cut.
    stop.resize(std::max<size_t>(stop.size(), 21), ' ');
    stop += " STOP  " + stamp(run, time(nullptr));
    if (result.user_high || result.user_low) {
        append_count(stop, "USER", result.user_high, result.user_low);
        append_count(stop, "SYS", result.sys_high, result.sys_low);
        append_count(stop, "INIT", result.init_high, result.init_low);
    }
    write_job_message(run, stop.c_str());
}

int end_job(JobContext &context, SystemConfig &, JobRun &run) {
    // Without a current step, report_abend does nothing and step_name gives an empty name from
    // here on.
    run.current = nullptr;
    if (run.swa_fd >= 0) close(run.swa_fd);
    run.swa_fd = -1;
    if (!run.swa_path.empty()) eIoRemove(run.swa_path.c_str(), context.iotrace);
    // A signal that came after the last step's check still cancels the job.
    act_on_signal(run);
    // A cancelled job ends as an abended one: its data sets get their abnormal dispositions.
    if (run.cancelled && run.state == JOB_NORMAL) {
        run.state = JOB_ABENDED;
        run.exit_code = SYSTEM_CANCEL;
    }
    const char *job = job_name(run);
    int status = 0;
    switch (run.state) {
    case JOB_JCL_ERROR:
        both_logs_f(run, " QEF453I %s - JOB FAILED - JCL ERROR", job);
        status = 1;
        break;
    case JOB_COND_MET:
        both_logs_f(run, " QEF201I %s - JOB TERMINATED BECAUSE OF CONDITION CODES", job);
        status = exit_status_for_code(run.exit_code);
        break;
    case JOB_ABENDED: status = exit_status_for_code(run.exit_code); break;
    default: break;
    }
    for (DdBlock *dd : run.dds)
        if (dd) dispose_data_set(context, run, *dd);
    remove_instream_files(context);
    // One that came while the job's data sets were disposed of is named as well, before the end
    // lines; the job's end stays as it was, and qjob ends by the signal once its listings are
    // closed (release_signals).
    if (int late = recorded_signal(); late && !run.cancelled) report_cancel(run, late);
    job_message_f(run, "QEF375I JOB %-8s START %s", job, stamp(run, run.start).c_str());
    char msglevel = run.job ? run.job->msglevel_messages : '1';
    // A job in normal state with message level '0' gets no ENDED line, and its JESYSMSG is closed
    // with the remove argument set below. Any other end keeps both, whatever the level.
    if (run.state != JOB_NORMAL || msglevel != '0') {
        struct tm now = *ptmTmLocal(time(nullptr), run.offset);
        char line[80];
        snprintf(line, sizeof line, " QEF401I %s - ENDED - TIME=%.2d.%.2d.%.2d", job, now.tm_hour, now.tm_min,
                 now.tm_sec);
        write_console_message(run, line);
    }
    job_message_f(run, "QEF376I JOB %-8s STOP  %s", job, stamp(run, time(nullptr)).c_str());
    close_job_log(run.jesmsglg, run.jesmsglg_path, 0);
    close_job_log(run.jesysmsg, run.jesysmsg_path, run.state == JOB_NORMAL && msglevel == '0' ? 1 : 0);
    run.results.clear();
    // Drops the SWA cleanup pushed in run_job. It holds a reference to run_job's local JobRun and
    // must not outlive it.
    pop_failure_cleanup();
    release_signals();
    return status;
}

int run_job(JobContext &context, SystemConfig &config) {
    JobRun run;
    run.jobno = context.job_number;
    run.start = time(nullptr);
    run.offset = config.clock_offset;
    run.job = context.job;
    // A failure in mid-job removes the SWA file with the job's other files.
    push_failure_cleanup([&run] {
        if (!run.swa_path.empty()) unlink(run.swa_path.c_str());
    });
    // A start that fails removes the listings it made; the job's number stays taken (giving it
    // back could race with another job's start).
    bool jesjcl_written = false;
    push_failure_cleanup([&] {
        discard_job_logs(run);
        if (jesjcl_written) unlink(jesjcl_path(context, config).c_str());
    });
    if (!run.job || run.job->msglevel_statements != '0') {
        if (write_jesjcl(context, config)) fail_qjob();
        // Set only after success, because write_jesjcl removes a listing that it could not finish.
        jesjcl_written = true;
    }
    open_job_logs(context, config, run);
    // With the logs open the start has succeeded: a later failure keeps the listings, and only the
    // SWA cleanup stays pushed.
    pop_failure_cleanup();

    JclStatement *statement = context.elements;
    // Leaves statement at the first EXEC, where the step loop goes on, or null when the job has no
    // step.
    for (; statement && statement->type != JCL_EXEC; statement = statement->next)
        if (statement->type == JCL_DD && statement->block && run.state == JOB_NORMAL)
            allocate_job_dd(context, config, run, *static_cast<DdBlock *>(statement->block));
    // Marks where the job-level DDs end in run.dds; passed DDs come after them.
    run.passed_from = static_cast<uint32_t>(run.dds.size());
    run.flags = 0;

    // Sized once, since run.current points into the vector and growth would move the results. The
    // zeroed entries start as STEP_UNDECIDED.
    run.results.assign(context.step_count, StepResult{});
    size_t index = 0;
    for (; statement; statement = statement->next) {
        if (statement->type != JCL_EXEC || !statement->block || index >= run.results.size()) continue;
        StepResult &result = run.results[index++];
        StepBlock &step = *static_cast<StepBlock *>(statement->block);
        run.current = &result;
        run.flags &= ~(RUN_ALLOC_HEADER | RUN_ABEND_WRITTEN);
        run.stepno++;
        run.reason = 0;
        result.step = &step;
        result.start = time(nullptr);
        run.step_dds.clear();
        run.next = statement->next;
        act_on_signal(run);  // one that came between steps cancels the job

        // The order matters: a cancel, JCL error or met job COND skips the step whatever it asks
        // for, while after an abend a step with EVEN or ONLY may still run. ONLY in a job that has
        // not abended is skipped with reason 1.
        if (run.cancelled || run.state == JOB_JCL_ERROR || run.state == JOB_COND_MET) {
            result.status = STEP_NOT_RUN;
        } else if (run.state == JOB_ABENDED) {
            if (!step.cond_even_only[0]) result.status = STEP_NOT_RUN;
        } else if (strcmp(step.cond_even_only, "ONLY") == 0) {
            result.status = STEP_NOT_RUN;
            run.reason = 1;
        }
        // EVEN or ONLY does not exempt a step from its own code tests.
        if (result.status == STEP_UNDECIDED && step.cond_count > 0 && test_step_cond(run, step))
            result.status = STEP_NOT_RUN;
        // The step's DDs reach up to the next EXEC. The status is tested again for each one, so
        // the first failure ends allocation.
        for (JclStatement *dd = statement->next; dd && dd->type != JCL_EXEC; dd = dd->next)
            if (dd->type == JCL_DD && dd->block && result.status == STEP_UNDECIDED)
                allocate_step_dd(context, config, run, *static_cast<DdBlock *>(dd->block));
        if (result.status == STEP_UNDECIDED) {
            result.status = STEP_STARTED;
            run_step(context, config, run);
        }
        end_step(context, run);
    }
    return end_job(context, config, run);
}
