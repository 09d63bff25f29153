// Library members: LNKLST, LPALST, PROG and the APF table, IEASVC and BPXPRM.
#include "qjob_fixture.h"

namespace {

// These tests write small configuration members into a product directory, run qjob with its
// listing turned on, and compare what reaches stderr. The fixture's constructor prepares a state
// in which the library members exist but are empty, and each test overwrites just the members it
// needs before the run. Successful runs are compared section by section with the listing, so
// order, duplicates and authorisation marks all count. Failing runs are compared with the exact
// message, which for an invalid statement carries the member path and line number.
class LibraryTest : public QjobTest {
protected:
    LibraryTest() {
        // A, B, C and T1 are usable load libraries: a path with &M and binder data. TEXT.LIB lacks
        // FILEDATA(BINDER) and MY.LOAD has no &M in its path; the error table relies on both
        // defects, so keep them.
        product.write("DSNMAP00.ini", std::string(testkit::MINIMAL_DSNMAP) +
                                          "DSNMAP DSN(A.LOAD) PATH(&SYSDIR/a/&M) FILEDATA(BINDER)\n"
                                          "DSNMAP DSN(B.LOAD) PATH(&SYSDIR/b/&M) FILEDATA(BINDER)\n"
                                          "DSNMAP DSN(C.LOAD) PATH(&SYSDIR/c/&M) FILEDATA(BINDER)\n"
                                          "DSNMAP DSN(T1.LOAD) PATH(&SYSDIR/t1/&M) FILEDATA(BINDER)\n"
                                          "DSNMAP DSN(TEXT.LIB) PATH(&SYSDIR/t/&M)\n"
                                          "DSNMAP DSN(MY.LOAD) PATH(my.load)\n");
        // Suffix 00 is requested for four member types, so all four files must exist even when
        // empty; a requested member that cannot be opened ends the run.
        product.write("IEASYS00.ini", "LNK=00,LPA=00,PROG=00,SVC=00\n");
        product.write("LNKLST00.ini", "");
        product.write("LPALST00.ini", "");
        product.write("PROG00.ini", "");
        product.write("IEASVC00.ini", "");
        // SvcTable stores a module in this directory, the one A.LOAD maps to.
        product.make_dir("a");
    }

