// The job number kept in "jesjobno.ini" in the spool directory, spool file names, and the
// code-page selection at start-up.
#include "qjob_fixture.h"

#include "jobrunner/config.h"
#include "jobrunner/spool.h"

#include <filesystem>
#include <set>
#include <thread>

namespace {

const char *const number_file = "spool/jesjobno.ini";

TEST_F(QjobTest, FirstJobCreatesTheNumberFile) {
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.out, "QEF000I JOB 00001 SUBMITTED\n"));
    EXPECT_TRUE(has(result.err, "\nJob number: 1\n"));
    EXPECT_FALSE(has(result.err, "Error"));  // creating the file is no error
    EXPECT_EQ(product.read(number_file), "1\n");
}

TEST_F(QjobTest, JobNumbersFollowEachOther) {
    // Each run is a process of its own, so only the number file carries the count from one to the
    // next.
    for (int expected = 1; expected <= 3; expected++) {
        testkit::RunResult result = product.run({"job.jcl"});
        // The literal "0000" pads one digit only, so the loop must not go beyond 9.
        EXPECT_TRUE(has(result.out, "QEF000I JOB 0000" + std::to_string(expected) + " SUBMITTED\n")) << result.out;
        EXPECT_FALSE(has(result.err, "Job number"));  // only with -niptrace
    }
    EXPECT_EQ(product.read(number_file), "3\n");
}

// The file is written whole: a shorter number leaves nothing of the longer text behind it.
TEST_F(QjobTest, JobNumberWrapsAfter9999AndIsWrittenWhole) {
    product.write(number_file, "9999\n");
    testkit::RunResult result = product.run({"job.jcl"});
    EXPECT_TRUE(has(result.out, "QEF000I JOB 00001 SUBMITTED\n"));
    // Written over the old text without truncation, "1\n" would leave "1\n99\n" in the file.
    EXPECT_EQ(product.read(number_file), "1\n");
    result = product.run({"job.jcl"});
    EXPECT_TRUE(has(result.out, "QEF000I JOB 00002 SUBMITTED\n"));

    // 9999 is itself still a valid number; the wrap comes only after it has been used.
    product.write(number_file, "9998\n");
    result = product.run({"job.jcl"});
    EXPECT_TRUE(has(result.out, "QEF000I JOB 09999 SUBMITTED\n"));
}

// The listings of the jobs, so that the next job may take their number again.
void remove_listings(const testkit::ProductDir &product) {
    // The number file ends in .ini and so survives this.
    for (const auto &entry : std::filesystem::directory_iterator(product.spool_dir()))
        if (entry.path().extension() == ".lst") std::filesystem::remove(entry.path());
}

TEST_F(QjobTest, UnreadableNumbersStartAgainAtOne) {
    // Zero, a negative number, trailing characters and a file without digits all count as no
    // number, so the next job is 1.
    for (const char *text : {"0\n", "-5\n", "12x\n", "", "\n", "abc"}) {
        // Must come before each run: every round expects number 1, whose listings the round before
        // has left in the spool directory.
        remove_listings(product);
        product.write(number_file, text);
        testkit::RunResult result = product.run({"job.jcl"});
        EXPECT_TRUE(has(result.out, "QEF000I JOB 00001 SUBMITTED\n")) << "file: " << text;
    }
    // Leading blanks and a plus sign are accepted and only the first line is read, so 41 leads to
    // 42. The second line is gone once the file is written back.
    product.write(number_file, "  +41\nold text\n");
    EXPECT_TRUE(has(product.run({"job.jcl"}).out, "QEF000I JOB 00042 SUBMITTED\n"));
    EXPECT_EQ(product.read(number_file), "42\n");
    // The last round of the loop left listings of job 1, and the next run is expected to take that
    // number again.
    remove_listings(product);
    // Too large for 32 bits; it is handled like unreadable text and neither cut down nor wrapped
    // to some other number.
    product.write(number_file, "99999999999\n");
    EXPECT_TRUE(has(product.run({"job.jcl"}).out, "QEF000I JOB 00001 SUBMITTED\n"));
    EXPECT_EQ(product.read(number_file), "1\n");
}

