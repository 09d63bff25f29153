// The configuration member QJOB, the PARMLIB concatenation and LOADxx (CLOCK, CPUID, ARCHLVL).
#include "qjob_fixture.h"

namespace {

// These tests follow qjob's start-up from the configuration member QJOB, through the PARMLIB
// libraries, to the LOADxx member that QJOB or an option selects. Each one writes members, runs
// qjob with its listing on, and looks for lines in the output or for the message that ended the
// run. Together they fix the precedence of the sources: options override members, and libraries
// are searched in the order they were added. The clock cases also check date arithmetic against
// known day numbers.
TEST_F(QjobTest, ConfigurationListsLoadAndParmlib) {
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "\nLOAD=00\nPARMLIB=" + product.dir() + "&M.ini\n\n"));
    EXPECT_TRUE(has(result.err,
                    "\nIEASYM=00\nSYSPARM=\nSYSPLEX=LOCAL\nCLOCK=\n"
                    "CPUID=1F0000009672RA2QVX\nARCHLVL=0\nTime offset is 0 seconds\n\n"));
}

TEST_F(QjobTest, MissingConfigurationMemberIsReportedByTheFileLayer) {
    product.remove("QJOB.ini");
    EXPECT_TRUE(
        fails_with(run_listed(), "Error opening \"" + product.dir() + "QJOB.ini\": No such file or directory\n"));
}

struct LineCase {
    std::string member;
    std::string text;
    std::string bad_line;  // the invalid line as reported
};

void PrintTo(const LineCase &c, std::ostream *os) { *os << c.member << ": " << one_line(c.text); }

class InvalidMemberLine : public QjobTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(InvalidMemberLine, EndsTheConfiguration) {
    product.write(GetParam().member, GetParam().text);
    EXPECT_TRUE(fails_with(run_listed(), "qjob: line 2 of " + product.dir() + GetParam().member +
                                             " is invalid: " + GetParam().bad_line + "\n"));
}

// Several rows differ from a valid line in one detail: blanks around the equals sign, a one-digit
// suffix, or day 366 in 2023, which is not a leap year. CPUID 1F1000009672RA2 has an accepted
// length of 15 but a third character other than 0.
INSTANTIATE_TEST_SUITE_P(Members, InvalidMemberLine,
                         ::testing::Values(LineCase{"QJOB.ini", "LOAD=00\nLOAD = 01\n", "LOAD = 01"},
                                           LineCase{"QJOB.ini", "* ok\nLOADXXXX=01\n", "LOADXXXX=01"},
                                           LineCase{"QJOB.ini", "LOAD=00\nFOO=01\n", "FOO=01"},
                                           LineCase{"QJOB.ini", "\nLOAD=1\n", "LOAD=1"},
                                           LineCase{"QJOB.ini", "\nPARMLIB=/x/&X\n", "PARMLIB=/x/&X"},
                                           // A line longer than the member's columns is refused, not cut.
                                           LineCase{"QJOB.ini", "\nLOAD=00" + std::string(80, ' ') + "x\n",
                                                    "LOAD=00" + std::string(80, ' ') + "x"},
                                           LineCase{"LOAD00.ini", "* lines\nIEASYM\n", "IEASYM"},
                                           LineCase{"LOAD00.ini", "\nIEASYM (01,1)\n", "IEASYM (01,1)"},
                                           LineCase{"LOAD00.ini", "\nARCHLVL 3\n", "ARCHLVL 3"},
                                           LineCase{"LOAD00.ini", "\nCLOCK 2023.366\n", "CLOCK 2023.366"},
                                           LineCase{"LOAD00.ini", "\nCPUID 1F100000967\n", "CPUID 1F100000967"},
                                           LineCase{"LOAD00.ini", "\nCPUID 1F1000009672RA2\n", "CPUID 1F1000009672RA2"},
                                           LineCase{"LOAD00.ini", "\nSYSPLEX 1PLEX\n", "SYSPLEX 1PLEX"},
                                           LineCase{"LOAD00.ini", "\nNUCLEUS 1\n", "NUCLEUS 1"}));

