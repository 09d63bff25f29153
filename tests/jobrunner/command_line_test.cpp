// qjob's command line: usage text, option errors, debug selectors, the program's own file.
#include "qjob_fixture.h"

#include "jobrunner/config.h"
#include "jobrunner/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs qjob as a child process and compares its exit status and both output streams with what each
// command line should give; a few tests instead call the selector and code page functions
// directly. The usage text below is shared: start-up errors are expected to print the version
// line, their own messages and then this text, so a changed option has to be changed here too. The
// last process test starts qjob by hand on a pseudo-terminal, because qjob treats a terminal on
// standard input differently from a pipe.
const char *const usage_text =
    "Usage: qjob <jcl-file-name> [-scan]\n"
    "            [-debugall | -debug {*|step_number|step_name}]\n"
    "            [-nodebugall | -nodebug {*|step_number|step_name}]\n"
    "            [-load <suffix>] [-sysp <suffixes>]\n"
    "            [-parmlib <path>] [-parms <parms>]\n"
    "            [-archlvl {0|1|2}] [-clock {yyyy.ddd|yyyy.mm.dd}]\n";

// The message is just the part between the version line and the usage text, with one newline-ended
// line for each error.
struct OptionCase {
    std::vector<std::string> args;
    std::string message;
};

// GoogleTest finds this by argument type and uses it to name the case in a failure. A space
// precedes each argument, so an empty one, as in the -process case, shows as a trailing space.
void PrintTo(const OptionCase &c, std::ostream *os) {
    std::string args;
    for (const std::string &arg : c.args) args += " " + arg;
    *os << one_line(args);
}

class CommandLineErrors : public QjobTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(CommandLineErrors, ReportEachErrorThenTheUsageText) {
    testkit::RunResult result = product.run(GetParam().args);
    EXPECT_EQ(result.status, 1);
    // The whole of standard error is compared, so an extra or reordered message fails the case as
    // surely as a missing one.
    EXPECT_EQ(result.err, "QLC010I Varnix Operating System - version 3.0.09\n" + GetParam().message + usage_text);
    EXPECT_EQ(result.out, "");
}

// The values sit just outside what is accepted: -debug is refused at 0 and at 256, and STEP1234X
// has nine characters. An empty -process value counts as invalid, not as missing, while -clock at
// the end of the line has no value at all.
INSTANTIATE_TEST_SUITE_P(Options, CommandLineErrors,
                         ::testing::Values(
                             // A value option followed by another option reports the missing value and skips it.
                             OptionCase{{"job.jcl", "-iotrace", "-scan"}, "Missing -iotrace option value!\n"},
                             OptionCase{{"job.jcl", "-niptrace"}, "Missing -niptrace option value!\n"},
                             OptionCase{{"job.jcl", "-niptrace", "1x"}, "Invalid -niptrace option: 1x\n"},
                             OptionCase{{"job.jcl", "-process", ""}, "Invalid -process option: \n"},
                             OptionCase{{"job.jcl", "-debug", "0"}, "Invalid -debug option: 0\n"},
                             OptionCase{{"job.jcl", "-debug", "256"}, "Invalid -debug option: 256\n"},
                             OptionCase{{"job.jcl", "-nodebug", "STEP1234X"}, "Invalid -nodebug option: STEP1234X\n"},
                             OptionCase{{"job.jcl", "-archlvl", "3"}, "Invalid -archlvl option value!\n"},
                             OptionCase{{"job.jcl", "-archlvl", "10"}, "Invalid -archlvl option value!\n"},
                             OptionCase{{"job.jcl", "-load", "01", "-load", "02"}, "Multiple -load options!\n"},
                             OptionCase{{"job.jcl", "-clock"}, "Missing -clock option value!\n"},
                             OptionCase{{"job.jcl", "-frobnicate"}, "Invalid command line argument: -frobnicate\n"},
                             OptionCase{{"job.jcl", "job.jcl"}, "Only one JCL file name is allowed.\n"},
                             OptionCase{{"missing.jcl"},
                                        "Cannot access JCL file missing.jcl: No such file or directory\n"},
                             // Every error is reported before the usage text.
                             OptionCase{{"job.jcl", "-sysp", "01", "-sysp", "02", "-bad"},
                                        "Multiple -sysp options!\nInvalid command line argument: -bad\n"}));

