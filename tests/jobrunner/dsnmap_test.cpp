// DSNMAP members: the listing of the map, its statements and their errors, the system libraries.
#include "qjob_fixture.h"

namespace {

// Writes DSNMAP members into the test's product directory, runs qjob and checks what it reports on
// standard error: either the listing of the finished map or the message that ends the
// configuration. The members have to be written before each run, since every run is a new process
// that reads them afresh. This helper cuts the listing out of the other output, from the TEMP line
// through the empty line that closes it, and gives an empty string when there is no listing.
// Expected texts are built from the product directory, which ends in a slash.
std::string dsnmap_listing_of(const std::string &err) {
    size_t start = err.find("\nTEMP=");
    return start == std::string::npos ? "" : err.substr(start, err.find("\n\n", start) + 2 - start);
}

// Builds the three entries that the listing shows for the system libraries when no member maps
// them; they come before the user's own.
std::string system_libraries(const std::string &dir) {
    std::string text;
    for (const char *entry :
         {"SYS1.LINKLIB)\n    PATH(&m.pgm", "SYS1.LPALIB)\n    PATH(&m.lpa", "SYS1.NUCLEUS)\n    PATH(&m.nuc"}) {
        std::string line = std::string("  DSN(") + entry;
        // The 5 is the length of the text searched for, so the directory lands just behind the
        // parenthesis: with /p/ the line reads PATH(/p/&m.pgm. The entry leaves that parenthesis
        // open and the text added next closes it.
        line.insert(line.find("PATH(") + 5, dir);
        text += line +
                ")\n    DSORG(PO)\n    FILEDATA(BINDER)\n    RECFM(U)\n"
                "    BLKSIZE(18000)\n    LRECL(18000)\n";
    }
    return text;
}

TEST_F(QjobTest, DsnmapListing) {
    // The statements are chosen for their defaults. A path with &M becomes DSORG(PO), another one
    // PS, and attributes left out come from the DSATTR with the same extension: MY.DATA states
    // only BLKSIZE(800) and takes RECFM(FB) and LRECL(80) from EXT(dat). MY.COB takes
    // FILEDATA(TEXT) from EXT(cob).
    product.write("DSNMAP00.ini",
                  "DSATTR EXT(txt) EXT(dat) RECFM(FB) LRECL(80)\n"
                  "DSATTR EXT(cob) FILEDATA(TEXT)\n"
                  "DSNMAP DSN(MY.PDS) PATH(/data/mypds/&M.txt)\n"
                  "DSNMAP DSN(MY.DATA) PATH('my file.dat')\n"
                  "       BLKSIZE(800)\n"
                  "DSNMAP DSN(MY.COB) PATH(&m.cob) DSORG(PO)\n"
                  "DSNMAP PATH(&SYSDIR/raw.bin) DSN(MY.RAW) DSORG(PSU) FILEDATA(BINARY)\n"
                  "SPOOL PATH(&SYSDIR/spool)\n"
                  "TEMP PATH('/var/tmp')\n"
                  "CATALOG PATH(/vsam) PATH(.) PATH(/vsam/)\n");
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    std::string dir = product.dir();
    // The DSATTR groups are listed newest first, the DSNMAP entries in order of definition. The
    // three catalog paths give two entries, because /vsam gains a slash and then equals /vsam/,
    // and the single period is listed as an empty path.
    EXPECT_EQ(dsnmap_listing_of(result.err),
              "\nTEMP=/var/tmp/\nSPOOL=" + dir +
                  "spool/\n"
                  "DSATTR:\n"
                  "  EXT(cob)\n    FILEDATA(TEXT)\n"
                  "  EXT(txt)\n  EXT(dat)\n    RECFM(FB)\n    LRECL(80)\n"
                  "DSNMAP:\n" +
                  system_libraries(dir) +
                  "  DSN(MY.PDS)\n    PATH(/data/mypds/&M.txt)\n    DSORG(PO)\n    RECFM(FB)\n"
                  "    LRECL(80)\n"
                  "  DSN(MY.DATA)\n    PATH(my file.dat)\n    DSORG(PS)\n    RECFM(FB)\n"
                  "    BLKSIZE(800)\n    LRECL(80)\n"
                  "  DSN(MY.COB)\n    PATH(./&m.cob)\n    DSORG(PO)\n    FILEDATA(TEXT)\n"
                  "  DSN(MY.RAW)\n    PATH(" +
                  dir +
                  "raw.bin)\n    DSORG(PSU)\n    FILEDATA(BINARY)\n"
                  "  CATALOG\n    PATH(/vsam/)\n    DSORG(AM)\n"
                  "  CATALOG\n    PATH()\n    DSORG(AM)\n\n");
    // The echo puts each parameter after the first on a line of its own, with the number of the
    // line it was read from: PATH keeps 4 and BLKSIZE, on the continuation line, has 5.
    EXPECT_TRUE(has(result.err, "DSNMAP00.ini(4): DSNMAP DSN(MY.DATA)\n" + dir +
                                    "DSNMAP00.ini(4):        PATH('my file.dat')\n" + dir +
                                    "DSNMAP00.ini(5):        BLKSIZE(800)\n"));
    EXPECT_TRUE(has(result.err, "DSNMAP00.ini(8): SPOOL PATH(&SYSDIR/spool)\n"));
    EXPECT_TRUE(has(result.err, "DSNMAP00.ini(10): CATALOG PATH(/vsam)\n"));
}

TEST_F(QjobTest, RedefinedNameIsReplacedWholeInItsPlace) {
    product.write("DSNMAP00.ini",
                  "SPOOL PATH(&SYSDIR/spool)\n"
                  "DSNMAP DSN(A.B) PATH(a.dat) RECFM(VB)\n"
                  "DSNMAP DSN(C.D) PATH(c.dat)\n"
                  "DSNMAP DSN(A.B) PATH(b.dat)\n"
                  "CATALOG PATH(/one)\n"
                  "CATALOG PATH(/two)\n");
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "  DSN(SYS1.NUCLEUS)\n"));
    // A.B keeps its place before C.D but has nothing left of its first definition, so RECFM(VB) is
    // gone. A second CATALOG statement likewise replaces the paths of the first.
    EXPECT_TRUE(has(result.err,
                    "    LRECL(18000)\n  DSN(A.B)\n    PATH(b.dat)\n    DSORG(PS)\n"
                    "  DSN(C.D)\n    PATH(c.dat)\n    DSORG(PS)\n"
                    "  CATALOG\n    PATH(/two/)\n    DSORG(AM)\n\n"));
}

