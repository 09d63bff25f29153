// TOD clock, clock comparator, interval timer, signal handlers, the wait for a signal, and TIME.
#include "emulator/cpu/clock.h"

#include <sys/select.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/cpu/storage.h"
#include "runtime/big_endian.h"

// Seconds added to each reading in host_time_of_day, so the TOD clock, the comparator and TIME all
// see the same shift.
static int32_t time_difference;
static bool zone_initialised;
static int64_t fallback_counter;
static bool timer_handler_installed;
static uint32_t armed_milliseconds;
static host_clock_function clock_source;
static uint64_t last_unique_tod;

volatile sig_atomic_t alarm_expired;

// localtime_r is not required to set up the zone itself, and timezone is filled in by tzset, so
// both uses depend on this having run.
static void initialise_zone() {
    if (!zone_initialised) {
        tzset();
        zone_initialised = true;
    }
}

void clock_set_timediff(int32_t seconds) { time_difference = seconds; }

int32_t clock_host_tz_offset() {
    initialise_zone();
    // timezone counts seconds west of UTC; the sign is turned so that east is positive: -3600
    // becomes 3600 for a zone one hour ahead.
    return int32_t(-timezone);
}

void clock_set_source(host_clock_function source) { clock_source = source; }

void clock_reset_sequence() {
    last_unique_tod = 0;
    fallback_counter = 0;
}

clock_sequence clock_saved_sequence() { return {last_unique_tod, fallback_counter}; }

void clock_restore_sequence(const clock_sequence &sequence) {
    last_unique_tod = sequence.last_unique_tod;
    fallback_counter = sequence.fallback_counter;
}

uint32_t clock_armed_milliseconds() { return armed_milliseconds; }

static int read_host_clock(int64_t *seconds, int64_t *microseconds) {
    if (clock_source) return clock_source(seconds, microseconds);
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 1;
    *seconds = now.tv_sec;
    *microseconds = now.tv_nsec / 1000;
    return 0;
}

int host_time_of_day(int64_t *seconds, int64_t *microseconds) {
    initialise_zone();
    int64_t s, us;
    // With a failed clock each call counts as one second later, so time still advances for the
    // callers.
    if (read_host_clock(&s, &us) != 0) {
        *seconds = fallback_counter++ + time_difference;
        *microseconds = 0;
        return 1;
    }
    *seconds = s + time_difference;
    *microseconds = us;
    return 0;
}

static uint64_t tod_from(int64_t seconds, int64_t microseconds) {
    // Bit 51 of the TOD clock counts microseconds, hence the shift by 12: the start of 1970 gives
    // 0x7D91048BCA000000.
    return (uint64_t(seconds) * 1000000u + uint64_t(microseconds) + TOD_EPOCH_MICROSECONDS) << 12;
}

uint64_t tod_clock_value() {
    int64_t s, us;
    host_time_of_day(&s, &us);
    return tod_from(s, us);
}

static uint64_t unique_tod(int *failed) {
    int64_t s, us;
    *failed = host_time_of_day(&s, &us);
    uint64_t value = tod_from(s, us);
    // A second reading within the same microsecond, or one after the host clock stepped back,
    // takes the previous value plus one, using the low 12 bits that tod_from leaves zero.
    if (value <= last_unique_tod) value = last_unique_tod + 1;
    last_unique_tod = value;
    return value;
}

uint64_t tod_clock_unique() {
    int failed;
    return unique_tod(&failed);
}

interpreter_exception_code store_clock(addr_t address, unsigned ar, int mode) {
    int failed;
    uint64_t value;
    if (mode == 1) {
        int64_t s, us;
        failed = host_time_of_day(&s, &us);
        value = tod_from(s, us);
    } else {
        value = unique_tod(&failed);
    }
    interpreter_exception_code code = store_doubleword(address, ar, value);
    // The condition code changes only after the store succeeded; an exception leaves it as it was.
    if (code == 0) cpu.psw.cc = uint8_t(failed);
    return code;
}