// Without a JCL file name the job comes from standard input; empty input is no job.
TEST_F(QjobTest, WithoutJclFromAPipeTheConfigurationRuns) {
    // The third argument is the child's standard input, so the job text arrives there and no file
    // name is given.
    testkit::RunResult result = product.run({"-niptrace", "1"}, {}, "//PIPEJOB JOB\n//S EXEC PGM=IEFBR14\n");
    EXPECT_TRUE(configured(result));
    EXPECT_EQ(result.status, 0) << result.err;
    result = product.run({});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(has(result.err, "\n/dev/stdin is empty\n")) << result.err;
    EXPECT_EQ(result.out, "");
}

TEST_F(QjobTest, ProcessOnePausesAlsoAfterAStartUpFailure) {
    // The newline on standard input answers the pause. The -bad option comes after -process 1,
    // which shows that the pause setting survives an error found later, and the status stays 1.
    testkit::RunResult result = product.run({"job.jcl", "-process", "1", "-bad"}, {}, "\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(has(result.err, std::string(usage_text) + "\nPress ENTER to continue ... "));
}

TEST_F(QjobTest, ScanModeTakesNoJobNumber) {
    // The trace option makes the configuration listing appear, which proves that start-up really
    // ran and that the absent job number is due to -scan.
    testkit::RunResult result = product.run({"job.jcl", "-scan", "-niptrace", "1"});
    EXPECT_FALSE(has(result.out, "QEF000I"));
    EXPECT_FALSE(has(result.err, "Job number"));
    EXPECT_TRUE(has(result.err, "\nLPALST:\n    SYS1.LPALIB (AUTH)\n"));
    // Taking a number would leave this file in the spool directory, so a scan must not create it.
    EXPECT_FALSE(product.exists("spool/jesjobno.ini"));
}

TEST_F(QjobTest, ProductDirectoryComesFromTheProgramPath) {
    testkit::RunResult result = run_listed();
    EXPECT_TRUE(configured(result));
    // The directory already ends in a slash, which is why the program name is appended to it
    // directly.
    EXPECT_TRUE(
        has(result.err, "Program path: " + product.dir() + "qjob\nProduct Directory: " + product.dir() + "\n\n"));
}

// A JCL file run as a script names the product's qjob on its "#!" line; that line is believed
// only when it names the very program that runs.
TEST_F(QjobTest, ScriptLineNamesTheProductOnlyWhenItIsTheRunningProgram) {
    std::string jcl = product.work_dir() + "script.jcl";
    product.write(jcl, "#!" + product.dir() + "qjob\n//TESTJOB JOB\n");
    chmod(jcl.c_str(), 0755);
    // With PATH leading nowhere, the bare name qjob cannot be found by a search, so the script
    // line is what can still give the directory.
    std::map<std::string, std::string> no_path{{"PATH", "/nonexistent"}};
    testkit::RunResult result = product.run({"script.jcl", "-niptrace", "1"}, no_path, "", "qjob");
    EXPECT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "Product Directory: " + product.dir() + "\n"));

    // Another file called qjob (here a script) is not the running program: ignored.
    product.make_dir("other");
    product.write("other/qjob", "#!/bin/sh\nexit 0\n");
    // The impostor is made executable so that its refusal cannot come from missing permission; it
    // fails because it is a different file from the running program.
    chmod(product.path("other/qjob").c_str(), 0755);
    product.write(jcl, "#!" + product.dir() + "other/qjob\n//TESTJOB JOB\n");
    result = product.run({"script.jcl"}, no_path, "", "qjob");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(has(result.err, "qjob: product directory could not be determined!\n"));
}