TEST_F(QjobTest, DsnmapSuffixListReadsEveryMember) {
    product.write("IEASYS00.ini", "DSNMAP=(00,01)\n");
    // The second member adds a data set and sets TEMP. &SYSDIR already ends in a slash, and the
    // listing must not show a second one.
    product.write("DSNMAP01.ini", "DSNMAP DSN(ONE.MORE) PATH(more.txt)\nTEMP PATH(&SYSDIR)\n");
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "\nTEMP=" + product.dir() + "\n"));
    EXPECT_TRUE(has(result.err, "  DSN(ONE.MORE)\n    PATH(more.txt)\n"));
}

// The message begins with the line number in parentheses, directly behind the path of the member.
struct DsnmapError {
    std::string text;
    std::string message;  // after the member path
};

void PrintTo(const DsnmapError &c, std::ostream *os) { *os << one_line(c.text); }

class DsnmapErrors : public QjobTest, public ::testing::WithParamInterface<DsnmapError> {};

TEST_P(DsnmapErrors, EndTheConfiguration) {
    product.write("DSNMAP00.ini", GetParam().text);
    EXPECT_TRUE(fails_with(run_listed(), product.dir() + "DSNMAP00.ini" + GetParam().message));
}

// The number is that of the line where the error is noticed: a second PATH on a continuation line
// gives 2, and so does a missing PATH when an empty line precedes the statement. The three bad
// paths fix the rule for &M: it must start the file name, so a&M fails, and must not run into
// further letters, so &Mx fails, while &M.txt is accepted elsewhere. An attribute that is valid by
// itself can still fail against the path, as DSORG(PS) does with &M.
INSTANTIATE_TEST_SUITE_P(
    Statements, DsnmapErrors,
    ::testing::Values(
        DsnmapError{"DSNMAP DSN(1A.B) PATH(x)\n", "(1): invalid DSNMAP DSN: 1A.B\n"},
        DsnmapError{"DSNMAP DSN(A.B.) PATH(x)\n", "(1): invalid DSNMAP DSN: A.B.\n"},
        DsnmapError{"DSNMAP DSN(A.B) DSN(A.C) PATH(x)\n", "(1): DSNMAP DSN parameter is specified more than once.\n"},
        DsnmapError{"DSNMAP DSN(A.B)\n PATH(x) PATH(y)\n", "(2): DSNMAP PATH parameter is specified more than once.\n"},
        DsnmapError{"DSNMAP DSN(A.B) PATH(/x/&X)\n", "(1): invalid DSNMAP PATH: /x/&X\n"},
        DsnmapError{"DSNMAP DSN(A.B) PATH(/x/a&M)\n", "(1): invalid DSNMAP PATH: /x/a&M\n"},
        DsnmapError{"DSNMAP DSN(A.B) PATH(/x/&Mx)\n", "(1): invalid DSNMAP PATH: /x/&Mx\n"},
        DsnmapError{"DSNMAP PATH(x)\n", "(1): DSNMAP DSN parameter is required.\n"},
        DsnmapError{"\nDSNMAP DSN(A.B)\n", "(2): DSNMAP PATH parameter is required.\n"},
        DsnmapError{"DSNMAP DSN(MY.PDS) PATH(/data/&M.txt) DSORG(PS)\n",
                    "(1): DSORG(PS) is inconsistent with PATH(/data/&M.txt).\n"},
        DsnmapError{"DSNMAP DSN(MY.PDS) PATH(/data/&M.txt) DSORG(POU)\n",
                    "(1): DSORG(POU) is inconsistent with PATH(/data/&M.txt).\n"},
        DsnmapError{"DSNMAP DSN(MY.DATA) PATH(my.dat) DSORG(PO)\n",
                    "(1): DSORG(PO) is inconsistent with PATH(my.dat).\n"},
        DsnmapError{"DSNMAP DSN(A.B) PATH(x) DSORG(DA)\n", "(1): DSNMAP DSORG(DA) is invalid.\n"},
        DsnmapError{"DSNMAP DSN(A.B) PATH(x) RECFM(FAB)\n", "(1): DSNMAP RECFM(FAB) is invalid.\n"},
        DsnmapError{"DSNMAP DSN(A.B) PATH(x) LRECL(32761)\n", "(1): DSNMAP LRECL(32761) is invalid.\n"},
        DsnmapError{"DSNMAP DSN(A.B) PATH(x) BLKSIZE(-1)\n", "(1): DSNMAP BLKSIZE(-1) is invalid.\n"},
        DsnmapError{"DSNMAP DSN(A.B) PATH(x) FILEDATA(text)\n", "(1): DSNMAP FILEDATA(text) is invalid.\n"},
        DsnmapError{"DSNMAP DSN(A.B) PATH(x) LRECL(80) LRECL(90)\n",
                    "(1): DSNMAP LRECL is specified more than once.\n"},
        DsnmapError{"DSNMAP DSN(A.B) PATH(x) VOL(X)\n", "(1): VOL is invalid for statement DSNMAP.\n"},
        DsnmapError{"DSATTR EXT(a.b)\n", "(1): DSATTR EXT(a.b) is invalid.\n"},
        DsnmapError{"DSATTR RECFM(F)\n", "(1): At least one DSATTR EXT parameter is required.\n"},
        DsnmapError{"DSATTR EXT(x) DSORG(PS)\n", "(1): DSATTR DSORG(PS) is invalid.\n"},
        DsnmapError{"CATALOG\n", "(1): DSNMAP CATALOG: missing PATH parameters.\n"},
        DsnmapError{"CATALOG PATH(a) DIR(x)\n", "(1): invalid CATALOG parameter name: DIR\n"},
        DsnmapError{"SPOOL DIR(x)\n", "(1): invalid SPOOL parameter name: DIR\n"},
        DsnmapError{"TEMP PATH(/t) DIR(x)\n", "(1): invalid TEMP parameter name: DIR\n"},
        DsnmapError{"VSAM X(1)\n", "(1): invalid statement type VSAM\n"}));

