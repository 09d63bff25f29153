// Allocation and disposition messages of the job driver, by DD kind and disposition.
#include "job_run_fixture.h"

#include <sys/stat.h>

namespace {

// Data set names fill a 44-character column in the disposition messages, so A.NEW is followed by
// 39 blanks. Longer text is returned unchanged.
std::string pad44(const std::string &text) { return text + std::string(text.size() < 44 ? 44 - text.size() : 0, ' '); }

class AllocationTest : public JobRunTest {
protected:
    // Maps the data set names to files in the product directory. Of these only aold.dat exists at
    // the start, which decides whether a DD finds its data set; tests that need amod.dat or the
    // alib directory create them. The member symbol &M in its path makes A.LIB a library.
    AllocationTest() {
        product.make_dir("temp");
        product.write("DSNMAP00.ini",
                      "SPOOL PATH(&SYSDIR/spool)\nTEMP PATH(&SYSDIR/temp)\n"
                      "DSNMAP DSN(A.NEW) PATH(&SYSDIR/anew.dat)\n"
                      "DSNMAP DSN(A.OLD) PATH(&SYSDIR/aold.dat)\n"
                      "DSNMAP DSN(A.MOD) PATH(&SYSDIR/amod.dat)\n"
                      "DSNMAP DSN(A.GONE) PATH(&SYSDIR/agone.dat)\n"
                      "DSNMAP DSN(A.PASS) PATH(&SYSDIR/apass.dat)\n"
                      "DSNMAP DSN(A.LIB) PATH(&SYSDIR/alib/&M.txt)\n");
        product.write("aold.dat", "old\n");
    }
};

// One step allocates each kind of DD and a second one takes over the passed temporary data set.
// The log is compared in pieces of adjoining lines, so the order of the messages is checked as
// well as their text.
TEST_F(AllocationTest, MessagesByKindAndDisposition) {
    std::string path = product.dir() + "made.txt";
    testkit::RunResult result = run_job(
        "//ALLOC    JOB\n"
        "//S1       EXEC PGM=IEFBR14\n"
        "//NEW      DD DSN=A.NEW,DISP=(NEW,CATLG)\n"
        "//OLD      DD DSN=A.OLD,DISP=(OLD,CATLG)\n"
        "//MOD      DD DSN=A.MOD,DISP=MOD\n"
        "//TMP      DD DSN=&&WORK,DISP=(NEW,PASS)\n"
        "//IN       DD *\n"
        "DATA\n"
        "/*\n"
        "//OUT      DD SYSOUT=*\n"
        "//DUM      DD DUMMY\n"
        "//PTH      DD PATH='" +
        path +
        "',\n"
        "//            PATHOPTS=(OWRONLY,OCREAT),PATHMODE=SIRWXU,\n"
        "//            PATHDISP=(DELETE)\n"
        "//S2       EXEC PGM=IEFBR14\n"
        "//TMP2     DD DSN=&&WORK,DISP=(OLD,DELETE)\n");
    EXPECT_EQ(result.status, 0) << result.err << listing("jesjcl");
    std::string log = listing("jesmsglg");
    std::string anew = product.dir() + "anew.dat";
    // Here amod.dat does not exist, so DISP=MOD is treated as a new data set: it gets the QGD101I
    // message that NEW gets, not the QGD103I of an existing one, and is cataloged at step end.
    EXPECT_TRUE(has(log,
                    "QEF236I ALLOCATIONS FOR ALLOC S1\n"
                    "QGD101I SMS  ALLOCATED TO DDNAME NEW, DSN=A.NEW\n"
                    "        PATH=" +
                        anew +
                        ",\n"
                        "        DATACLAS(        ) MGMTCLAS(        ) STORCLAS(        )\n"
                        "QGD103I SMS  ALLOCATED TO DDNAME OLD\n"
                        "QGD101I SMS  ALLOCATED TO DDNAME MOD, DSN=A.MOD\n"))
        << log;
    // Dispositions follow only after the step's completion line. CATLG on the old data set is
    // reported as RETAINED, whereas the new one is CATALOGED.
    EXPECT_TRUE(has(log,
                    "QEF237I JES2 ALLOCATED TO DDNAME IN\n"
                    "QEF237I JES2 ALLOCATED TO DDNAME OUT\n"
                    "QEF237I DMY  ALLOCATED TO DDNAME DUM\n"
                    "QGD103I SMS  ALLOCATED TO DDNAME PTH\n"
                    "QEF142I ALLOC S1 - STEP WAS EXECUTED - COND CODE 0000\n"
                    "QGD108I " +
                        pad44("A.NEW") +
                        " CATALOGED,   DDNAME=NEW\n"
                        "QGD104I " +
                        pad44("A.OLD") +
                        " RETAINED,    DDNAME=OLD\n"
                        "QGD108I " +
                        pad44("A.MOD") + " CATALOGED,   DDNAME=MOD\n"))
        << log;
    // The name generated for a temporary data set is not known to the test, so the match starts at
    // the status word. The QEF285I that follows ties the line to the next disposition message.
    EXPECT_TRUE(has(log, " PASSED,      DDNAME=TMP\nQEF285I ")) << log;
    EXPECT_TRUE(has(log, " SYSIN,       DDNAME=IN\nQEF285I ")) << log;
    // A PATH DD has no data set name, and FILE stands in the name column instead.
    // PATHDISP=(DELETE) removes the file at step end, although OCREAT had created it in the same
    // step.
    EXPECT_TRUE(has(log,
                    " SYSOUT,      DDNAME=OUT\n"
                    "QGD105I " +
                        pad44("FILE") +
                        " DELETED,     DDNAME=PTH\n"
                        "        PATH=" +
                        path + "\n"))
        << log;
    // The second step finds the data set passed by the first, so it is allocated as an existing
    // one, and DELETE then takes effect at the end of that step.
    EXPECT_TRUE(has(log, "QEF236I ALLOCATIONS FOR ALLOC S2\nQGD103I SMS  ALLOCATED TO DDNAME TMP2\n"));
    EXPECT_TRUE(has(log, " DELETED,     DDNAME=TMP2\nQEF373I STEP S2 ")) << log;
    EXPECT_TRUE(product.exists("anew.dat"));
    EXPECT_FALSE(product.exists("made.txt"));
    struct stat info {};
    EXPECT_EQ(stat(anew.c_str(), &info), 0);
    // The mask drops the file type bits. A data set created without a PATHMODE is readable and
    // writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Without PATHDISP the file is kept after the step. SIRWXU gives mode 0700, so the mode comes from
// the DD and not from the 0600 used for new data sets.
TEST_F(AllocationTest, PathCreatedWithPathmodeAndKept) {
    std::string path = product.dir() + "kept.txt";
    testkit::RunResult result = run_job(
        "//ALLOC    JOB\n//S1       EXEC PGM=IEFBR14\n"
        "//PTH      DD PATH='" +
        path +
        "',\n"
        "//            PATHOPTS=(OWRONLY,OCREAT),PATHMODE=SIRWXU\n");
    EXPECT_EQ(result.status, 0) << result.err;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(has(listing("jesmsglg"), "QGD104I " + pad44("FILE") +
                                             " RETAINED,    DDNAME=PTH\n"
                                             "        PATH=" +
                                             path + "\n"));
}

// No later step refers to the data set, so it outlives S1 as PASSED and is deleted after the last
// step. The match on QEF375I places the deletion directly before the job's end message.
TEST_F(AllocationTest, TemporaryPassedDataSetIsDeletedAtJobEnd) {
    testkit::RunResult result = run_job(
        "//ALLOC    JOB\n//S1       EXEC PGM=IEFBR14\n//TMP      DD DSN=&&PASSED,DISP=(NEW,PASS)\n"
        "//S2       EXEC PGM=IEFBR14\n");
    EXPECT_EQ(result.status, 0) << result.err;
    std::string log = listing("jesmsglg");
    size_t passed = log.find(" PASSED,      DDNAME=TMP\n");
    size_t deleted = log.find(" DELETED,     DDNAME=TMP\nQEF375I JOB ALLOC");
    EXPECT_NE(passed, std::string::npos) << log;
    EXPECT_NE(deleted, std::string::npos) << log;
}

// A step that abends applies the abnormal dispositions: the one given, or for PASS without one,
// DELETE for a new data set and KEEP for an old one.
TEST_F(AllocationTest, AbendAppliesTheAbnormalDisposition) {
    // Makes the emulator report a program check as the step's end, so the job driver sees an
    // abend. IEFBR14 is replaced by PROG in this job.
    emulator_control("end", "S0C1-0\n");
    testkit::RunResult result = run_job(
        "//ALLOC    JOB\n//S1       EXEC PGM=PROG\n"
        "//NEW      DD DSN=A.NEW,DISP=(NEW,CATLG,DELETE)\n"
        "//OLDPASS  DD DSN=A.OLD,DISP=(OLD,PASS)\n"
        "//NEWPASS  DD DSN=A.PASS,DISP=(NEW,PASS)\n");
    // The exit status has one byte, which holds the low byte of completion code X'0C1', 193 in
    // decimal.
    EXPECT_EQ(result.status, 0xC1) << result.err;
    std::string log = listing("jesmsglg");
    EXPECT_TRUE(has(log, "QGD105I " + pad44("A.NEW") + " DELETED,     DDNAME=NEW\n"));
    EXPECT_FALSE(product.exists("anew.dat"));
    EXPECT_TRUE(has(log, "QGD101I SMS  ALLOCATED TO DDNAME NEWPASS, DSN=A.PASS\n")) << log;
    // PASS has no effect after an abend: both data sets are disposed of at the end of S1, before
    // its QEF373I line, instead of waiting for the end of the job.
    EXPECT_TRUE(has(log, "QGD104I " + pad44("A.OLD") +
                             " RETAINED,    DDNAME=OLDPASS\n"
                             "QGD105I " +
                             pad44("A.PASS") + " DELETED,     DDNAME=NEWPASS\nQEF373I STEP S1 "))
        << log;
    EXPECT_FALSE(has(log, "PASSED")) << log;
    EXPECT_EQ(product.read("aold.dat"), "old\n");
    EXPECT_FALSE(product.exists("apass.dat"));
}

// A job that ends normally disposes of the data sets still passed by their status: a new one is
// deleted, an old or a MOD one kept.
TEST_F(AllocationTest, NormalEndDeletesNewPassedDataSetsAndKeepsOldOnes) {
    // The file must exist before the job, so that MOD extends an old data set. Without it MOD
    // would create a new one, as in MessagesByKindAndDisposition.
    product.write("amod.dat", "mod\n");
    testkit::RunResult result = run_job(
        "//ALLOC    JOB\n//S1       EXEC PGM=IEFBR14\n"
        "//NEWPASS  DD DSN=A.PASS,DISP=(NEW,PASS)\n"
        "//OLDPASS  DD DSN=A.OLD,DISP=(OLD,PASS)\n"
        "//MODPASS  DD DSN=A.MOD,DISP=(MOD,PASS)\n"
        "//S2       EXEC PGM=IEFBR14\n");
    EXPECT_EQ(result.status, 0) << result.err;
    std::string log = listing("jesmsglg");
    // At the end of S1 all three are only passed on, whatever their status. The difference between
    // new and old shows in the second group of messages, after S2.
    EXPECT_TRUE(has(log, "QGD106I " + pad44("A.PASS") +
                             " PASSED,      DDNAME=NEWPASS\n"
                             "QGD106I " +
                             pad44("A.OLD") +
                             " PASSED,      DDNAME=OLDPASS\n"
                             "QGD106I " +
                             pad44("A.MOD") + " PASSED,      DDNAME=MODPASS\nQEF373I STEP S1 "))
        << log;
    EXPECT_TRUE(has(log, "QGD105I " + pad44("A.PASS") +
                             " DELETED,     DDNAME=NEWPASS\n"
                             "QGD104I " +
                             pad44("A.OLD") +
                             " RETAINED,    DDNAME=OLDPASS\n"
                             "QGD104I " +
                             pad44("A.MOD") + " RETAINED,    DDNAME=MODPASS\nQEF375I JOB ALLOC"))
        << log;
    // The messages alone do not prove what happened on disk, so the files are checked too: the new
    // one is gone and the old ones still have their contents.
    EXPECT_FALSE(product.exists("apass.dat"));
    EXPECT_EQ(product.read("aold.dat"), "old\n");
    EXPECT_EQ(product.read("amod.dat"), "mod\n");
}

// One DD statement that cannot be allocated and the message expected for it. The name becomes part
// of the test's name, so it may hold only letters and digits.
struct FailureCase {
    const char *name;
    const char *dd;
    const char *messages;  // with %D for the product directory
};

class AllocationFailureTest : public AllocationTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AllocationFailureTest, StepIsNotRunAndJobFails) {
    // The directory has to be there for the NewLibrary case, where DISP=NEW must fail because the
    // library already exists. The other cases do not use it.
    product.make_dir("alib");
    // S2 has no DD of its own, so if it is not run, the reason is the failure in S1.
    testkit::RunResult result = run_job(std::string("//ALLOC    JOB\n//S1       EXEC PGM=IEFBR14\n") + GetParam().dd +
                                        "//S2       EXEC PGM=IEFBR14\n");
    EXPECT_EQ(result.status, 1);
    std::string expected = GetParam().messages;
    // Each pass replaces one %D, and the search starts again from the beginning, so the directory
    // name must not contain %D itself. It ends with a slash, so %Dagone.dat becomes the full path
    // of the file.
    for (size_t at; (at = expected.find("%D")) != std::string::npos;) expected.replace(at, 2, product.dir());
    std::string log = listing("jesmsglg");
    EXPECT_TRUE(has(log, expected)) << log;
    EXPECT_TRUE(has(log, "QEF272I ALLOC S1 - STEP WAS NOT EXECUTED\n"));
    EXPECT_TRUE(has(log, "QEF272I ALLOC S2 - STEP WAS NOT EXECUTED\n"));
    EXPECT_TRUE(has(log, "QEF453I ALLOC - JOB FAILED - JCL ERROR\n"));
    // The job failure is also shown on the driver's standard output, with a WTO: prefix, besides
    // being in the message log.
    EXPECT_TRUE(has(result.out, "WTO:  QEF453I ALLOC - JOB FAILED - JCL ERROR\n"));
}

// An old data set must exist and a new one must not. A library is reported by its directory,
// without the member part of the mapping. A name with no mapping has no path to show, so its
// message ends after the first line.
INSTANTIATE_TEST_SUITE_P(
    Allocation, AllocationFailureTest,
    ::testing::Values(FailureCase{"MissingOld", "//D1       DD DSN=A.GONE,DISP=SHR\n",
                                  "QEF212I ALLOC S1 D1 - DATA SET NOT FOUND,\n        PATH=%Dagone.dat\n"},
                      FailureCase{"DuplicateNew", "//D1       DD DSN=A.OLD,DISP=(NEW,CATLG)\n",
                                  "QEF252I ALLOC S1 D1 - DUPLICATE NAME ON DIRECT ACCESS VOLUME,\n"
                                  "        PATH=%Daold.dat\n"},
                      FailureCase{"NewLibrary", "//D1       DD DSN=A.LIB,DISP=NEW\n",
                                  "QEF252I ALLOC S1 D1 - DUPLICATE NAME ON DIRECT ACCESS VOLUME,\n"
                                  "        PATH=%Dalib\n"},
                      FailureCase{"UnmappedName", "//D1       DD DSN=NOT.MAPPED,DISP=SHR\n",
                                  "QEF212I ALLOC S1 D1 - DATA SET NOT FOUND\n"}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// A refused deletion is not an error: the job still ends with 0, and the message gives the reason.
// Here the path keeps its trailing slash, unlike in the NewLibrary case.
TEST_F(AllocationTest, LibraryIsNotDeleted) {
    product.make_dir("alib");
    testkit::RunResult result = run_job(
        "//ALLOC    JOB\n//S1       EXEC PGM=IEFBR14\n"
        "//LIB      DD DSN=A.LIB,DISP=(OLD,DELETE)\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(has(listing("jesmsglg"), "QEF283I " + pad44("A.LIB") +
                                             " NOT DELETED, DDNAME=LIB,\n"
                                             "        PATH=" +
                                             product.dir() +
                                             "alib/,\n"
                                             "        REASON=DELETION OF PDS IS NOT SUPPORTED\n"))
        << listing("jesmsglg");
}

// A DD placed before the first EXEC belongs to the job. Its allocation heading therefore names
// only the job, with no step after ALLOC, and its disposition comes directly before the job's end
// message, not at the end of S1.
TEST_F(AllocationTest, JobLevelDdIsAllocatedOnceAndDisposedAtTheEnd) {
    product.make_dir("alib");
    testkit::RunResult result = run_job(
        "//ALLOC    JOB\n//JOBLIB   DD DSN=A.LIB,DISP=SHR\n"
        "//S1       EXEC PGM=IEFBR14\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(has(listing("jesmsglg"),
                    "QEF236I ALLOCATIONS FOR ALLOC\n"
                    "QGD103I SMS  ALLOCATED TO DDNAME JOBLIB\n"))
        << listing("jesmsglg");
    EXPECT_TRUE(has(listing("jesmsglg"), "QGD104I " + pad44("A.LIB") +
                                             " RETAINED,    DDNAME=JOBLIB\n"
                                             "QEF375I JOB "));
}

}  // namespace
