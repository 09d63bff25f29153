// The speed suite's workloads (tools/bench) at a tiny count, run as job steps through zem2 in the
// default mode and in batch mode: each must print the result its model gives and execute exactly
// the instructions that the emulator has always counted for it, the program's apart from the
// nucleus's.
#include "qjob_fixture.h"

#include <sstream>
#include <string>

namespace {

struct Workload {
    const char *program;
    const char *result;   // "RESULT hhhhhhhh" at PARM='3'
    const char *counted;  // program instructions at PARM='3'
};

const Workload workloads[] = {
    {"BINT", "00000172", "116"},    {"BRX", "00001680", "7541"},      {"BSS", "48B72556", "1281"},
    {"BBRANCH", "00000168", "290"}, {"BSTRING", "F9050000", "29491"}, {"BG64", "0000001B", "112"},
};

class BenchWorkload : public QjobTest, public ::testing::WithParamInterface<Workload> {
protected:
    BenchWorkload() {
        product.link_program("zem2", ZEM2_BINARY);
        for (const char *member : {"vosnip.nuc", "vosnipcb.nuc"})
            product.write(member, testkit::ProductDir::read_outside(std::string(NUCLEUS_BUILD_DIR) + "/" + member));
        product.make_dir("temp");
        product.link_program("bench", BENCH_MODULES_DIR);
        product.write("LOAD00.ini", "IEASYM 00\nARCHLVL 2\n");
        product.write("IEASYS00.ini", "DSNMAP=00,LNK=00\n");
        product.write("LNKLST00.ini", "BENCH.LINKLIB\n");
        product.write("DSNMAP00.ini",
                      "SPOOL PATH(&SYSDIR/spool)\nTEMP PATH(&SYSDIR/temp)\n"
                      "DSNMAP DSN(BENCH.LINKLIB) PATH(&SYSDIR/bench/&m.pgm)\n"
                      "       DSORG(PO) FILEDATA(BINDER) RECFM(U)\n");
    }
};

TEST_P(BenchWorkload, GivesItsResultAndCountInBothModes) {
    const Workload &w = GetParam();
    product.write(product.work_dir() + "bench.jcl",
                  std::string("//BENCH    JOB\n//RUN      EXEC PGM=") + w.program + ",PARM='3'\n");
    std::string init_count;
    int job = 0;
    for (bool batch : {false, true}) {
        std::vector<std::string> args{"bench.jcl"};
        if (batch) args.push_back("-nodebugall");
        testkit::RunResult result = product.run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(has(result.out, std::string("WTO:  RESULT ") + w.result + "\n")) << result.out;
        char name[48];
        std::snprintf(name, sizeof name, "spool/job%05d.jesmsglg.lst", ++job);
        std::string log = product.read(name);
        // "QEF374I STEP RUN      STOP  ...  USER n  SYS n  INIT n"
        size_t at = log.find("USER ");
        ASSERT_NE(at, std::string::npos) << log;
        std::string user, sys, init;
        std::istringstream words(log.substr(at));
        std::string label;
        words >> label >> user >> label >> sys >> label >> init;
        EXPECT_EQ(user, w.counted) << (batch ? "batch mode" : "default mode");
        EXPECT_EQ(sys, "64");  // the nucleus's, a system module: the SVC that ends the program
        // Start-up runs the same instructions in both modes.
        if (batch) {
            EXPECT_EQ(init, init_count);
        }
        init_count = init;
    }
}

INSTANTIATE_TEST_SUITE_P(Suite, BenchWorkload, ::testing::ValuesIn(workloads),
                         [](const ::testing::TestParamInfo<Workload> &info) {
                             return std::string(info.param.program);
                         });

}  // namespace
