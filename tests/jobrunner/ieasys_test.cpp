// System parameters: IEASYS members, -sysp and -parms, and the COMMND members.
#include "qjob_fixture.h"

namespace {

// Cuts the parameter listing out of the error output, from the newline before BCP= through the
// blank line that ends it; the 2 added keeps both closing newlines. Without a listing the result
// is empty, so a comparison fails with a readable difference.
std::string ieasys_listing_of(const std::string &err) {
    size_t start = err.find("\nBCP=");
    return start == std::string::npos ? "" : err.substr(start, err.find("\n\n", start) + 2 - start);
}

TEST_F(QjobTest, IeasysDefaults) {
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    EXPECT_EQ(ieasys_listing_of(result.err),
              "\nBCP=JBB1326\nDFP=HDP1110\nCMD=(00)\nDSNMAP=(00)\nLNK=()\nLNKAUTH=LNKLST\nLPA=()\n"
              "OMVS=()\nPROG=()\nSVC=()\nVAL=()\nTRACE=(32,0)\n\n");
}

// A comma followed by a blank ends a line's parameters and the next line continues them. Names may
// be in lower case, and the listing keeps its own order whatever the order in the member.
TEST_F(QjobTest, IeasysParametersAndTheirOrder) {
    product.write("IEASYS00.ini",
                  "* system parameters\n"
                  "  CMD=(01,02),LNKAUTH=APFTAB,   the rest is a comment\n"
                  "dfp=HDP2210,trace=(5,6)\n");
    // Each suffix in CMD needs its member to exist, but an empty one is enough.
    product.write("COMMND01.ini", "");
    product.write("COMMND02.ini", "");
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    EXPECT_EQ(ieasys_listing_of(result.err),
              "\nBCP=JBB1326\nDFP=HDP2210\nCMD=(01,02)\nDSNMAP=(00)\nLNK=()\nLNKAUTH=APFTAB\n"
              "LPA=()\nOMVS=()\nPROG=()\nSVC=()\nVAL=()\nTRACE=(5,6)\n\n");
    EXPECT_TRUE(has(result.err, "Initial DebuggerCommand=call \"" + product.dir() + "COMMND01.ini\";call \"" +
                                    product.dir() + "COMMND02.ini\"\n\n"));
}

TEST_F(QjobTest, Bcp7ReleaseGivesItsOwnDfp) {
    // DFP comes first and names another release, yet the BCP value decides: both are reported as
    // HBB7720.
    product.write("IEASYS00.ini", "DFP=HDP2210,BCP=HBB7720\n");
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "\nBCP=HBB7720\nDFP=HBB7720\n"));
}

TEST_F(QjobTest, SysparmListsOfLoadAndIeasymAreJoined) {
    // IEASYS00 first, then LOADxx's list, then IEASYM's; the last TRACE wins.
    product.write("LOAD00.ini", "SYSPARM (01,00)\n");
    product.write("IEASYM00.ini", "SYSDEF SYSNAME(TEST1) SYSPARM(02)\n");
    product.write("IEASYS00.ini", "TRACE=1,LPA=00\n");
    product.write("IEASYS01.ini", "TRACE=2\n");
    product.write("IEASYS02.ini", "TRACE=(3,4)\n");
    product.write("LPALST00.ini", "");
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "\nTRACE=(3,4)\n"));

    // -sysp replaces both lists; -parms comes last of all.
    result = run_listed({"-sysp", "(02,01)"});
    // IEASYS02 is read first and sets (3,4), then IEASYS01 sets TRACE=2, which is reported as
    // (2,2): a single number fills both places.
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "\nTRACE=(2,2)\n"));
    result = run_listed({"-sysp", "01", "-parms", "TRACE=(9,8),LNKAUTH=APFTAB"});
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "\nLNKAUTH=APFTAB\n"));
    EXPECT_TRUE(has(result.err, "\nTRACE=(9,8)\n"));
}

TEST_F(QjobTest, IeasysValuesMaySubstituteSymbols) {
    // The symbol's value holds another symbol. &SYSCLONE defaults to the last two characters of
    // the system name, T1 here, and (2) takes it from its second character on, so the value
    // becomes (7,1).
    product.write("IEASYM00.ini", "SYSDEF SYSNAME(TEST1) SYMDEF(&TRACEVAL='(7,&SYSCLONE(2))')\n");
    product.write("IEASYS00.ini", "TRACE=&TRACEVAL.\n");
    testkit::RunResult result = run_listed();
    ASSERT_TRUE(configured(result));
    EXPECT_TRUE(has(result.err, "\nTRACE=(7,1)\n"));
}

struct ParameterCase {
    std::string parameters;
    // Starts just after the opening quote, which the tests supply, and so holds the closing quote
    // itself. This lets one text serve both the member and the -parms form.
    std::string reported;  // the parameter and the message as reported
};

