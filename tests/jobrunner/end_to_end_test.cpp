// Jobs that run real programs: zem2 under the stand-in nucleus with the sample programs and the
// tests' own guest programs, and the binder and update stand-ins building a program that a later
// step runs.
#include "job_run_fixture.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

class EndToEndTest : public QjobTest {
protected:
    EndToEndTest() {
        product.link_program("zem2", ZEM2_BINARY);
        product.link_program("zbind", ZBIND_BINARY);
        product.link_program("zupdt", ZUPDT_BINARY);
        for (const char *member : {"vosnip.nuc", "vosnipcb.nuc"})
            product.write(member, testkit::ProductDir::read_outside(std::string(NUCLEUS_BUILD_DIR) + "/" + member));
        product.make_dir("temp");
        product.make_dir("loadlib");
        product.make_dir("objlib");
        product.make_dir("src");
        product.write("LOAD00.ini", "IEASYM 00\nARCHLVL 2\n");
        product.write("IEASYS00.ini", "DSNMAP=00,LNK=00\n");
        product.write("LNKLST00.ini", "SAMPLE.LINKLIB,MY.LOAD\n");
        product.write("DSNMAP00.ini",
                      "SPOOL PATH(&SYSDIR/spool)\nTEMP PATH(&SYSDIR/temp)\n"
                      "DSNMAP DSN(SAMPLE.LINKLIB)\n"
                      "       PATH(" SAMPLES_BUILD_DIR
                      "/lib/&m.pgm)\n"
                      "       DSORG(PO) FILEDATA(BINDER) RECFM(U)\n"
                      "DSNMAP DSN(MY.LOAD) PATH(&SYSDIR/loadlib/&M) DSORG(PO) FILEDATA(BINDER)\n"
                      "DSNMAP DSN(MY.OBJ) PATH(&SYSDIR/objlib/&m.o) DSORG(PO)\n"
                      "DSNMAP DSN(MY.SRC) PATH(&SYSDIR/src/&M) DSORG(PO) FILEDATA(TEXT)\n");
    }

    std::string listing(const std::string &name) const { return product.read("spool/job00001." + name + ".lst"); }
};

TEST_F(EndToEndTest, SampleJobRunsItsProgramsThroughTheEmulator) {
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

TEST_F(EndToEndTest, UpdateAndBindThenRunTheNewProgram) {
    std::string object = product.dir() + "objlib/samphelo.o";
    std::string command = std::string(S390_AS_PATH) + " -m31 -o " + object + " " + SAMPLES_SOURCE_DIR + "/samphelo.s";
    ASSERT_EQ(std::system(command.c_str()), 0);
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

TEST_F(EndToEndTest, GuestProgramWithDecimalStringUnicodeAndLockedInstructions) {
    // The program checks each result itself and ends with 21 only when all are right.
    product.write("loadlib/DECTEST", testkit::ProductDir::read_outside(GUEST_BUILD_DIR "/dectest.pgm"));
    product.write(product.work_dir() + "dectest.jcl", "//DECJOB   JOB\n//RUN      EXEC PGM=DECTEST\n");
    testkit::RunResult result = product.run({"dectest.jcl"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::string log = listing("jesmsglg");
    EXPECT_TRUE(has(log, "QEF142I DECJOB RUN - STEP WAS EXECUTED - COND CODE 0021\n")) << log;
}

TEST_F(EndToEndTest, GuestProgramComputesATableInHexadecimalAndBinaryFloatingPoint) {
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

}  // namespace
