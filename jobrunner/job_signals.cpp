// The job's signal record and its wake-up pipe.
#include "jobrunner/job_signals.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace {

volatile sig_atomic_t signal_record = 0;
int wakeup[2] = {-1, -1};

constexpr int CANCEL_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void wake() {
    int saved = errno;
    if (wakeup[1] >= 0) {
        char byte = 0;
        ssize_t ignored = write(wakeup[1], &byte, 1);  // a full pipe is awake already
        (void)ignored;
    }
    errno = saved;
}

void on_signal(int number) {
    signal_record = number;
    wake();
}

void on_child(int) { wake(); }

void install(int number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(number, &action, nullptr);
}

}  // namespace

void catch_signals() {
    signal_record = 0;
    if (wakeup[0] < 0 && pipe2(wakeup, O_CLOEXEC | O_NONBLOCK) != 0) wakeup[0] = wakeup[1] = -1;
    for (int number : CANCEL_SIGNALS) install(number, on_signal, SA_RESTART);
    install(SIGCHLD, on_child, SA_RESTART | SA_NOCLDSTOP);
    signal(SIGPIPE, SIG_IGN);
}

void release_signals() {
    // A signal recorded after the job driver last looked is not dropped: held back while the
    // default handling returns, it is raised again and so ends the program as it would have.
    sigset_t before = hold_signals();
    for (int number : CANCEL_SIGNALS) signal(number, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    int unanswered = signal_record;
    signal_record = 0;
    for (int &fd : wakeup) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    if (unanswered) raise(unanswered);
    release_held_signals(before);
}

int recorded_signal() { return signal_record; }

const char *signal_name(int number) {
    switch (number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

int take_signal() {
    // One exchange: a signal that arrives between a read and a clear would be lost.
    return __atomic_exchange_n(&signal_record, 0, __ATOMIC_SEQ_CST);
}

sigset_t hold_signals() {
    sigset_t cancel, before;
    sigemptyset(&cancel);
    for (int number : CANCEL_SIGNALS) sigaddset(&cancel, number);
    sigprocmask(SIG_BLOCK, &cancel, &before);
    return before;
}

void default_signals_in_child(const sigset_t &before) {
    for (int number : CANCEL_SIGNALS) signal(number, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void release_held_signals(const sigset_t &before) { sigprocmask(SIG_SETMASK, &before, nullptr); }

int signal_wakeup_fd() { return wakeup[0]; }

void drain_signal_wakeups() {
    char bytes[64];
    while (wakeup[0] >= 0 && read(wakeup[0], bytes, sizeof bytes) > 0) {}
}
