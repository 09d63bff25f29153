// Signals while a job runs, qjob ending under its programs, and what a killed job leaves: the
// stand-in emulator sends the signals (at fixed or random points) or waits to be signalled.
#include "job_run_fixture.h"
#include "system_call_tracer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

const std::vector<std::string> STEP_LINES{"QEF142I", "QEF202I", "QEF272I", "QEF450I"};

class JobSignals : public JobRunTest {
protected:
    void SetUp() override { product.set_time_limit(30); }

    // Waits until the stand-in emulator's run n has started; its process id.
    int emulator_pid(int run) const {
        std::string path = product.fake_emulator_dir() + "run." + std::to_string(run) + ".pid";
        for (int i = 0; i < 2000; i++) {
            std::ifstream in(path);
            int pid = 0;
            if (in >> pid) return pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "emulator run " << run << " did not start";
        return -1;
    }

    // Whether the process has ended (gone, or a zombie nobody waits for).
    static bool ended(int pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) return true;
        size_t close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
    }
};

// SIGINT at a step that can be debugged is the debugger's interrupt key: the stand-in takes it
// as the emulator does, ends normally, and the job goes on.
TEST_F(JobSignals, InterruptKeyAtADebuggableStepLetsTheJobGoOn) {
    emulator_control("ignore", "INT\n");
    emulator_control("kill.STEP001", "INT\n");
    testkit::RunResult result = run_job("//KEYJOB   JOB\n//S1 EXEC PGM=PROG\n//S2 EXEC PGM=IEFBR14\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(select(listing("jesmsglg"), STEP_LINES),
              "QEF142I KEYJOB S1 - STEP WAS EXECUTED - COND CODE 0000\n"
              "QEF142I KEYJOB S2 - STEP WAS EXECUTED - COND CODE 0000\n");
}

// SIGTERM (and SIGINT at a batch step, and SIGHUP) cancel the job; the step's result is still
// its END line when the program wrote one.
struct CancelCase {
    const char *name;
    const char *signal;
    const char *ignored;  // the signals the stand-in takes without ending: the one qjob passes on
    std::vector<std::string> options;
};

class CancelTest : public JobSignals, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelTest, StepKeepsItsEndLineAndTheRestIsBypassed) {
    const CancelCase &c = GetParam();
    emulator_control("ignore", std::string(c.ignored) + "\n");
    emulator_control("kill.STEP001", std::string(c.signal) + "\n");
    emulator_control("end.STEP001", "4\n");
    testkit::RunResult result =
        run_job("//CANJOB   JOB\n//S1 EXEC PGM=PROG\n//S2 EXEC PGM=IEFBR14,COND=EVEN\n", c.options);
    EXPECT_EQ(result.status, 255) << result.err;
    EXPECT_EQ(select(listing("jesmsglg"), STEP_LINES),
              "QEF142I CANJOB S1 - STEP WAS EXECUTED - COND CODE 0004\n"
              "QEF272I CANJOB S2 - STEP WAS NOT EXECUTED\n");
    EXPECT_TRUE(has(listing("jesmsglg"), "QEF376I JOB CANJOB"));  // the job ended in order
    EXPECT_TRUE(has(result.err, std::string("qjob: job CANJOB cancelled by SIG") + c.signal + ".\n")) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, CancelTest,
                         ::testing::Values(CancelCase{"Term", "TERM", "TERM", {}},
                                           CancelCase{"HangUp", "HUP", "TERM", {}},
                                           CancelCase{"InterruptInBatchMode", "INT", "INT", {"-nodebug", "*"}}),
                         [](const ::testing::TestParamInfo<CancelCase> &info) { return info.param.name; });

// A program that does not take the signal ends; without an END line the step ends with S222.
TEST_F(JobSignals, SignalEndsAProgramWithoutEndLine) {
    emulator_control("kill.STEP001", "TERM\n");
    emulator_control("hang.STEP001", "");
    testkit::RunResult result = run_job("//ENDJOB   JOB\n//S1 EXEC PGM=PROG\n//S2 EXEC PGM=IEFBR14\n");
    EXPECT_EQ(result.status, 255) << result.err;
    EXPECT_EQ(select(listing("jesmsglg"), STEP_LINES),
              "QEF450I ENDJOB S1 - ABEND S222 REASON=0000000F\n"
              "QEF272I ENDJOB S2 - STEP WAS NOT EXECUTED\n");
}

