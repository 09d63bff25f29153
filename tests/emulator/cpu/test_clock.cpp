// TOD clock, clock comparator and interval timer, signal handlers and TIME, with an injected clock.
#include "tests/emulator/cpu/bare_machine.h"

#include <cstdlib>
#include <ctime>

#include "emulator/cpu/clock.h"
#include "runtime/big_endian.h"

namespace {
// Tests the clock services against a host clock that stands still or moves by a set step, so that
// expected values can be exact. fake_clock reads these variables and tests change them directly;
// SetUp gives them a fixed start for each test. Results are checked in storage, in the condition
// code, in the armed timer and in the interruption queue.
int64_t fake_seconds, fake_microseconds, fake_step;
bool fake_fails;

// The injected host clock; advances by fake_step microseconds per read.
int fake_clock(int64_t *seconds, int64_t *microseconds) {
    // Fails before writing the outputs or moving the time, so the caller has to supply its own
    // values.
    if (fake_fails) return 1;
    *seconds = fake_seconds;
    *microseconds = fake_microseconds;
    // The step is added after the outputs are written, so the first read returns the time that was
    // set. The carry must be taken before the remainder: 999950 + 100 gives one more second and 50
    // microseconds.
    fake_microseconds += fake_step;
    fake_seconds += fake_microseconds / 1000000;
    fake_microseconds %= 1000000;
    return 0;
}

// Seconds since 1970 of a UTC date and time.
int64_t utc(int year, int month, int day, int hour, int minute, int second) {
    // timegm ignores TZ, so the start time stays the same when a test changes the zone. Years
    // count from 1900 and months from 0: February 2026 is 126 and 1.
    struct tm parts = {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return int64_t(timegm(&parts));
}

uint64_t tod_of(int64_t seconds, int64_t microseconds) {
    // The shift by 12 puts one microsecond at bit 51 of the TOD format, leaving 12 bits below it
    // for finer steps.
    return (uint64_t(seconds) * 1000000 + uint64_t(microseconds) + TOD_EPOCH_MICROSECONDS) << 12;
}
}  // namespace

class ClockTest : public BareMachine {
protected:
    void SetUp() override {
        BareMachine::SetUp();
        // tzset makes the C library take up the changed variable; TearDown does the same after
        // removing it.
        setenv("TZ", "UTC0", 1);
        tzset();
        // Many expected values follow from this moment: 14:03:07.25 is 50587.25 seconds into the
        // day, or 5058725 hundredths, and February 14 is day 45.
        fake_seconds = utc(2026, 2, 14, 14, 3, 7);
        fake_microseconds = 250000;
        fake_step = 0;
        fake_fails = false;
        clock_set_source(fake_clock);
        add_page(0x3000);
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
        BareMachine::TearDown();
    }