TEST_F(QjobTest, SpoolIsRequired) {
    product.write("DSNMAP00.ini", "TEMP PATH(/t)\n");
    EXPECT_TRUE(fails_with(run_listed(), "qjob: SPOOL path is not set in DSNMAP members.\n"));
    // The later SPOOL statement wins even with an empty path, so the map ends up without one and
    // the same message results.
    product.write("DSNMAP00.ini", "SPOOL PATH(/s)\nSPOOL PATH()\n");
    EXPECT_TRUE(fails_with(run_listed(), "qjob: SPOOL path is not set in DSNMAP members.\n"));
}

TEST_F(QjobTest, TemporaryDirectoryDefaultsToTmpdirThenTmp) {
    testkit::RunResult result = run_listed({}, {{"TMPDIR", "/some/where"}});
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "\nTEMP=/some/where/\n"));
    // An empty TMPDIR counts as not set; otherwise the directory would come out as a lone slash.
    result = run_listed({}, {{"TMPDIR", ""}});
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "\nTEMP=/tmp/\n"));
}

TEST_F(QjobTest, SystemLibrariesMayBeMappedButMustBeLoadLibraries) {
    product.make_dir("nuc");
    // Empty files are enough here, as the configuration gets through with them. Their names are in
    // upper case because &M in the path stands for the member name in upper case, whereas &m in
    // the default path stands for lower case.
    product.write("nuc/VOSNIP", "");
    product.write("nuc/VOSNIPCB", "");
    product.write("DSNMAP00.ini",
                  std::string(testkit::MINIMAL_DSNMAP) + "DSNMAP DSN(SYS1.NUCLEUS) PATH(&SYSDIR/nuc/&M) LRECL(100)\n");
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    // The mapping gave just a path and LRECL(100). The load library attributes were filled in, and
    // BLKSIZE took the value of LRECL instead of the usual 18000.
    EXPECT_TRUE(has(result.err, "  DSN(SYS1.NUCLEUS)\n    PATH(" + product.dir() +
                                    "nuc/&M)\n    DSORG(PO)\n    FILEDATA(BINDER)\n    RECFM(U)\n"
                                    "    BLKSIZE(100)\n    LRECL(100)\n  CATALOG\n"));

    // This path has no &M, so it names a single file and cannot serve as a library.
    product.write("DSNMAP00.ini",
                  std::string(testkit::MINIMAL_DSNMAP) + "DSNMAP DSN(SYS1.LINKLIB) PATH(linklib.bin)\n");
    EXPECT_TRUE(fails_with(run_listed(), "Invalid DSNMAP definition for SYS1.LINKLIB\n"));
    // Here the path is a proper library, and FILEDATA(TEXT) alone makes the definition unusable.
    product.write("DSNMAP00.ini",
                  std::string(testkit::MINIMAL_DSNMAP) + "DSNMAP DSN(SYS1.LPALIB) PATH(&m.lpa) FILEDATA(TEXT)\n");
    EXPECT_TRUE(fails_with(run_listed(), "Invalid DSNMAP definition for SYS1.LPALIB\n"));
}

TEST_F(QjobTest, NucleusMembersMustExist) {
    // The other nucleus member stays in place, so the message must come from a check of each
    // member and not of the library as a whole.
    product.remove("vosnipcb.nuc");
    EXPECT_TRUE(fails_with(run_listed(), "SYS1.NUCLEUS member VOSNIPCB not found.\n"));
}

}  // namespace
