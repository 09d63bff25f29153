// Jobs that run real programs: the emulator under the stand-in nucleus with the sample programs
// and the tests' own guest programs, and the binder and update stand-ins building a program that a
// later step runs. Every job runs at each architecture level (LOAD00's ARCHLVL picks zem0, zem1 or
// zem2) and must give the same results.
#include "job_run_fixture.h"
#include "testkit/process/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

class EndToEndTest : public QjobTest, public ::testing::WithParamInterface<char> {
protected:
    EndToEndTest() {
        product.link_program("zem0", ZEM0_BINARY);
        product.link_program("zem1", ZEM1_BINARY);
        product.link_program("zem2", ZEM2_BINARY);
        product.link_program("zbind", ZBIND_BINARY);
        product.link_program("zupdt", ZUPDT_BINARY);
        for (const char *member : {"vosnip.nuc", "vosnipcb.nuc"})
            product.write(member, testkit::ProductDir::read_outside(std::string(NUCLEUS_BUILD_DIR) + "/" + member));
        product.make_dir("temp");
        // The sample library is copied into the product folder and reached through &SYSDIR: a
        // PARMLIB line is read to column 71, which a build folder's path may well pass.
        product.make_dir("samplib");
        for (const char *member : {"samphelo.pgm", "sampabnd.pgm"})
            product.write(std::string("samplib/") + member,
                          testkit::ProductDir::read_outside(std::string(SAMPLES_BUILD_DIR) + "/lib/" + member));
        product.make_dir("loadlib");
        product.make_dir("objlib");
        product.make_dir("src");
        product.write("LOAD00.ini", std::string("IEASYM 00\nARCHLVL ") + GetParam() + "\n");
        product.write("IEASYS00.ini", "DSNMAP=00,LNK=00\n");
        product.write("LNKLST00.ini", "SAMPLE.LINKLIB,MY.LOAD\n");
        product.write("DSNMAP00.ini",
                      "SPOOL PATH(&SYSDIR/spool)\nTEMP PATH(&SYSDIR/temp)\n"
                      "DSNMAP DSN(SAMPLE.LINKLIB) PATH(&SYSDIR/samplib/&m.pgm)\n"
                      "       DSORG(PO) FILEDATA(BINDER) RECFM(U)\n"
                      "DSNMAP DSN(MY.LOAD) PATH(&SYSDIR/loadlib/&M) DSORG(PO) FILEDATA(BINDER)\n"
                      "DSNMAP DSN(MY.OBJ) PATH(&SYSDIR/objlib/&m.o) DSORG(PO)\n"
                      "DSNMAP DSN(MY.SRC) PATH(&SYSDIR/src/&M) DSORG(PO) FILEDATA(TEXT)\n");
    }

    std::string listing(const std::string &name) const { return product.read("spool/job00001." + name + ".lst"); }

    // How a step's STEPLIB library holds the member SAMPHELO, which the link list holds too.
    enum class Member {
        SelfLink,
        Dangling,
        Directory,
        ThroughFile,
        NoPermission
    };
    struct MemberCase {
        const char *step;  // the step's name, also its library's folder and DSN qualifier
        Member member;
        const char *expected;  // the step's end in its QEF450I or QEF142I line
    };

