// Data set name rules and attribute values, with the national characters of the code pages.
#include "jobrunner/dsname.h"
#include "runtime/codepage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

// Checks the data set name and attribute validators by calling them directly, without starting
// qjob. The table drives check_dsname, whose result is -1 for a bad name, 0 for a good name
// without parentheses, and otherwise the length of the text inside them: MY.PDS(MEM1) gives 4. The
// qualifier and attribute checks instead give 0 for valid and 1 for invalid. The validators take
// an explicit length, and the national characters depend on a global translation table, which one
// test alters and must put back.
struct NameCase {
    const char *name;
    bool member;
    bool temporary;
    uint32_t referback;
    int result;
};

// Without this a failure would show the raw bytes of the structure instead of the name.
void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class DataSetNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DataSetNames, CheckDsname) {
    const NameCase &c = GetParam();
    EXPECT_EQ(check_dsname(c.name, static_cast<uint32_t>(strlen(c.name)), c.member, c.temporary, c.referback), c.result)
        << c.name;
}

// The limits are tested apart. Twenty-two one-letter qualifiers make 22 + 21 periods = 43
// characters, within the length limit of 44, so that name fails on its qualifier count alone. Four
// times eight letters and a period is 36; seven more letters give 43 and eight give 44, both good,
// while a further .A gives 46 and fails. Several names appear twice with a flag changed, to show
// that members, && names and backward references are refused unless the caller allows them.
INSTANTIATE_TEST_SUITE_P(
    Table, DataSetNames,
    ::testing::Values(NameCase{"A.B.C", false, false, 0, 0}, NameCase{"1A.B", false, false, 0, -1},
                      NameCase{"A..B", false, false, 0, -1}, NameCase{"A.", false, false, 0, -1},
                      NameCase{".A", false, false, 0, -1}, NameCase{"ABCDEFGHI.X", false, false, 0, -1},
                      NameCase{"A-B.C", false, false, 0, 0}, NameCase{"-A.C", false, false, 0, -1},
                      NameCase{"$SYS.#A.@B", false, false, 0, 0}, NameCase{"a.b", false, false, 0, -1},
                      NameCase{"A.B.C.D.E.F.G.H.I.J.K.L.M.N.O.P.Q.R.S.T.U", false, false, 0, 0},     // 21
                      NameCase{"A.B.C.D.E.F.G.H.I.J.K.L.M.N.O.P.Q.R.S.T.U.V", false, false, 0, -1},  // 22
                      NameCase{"ABCDEFGH.ABCDEFGH.ABCDEFGH.ABCDEFGH.ABCDEFG", false, false, 0, 0},   // 43
                      NameCase{"ABCDEFGH.ABCDEFGH.ABCDEFGH.ABCDEFGH.ABCDEFGH", false, false, 0, 0},  // 44
                      NameCase{"ABCDEFGH.ABCDEFGH.ABCDEFGH.ABCDEFGH.ABCDEFGH.A", false, false, 0, -1},
                      NameCase{"MY.PDS(MEM1)", true, false, 0, 4}, NameCase{"MY.PDS(MEM1)", false, false, 0, -1},
                      NameCase{"MY.PDS()", true, false, 0, -1}, NameCase{"MY.PDS(TOOLONGMEM)", true, false, 0, -1},
                      NameCase{"MY.PDS(A-B)", true, false, 0, -1}, NameCase{"MY.PDS(1AB)", true, false, 0, -1},
                      NameCase{"MY.PDS(M{1)", true, false, 0, 3},  // X'C0' character in a member
                      NameCase{"NULLFILE(X)", true, false, 0, -1}, NameCase{"MY.PDSMEM)", true, false, 0, -1},
                      // Relative generations stand where a member may.
                      NameCase{"MY.GDG(0)", true, false, 0, 1}, NameCase{"MY.GDG(+1)", true, false, 0, 2},
                      NameCase{"MY.GDG(-12)", true, false, 0, 3}, NameCase{"MY.GDG(+123)", true, false, 0, 4},
                      NameCase{"MY.GDG(+1234)", true, false, 0, -1}, NameCase{"MY.GDG(-)", true, false, 0, -1},
                      NameCase{"MY.GDG(00)", true, false, 0, -1}, NameCase{"MY.GDG(+1)", false, false, 0, -1},
                      NameCase{"&&TEMP1", false, true, 0, 0}, NameCase{"&&TEMP1", false, false, 0, -1},
                      NameCase{"&&TEMP1(M)", true, true, 0, 1}, NameCase{"&&A-B", false, true, 0, 0},
                      NameCase{"&&A.B", false, true, 0, -1}, NameCase{"*.STEP1.DD1", false, false, 3, 0},
                      NameCase{"*.A.B.C.D", false, false, 3, -1}, NameCase{"*.STEP1.DD1", false, false, 0, -1}));

