// TOD clock, clock comparator, interval timer, signal handlers, the wait for a signal, and TIME.
#pragma once
#include <csignal>
#include <cstdint>

#include "emulator/cpu/arch.h"
#include "emulator/cpu/exception_codes.h"

constexpr uint64_t TOD_EPOCH_MICROSECONDS = 0x7D91048BCA000ULL;  // 1900-01-01 to 1970-01-01

void clock_set_timediff(int32_t seconds);
int32_t clock_host_tz_offset();
// Host time plus the time difference; 1 when the host clock failed (the fallback counter is used).
int host_time_of_day(int64_t *seconds, int64_t *microseconds);
uint64_t tod_clock_value();
// A TOD value strictly greater than any returned before (STCK, STCKE).
uint64_t tod_clock_unique();
// STCK: stores tod_clock_unique() as a doubleword; cc 0, or 1 when the host clock failed.
// Mode 1 (STCKF) stores the clock as read, without the strictly-increasing rule.
interpreter_exception_code store_clock(addr_t address, unsigned ar, int mode = 0);
// SCKC: removes a queued clock-comparator interruption, then arms the timer or queues at once.
void set_clock_comparator(const uint8_t value[8]);
// Arms the one-shot real-time timer for ms milliseconds; 0 disarms.
void set_interval_timer(uint32_t milliseconds);

void on_sigalrm(int);
void on_sigint(int);
void install_sigint_handler();
// Set by on_sigalrm; turned into a queue record by service_attention.
extern volatile sig_atomic_t alarm_expired;

// Sleeps until a signal has been handled; returns at once when one already arrived (no wake-up
// is lost between the test and the sleep).
void wait_for_signal();

// TIME service.
interpreter_exception_code time_service(uint32_t flags, addr_t address, unsigned ar);

// Test hook: a replacement for the host clock (seconds, microseconds since 1970, UTC); returns 0
// or 1 for a failing clock. Null restores the host clock.
using host_clock_function = int (*)(int64_t *seconds, int64_t *microseconds);
void clock_set_source(host_clock_function source);
// Test hook: forgets the last unique TOD value and the failing-clock second count, as at start-up.
void clock_reset_sequence();
// Test hook: the last unique TOD value and the failing-clock second count, to save and put back.
struct clock_sequence {
    uint64_t last_unique_tod;
    int64_t fallback_counter;
};
clock_sequence clock_saved_sequence();
void clock_restore_sequence(const clock_sequence &sequence);
// Test hook: the last interval armed in milliseconds (0 disarmed).
uint32_t clock_armed_milliseconds();
