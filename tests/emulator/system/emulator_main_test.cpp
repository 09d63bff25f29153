// The emulator program's command line, its messages, console lines and log file.
#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/messages.h"
#include "emulator/system/command_line.h"
#include "testkit/process/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the built emulator as a child process for its usage errors and a start-up that stops early,
// and calls the option parser, the log file and the message buffer directly inside the test
// binary. The direct tests work on process-wide state such as run_ctl, the console stream and the
// current log file, so they set it up afresh or put it back between cases.
struct Outcome {
    int status;
    std::string out, err;
};

// Runs zem2 with the arguments, capturing both output streams.
Outcome run_zem2(const std::vector<std::string> &arguments) {
    // The path becomes the child's argv[0], and the program starts its usage and descriptor errors
    // with it, so the expected texts are built from the same macro.
    std::vector<std::string> args{ZEM2_PATH};
    args.insert(args.end(), arguments.begin(), arguments.end());
    testkit::CommandResult result = testkit::run_command({.args = args, .capture_out = true, .capture_err = true});
    return {result.exit_code(), result.out, result.err};
}

const std::string usage_tail = ": Usage: internal program, no command-line execution possible.\n";

TEST(Zem2Program, CommandLineErrorsPrintUsageAndExit1) {
    // In turn: no arguments; no file; neither -k nor -K; no -w; an option that is not accepted; -t
    // without its value.
    const std::vector<std::string> cases[] = {
        {},
        {"-w", "1", "-k"},
        {"-w", "1", "-v", "x.swa"},
        {"-k", "x.swa"},
        {"-w", "1", "-k", "-q", "x.swa"},
        {"-w", "1", "-t"},
    };
    for (const std::vector<std::string> &arguments : cases) {
        std::string text;
        for (const std::string &argument : arguments) text += argument + " ";
        SCOPED_TRACE(text);
        Outcome o = run_zem2(arguments);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_NE(o.err.find("QLC010I Varnix Operating System - version 3.0.08\n"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(std::string(ZEM2_PATH) + usage_tail), std::string::npos) << o.err;
    }
}

TEST(Zem2Program, BadConsoleDescriptor) {
    Outcome o = run_zem2({"-w", "57", "-k", "x.swa"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, std::string(ZEM2_PATH) + ": fdopen(57,w) error: Bad file descriptor\n");
}

// Options, storage and the low core pass; system initialisation reads the SWA file and stops
// at its first item: the nucleus named there does not exist.
TEST(Zem2Program, StartUpReachesSystemInitialisation) {
    char pattern[] = "/tmp/zem2initXXXXXX";
    std::string dir = mkdtemp(pattern);
    // The temporary stream is closed at the end of the statement, so job.txt is completely written
    // before the next command reads it.
    std::ofstream(dir + "/job.txt") << "group INIT\nNUCPROG C " + dir + "/none.nuc\nend\ngroup STEP001\nPGM C X\nend\n";
    ASSERT_EQ(testkit::run_command({.args = {SWAMAKE_PATH, dir + "/job.txt", dir + "/job.swa"}}).wait_status, 0);
    Outcome o = run_zem2({"-w", "1", "-a", "STEP001", "-B", "-k", dir + "/job.swa"});
    std::filesystem::remove_all(dir);
    EXPECT_EQ(o.status, 16);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Fatal error: Can't open " + dir + "/none.nuc: No such file or directory\n");
}

// Flag settling for the combinations the job runner passes, and the history-ring option.
TEST(EmulatorCommandLine, FlagsSettleWhateverTheOrder) {
    struct Case {
        std::vector<std::string> options;
        int stop_first, trace_first, stop_at_program, trace_program, system_debug, batch, itrace_on, itrace_size;
    };
    // -v sets the stop and trace at the program, and together with -K the first stop and trace as
    // well. -B overrides these and system_debug in any position and turns the history ring off.
    // For -t, 0 and x switch the ring off, 100 sets its size, and -5 leaves the presets of 1 and
    // 32.
    const Case cases[] = {
        {{"-v", "-K"}, 1, 1, 1, 1, 1, 0, 1, 32},
        {{"-K", "-v"}, 1, 1, 1, 1, 1, 0, 1, 32},
        {{"-v", "-k"}, 0, 0, 1, 1, 0, 0, 1, 32},
        {{"-b", "-K"}, 0, 0, 0, 0, 1, 0, 1, 32},
        {{"-b", "-k"}, 0, 0, 0, 0, 0, 0, 1, 32},
        {{"-B", "-K"}, 0, 0, 0, 0, 0, 1, 0, 32},
        {{"-B", "-k"}, 0, 0, 0, 0, 0, 1, 0, 32},
        {{"-v", "-K", "-B"}, 0, 0, 0, 0, 0, 1, 0, 32},
        {{"-K", "-B", "-v"}, 0, 0, 0, 0, 0, 1, 0, 32},
        {{"-t", "0", "-b", "-k"}, 0, 0, 0, 0, 0, 0, 0, 32},
        {{"-t", "-5", "-b", "-k"}, 0, 0, 0, 0, 0, 0, 1, 32},
        {{"-t", "x", "-b", "-k"}, 0, 0, 0, 0, 0, 0, 0, 32},
        {{"-t", "100", "-b", "-k"}, 0, 0, 0, 0, 0, 0, 1, 100},
    };
    for (const Case &c : cases) {
        std::string text;
        for (const std::string &o : c.options) text += o + " ";
        SCOPED_TRACE(text);
        run_ctl = run_control{};
        // The stop request and the history ring start switched on, so a 0 in the table proves that
        // the parser cleared them, and 32 shows that it left the size alone.
        run_ctl.stop_request = 1;
        run_ctl.itrace_on = 1;
        run_ctl.itrace_size = 32;
        // The console stream goes to a descriptor of its own, closed again after the case: the
        // test binary's standard output stays its own.
        int descriptor = open("/dev/null", O_WRONLY);
        ASSERT_GE(descriptor, 0);
        std::vector<std::string> words = {"zem2", "-w", std::to_string(descriptor), "-a", "STEP002"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        words.push_back("job.swa");
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        command_line result;
        std::FILE *saved_console = console_stream;
        int parsed = parse_command_line(int(argv.size() - 1), argv.data(), result);
        // Closes the stream only if the parser put a new one in place, and restores the old one
        // before the assertion, which would otherwise leave the test with console_stream changed.
        if (console_stream && console_stream != saved_console) std::fclose(console_stream);
        console_stream = saved_console;
        ASSERT_EQ(parsed, 0);
        EXPECT_STREQ(result.swa_path, "job.swa");
        EXPECT_STREQ(result.step_group, "STEP002");
        EXPECT_EQ(run_ctl.stop_request, c.stop_first);
        EXPECT_EQ(int(run_ctl.trace), c.trace_first);
        EXPECT_EQ(int(run_ctl.stop_at_program), c.stop_at_program);
        EXPECT_EQ(int(run_ctl.trace_at_program), c.trace_program);
        EXPECT_EQ(int(run_ctl.system_debug), c.system_debug);
        EXPECT_EQ(int(run_ctl.batch), c.batch);
        EXPECT_EQ(run_ctl.itrace_on, c.itrace_on);
        EXPECT_EQ(run_ctl.itrace_size, c.itrace_size);
    }
}

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zemlogXXXXXX";
        dir = mkdtemp(pattern);
        set_log_file((dir + "/zem.log").c_str());
    }
    void TearDown() override {
        // Logging is switched off before the directory goes, also when a failed assertion ended
        // the test with the log still on.
        log_off();
        std::filesystem::remove_all(dir);
    }
    std::string log_text() {
        std::ifstream in(dir + "/zem.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string dir;
};

TEST_F(LogFileTest, LinesAreCopiedUnderAHeader) {
    testing::internal::CaptureStdout();
    // Kinds 1 and 3 go to standard output and, while logging is on, to the log as well; 3 adds no
    // newline, and 4 goes to the log alone.
    dbg_output_line(1, "before");
    log_on();
    dbg_output_line(1, "first");
    dbg_output_line(3, "no newline");
    dbg_output_line(4, "log only");
    log_off();
    dbg_output_line(1, "after");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "before\nfirst\nno newlineafter\n");
    std::string text = log_text();
    std::string dashes(43, '-');
    ASSERT_EQ(text.rfind("\n" + dashes + "\nLog file opened on ", 0), 0u) << text;
    // The search starts on the second header line: a leading newline, then 43 dashes with theirs,
    // makes 45. The words before the date take 19 characters and the date 24, so the newline is
    // found at 88.
    size_t date_end = text.find('\n', 1 + 44);
    EXPECT_EQ(date_end, 1 + 44 + 19 + 24u);
    EXPECT_EQ(text.substr(date_end + 1), dashes + "\n\nfirst\nno newlinelog only\n");
}

TEST_F(LogFileTest, NewTruncatesAtTheNextLineAndOnAppends) {
    log_on();
    dbg_output_line(4, "one");
    log_off();
    log_on();
    dbg_output_line(4, "two");
    log_off();
    std::string appended = log_text();
    EXPECT_NE(appended.find("one\n"), std::string::npos);
    EXPECT_NE(appended.find("two\n"), std::string::npos);
    // No log_on follows: log_new by itself must have the next line logged, in a file without the
    // old lines.
    log_new();
    dbg_output_line(4, "three");
    log_off();
    std::string fresh = log_text();
    EXPECT_EQ(fresh.find("one\n"), std::string::npos);
    EXPECT_NE(fresh.find("three\n"), std::string::npos);
}

TEST_F(LogFileTest, FailedOpenIsReportedOnceUntilANewName) {
    set_log_file((dir + "/missing/zem.log").c_str());
    testing::internal::CaptureStderr();
    log_on();
    dbg_output_line(4, "lost");
    dbg_output_line(4, "lost too");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Error: Unable to open logfile: '" + dir + "/missing/zem.log'\n");
    set_log_file((dir + "/zem.log").c_str());
    // Logging stays requested after the failed open, so the new name is enough and no second
    // log_on is needed.
    dbg_output_line(4, "kept");
    log_off();
    EXPECT_NE(log_text().find("kept\n"), std::string::npos);
    EXPECT_STREQ(log_file_name(), (dir + "/zem.log").c_str());
}

TEST(EmulatorMessages, BufferGrowsInBlocksOf256) {
    char *small = message_buffer("abc", 10);
    std::memset(small, 'x', 255);
    std::string long_text(300, 'y');
    // 300 + 100 needs two blocks, 512 bytes, where the first request fitted in one. small is not
    // used past this call, since growing may move the buffer. The last request, for 511, still
    // fits and must return the same pointer.
    char *large = message_buffer(long_text.c_str(), 100);
    std::memset(large, 'z', 511);
    EXPECT_EQ(message_buffer(nullptr, 511), large);
}

}  // namespace