// A cancel that qjob passes on to a program it has just forked, before the program runs: the
// child, still qjob's copy, must not take the signal with qjob's own handler (and so lose it);
// it ends. qjob is held under ptrace with the child stopped right after the fork until qjob has
// passed the signal on.
TEST_F(JobSignals, CancelPassedToAProgramBeforeItRunsEndsIt) {
    emulator_control("hang.STEP001", "");  // a program that runs would wait for ever
    product.set_time_limit(10);
    product.write(product.work_dir() + "job.jcl", "//FORKJOB  JOB\n//S1 EXEC PGM=PROG\n//S2 EXEC PGM=IEFBR14\n");
    product.set_traced(true);
    testkit::StartedRun started = product.start({"job.jcl"}, {{"ASAN_OPTIONS", "detect_leaks=0"}});
    product.set_traced(false);
    const pid_t qjob = started.pid;
    int status = 0;
    ASSERT_EQ(waitpid(qjob, &status, 0), qjob);  // stopped at its exec
    ptrace(PTRACE_SETOPTIONS, qjob, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEFORK);
    pid_t child = 0;
    bool child_stopped = false, passed_on = false, in_syscall = false;
    int signal = 0;
    while (!passed_on) {
        ptrace(PTRACE_SYSCALL, qjob, nullptr, signal);
        signal = 0;
        if (waitpid(qjob, &status, __WALL) != qjob || WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_FORK << 8))) {
            unsigned long message = 0;
            ptrace(PTRACE_GETEVENTMSG, qjob, nullptr, &message);
            child = pid_t(message);
            // The child starts stopped; it stays so while qjob is cancelled and passes it on.
            child_stopped = waitpid(child, &status, __WALL) == child && WIFSTOPPED(status);
            kill(qjob, SIGTERM);
            continue;
        }
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status);
            continue;
        }
        in_syscall = !in_syscall;
        user_regs_struct regs{};
        ptrace(PTRACE_GETREGS, qjob, nullptr, &regs);
        // The exit of qjob's kill(child, SIGTERM).
        passed_on = child && !in_syscall && regs.orig_rax == SYS_kill && pid_t(regs.rdi) == child;
    }
    ASSERT_TRUE(child_stopped && passed_on) << "qjob did not pass the signal on to the child it forked";
    ptrace(PTRACE_DETACH, child, nullptr, 0);
    ptrace(PTRACE_DETACH, qjob, nullptr, 0);
    testkit::RunResult result = product.finish(started);
    EXPECT_EQ(result.status, 255) << result.err;
    EXPECT_EQ(select(listing("jesmsglg"), STEP_LINES),
              "QEF450I FORKJOB S1 - ABEND S222 REASON=0000000F\n"
              "QEF272I FORKJOB S2 - STEP WAS NOT EXECUTED\n");
}

// SIGTERM at a random point: while qjob is busy with a flood of console lines, while it waits,
// or between the steps that follow. The job ends cancelled every time, before its last step,
// which would otherwise never end; its files are gone.
TEST_F(JobSignals, SignalAtAnyPointCancelsTheJob) {
    product.set_time_limit(15);
    std::string jcl = "//BUSYJOB  JOB\n//S1 EXEC PGM=PROG\n//T DD DSN=&&T,DISP=(NEW,PASS)\n//IN DD *\nDATA\n/*\n";
    for (int step = 2; step <= 30; step++) jcl += "//B" + std::to_string(step) + " EXEC PGM=IEFBR14\n";
    jcl += "//LAST EXEC PGM=PROG\n";
    product.write("DSNMAP00.ini", std::string(testkit::MINIMAL_DSNMAP) + "TEMP PATH(&SYSDIR/temp)\n");
    for (int attempt = 0; attempt < 6; attempt++) {
        for (const char *dir : {"spool", "temp"}) {
            std::filesystem::remove_all(product.path(dir));
            product.make_dir(dir);
        }
        std::filesystem::remove_all(product.fake_emulator_dir());
        product.install_fake_emulator();
        emulator_control("lines.STEP001", "6000\n");
        emulator_control("signal.STEP001", "TERM 150\n");
        emulator_control("hang.STEP031", "");
        testkit::RunResult result = run_job(jcl);
        ASSERT_EQ(result.status, 255) << "attempt " << attempt << "\n" << result.err;
        std::string log = listing("jesmsglg");
        EXPECT_TRUE(has(log, "QEF376I JOB BUSYJOB")) << "attempt " << attempt;
        EXPECT_TRUE(has(log, "QEF272I BUSYJOB LAST - STEP WAS NOT EXECUTED") ||
                    has(log, "QEF450I BUSYJOB LAST - ABEND S222"))
            << "attempt " << attempt << "\n"
            << log;
        EXPECT_EQ(spool_file(".tmp"), "") << "attempt " << attempt;
        EXPECT_TRUE(std::filesystem::is_empty(product.path("temp"))) << "attempt " << attempt;
    }
}

