// Job driver black-box tests: step decisions by COND and job state, emulator steps through the
// stand-in emulator, END lines, console-line routing and the job's exit status.
#include "job_run_fixture.h"

#include <sys/stat.h>

namespace {

// The message numbers that select() keeps from JESMSGLG. Their order here has no effect: select()
// walks the listing and copies a line at its first matching prefix, so expected strings follow the
// order of the log, and an extra or missing step line fails the comparison.
const std::vector<std::string> STEP_LINES{"QEF142I", "QEF202I", "QEF272I", "QEF450I", "QEF201I", "QEF453I"};

TEST_F(JobRunTest, Iefbr14JobRunsNoProcessAndWritesNoSwaFile) {
    testkit::RunResult result = run_job("//BR14JOB  JOB\n//STEP1    EXEC PGM=IEFBR14\n//STEP2    EXEC PGM=IEFBR14\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(emulator_ran(1));
    EXPECT_EQ(spool_file(".tmp"), "");
    std::string log = listing("jesmsglg");
    EXPECT_EQ(select(log, STEP_LINES),
              "QEF142I BR14JOB STEP1 - STEP WAS EXECUTED - COND CODE 0000\n"
              "QEF142I BR14JOB STEP2 - STEP WAS EXECUTED - COND CODE 0000\n");
    // The START and STOP lines go on with a time stamp, so only the fixed text before it is
    // compared.
    EXPECT_TRUE(has(log, "QEF373I STEP STEP1    START "));
    EXPECT_TRUE(has(log, "QEF374I STEP STEP2    STOP  "));
    EXPECT_TRUE(has(log, "QEF375I JOB BR14JOB  START "));
    EXPECT_TRUE(has(log, "QEF376I JOB BR14JOB  STOP  "));
    EXPECT_TRUE(has(result.out, "WTO:  QEF403I BR14JOB - STARTED - TIME="));
    EXPECT_TRUE(has(result.out, "WTO:  QEF401I BR14JOB - ENDED - TIME="));
    std::string sysmsg = listing("jesysmsg");
    EXPECT_TRUE(has(sysmsg, "QLC010I Varnix Operating System - version 3.0.09\n"));
    EXPECT_TRUE(has(sysmsg, "                    QEF000I JOB "));
    EXPECT_TRUE(has(sysmsg, " BR14JOB  QEF403I BR14JOB - STARTED"));
    EXPECT_TRUE(has(listing("jesjcl"), "//STEP2    EXEC PGM=IEFBR14\n"));
}

TEST_F(JobRunTest, MsglevelZeroKeepsNoConsoleLogAndNoJcl) {
    testkit::RunResult result = run_job("//QUIET    JOB MSGLEVEL=(0,0)\n//STEP1    EXEC PGM=IEFBR14\n");
    EXPECT_EQ(result.status, 0) << result.err;
    // listing() gives an empty string for a missing file as well as for an empty one, so these two
    // checks accept either.
    EXPECT_EQ(listing("jesysmsg"), "");
    EXPECT_EQ(listing("jesjcl"), "");
    // The step line shows that the job did run, so the empty listings above come from MSGLEVEL and
    // not from a job that never started.
    EXPECT_TRUE(has(listing("jesmsglg"), "QEF142I QUIET STEP1"));
    EXPECT_FALSE(has(result.out, "QEF401I"));
}

struct CondCase {
    const char *name;
    const char *jcl;   // steps after the JOB statement
    const char *job;   // JOB statement operands
    // The part at position n is the completion of step n, counting bypassed steps too: in "8;0;3"
    // the 3 belongs to S3 although S2 never runs. An abend is written as code and decimal reason,
    // so S0C4-17 shows up as REASON=00000011 in hexadecimal.
    const char *ends;  // END completions of STEP001..STEP003, separated by ';'
    // The complete selection by STEP_LINES, in log order.
    const char *messages;
    // Return codes alone leave it 0. An abend gives its code when that fits: S0C4 gives 0xC4 =
    // 196, and later steps ending with 7 and 9 do not change it. A JOB COND that is met gives the
    // return code that met it. U123 is hexadecimal, 0x123 = 291, too large for an exit status, so
    // it gives 255.
    int status;
};

class CondTest : public JobRunTest, public ::testing::WithParamInterface<CondCase> {};

TEST_P(CondTest, StepsRunOrAreBypassed) {
    const CondCase &c = GetParam();
    std::string ends = c.ends;
    // Writes one control file for each part: "4;0" puts 4 in end.STEP001 and 0 in end.STEP002. An
    // empty string writes none, and a program step without a file then ends with code 0, as S3 of
    // NamedStepTest does.
    for (int step = 1; !ends.empty(); step++) {
        size_t cut = ends.find(';');
        char group[24];
        snprintf(group, sizeof group, "end.STEP%.3d", step);
        // For the last part cut is npos, and substr(0, npos) takes all that is left; the next line
        // then empties ends and so stops the loop.
        emulator_control(group, ends.substr(0, cut) + "\n");
        ends = cut == std::string::npos ? "" : ends.substr(cut + 1);
    }
    testkit::RunResult result = run_job(std::string("//CONDJOB  JOB ") + c.job + "\n" + c.jcl);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(select(listing("jesmsglg"), STEP_LINES), c.messages);
}

// A COND test reads "code operator return code", and a true test bypasses. In the first case S2 is
// bypassed because 4 < 8; S3 runs because 8 < 8 is false and the bypassed S2 has no code to test.
// NamedStepTest looks at S2 alone: the 4 of S1 would meet (4,EQ), but S2 ended with 0. After an
// abend a plain step is bypassed, while EVEN and ONLY steps run; without one, ONLY is bypassed.
INSTANTIATE_TEST_SUITE_P(
    JobDriver, CondTest,
    ::testing::Values(CondCase{"BypassedByCondCodes",
                               "//S1 EXEC PGM=PROG\n//S2 EXEC PGM=PROG,COND=(4,LT)\n"
                               "//S3 EXEC PGM=PROG,COND=(8,LT)\n",
                               "", "8;0;3",
                               "QEF142I CONDJOB S1 - STEP WAS EXECUTED - COND CODE 0008\n"
                               "QEF202I CONDJOB S2 - NOT RUN BECAUSE OF CONDITION CODES\n"
                               "QEF142I CONDJOB S3 - STEP WAS EXECUTED - COND CODE 0003\n",
                               0},
                      CondCase{"NamedStepTest",
                               "//S1 EXEC PGM=PROG\n//S2 EXEC PGM=PROG\n//S3 EXEC PGM=PROG,COND=(4,EQ,S2)\n", "", "4;0",
                               "QEF142I CONDJOB S1 - STEP WAS EXECUTED - COND CODE 0004\n"
                               "QEF142I CONDJOB S2 - STEP WAS EXECUTED - COND CODE 0000\n"
                               "QEF142I CONDJOB S3 - STEP WAS EXECUTED - COND CODE 0000\n",
                               0},
                      CondCase{"OnlyWithoutAbend", "//S1 EXEC PGM=PROG\n//S2 EXEC PGM=PROG,COND=ONLY\n", "", "0",
                               "QEF142I CONDJOB S1 - STEP WAS EXECUTED - COND CODE 0000\n"
                               "QEF202I CONDJOB S2 - NOT RUN BECAUSE OF COND=ONLY\n",
                               0},
                      CondCase{"AbendRunsEvenAndOnly",
                               "//S1 EXEC PGM=PROG\n//S2 EXEC PGM=PROG\n//S3 EXEC PGM=PROG,COND=EVEN\n"
                               "//S4 EXEC PGM=PROG,COND=ONLY\n",
                               "", "S0C4-17;5;7;9",
                               "QEF450I CONDJOB S1 - ABEND S0C4 REASON=00000011\n"
                               "QEF272I CONDJOB S2 - STEP WAS NOT EXECUTED\n"
                               "QEF142I CONDJOB S3 - STEP WAS EXECUTED - COND CODE 0007\n"
                               "QEF142I CONDJOB S4 - STEP WAS EXECUTED - COND CODE 0009\n",
                               0xC4},
                      // Only steps that ended with a return code take part in the tests.
                      CondCase{"AbendTakesNoPartInCondTests",
                               "//S1 EXEC PGM=PROG\n//S2 EXEC PGM=PROG,COND=(EVEN,(0,LE))\n", "", "S0C4-17;5",
                               "QEF450I CONDJOB S1 - ABEND S0C4 REASON=00000011\n"
                               "QEF142I CONDJOB S2 - STEP WAS EXECUTED - COND CODE 0005\n",
                               0xC4},
                      CondCase{"JobCondEndsTheJob", "//S1 EXEC PGM=PROG\n//S2 EXEC PGM=PROG\n", "COND=(4,LT)", "8",
                               "QEF142I CONDJOB S1 - STEP WAS EXECUTED - COND CODE 0008\n"
                               "QEF272I CONDJOB S2 - STEP WAS NOT EXECUTED\n"
                               "QEF201I CONDJOB - JOB TERMINATED BECAUSE OF CONDITION CODES\n",
                               8},
                      CondCase{"JobCondNotMet", "//S1 EXEC PGM=PROG\n", "COND=(8,LT)", "8",
                               "QEF142I CONDJOB S1 - STEP WAS EXECUTED - COND CODE 0008\n", 0},
                      // A code that does not fit an exit status, or would look like success, gives 255.
                      CondCase{"JobCondOnCodeZero", "//S1 EXEC PGM=PROG\n", "COND=(0,EQ)", "0",
                               "QEF142I CONDJOB S1 - STEP WAS EXECUTED - COND CODE 0000\n"
                               "QEF201I CONDJOB - JOB TERMINATED BECAUSE OF CONDITION CODES\n",
                               255},
                      CondCase{"JobCondOnCodeAbove255", "//S1 EXEC PGM=PROG\n", "COND=(256,LE)", "256",
                               "QEF142I CONDJOB S1 - STEP WAS EXECUTED - COND CODE 0256\n"
                               "QEF201I CONDJOB - JOB TERMINATED BECAUSE OF CONDITION CODES\n",
                               255},
                      CondCase{"UserAbendCodeAbove255", "//S1 EXEC PGM=PROG\n", "", "U123-0",
                               "QEF450I CONDJOB S1 - ABEND U0291 REASON=00000000\n", 255}),
    [](const ::testing::TestParamInfo<CondCase> &info) { return std::string(info.param.name); });

// One COND test (code, operator) against the return code rc of the first step, at the code and
// on either side of it: the same truth table bypasses a step (EXEC COND) and ends the job (JOB
// COND).
struct OperatorCase {
    // Stands between code and rc with code on the left: GT with 4 and 3 asks whether 4 > 3, which
    // is true.
    const char *op;
    unsigned code;
    // Must stay within 1 to 255 for JobCondEndsTheJob, which expects it unchanged as the exit
    // status; 0 or a larger code would give 255 there.
    unsigned rc;
    bool met;  // the test is true: the step is bypassed, or the job ends
};

class CondOperatorTest : public JobRunTest, public ::testing::WithParamInterface<OperatorCase> {
protected:
    // The JESMSGLG step lines of a job whose program steps all end with rc; status out.
    std::string run_two_steps(const std::string &job, const std::string &second, int &status) {
        // The control file without a step suffix holds for every program step, so in the JOB COND
        // test S2 ends with the same code as S1.
        emulator_control("end", std::to_string(GetParam().rc) + "\n");
        testkit::RunResult result =
            run_job("//OPJOB    JOB " + job + "\n//S1 EXEC PGM=PROG\n//S2 EXEC " + second + "\n");
        status = result.status;
        return select(listing("jesmsglg"), STEP_LINES);
    }
    std::string cond() const { return "COND=(" + std::to_string(GetParam().code) + "," + GetParam().op + ")"; }
    // The expected line of a step that ran; %.4u pads the code to the four digits of the log, so 4
    // becomes 0004.
    std::string executed(const char *step, unsigned rc) const {
        char line[80];
        snprintf(line, sizeof line, "QEF142I OPJOB %s - STEP WAS EXECUTED - COND CODE %.4u\n", step, rc);
        return line;
    }
};

// S2 is IEFBR14, which runs no emulator and ends with 0 whatever the control file says. Its line,
// when it is not bypassed, therefore shows 0000 and not rc.
TEST_P(CondOperatorTest, ExecCondBypassesTheStep) {
    int status = -1;
    std::string lines = run_two_steps("", "PGM=IEFBR14," + cond(), status);
    // Neither a bypassed step nor the nonzero code of S1 makes the job fail.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines,
              executed("S1", GetParam().rc) +
                  (GetParam().met ? "QEF202I OPJOB S2 - NOT RUN BECAUSE OF CONDITION CODES\n" : executed("S2", 0)));
}

// The second step ends as the first: when the test is false after the first, so it is after the
// second.
TEST_P(CondOperatorTest, JobCondEndsTheJob) {
    int status = -1;
    std::string lines = run_two_steps(cond(), "PGM=PROG", status);
    // When the test is met, the code that met it becomes the exit status; otherwise both steps run
    // and their nonzero codes still give 0.
    EXPECT_EQ(status, GetParam().met ? static_cast<int>(GetParam().rc) : 0);
    // The bypassed step is logged before the message that the job was terminated.
    EXPECT_EQ(lines, executed("S1", GetParam().rc) +
                         (GetParam().met ? "QEF272I OPJOB S2 - STEP WAS NOT EXECUTED\n"
                                           "QEF201I OPJOB - JOB TERMINATED BECAUSE OF CONDITION CODES\n"
                                         : executed("S2", GetParam().rc)));
}

// The return codes 3, 4 and 5 around code 4 give each operator its own pattern of results; GT and
// GE, for example, differ only at 4.
INSTANTIATE_TEST_SUITE_P(
    JobDriver, CondOperatorTest,
    ::testing::Values(OperatorCase{"GT", 4, 3, true}, OperatorCase{"GT", 4, 4, false}, OperatorCase{"GT", 4, 5, false},
                      OperatorCase{"GE", 4, 3, true}, OperatorCase{"GE", 4, 4, true}, OperatorCase{"GE", 4, 5, false},
                      OperatorCase{"EQ", 4, 3, false}, OperatorCase{"EQ", 4, 4, true}, OperatorCase{"EQ", 4, 5, false},
                      OperatorCase{"NE", 4, 3, true}, OperatorCase{"NE", 4, 4, false}, OperatorCase{"NE", 4, 5, true},
                      OperatorCase{"LT", 4, 3, false}, OperatorCase{"LT", 4, 4, false}, OperatorCase{"LT", 4, 5, true},
                      OperatorCase{"LE", 4, 3, false}, OperatorCase{"LE", 4, 4, true}, OperatorCase{"LE", 4, 5, true}),
    [](const ::testing::TestParamInfo<OperatorCase> &info) {
        // Builds names such as GTCode4Rc3. GoogleTest accepts only letters, digits and underscores
        // and wants each name once in the suite, so two cases must not share operator, code and
        // return code.
        return std::string(info.param.op) + "Code" + std::to_string(info.param.code) + "Rc" +
               std::to_string(info.param.rc);
    });

TEST_F(JobRunTest, EmulatorStepArgumentsAndSwaFile) {
    // CMD=00 selects COMMND00.ini, the file that the zemxinit check below expects to be called.
    product.write("IEASYS00.ini", "CMD=00\n");
    testkit::RunResult result =
        run_job("//ARGJOB   JOB\n//S1 EXEC PGM=PROG\n//S2 EXEC PGM=PROG\n", {"-niptrace", "1", "-debug", "S2"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::string control = product.fake_emulator_dir();
    std::string first = product.read(control + "run.1.args");
    // argv[2] falls between this check and the next and is left open. The next check stops at
    // /dev/fd/ because the descriptor number behind it is not fixed.
    EXPECT_TRUE(has(result.err, "argv[0] = " + product.dir() + "zem0\nargv[1] = -w\n")) << result.err;
    EXPECT_TRUE(has(result.err,
                    "argv[3] = -a\nargv[4] = STEP001\nargv[5] = -t\nargv[6] = 0\n"
                    "argv[7] = -b\nargv[8] = -k\nargv[9] = /dev/fd/"));
    EXPECT_TRUE(has(result.err, "Exit status: 00000000\n"));
    // The args file holds one argument on each line, so the newlines at both ends make the pattern
    // match whole arguments. S2, named by -debug, gets -t 32 and -v where S1 had -t 0 and -b.
    EXPECT_TRUE(has(product.read(control + "run.2.args"), "\n-a\nSTEP002\n-t\n32\n-v\n-k\n"));
    EXPECT_EQ(product.read(control + "run.1.zemxinit"), "call \"" + product.dir() + "COMMND00.ini\"\n");
    // One SWA file for the job, removed at its end.
    EXPECT_EQ(product.read(control + "run.1.swa"), product.read(control + "run.2.swa"));
    // Two empty copies would also compare equal; the size shows that the steps were given real
    // content.
    EXPECT_GT(product.read(control + "run.1.swa").size(), 536u);
    EXPECT_EQ(spool_file(".tmp"), "");
}

TEST_F(JobRunTest, NodebugAndTraceBitGiveTheirOptions) {
    testkit::RunResult result = run_job("//ARGJOB   JOB\n//S1 EXEC PGM=PROG\n", {"-nodebug", "*", "-niptrace", "2"});
    EXPECT_EQ(result.status, 0) << result.err;
    // The options -b and -k that the first step of the test above received appear here as
    // capitals.
    EXPECT_TRUE(has(product.read(product.fake_emulator_dir() + "run.1.args"), "\n-B\n-K\n"));
}

struct EndCase {
    const char *name;
    const char *end;       // the END completion; empty: no END line
    const char *messages;  // JESMSGLG lines from QEF142I/QEF450I/Emulator/END
    int status;
    // A null pointer skips the check, while "" demands that nothing follows the time;
    // NoUserCountNoCounts relies on that difference.
    const char *counts = nullptr;  // when given: the end of the step's stop line after its time
};

class EndLineTest : public JobRunTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndLineTest, CompletionOfTheStep) {
    const EndCase &c = GetParam();
    // The END line goes through the console file so that malformed text reaches qjob exactly as
    // written; an empty completion writes no file at all.
    if (*c.end) emulator_control("console", std::string("END: ") + c.end + "\n");
    emulator_control("noend", "");
    testkit::RunResult result = run_job("//ENDJOB   JOB\n//S1 EXEC PGM=PROG\n");
    EXPECT_EQ(result.status, c.status) << result.err;
    std::string log = listing("jesmsglg");
    // A well-formed END line is consumed and leaves no END: line in the log, while a malformed one
    // is logged as ordinary text. Selecting that prefix tells the two apart.
    EXPECT_EQ(select(log, {"QEF142I", "QEF450I", "Emulator", "END:"}), c.messages);
    if (c.counts) {
        // "QEF374I STEP S1       STOP  yyyy.ddd.hhmmss" and the counts.
        std::string stop = select(log, {"QEF374I"});
        // The text up to the time takes 28 characters and the time 15, together 43. A line without
        // counts still has its newline, so it is 44 long and leaves just "\n", which matches an
        // empty counts string. A shorter or missing line is compared whole and fails with its text
        // shown.
        EXPECT_EQ(stop.size() > 43 ? stop.substr(43) : stop, std::string(c.counts) + "\n");
    }
}

// Reasons are read as decimal and logged in hexadecimal, while the digits of U, S and W codes are
// hexadecimal: U00F is 15, and W0C7 becomes reason C7 of abend SDED. S222 is 0x222 = 546, hence
// status 255. The numbers after the completion are USER, SYS and INIT in that order; missing ones
// count as 0, leading zeros are dropped, and a USER count of 0 suppresses all three.
INSTANTIATE_TEST_SUITE_P(
    JobDriver, EndLineTest,
    ::testing::Values(
        EndCase{"ReturnCode", "4 1234 56 7", "QEF142I ENDJOB S1 - STEP WAS EXECUTED - COND CODE 0004\n", 0},
        EndCase{"SystemAbend", "S0C4-17 10", "QEF450I ENDJOB S1 - ABEND S0C4 REASON=00000011\n", 0xC4},
        EndCase{"TenDigitReason", "S222-4294967295", "QEF450I ENDJOB S1 - ABEND S222 REASON=FFFFFFFF\n", 255},
        EndCase{"UserAbend", "U00F-3", "QEF450I ENDJOB S1 - ABEND U0015 REASON=00000003\n", 15},
        EndCase{"WaitState", "W0C7 5 6 7",
                "Emulator wait state X'0C7'\nQEF450I ENDJOB S1 - ABEND SDED REASON=000000C7\n", 255},
        EndCase{"NoEndLine", "", "QEF450I ENDJOB S1 - ABEND S222 REASON=00000000\n", 255},
        EndCase{"MalformedIsText", "4x", "END: 4x\nQEF450I ENDJOB S1 - ABEND S222 REASON=00000000\n", 255},
        EndCase{"MalformedAbendIsText", "S0C4", "END: S0C4\nQEF450I ENDJOB S1 - ABEND S222 REASON=00000000\n", 255},
        // The counts in the stop line: a part above 10^9 is followed by all nine digits below it.
        EndCase{"NineDigitCounts", "0 999999999 1 999999999",
                "QEF142I ENDJOB S1 - STEP WAS EXECUTED - COND CODE 0000\n", 0,
                "  USER 999999999  SYS 1  INIT 999999999"},
        EndCase{"TenDigitCounts", "0 1000000000 9999999999 1000000001",
                "QEF142I ENDJOB S1 - STEP WAS EXECUTED - COND CODE 0000\n", 0,
                "  USER 1000000000  SYS 9999999999  INIT 1000000001"},
        EndCase{"ZerosBelowTheHighPart", "0 100000000007 200000000070 300000000700",
                "QEF142I ENDJOB S1 - STEP WAS EXECUTED - COND CODE 0000\n", 0,
                "  USER 100000000007  SYS 200000000070  INIT 300000000700"},
        EndCase{"LeadingZerosOfACount", "0 0000000005 00012 7",
                "QEF142I ENDJOB S1 - STEP WAS EXECUTED - COND CODE 0000\n", 0, "  USER 5  SYS 12  INIT 7"},
        EndCase{"CountsAfterAnAbend", "S0C4-17 1000000000", "QEF450I ENDJOB S1 - ABEND S0C4 REASON=00000011\n", 0xC4,
                "  USER 1000000000  SYS 0  INIT 0"},
        EndCase{"NoUserCountNoCounts", "0 0 5 6", "QEF142I ENDJOB S1 - STEP WAS EXECUTED - COND CODE 0000\n", 0, ""}),
    [](const ::testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

TEST_F(JobRunTest, ExitStatusOfTheEmulatorGivesTheS222Reason) {
    emulator_control("noend", "");
    emulator_control("exit", "3\n");
    run_job("//ENDJOB   JOB\n//S1 EXEC PGM=PROG\n");
    // The reason has the layout of a wait status, with the exit code in the second byte: 3 << 8 =
    // 0x300. A program ended by a signal has the signal number in the low bits instead.
    EXPECT_TRUE(has(listing("jesmsglg"), "QEF450I ENDJOB S1 - ABEND S222 REASON=00000300\n"));
}

TEST_F(JobRunTest, CountsOfTheEndLineInTheStopLine) {
    emulator_control("end", "0 123456789012 56 7\n");
    run_job("//CNTJOB   JOB\n//S1 EXEC PGM=PROG\n");
    EXPECT_TRUE(has(listing("jesmsglg"), "  USER 123456789012  SYS 56  INIT 7\n")) << listing("jesmsglg");
}

TEST_F(JobRunTest, ConsoleLinesAreRouted) {
    // One line for each route: WTO goes to both logs and standard output, CON skips JESMSGLG, LOG
    // goes to JESMSGLG alone, TSO to JESMSGLG and standard output. An unknown tag stays part of
    // the text, as with ABC, and an untagged line is logged as it is.
    emulator_control("console",
                     "WTO: HELLO\nCON: CONSOLE ONLY\nLOG: LOG ONLY\nTSO: TERMINAL\nABC: OTHER\n"
                     "untagged line\n\nWTO:* STAR\n");
    testkit::RunResult result = run_job("//ROUTE    JOB\n//S1 EXEC PGM=PROG\n");
    EXPECT_EQ(result.status, 0) << result.err;
    std::string log = listing("jesmsglg");
    // rfind() from position 0 matches only at the very start, so no job line may come before the
    // console lines. The text is compared in one piece, which also shows that the empty line was
    // dropped and that JESMSGLG omits the character after the colon: "* STAR" becomes " STAR".
    EXPECT_EQ(log.rfind("HELLO\nLOG ONLY\nTERMINAL\nABC: OTHER\nuntagged line\n STAR\n", 0), 0u) << log;
    EXPECT_FALSE(has(log, "CONSOLE ONLY"));
    std::string sysmsg = listing("jesysmsg");
    EXPECT_TRUE(has(sysmsg, " ROUTE  HELLO\n"));
    EXPECT_TRUE(has(sysmsg, " ROUTE  CONSOLE ONLY\n"));
    // Unlike JESMSGLG, this log keeps the character after the colon, here the star.
    EXPECT_TRUE(has(sysmsg, " ROUTE * STAR\n"));
    EXPECT_FALSE(has(sysmsg, "LOG ONLY"));
    EXPECT_FALSE(has(sysmsg, "TERMINAL"));
    // TERMINAL is followed directly by the STAR line, so neither ABC: OTHER nor the untagged line
    // went to standard output.
    EXPECT_TRUE(has(result.out, "WTO:  HELLO\nWTO:  CONSOLE ONLY\nTERMINAL\nWTO: * STAR\n")) << result.out;
}

TEST_F(JobRunTest, MissingEmulatorEndsTheStepWithS222) {
    product.remove("zem0");  // LOAD00 sets no ARCHLVL: level 0
    testkit::RunResult result = run_job("//NOEMU    JOB\n//S1 EXEC PGM=PROG\n//S2 EXEC PGM=IEFBR14\n");
    EXPECT_EQ(result.status, 255);
    EXPECT_TRUE(has(result.err, "execvp(" + product.dir() + "zem0) failed: "));
    // A failed execvp() counts as a program that exited with 2, so the reason is 2 << 8 = 0x200.
    // The job still runs to its end, and S2 is bypassed because it has neither EVEN nor ONLY.
    EXPECT_EQ(select(listing("jesmsglg"), STEP_LINES),
              "QEF450I NOEMU S1 - ABEND S222 REASON=00000200\n"
              "QEF272I NOEMU S2 - STEP WAS NOT EXECUTED\n");
}

}  // namespace

namespace {

// The emulator asks for qjob to be terminated while it runs: the signal is passed on, the step
// ends as cancelled and the rest of the job is bypassed.
TEST_F(JobRunTest, TerminationIsPassedOnAndCancelsTheJob) {
    // $PPID is qjob, the parent of the script. With exec, sleep takes over the process qjob knows,
    // so the signal passed on ends it directly; as a child of the shell it could outlive that
    // signal.
    product.write("slow.sh", "#!/bin/sh\nkill -TERM $PPID\nexec sleep 20\n");
    chmod(product.path("slow.sh").c_str(), 0755);
    product.remove("zem0");
    product.link_program("zem0", product.path("slow.sh"));
    // COND=EVEN lets S2 run after an ordinary abend; that it is bypassed here shows that a cancel
    // outranks it.
    testkit::RunResult result = run_job("//CANCEL   JOB\n//S1 EXEC PGM=PROG\n//S2 EXEC PGM=IEFBR14,COND=EVEN\n");
    EXPECT_EQ(result.status, 255) << result.err;
    // Reason 0F is 15, the number of SIGTERM, in the low bits of the wait status.
    EXPECT_EQ(select(listing("jesmsglg"), STEP_LINES),
              "QEF450I CANCEL S1 - ABEND S222 REASON=0000000F\n"
              "QEF272I CANCEL S2 - STEP WAS NOT EXECUTED\n");
}

}  // namespace
