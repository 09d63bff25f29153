// System symbols: substitution rules, the IEASYM members with SYSDEF, and the statement reader
// that IEASYM shares with the other PARMLIB members.
#include "qjob_fixture.h"

#include "jobrunner/config.h"
#include "jobrunner/symbols.h"

namespace {

struct SubstitutionCase {
    std::string text;
    std::string result;  // the output, or the error text
    // Chooses the return value to expect: the length of the output when true, -1 when false.
    bool valid;
    // The longest output accepted, inclusive: the four characters of &YR4 fit a max of 4, while
    // the three of &SYSNAME fail with 2.
    uint32_t max = 100;
};

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of the struct; without it a failing row is shown as raw bytes.
void PrintTo(const SubstitutionCase &c, std::ostream *os) { *os << one_line(c.text); }

class Substitution : public ::testing::TestWithParam<SubstitutionCase> {};

TEST_P(Substitution, ReplacesSymbolsAndDoubledCharacters) {
    SystemConfig config;
    // SYSCLONE is left empty on purpose, so that its value has to be derived from SYSNAME: ABC
    // gives BC.
    config.symbols = {{"SYSNAME", "ABC"}, {"SYSCLONE", ""}, {"YR4", "2024"}, {"V1", "XY"}};
    std::string out;
    int length = substitute_symbols(config, GetParam().text.c_str(), static_cast<uint32_t>(GetParam().text.size()), out,
                                    GetParam().max);
    // One comparison serves both outcomes, because a failed substitution leaves its error text in
    // the same string that otherwise receives the output.
    EXPECT_EQ(out, GetParam().result);
    if (GetParam().valid)
        EXPECT_EQ(length, static_cast<int>(out.size()));
    else
        EXPECT_EQ(length, -1);
}

// Substring positions count from 1, and a start of 0 is taken as 1. A negative start counts from
// the end: -2 gives BC, and -9 stops at the first character. A start past the end, as 5 is for
// ABC, yields nothing and is no error. A period directly after a name ends it and is dropped, so
// in "&SYSNAME..Z" the second period is the one that stays.
INSTANTIATE_TEST_SUITE_P(
    Texts, Substitution,
    ::testing::Values(SubstitutionCase{"&SYSCLONE.", "BC", true},  // empty SYSCLONE: end of SYSNAME
                      SubstitutionCase{"&SYSNAME(2:1)", "B", true}, SubstitutionCase{"&SYSNAME(-2)", "BC", true},
                      SubstitutionCase{"&SYSNAME(-9)", "ABC", true}, SubstitutionCase{"&SYSNAME()", "ABC", true},
                      SubstitutionCase{"&SYSNAME(0:2)", "AB", true},
                      SubstitutionCase{"&SYSNAME(2:0)", "B", true},  // a length of 0 counts as 1
                      SubstitutionCase{"&SYSNAME(5)", "", true},
                      SubstitutionCase{"&SYSNAME(x).", "ABC(x).", true},  // not a substring: copied
                      SubstitutionCase{"&SYSNAME..Z", "ABC.Z", true}, SubstitutionCase{"P&YR4.Q&V1", "P2024QXY", true},
                      SubstitutionCase{"A&&B''C", "A&B'C", true},
                      SubstitutionCase{"&B", "symbol &B is not defined.", false},
                      SubstitutionCase{"&V1234567890", "symbol &V12345678 is not defined.", false},
                      SubstitutionCase{"a&1", "unexpected \"&\" character.", false},
                      SubstitutionCase{"it's", "unexpected \"'\" character.", false},
                      SubstitutionCase{"&SYSNAME", "expression value is too long.", false, 2},
                      SubstitutionCase{"&YR4", "2024", true, 4}));

TEST(SubstitutionWithoutSysname, SysnameAndSysclonesAreUndefined) {
    SystemConfig config;
    // With SYSNAME empty as well, SYSCLONE has nothing to be derived from, so it counts as
    // undefined instead of becoming an empty text.
    config.symbols = {{"SYSNAME", ""}, {"SYSCLONE", ""}};
    std::string out;
    EXPECT_EQ(substitute_symbols(config, "&SYSCLONE", 9, out, 10), -1);
    EXPECT_EQ(out, "symbol &SYSCLONE is not defined.");
}

// Cuts the symbol list out of qjob's error output, from its heading up to the next blank line. The
// newline of the last entry is not included. Without a heading the result is empty, and without a
// blank line it runs to the end, because substr clamps the count.
std::string symbols_listing_of(const std::string &err) {
    size_t start = err.find("Symbols:\n");
    return start == std::string::npos ? "" : err.substr(start, err.find("\n\n", start) - start);
}

TEST_F(QjobTest, SymdefSymbolsFollowTheBuiltIns) {
    // The second SYMDEF of &ABC replaces the value but keeps the symbol's first place in the list.
    // The value of &LONGNAME. is itself substituted: &SYSCLONE. becomes SA, && becomes & and the
    // doubled quote becomes one, giving SA&'.
    product.write("IEASYM00.ini",
                  "SYSDEF SYSNAME(SYSA)  /* the system */\n"
                  "       SYMDEF(&ABC='XYZW')\n"
                  "       SYMDEF(&LONGNAME.='&SYSCLONE.&&''')\n"
                  "SYSDEF SYMDEF(&ABC='V2') SYMDEF(&SPACE1='A B')\n");
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    std::string listing = symbols_listing_of(result.err);
    // Position 0 makes this a prefix check, so the order of the built-in symbols is tested too. SA
    // is the end of SYSA.
    EXPECT_EQ(listing.find("Symbols:\n  SYSNAME=SYSA\n  SYSCLONE=SA\n  SYSPLEX=LOCAL\n"), 0u);
    EXPECT_TRUE(has(listing, "  JOBNAME=#MASTER#\n  ABC=V2\n  LONGNAME=SA&'\n  SPACE1=A B"));
    EXPECT_TRUE(has(result.err, "IEASYM00.ini(2): SYSDEF SYMDEF(&ABC='XYZW')\n"));
}

TEST_F(QjobTest, JulianDayHasTwoDigitsBelowOneHundred) {
    testkit::RunResult result = run_listed({"-clock", "2024.100"});
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "  LJDAY=100\n"));
    // Day 9 of the year is 9 January, hence 240109 below; the day number loses one of its two
    // leading zeros.
    result = run_listed({"-clock", "2024.009"});
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "  LJDAY=09\n"));
    EXPECT_TRUE(has(result.err, "  LYYMMDD=240109\n"));
}

