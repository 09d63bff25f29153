// Files in shared directories: links planted under the names qjob will create, the job-number
// file, numbers whose listings remain, exclusive and created host paths, and what a job leaves
// when qjob has to end with status 1 at its start or in mid-job.
#include "job_run_fixture.h"
#include "system_call_tracer.h"

#include <sys/stat.h>
#include <sys/syscall.h>

#include <filesystem>
#include <functional>

namespace {

int count_of(const std::string &text, const std::string &part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
    return count;
}

mode_t mode_of(const std::string &path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

bool is_link(const std::string &path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

class SpoolFiles : public JobRunTest {
protected:
    std::string victim() const { return product.path("victim.txt"); }

    // A link to the victim file under the name in the spool directory.
    void plant(const std::string &name) const { std::filesystem::create_symlink(victim(), product.spool_dir() + name); }

    // Files whose names end in suffix in a folder of the product directory.
    std::vector<std::string> files_in(const std::string &folder, const std::string &suffix) const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(product.path(folder))) {
            std::string name = entry.path().filename();
            if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(name);
        }
        return names;
    }

    // TEMP in the product directory, so that temporary data sets can be looked for.
    void temp_in_product() const {
        product.write("DSNMAP00.ini", std::string(testkit::MINIMAL_DSNMAP) + "TEMP PATH(&SYSDIR/temp)\n");
        product.make_dir("temp");
    }
};

// Links planted under the next job's names: the listings' names make qjob take the next free
// number, and the in-stream file replaces its link; no link is written through.
TEST_F(SpoolFiles, PlantedLinksAreNotWrittenThrough) {
    product.write(victim(), "precious\n");
    plant("job00002.s1.in.i0000000.tmp");
    product.write(product.spool_dir() + "jesjobno.ini", "1\n");
    testkit::RunResult result = run_job("//LINKJOB  JOB\n//S1 EXEC PGM=PROG\n//IN DD *\nSECRET\n/*\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(has(result.out, "QEF000I JOB 00002 SUBMITTED\n"));
    EXPECT_EQ(product.read(victim()), "precious\n");

    for (const char *listing : {"jesjcl", "jesysmsg", "jesmsglg"}) plant(std::string("job00003.") + listing + ".lst");
    result = run_job("//LINKJOB  JOB\n//S1 EXEC PGM=IEFBR14\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(has(result.out, "QEF000I JOB 00004 SUBMITTED\n")) << result.out;
    EXPECT_EQ(product.read(victim()), "precious\n");
    EXPECT_TRUE(is_link(product.spool_dir() + "job00003.jesmsglg.lst"));
    EXPECT_FALSE(is_link(product.spool_dir() + "job00004.jesmsglg.lst"));
}

TEST_F(SpoolFiles, NumberFileIsNotWrittenThroughALink) {
    product.write(victim(), "41\n");
    plant("jesjobno.ini");
    testkit::RunResult result = run_job("//J JOB\n//S1 EXEC PGM=IEFBR14\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(has(result.err, "Error opening \"" + product.spool_dir() + "jesjobno.ini\": ")) << result.err;
    EXPECT_FALSE(has(result.out, "QEF000I"));
    EXPECT_EQ(product.read(victim()), "41\n");
}

// The number file is created like the user's other files, so that a group can share a spool.
TEST_F(SpoolFiles, NumberFileFollowsTheUmask) {
    mode_t saved = umask(002);
    testkit::RunResult result = run_job("//J JOB\n//S1 EXEC PGM=IEFBR14\n");
    umask(saved);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(mode_of(product.spool_dir() + "jesjobno.ini"), 0664u);
}

TEST_F(SpoolFiles, NumbersWhoseListingsRemainAreSkipped) {
    product.write(product.spool_dir() + "jesjobno.ini", "9999\n");
    product.write(product.spool_dir() + "job00001.jesmsglg.lst", "the old job 1\n");
    product.write(product.spool_dir() + "job00002.jesjcl.lst", "the old job 2\n");
    testkit::RunResult result = run_job("//J JOB\n//S1 EXEC PGM=IEFBR14\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(has(result.out, "QEF000I JOB 00003 SUBMITTED\n")) << result.out;
    EXPECT_EQ(product.read(product.spool_dir() + "job00001.jesmsglg.lst"), "the old job 1\n");
    EXPECT_EQ(product.read(product.spool_dir() + "jesjobno.ini").substr(0, 2), "3\n");

    for (int number = 1; number <= 9999; number++) {
        char name[32];
        snprintf(name, sizeof name, "job%.5d.jesmsglg.lst", number);
        product.write(product.spool_dir() + name, "");
    }
    result = run_job("//J JOB\n//S1 EXEC PGM=IEFBR14\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(
        has(result.err, "qjob: no job number is free: listings of jobs 1 to 9999 are in " + product.spool_dir() + "\n"))
        << result.err;
    EXPECT_FALSE(has(result.out, "QEF000I"));
}

// PATHOPTS with OCREAT and OEXCL asks for a new file: an existing one fails the allocation and
// is not touched by the abnormal PATHDISP.
TEST_F(SpoolFiles, ExclusivePathOnAnExistingFileFailsTheAllocation) {
    std::string path = product.work_dir() + "keep.txt";
    product.write(path, "precious\n");
    emulator_control("end", "S0C4-1\n");
    testkit::RunResult result = run_job(
        "//EXCLJOB  JOB\n//S1 EXEC PGM=PROG\n"
        "//P DD PATH='keep.txt',PATHOPTS=(OWRONLY,OCREAT,OEXCL),\n"
        "//  PATHDISP=(KEEP,DELETE)\n");
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(product.read(path), "precious\n");
    std::string log = listing("jesmsglg");
    EXPECT_TRUE(has(log,
                    "QGD17501I ATTEMPT TO OPEN FILE FAILED FOR DDNAME=P,\n"
                    "          PATH=keep.txt,\n"
                    "          REASON=File exists\n"))
        << log;
    EXPECT_FALSE(emulator_ran(1));
}

// The PATHMODE bits go to the file qjob created: a link put in its place right after the create
// (qjob stopped under ptrace) does not pass them on to another file.
TEST_F(SpoolFiles, PathmodeGoesToTheFileCreatedNotToItsName) {
    std::string path = product.work_dir() + "new.txt";
    product.write(victim(), "private\n");
    chmod(victim().c_str(), 0600);
    std::string planted = product.work_dir() + "planted";
    std::filesystem::create_symlink(victim(), planted);
    product.write(product.work_dir() + "job.jcl",
                  "//MODEJOB  JOB\n//S1 EXEC PGM=IEFBR14\n"
                  "//P DD PATH='new.txt',PATHOPTS=(OWRONLY,OCREAT),\n"
                  "//  PATHMODE=(SIRWXU,SIRWXG)\n");

    product.set_traced(true);
    testkit::StartedRun started = product.start({"job.jcl"}, {{"ASAN_OPTIONS", "detect_leaks=0"}});
    product.set_traced(false);
    int status = 0;
    bool swapped = tracer::follow(started.pid, status, [&](tracer::SystemCallStop &stop) {
        // At the exit of the openat that created the file; an entry's result register holds -ENOSYS.
        if (stop.entry || stop.regs.orig_rax != SYS_openat || static_cast<long>(stop.regs.rax) < 0) return false;
        if (tracer::peek(stop.pid, stop.regs.rsi, 4096, true) != "new.txt") return false;
        std::filesystem::rename(planted, path);  // the link now stands under the name
        return true;
    });
    testkit::RunResult result = swapped ? product.finish(started) : product.collect(started, status);
    EXPECT_TRUE(swapped) << "qjob never created new.txt\n" << result.out << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(mode_of(victim()), 0600u);
}

// qjob ending with status 1 in mid-job (the spool full, here a file-size limit) takes its
// in-stream files, temporary data sets and SWA file away; a listing it cannot write is
// reported once.
TEST_F(SpoolFiles, FullSpoolWhileCopyingInstreamData) {
    std::string data;
    for (int i = 0; i < 200; i++) data += std::string(70, 'D') + "\n";
    product.set_file_size_limit(4096);
    testkit::RunResult result = run_job("//FULLJOB  JOB\n//S1 EXEC PGM=PROG\n//IN DD *\n" + data + "/*\n");
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(has(result.err, "File too large")) << result.err;
    EXPECT_EQ(files_in("spool", ".tmp"), std::vector<std::string>{});
    EXPECT_FALSE(emulator_ran(1));
}

TEST_F(SpoolFiles, SwaFileThatCannotBeWritten) {
    temp_in_product();
    product.set_file_size_limit(2048);
    testkit::RunResult result = run_job(
        "//SWAFULL  JOB\n//S1 EXEC PGM=IEFBR14\n//T DD DSN=&&T,DISP=(NEW,PASS)\n"
        "//S2 EXEC PGM=PROG\n//IN DD *\nDATA\n/*\n");
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(has(result.err, "File too large")) << result.err;
    EXPECT_FALSE(emulator_ran(1));
    EXPECT_EQ(files_in("spool", ".tmp"), std::vector<std::string>{});
    EXPECT_EQ(files_in("temp", ".tmp"), std::vector<std::string>{});
}

TEST_F(SpoolFiles, ListingThatCannotBeWrittenIsReportedOnce) {
    temp_in_product();
    emulator_control("lines", "1000\n");
    product.set_file_size_limit(8192);
    testkit::RunResult result =
        run_job("//LOGFULL  JOB\n//S1 EXEC PGM=PROG\n//T DD DSN=&&T,DISP=(NEW,PASS)\n//IN DD *\nDATA\n/*\n");
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(count_of(result.err, "Error writing"), 1) << result.err;
    EXPECT_TRUE(has(result.err, "Error writing to " + product.spool_dir() + "job00001.jesysmsg.lst: File too large\n"))
        << result.err;
    EXPECT_EQ(files_in("spool", ".tmp"), std::vector<std::string>{});
    EXPECT_EQ(files_in("temp", ".tmp"), std::vector<std::string>{});
}

// A start that fails while the job's listings are made (the spool full: one write or create
// fails with ENOSPC, qjob held under ptrace) ends with status 1 and leaves no listing behind;
// the job's number stays taken, and the next job runs.
struct FailedStartCase {
    const char *name;
    long system_call;
    const char *file;  // the end of the failing file's name
};

class FailedStart : public SpoolFiles, public ::testing::WithParamInterface<FailedStartCase> {};

TEST_P(FailedStart, LeavesNoListing) {
    const FailedStartCase &c = GetParam();
    product.write(product.work_dir() + "job.jcl", "//FULLJOB  JOB\n//S1 EXEC PGM=PROG\n");
    product.set_traced(true);
    testkit::StartedRun started = product.start({"job.jcl"}, {{"ASAN_OPTIONS", "detect_leaks=0"}});
    product.set_traced(false);
    int status = 0;
    bool injected = tracer::follow(started.pid, status, tracer::FailOnce(c.system_call, c.file, ENOSPC));
    testkit::RunResult result = injected ? product.finish(started) : product.collect(started, status);
    ASSERT_TRUE(injected) << "qjob never reached " << c.file << "\n" << result.err;
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_TRUE(has(result.err, "No space left on device")) << result.err;
    EXPECT_EQ(files_in("spool", ".lst"), std::vector<std::string>{});
    EXPECT_EQ(product.read(product.spool_dir() + "jesjobno.ini"), "1\n");
    EXPECT_FALSE(emulator_ran(1));

    result = product.run({"job.jcl"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(files_in("spool", "jesmsglg.lst"), std::vector<std::string>{"job00002.jesmsglg.lst"});
}

INSTANTIATE_TEST_SUITE_P(Spool, FailedStart,
                         ::testing::Values(FailedStartCase{"JclListingWritten", SYS_write, "job00001.jesjcl.lst"},
                                           FailedStartCase{"ConsoleLogHead", SYS_write, "job00001.jesysmsg.lst"},
                                           FailedStartCase{"JobLogCreated", SYS_openat, "job00001.jesmsglg.lst"}),
                         [](const ::testing::TestParamInfo<FailedStartCase> &info) { return info.param.name; });

}  // namespace