TEST_F(QjobTest, TwelfthParmlibLibraryIsInvalid) {
    std::string text;
    for (char c = 'a'; c <= 'j'; c++) text += std::string("PARMLIB /") + c + "\n";
    product.write("LOAD00.ini", text);
    // These directories need not hold any members, because the first library already supplies what
    // the run needs.
    EXPECT_TRUE(configured(run_listed()));
    product.write("LOAD00.ini", text + "PARMLIB /k\n");
    EXPECT_TRUE(fails_with(run_listed(), "qjob: line 11 of " + product.dir() + "LOAD00.ini is invalid: PARMLIB /k\n"));
}

TEST_F(QjobTest, CarriageReturnsBeforeLineEndsAreIgnored) {
    // If the carriage return counted as text, the suffix would be "01\r" and the line would be
    // refused.
    product.write("QJOB.ini", "LOAD=01\r\n");
    product.write("LOAD01.ini", "SYSPLEX PLEX1\r\nARCHLVL 2\r\n");
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "\nLOAD=01\n"));
    EXPECT_TRUE(has(result.err, "\nSYSPLEX=PLEX1\n"));
    EXPECT_TRUE(has(result.err, "\nARCHLVL=2\n"));
}

TEST_F(QjobTest, LoadAndParmlibOptionsOverrideTheConfigurationMember) {
    product.make_dir("parm");
    // The files have lowercase names because the template below uses &m, which inserts the member
    // name in lowercase; &M inserts it in uppercase.
    product.write("parm/load02.txt", "SYSPLEX OTHER\n");
    product.write("parm/ieasym00.txt", testkit::MINIMAL_IEASYM);
    product.write("parm/ieasys00.txt", "");
    product.write("parm/commnd00.txt", "");
    product.write("parm/dsnmap00.txt", testkit::MINIMAL_DSNMAP);
    testkit::RunResult result = run_listed({"-load", "02", "-parmlib", "&SYSDIR/parm/&m.txt"});
    ASSERT_TRUE(configured(result));
    // &SYSDIR is replaced in the listed template, but &m stays, since it takes a different value
    // for each member.
    EXPECT_TRUE(has(result.err, "\nLOAD=02\nPARMLIB=" + product.dir() + "parm/&m.txt\n\n"));
    EXPECT_TRUE(has(result.err, "\nSYSPLEX=OTHER\n"));
    EXPECT_TRUE(has(result.err, "Initial DebuggerCommand=call \"" + product.dir() + "parm/commnd00.txt\"\n"));
}

TEST_F(QjobTest, ParmlibWithoutMemberSymbolGetsTheDefaultTemplate) {
    product.make_dir("sys");
    // Here sys is the sole library, so everything the start needs must be in it. These three
    // members may be empty; the symbol and data set maps may not be left to chance and get the
    // minimal texts.
    for (const char *member : {"LOAD00", "IEASYS00", "COMMND00"})
        product.write(std::string("sys/") + member + ".ini", "");
    product.write("sys/IEASYM00.ini", testkit::MINIMAL_IEASYM);
    product.write("sys/DSNMAP00.ini", testkit::MINIMAL_DSNMAP);
    // The keyword is accepted in lowercase. The value has no &M, so "/&M.ini" is appended to it,
    // as the listing shows.
    product.write("QJOB.ini", "parmlib=" + product.dir() + "sys\n");
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "\nPARMLIB=" + product.dir() + "sys/&M.ini\n\n"));
}

TEST_F(QjobTest, LoadMemberLibrariesAreSearchedInOrder) {
    // LOADxx appends a library; a member missing in the first library is found in the next.
    product.make_dir("more");
    // IEASYS07 exists just in the second library, so its TRACE value can be listed only if the
    // search went on past the first.
    product.write("more/IEASYS07.ini", "TRACE=7\n");
    product.write("LOAD00.ini", "PARMLIB &SYSDIR/more\nSYSPARM 07\n");
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "\nTRACE=(7,7)\n"));
}