TEST_F(QjobTest, SpoolWithoutNumberFileAccessFails) {
    product.write("DSNMAP00.ini", "SPOOL PATH(&SYSDIR/nospool)\n");
    testkit::RunResult result = run_listed();
    EXPECT_EQ(result.status, 1);
    // The error is the last line: nothing is done after it.
    const std::string error =
        "Error creating \"" + product.dir() + "nospool/jesjobno.ini\": No such file or directory\n";
    // Must hold before the next line: with a shorter text the unsigned subtraction would wrap and
    // substr() would throw.
    ASSERT_GE(result.err.size(), error.size()) << result.err;
    EXPECT_EQ(result.err.substr(result.err.size() - error.size()), error) << result.err;
    EXPECT_EQ(result.out, "");
}

// JCL that cannot be read, or holds no card, ends the run before a job number is taken: no
// number file, no listing.
TEST_F(QjobTest, UnreadableOrEmptyJclTakesNoNumber) {
    product.make_dir(product.work_dir() + "dir.jcl");
    // A symbolic link to a device is refused as the device would be, so the kind of its target
    // counts.
    std::filesystem::create_symlink("/dev/null", product.work_dir() + "device.jcl");
    product.write(product.work_dir() + "empty.jcl", "");
    // A file with nothing but a #! line holds no card and is reported as empty.
    product.write(product.work_dir() + "script.jcl", "#!/x/qjob\n");
    const std::pair<const char *, const char *> cases[] = {
        {"dir.jcl", "Error opening \"dir.jcl\": not a file or a pipe\n"},
        {"device.jcl", "Error opening \"device.jcl\": not a file or a pipe\n"},
        {"empty.jcl", "\nempty.jcl is empty\n"},
        {"script.jcl", "\nscript.jcl is empty\n"},
    };
    for (const auto &[name, error] : cases) {
        testkit::RunResult result = product.run({name});
        EXPECT_EQ(result.status, 1) << name;
        EXPECT_TRUE(has(result.err, error)) << result.err;
        EXPECT_EQ(result.out, "") << name;
        EXPECT_FALSE(product.exists(number_file)) << name;
        // The product directory is shared by all rounds, so anything an earlier case left in the
        // spool would fail here too.
        EXPECT_TRUE(std::filesystem::is_empty(product.spool_dir())) << name;
    }
    EXPECT_TRUE(has(product.run({"job.jcl"}).out, "QEF000I JOB 00001 SUBMITTED\n"));
}

// Job runners that start together still get different numbers, and each its own listings.
TEST_F(QjobTest, ParallelJobsGetDifferentNumbers) {
    constexpr int jobs = 50;
    // Sized before the threads start, so each one writes its own element and no lock or
    // reallocation is involved.
    std::vector<std::string> outputs(jobs);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it. The references stay
    // valid since every thread is joined before outputs is read.
    for (int i = 0; i < jobs; i++) threads.emplace_back([&, i] { outputs[i] = product.run({"job.jcl"}).out; });
    for (std::thread &thread : threads) thread.join();
    std::set<std::string> numbers;
    for (const std::string &out : outputs) {
        size_t at = out.find("QEF000I JOB ");
        // Stops the test before substr() below could work with a position that was never found.
        ASSERT_NE(at, std::string::npos) << out;
        // "QEF000I JOB " is 12 characters long, and the five digits of the number follow it.
        numbers.insert(out.substr(at + 12, 5));
    }
    // A set keeps equal numbers once, so its size reaches 50 only if no two jobs shared one.
    EXPECT_EQ(numbers.size(), static_cast<size_t>(jobs));
    EXPECT_EQ(product.read(number_file), std::to_string(jobs) + "\n");
    for (int number = 1; number <= jobs; number++) {
        char name[40];
        snprintf(name, sizeof name, "spool/job%.5d.jesmsglg.lst", number);
        // The STOP line shows that the listing under each number reached the end of a job.
        EXPECT_NE(product.read(name).find("QEF376I JOB TESTJOB  STOP  "), std::string::npos) << name;
    }
}