TEST(DebugSelectors, NamesAreUpperCasedAndNewestFirst) {
    JobContext job;
    EXPECT_EQ(add_debug_selector("step1", 1, job), 0);
    // A numeric value fills step_number instead of step_name, and the last argument is kept as the
    // sense: 1 selects debugging, -1 the opposite. The later call ends up at index 0.
    EXPECT_EQ(add_debug_selector("12", -1, job), 0);
    ASSERT_EQ(job.selectors.size(), 2u);
    EXPECT_EQ(job.selectors[0].step_number, 12);
    EXPECT_EQ(job.selectors[0].sense, -1);
    EXPECT_STREQ(job.selectors[1].step_name, "STEP1");
    EXPECT_EQ(add_debug_selector("", 1, job), 1);
    EXPECT_EQ(add_debug_selector("A.B", 1, job), 1);
}

TEST(DebugSelectors, AfterAStarEverythingIsIgnored) {
    JobContext job;
    add_debug_selector("S1", 1, job);
    // The star drops the S1 selector added before it and stores its own sense in debug_all.
    EXPECT_EQ(add_debug_selector("*", 1, job), 0);
    EXPECT_TRUE(job.selectors.empty());
    EXPECT_EQ(job.debug_all, 1);
    EXPECT_EQ(add_debug_selector("S2", -1, job), 0);
    // The first star wins: a second one of opposite sense reports success but leaves debug_all at
    // 1.
    EXPECT_EQ(add_debug_selector("*", -1, job), 0);
    EXPECT_EQ(add_debug_selector("0", 1, job), 0);  // even an invalid value
    EXPECT_TRUE(job.selectors.empty());
    EXPECT_EQ(job.debug_all, 1);
}

}  // namespace

namespace {

// Without a JCL file name while standard input is a terminal, qjob asks for the name.
TEST_F(QjobTest, JclFileNameIsRequiredAtATerminal) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // program itself. The other side can be opened only after grantpt and unlockpt.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // ptsname returns a static buffer, so the name is copied. The strings the child needs are all
    // built before the fork.
    std::string terminal = ptsname(master);
    std::string err_path = product.work_dir() + "terminal.err";
    std::string program = product.dir() + "qjob";
    pid_t child = fork();
    if (child == 0) {
        // In a new session the child has no controlling terminal and is detached from the one the
        // tests were started from.
        setsid();
        int in = open(terminal.c_str(), O_RDWR);
        // Standard error goes to a file, not to the terminal, whose output processing could turn
        // each newline into carriage return and newline and spoil the exact comparison.
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The codes 125 and 126 tell a failed set-up from a failed exec, and neither can pass for
        // the expected 1. _exit leaves out the exit handlers and buffered output inherited from
        // the test program.
        if (in < 0 || err < 0) _exit(125);
        dup2(in, 0);
        dup2(err, 2);
        execl(program.c_str(), program.c_str(), "-niptrace", "1", static_cast<char *>(nullptr));
        _exit(126);
    }
    int status = 0;
    // The master side stays open until the child has ended; closing it sooner would hang up the
    // terminal under the running program.
    waitpid(child, &status, 0);
    close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(product.read(err_path),
              "QLC010I Varnix Operating System - version 3.0.09\n"
              "qjob: JCL file name not specified.\n" +
                  std::string(usage_text));
}

}  // namespace

namespace {

TEST(CodePageSelection, KeepsTheCcsidsOfTheSelectedPages) {
    // Settings inherited from the caller's environment would choose other pages, so both are
    // removed. They stay unset for the rest of this test process.
    unsetenv("CODEPAGE_ASCII");
    unsetenv("CODEPAGE_EBCDIC");
    SystemConfig config;
    ASSERT_EQ(select_code_pages(config), 0);
    EXPECT_EQ(config.ascii_ccsid, 819u);  // found through the ccsid column of ISO 8859-1
    EXPECT_EQ(config.ebcdic_ccsid, 0u);   // the default row of 1047 has no ccsid
}

}  // namespace