TEST_F(QjobTest, InvalidLoadAndParmlibOptions) {
    // A badly formed value is refused as an option error. The well-formed 07 further down passes
    // that check and fails later, when its member cannot be opened.
    EXPECT_TRUE(fails_with(run_listed({"-load", "0a"}), "qjob: invalid -load option value \"0a\"\n"));
    EXPECT_TRUE(
        fails_with(run_listed({"-parmlib", "/etc/sys/&X"}), "qjob: invalid -parmlib option value \"/etc/sys/&X\"\n"));
    EXPECT_TRUE(fails_with(run_listed({"-load", "07"}), "Error opening \"" + product.dir() + "LOAD07.ini\""));
}

TEST_F(QjobTest, CpuidValues) {
    // The underscore stands for a blank. The value fills the first 15 of 18 characters, so the
    // default's last three remain.
    product.write("LOAD00.ini", "CPUID 1F0123459672XY_\n");
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "\nCPUID=1F0123459672XY QVX\n"));  // 15: "QVX" stays

    product.write("LOAD00.ini", "CPUID ABC012342064A1BDEF comment\n");
    EXPECT_TRUE(fails_with(run_listed(), "is invalid: CPUID ABC012342064A1BDEF"));  // third not 0

    // All 18 characters are given, so nothing of the default is left, and the word after the value
    // is taken as a comment.
    product.write("LOAD00.ini", "CPUID AB0012342064A1BDEF trailing\n");
    result = run_listed();
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "\nCPUID=AB0012342064A1BDEF\n"));
}

// A row for an invalid date gives two values and leaves the rest 0. No date has day 0, so the test
// can use it to mean that there is no day to check.
struct ClockCase {
    std::string value;
    bool valid;
    int day = 0;    // when given: the day of the year
    long days = 0;  // and the days since 1970-01-01
};

void PrintTo(const ClockCase &c, std::ostream *os) { *os << c.value; }

class ClockOption : public QjobTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(ClockOption, AcceptsOnlyRealDatesFrom1980To2037) {
    testkit::RunResult result = run_listed({"-clock", GetParam().value});
    if (GetParam().valid) {
        ASSERT_TRUE(configured(result));
        EXPECT_TRUE(has(result.err, "\nCLOCK=" + GetParam().value + "\n"));
        if (GetParam().day) {
            char date[32];
            // The first four characters are the year and the day is padded to three digits, so
            // 2024.02.29 with day 60 becomes "CLOCK=2024.060.". The final period ensures that the
            // day ends there.
            snprintf(date, sizeof date, "CLOCK=%.4s.%.3d.", GetParam().value.c_str(), GetParam().day);
            EXPECT_TRUE(has(result.err, date)) << result.err;
            // The newline makes the whole number count; without it 1978 would also match 19782.
            EXPECT_TRUE(has(result.err, " days=" + std::to_string(GetParam().days) + "\n")) << result.err;
        }
    } else {
        EXPECT_TRUE(fails_with(result, "qjob: -clock value is invalid: " + GetParam().value + "\n"));
    }
}