    static void sckc(uint64_t value) {
        uint8_t bytes[8];
        // The operand is passed as it lies in machine storage, high byte first.
        store_be64(bytes, value);
        set_clock_comparator(bytes);
    }
    static size_t queued() {
        size_t n = 0;
        for (pending_interrupt *p = run_ctl.pending_head; p; p = p->next) n++;
        return n;
    }
};

TEST_F(ClockTest, TodValue) {
    fake_seconds = 0;
    fake_microseconds = 0;
    // A literal rather than tod_of, so that TOD_EPOCH_MICROSECONDS itself is checked too.
    EXPECT_EQ(tod_clock_value(), 0x7D91048BCA000ULL << 12);
    clock_set_timediff(-3600);
    fake_seconds = 7200;
    EXPECT_EQ(tod_clock_value(), tod_of(3600, 0));
}

TEST_F(ClockTest, FailingHostClockCountsSeconds) {
    fake_fails = true;
    int64_t s, us;
    EXPECT_EQ(host_time_of_day(&s, &us), 1);
    int64_t first = s;
    EXPECT_EQ(host_time_of_day(&s, &us), 1);
    // With no host time, the seconds come from a counter that grows by one per call.
    EXPECT_EQ(s, first + 1);
    EXPECT_EQ(us, 0);
    // STCK still completes, and condition code 1 tells the program that the clock failed.
    EXPECT_EQ(store_clock(0x3000, 0), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
}

TEST_F(ClockTest, StckValuesStrictlyIncrease) {
    ASSERT_EQ(store_clock(0x3000, 0), 0);
    ASSERT_EQ(store_clock(0x3008, 0), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    EXPECT_EQ(peek64(0x3000), tod_of(fake_seconds, fake_microseconds));
    // With the time unchanged, the new value is the last one plus 1 in the lowest bit, 1/4096 of a
    // microsecond. tod_clock_unique continues the same sequence.
    EXPECT_EQ(peek64(0x3008), peek64(0x3000) + 1);  // the clock did not move
    EXPECT_EQ(tod_clock_unique(), peek64(0x3008) + 1);
    EXPECT_EQ(tod_clock_value(), peek64(0x3000));  // the plain value may repeat
    EXPECT_EQ(store_clock(0x9000, 0), 17);
}

TEST_F(ClockTest, TimeHundredthsAndJulianDateWithSign) {
    ASSERT_EQ(time_service(0x0009, 0x3000, 0), 0);
    EXPECT_EQ(peek32(0x3000), 5058725u);
    EXPECT_EQ(peek32(0x3004), 0u);
    // Digits 01 26 045 and sign F: century 1 for 20xx, year 26, day 45. The 1999 case in the next
    // test has century 0.
    EXPECT_EQ(peek(0x3008, 4), (std::vector<uint8_t>{0x01, 0x26, 0x04, 0x5F}));
    EXPECT_EQ(cpu.psw.cc, 0);
}

TEST_F(ClockTest, TimeDateLayouts) {
    struct {
        uint32_t flags;
        std::vector<uint8_t> date;
    } cases[] = {
        {0x0001, {0x02, 0x02, 0x60, 0x45}},  // 0YYYYDDD
        {0x0101, {0x02, 0x14, 0x20, 0x26}},  // MMDDYYYY
        {0x0201, {0x14, 0x02, 0x20, 0x26}},  // DDMMYYYY
        {0x0301, {0x20, 0x26, 0x02, 0x14}},  // YYYYMMDD
        {0x0309, {0x20, 0x26, 0x02, 0x14}},  // the sign goes only into layout 0
        {0x0109, {0x02, 0x14, 0x20, 0x26}},
    };
    // The flag digit worth 0x100 picks the date layout; the low digit picks the time unit and the
    // sign.
    for (auto &c : cases) {
        SCOPED_TRACE(c.flags);
        ASSERT_EQ(time_service(c.flags, 0x3000, 0), 0);
        EXPECT_EQ(peek(0x3008, 4), c.date);
    }
    fake_seconds = utc(1999, 12, 31, 0, 0, 0);
    ASSERT_EQ(time_service(0x0009, 0x3000, 0), 0);
    EXPECT_EQ(peek(0x3008, 4), (std::vector<uint8_t>{0x00, 0x99, 0x36, 0x5F}));
}

TEST_F(ClockTest, TimeOfDayUnits) {
    fake_microseconds = 253456;
    const uint64_t s = 14 * 3600 + 3 * 60 + 7, u = 253456;
    ASSERT_EQ(time_service(0x0000, 0x3000, 0), 0);
    // Timer units are 1/38400 second, hence 384 per 10000 microseconds. Multiplying first keeps
    // the fraction until the final division, which truncates to 1942550532.
    EXPECT_EQ(peek32(0x3000), uint32_t((s * 1000000 + u) * 384 / 10000));
    ASSERT_EQ(time_service(0x0002, 0x3000, 0), 0);
    EXPECT_EQ(peek(0x3000, 8), (std::vector<uint8_t>{0x14, 0x03, 0x07, 0x25, 0x34, 0x56, 0, 0}));
    // Filled with ones so that the trailing zero bytes checked next must have been written by the
    // service.
    load(0x3000, "FFFFFFFFFFFFFFFF");
    ASSERT_EQ(time_service(0x000A, 0x3000, 0), 0);
    EXPECT_EQ(peek(0x3000, 8), (std::vector<uint8_t>{0x14, 0x03, 0x07, 0x25, 0, 0, 0, 0}));
    ASSERT_EQ(time_service(0x0003, 0x3000, 0), 0);
    EXPECT_EQ(peek64(0x3000), (s * 1000000 + u) << 12);
}

TEST_F(ClockTest, TimeLocalOrUtc) {
    // POSIX zones count westward, so CET-1 is one hour ahead of UTC: 360000 hundredths more. Flag
    // 0x80 asks for UTC instead.
    setenv("TZ", "CET-1", 1);
    tzset();
    ASSERT_EQ(time_service(0x0001, 0x3000, 0), 0);
    EXPECT_EQ(peek32(0x3000), 5058725u + 360000u);
    ASSERT_EQ(time_service(0x0081, 0x3000, 0), 0);
    EXPECT_EQ(peek32(0x3000), 5058725u);
    EXPECT_EQ(clock_host_tz_offset(), 3600);
}

TEST_F(ClockTest, TimeFailures) {
    EXPECT_EQ(time_service(0x0010, 0x3000, 0), 1);
    EXPECT_EQ(time_service(0x0001, 0x9000, 0), 17);
    load(0x3000, "AAAAAAAA");
    fake_fails = true;
    // A failing clock is reported through condition code 1 with return value 0, and the result
    // area keeps its old contents.
    EXPECT_EQ(time_service(0x0001, 0x3000, 0), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(peek32(0x3000), 0xAAAAAAAAu);
}

TEST_F(ClockTest, ClockComparatorArmsTheTimer) {
    const uint64_t now = tod_of(fake_seconds, fake_microseconds);
    sckc(now + (uint64_t(500000) << 12));
    EXPECT_EQ(clock_armed_milliseconds(), 500u);
    EXPECT_EQ(cpu.clock_comparator, now + (uint64_t(500000) << 12));
    sckc(now + (uint64_t(2000000) << 12));
    EXPECT_EQ(clock_armed_milliseconds(), 2000u);
    // Rounding down to 1 ms would let the timer fire before the comparator is reached.
    sckc(now + (uint64_t(1500) << 12) + 1);  // 1.5 ms and a bit: rounded up
    EXPECT_EQ(clock_armed_milliseconds(), 2u);
    EXPECT_EQ(queued(), 0u);
    // The highest value leaves the timer off and queues nothing.
    sckc(~uint64_t(0));
    EXPECT_EQ(clock_armed_milliseconds(), 0u);
    EXPECT_EQ(queued(), 0u);
}

TEST_F(ClockTest, ClockComparatorAlreadyReachedIsDueAtOnce) {
    const uint64_t now = tod_of(fake_seconds, fake_microseconds);
    for (uint64_t value : {now - (uint64_t(1000) << 12), now, uint64_t(0), uint64_t(1) << 12}) {
        SCOPED_TRACE(value);
        // Arming a far value first shows that a reached one cancels the timer. It also removes the
        // interruption queued by the previous pass, or the count would grow past 1.
        sckc(now + (uint64_t(900000) << 12));
        ASSERT_EQ(clock_armed_milliseconds(), 900u);
        sckc(value);
        EXPECT_EQ(clock_armed_milliseconds(), 0u);
        EXPECT_EQ(queued(), 1u);
    }
}

TEST_F(ClockTest, ClockComparatorReplacesAQueuedInterruption) {
    const uint64_t now = tod_of(fake_seconds, fake_microseconds);
    queue_interrupt(PENDING_SERVICE_SIGNAL, 7);
    sckc(0);
    EXPECT_EQ(queued(), 2u);
    sckc(now + (uint64_t(300000) << 12));
    // Setting a new value withdraws the comparator's own interruption and leaves the service
    // signal in place.
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(run_ctl.pending_head->kind, PENDING_SERVICE_SIGNAL);
    alarm_expired = 1;  // a timer of the old value that fired but was not yet queued
    sckc(now + (uint64_t(300000) << 12));
    EXPECT_EQ(alarm_expired, 0);
}

TEST_F(ClockTest, ClockComparatorWithinAMillisecondWaitsBusily) {
    // The wait ends only if the clock moves; at 100 microseconds per read, 500 take a handful of
    // reads.
    fake_step = 100;
    const uint64_t now = tod_of(fake_seconds, fake_microseconds);
    sckc(now + (uint64_t(500) << 12));
    EXPECT_EQ(queued(), 1u);
    EXPECT_EQ(clock_armed_milliseconds(), 0u);
    EXPECT_GE(tod_clock_value(), now + (uint64_t(500) << 12));
}

TEST_F(ClockTest, TimerSignalBecomesAQueuedInterruption) {
    set_interval_timer(0);  // installs the handler
    raise(SIGALRM);
    EXPECT_EQ(alarm_expired, 1);
    EXPECT_EQ(queued(), 0u);  // the handler does not touch the queue
    load(0x3000, "0000");
    // External interruptions are enabled, so the run loop can turn the flag into one and deliver
    // it.
    set_psw(0x3000, AMODE_31, 0, PSW_EXTERNAL_MASK);
    static const instruction_row nothing = {
        0x00, "", LEVELS_ALL, {FMT_RR, [](const decoded_instruction &) { return interpreter_exception_code(0); }}};
    // Opcode 00 now does nothing, so the interruption ends the run instead of an operation
    // exception. The row is static because the table keeps a pointer to it.
    primary_table[0x00] = &nothing;
    run(1);
    EXPECT_EQ(ended_by(), PSW_CLASS_EXTERNAL);
    EXPECT_EQ(peek32(LC_EXTERNAL_CODE), 0x00001004u);
    EXPECT_EQ(alarm_expired, 0);
}

TEST_F(ClockTest, RealTimerWakesTheWait) {
    clock_set_source(nullptr);
    set_interval_timer(10);
    wait_for_signal();
    EXPECT_EQ(alarm_expired, 1);
    wait_for_signal();  // a wake-up that already happened is not waited for again
}

TEST_F(ClockTest, InterruptKey) {
    // In batch mode the key ends the run; otherwise the machine keeps running with a stop request
    // pending.
    run_ctl.batch = 1;
    on_sigint(SIGINT);
    EXPECT_EQ(run_ctl.run_state, RUN_QUIT);
    EXPECT_EQ(run_ctl.interrupted, 1);
    // Replaces the whole state, so flags from the first key press cannot satisfy the checks below.
    run_ctl = run_control{};
    on_sigint(SIGINT);
    EXPECT_EQ(run_ctl.run_state, RUN_RUNNING);
    EXPECT_EQ(run_ctl.stop_request, 1);
    EXPECT_EQ(run_ctl.interrupted, 1);
}
