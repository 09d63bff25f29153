// Signals while a job runs. SIGINT, SIGTERM and SIGHUP are recorded, and every caught signal
// (SIGCHLD too) writes a byte into a wake-up pipe, so that the job driver, waiting on that pipe
// together with a program's console pipe, acts on a signal wherever it arrives. SIGPIPE is
// ignored.
#pragma once

#include <csignal>

void catch_signals();
// Restores the default handling; a recorded signal that nobody took is raised again, so that it
// ends the program.
void release_signals();

// The last SIGINT, SIGTERM or SIGHUP received, 0 when none; take_signal clears it.
int recorded_signal();
int take_signal();
// The name of a signal qjob records ("SIGTERM").
const char *signal_name(int number);

// Around starting a program: hold_signals holds the cancel signals back in qjob (returning the
// mask before) until the child is recorded; the child calls default_signals_in_child before it
// runs its program, so that a signal aimed at it in between ends it as it would end the program,
// instead of being taken by qjob's handler in the child and lost. release_held_signals restores
// the mask in qjob.
sigset_t hold_signals();
void default_signals_in_child(const sigset_t &before);
void release_held_signals(const sigset_t &before);

// The read end of the wake-up pipe (non-blocking), -1 while signals are not caught.
int signal_wakeup_fd();
// Empties the wake-up pipe.
void drain_signal_wakeups();
