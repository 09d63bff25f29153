// Running a step's program. While it runs, qjob waits in one poll on the console pipe and the
// signal wake-up pipe, so that a signal is acted on at once whether qjob was idle or busy
// routing console lines; the program is asked to end when qjob dies.
#include "jobrunner/step_program.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "jobrunner/job_logs.h"
#include "jobrunner/job_signals.h"

namespace {

constexpr uint32_t SYSTEM_CANCEL = 0x222;
constexpr uint32_t SYSTEM_FETCH_FAILED = 0x106;
constexpr uint32_t SYSTEM_NOT_FOUND = 0x806;

void end_with_abend(JobRun &run, uint32_t code, uint32_t reason) {
    run.current->code = code;
    run.current->status = STEP_SYSTEM_ABEND;
    run.reason = reason;
}

[[noreturn]] void start_child(const ProgramFiles &files, std::vector<char *> &vector, pid_t parent, int report,
                              const sigset_t &signals) {
    default_signals_in_child(signals);
    // The program ends with qjob, however qjob ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    if (files.console_read >= 0) close(files.console_read);
    for (int fd : {files.console_write, files.inherited})
        if (fd >= 0) fcntl(fd, F_SETFD, 0);
    signal(SIGPIPE, SIG_DFL);
    execvp(vector[0], vector.data());
    int error = errno;
    if (report >= 0) {
        ssize_t ignored = write(report, &error, sizeof error);
        (void)ignored;
    }
    fprintf(stderr, "execvp(%s) failed: %s\n", vector[0], strerror(error));
    fflush(stderr);
    _exit(error);
}

// Reads the console pipe until it ends and the program has ended; false when the program was
// lost (waitpid failed).
bool follow_program(JobRun &run, pid_t child, int console, int &status) {
    ConsoleLines lines;
    bool reaped = false;
    char buffer[4096];
    for (;;) {
        act_on_signal(run);
        if (!reaped) {
            pid_t got = waitpid(child, &status, WNOHANG);
            if (got == child) {
                reaped = true;
                run.child = 0;  // nothing more to signal
            }
            if (got < 0 && errno != EINTR) return false;
        }
        if (reaped && console < 0) return true;
        // Without the wake-up pipe (signals not caught) the program's end is looked for now and then.
        int wakeup = signal_wakeup_fd();
        pollfd fds[2] = {{wakeup, POLLIN, 0}, {console, POLLIN, 0}};
        if (poll(fds, console >= 0 ? 2 : 1, wakeup >= 0 ? -1 : 20) < 0 && errno != EINTR) return false;
        drain_signal_wakeups();
        if (console < 0 || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t got = read(console, buffer, sizeof buffer);
        if (got > 0) {
            lines.add(run, buffer, static_cast<size_t>(got));
            continue;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got < 0) fprintf(stderr, "Error reading from pipe: %s\n", strerror(errno));
        lines.finish(run);
        close(console);
        console = -1;
    }
}

}  // namespace

void act_on_signal(JobRun &run) {
    int number = take_signal();
    if (!number) return;
    if (number == SIGINT && run.child > 0 && run.interrupt_key) {
        kill(run.child, SIGINT);
        return;
    }
    // The cancel is reported once, whenever it comes: in a step, between steps or after the last.
    if (!run.cancelled) report_cancel(run, number);
    run.cancelled = true;
    if (run.child > 0) kill(run.child, number == SIGINT ? SIGINT : SIGTERM);
}

int run_program(SystemConfig &config, JobRun &run, std::vector<std::string> &argv, const ProgramFiles &files,
                bool outside) {
    if (config.niptrace & 1)
        for (size_t i = 0; i < argv.size(); i++)
            fprintf(stderr, "argv[%d] = %s\n", static_cast<int>(i), argv[i].c_str());
    std::vector<char *> vector;
    for (std::string &argument : argv) vector.push_back(argument.data());
    vector.push_back(nullptr);

    // The child reports a failed exec on this pipe; a successful exec closes it.
    int report[2] = {-1, -1};
    if (pipe2(report, O_CLOEXEC) != 0) report[0] = report[1] = -1;
    fflush(stdout);
    fflush(stderr);
    pid_t parent = getpid();
    // A signal that comes while the child starts waits until the child is known, and so reaches it.
    sigset_t signals = hold_signals();
    pid_t child = fork();
    if (child == 0) start_child(files, vector, parent, report[1], signals);
    if (child > 0) run.child = child;
    release_held_signals(signals);
    if (files.console_write >= 0) close(files.console_write);
    if (report[1] >= 0) close(report[1]);
    if (child < 0) {
        int error = errno;
        if (report[0] >= 0) close(report[0]);
        if (files.console_read >= 0) close(files.console_read);
        both_logs_f(run, " QCS011I FETCH FAILED MODULE %s: %s", run.current->step->pgm, strerror(error));
        both_logs_f(run, "         PATH=%s", argv[0].c_str());
        end_with_abend(run, SYSTEM_FETCH_FAILED, static_cast<uint32_t>(error) << 16);
        return error;
    }
    run.current->status = STEP_RUNNING;
    int status = 0;
    bool followed = follow_program(run, child, files.console_read, status);
    int lost_error = errno;
    run.child = 0;
    int exec_error = 0;
    if (report[0] >= 0) {
        if (read(report[0], &exec_error, sizeof exec_error) != sizeof exec_error) exec_error = 0;
        close(report[0]);
    }
    if (config.niptrace) fprintf(stderr, "Exit status: %.8X\n", static_cast<unsigned>(status));
    if (!followed) {
        end_with_abend(run, SYSTEM_CANCEL, static_cast<uint32_t>(lost_error));
    } else if (outside && exec_error) {
        const char *base = strrchr(argv[0].c_str(), '/');
        both_logs_f(run, " QCS011I FETCH FAILED MODULE %s: %s", base ? base + 1 : argv[0].c_str(),
                    strerror(exec_error));
        both_logs_f(run, "         PATH=%s", argv[0].c_str());
        end_with_abend(run, SYSTEM_NOT_FOUND, static_cast<uint32_t>(exec_error) << 16);
    } else if (outside && WIFSIGNALED(status)) {
        end_with_abend(run, SYSTEM_CANCEL, static_cast<uint32_t>(WTERMSIG(status)));
    } else if (outside && WIFEXITED(status)) {
        run.current->code = static_cast<uint32_t>(WEXITSTATUS(status));
        run.current->status = STEP_ENDED;
    }
    return status;
}
