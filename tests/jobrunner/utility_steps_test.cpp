// Binder and update steps: DD checks with their messages, the response file given to the
// outside program, and its exit status as the step's return code.
#include "job_run_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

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
        std::string script =
            "#!/bin/sh\n"
            "case $1 in -@*) cp \"${1#-@}\" \"" +
            product.dir() +
            "response.$(basename $0)\" ;; esac\n"
            "echo \"$@\" > \"" +
            product.dir() +
            "args.$(basename $0)\"\n"
            "[ -f \"" +
            product.dir() + "rc\" ] && exit $(cat \"" + product.dir() +
            "rc\")\n"
            "exit 0\n";
        product.write("stand-in.sh", script);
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

// The real zbind and zupdt given an input that they cannot read: a member that is a symbolic link
// to itself (opening it fails), a folder (it opens, reading it fails) or a FIFO (which must not
// wait for a writer). The message names the file and the cause, and the step ends with 12.
enum class InputKind {
    SelfLink,
    Folder,
    Fifo
};

struct UnreadableInput {
    const char *name;
    const char *step;    // the EXEC statement and the DDs after the JOB statement
    const char *member;  // the input member in objlib/
    InputKind kind;
    const char *message;
};

class UnreadableInputTest : public UtilityStepTest, public ::testing::WithParamInterface<UnreadableInput> {
protected:
    UnreadableInputTest() {
        product.link_program("zbind", ZBIND_BINARY);
        product.link_program("zupdt", ZUPDT_BINARY);
    }
};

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
                                      "fifo.o", InputKind::Fifo, "ZUPDT012E CANNOT READ"}),
    [](const ::testing::TestParamInfo<UnreadableInput> &info) { return std::string(info.param.name); });

// ADD of a member that is there, though it cannot be read (a link to itself), is refused: the
// member is not written over.
TEST_F(UnreadableInputTest, AddOfAMemberThatCannotBeReadIsRefused) {
    ASSERT_EQ(symlink("LOOP", product.path("objlib/LOOP").c_str()), 0);
    product.write("DSNMAP00.ini",
                  product.read("DSNMAP00.ini") + "DSNMAP DSN(MY.SRC) PATH(&SYSDIR/objlib/&M) DSORG(PO)\n");
    testkit::RunResult result = run_job(
        "//UNREAD   JOB\n//STEP     EXEC PGM=IEBUPDTE\n//SYSPRINT DD DSN=MY.TEXT,DISP=SHR\n"
        "//SYSUT2   DD DSN=MY.SRC,DISP=SHR\n//SYSIN    DD *\n./ ADD NAME=LOOP\nNEW TEXT\n/*\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(has(product.read("text.dat"), "ZUPDT008E MEMBER LOOP EXISTS, NOT ADDED\n")) << product.read("text.dat");
    EXPECT_TRUE(has(listing("jesmsglg"), "QEF142I UNREAD STEP - STEP WAS EXECUTED - COND CODE 0008\n"));
}

// REPL of a member with a write that fails midway (a file-size limit, as on a full disk) leaves
// the old member whole, and a member that is a link is replaced, not written through.
TEST_F(UnreadableInputTest, ReplacedMemberIsAllOrNothing) {
    product.write("DSNMAP00.ini", product.read("DSNMAP00.ini") +
                                      "DSNMAP DSN(MY.SRC) PATH(&SYSDIR/objlib/&M) DSORG(PO)\n"
                                      "DSNMAP DSN(MY.IN) PATH(&SYSDIR/in.txt) FILEDATA(TEXT)\n");
    product.write("objlib/BIG", "OLD TEXT\n");
    product.write("victim.txt", "NOT A MEMBER\n");
    ASSERT_EQ(symlink(product.path("victim.txt").c_str(), product.path("objlib/LINKED").c_str()), 0);
    std::string input = "./ REPL NAME=BIG\n";
    for (int i = 0; i < 200; i++) input += std::string(70, 'X') + "\n";
    product.write("in.txt", input + "./ REPL NAME=LINKED\nNEW TEXT\n");
    const std::string jcl =
        "//UNREAD   JOB\n//STEP     EXEC PGM=IEBUPDTE\n//SYSPRINT DD DSN=MY.TEXT,DISP=SHR\n"
        "//SYSUT2   DD DSN=MY.SRC,DISP=SHR\n//SYSIN    DD DSN=MY.IN,DISP=SHR\n";
    product.set_file_size_limit(8192);
    testkit::RunResult result = run_job(jcl);
    product.set_file_size_limit(0);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(
        has(product.read("text.dat"), "ZUPDT012E CANNOT WRITE " + product.path("objlib/BIG") + ": File too large\n"))
        << product.read("text.dat");
    EXPECT_EQ(product.read("objlib/BIG"), "OLD TEXT\n");

    product.write("in.txt", "./ REPL NAME=LINKED\nNEW TEXT\n");
    result = run_job(jcl);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(product.read("objlib/LINKED"), "NEW TEXT\n");
    EXPECT_EQ(product.read("victim.txt"), "NOT A MEMBER\n");
    std::set<std::string> names;  // no temporary file is left beside the members
    for (const auto &entry : std::filesystem::directory_iterator(product.path("objlib")))
        names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"BIG", "LINKED"}));
}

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