void set_clock_comparator(const uint8_t value[8]) {
    // An alarm that already expired for the previous comparator is discarded together with its
    // queued interruption.
    remove_queued_interrupts(PENDING_CLOCK_COMPARATOR);
    alarm_expired = 0;
    uint64_t comparator = load_be64(value);
    cpu.clock_comparator = comparator;
    // All ones disarms the timer and queues nothing.
    if (comparator == ~uint64_t(0)) {
        set_interval_timer(0);
        return;
    }
    // Rounds up to a whole microsecond so that the interruption does not come early: 0x5001
    // becomes 6.
    uint64_t target = (comparator >> 12) + ((comparator & 0xFFF) ? 1 : 0);
    uint32_t delay = 0;
    if (target > TOD_EPOCH_MICROSECONDS) {
        target -= TOD_EPOCH_MICROSECONDS;
        // Up to 1000 microseconds ahead, the loop polls the clock until the target is reached;
        // further ahead it leaves with a timer delay, rounded up: 1500 microseconds give 2 ms. A
        // target before 1970 skips the loop and counts as reached.
        for (;;) {
            int64_t s, us;
            host_time_of_day(&s, &us);
            uint64_t now = uint64_t(s) * 1000000u + uint64_t(us);
            if (target <= now) break;
            uint64_t ahead = target - now;
            if (ahead > 1000) {
                uint64_t ms = (ahead + 999) / 1000;
                delay = ms > 0x7FFFFFFF ? 0x7FFFFFFF : uint32_t(ms);
                break;
            }
        }
    }
    // Delay 0 means that the time has come: the interruption is queued now, and the call below
    // disarms any older timer.
    if (delay == 0) queue_interrupt(PENDING_CLOCK_COMPARATOR, 0);
    set_interval_timer(delay);
}

void on_sigalrm(int) {
    alarm_expired = 1;
    trap_set(TRAP_PENDING);
}

void on_sigint(int) {
    if (run_ctl.batch)
        run_ctl.run_state = RUN_QUIT;
    else
        run_ctl.stop_request = 1;
    run_ctl.interrupted = 1;
    trap_set(TRAP_INTERRUPT_KEY);
}