// GoogleTest finds this overload through the parameter's type and uses it to show the failing case
// as text.
void PrintTo(const ParameterCase &c, std::ostream *os) { *os << one_line(c.parameters); }

class IeasysErrors : public QjobTest, public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(IeasysErrors, NameTheLineAndTheParameter) {
    product.write("IEASYS00.ini", "* line 1\n" + GetParam().parameters + "\n");
    EXPECT_TRUE(fails_with(
        run_listed(), "qjob: line 2 of " + product.dir() + "IEASYS00.ini is invalid: \"" + GetParam().reported + "\n"));
}

TEST_P(IeasysErrors, AndAsParmsOption) {
    EXPECT_TRUE(fails_with(run_listed({"-parms", GetParam().parameters}),
                           "qjob: -parms option is invalid: \"" + GetParam().reported + "\n"));
}

// Each case runs through both tests above. Only the faulty parameter is quoted, not the whole
// list: CMD=00 is left out when TRACE=(1000,0) is refused. A missing name, a nine-character name
// and a missing value give no message text, just the period.
INSTANTIATE_TEST_SUITE_P(
    Parameters, IeasysErrors,
    ::testing::Values(ParameterCase{"LNKAUTH=NO", "LNKAUTH=NO\" LNKAUTH value is invalid."},
                      ParameterCase{"CMD=00,TRACE=(1000,0)", "TRACE=(1000,0)\" TRACE value is invalid."},
                      ParameterCase{"TRACE=(1,2)X", "TRACE=(1,2)X\" TRACE value is invalid."},
                      ParameterCase{"BCP=HBB9999", "BCP=HBB9999\" unrecognized BCP FMID."},
                      ParameterCase{"DFP=JBB1326", "DFP=JBB1326\" unrecognized DFP FMID."},
                      ParameterCase{"LNK=(A)", "LNK=(A)\" LNK suffix list is invalid."},
                      ParameterCase{"SVC=(01,02", "SVC=(01,02\" unbalanced '('."},
                      ParameterCase{"PROG=01),X=1", "PROG=01)\" unbalanced ')'."},
                      ParameterCase{"CLPA", "CLPA\" is not a recognized IEASYS parameter."},
                      ParameterCase{"=01", "=01\" ."}, ParameterCase{"LONGNAME1=01", "LONGNAME1=01\" ."},
                      ParameterCase{"CMD=", "CMD=\" ."},
                      ParameterCase{"OMVS=&NOSUCH", "OMVS=&NOSUCH\" symbol &NOSUCH is not defined."}));

// An unclosed list, a suffix of one character, alone or in a list, and a trailing comma are all
// refused, and the value is repeated as given.
TEST_F(QjobTest, InvalidSyspValues) {
    for (const char *value : {"(01", "1", "(01,2)", "01,"})
        EXPECT_TRUE(
            fails_with(run_listed({"-sysp", value}), std::string("qjob: -sysp value is invalid: ") + value + "\n"));
}

TEST_F(QjobTest, MissingIeasysMemberIsReported) {
    EXPECT_TRUE(fails_with(run_listed({"-sysp", "05"}), "Error opening \"" + product.dir() + "IEASYS05.ini\""));
}

TEST_F(QjobTest, EveryMissingCommndMemberIsReported) {
    // The member that exists stands between the two missing ones, which shows that the lookup goes
    // on after a miss and after a hit.
    product.write("IEASYS00.ini", "CMD=(01,00,02)\n");
    testkit::RunResult result = run_listed();
    EXPECT_TRUE(fails_with(result,
                           "PARMLIB member COMMND01 not found.\n"
                           "PARMLIB member COMMND02 not found.\n"));
    // One missing member is enough to keep the command from being built, even though COMMND00 was
    // found.
    EXPECT_FALSE(has(result.err, "Initial DebuggerCommand"));

    product.remove("COMMND00.ini");
    // An empty IEASYS00 leaves CMD at its default (00), so COMMND00 is required even when no
    // parameter names it.
    product.write("IEASYS00.ini", "");
    EXPECT_TRUE(fails_with(run_listed(), "PARMLIB member COMMND00 not found.\n"));
}

// A member that is there but refused (here a directory) is reported with its reason, and the
// members after it are still looked up.
TEST_F(QjobTest, ARefusedCommndMemberDoesNotEndTheLookup) {
    product.write("IEASYS00.ini", "CMD=(00,01)\n");
    // The file has to go before a directory can take its name.
    product.remove("COMMND00.ini");
    product.make_dir("COMMND00.ini");
    testkit::RunResult result = run_listed();
    EXPECT_TRUE(fails_with(result, "not a regular file\n"));
    EXPECT_TRUE(has(result.err, "PARMLIB member COMMND01 not found.\n")) << result.err;
    // A refused member must not be reported as missing as well.
    EXPECT_FALSE(has(result.err, "PARMLIB member COMMND00 not found.")) << result.err;
    EXPECT_FALSE(has(result.err, "Initial DebuggerCommand"));
}

}  // namespace