TEST(SpoolFileNames, FollowTheJobNumberAndAreLowerCase) {
    SystemConfig config;
    // Ends in a slash because the expected paths set the file name directly behind it.
    config.spool_dir = "/spool/";
    JobContext job;
    job.job_number = 12;
    job.dd_count = 3;
    std::string path, name;
    // Returns the length of the path. The path is in lower case, while the data set name keeps its
    // capitals and has neither directory nor suffix.
    EXPECT_EQ(make_spool_file_name(config, job, true, nullptr, nullptr, nullptr, "JESMSGLG", path, &name),
              std::string("/spool/job00012.jesmsglg.lst").size());
    EXPECT_EQ(path, "/spool/job00012.jesmsglg.lst");
    EXPECT_EQ(name, "JOB00012.JESMSGLG");
    make_spool_file_name(config, job, false, nullptr, nullptr, nullptr, nullptr, path, nullptr);
    EXPECT_EQ(path, "/spool/job00012.i0000003.tmp");
    // An empty qualifier is left out just like a null one, so no double dot appears between step1
    // and sysut1.
    make_spool_file_name(config, job, false, "STEP1", "", "SYSUT1", nullptr, path, &name);
    EXPECT_EQ(path, "/spool/job00012.step1.sysut1.i0000003.tmp");
    make_spool_file_name(config, job, true, "STEP1", "PROC", "", "JESYSMSG", path, &name);
    EXPECT_EQ(name, "JOB00012.STEP1.PROC.JESYSMSG");
    EXPECT_EQ(path, "/spool/job00012.step1.proc.jesysmsg.lst");
}

TEST_F(QjobTest, IncompatibleCodePagesStopTheStartUp) {
    testkit::RunResult result = run_listed({}, {{"CODEPAGE_ASCII", "367"}, {"CODEPAGE_EBCDIC", "285"}});
    EXPECT_EQ(result.status, 1);
    // Standard error is compared whole, so the start-up must print nothing after this error.
    EXPECT_EQ(result.err,
              "QLC010I Varnix Operating System - version 3.0.09\n"
              "Error: ASCII code page 367 and EBCDIC code page 285 are incompatible.\n");
    // An unusable value falls back to the default without a message.
    result = run_listed({}, {{"CODEPAGE_EBCDIC", "437"}});
    EXPECT_TRUE(configured(result));
}

TEST_F(QjobTest, NationalCharactersFollowTheSelectedCodePages) {
    // With EBCDIC 285 (United Kingdom) X'5B' is the pound sign, which code page 819 holds above
    // X'80': no character stands for '$' any more, while '#' and '@' keep their places.
    product.write("DSNMAP00.ini", std::string(testkit::MINIMAL_DSNMAP) +
                                      "DSNMAP DSN(#A.@B) PATH(a.dat)\nDSNMAP DSN($A.B) PATH(b.dat)\n");
    testkit::RunResult result = run_listed({}, {{"CODEPAGE_EBCDIC", "285"}});
    // The rejected line is the third of the file; since the error names it, the line before it
    // with '#' and '@' was accepted.
    EXPECT_TRUE(fails_with(result, "DSNMAP00.ini(3): invalid DSNMAP DSN: $A.B\n"));
    // The same file passes with the default code pages, so it was the selection alone that made
    // '$' invalid.
    EXPECT_TRUE(configured(run_listed()));
}

}  // namespace

namespace {

TEST_F(QjobTest, IotraceTwoNotesTheNumberFile) {
    std::string path = product.spool_dir() + "jesjobno.ini";
    testkit::RunResult result = product.run({"job.jcl", "-iotrace", "2"});
    // With no number file yet it is opened for "w", which creates it; the second run finds it and
    // opens it for "r+", which needs an existing file and keeps its content to be read.
    EXPECT_TRUE(has(result.err, "File \"" + path + "\" opened for w.\nFile \"" + path + "\" closed.\n"));
    result = product.run({"job.jcl", "-iotrace", "2"});
    EXPECT_TRUE(has(result.err, "File \"" + path + "\" opened for r+.\n"));
    EXPECT_TRUE(has(result.out, "QEF000I JOB 00002 SUBMITTED\n"));
}

}  // namespace