TEST(DataSetNames, QualifiersByMode) {
    EXPECT_EQ(check_qualifier("A-B", 3, QUALIFIER_DSNAME), 0);
    // Each mode admits its own extras: a hyphen passes in a data set name but not in a member, a
    // brace passes in a member but not in plain mode.
    EXPECT_EQ(check_qualifier("A-B", 3, QUALIFIER_MEMBER), 1);
    EXPECT_EQ(check_qualifier("A{B", 3, QUALIFIER_MEMBER), 0);
    EXPECT_EQ(check_qualifier("A{B", 3, QUALIFIER_PLAIN), 1);
    EXPECT_EQ(check_qualifier("{AB", 3, QUALIFIER_DSNAME), 1);
    EXPECT_EQ(check_qualifier("", 0, QUALIFIER_PLAIN), 1);
    EXPECT_EQ(check_qualifier("ABCDEFGH", 8, QUALIFIER_PLAIN), 0);
    // The third argument is the largest number of qualifiers, so the second one here is too many.
    EXPECT_EQ(check_qualified_name("A.B", 3, 1, QUALIFIER_PLAIN), 1);  // one qualifier only
}

TEST(DataSetNames, NationalCharactersFollowTheCodePages) {
    // The national characters are what EBCDIC X'5B', X'7B' and X'7C' translate to: here X'5B'
    // becomes a pound sign (above X'80', so nothing stands for '$') and X'7B' a '!'.
    unsigned char saved[256];
    // The table is shared by the whole process, so it is saved first. The checks up to the
    // restoring copy use EXPECT, which carries on after a failure; an ASSERT would return early
    // and leave the altered table to later tests.
    memcpy(saved, abCpEbcdicToAscii, sizeof saved);
    abCpEbcdicToAscii[0x5B] = 0xA3;  // pound sign in code page 819
    abCpEbcdicToAscii[0x7B] = '!';
    EXPECT_EQ(check_qualifier("$A", 2, QUALIFIER_PLAIN), 1);
    EXPECT_EQ(check_qualifier("A#", 2, QUALIFIER_PLAIN), 1);
    EXPECT_EQ(check_qualifier("A!", 2, QUALIFIER_PLAIN), 0);
    // The entry for X'7C' was not altered, so the at sign still counts.
    EXPECT_EQ(check_qualifier("A@", 2, QUALIFIER_PLAIN), 0);
    memcpy(abCpEbcdicToAscii, saved, sizeof saved);
    // Passing again shows that the characters are looked up at each call and not remembered from
    // an earlier one.
    EXPECT_EQ(check_qualifier("$#@", 3, QUALIFIER_PLAIN), 0);
}

TEST(DataSetAttributes, Values) {
    // A single U may follow PS or PO; PSUU below shows that a second one is refused.
    for (const char *valid : {"PS", "PO", "PSU", "POU"})
        EXPECT_EQ(check_dsorg(valid, static_cast<uint32_t>(strlen(valid))), 0) << valid;
    for (const char *invalid : {"DA", "P", "PSX", "PSUU", "IS"})
        EXPECT_EQ(check_dsorg(invalid, static_cast<uint32_t>(strlen(invalid))), 1) << invalid;
    for (const char *valid : {"TEXT", "BINARY", "BINDER", "RECORD"})
        EXPECT_EQ(check_filedata(valid, static_cast<uint32_t>(strlen(valid))), 0) << valid;
    // Values are compared as written, so callers get no folding to upper case.
    EXPECT_EQ(check_filedata("Text", 4), 1);
    for (const char *valid : {"F", "FB", "FBA", "VBS", "VBSTA", "DBSA", "U", "UT"})
        EXPECT_EQ(check_recfm(valid, static_cast<uint32_t>(strlen(valid))), 0) << valid;
    // The order of the letters matters: FBA is valid above, FAB is not. The empty string is
    // refused too, so a caller must leave out the check when no format is given.
    for (const char *invalid : {"FAB", "", "VBSTAM", "X", "VBST A"})
        EXPECT_EQ(check_recfm(invalid, static_cast<uint32_t>(strlen(invalid))), 1) << invalid;
}

}  // namespace