struct MemberError {
    std::string text;
    // Starts with the line number in parentheses, or with a colon where the member ended inside a
    // comment or a quoted value.
    std::string message;  // after the member path
};

void PrintTo(const MemberError &c, std::ostream *os) { *os << one_line(c.text); }

// Takes WithParamInterface instead of TestWithParam because QjobTest already brings in the
// GoogleTest base class.
class IeasymErrors : public QjobTest, public ::testing::WithParamInterface<MemberError> {};

TEST_P(IeasymErrors, EndTheConfiguration) {
    product.write("IEASYM00.ini", GetParam().text);
    EXPECT_TRUE(fails_with(run_listed(), product.dir() + "IEASYM00.ini" + GetParam().message));
}

// Some rows sit on either side of a limit. A statement type may have 10 characters: SYSDEFABCD is
// read and then rejected as unknown, while SYSDEFABCDE is no identifier. A parameter name of 10,
// SYSNAMEXYZ, is already too long. A SYMDEF value may not be longer than its name with the
// ampersand: XYZW fails for &AB but is accepted for &ABC in the test above.
INSTANTIATE_TEST_SUITE_P(
    Statements, IeasymErrors,
    ::testing::Values(
        MemberError{"SYSDEF SYSNAME(A) SYSDEF SYSCLONE(B)\n", "(1): invalid parameter.\n"},
        MemberError{"SYSDEX SYSNAME(A)\n", "(1): invalid statement type SYSDEX\n"},
        MemberError{"SYSDEF SYSNAME(a b)\n", "(1): unexpected ' ' character.\n"},
        MemberError{"SYSDEF SYSNAME(A)X\n", "(1): unexpected 'X' character.\n"},
        MemberError{"SYSDEF sysname(A)\n", "(1): unexpected 's' character.\n"},
        MemberError{"SYSDEF SYSNAME(A) / x\n", "(1): unexpected '/' character.\n"},
        MemberError{"\nSYSDEF SYSNAMEXYZ(A)\n", "(2): invalid identifier.\n"},
        MemberError{"SYSDEFABCDE SYSNAME(A)\n", "(1): invalid identifier.\n"},
        MemberError{"SYSDEFABCD SYSNAME(A)\n", "(1): invalid statement type SYSDEFABCD\n"},
        MemberError{"SYSNAME(A)\n", "(1): missing statement type.\n"},
        MemberError{"SYSDEF SYMDEF(&X='" + std::string(260, 'A') + "')\n", "(1): line is too long.\n"},
        MemberError{"SYSDEF SYSNAME(A)\n/* comment **/\nSYSDEF SYSCLONE(B)\n", ": EOF in comment.\n"},
        MemberError{"SYSDEF SYSNAME(A\n", "(1): unexpected ' ' character.\n"},
        MemberError{"SYSDEF SYSNAME('A\n", ": EOF in parameter.\n"},
        MemberError{"SYSDEF SYSNAME(ABCDEFGHI)\n", "(1): invalid SYSNAME value: ABCDEFGHI\n"},
        MemberError{"SYSDEF SYSNAME(A) SYSCLONE(ABC)\n",
                    "(1): invalid SYSCLONE value: expression value is too long.\n"},
        MemberError{"SYSDEF SYSNAME(A) SYSCLONE(A-)\n", "(1): invalid SYSCLONE value: A-\n"},
        MemberError{"SYSDEF SYSNAME(A) SYSPARM(0A1)\n", "(1): invalid SYSPARM value: 0A1\n"},
        MemberError{"SYSDEF SYSNAME(A) SYSPARM((01))\n", "(1): unexpected ')' character.\n"},
        MemberError{"SYSDEF SYSNAME(A) SYMDEF(&AB='XYZW')\n",
                    "(1): invalid SYMDEF symbol value: expression value is too long.\n"},
        MemberError{"SYSDEF SYSNAME(A) SYMDEF(&AB=XY)\n", "(1): invalid SYMDEF symbol value: XY\n"},
        MemberError{"SYSDEF SYSNAME(A) SYMDEF(&YR4='X')\n", "(1): invalid SYMDEF symbol name: &YR4='X'\n"},
        MemberError{"SYSDEF SYSNAME(A) SYMDEF(&AB-='X')\n", "(1): invalid SYMDEF symbol name: &AB-='X'\n"},
        MemberError{"SYSDEF SYSNAME(A) SYSTEM(X)\n", "(1): invalid SYSDEF parameter name: SYSTEM\n"}));