// SIGTERM as the job ends: once the last step's end is in the job log, while the job's end
// disposes of its passed data sets, closes the listings, or waits for ENTER (-process 1). A
// signal that reaches qjob is never lost: it cancels the job (exit 255) or, once the job has
// ended, ends qjob as the signal does. Either way the job's listings are complete and its files
// gone.
TEST_F(JobSignals, SignalAsTheJobEndsIsNeverLost) {
    std::string jcl = "//ENDJOB   JOB\n//LAST EXEC PGM=PROG\n";
    for (int i = 0; i < 300; i++) {
        const std::string name = std::to_string(i);
        jcl += "//T" + name + " DD DSN=&&T" + name + ",DISP=(,PASS)\n";
    }
    product.write("DSNMAP00.ini", std::string(testkit::MINIMAL_DSNMAP) + "TEMP PATH(&SYSDIR/temp)\n");
    product.write(product.work_dir() + "job.jcl", jcl);
    // qjob waits at its end for ENTER on this FIFO, which the test holds open: it is there to be
    // signalled however late the signal comes.
    std::string enter = product.work_dir() + "enter";
    ASSERT_EQ(mkfifo(enter.c_str(), 0600), 0);
    int hold = open(enter.c_str(), O_RDWR);
    ASSERT_GE(hold, 0);
    product.set_stdin_path(enter);
    for (int attempt = 0; attempt < 10; attempt++) {
        for (const char *dir : {"spool", "temp"}) {
            std::filesystem::remove_all(product.path(dir));
            product.make_dir(dir);
        }
        testkit::StartedRun run = product.start({"job.jcl", "-process", "1"});
        std::string log_path = product.spool_dir() + "job00001.jesmsglg.lst";
        for (int i = 0; i < 100000 && !has(product.read(log_path), "QEF374I STEP LAST"); i++)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        std::this_thread::sleep_for(std::chrono::microseconds(200 * attempt));
        kill(run.pid, SIGTERM);
        ASSERT_EQ(write(hold, "\n", 1), 1);
        testkit::RunResult result = product.finish(run);
        EXPECT_TRUE(result.status == 255 || result.status == 128 + SIGTERM)
            << "attempt " << attempt << ": status " << result.status << "\n"
            << result.err;
        EXPECT_TRUE(has(listing("jesmsglg"), "QEF376I JOB ENDJOB")) << "attempt " << attempt;
        EXPECT_EQ(spool_file(".tmp"), "") << "attempt " << attempt;
        EXPECT_TRUE(std::filesystem::is_empty(product.path("temp"))) << "attempt " << attempt;
        // The ENTER that a qjob ended by the signal did not read.
        fcntl(hold, F_SETFL, O_NONBLOCK);
        char bytes[8];
        while (read(hold, bytes, sizeof bytes) > 0) {}
        fcntl(hold, F_SETFL, 0);
    }
    close(hold);
    product.set_stdin_path("");
}

// SIGTERM that reaches qjob right after a step has ended (qjob held under ptrace at its write of
// the step's stop line): between two steps and after the last one alike, it cancels the job, and
// the cancel is named in both logs and on standard error, so that status 255 has its reason. One
// that comes while the job ends (at the job's last disposition) is named the same way, before the
// job's end lines; the job's end stays, and qjob then ends by the signal.
struct LateCancelCase {
    const char *name;
    const char *jcl;
    const char *stop_line;  // the write after which the signal comes
    const char *steps;      // the step lines and the cancel line of JESMSGLG
    int status;             // qjob's exit status
};

class LateCancel : public JobSignals, public ::testing::WithParamInterface<LateCancelCase> {};

TEST_P(LateCancel, IsReportedWithTheSignalsName) {
    const LateCancelCase &c = GetParam();
    product.write(product.work_dir() + "job.jcl", c.jcl);
    product.set_traced(true);
    testkit::StartedRun started = product.start({"job.jcl"}, {{"ASAN_OPTIONS", "detect_leaks=0"}});
    product.set_traced(false);
    int status = 0;
    bool signalled = tracer::follow(started.pid, status, [&](tracer::SystemCallStop &stop) {
        if (stop.entry || stop.regs.orig_rax != SYS_write) return false;
        if (tracer::peek(stop.pid, stop.regs.rsi, strlen(c.stop_line), false) != c.stop_line) return false;
        kill(stop.pid, SIGTERM);  // delivered once qjob goes on
        return true;
    });
    testkit::RunResult result = signalled ? product.finish(started) : product.collect(started, status);
    ASSERT_TRUE(signalled) << "qjob never wrote " << c.stop_line << "\n" << result.err;
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_TRUE(has(result.err, "qjob: job LATEJOB cancelled by SIGTERM.\n")) << result.err;
    std::string log = listing("jesmsglg");
    std::vector<std::string> lines = STEP_LINES;
    lines.push_back("QEF455I");
    EXPECT_EQ(select(log, lines), c.steps) << log;
    EXPECT_TRUE(has(log, "QEF376I JOB LATEJOB")) << log;
    EXPECT_LT(log.find("QEF455I"), log.find("QEF375I")) << log;  // named before the job's end lines
    EXPECT_TRUE(has(listing("jesysmsg"), " LATEJOB  QEF455I LATEJOB - JOB CANCELLED BY SIGTERM\n"));
}

