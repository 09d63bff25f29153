// A debug step through the job runner: qjob -debug STEPNAME starts zem2 so that it stops in the
// debugger, which reads its commands from qjob's standard input; the other steps run without it.
#include "testkit/product/product_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class QjobDebug : public ::testing::Test {
protected:
    // Builds a small product tree for each test, since googletest constructs a new fixture every
    // time; this is why the job log can be read under job number 00001 in both tests.
    QjobDebug() {
        product.link_program("zem2", ZEM2_PATH);
        product.link_program("help", HELP_BUILD_DIR);
        for (const char *member : {"vosnip.nuc", "vosnipcb.nuc"})
            product.write(member, testkit::ProductDir::read_outside(std::string(NUCLEUS_BUILD_DIR) + "/" + member));
        product.write("LOAD00.ini", "IEASYM 00\nARCHLVL 2\n");
        // The 00 values correspond to the suffixes of the DSNMAP00.ini and LNKLST00.ini members
        // written below.
        product.write("IEASYS00.ini", "DSNMAP=00,LNK=00\n");
        product.write("LNKLST00.ini", "TEST.LINKLIB\n");
        product.make_dir("temp");
        product.link_program("modules", MODULE_DIR);
        // Maps the link list library to the linked module folder, one file per member: DBGPROG
        // becomes modules/DBGPROG.pgm.
        product.write("DSNMAP00.ini",
                      "SPOOL PATH(&SYSDIR/spool)\nTEMP PATH(&SYSDIR/temp)\n"
                      "DSNMAP DSN(TEST.LINKLIB) PATH(&SYSDIR/modules/&m.pgm)\n"
                      "       DSORG(PO) FILEDATA(BINDER) RECFM(U)\n");
        // Both steps run the same program, so only the step name given to -debug tells them apart.
        product.write(product.work_dir() + "job.jcl",
                      "//DBGJOB   JOB\n//FIRST    EXEC PGM=DBGPROG\n//SECOND   EXEC PGM=DBGPROG\n");
    }

    static bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
    std::string job_log() const { return product.read("spool/job00001.jesmsglg.lst"); }

    testkit::ProductDir product;
};

TEST_F(QjobDebug, TheNamedStepStopsInTheDebuggerWithCommandsFromStandardInput) {
    // The first RUN stops at the break point; dropping it lets the second RUN reach the end of the
    // program.
    testkit::RunResult r = product.run({"job.jcl", "-debug", "SECOND"}, {},
                                       "set trace off\nset break counting\nrun\nshow break\ndrop break *\nrun\n");
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(has(r.out, "zem2> Break point #1 set at address 0x")) << r.out;
    EXPECT_TRUE(has(r.out, "zem2> Break #1 at address 0x")) << r.out;
    EXPECT_TRUE(has(r.out, "(counting) ...\nzem2> 1 : 0x")) << r.out;
    EXPECT_TRUE(has(r.out, "Program ended, return code=0\nstop> ")) << r.out;
    // The first step ran to its end before the debugger first prompted.
    EXPECT_LT(r.out.find("WTO:  DBG DONE"), r.out.find("zem2> ")) << r.out;
    const std::string log = job_log();
    EXPECT_TRUE(has(log, "QEF142I DBGJOB FIRST - STEP WAS EXECUTED - COND CODE 0000")) << log;
    EXPECT_TRUE(has(log, "QEF142I DBGJOB SECOND - STEP WAS EXECUTED - COND CODE 0000")) << log;
}

TEST_F(QjobDebug, QuitEndsTheStepWithoutCompletion) {
    testkit::RunResult r = product.run({"job.jcl", "-debug", "FIRST"}, {}, "set trace off\nquit\n");
    const std::string log = job_log();
    // QUIT leaves no completion for the step, so the job runner records an abend instead of a
    // condition code, and SECOND must not be logged as executed.
    EXPECT_TRUE(has(log, "DBGJOB FIRST - ABEND S222")) << log << r.out << r.err;
    EXPECT_FALSE(has(log, "DBGJOB SECOND - STEP WAS EXECUTED")) << log;
}

}  // namespace
