// Binder and update steps: DD checks with their messages, the response file given to the
// outside program, and its exit status as the step's return code.
#include "job_run_fixture.h"
#include "system_call_tracer.h"
#include "testkit/process/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

namespace {

// zbind and zupdt as a script that keeps a copy of its response file and ends with the status
// in the file "rc" (0 when missing).
class UtilityStepTest : public JobRunTest {
protected:
    UtilityStepTest() {
        product.make_dir("temp");
        product.make_dir("objlib");
        product.make_dir("loadlib");
        product.write("DSNMAP00.ini",
                      "SPOOL PATH(&SYSDIR/spool)\nTEMP PATH(&SYSDIR/temp)\n"
                      "DSNMAP DSN(MY.OBJ) PATH(&SYSDIR/objlib/&m.o) DSORG(PO)\n"
                      "DSNMAP DSN(MY.LOAD) PATH(&SYSDIR/loadlib/&m) DSORG(PO) FILEDATA(BINDER)\n"
                      "DSNMAP DSN(MY.TEXT) PATH(&SYSDIR/text.dat) FILEDATA(TEXT)\n");
        // The script finds the product directory through the link that qjob starts, so that no
        // path is pasted into its text.
        product.write("stand-in.sh",
                      "#!/bin/sh\n"
                      "dir=${0%/*} name=${0##*/}\n"
                      "case $1 in -@*) cp \"${1#-@}\" \"$dir/response.$name\" ;; esac\n"
                      "echo \"$@\" > \"$dir/args.$name\"\n"
                      "[ -f \"$dir/rc\" ] && exit $(cat \"$dir/rc\")\n"
                      "exit 0\n");
        chmod(product.path("stand-in.sh").c_str(), 0755);
        product.write("text.dat", "");
        product.link_program("zbind", product.path("stand-in.sh"));
        product.link_program("zupdt", product.path("stand-in.sh"));
    }
};

TEST_F(UtilityStepTest, BinderResponseFileAndReturnCode) {
    product.write("rc", "8\n");
    testkit::RunResult result = run_job(
        "//LINK     JOB\n"
        "//BIND     EXEC PGM=IEWL,PARM='MAP,LIST'\n"
        "//SYSPRINT DD SYSOUT=*\n"
        "//SYSLIB   DD DSN=MY.OBJ,DISP=SHR\n"
        "//SYSLMOD  DD DSN=MY.LOAD(HELLO),DISP=SHR\n"
        "//SYSLIN   DD DSN=MY.OBJ(HELLO),DISP=SHR\n"
        "//         DD *\n"
        " ENTRY HELLO\n"
        "/*\n");
    EXPECT_EQ(result.status, 0) << result.err;
    std::string response = product.read("response.zbind");
    std::string dir = product.dir();
    EXPECT_EQ(response.rfind("-sysprint \"" + product.spool_dir(), 0), 0u) << response;
    EXPECT_TRUE(has(response, "\n-syslmod \"" + dir +
                                  "loadlib\" -o HELLO\n"
                                  "-parm \"MAP,LIST\"\n"
                                  "\"-S" +
                                  dir +
                                  "objlib\"\n"
                                  "\"" +
                                  dir +
                                  "objlib/hello.o\"\n"
                                  "\"" +
                                  product.spool_dir()))
        << response;
    EXPECT_TRUE(has(response, ".tmp\"\n")) << response;  // the in-stream SYSLIN's spool file
    EXPECT_TRUE(has(listing("jesmsglg"), "QEF142I LINK BIND - STEP WAS EXECUTED - COND CODE 0008\n"));
    // The response file had a name of its own in TEMP and is gone after the run.
    std::string args = product.read("args.zbind");
    ASSERT_EQ(args.rfind("-@" + dir + "temp/JOB", 0), 0u) << args;
    EXPECT_FALSE(product.exists(args.substr(2, args.size() - 3)));
}

struct BinderCheck {
    const char *name;
    const char *dds;
    const char *message;
};

class BinderCheckTest : public UtilityStepTest, public ::testing::WithParamInterface<BinderCheck> {};

TEST_P(BinderCheckTest, FailingDdEndsTheStepWith20) {
    testkit::RunResult result = run_job(std::string("//LINK     JOB\n//BIND     EXEC PGM=HEWL\n") + GetParam().dds);
    EXPECT_EQ(result.status, 0) << result.err;
    std::string log = listing("jesmsglg");
    EXPECT_TRUE(has(log, std::string(GetParam().message) + "\n")) << log;
    EXPECT_TRUE(has(log, "QEF142I LINK BIND - STEP WAS EXECUTED - COND CODE 0020\n"));
    EXPECT_FALSE(product.exists("args.zbind"));
}

INSTANTIATE_TEST_SUITE_P(
    UtilitySteps, BinderCheckTest,
    ::testing::Values(BinderCheck{"MissingSyslmod", "//SYSPRINT DD SYSOUT=*\n//SYSLIN   DD DSN=MY.OBJ(A),DISP=SHR\n",
                                  "QEW2001S DD STATEMENT FOR SYSLMOD IS MISSING"},
                      BinderCheck{"SyslmodNotBinder",
                                  "//SYSPRINT DD SYSOUT=*\n//SYSLIN   DD DSN=MY.OBJ(A),DISP=SHR\n"
                                  "//SYSLMOD  DD DSN=MY.OBJ(A),DISP=SHR\n",
                                  "QEW2000S SYSLMOD CANNOT BE OPENED, FILEDATA=BINDER IS REQUIRED"},
                      BinderCheck{"SyslinLrecl",
                                  "//SYSPRINT DD SYSOUT=*\n//SYSLIN   DD DSN=MY.OBJ(A),DISP=SHR,LRECL=133\n"
                                  "//SYSLMOD  DD DSN=MY.LOAD(A),DISP=SHR\n",
                                  "QEW2000S SYSLIN CANNOT BE OPENED, LRECL=80 IS REQUIRED"},
                      BinderCheck{"SyslmodNotPartitioned",
                                  "//SYSPRINT DD SYSOUT=*\n//SYSLIN   DD DSN=MY.OBJ(A),DISP=SHR\n"
                                  "//SYSLMOD  DD DSN=MY.TEXT,DISP=SHR\n",
                                  "QEW2000S SYSLMOD CANNOT BE OPENED, DSORG=PO IS REQUIRED"}),
    [](const ::testing::TestParamInfo<BinderCheck> &info) { return std::string(info.param.name); });

// The real zbind and zupdt, with the libraries MY.SRC (text members named as given) and MY.OBJ2
// (a second object library) besides the others.
class RealStandInTest : public UtilityStepTest {
protected:
    RealStandInTest() {
        product.link_program("zbind", ZBIND_BINARY);
        product.link_program("zupdt", ZUPDT_BINARY);
        product.make_dir("src");
        product.make_dir("objlib2");
        product.write("DSNMAP00.ini", product.read("DSNMAP00.ini") +
                                          "DSNMAP DSN(MY.SRC) PATH(&SYSDIR/src/&M) DSORG(PO)\n"
                                          "DSNMAP DSN(MY.OBJ2) PATH(&SYSDIR/objlib2/&m.o) DSORG(PO)\n"
                                          "DSNMAP DSN(MY.IN) PATH(&SYSDIR/in.txt) FILEDATA(TEXT)\n");
    }