static void install_handler(int signal_number, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls are restarted where the host allows it; on Linux pselect is not
    // among them, so wait_for_signal still wakes.
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

void install_sigint_handler() { install_handler(SIGINT, on_sigint); }

void set_interval_timer(uint32_t milliseconds) {
    // The handler must be in place before the first alarm, because the default action of SIGALRM
    // ends the process.
    if (!timer_handler_installed) {
        install_handler(SIGALRM, on_sigalrm);
        timer_handler_installed = true;
    }
    // it_interval stays zero, which makes the timer one-shot. 1500 ms becomes 1 second and 500000
    // microseconds.
    struct itimerval timer = {};
    timer.it_value.tv_sec = milliseconds / 1000;
    timer.it_value.tv_usec = (milliseconds % 1000) * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
    armed_milliseconds = milliseconds;
}

void wait_for_signal() {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGALRM);
    sigaddset(&block, SIGINT);
    // With both signals blocked, one that arrives after the test stays pending until pselect
    // installs the during mask, which it does in one step with going to sleep.
    sigprocmask(SIG_BLOCK, &block, &old);
    if (!alarm_expired && !run_ctl.interrupted && run_ctl.run_state < RUN_ENDED) {
        sigset_t during = old;
        sigdelset(&during, SIGALRM);
        sigdelset(&during, SIGINT);
        pselect(0, nullptr, nullptr, nullptr, nullptr, &during);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// ---- TIME.

// Packs eight decimal digits (most significant first) into four bytes.
static void pack_digits(uint8_t out[4], const int digits[8]) {
    for (int i = 0; i < 4; i++) out[i] = uint8_t((digits[2 * i] << 4) | digits[2 * i + 1]);
}

interpreter_exception_code time_service(uint32_t flags, addr_t address, unsigned ar) {
    if (flags & 0x10) return EXC_OPERATION;
    int64_t seconds, microseconds;
    if (host_time_of_day(&seconds, &microseconds) != 0) {
        cpu.psw.cc = 1;
        return 0;
    }
    time_t t = time_t(seconds);
    struct tm parts;
    if (!((flags & 0x80) ? gmtime_r(&t, &parts) : localtime_r(&t, &parts))) {
        cpu.psw.cc = 1;
        return 0;
    }
    const int year = parts.tm_year + 1900, day = parts.tm_yday + 1, month = parts.tm_mon + 1, mday = parts.tm_mday;
    int d[8];
    switch ((flags >> 8) & 3) {
    case 0:
        // 5 March 2024 is day 65: with 0x08 the date packs to 0124065F (century digit 1 from 2000
        // on, sign F), otherwise to 02024065.
        if (flags & 0x08) {
            int century = year >= 2000 ? 1 : 0;
            int v[8] = {0, century, year / 10 % 10, year % 10, day / 100, day / 10 % 10, day % 10, 0xF};
            std::copy(v, v + 8, d);
        } else {
            int v[8] = {0,         year / 1000 % 10, year / 100 % 10, year / 10 % 10,
                        year % 10, day / 100,        day / 10 % 10,   day % 10};
            std::copy(v, v + 8, d);
        }
        break;
    // The same day is 03052024 here, 05032024 in case 2 and 20240305 in the default.
    case 1: {
        int v[8] = {month / 10,       month % 10,      mday / 10,      mday % 10,
                    year / 1000 % 10, year / 100 % 10, year / 10 % 10, year % 10};
        std::copy(v, v + 8, d);
        break;
    }
    case 2: {
        int v[8] = {mday / 10,        mday % 10,       month / 10,     month % 10,
                    year / 1000 % 10, year / 100 % 10, year / 10 % 10, year % 10};
        std::copy(v, v + 8, d);
        break;
    }
    default: {
        int v[8] = {year / 1000 % 10, year / 100 % 10, year / 10 % 10, year % 10,
                    month / 10,       month % 10,      mday / 10,      mday % 10};
        std::copy(v, v + 8, d);
        break;
    }
    }
    uint8_t area[8] = {};
    pack_digits(area + 4, d);
    // The date must go first: this store covers address + 4 to address + 11 with zeros in its
    // first four bytes, which the longer time formats below then overwrite in part or in full.
    if (interpreter_exception_code code = store_storage(address + 4, ar, 8, area)) return code;
    cpu.psw.cc = 0;

    const uint64_t s = uint64_t(parts.tm_hour) * 3600 + uint64_t(parts.tm_min) * 60 + uint64_t(parts.tm_sec);
    const uint64_t u = uint64_t(microseconds);
    uint8_t out[8];
    switch (flags & 3) {
    // Units of 1/38400 second: one second gives 38400. The product is formed in 64 bits, and a
    // whole day gives 3317760000, which fits the fullword.
    case 0: return store_fullword(address, ar, uint32_t((s * 1000000 + u) * 384 / 10000));
    case 1: return store_fullword(address, ar, uint32_t(s * 100 + u / 10000));
    case 2: {
        // 13:45:07.123456 gives hundredths 12 and rest 3456, stored as the bytes 13 45 07 12 34
        // 56; flag 0x08 keeps the first four.
        unsigned hundredths = unsigned(u / 10000), rest = unsigned(u % 10000);
        int v[8] = {parts.tm_hour / 10, parts.tm_hour % 10, parts.tm_min / 10,    parts.tm_min % 10,
                    parts.tm_sec / 10,  parts.tm_sec % 10,  int(hundredths / 10), int(hundredths % 10)};
        pack_digits(out, v);
        out[4] = uint8_t(((rest / 1000) << 4) | (rest / 100 % 10));
        out[5] = uint8_t(((rest / 10 % 10) << 4) | (rest % 10));
        return store_storage(address, ar, (flags & 0x08) ? 4 : 6, out);
    }
    // Microseconds since midnight, aligned like the TOD clock.
    default: return store_doubleword(address, ar, (s * 1000000 + u) << 12);
    }
}
