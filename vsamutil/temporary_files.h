// The temporary files of a LOAD in progress: removed when SIGINT or SIGTERM, or a lack of
// memory, ends the program before the LOAD has switched them in or removed them itself.
#pragma once

// Installs the SIGINT and SIGTERM handlers for the life of a LOAD (a signal the program
// ignores stays ignored) and puts the earlier dispositions back; the temporaries still held
// then are forgotten.
class temporary_guard {
public:
    temporary_guard();
    ~temporary_guard();
    temporary_guard(const temporary_guard &) = delete;
    temporary_guard &operator=(const temporary_guard &) = delete;
};

// Holds SIGINT and SIGTERM back while the cluster's files are switched; a signal that arrives
// meanwhile is delivered when the hold ends.
class interrupt_hold {
public:
    interrupt_hold();
    ~interrupt_hold();
    interrupt_hold(const interrupt_hold &) = delete;
    interrupt_hold &operator=(const interrupt_hold &) = delete;
};

// Notes a temporary file (before it is created) so that an interruption removes it.
void hold_temporary(const char *path);
// Forgets every held temporary: it was renamed or removed.
void release_temporaries();
// Removes every held temporary; safe in a signal handler.
void remove_temporaries();