INSTANTIATE_TEST_SUITE_P(Signals, LateCancel,
                         ::testing::Values(LateCancelCase{"AfterTheLastStep", "//LATEJOB  JOB\n//LAST EXEC PGM=PROG\n",
                                                          "QEF374I STEP LAST ",
                                                          "QEF142I LATEJOB LAST - STEP WAS EXECUTED - COND CODE 0000\n"
                                                          "QEF455I LATEJOB - JOB CANCELLED BY SIGTERM\n",
                                                          255},
                                           LateCancelCase{"BetweenSteps",
                                                          "//LATEJOB  JOB\n//S1 EXEC PGM=PROG\n"
                                                          "//S2 EXEC PGM=IEFBR14,COND=EVEN\n",
                                                          "QEF374I STEP S1 ",
                                                          "QEF142I LATEJOB S1 - STEP WAS EXECUTED - COND CODE 0000\n"
                                                          "QEF455I LATEJOB - JOB CANCELLED BY SIGTERM\n"
                                                          "QEF272I LATEJOB S2 - STEP WAS NOT EXECUTED\n",
                                                          255},
                                           LateCancelCase{"WhileTheJobEnds",
                                                          "//LATEJOB  JOB\n//S1 EXEC PGM=PROG\n"
                                                          "//T  DD DSN=&&PASSED,DISP=(NEW,PASS)\n",
                                                          "QGD105I ",
                                                          "QEF142I LATEJOB S1 - STEP WAS EXECUTED - COND CODE 0000\n"
                                                          "QEF455I LATEJOB - JOB CANCELLED BY SIGTERM\n",
                                                          128 + SIGTERM}),
                         [](const ::testing::TestParamInfo<LateCancelCase> &info) { return info.param.name; });

// After kill -9 of qjob its emulator ends too, and both logs hold what the steps before wrote.
TEST_F(JobSignals, KilledQjobLeavesItsLogsAndNoEmulator) {
    emulator_control("console.STEP001", "WTO: FIRST STEP SPEAKS\n");
    emulator_control("hang.STEP002", "");
    product.write(product.work_dir() + "job.jcl", "//KILLJOB  JOB\n//S1 EXEC PGM=PROG\n//S2 EXEC PGM=PROG\n");
    testkit::StartedRun started = product.start({"job.jcl"});
    int emulator = emulator_pid(2);
    ASSERT_GT(emulator, 0);
    kill(started.pid, SIGKILL);
    testkit::RunResult result = product.finish(started);
    EXPECT_EQ(result.status, 128 + SIGKILL);
    bool gone = false;
    for (int i = 0; i < 400 && !gone; i++) {
        gone = ended(emulator);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(gone) << "the emulator of step 2 outlived qjob";
    if (!gone) kill(emulator, SIGKILL);
    std::string log = listing("jesmsglg");
    EXPECT_TRUE(has(log, "FIRST STEP SPEAKS\n")) << log;
    EXPECT_TRUE(has(log, "QEF142I KILLJOB S1 - STEP WAS EXECUTED - COND CODE 0000\n")) << log;
    EXPECT_TRUE(has(log, "QEF374I STEP S1       STOP  ")) << log;
    EXPECT_TRUE(has(listing("jesysmsg"), " KILLJOB  FIRST STEP SPEAKS\n"));
}

// The emulator reads the SWA file qjob wrote, whatever is put in its place in the spool
// directory between the steps.
TEST_F(JobSignals, SwaFileIsHandedOverAndCannotBeReplaced) {
    emulator_control("clobber.STEP001", "");
    testkit::RunResult result = run_job("//SWAJOB   JOB\n//S1 EXEC PGM=PROG\n//S2 EXEC PGM=PROG\n");
    EXPECT_EQ(result.status, 0) << result.err;
    std::string first = product.read(product.fake_emulator_dir() + "run.1.swa");
    EXPECT_GT(first.size(), 536u);
    EXPECT_EQ(product.read(product.fake_emulator_dir() + "run.2.swa"), first);
    EXPECT_EQ(spool_file(".tmp"), "");
}

}  // namespace
