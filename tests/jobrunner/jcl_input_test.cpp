// JCL as users write it and as it grows: control characters as blanks, DLM=// in front of a
// statement, and the time that big JCL files and members take.
#include "qjob_fixture.h"

#include <sys/resource.h>
#include <filesystem>

namespace {

class JclInput : public QjobTest {
protected:
    testkit::RunResult scan(const std::string &jcl, const std::vector<std::string> &args = {"job.jcl", "-scan"}) {
        product.write(product.work_dir() + "job.jcl", jcl);
        return product.run(args);
    }

    static bool clean(const testkit::RunResult &result) {
        return result.status == 0 && has(result.out, "QEF608I NO ERRORS FOUND IN job.jcl\n");
    }

    // CPU seconds a scan of the JCL takes (the finished child's user and system time, so that a
    // busy machine does not make the scan look slow).
    static double child_cpu_seconds() {
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    double seconds_to_scan(const std::string &jcl, testkit::RunResult &result,
                           const std::vector<std::string> &args = {"job.jcl", "-scan"}) {
        double start = child_cpu_seconds();
        result = scan(jcl, args);
        return child_cpu_seconds() - start;
    }
};

// Any byte up to 32 is a blank: carriage returns of CR-LF line ends and tabs.
TEST_F(JclInput, CarriageReturnsAndTabsAreBlanks) {
    testkit::RunResult result = scan(
        "//J JOB\r\n"
        "//S\tEXEC\tPGM=X\r\n"
        "//DD1 DD\tDSN=A.B,\r\n"
        "//  DISP=SHR\r\n"
        "//DD2 DD DUMMY\t  comment\r\n"
        "//* comment\r\n"
        "//\r\n"
        "not read after the null statement\r\n");
    EXPECT_TRUE(clean(result)) << result.out << result.err;
}

// With DLM=// a card that starts a statement ends the data and is that statement; only a card
// holding just the delimiter is taken as the delimiter.
TEST_F(JclInput, StatementAfterDataWithSlashDelimiter) {
    const std::string tail = "//S3 EXEC PGM=Z,COND=(0,NE,S2)\n";
    testkit::RunResult result = scan("//J JOB\n//S1 EXEC PGM=X\n//IN DD *,DLM=//\nDATA\n//S2 EXEC PGM=Y\n" + tail);
    EXPECT_TRUE(clean(result)) << result.out << result.err;
    result = scan("//J JOB\n//S1 EXEC PGM=X\n//IN DD DATA,DLM=//\n/* DATA\n//\n//S2 EXEC PGM=Y\n" + tail);
    EXPECT_TRUE(clean(result)) << result.out << result.err;
    result = scan("//J JOB\n//S1 EXEC PGM=X\n//IN DD DATA,DLM=//\nDATA\n//S2 EXEC PGM=Y\n" + tail);
    EXPECT_TRUE(clean(result)) << result.out << result.err;
}

// Hostile JCL files: a card's text ends at a NUL byte and at column 80 however long the line;
// a link to a device or a directory is refused at once.
TEST_F(JclInput, HostileJclFiles) {
    product.set_time_limit(20);
    testkit::RunResult result = scan(std::string("//J JOB\0 NOT=READ\n//S EXEC PGM=X", 32) + std::string(100000, ' ') +
                                     "GARBAGE=1\n" + std::string("//D DD DUMMY\0\0\n", 15));
    EXPECT_TRUE(clean(result)) << result.out << result.err;

    std::string path = product.work_dir() + "job.jcl";
    product.remove(path);
    std::filesystem::create_symlink("/dev/zero", path);
    result = product.run({"job.jcl", "-scan"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(has(result.err, "Error opening \"job.jcl\": not a file or a pipe\n")) << result.err;

    product.remove(path);
    product.make_dir(path);
    result = product.run({"job.jcl"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(has(result.err, "Error opening \"job.jcl\": not a file or a pipe\n")) << result.err;
    EXPECT_FALSE(has(result.out, "QEF403I"));
}

// A statement of 12,000 records does not slow down the thousands of statements after it.
TEST_F(JclInput, LongStatementDoesNotSlowTheRest) {
    std::string jcl = "//J JOB\n//S EXEC PGM=X\n//BIG DD DUMMY,\n";
    for (int i = 0; i < 12000; i++) jcl += "//             DCB=BLKSIZE=80,\n";
    jcl += "//             DCB=BLKSIZE=80\n";
    for (int i = 0; i < 8000; i++) jcl += "// EXEC PGM=IEFBR14\n";
    testkit::RunResult result;
    double seconds = seconds_to_scan(jcl, result);
    EXPECT_EQ(result.status, 1);  // the repeated DCB and the 256th step are errors
    EXPECT_TRUE(has(result.out, "\nQEF608I ")) << result.out;
    EXPECT_LT(seconds, 4.0);
}

// 50,000 statements (a DD whose continuations are taken as statements of their own, each in
// error) and 20,000 steps behind them: looking up a step name does not walk the statements
// before it. Run as a job, so that the time is the scan's and the JESJCL listing's, not that of
// 70,000 error listings on the terminal.
TEST_F(JclInput, LongStatementAndManyStepsScanInLinearTime) {
    std::string jcl = "//J JOB\n//S EXEC PGM=IEFBR14\n//D DD DCB=(\n";
    for (int i = 1; i < 50000; i++) jcl += "//  BUFNO=1,\n";
    jcl += "//  BUFNO=1)\n";
    for (int i = 0; i < 20000; i++) jcl += "//X" + std::to_string(i) + " EXEC PGM=IEFBR14\n";
    testkit::RunResult result;
    double seconds = seconds_to_scan(jcl, result, {"job.jcl"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(has(result.out, "WTO: QEF608I 69747 ERRORS FOUND IN job.jcl\n")) << result.out;
    std::string listing = product.read("spool/job00001.jesjcl.lst");
    EXPECT_TRUE(has(listing, "\njob.jcl(50258): QEF602I EXCESSIVE NUMBER  OF EXECUTE STATEMENTS\n"))
        << listing.substr(0, 400);
    // Under a second in a release build; the sanitizers and a busy machine take up to three times
    // as long, while a scan that walks the statements before each step takes many seconds.
    EXPECT_LT(seconds, 3.0);
}

TEST_F(JclInput, ManyDdStatementsScanInLinearTime) {
    std::string jcl = "//J JOB\n//S EXEC PGM=X\n";
    char line[32];
    for (int i = 0; i < 30000; i++) {
        snprintf(line, sizeof line, "//D%.5d DD DUMMY\n", i);
        jcl += line;
    }
    jcl += "//D00007 DD DUMMY\n";
    testkit::RunResult result;
    double seconds = seconds_to_scan(jcl, result);
    EXPECT_TRUE(has(result.out, "\njob.jcl(30003): Duplicate DD name\n")) << result.out.substr(0, 400);
    EXPECT_LT(seconds, 4.0);
}

TEST_F(JclInput, BigDsnmapMemberAndItsLookUps) {
    std::string member = testkit::MINIMAL_DSNMAP;
    std::string jcl = "//J JOB\n//S EXEC PGM=X\n";
    char line[80];
    for (int i = 0; i < 40000; i++) {
        snprintf(line, sizeof line, "DSNMAP DSN(USER.D%.5d) PATH(/data/d%.5d.txt)\n", i, i);
        member += line;
        if (i % 4 == 0) {
            snprintf(line, sizeof line, "//D%.5d DD DSN=USER.D%.5d,DISP=SHR\n", i, 39999 - i);
            jcl += line;
        }
    }
    product.write("DSNMAP00.ini", member);
    testkit::RunResult result;
    double seconds = seconds_to_scan(jcl, result);
    EXPECT_TRUE(clean(result)) << result.out.substr(0, 400) << result.err.substr(0, 400);
    EXPECT_LT(seconds, 6.0);
}

}  // namespace