    // The sample program assembled into an object file of the product directory.
    void assemble(const std::string &object) const {
        ASSERT_EQ(testkit::run_command(
                      {.args = {S390_AS_PATH, "-m31", "-o", product.path(object), SAMPLES_SOURCE_DIR "/samphelo.s"}})
                      .wait_status,
                  0);
    }

    // An update job that applies SYSIN text to MY.SRC and prints to MY.TEXT.
    testkit::RunResult update(const std::string &sysin) {
        return run_job(
            "//UPDT     JOB\n//STEP     EXEC PGM=IEBUPDTE\n//SYSPRINT DD DSN=MY.TEXT,DISP=SHR\n"
            "//SYSUT2   DD DSN=MY.SRC,DISP=SHR\n//SYSIN    DD *\n" +
            sysin + "/*\n");
    }

    // A binder job that binds objlib/hello.o (see assemble) into MY.LOAD(HELLO), with PARM and
    // SYSPRINT as given and the statements before ENTRY.
    testkit::RunResult bind(const std::string &parm = "", const std::string &sysprint = "DSN=MY.TEXT,DISP=SHR",
                            const std::string &statements = "") {
        return run_job("//LINK     JOB\n//BIND     EXEC PGM=IEWL" + (parm.empty() ? "" : ",PARM='" + parm + "'") +
                       "\n//SYSPRINT DD " + sysprint +
                       "\n//SYSLIB   DD DSN=MY.OBJ,DISP=SHR\n//SYSLMOD  DD DSN=MY.LOAD(HELLO),DISP=SHR\n"
                       "//SYSLIN   DD DSN=MY.OBJ(HELLO),DISP=SHR\n//         DD *\n" +
                       statements + " ENTRY SAMPHELO\n/*\n");
    }

    // A binder job that INCLUDEs SAMPHELO from SYSLIB, a concatenation of MY.OBJ and MY.OBJ2, when
    // only MY.OBJ2 holds it: the search must pass MY.OBJ by and bind the module.
    void include_from_the_second_library() {
        assemble("objlib2/samphelo.o");
        testkit::RunResult result = run_job(
            "//LINK     JOB\n//BIND     EXEC PGM=IEWL\n//SYSPRINT DD DSN=MY.TEXT,DISP=SHR\n"
            "//SYSLIB   DD DSN=MY.OBJ,DISP=SHR\n//         DD DSN=MY.OBJ2,DISP=SHR\n"
            "//SYSLMOD  DD DSN=MY.LOAD(HELLO),DISP=SHR\n//SYSLIN   DD *\n INCLUDE SYSLIB(SAMPHELO)\n ENTRY "
            "SAMPHELO\n/*\n");
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(cond_code(), "0000") << product.read("text.dat");
        EXPECT_TRUE(product.exists("loadlib/HELLO"));
    }

    // An update job with this SYSIN text, run under the tracer: visit sees every system call of
    // the programs that qjob starts, and may make one fail.
    testkit::RunResult traced_update(const std::string &sysin,
                                     const std::function<void(tracer::SystemCallStop &)> &visit) {
        product.write(product.work_dir() + "job.jcl",
                      "//UPDT     JOB\n//STEP     EXEC PGM=IEBUPDTE\n//SYSPRINT DD DSN=MY.TEXT,DISP=SHR\n"
                      "//SYSUT2   DD DSN=MY.SRC,DISP=SHR\n//SYSIN    DD *\n" +
                          sysin + "/*\n");
        product.set_traced(true);
        // Leak checking traces the process itself, which it cannot under the test's trace.
        testkit::StartedRun started = product.start({"job.jcl"}, {{"ASAN_OPTIONS", "detect_leaks=0"}});
        product.set_traced(false);
        int status = tracer::follow_family(
            started.pid,
            [&](tracer::SystemCallStop &stop) {
                visit(stop);
                return false;
            },
            [](pid_t) { return true; });
        return product.collect(started, status);
    }

    // The step's condition code in the job message log of the latest job.
    std::string cond_code() const {
        std::string latest;
        for (const auto &entry : std::filesystem::directory_iterator(product.spool_dir())) {
            std::string name = entry.path().filename();
            if (name.size() > 13 && name.compare(name.size() - 13, 13, ".jesmsglg.lst") == 0 && name > latest)
                latest = name;
        }
        std::string log = product.read(product.spool_dir() + latest);
        size_t at = log.find("COND CODE ");
        return at == std::string::npos ? log : log.substr(at + 10, 4);
    }

    // The names in a library folder (a temporary file left beside the members shows here).
    std::set<std::string> names_in(const std::string &folder) const {
        std::set<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(product.path(folder)))
            names.insert(entry.path().filename());
        return names;
    }

    mode_t mode_of(const std::string &name) const {
        struct stat info {};
        lstat(product.path(name).c_str(), &info);
        return info.st_mode & 07777;
    }

    // Whether the file system of the product directory keeps ACLs.
    bool acls_supported() const {
        return getxattr(product.path("src").c_str(), "system.posix_acl_access", nullptr, 0) >= 0 ||
               (errno != ENOTSUP && errno != EOPNOTSUPP);
    }

    // setfacl with these arguments and a file of the product directory.
    void set_acl(const std::vector<std::string> &args, const std::string &name) const {
        std::vector<std::string> command{"setfacl"};
        command.insert(command.end(), args.begin(), args.end());
        command.push_back(product.path(name));
        testkit::CommandResult run = testkit::run_command({.args = command, .capture_out = true, .err_to_out = true});
        ASSERT_EQ(run.exit_code(), 0) << run.out;
    }

    // The access ACL of a file as getfacl shows it (ids as numbers); empty when it has none, as
    // a file whose permission bits are all there is.
    std::string acl_of(const std::string &name) const {
        if (getxattr(product.path(name).c_str(), "system.posix_acl_access", nullptr, 0) < 0 && errno == ENODATA)
            return std::string();
        testkit::CommandResult run =
            testkit::run_command({.args = {"getfacl", "-n", "-p", "--omit-header", "--access", product.path(name)},
                                  .capture_out = true,
                                  .err_to_out = true});
        EXPECT_EQ(run.exit_code(), 0) << run.out;
        return run.out;
    }

    // Root may write anything: the runs then go as the user nobody, who owns the product tree.
    bool as_plain_user() {
        if (geteuid() != 0) return true;
        product.run_as(65534, 65534);
        return false;
    }
};

// The real zbind and zupdt given an input that they cannot read: a member that is a symbolic link
// to itself (opening it fails), a folder (it opens, reading it fails), a FIFO (which must not
// wait for a writer), a device other than the null device (a link to /dev/zero, which never
// ends), a huge file (a sparse 8 GiB, which must not be taken into memory) or one a byte above
// the 64 MiB that are read. The message names the file and the cause, and the step ends with 12.
enum class InputKind {
    SelfLink,
    Folder,
    Fifo,
    DeviceLink,
    Huge,
    OneByteTooMany
};

struct UnreadableInput {
    const char *name;
    const char *step;    // the EXEC statement and the DDs after the JOB statement
    const char *member;  // the input member in objlib/
    InputKind kind;
    const char *message;
};