    // A listing: its title line and the indented lines after it.
    static std::string section(const std::string &err, const std::string &title) {
        // Requiring the newline keeps a title from matching in the middle of a line. It is also
        // part of the result, which is why the expected strings start with "\n".
        size_t start = err.find("\n" + title);
        if (start == std::string::npos) return "";
        // Searching from start + 1 skips the newline before the title, so end lands just behind
        // the title line.
        size_t end = err.find('\n', start + 1) + 1;
        while (err.compare(end, 4, "    ") == 0) end = err.find('\n', end) + 1;
        return err.substr(start, end - start);
    }
};

TEST_F(LibraryTest, LinkListsAndApfTable) {
    // Commas separate names and a blank starts a comment, so C.LOAD on the first line is not read.
    // The empty item between two commas is skipped, and a repeated A.LOAD is listed once. In
    // &SYSCLONE..LOAD the first period ends the symbol and the second is kept, giving T1.LOAD.
    product.write("LNKLST00.ini",
                  "  A.LOAD,B.LOAD C.LOAD is a comment\n"
                  "* comment line\n"
                  "\n"
                  "SYS1.LINKLIB,,&SYSCLONE..LOAD,A.LOAD\n");
    product.write("LPALST00.ini", "A.LOAD\nC.LOAD\n");
    // The indented second line continues the APF statement, and DSNAME and LIB both name a
    // library.
    product.write("PROG00.ini", "APF DSNAME(C.LOAD)\n    LIB(B.LOAD)\nREFRPROT\n");
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    // A.LOAD and T1.LOAD have no APF entry yet are marked AUTH: without LNKAUTH=APFTAB, being in
    // the link list is enough.
    EXPECT_EQ(section(result.err, "LNKLST:"),
              "\nLNKLST:\n    SYS1.LINKLIB (AUTH)\n    A.LOAD (AUTH)\n    B.LOAD (AUTH)\n"
              "    T1.LOAD (AUTH)\n");
    EXPECT_EQ(section(result.err, "LPALST:"),
              "\nLPALST:\n    SYS1.LPALIB (AUTH)\n    A.LOAD (AUTH)\n    C.LOAD (AUTH)\n");
    // Entries come out sorted by name, not in statement order. SYS1.LINKLIB is there without an
    // APF statement, while A.LOAD stays out although the link list marks it AUTH.
    EXPECT_EQ(section(result.err, "APF Table:"),
              "\nAPF Table:\n    SYSRES B.LOAD\n    SYSRES C.LOAD\n    SYSRES SYS1.LINKLIB\n");
}

TEST_F(LibraryTest, LnkauthApftabLeavesLinkListLibrariesUnauthorised) {
    product.write("IEASYS00.ini", "LNK=00,LPA=00,PROG=00,SVC=00,LNKAUTH=APFTAB\n");
    product.write("LNKLST00.ini", "A.LOAD,B.LOAD\n");
    product.write("PROG00.ini", "APF DSN(B.LOAD)\nNOREFRPROT\n");
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    // Now the APF table decides: B.LOAD has an entry and A.LOAD has none. SYS1.LINKLIB keeps its
    // mark because the table holds it by default.
    EXPECT_EQ(section(result.err, "LNKLST:"), "\nLNKLST:\n    SYS1.LINKLIB (AUTH)\n    A.LOAD\n    B.LOAD (AUTH)\n");
}

TEST_F(LibraryTest, MoreThan255LinkListLibraries) {
    std::string dsnmap = testkit::MINIMAL_DSNMAP, lnklst;
    // Each name needs its own DSNMAP entry, otherwise the run would end on a missing entry before
    // the limit is reached.
    for (int i = 1; i <= 255; i++) {
        std::string name = 'L' + std::to_string(i) + ".LOAD";
        dsnmap += "DSNMAP DSN(" + name + ") PATH(/l/&M) FILEDATA(BINDER)\n";
        lnklst += name + "\n";
    }
    product.write("DSNMAP00.ini", dsnmap);
    product.write("LNKLST00.ini", lnklst);
    EXPECT_TRUE(fails_with(run_listed(), product.dir() + "LNKLST00.ini(255): More than 255 LNKLST entries\n"));
}

TEST_F(LibraryTest, SvcTable) {
    // Without EP the module name is built from the number: SVC 200 gives IGC00200, and ESR 20
    // gives IGX00020. These two files satisfy that lookup.
    product.write("igc00200.lpa", "");
    product.write("igx00020.lpa", "");
    product.write("a/MYSVC", "");
    product.write("LPALST00.ini", "A.LOAD\n");
    // SVC 200 is defined twice. The first statement stands, and the second does not fail although
    // no NOWHERE module exists.
    product.write("IEASVC00.ini",
                  "SVCPARM SVC(200) TYPE(3)\n"
                  "SVCPARM SVC(109) ESR(20) TYPE(3) APF(YES) AR(YES)\n"
                  "        NPRMPT(YES)\n"
                  "SVCPARM SVC(201) TYPE(2) EP(MYSVC) APF(NO)\n"
                  "SVCPARM SVC(200) TYPE(4) EP(NOWHERE)\n");
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    // The table is ordered by SVC number, not by statement. APF(NO) leaves the flags of 201 at 00,
    // while the three YES options of 109 show as 8E.
    EXPECT_EQ(section(result.err, "SVC Table:"),
              "\nSVC Table:\n    SVC(109) TYPE(3) FLAGS(8E) EP(IGX00020)  ESR(20)\n"
              "    SVC(200) TYPE(3) FLAGS(00) EP(IGC00200)\n"
              "    SVC(201) TYPE(2) FLAGS(00) EP(MYSVC)\n");
}

TEST_F(LibraryTest, BpxprmIsReadFromRelease6On) {
    product.write("IEASYS00.ini", "BCP=HBB7720,OMVS=00\n");
    // A later ROOT statement replaces an earlier one, so /old must not be listed. Quotes are
    // optional, symbols are replaced, and a missing final slash is added.
    product.write("BPXPRM00.ini",
                  "ROOT PATH(/old)\n"
                  "ROOT PATH('&SYSDIR/root')\n"
                  "USER NAME(IBMUSER) HOME('/u/&SYSNAME')\n"
                  "USER NAME(*) HOME(/home/all)\n");
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    EXPECT_EQ(section(result.err, "BPXPRM:"),
              "\nBPXPRM: ROOT PATH(" + product.dir() +
                  "root/)\n"
                  "    USER NAME(IBMUSER) HOME(/u/TEST1/)\n    USER NAME(*) HOME(/home/all/)\n");

    product.write("BPXPRM00.ini", "ROOT PATH(/)\n");
    result = run_listed();
    ASSERT_TRUE(configured(result));
    // With no USER statement a default entry for * is listed, its &SYSUID still unreplaced. A root
    // of "/" gets no second slash.
    EXPECT_EQ(section(result.err, "BPXPRM:"), "\nBPXPRM: ROOT PATH(/)\n    USER NAME(*) HOME(/home/&SYSUID)\n");

    // Release 1 reads no BPXPRM member even when OMVS lists one.
    product.write("IEASYS00.ini", "BCP=JBB1326,OMVS=05\n");
    // This test never creates BPXPRM05.ini, so an attempt to open it would show up as a failed
    // run.
    result = run_listed();
    ASSERT_TRUE(configured(result));
    EXPECT_FALSE(has(result.err, "BPXPRM"));
}

struct LibraryError {
    std::string member;
    std::string text;
    std::string message;  // after the member path
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of LibraryError.
void PrintTo(const LibraryError &c, std::ostream *os) { *os << c.member << ": " << one_line(c.text); }

class LibraryErrors : public LibraryTest, public ::testing::WithParamInterface<LibraryError> {};

TEST_P(LibraryErrors, EndTheConfiguration) {
    // Every member type used in the table is requested here, and the release is one that reads
    // BPXPRM.
    product.write("IEASYS00.ini", "LNK=00,LPA=00,PROG=00,SVC=00,BCP=HBB7720,OMVS=00\n");
    // A valid root keeps the rows for other members from failing on a missing ROOT. It must be
    // written before the row's own text, which may replace this same file.
    product.write("BPXPRM00.ini", "ROOT PATH(/)\n");
    product.write(GetParam().member, GetParam().text);
    EXPECT_TRUE(fails_with(run_listed(), product.dir() + GetParam().member + GetParam().message));
}

// Messages about one value or keyword have a colon after the line number. Those raised for a
// statement as a whole, such as a missing parameter, an unsuitable ESR or a module not found, have
// none. Blank lines count, hence "(2)" for SVC 202. SVC(0200) is refused for its form, though 200
// is a valid number.
INSTANTIATE_TEST_SUITE_P(
    Members, LibraryErrors,
    ::testing::Values(
        LibraryError{"LNKLST00.ini", "A.LOAD\nNO.SUCH\n", "(2): No DSNMAP entry for NO.SUCH\n"},
        LibraryError{"LNKLST00.ini", "MY.LOAD\n", "(1): DSNMAP entry for MY.LOAD must have DSORG=PO\n"},
        LibraryError{"LPALST00.ini", "TEXT.LIB\n", "(1): DSNMAP entry for TEXT.LIB must have FILEDATA=BINDER\n"},
        LibraryError{"LPALST00.ini", "&NOSYM..LOAD\n", "(1): symbol &NOSYM is not defined.\n"},
        LibraryError{"PROG00.ini", "APF DSN(MY.LOAD)\n", "(1): DSNMAP entry for MY.LOAD must have DSORG=PO\n"},
        LibraryError{"PROG00.ini", "APF DSN(NO.SUCH)\n", "(1): No DSNMAP entry for NO.SUCH\n"},
        LibraryError{"PROG00.ini", "APF VOLUME(X)\n", "(1): VOLUME is invalid for statement APF.\n"},
        LibraryError{"PROG00.ini", "REFRPROT DSN(A.LOAD)\n", "(1): DSN is invalid for statement REFRPROT.\n"},
        LibraryError{"PROG00.ini", "SYSLIB X(1)\n", "(1): invalid statement type SYSLIB\n"},
        LibraryError{"IEASVC00.ini", "SVCPARM TYPE(3)\n", "(1) SVC parameter is missing from SVCPARM statement.\n"},
        LibraryError{"IEASVC00.ini", "SVCPARM SVC(200)\n", "(1) TYPE parameter is missing from SVCPARM statement.\n"},
        LibraryError{"IEASVC00.ini", "SVCPARM SVC(256) TYPE(3)\n", "(1): SVCPARM SVC value is invalid.\n"},
        LibraryError{"IEASVC00.ini", "SVCPARM SVC(0200) TYPE(3)\n", "(1): SVCPARM SVC value is invalid.\n"},
        LibraryError{"IEASVC00.ini", "SVCPARM SVC(200) TYPE(5)\n", "(1): SVCPARM TYPE value is invalid.\n"},
        LibraryError{"IEASVC00.ini", "SVCPARM SVC(200) TYPE(3) SVC(201)\n",
                     "(1): SVCPARM SVC specified more than once.\n"},
        LibraryError{"IEASVC00.ini", "SVCPARM SVC(200) TYPE(3) FOO(1)\n",
                     "(1): FOO is not a valid SVCPARM parameter.\n"},
        LibraryError{"IEASVC00.ini", "SVCPARM SVC(116) ESR(15) TYPE(3)\n", "(1) ESR(15) is not valid for SVC(116)\n"},
        LibraryError{"IEASVC00.ini", "SVCPARM SVC(200) ESR(1) TYPE(3)\n", "(1) ESR(1) is not valid for SVC(200)\n"},
        LibraryError{"IEASVC00.ini", "SVCPARM SVC(109) TYPE(3)\n", "(1) ESR parameter is required for SVC(109)\n"},
        LibraryError{"IEASVC00.ini", "\nSVCPARM SVC(202) TYPE(3)\n", "(2) Module IGC00202 not found in the LPA\n"},
        LibraryError{"IEASVC00.ini", "SVCPARM SVC(202) TYPE(3) EP(1BAD)\n", "(1): SVCPARM EP value is invalid.\n"},
        LibraryError{"IEASVC00.ini", "SVCPARM SVC(202) TYPE(3) EP(../x)\n", "(1): SVCPARM EP value is invalid.\n"},
        LibraryError{"IEASVC00.ini", "SVCPARM SVC(202) TYPE(3) APF(MAYBE)\n", "(1): SVCPARM APF value is invalid.\n"},
        LibraryError{"IEASVC00.ini", "SVC SVC(1)\n", "(1): invalid statement type SVC\n"},
        LibraryError{"BPXPRM00.ini", "ROOT\n", "(1) PATH parameter is missing from ROOT statement.\n"},
        LibraryError{"BPXPRM00.ini", "ROOT PATH('')\n", "(1): ROOT PATH value is invalid.\n"},
        LibraryError{"BPXPRM00.ini", "ROOT PATH(/a) PATH(/b)\n", "(1): ROOT PATH specified more than once.\n"},
        LibraryError{"BPXPRM00.ini", "ROOT DIR(/a)\n", "(1): DIR is not a valid ROOT parameter.\n"},
        LibraryError{"BPXPRM00.ini", "USER NAME(user) HOME(/h)\n", "(1): USER NAME value is invalid.\n"},
        LibraryError{"BPXPRM00.ini", "USER NAME(A) HOME(h)\n", "(1): USER HOME value is invalid.\n"},
        LibraryError{"BPXPRM00.ini", "USER NAME(A) HOME(/&NOSYM)\n", "(1): USER HOME value is invalid.\n"},
        LibraryError{"BPXPRM00.ini", "USER HOME(/h)\n", "(1) NAME parameter is missing from USER statement.\n"},
        LibraryError{"BPXPRM00.ini", "USER NAME(A)\n", "(1) HOME parameter is missing from USER statement.\n"},
        LibraryError{"BPXPRM00.ini", "GROUP X(1)\n", "(1): invalid statement type GROUP\n"}));

TEST_F(LibraryTest, BpxprmWithoutRootFails) {
    product.write("IEASYS00.ini", "BCP=HBB7720,OMVS=00\n");
    product.write("BPXPRM00.ini", "USER NAME(A) HOME(/h)\n");
    // No member or line is named, since the root may come from any BPXPRM member and its absence
    // belongs to no single statement.
    EXPECT_TRUE(fails_with(run_listed(), "qjob: ROOT PATH is not set in BPXPRM members.\n"));
}

TEST_F(LibraryTest, MissingMembersAreReportedByTheFileLayer) {
    product.remove("IEASVC00.ini");
    EXPECT_TRUE(fails_with(run_listed(), "Error opening \"" + product.dir() + "IEASVC00.ini\""));
}

}  // namespace