    // One job, a step per case: PGM=SAMPHELO with STEPLIB its own library MY.<step> and PARM
    // '<step> RAN', which the link list's SAMPHELO shows when it runs. Checks each step's end,
    // and that a step ending in an abend ran no program.
    void run_member_cases(const std::vector<MemberCase> &cases) {
        const std::string program = product.read("samplib/samphelo.pgm");
        std::string dsnmap = product.read("DSNMAP00.ini");
        std::string jcl = "//MEMBERS  JOB\n";
        for (const MemberCase &c : cases) {
            const std::string step = c.step;
            const std::string member = step + "/SAMPHELO";
            if (c.member == Member::ThroughFile)
                product.write(step, program);  // the library's folder is a plain file
            else
                product.make_dir(step);
            switch (c.member) {
            case Member::SelfLink: ASSERT_EQ(symlink("SAMPHELO", product.path(member).c_str()), 0); break;
            case Member::Dangling: ASSERT_EQ(symlink("NOWHERE", product.path(member).c_str()), 0); break;
            case Member::Directory: product.make_dir(member); break;
            case Member::ThroughFile: break;
            case Member::NoPermission:
                product.write(member, program);
                ASSERT_EQ(chmod(product.path(member).c_str(), 0), 0);
                break;
            }
            dsnmap += "DSNMAP DSN(MY." + step + ") PATH(&SYSDIR/" + step + "/&M)\n       DSORG(PO) FILEDATA(BINDER)\n";
            jcl += "//" + step + std::string(9 - step.size(), ' ') + "EXEC PGM=SAMPHELO,PARM='" + step +
                   " RAN',COND=EVEN\n//STEPLIB  DD DSN=MY." + step + ",DISP=SHR\n";
        }
        product.write("DSNMAP00.ini", dsnmap);
        product.write(product.work_dir() + "members.jcl", jcl);
        testkit::RunResult result = product.run({"members.jcl"});
        std::string log = listing("jesmsglg");
        for (const MemberCase &c : cases) {
            const std::string step = c.step;
            const bool abends = has(c.expected, "ABEND");
            EXPECT_TRUE(
                has(log, std::string(abends ? "QEF450I" : "QEF142I") + " MEMBERS " + step + " - " + c.expected + "\n"))
                << step << "\n"
                << log << result.err;
            EXPECT_EQ(has(log, step + " RAN\n"), !abends) << step << "\n" << log;
        }
    }
};

TEST_P(EndToEndTest, SampleJobRunsItsProgramsThroughTheEmulator) {
    std::string jcl = testkit::ProductDir::read_outside(SAMPLES_SOURCE_DIR "/sample.jcl");
    product.write(product.work_dir() + "sample.jcl", jcl);
    testkit::RunResult result = product.run({"sample.jcl"});
    EXPECT_EQ(result.status, 100) << result.err;
    std::string log = listing("jesmsglg");
    EXPECT_TRUE(has(log,
                    "SAMPHELO: GREETINGS FROM A PROGRAM STEP\nHELLO FROM THE SAMPLE JOB\n"
                    "QEF142I SAMPLE GREET - STEP WAS EXECUTED - COND CODE 0004\n"))
        << log;
    EXPECT_TRUE(has(log,
                    "QEF202I SAMPLE SKIPPED - NOT RUN BECAUSE OF CONDITION CODES\n"
                    "SAMPABND: ABOUT TO END WITH ABEND U0100\n"
                    "QEF450I SAMPLE FAIL - ABEND U0100 REASON=00000000\n"));
    EXPECT_TRUE(has(log, "QEF142I SAMPLE CLEANUP - STEP WAS EXECUTED - COND CODE 0000\nQGD105I "));
    EXPECT_TRUE(has(result.out, "WTO:  HELLO FROM THE SAMPLE JOB\n"));
    EXPECT_TRUE(has(listing("jesysmsg"), " SAMPLE  SAMPHELO: GREETINGS FROM A PROGRAM STEP\n"));
}