class UnreadableInputTest : public RealStandInTest, public ::testing::WithParamInterface<UnreadableInput> {};

TEST_P(UnreadableInputTest, MessageGivesTheCause) {
    const UnreadableInput &input = GetParam();
    const std::string member = std::string("objlib/") + input.member;
    const char *reason = "";
    switch (input.kind) {
    case InputKind::SelfLink:
        ASSERT_EQ(symlink(input.member, product.path(member).c_str()), 0);
        reason = "Too many levels of symbolic links";
        break;
    case InputKind::Folder:
        product.make_dir(member);
        reason = "Is a directory";
        break;
    case InputKind::Fifo:
        ASSERT_EQ(mkfifo(product.path(member).c_str(), 0600), 0);
        reason = "not a regular file";
        break;
    case InputKind::DeviceLink:
        ASSERT_EQ(symlink("/dev/zero", product.path(member).c_str()), 0);
        reason = "not a regular file";
        break;
    case InputKind::Huge:
    case InputKind::OneByteTooMany:
        product.write(member, "");
        ASSERT_EQ(truncate(product.path(member).c_str(),
                           input.kind == InputKind::Huge ? off_t(8) << 30 : (off_t(64) << 20) + 1),
                  0);
        reason = "File too large";
        break;
    }
    testkit::RunResult result =
        run_job(std::string("//UNREAD   JOB\n") + input.step + "//SYSPRINT DD DSN=MY.TEXT,DISP=SHR\n");
    EXPECT_EQ(result.status, 0) << result.err;
    std::string print = product.read("text.dat");
    EXPECT_TRUE(has(print, std::string(input.message) + " " + product.path(member) + ": " + reason + "\n")) << print;
    std::string log = listing("jesmsglg");
    EXPECT_TRUE(has(log, "QEF142I UNREAD STEP - STEP WAS EXECUTED - COND CODE 0012\n")) << log;
}

INSTANTIATE_TEST_SUITE_P(
    UtilitySteps, UnreadableInputTest,
    ::testing::Values(UnreadableInput{"BinderLinkLoop",
                                      "//STEP     EXEC PGM=IEWL\n//SYSLIN   DD DSN=MY.OBJ(LOOP),DISP=SHR\n"
                                      "//SYSLMOD  DD DSN=MY.LOAD(LOOP),DISP=SHR\n",
                                      "loop.o", InputKind::SelfLink, "ZBIND012E CANNOT READ"},
                      UnreadableInput{"BinderFolder",
                                      "//STEP     EXEC PGM=IEWL\n//SYSLIN   DD DSN=MY.OBJ(FOLDER),DISP=SHR\n"
                                      "//SYSLMOD  DD DSN=MY.LOAD(FOLDER),DISP=SHR\n",
                                      "folder.o", InputKind::Folder, "ZBIND012E CANNOT READ"},
                      UnreadableInput{"UpdateLinkLoop",
                                      "//STEP     EXEC PGM=IEBUPDTE\n//SYSIN    DD DSN=MY.OBJ(LOOP),DISP=SHR\n"
                                      "//SYSUT2   DD DSN=MY.OBJ,DISP=SHR\n",
                                      "loop.o", InputKind::SelfLink, "ZUPDT012E CANNOT READ"},
                      UnreadableInput{"UpdateFolder",
                                      "//STEP     EXEC PGM=IEBUPDTE\n//SYSIN    DD DSN=MY.OBJ(FOLDER),DISP=SHR\n"
                                      "//SYSUT2   DD DSN=MY.OBJ,DISP=SHR\n",
                                      "folder.o", InputKind::Folder, "ZUPDT012E CANNOT READ"},
                      // A SYSLIB member that cannot be read is found, not taken for a missing one.
                      UnreadableInput{"BinderIncludedLinkLoop",
                                      "//STEP     EXEC PGM=IEWL\n//SYSLIB   DD DSN=MY.OBJ,DISP=SHR\n"
                                      "//SYSLMOD  DD DSN=MY.LOAD(LOOP),DISP=SHR\n//SYSLIN   DD *\n"
                                      " INCLUDE SYSLIB(LOOP)\n/*\n",
                                      "loop.o", InputKind::SelfLink, "ZBIND012E CANNOT READ"},
                      UnreadableInput{"BinderFifo",
                                      "//STEP     EXEC PGM=IEWL\n//SYSLIN   DD DSN=MY.OBJ(FIFO),DISP=SHR\n"
                                      "//SYSLMOD  DD DSN=MY.LOAD(FIFO),DISP=SHR\n",
                                      "fifo.o", InputKind::Fifo, "ZBIND012E CANNOT READ"},
                      UnreadableInput{"UpdateFifo",
                                      "//STEP     EXEC PGM=IEBUPDTE\n//SYSIN    DD DSN=MY.OBJ(FIFO),DISP=SHR\n"
                                      "//SYSUT2   DD DSN=MY.OBJ,DISP=SHR\n",
                                      "fifo.o", InputKind::Fifo, "ZUPDT012E CANNOT READ"},
                      UnreadableInput{"BinderHugeObject",
                                      "//STEP     EXEC PGM=IEWL\n//SYSLIN   DD DSN=MY.OBJ(HUGE),DISP=SHR\n"
                                      "//SYSLMOD  DD DSN=MY.LOAD(HUGE),DISP=SHR\n",
                                      "huge.o", InputKind::Huge, "ZBIND012E CANNOT READ"},
                      UnreadableInput{"UpdateHugeInput",
                                      "//STEP     EXEC PGM=IEBUPDTE\n//SYSIN    DD DSN=MY.OBJ(HUGE),DISP=SHR\n"
                                      "//SYSUT2   DD DSN=MY.OBJ,DISP=SHR\n",
                                      "huge.o", InputKind::Huge, "ZUPDT012E CANNOT READ"},
                      UnreadableInput{"UpdateOneByteTooMany",
                                      "//STEP     EXEC PGM=IEBUPDTE\n//SYSIN    DD DSN=MY.OBJ(BIG),DISP=SHR\n"
                                      "//SYSUT2   DD DSN=MY.OBJ,DISP=SHR\n",
                                      "big.o", InputKind::OneByteTooMany, "ZUPDT012E CANNOT READ"},
                      UnreadableInput{"UpdateDevice",
                                      "//STEP     EXEC PGM=IEBUPDTE\n//SYSIN    DD DSN=MY.OBJ(ZERO),DISP=SHR\n"
                                      "//SYSUT2   DD DSN=MY.OBJ,DISP=SHR\n",
                                      "zero.o", InputKind::DeviceLink, "ZUPDT012E CANNOT READ"},
                      UnreadableInput{"BinderDevice",
                                      "//STEP     EXEC PGM=IEWL\n//SYSLIN   DD DSN=MY.OBJ(ZERO),DISP=SHR\n"
                                      "//SYSLMOD  DD DSN=MY.LOAD(ZERO),DISP=SHR\n",
                                      "zero.o", InputKind::DeviceLink, "ZBIND012E CANNOT READ"}),
    [](const ::testing::TestParamInfo<UnreadableInput> &info) { return std::string(info.param.name); });

