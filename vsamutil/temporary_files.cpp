// The held temporaries of a LOAD and the signal handlers that remove them.
#include "vsamutil/temporary_files.h"

#include <signal.h>
#include <unistd.h>
#include <cstring>

namespace {

// Keeps a small table of file paths that a signal handler can unlink before the program dies. A
// temporary_guard empties the table and installs the handler, hold_temporary adds paths, and
// release_temporaries forgets them without touching the files. An interrupt_hold delays both
// signals around steps that must not be split.
constexpr int HELD_MOST = 3;  // data, index and information file
constexpr int INTERRUPTS[] = {SIGINT, SIGTERM};

char held[HELD_MOST][4200];
volatile sig_atomic_t held_count = 0;
struct sigaction earlier[2];
bool installed[2];

extern "C" void on_interrupt(int signal_number) {
    remove_temporaries();
    // End as the signal would have ended the program.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
    // The signal is blocked while its handler runs, so the raised one takes effect on return, now
    // with the default action.
    raise(signal_number);
}

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : INTERRUPTS) sigaddset(&set, signal_number);
    return set;
}

sigset_t held_mask;

}  // namespace

temporary_guard::temporary_guard() {
    held_count = 0;
    for (int i = 0; i < 2; i++) {
        installed[i] = false;
        if (sigaction(INTERRUPTS[i], nullptr, &earlier[i]) != 0 || earlier[i].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        sigemptyset(&action.sa_mask);
        // Blocking both signals keeps the second from interrupting the removal.
        for (int other : INTERRUPTS) sigaddset(&action.sa_mask, other);
        installed[i] = sigaction(INTERRUPTS[i], &action, nullptr) == 0;
    }
}

temporary_guard::~temporary_guard() {
    for (int i = 0; i < 2; i++)
        if (installed[i]) sigaction(INTERRUPTS[i], &earlier[i], nullptr);
    held_count = 0;
}

interrupt_hold::interrupt_hold() {
    sigset_t set = interrupt_set();
    // There is one saved mask, so holds must not nest.
    sigprocmask(SIG_BLOCK, &set, &held_mask);
}

interrupt_hold::~interrupt_hold() { sigprocmask(SIG_SETMASK, &held_mask, nullptr); }

void hold_temporary(const char *path) {
    if (held_count == HELD_MOST) return;
    size_t length = strlen(path);
    if (length >= sizeof held[0]) return;
    memcpy(held[held_count], path, length + 1);
    // The count rises only after the copy, so the handler never meets a half-written path.
    held_count = held_count + 1;
}

void release_temporaries() { held_count = 0; }

void remove_temporaries() {
    for (int i = 0; i < held_count; i++) unlink(held[i]);
}