TEST_F(QjobTest, IeasymWithoutSysnameFails) {
    product.write("IEASYM00.ini", "SYSDEF SYMDEF(&ABC='1')\n");
    // The missing SYSNAME belongs to no single statement, so the message carries neither member
    // path nor line number.
    EXPECT_TRUE(fails_with(run_listed(), "qjob: SYSNAME is not set.\n"));
}

// A quoted value may continue over lines (each line full to column 71, so that no padding
// blanks join it); 256 characters, its quotes included, are the limit.
TEST_F(QjobTest, ParameterValueLimitIs256Characters) {
    auto member = [](size_t length) {
        // The opening quote, the slash and the closing quote make up the 3 characters subtracted,
        // so the value has exactly the requested length.
        std::string value = "'/" + std::string(length - 3, 'p') + "'";
        // The text before the value takes 21 columns, so 50 characters of it fill the line to
        // column 71.
        std::string text = std::string(testkit::MINIMAL_DSNMAP) + "DSNMAP DSN(A.B) PATH(" + value.substr(0, 50) + "\n";
        size_t pos = 50;
        // Stops once 70 or fewer characters remain, which leaves room for the closing parenthesis
        // within column 71. For 256, the 206 left after the first line become two lines of 71 and
        // a last one of 64.
        for (; value.size() - pos > 70; pos += 71) text += value.substr(pos, 71) + "\n";
        return text + value.substr(pos) + ")\n";
    };
    product.write("DSNMAP00.ini", member(256));
    EXPECT_TRUE(configured(run_listed()));
    // One more character only lengthens the last line from 64 to 65, so the line layout is the
    // same and the limit alone decides the outcome.
    product.write("DSNMAP00.ini", member(257));
    EXPECT_TRUE(fails_with(run_listed(), "DSNMAP00.ini(5): parameter value is too long.\n"));
}

TEST_F(QjobTest, MoreThan99SymdefSymbols) {
    std::string text = "SYSDEF SYSNAME(A)\n";
    for (int i = 1; i <= 100; i++) text += "SYSDEF SYMDEF(&S" + std::to_string(i) + "='1')\n";
    product.write("IEASYM00.ini", text);
    EXPECT_TRUE(fails_with(run_listed(), "IEASYM00.ini(101): more than 99 SYMDEF symbols.\n"));
}

}  // namespace