// The day numbers can be worked out by hand. 1980.01.01 is ten years of 365 days plus the leap
// days of 1972 and 1976, which is 3652. 2024.02.29 is day 31 + 29 = 60, and the same date written
// as 2024.060 must give the same 19782. The rows for 2000 cover a century year that is a leap
// year.
INSTANTIATE_TEST_SUITE_P(
    Dates, ClockOption,
    ::testing::Values(ClockCase{"2024.366", true, 366, 20088}, ClockCase{"2023.366", false},
                      ClockCase{"2024.02.29", true, 60, 19782}, ClockCase{"2023.02.29", false},
                      ClockCase{"2023.04.31", false}, ClockCase{"2023.12.31", true, 365, 19722},
                      ClockCase{"1979.001", false}, ClockCase{"2038.001", false}, ClockCase{"2024.000", false},
                      ClockCase{"2024.1.01", false}, ClockCase{"2024.001x", false},
                      // Days of the year around the end of February, leap or not.
                      ClockCase{"2024.03.01", true, 61, 19783}, ClockCase{"2023.02.28", true, 59, 19416},
                      ClockCase{"2023.03.01", true, 60, 19417}, ClockCase{"2024.12.31", true, 366, 20088},
                      ClockCase{"2024.060", true, 60, 19782}, ClockCase{"2000.02.29", true, 60, 11016},
                      ClockCase{"2000.03.01", true, 61, 11017}, ClockCase{"2000.366", true, 366, 11322},
                      // The first and the last day that can be set.
                      ClockCase{"1980.01.01", true, 1, 3652}, ClockCase{"2037.12.31", true, 365, 24836}));

TEST_F(QjobTest, ClockSetsTheEmulatedDate) {
    // 2024.03.01 is day 61 of a leap year; the listing and the QEA888I lines show it.
    testkit::RunResult result = run_listed({"-clock", "2024.03.01"});
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "CLOCK=2024.061."));
    EXPECT_TRUE(has(result.err, " days=19783\n"));
    // The emulated system must report the set date as well; the other checks read qjob's own
    // listing on stderr.
    EXPECT_TRUE(has(result.out, "QEA888I   UTC DATE=2024.061,CLOCK="));
    EXPECT_TRUE(has(result.out, "        LOCAL DATE=2024."));
    EXPECT_TRUE(has(result.err, "  YR4=2024\n"));
    EXPECT_TRUE(has(result.err, "  LJDAY=61\n"));
    // A run without a clock lists an offset of 0 seconds, so this line must be gone once the date
    // is moved.
    EXPECT_FALSE(has(result.err, "Time offset is 0 seconds"));
}

TEST_F(QjobTest, ArchlvlOptionOverridesTheLoadMember) {
    product.write("LOAD00.ini", "ARCHLVL 1\n");
    // This first run proves that the member's value takes effect, so the second shows the option
    // winning over it and not over a default.
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "\nARCHLVL=1\n"));
    result = run_listed({"-archlvl", "2"});
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "\nARCHLVL=2\n"));
}

}  // namespace

namespace {

// The configuration that the product installs starts as it is.
TEST_F(QjobTest, InstalledDefaultConfiguration) {
    // The directory is a macro set by the build, and it lies outside the test's product directory,
    // hence read_outside.
    const std::string source = DEFAULT_PARMLIB_DIR;
    product.write("QJOB.ini", testkit::ProductDir::read_outside(source + "/QJOB.ini"));
    product.make_dir("parmlib");
    for (const char *member : {"LOAD00", "IEASYM00", "IEASYS00", "COMMND00", "DSNMAP00", "LNKLST00"}) {
        product.write(std::string("parmlib/") + member + ".ini",
                      testkit::ProductDir::read_outside(source + "/" + member + ".ini"));
        // Removing the fixture's copy leaves the installed one as the sole source, so a wrong
        // library path in the installed QJOB cannot go unnoticed.
        product.remove(std::string(member) + ".ini");
    }
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "\nLOAD=00\nPARMLIB=" + product.dir() + "parmlib/&M.ini\n\n"));
    // The fixture's own LOAD00 lists ARCHLVL=0, so 2 shows that the installed member was read.
    EXPECT_TRUE(has(result.err, "\nARCHLVL=2\n"));
    EXPECT_TRUE(has(result.err, "  SYSNAME=VARNIX\n"));
    EXPECT_TRUE(has(result.err, "\nSPOOL=" + product.dir() + "spool/\n"));
}

}  // namespace