// An input of exactly 64 MiB (sparse) is read to its end: the member that its last lines add is
// there. One byte more is refused (see the table above).
TEST_F(RealStandInTest, InputOfTheLimitIsReadWhole) {
    const std::string tail = "\n./ ADD NAME=LAST\nLAST LINE\n";
    int fd = open(product.path("in.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), (off_t(64) << 20) - off_t(tail.size())), ssize_t(tail.size()));
    close(fd);
    testkit::RunResult result = run_job(
        "//LIMIT    JOB\n//STEP     EXEC PGM=IEBUPDTE\n//SYSPRINT DD DSN=MY.TEXT,DISP=SHR\n"
        "//SYSUT2   DD DSN=MY.SRC,DISP=SHR\n//SYSIN    DD DSN=MY.IN,DISP=SHR\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(cond_code(), "0000") << product.read("text.dat");
    EXPECT_EQ(product.read("src/LAST"), "LAST LINE\n");
}

// ADD of a member that is there, though it cannot be read (a link to itself), is refused: the
// member is not written over.
TEST_F(RealStandInTest, AddOfAMemberThatCannotBeReadIsRefused) {
    ASSERT_EQ(symlink("LOOP", product.path("src/LOOP").c_str()), 0);
    testkit::RunResult result = update("./ ADD NAME=LOOP\nNEW TEXT\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(has(product.read("text.dat"), "ZUPDT008E MEMBER LOOP EXISTS, NOT ADDED\n")) << product.read("text.dat");
    EXPECT_EQ(cond_code(), "0008");
}

// A symbolic link that leads nowhere is no member, for every program that looks for one: the
// binder's INCLUDE goes on to the next SYSLIB library, and ADD adds the member in its place.
TEST_F(RealStandInTest, LinkThatLeadsNowhereIsNoMember) {
    ASSERT_EQ(symlink("nowhere.o", product.path("objlib/samphelo.o").c_str()), 0);
    include_from_the_second_library();

    ASSERT_EQ(symlink("NOWHERE", product.path("src/MEM").c_str()), 0);
    testkit::RunResult result = update("./ ADD NAME=MEM\nNEW TEXT\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(has(product.read("text.dat"), "ZUPDT001I MEMBER MEM ADDED, 1 RECORDS\n")) << product.read("text.dat");
    EXPECT_EQ(cond_code(), "0000");
    EXPECT_EQ(product.read("src/MEM"), "NEW TEXT\n");
    EXPECT_FALSE(product.exists("src/NOWHERE"));  // the text went into the library, not through the link
    EXPECT_EQ(names_in("src"), std::set<std::string>{"MEM"});
}

// A SYSLIB library whose folder is a plain file holds no member: INCLUDE goes on to the next
// library of the concatenation.
TEST_F(RealStandInTest, LibraryFolderThatIsAFileHoldsNoMember) {
    std::filesystem::remove(product.path("objlib"));
    product.write("objlib", "NOT A FOLDER\n");
    include_from_the_second_library();
}

// A DUMMY input is an empty one: the job runner hands the update program /dev/null, which it reads
// as no text. The binder's print DD may be DUMMY: its listing is dropped, not shown on qjob's
// standard output. The binder's SYSLIN may not be DUMMY (the job runner refuses it).
TEST_F(RealStandInTest, DummyInputIsEmptyAndDummyPrintIsDropped) {
    testkit::RunResult result = run_job(
        "//UPDT     JOB\n//STEP     EXEC PGM=IEBUPDTE\n//SYSPRINT DD DSN=MY.TEXT,DISP=SHR\n"
        "//SYSUT2   DD DSN=MY.SRC,DISP=SHR\n//SYSIN    DD DUMMY\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(cond_code(), "0000") << product.read("text.dat");
    EXPECT_EQ(names_in("src"), std::set<std::string>{});

    assemble("objlib/hello.o");
    result = bind("", "DUMMY");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(cond_code(), "0000");
    EXPECT_TRUE(product.exists("loadlib/HELLO"));
    EXPECT_FALSE(has(result.out, "ZBIND")) << result.out;
}

// The usual PARM words of a binder step (its listing, module attributes that the stand-in does
// not write) are taken without a warning. A word the binder does not know, a form it does not
// take, or an AMODE or RMODE the stand-in cannot write is named and ends the step with 4. A value
// in parentheses is one word with its commas. The module is written either way.
struct BinderParm {
    const char *name;
    const char *parm;
    const char *ignored;  // the words named as ignored, blank-separated, in order
};

void PrintTo(const BinderParm &c, std::ostream *os) { *os << c.parm; }

class BinderParmTest : public RealStandInTest, public ::testing::WithParamInterface<BinderParm> {};

TEST_P(BinderParmTest, UsualWordsAreTaken) {
    const BinderParm &c = GetParam();
    assemble("objlib/hello.o");
    testkit::RunResult result = bind(c.parm);
    EXPECT_EQ(result.status, 0) << result.err;
    std::string expected;
    std::istringstream words(c.ignored);
    for (std::string word; words >> word;) expected += "ZBIND004W PARM WORD " + word + " IGNORED\n";
    std::string print = product.read("text.dat");
    EXPECT_EQ(select(print, {"ZBIND004W"}), expected) << print;
    EXPECT_EQ(cond_code(), expected.empty() ? "0000" : "0004") << print;
    EXPECT_TRUE(product.exists("loadlib/HELLO"));
}

INSTANTIATE_TEST_SUITE_P(
    UtilitySteps, BinderParmTest,
    ::testing::Values(BinderParm{"ListMapXref", "LIST,MAP,XREF", ""}, BinderParm{"LetListNcal", "LET,LIST,NCAL", ""},
                      BinderParm{"NoListingForms", "NOLIST,NOMAP,NOXREF,NOLET", ""},
                      BinderParm{"NoAttributeForms", "NONCAL,NORENT,NOREUS,NOREFR,NOTERM", ""},
                      BinderParm{"Attributes", "RENT,REUS,REFR,TERM,DC,OL,AC=1", ""},
                      BinderParm{"Values", "SIZE=(512K,100K),LIST=ALL,LET=8,MAP", ""},
                      BinderParm{"ModesAndUnknownWord", "AMODE=99,RMODE=ANY,XYZ", "AMODE=99 XYZ"},
                      BinderParm{"ModesNotWritten", "AMODE=64,RMODE=SPLIT,LIST", "AMODE=64 RMODE=SPLIT"},
                      BinderParm{"UnknownWordWithParentheses", "XYZ=(A,B),MAP", "XYZ=(A,B)"},
                      BinderParm{"UnclosedParenthesis", "SIZE=(512K,MAP", "SIZE=(512K,MAP"},
                      BinderParm{"FormsNotTaken", "MAPX,NOSIZE,SIZE,LIST=,NOLIST=ALL,list",
                                 "MAPX NOSIZE SIZE LIST= NOLIST=ALL list"}),
    [](const ::testing::TestParamInfo<BinderParm> &info) { return std::string(info.param.name); });

// An input that cannot be read is an error: no module is written, and one that was there stays.
TEST_F(RealStandInTest, BinderErrorWritesNoModule) {
    assemble("objlib/hello.o");
    product.write("loadlib/HELLO", "OLD MODULE");
    testkit::RunResult result = bind("", "DSN=MY.TEXT,DISP=SHR", " INCLUDE SYSLIB(MISSING)\n");
    EXPECT_EQ(result.status, 0) << result.err;
    std::string print = product.read("text.dat");
    EXPECT_TRUE(has(print, "ZBIND012E MEMBER MISSING NOT FOUND\n")) << print;
    EXPECT_TRUE(has(print, "ZBIND012E NO MODULE WRITTEN\n")) << print;
    EXPECT_EQ(cond_code(), "0012");
    EXPECT_EQ(product.read("loadlib/HELLO"), "OLD MODULE");
}

// REPL with a write that fails midway (a file-size limit, as on a full disk; its signal is not
// ignored, as in a shell, and must not end the program with its temporary file left) leaves the
// old member whole, and a member that is a link is replaced, not written through.
TEST_F(RealStandInTest, ReplacedMemberIsAllOrNothing) {
    product.write("src/BIG", "OLD TEXT\n");
    product.write("victim.txt", "NOT A MEMBER\n");
    ASSERT_EQ(symlink(product.path("victim.txt").c_str(), product.path("src/LINKED").c_str()), 0);
    std::string input = "./ REPL NAME=BIG\n";
    for (int i = 0; i < 200; i++) input += std::string(70, 'X') + "\n";
    product.write("in.txt", input + "./ REPL NAME=LINKED\nNEW TEXT\n");
    const std::string jcl =
        "//UNREAD   JOB\n//STEP     EXEC PGM=IEBUPDTE\n//SYSPRINT DD DSN=MY.TEXT,DISP=SHR\n"
        "//SYSUT2   DD DSN=MY.SRC,DISP=SHR\n//SYSIN    DD DSN=MY.IN,DISP=SHR\n";
    product.set_file_size_limit(8192, false);
    testkit::RunResult result = run_job(jcl);
    product.set_file_size_limit(0);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(
        has(product.read("text.dat"), "ZUPDT012E CANNOT WRITE " + product.path("src/BIG") + ": File too large\n"))
        << product.read("text.dat");
    EXPECT_EQ(product.read("src/BIG"), "OLD TEXT\n");
    EXPECT_EQ(names_in("src"), (std::set<std::string>{"BIG", "LINKED"}));

    product.write("in.txt", "./ REPL NAME=LINKED\nNEW TEXT\n");
    result = run_job(jcl);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(product.read("src/LINKED"), "NEW TEXT\n");
    EXPECT_EQ(product.read("victim.txt"), "NOT A MEMBER\n");
    EXPECT_EQ(names_in("src"), (std::set<std::string>{"BIG", "LINKED"}));  // no temporary file is left
}

// REPL whose last step, the rename that puts the new member under its name, fails: the old member
// stays whole, no temporary file is left, and the cause is named.
TEST_F(RealStandInTest, FailedRenameKeepsTheOldMember) {
    product.write("src/MEM", "OLD TEXT\n");
    tracer::FailOnce rename_fails(SYS_rename, "/src/MEM", EIO);
    testkit::RunResult result =
        traced_update("./ REPL NAME=MEM\nNEW TEXT\n", [&](tracer::SystemCallStop &stop) { rename_fails(stop); });
    ASSERT_TRUE(rename_fails.failed()) << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(
        has(product.read("text.dat"), "ZUPDT012E CANNOT WRITE " + product.path("src/MEM") + ": Input/output error\n"))
        << product.read("text.dat");
    EXPECT_EQ(cond_code(), "0012");
    EXPECT_EQ(product.read("src/MEM"), "OLD TEXT\n");
    EXPECT_EQ(names_in("src"), std::set<std::string>{"MEM"});
}

// A replaced member or module keeps its permission bits, and (where the user may set them, as
// root) its owner and group; an added member gets what a plain create gives (0666 less the
// umask), not the temporary file's 0600.
TEST_F(RealStandInTest, ReplacedMemberKeepsItsModeAndOwner) {
    const bool root = geteuid() == 0;
    product.write("src/MEM", "OLD TEXT\n");
    ASSERT_EQ(chmod(product.path("src/MEM").c_str(), 0664), 0);
    assemble("objlib/hello.o");
    product.write("loadlib/HELLO", "OLD MODULE");
    ASSERT_EQ(chmod(product.path("loadlib/HELLO").c_str(), 0750), 0);
    if (root) {
        ASSERT_EQ(chown(product.path("src/MEM").c_str(), 4242, 4243), 0);
        ASSERT_EQ(chown(product.path("loadlib/HELLO").c_str(), 4244, 4245), 0);
    }
    mode_t saved = umask(002);
    testkit::RunResult result = update("./ REPL NAME=MEM\nNEW TEXT\n./ ADD NAME=ADDED\nMORE TEXT\n");
    umask(saved);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(cond_code(), "0000") << product.read("text.dat");
    EXPECT_EQ(product.read("src/MEM"), "NEW TEXT\n");
    EXPECT_EQ(mode_of("src/MEM"), 0664u);
    EXPECT_EQ(mode_of("src/ADDED"), 0664u);

    result = bind();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(product.read("loadlib/HELLO"), "OLD MODULE");
    EXPECT_EQ(mode_of("loadlib/HELLO"), 0750u);
    if (root) {
        struct stat member {
        }, module{};
        ASSERT_EQ(stat(product.path("src/MEM").c_str(), &member), 0);
        ASSERT_EQ(stat(product.path("loadlib/HELLO").c_str(), &module), 0);
        EXPECT_EQ(member.st_uid, 4242u);
        EXPECT_EQ(member.st_gid, 4243u);
        EXPECT_EQ(module.st_uid, 4244u);
        EXPECT_EQ(module.st_gid, 4245u);
    }
}

// A user who may write a member but not give the new one its group (the user nobody, owner of a
// member of root's group): the new member goes to the user's own group, which gets no more than
// others had, not the old group's read and write.
TEST_F(RealStandInTest, GroupThatCannotBeKeptGetsNoMoreThanOthers) {
    if (geteuid() != 0) GTEST_SKIP() << "only root makes a member of a group its owner is not in";
    product.write("src/MEM", "OLD TEXT\n");
    product.run_as(65534, 65534);
    ASSERT_EQ(chown(product.path("src/MEM").c_str(), 65534, 0), 0);
    ASSERT_EQ(chmod(product.path("src/MEM").c_str(), 0664), 0);
    testkit::RunResult result = update("./ REPL NAME=MEM\nNEW TEXT\n");
    if (result.status == 126 && has(result.err, testkit::ProductDir::OUT_OF_REACH))
        GTEST_SKIP() << "the build folder is out of the user nobody's reach";
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(product.read("src/MEM"), "NEW TEXT\n");
    struct stat member {};
    ASSERT_EQ(stat(product.path("src/MEM").c_str(), &member), 0);
    EXPECT_EQ(member.st_gid, 65534u);
    EXPECT_EQ(member.st_mode & 0777, 0644u);
}

// A replaced member keeps its access ACL (named users and groups, with the mask that its mode
// shows as group bits), also a member its writer may not read; a member without an ACL stays
// without, though the folder has a default ACL that a new file takes. Where the user may not keep
// the member's group, the ACL is not copied and the user's group gets no more than others had.
struct ReplacedAcl {
    const char *name;
    mode_t mode;           // the member's mode before its ACL is set
    const char *acl;       // setfacl -m entries of the member; empty: none
    bool as_owner;         // the run goes as the member's owner, the user nobody when root runs the tests
    bool foreign_group;    // the member's group is root's, which nobody may not give
    mode_t expected_mode;  // after the replace
    bool acl_kept;         // else the member has no ACL after the replace
};

void PrintTo(const ReplacedAcl &c, std::ostream *os) { *os << c.name; }

class ReplacedAclTest : public RealStandInTest, public ::testing::WithParamInterface<ReplacedAcl> {};

TEST_P(ReplacedAclTest, IsKeptAsItWas) {
    const ReplacedAcl &c = GetParam();
    if (!acls_supported()) GTEST_SKIP() << "the file system of the product directory keeps no ACLs";
    if (c.foreign_group && geteuid() != 0) GTEST_SKIP() << "only root makes a member of a group its owner is not in";
    product.write("src/MEM", "OLD TEXT\n");
    if (c.as_owner) {
        bool plain = as_plain_user();  // root: the runs go as nobody, who owns the product tree
        if (!plain && c.foreign_group) {
            ASSERT_EQ(chown(product.path("src/MEM").c_str(), 65534, 0), 0);
        }
    }
    ASSERT_EQ(chmod(product.path("src/MEM").c_str(), c.mode), 0);
    if (*c.acl) set_acl({"-m", c.acl}, "src/MEM");
    set_acl({"-d", "-m", "u::rw,g::r,o::-,u:nobody:r"}, "src");
    const std::string before = acl_of("src/MEM");
    ASSERT_EQ(before.empty(), !*c.acl) << before;
    testkit::RunResult result = update("./ REPL NAME=MEM\nNEW TEXT\n");
    if (result.status == 126 && has(result.err, testkit::ProductDir::OUT_OF_REACH))
        GTEST_SKIP() << "the build folder is out of the user nobody's reach";
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(cond_code(), "0000") << product.read("text.dat");
    EXPECT_EQ(product.read("src/MEM"), "NEW TEXT\n");
    EXPECT_EQ(mode_of("src/MEM"), c.expected_mode);
    EXPECT_EQ(acl_of("src/MEM"), c.acl_kept ? before : std::string());
    EXPECT_EQ(names_in("src"), std::set<std::string>{"MEM"});
}

INSTANTIATE_TEST_SUITE_P(
    UtilitySteps, ReplacedAclTest,
    ::testing::Values(ReplacedAcl{"AccessAcl", 0640, "u:nobody:rw", false, false, 0660, true},
                      ReplacedAcl{"NoAcl", 0640, "", false, false, 0640, false},
                      ReplacedAcl{"MemberTheUserMayNotRead", 0200, "u:daemon:w", true, false, 0220, true},
                      ReplacedAcl{"GroupThatCannotBeKept", 0660, "u:daemon:rw", true, true, 0600, false}),
    [](const ::testing::TestParamInfo<ReplacedAcl> &info) { return std::string(info.param.name); });

// A new member (ADD, or REPL of a name that is not there) gets what a plain create gives in its
// folder: with a default ACL there, the ACL and mode that the folder's default gives a file made
// with 0666, not those of a private temporary file opened up afterwards.
TEST_F(RealStandInTest, NewMemberGetsWhatAPlainCreateGives) {
    if (!acls_supported()) GTEST_SKIP() << "the file system of the product directory keeps no ACLs";
    set_acl({"-d", "-m", "u::rw,g::r,o::-,u:nobody:r"}, "src");
    int fd = open(product.path("src/PLAIN").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string plain = acl_of("src/PLAIN");
    ASSERT_TRUE(has(plain, "user:65534:r--\n")) << plain;
    testkit::RunResult result = update("./ ADD NAME=ADDED\nNEW TEXT\n./ REPL NAME=NEWREPL\nNEW TEXT\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(cond_code(), "0004") << product.read("text.dat");  // REPL of a new member
    for (const char *name : {"src/ADDED", "src/NEWREPL"}) {
        EXPECT_EQ(product.read(name), "NEW TEXT\n");
        EXPECT_EQ(mode_of(name), mode_of("src/PLAIN")) << name;
        EXPECT_EQ(acl_of(name), plain) << name;
    }
}

// What the job's user may not write stays as it is: a member without write permission, and a
// writable member in a library folder where the user may make no file (the new member is always
// made beside the old one, so that a failure cannot leave half a member). The message names the
// member, and for the folder the folder. The binder's module follows the same rules.
struct ProtectedCase {
    const char *name;
    const char *folder;  // the library folder
    mode_t folder_mode;
    mode_t member_mode;
    bool binder;         // the member is the binder's module HELLO, else the text member MEM
    const char *reason;  // after "CANNOT WRITE <member>: "; "FOLDER" stands for the folder's path
};

void PrintTo(const ProtectedCase &c, std::ostream *os) { *os << c.name; }

class ProtectedMemberTest : public RealStandInTest, public ::testing::WithParamInterface<ProtectedCase> {};

TEST_P(ProtectedMemberTest, IsLeftAlone) {
    const ProtectedCase &c = GetParam();
    const std::string member = std::string(c.folder) + (c.binder ? "/HELLO" : "/MEM");
    if (c.binder) assemble("objlib/hello.o");
    product.write(member, "OLD TEXT\n");
    bool plain = as_plain_user();  // root: the runs go as nobody, the member stays root's
    if (!plain) {
        ASSERT_EQ(chown(product.path(member).c_str(), 0, 0), 0);
    }
    ASSERT_EQ(chmod(product.path(member).c_str(), c.member_mode), 0);
    ASSERT_EQ(chmod(product.path(c.folder).c_str(), c.folder_mode), 0);
    testkit::RunResult result = c.binder ? bind() : update("./ REPL NAME=MEM\nNEW TEXT\n");
    chmod(product.path(c.folder).c_str(), 0755);
    if (result.status == 126 && has(result.err, testkit::ProductDir::OUT_OF_REACH))
        GTEST_SKIP() << "the build folder is out of the user nobody's reach";
    EXPECT_EQ(result.status, 0) << result.err;
    std::string reason = c.reason;
    if (size_t at = reason.find("FOLDER"); at != std::string::npos) reason.replace(at, 6, product.path(c.folder));
    std::string print = product.read("text.dat");
    EXPECT_TRUE(has(print, std::string(c.binder ? "ZBIND012E" : "ZUPDT012E") + " CANNOT WRITE " + product.path(member) +
                               ": " + reason + "\n"))
        << print;
    EXPECT_EQ(cond_code(), "0012");
    EXPECT_EQ(product.read(member), "OLD TEXT\n");
    EXPECT_EQ(mode_of(member), c.member_mode);
    EXPECT_EQ(names_in(c.folder).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    UtilitySteps, ProtectedMemberTest,
    ::testing::Values(ProtectedCase{"ReadOnlyMember", "src", 0755, 0444, false, "Permission denied"},
                      ProtectedCase{"ReadOnlyModule", "loadlib", 0755, 0444, true, "Permission denied"},
                      ProtectedCase{"ReadOnlyFolder", "src", 0555, 0666, false,
                                    "cannot create a file in FOLDER: Permission denied"},
                      ProtectedCase{"ReadOnlyModuleFolder", "loadlib", 0555, 0666, true,
                                    "cannot create a file in FOLDER: Permission denied"}),
    [](const ::testing::TestParamInfo<ProtectedCase> &info) { return std::string(info.param.name); });

// A cancel while a member is being written: qjob's SIGTERM (passed on to the program), the
// terminal's interrupt key or hang-up (SIGINT or SIGHUP to qjob and the program at once) or a
// SIGQUIT to the program alone reaches the update program while it holds its new member's text in
// a temporary file (held at its fsync). The library then holds one whole member, old or new, and
// no temporary file; the job is cancelled, or the step ends with the program's signal.
struct CancelWhileWriting {
    const char *name;
    int signal;
    bool to_qjob;
    bool to_program;  // sent to the program too, as a terminal does
    int arriving;     // the signal that reaches the program first (qjob passes a cancel on as SIGTERM)
    const char *log;  // in the job log
};

void PrintTo(const CancelWhileWriting &c, std::ostream *os) { *os << c.name; }

class CancelWhileWritingTest : public RealStandInTest, public ::testing::WithParamInterface<CancelWhileWriting> {};

TEST_P(CancelWhileWritingTest, LeavesOneWholeMember) {
    const CancelWhileWriting &c = GetParam();
    product.write("src/MEM", "OLD TEXT\n");
    product.write(product.work_dir() + "job.jcl",
                  "//UPDT     JOB\n//STEP     EXEC PGM=IEBUPDTE\n//SYSPRINT DD DSN=MY.TEXT,DISP=SHR\n"
                  "//SYSUT2   DD DSN=MY.SRC,DISP=SHR\n//SYSIN    DD *\n./ REPL NAME=MEM\nNEW TEXT\n/*\n");
    product.set_traced(true);
    // Leak checking traces the process itself, which it cannot under the test's trace.
    testkit::StartedRun started = product.start({"job.jcl"}, {{"ASAN_OPTIONS", "detect_leaks=0"}});
    product.set_traced(false);
    pid_t writer = 0;
    int status = tracer::follow_family(
        started.pid,
        [&](const tracer::SystemCallStop &stop) {
            if (writer || !stop.entry || stop.regs.orig_rax != SYS_fsync) return false;
            if (tracer::descriptor_path(stop.pid, stop.regs.rdi).find("/src/MEM.") == std::string::npos) return false;
            writer = stop.pid;
            if (c.to_qjob) kill(started.pid, c.signal);
            if (c.to_program) kill(writer, c.signal);
            return true;
        },
        // The program goes on once the signal waits for it (qjob has passed it on).
        [&](pid_t pid) { return tracer::signal_pending(pid, c.arriving); });
    testkit::RunResult result = product.collect(started, status);
    ASSERT_NE(writer, 0) << result.err;
    std::string text = product.read("src/MEM");
    EXPECT_TRUE(text == "OLD TEXT\n" || text == "NEW TEXT\n") << text;
    EXPECT_EQ(names_in("src"), std::set<std::string>{"MEM"});
    EXPECT_EQ(result.status, 255) << result.err;
    EXPECT_TRUE(has(listing("jesmsglg"), c.log)) << listing("jesmsglg");
}

INSTANTIATE_TEST_SUITE_P(
    UtilitySteps, CancelWhileWritingTest,
    ::testing::Values(
        CancelWhileWriting{"Sigterm", SIGTERM, true, false, SIGTERM, "QEF455I UPDT - JOB CANCELLED BY "},
        CancelWhileWriting{"InterruptKey", SIGINT, true, true, SIGINT, "QEF455I UPDT - JOB CANCELLED BY "},
        CancelWhileWriting{"HangUp", SIGHUP, true, true, SIGHUP, "QEF455I UPDT - JOB CANCELLED BY "},
        CancelWhileWriting{"Quit", SIGQUIT, false, true, SIGQUIT, "QEF450I UPDT STEP - ABEND S222 REASON=00000003\n"}),
    [](const ::testing::TestParamInfo<CancelWhileWriting> &info) { return std::string(info.param.name); });

// Two jobs ADD one new member at once: the first holds its text (at its fsync) while the second
// adds the member whole. The first then finds the name taken: EXISTS and 8, and the second's
// text stays.
TEST_F(RealStandInTest, SecondAddOfOneMemberAtOnceIsRefused) {
    product.write("DSNMAP00.ini",
                  product.read("DSNMAP00.ini") + "DSNMAP DSN(MY.TEXT2) PATH(&SYSDIR/text2.dat) FILEDATA(TEXT)\n");
    product.write("text2.dat", "");
    product.write(product.work_dir() + "first.jcl",
                  "//FIRST    JOB\n//STEP     EXEC PGM=IEBUPDTE\n//SYSPRINT DD DSN=MY.TEXT,DISP=SHR\n"
                  "//SYSUT2   DD DSN=MY.SRC,DISP=SHR\n//SYSIN    DD *\n./ ADD NAME=NEWMEM\nFIRST TEXT\n/*\n");
    product.write(product.work_dir() + "second.jcl",
                  "//SECOND   JOB\n//STEP     EXEC PGM=IEBUPDTE\n//SYSPRINT DD DSN=MY.TEXT2,DISP=SHR\n"
                  "//SYSUT2   DD DSN=MY.SRC,DISP=SHR\n//SYSIN    DD *\n./ ADD NAME=NEWMEM\nSECOND TEXT\n/*\n");
    product.set_traced(true);
    testkit::StartedRun started = product.start({"first.jcl"}, {{"ASAN_OPTIONS", "detect_leaks=0"}});
    product.set_traced(false);
    bool held = false;
    testkit::RunResult second;
    int status = tracer::follow_family(
        started.pid,
        [&](const tracer::SystemCallStop &stop) {
            if (held || !stop.entry || stop.regs.orig_rax != SYS_fsync) return false;
            held = tracer::descriptor_path(stop.pid, stop.regs.rdi).find("/src/NEWMEM.") != std::string::npos;
            return held;
        },
        [&](pid_t) {
            second = product.run({"second.jcl"});
            return true;
        });
    testkit::RunResult first = product.collect(started, status);
    ASSERT_TRUE(held) << first.err;
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(has(product.read("text2.dat"), "ZUPDT001I MEMBER NEWMEM ADDED, 1 RECORDS\n"))
        << product.read("text2.dat");
    EXPECT_TRUE(has(product.read("text.dat"), "ZUPDT008E MEMBER NEWMEM EXISTS, NOT ADDED\n"))
        << product.read("text.dat");
    EXPECT_EQ(product.read("src/NEWMEM"), "SECOND TEXT\n");
    EXPECT_EQ(names_in("src"), std::set<std::string>{"NEWMEM"});
}

// ADD where the file system refuses hard links (the link fails with EPERM, as on FAT) puts the
// member in place with a rename that refuses to replace; where that is refused too (EINVAL), with
// a look and a rename. A member that appears under the name meanwhile (put there at the refused
// link) is kept: EXISTS and 8; a symbolic link that leads nowhere gives way. No temporary file is
// left.
enum class Planted {
    Nothing,
    Member,
    LinkToNowhere
};

struct WithoutHardLinks {
    const char *name;
    bool rename_refused;  // the rename that refuses to replace fails with EINVAL
    Planted planted;      // what is put under the name at the refused link
};

void PrintTo(const WithoutHardLinks &c, std::ostream *os) { *os << c.name; }

class WithoutHardLinksTest : public RealStandInTest, public ::testing::WithParamInterface<WithoutHardLinks> {};

TEST_P(WithoutHardLinksTest, AddStillRefusesATakenName) {
    const WithoutHardLinks &c = GetParam();
    tracer::FailOnce link_refused(SYS_linkat, "/src/NEWMEM", EPERM);
    tracer::FailOnce rename_refused(SYS_renameat2, "/src/NEWMEM", EINVAL);
    bool planted = false;
    testkit::RunResult result = traced_update("./ ADD NAME=NEWMEM\nNEW TEXT\n", [&](tracer::SystemCallStop &stop) {
        link_refused(stop);
        if (link_refused.failed() && !planted) {
            planted = true;
            if (c.planted == Planted::Member) product.write("src/NEWMEM", "OLD TEXT\n");
            if (c.planted == Planted::LinkToNowhere) symlink("NOWHERE", product.path("src/NEWMEM").c_str());
        }
        if (c.rename_refused) rename_refused(stop);
    });
    ASSERT_TRUE(link_refused.failed()) << result.err;
    EXPECT_EQ(rename_refused.failed(), c.rename_refused);
    EXPECT_EQ(result.status, 0) << result.err;
    std::string print = product.read("text.dat");
    if (c.planted == Planted::Member) {
        EXPECT_TRUE(has(print, "ZUPDT008E MEMBER NEWMEM EXISTS, NOT ADDED\n")) << print;
        EXPECT_EQ(cond_code(), "0008");
        EXPECT_EQ(product.read("src/NEWMEM"), "OLD TEXT\n");
    } else {
        EXPECT_TRUE(has(print, "ZUPDT001I MEMBER NEWMEM ADDED, 1 RECORDS\n")) << print;
        EXPECT_EQ(cond_code(), "0000");
        EXPECT_EQ(product.read("src/NEWMEM"), "NEW TEXT\n");
    }
    EXPECT_EQ(names_in("src"), std::set<std::string>{"NEWMEM"});
}

INSTANTIATE_TEST_SUITE_P(UtilitySteps, WithoutHardLinksTest,
                         ::testing::Values(WithoutHardLinks{"LinkRefused", false, Planted::Nothing},
                                           WithoutHardLinks{"LinkRefusedNameTaken", false, Planted::Member},
                                           WithoutHardLinks{"LinkRefusedLinkToNowhere", false, Planted::LinkToNowhere},
                                           WithoutHardLinks{"BothRefused", true, Planted::Nothing},
                                           WithoutHardLinks{"BothRefusedNameTaken", true, Planted::Member},
                                           WithoutHardLinks{"BothRefusedLinkToNowhere", true, Planted::LinkToNowhere}),
                         [](const ::testing::TestParamInfo<WithoutHardLinks> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(UtilityStepTest, ParmWithDoubleQuoteIsRefused) {
    testkit::RunResult result = run_job(
        "//LINK     JOB\n//BIND     EXEC PGM=HEWL,PARM='A\"B'\n//SYSPRINT DD SYSOUT=*\n"
        "//SYSLIN   DD DSN=MY.OBJ(A),DISP=SHR\n//SYSLMOD  DD DSN=MY.LOAD(A),DISP=SHR\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(has(listing("jesmsglg"), "QEW2000S PARM CANNOT BE OPENED, INVALID PARM\n"));
    EXPECT_FALSE(product.exists("args.zbind"));
}

TEST_F(UtilityStepTest, UpdateResponseFileWithNewLibrary) {
    product.write("rc", "4\n");
    testkit::RunResult result = run_job(
        "//UPDT     JOB\n"
        "//UPD      EXEC PGM=IEBUPDTE,PARM=NEW\n"
        "//SYSPRINT DD DSN=MY.TEXT,DISP=MOD,RECFM=FBA\n"
        "//SYSUT1   DD DSN=MY.TEXT,DISP=SHR,RECFM=VB\n"
        "//SYSUT2   DD DSN=MY.OBJ,DISP=SHR,FILEDATA=RECORD\n"
        "//SYSIN    DD *\n"
        "./ ADD NAME=A\n"
        "/*\n");
    EXPECT_EQ(result.status, 0) << result.err;
    std::string dir = product.dir();
    std::string response = product.read("response.zupdt");
    EXPECT_TRUE(has(response, "-sysprint+ \"" + dir +
                                  "text.dat\"\n"
                                  "-sysut2 \"" +
                                  dir + "objlib\"\n-r2\n-parm NEW\n\"" + product.spool_dir()))
        << response;
    EXPECT_FALSE(has(response, "sysut1"));
    EXPECT_TRUE(has(listing("jesmsglg"), "QEF142I UPDT UPD - STEP WAS EXECUTED - COND CODE 0004\n"));
}

TEST_F(UtilityStepTest, UpdateCheckFailureEndsWith12) {
    testkit::RunResult result =
        run_job("//UPDT     JOB\n//UPD      EXEC PGM=IEBUPDTE\n//SYSPRINT DD DSN=MY.TEXT,DISP=SHR,RECFM=FB\n");
    EXPECT_EQ(result.status, 0) << result.err;
    std::string log = listing("jesmsglg");
    EXPECT_TRUE(has(log, "QEF814E SYSPRINT CANNOT BE OPENED, INVALID RECFM\n")) << log;
    EXPECT_TRUE(has(log, "QEF142I UPDT UPD - STEP WAS EXECUTED - COND CODE 0012\n"));
}

TEST_F(UtilityStepTest, MissingProgramEndsWithS806) {
    product.remove("zupdt");
    testkit::RunResult result =
        run_job("//UPDT     JOB\n//UPD      EXEC PGM=IEBUPDTE\n//SYSIN    DD *\n./ ADD NAME=A\n/*\n");
    EXPECT_EQ(result.status, 255);
    std::string log = listing("jesmsglg");
    EXPECT_TRUE(has(log,
                    "QCS011I FETCH FAILED MODULE zupdt: No such file or directory\n"
                    "        PATH=" +
                        product.dir() + "zupdt\n"))
        << log;
    EXPECT_TRUE(has(log, "QEF450I UPDT UPD - ABEND S806 REASON=00020000\n"));
}

TEST_F(UtilityStepTest, ProgramEndedBySignalEndsWithS222) {
    product.write("stand-in.sh", "#!/bin/sh\nkill -9 $$\n");
    testkit::RunResult result =
        run_job("//UPDT     JOB\n//UPD      EXEC PGM=IEBUPDTE\n//SYSIN    DD *\n./ ADD NAME=A\n/*\n");
    EXPECT_EQ(result.status, 255);
    EXPECT_TRUE(has(listing("jesmsglg"), "QEF450I UPDT UPD - ABEND S222 REASON=00000009\n"));
}

}  // namespace