TEST_P(EndToEndTest, UpdateAndBindThenRunTheNewProgram) {
    std::string object = product.dir() + "objlib/samphelo.o";
    ASSERT_EQ(testkit::run_command({.args = {S390_AS_PATH, "-m31", "-o", object, SAMPLES_SOURCE_DIR "/samphelo.s"}})
                  .wait_status,
              0);
    product.write(product.work_dir() + "build.jcl",
                  "//BUILD    JOB\n"
                  "//UPDATE   EXEC PGM=IEBUPDTE\n"
                  "//SYSPRINT DD SYSOUT=*\n"
                  "//SYSUT2   DD DSN=MY.SRC,DISP=SHR\n"
                  "//SYSIN    DD *\n"
                  "./ ADD NAME=NOTES\n"
                  "FIRST LINE\n"
                  "./ ADD NAME=MORE\n"
                  "SECOND MEMBER\n"
                  "/*\n"
                  "//BIND     EXEC PGM=IEWL,PARM='AMODE=31'\n"
                  "//SYSPRINT DD SYSOUT=*\n"
                  "//SYSLMOD  DD DSN=MY.LOAD(GREETER),DISP=SHR\n"
                  "//SYSLIN   DD DSN=MY.OBJ(SAMPHELO),DISP=SHR\n"
                  "//         DD *\n"
                  " ENTRY SAMPHELO\n"
                  "/*\n"
                  "//RUN      EXEC PGM=GREETER,PARM='BUILT AND RUN'\n");
    testkit::RunResult result = product.run({"build.jcl"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::string log = listing("jesmsglg");
    EXPECT_TRUE(has(log, "QEF142I BUILD UPDATE - STEP WAS EXECUTED - COND CODE 0000\n")) << log;
    EXPECT_TRUE(has(log, "QEF142I BUILD BIND - STEP WAS EXECUTED - COND CODE 0000\n")) << log;
    EXPECT_TRUE(has(log, "BUILT AND RUN\nQEF142I BUILD RUN - STEP WAS EXECUTED - COND CODE 0004\n")) << log;
    EXPECT_EQ(product.read("src/NOTES"), "FIRST LINE\n");
    EXPECT_EQ(product.read("src/MORE"), "SECOND MEMBER\n");
}

TEST_P(EndToEndTest, GuestProgramWithDecimalStringUnicodeAndLockedInstructions) {
    // The program checks each result itself and ends with 21 only when all are right.
    product.write("loadlib/DECTEST", testkit::ProductDir::read_outside(GUEST_BUILD_DIR "/dectest.pgm"));
    product.write(product.work_dir() + "dectest.jcl", "//DECJOB   JOB\n//RUN      EXEC PGM=DECTEST\n");
    testkit::RunResult result = product.run({"dectest.jcl"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::string log = listing("jesmsglg");
    EXPECT_TRUE(has(log, "QEF142I DECJOB RUN - STEP WAS EXECUTED - COND CODE 0021\n")) << log;
}

TEST_P(EndToEndTest, GuestProgramComputesATableInHexadecimalAndBinaryFloatingPoint) {
    product.write("loadlib/FPTEST", testkit::ProductDir::read_outside(GUEST_BUILD_DIR "/fptest.pgm"));
    product.write(product.work_dir() + "fptest.jcl", "//FPJOB    JOB\n//RUN      EXEC PGM=FPTEST\n");
    testkit::RunResult result = product.run({"fptest.jcl"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::string expected;
    double sum = 0;
    for (int n = 1; n <= 4; n++) {
        const double root = std::sqrt(double(n));
        sum += root;
        char line[80];
        std::snprintf(line, sizeof line, "HFP %d %08lld %08lld\nBFP %d %016llX\n", n, std::llround(root * 1e6),
                      std::llround(sum * 1e6), n, static_cast<unsigned long long>(std::bit_cast<uint64_t>(root)));
        expected += line;
    }
    std::string log = listing("jesmsglg");
    EXPECT_TRUE(has(log, expected + "QEF142I FPJOB RUN - STEP WAS EXECUTED - COND CODE 0000\n")) << log;
}

TEST_P(EndToEndTest, GuestProgramComputesATableInBinaryFloatingPoint) {
    product.write("loadlib/BFPTEST", testkit::ProductDir::read_outside(GUEST_BUILD_DIR "/bfptest.pgm"));
    product.write(product.work_dir() + "bfptest.jcl", "//BFPJOB   JOB\n//RUN      EXEC PGM=BFPTEST\n");
    testkit::RunResult result = product.run({"bfptest.jcl"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::string expected;
    double sum = 0;
    for (int n = 1; n <= 4; n++) {
        const double root = std::sqrt(double(n));
        sum += root;
        // The root rounded to short, divided by three and multiplied by a million in short.
        const float third = static_cast<float>(root) / 3.0f;
        const float scaled = std::fma(third, 1e6f, 0.0f);
        char line[80];
        std::snprintf(line, sizeof line, "BFP %d %08lld %08lld %08ld\n", n, std::llround(root * 1e6),
                      std::llround(sum * 1e6), std::lround(scaled));
        expected += line;
    }
    std::string log = listing("jesmsglg");
    EXPECT_TRUE(has(log, expected + "QEF142I BFPJOB RUN - STEP WAS EXECUTED - COND CODE 0000\n")) << log;
}

// The nucleus looks for a step's program in the task library first, the concatenation that
// STEPLIB (or else the job's JOBLIB) names, and then in the link list. MY.TASK is no link-list
// library; its SAMPHELO is the abending program.
TEST_P(EndToEndTest, TaskLibraryIsSearchedBeforeTheLinkList) {
    product.make_dir("tasklib");
    product.make_dir("empty");
    product.write("tasklib/TASKPGM", product.read("samplib/samphelo.pgm"));
    product.write("tasklib/SAMPHELO", product.read("samplib/sampabnd.pgm"));
    product.write("DSNMAP00.ini", product.read("DSNMAP00.ini") +
                                      "DSNMAP DSN(MY.TASK) PATH(&SYSDIR/tasklib/&M) DSORG(PO) FILEDATA(BINDER)\n"
                                      "DSNMAP DSN(MY.EMPTY) PATH(&SYSDIR/empty/&M) DSORG(PO) FILEDATA(BINDER)\n");
    product.write(product.work_dir() + "task.jcl",
                  "//TASKJOB  JOB\n"
                  "//JOBLIB   DD DSN=MY.EMPTY,DISP=SHR\n"
                  "//         DD DSN=MY.TASK,DISP=SHR\n"
                  "//JOBLIB1  EXEC PGM=SAMPHELO\n"
                  "//LINKLIST EXEC PGM=SAMPHELO,PARM='FROM THE LINK LIST',COND=EVEN\n"
                  "//STEPLIB  DD DSN=MY.EMPTY,DISP=SHR\n"
                  "//STEPLIB1 EXEC PGM=TASKPGM,PARM='FROM STEPLIB',COND=EVEN\n"
                  "//STEPLIB  DD DSN=MY.TASK,DISP=SHR\n"
                  "//NOWHERE  EXEC PGM=TASKPGM,COND=EVEN\n"
                  "//STEPLIB  DD DSN=MY.EMPTY,DISP=SHR\n");
    testkit::RunResult result = product.run({"task.jcl"});
    EXPECT_EQ(result.status, 255) << result.err;
    std::string log = listing("jesmsglg");
    EXPECT_TRUE(has(log, "QEF450I TASKJOB JOBLIB1 - ABEND U0100 REASON=00000000\n")) << log;
    EXPECT_TRUE(has(log, "FROM THE LINK LIST\nQEF142I TASKJOB LINKLIST - STEP WAS EXECUTED - COND CODE 0004\n")) << log;
    EXPECT_TRUE(has(log, "FROM STEPLIB\nQEF142I TASKJOB STEPLIB1 - STEP WAS EXECUTED - COND CODE 0004\n")) << log;
    EXPECT_TRUE(has(log, "QEF450I TASKJOB NOWHERE - ABEND S806 REASON=00000004\n")) << log;
}

// A STEPLIB member that is there but cannot be opened ends the step with S106, the host error's
// guest number as the reason (ELOOP: X'92'), and hides the link list's member of that name; one
// that opens but is no load module (a directory) gives S106 with the loader's reason 1. A member
// path that runs through a plain file (ENOTDIR), or a link that leads nowhere, means no member:
// the search goes on.
TEST_P(EndToEndTest, UnreadableTaskLibraryMemberEndsWithS106) {
    run_member_cases({{"SELFLINK", Member::SelfLink, "ABEND S106 REASON=00000092"},
                      {"DIRECTRY", Member::Directory, "ABEND S106 REASON=00000001"},
                      {"THRUFILE", Member::ThroughFile, "STEP WAS EXECUTED - COND CODE 0004"},
                      {"DANGLING", Member::Dangling, "STEP WAS EXECUTED - COND CODE 0004"}});
}

// Without read permission (EACCES): S106 reason X'6F'. Root reads the member all the same.
TEST_P(EndToEndTest, TaskLibraryMemberWithoutPermissionEndsWithS106) {
    if (geteuid() == 0) GTEST_SKIP() << "root may read a file of mode 000";
    run_member_cases({{"NOACCESS", Member::NoPermission, "ABEND S106 REASON=0000006F"}});
}

// A deep product directory: the nucleus builds member paths of well over a kilobyte (here about
// 1400 characters) for every library it tries, and finds the program in the second one.
TEST_P(EndToEndTest, DeepProductDirectoryStillFindsTheProgram) {
    std::string deep = product.work_dir();
    for (int i = 0; i < 125; i++) deep += "folder" + std::to_string(1000 + i) + "/";
    std::filesystem::create_directories(deep);
    std::filesystem::create_directory_symlink(product.dir(), deep + "product");
    product.write(product.work_dir() + "deep.jcl", "//DEEPJOB  JOB\n//RUN      EXEC PGM=SAMPHELO,PARM='FROM DEEP'\n");
    testkit::RunResult result = product.run({"deep.jcl"}, {}, "", deep + "product/qjob");
    EXPECT_EQ(result.status, 0) << result.err;
    std::string log = listing("jesmsglg");
    EXPECT_TRUE(has(log, "FROM DEEP\nQEF142I DEEPJOB RUN - STEP WAS EXECUTED - COND CODE 0004\n")) << log << result.err;
}

// The nucleus is a system module: a debugged step first stops at the program's first
// instruction, the trace shows the program's instructions only (never the nucleus's host-service
// calls), and the step's END counts put the nucleus's instructions apart (SYS). With -niptrace 2
// (the emulator's -K) the nucleus can be debugged: the first stop is in it, the trace shows it,
// and its instructions count as the program's.
TEST_P(EndToEndTest, DebuggedStepSeesTheProgramOnly) {
    product.write(product.work_dir() + "debug.jcl", "//DBGJOB   JOB\n//RUN      EXEC PGM=SAMPHELO,PARM='HI'\n");
    struct Counts {
        unsigned long user = 0, sys = 0, init = 0;
    };
    auto run_debugged = [&](bool system_debug, Counts &counts) {
        std::vector<std::string> args{"debug.jcl", "-debug", "RUN"};
        if (system_debug) args.insert(args.end(), {"-niptrace", "2"});
        testkit::RunResult result = product.run(args, {}, "SET TRACE ON\nRUN\nRUN\nRUN\n");
        EXPECT_EQ(result.status, 0) << result.err;
        std::string log = product.read("spool/job0000" + std::string(system_debug ? "2" : "1") + ".jesmsglg.lst");
        size_t at = log.find("QEF374I STEP RUN ");
        EXPECT_NE(at, std::string::npos) << log;
        if (at != std::string::npos) {
            EXPECT_EQ(sscanf(log.c_str() + log.find("USER ", at), "USER %lu SYS %lu INIT %lu", &counts.user,
                             &counts.sys, &counts.init),
                      3)
                << log;
        }
        return result.out + result.err;
    };
    Counts program, system;
    std::string shown = run_debugged(false, program);
    // The first stop and the first instruction shown, whatever their place: the program's first,
    // "00006000 TEXT+0000:  90EC D00C      STM   14,12,12(13)".
    std::istringstream lines(shown);
    std::string line, first_psw, first_instruction;
    while ((first_psw.empty() || first_instruction.empty()) && std::getline(lines, line)) {
        if (first_psw.empty() && line.compare(0, 5, "PSW: ") == 0) first_psw = line;
        const bool address_first =
            line.size() > 9 && line[8] == ' ' && line.find_first_not_of("0123456789ABCDEF") == 8 && has(line, ":  ");
        if (first_instruction.empty() && address_first) first_instruction = line;
    }
    EXPECT_TRUE(has(first_psw, " TEXT+0000")) << shown;
    EXPECT_TRUE(has(first_instruction, " TEXT+0000:  90EC D00C")) << shown;
    EXPECT_TRUE(has(first_instruction, "STM   14,12,12(13)")) << shown;
    EXPECT_TRUE(has(shown, "LM    14,12,12(13)")) << shown;  // the program's last instructions are traced
    EXPECT_FALSE(has(shown, " E503 ")) << shown;
    EXPECT_GT(program.sys, 0u);

    shown = run_debugged(true, system);
    EXPECT_TRUE(has(shown, " E503 ")) << shown;
    EXPECT_EQ(system.sys, 0u);
    EXPECT_EQ(system.user, program.user + program.sys);
    EXPECT_EQ(system.init, program.init);
}

INSTANTIATE_TEST_SUITE_P(Levels, EndToEndTest, ::testing::Values('0', '1', '2'),
                         [](const ::testing::TestParamInfo<char> &info) { return std::string("Level") + info.param; });

}  // namespace
