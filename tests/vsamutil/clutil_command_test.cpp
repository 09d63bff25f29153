// clutil's command line, prompts and menu, through the program.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/vsamutil/clutil_run.h"

namespace {

// Runs clutil as a separate command with chosen arguments, standard input and environment, then
// compares its two output streams, its exit status and the files it leaves. Errors are expected on
// standard error after the banner, prompts and results on standard output, so the tests check the
// two apart. Cases that differ only in arguments or answers sit in tables walked by a loop.
// Clusters stay on disk between the runs of one test, so a later run often depends on what an
// earlier one defined or deleted.
const std::string USAGE_TEXT =
    "Usage: clutil [{-delete|-del}] [{-define|-def}] [-load] [{-listcat|-listc}]\n"
    "               [-recorg {k|ksds|e|esds|r|rrds|v|vrrds}]\n"
    "               [-ave <average-record-length>] [-max <maximum-record-length>]\n"
    "               [-dci <data-control-interval-size>]\n"
    "               [-ici <index-control-interval-size>]\n"
    "               [-rkp <relative-key-position>] [{-keylen|-kl} <key-length>]\n"
    "               [-file <input-file-name>] [-recfm {t|f|v|vb|u}]\n"
    "               [-lrecl <record-length>]\n"
    "               [-dir <vsam-directory>] [<vsam-data-set-name>]\n";

struct OptionCase {
    std::vector<std::string> args;
    // Only the text between the banner and the usage. It holds several lines when one command line
    // has several errors.
    std::string messages;
};

using ClutilOptions = ClutilTest;

// Parsing goes on after an error, so one run can give two messages, in argument order: "-kl x -dci
// 5" reports both values. A word starting with '-' is not taken as a value: "-lrecl -3" gives a
// missing value, and then -3 is refused as an option of its own.
TEST_F(ClutilOptions, ErrorsAreReportedThenTheUsage) {
    const OptionCase cases[] = {
        {{"-bogus", "A"}, "Invalid command line argument: -bogus\n"},
        {{"A", "B"}, "Only one VSAM data set name is allowed.\n"},
        {{"-file"}, "Missing -file option value!\n"},
        {{"-max", "-ave", "5", "A"}, "Missing -max option value!\n"},
        {{"-file", "x", "-file", "y", "A"}, "More than one -file option!\n"},
        {{"-dir", "x", "-dir", "y", "A"}, "More than one -dir option!\n"},
        {{"-recorg", "ksdsx", "A"}, "Invalid -recorg option!\n"},
        {{"-recfm", "vbs", "A"}, "Invalid -recfm option!\n"},
        {{"-rkp", "32768", "A"}, "Invalid -rkp option!\n"},
        {{"-rkp", "1", "-rkp", "2", "A"}, "More than one -rkp option!\n"},
        {{"-kl", "0", "A"}, "Invalid -keylen option!\n"},
        {{"-keylen", "5", "-kl", "6", "A"}, "More than one -keylen option!\n"},
        {{"-dci", "1000", "A"}, "Invalid -dci option!\n"},
        {{"-ici", "9216", "A"}, "Invalid -ici option!\n"},
        {{"-ave", "1048577", "A"}, "Invalid -ave option!\n"},
        {{"-max", "12x", "A"}, "Invalid -max option!\n"},
        {{"-lrecl", "-3", "A"}, "Missing -lrecl option value!\nInvalid command line argument: -3\n"},
        {{"-load", "-delete", "A"}, "-delete with -load requires -define!\n"},
        {{"-delete", "-load", "A"}, "-delete with -load requires -define!\n"},
        {{"1BAD"}, "Invalid VSAM data set name: '1BAD'\n"},
        {{"A."}, "Invalid VSAM data set name: 'A.'\n"},
        {{"A..B"}, "Invalid VSAM data set name: 'A..B'\n"},
        {{"ABCDEFGHI"}, "Invalid VSAM data set name: 'ABCDEFGHI'\n"},
        {{"A_B"}, "Invalid VSAM data set name: 'A_B'\n"},
        {{"-kl", "x", "-dci", "5"}, "Invalid -keylen option!\nInvalid -dci option!\n"},
    };
    for (const auto &c : cases) {
        RunResult r = run(c.args);
        // The first argument labels a failing row, so every row needs at least one argument.
        EXPECT_EQ(r.err, kBanner + c.messages + USAGE_TEXT) << c.args[0];
        // Empty standard output also shows that no prompt was reached, even in the rows that give
        // no data set name.
        EXPECT_EQ(r.out, "") << c.args[0];
        EXPECT_EQ(r.status, 1) << c.args[0];
    }
}

TEST_F(ClutilOptions, NameAndDirectoryPrompts) {
    // Refused names and an over-long answer are asked again silently; the name is upper-cased.
    RunResult r = run({}, "1BAD\n" + std::string(70, 'A') + "\nmy.set\n\nq\n");
    // "1BAD" and the 70 letters are refused and "my.set" is accepted, hence three name prompts.
    // The empty line takes the default directory, and "q" leaves the menu. The answers come from
    // the input, not a terminal, so they don't appear between the prompts.
    EXPECT_EQ(r.out,
              "VSAM Data Set Name? VSAM Data Set Name? VSAM Data Set Name? "
              "VSAM file directory [.]? "
              "What do you want to do with MY.SET (def|load|del|listc|quit) ? \n");
    EXPECT_EQ(r.err, kBanner);
    // Quitting before any action has run counts as success.
    EXPECT_EQ(r.status, 0);

    // The directory answer gets its '/'.
    std::filesystem::create_directory(path("sub"));
    // The name is given but -dir is not, so only the directory is asked for.
    r = run({"-def", "-recorg", "e", "-max", "80", "-dci", "512", "X"}, "sub\n");
    EXPECT_EQ(r.out, "VSAM file directory [.]? VSAM file X has been successfully defined.\n");
    EXPECT_TRUE(exists("sub/X.CAT"));

}

// End of input at any prompt (no terminal, fewer answers than questions) ends with an error that
// names the question left open, and a non-zero status: 1 at the name and directory prompts, 20
// at those of DEFINE, LOAD and the menu.
TEST_F(ClutilOptions, EndOfInputAtAPromptNamesTheMissingValue) {
    write_file("in.txt", "record\n");
    // The -load rows below work on this cluster, so the test stops here if it can't be defined.
    ASSERT_EQ(run({"-def", "-recorg", "k", "-max", "80", "-rkp", "0", "-kl", "4", "-dci", "512", "-ici", "512", "-dir",
                   ".", "KS"})
                  .status,
              0);
    // Each DEFINE row answers one question more than the row before, which moves the open question
    // one step on. An empty answer takes a default: "k, 80, empty, empty" settles organization,
    // maximum, average and key position, leaving the key length open.
    struct Case {
        std::vector<std::string> args;
        std::string input, question;
        int status;
        const char *out = nullptr;  // the whole standard output, where a row gives it
    } cases[] = {
        {{}, "", "VSAM Data Set Name", 1, "VSAM Data Set Name? "},
        {{"X"}, "", "VSAM file directory", 1, "VSAM file directory [.]? "},
        {{"-dir", ".", "X"}, "", "What do you want to do with X", 20},
        {{"-def", "-dir", ".", "X"}, "", "VSAM Organization", 20},
        {{"-def", "-dir", ".", "X"}, "k\n", "Maximum record length", 20},
        {{"-def", "-dir", ".", "X"}, "k\n80\n", "Average record length", 20},
        {{"-def", "-dir", ".", "X"}, "k\n80\n\n", "Relative Key Position", 20},
        {{"-def", "-dir", ".", "X"}, "k\n80\n\n\n", "Key length", 20},
        {{"-def", "-dir", ".", "X"}, "k\n80\n\n\n8\n", "Data Control Interval Size", 20},
        {{"-def", "-dir", ".", "X"}, "k\n80\n\n\n8\n\n", "Index Control Interval Size", 20},
        {{"-load", "-dir", ".", "KS"}, "", "Input file path name", 20},
        {{"-load", "-dir", ".", "KS"}, "in.txt\n", "Record format of \"in.txt\"", 20},
        {{"-load", "-dir", ".", "KS", "-file", "in.txt"}, "f\n", "Record length of \"in.txt\"", 20},
    };
    for (const Case &c : cases) {
        RunResult r = run(c.args, c.input);
        // The message repeats the question without its default, range or question mark, so the
        // same text serves for the search in the output below.
        EXPECT_EQ(r.err, std::string(kBanner) + "Error: " + c.question + ": no answer at end of input.\n")
            << c.input;
        EXPECT_EQ(r.status, c.status) << c.question;
        // The question was asked before the input ended.
        if (c.out)
            EXPECT_EQ(r.out, c.out);
        else
            EXPECT_NE(r.out.find(c.question), std::string::npos) << r.out;
        // A DEFINE abandoned at a prompt must leave no information file, or the next row would
        // start with X already present.
        EXPECT_FALSE(exists("X.CAT")) << c.question;
    }
}

TEST_F(ClutilOptions, DirectoryOptionForms) {
    std::filesystem::create_directory(path("x"));
    // Both spellings of the current directory must list the file as plain D.CAT, with no "./" in
    // front.
    for (const char *dot : {".", "./"}) {
        RunResult r = run({"-def", "-recorg", "e", "-max", "80", "-dci", "512", "-dir", dot, "D"});
        EXPECT_EQ(r.status, 0);
        r = run({"-listc", "-dir", dot, "D"});
        EXPECT_NE(r.out.find("   FILE--------D.CAT\n"), std::string::npos) << dot;
        // The next pass defines D in the same directory again, so it has to be gone.
        run({"-del", "-dir", dot, "D"});
    }
    RunResult r = run({"-def", "-recorg", "e", "-max", "80", "-dci", "512", "-dir", "x", "D"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(exists("x/D.CAT"));
    // Defined through "x" and listed through "x/": both must reach the same cluster, with a single
    // slash in the listed path.
    r = run({"-listc", "-dir", "x/", "D"});
    EXPECT_NE(r.out.find("   FILE--------x/D.CAT\n"), std::string::npos);
}

TEST_F(ClutilOptions, MenuRunsActionsUntilQuit) {
    // Unknown and over-long answers ask again; LISTC of a missing cluster gives 8.
    RunResult r = run({"-dir", ".", "M.N"}, "what\nlistcatx\nlistc\nQ\n");
    std::string menu = "What do you want to do with M.N (def|load|del|listc|quit) ? \n";
    // "what", "listcatx" and "listc" each lead back to the menu and "Q" ends it, which makes four
    // menus.
    EXPECT_EQ(r.out, menu + menu + menu + menu);
    EXPECT_EQ(r.err, std::string(kBanner) + "VSAM file M.N does not exist.\n");
    // Quitting keeps the 8 left by LISTC rather than resetting it to 0.
    EXPECT_EQ(r.status, 8);

    // DEF from the menu asks the DEFINE questions; DEL deletes; end of input gives 20.
    r = run({"-dir", ".", "M.N"}, "def\ne\n80\n\n\ndel\n");
    // For "e" no key or index questions follow. After 80 as the maximum, the two empty answers
    // take 80 as the average length and 4096 as the interval size.
    EXPECT_EQ(r.out, menu +
                         "VSAM Organization (k|ksds|e|esds|r|rrds|v|vrrds)? "
                         "Maximum record length (1-32761)? "
                         "Average record length [80] (1-80)? "
                         "Data Control Interval Size [4096] (512-32768)? "
                         "VSAM file M.N has been successfully defined.\n" +
                         menu + "VSAM file M.N has been deleted.\n" + menu);
    // Both actions succeeded, yet running out of input at the third menu decides the status.
    EXPECT_EQ(r.status, 20);
}

TEST_F(ClutilOptions, ActionCombinations) {
    write_file("in.txt", "ONE\nTWO\n");
    // -listc alone lists; -del -listc only deletes.
    RunResult r = run({"-def", "-recorg", "e", "-max", "80", "-dci", "512", "-dir", ".", "C"});
    ASSERT_EQ(r.status, 0);
    r = run({"-listc", "-dir", ".", "C"});
    EXPECT_EQ(r.status, 0);
    // The text compared is exactly 16 characters long, up to where the cluster name begins.
    EXPECT_EQ(r.out.substr(0, 16), "\nCLUSTER ------ ");
    r = run({"-del", "-listc", "-dir", ".", "C"});
    EXPECT_EQ(r.out, "VSAM file C has been deleted.\n");
    EXPECT_FALSE(exists("C.CAT"));
    // -delete -define -load deletes, defines and loads; -listc after it lists.
    run({"-def", "-recorg", "e", "-max", "80", "-dci", "512", "-dir", ".", "C"});
    r = run({"-delete", "-define", "-load", "-listc", "-recorg", "e", "-max", "80", "-dci", "512", "-file", "in.txt",
             "-recfm", "t", "-dir", ".", "C"});
    EXPECT_EQ(r.status, 0);
    // Only the part before the RECORG line is compared, which leaves the cluster's attributes out
    // of this test.
    EXPECT_EQ(r.out.substr(0, r.out.find("   RECORG")),
              "VSAM file C has been deleted.\n"
              "VSAM file C has been successfully defined.\n"
              "VSAM file C successfully loaded with 2 records from \"in.txt\".\n"
              "\nCLUSTER ------ C\n"
              "   FILE--------C.CAT\n");
}

TEST_F(ClutilOptions, CodePageFailureEndsTheRun) {
    // X was never defined, but no message about that is expected: the code page check stops the
    // run before the listing starts.
    RunResult r = run({"-listc", "-dir", ".", "X"}, "", {"CODEPAGE_ASCII=367", "CODEPAGE_EBCDIC=285"});
    EXPECT_EQ(r.err, std::string(kBanner) + "Error: ASCII code page 367 and EBCDIC code page 285 are incompatible.\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 1);
}

TEST_F(ClutilOptions, HostFileFailures) {
    // An information file that cannot be written, and an input file that cannot be opened.
    RunResult r = run({"-def", "-recorg", "e", "-max", "80", "-dci", "512", "-dir", "missing", "X"});
    // The path in the message ends in .tmp because DEFINE first creates the information file under
    // a temporary name.
    EXPECT_EQ(r.err, std::string(kBanner) + "Error creating \"missing/X.CAT.tmp\": No such file or directory\n");
    EXPECT_EQ(r.status, 20);
    // X must exist for the LOAD below to fail on its input file rather than on the cluster.
    ASSERT_EQ(run({"-def", "-recorg", "e", "-max", "80", "-dci", "512", "-dir", ".", "X"}).status, 0);
    r = run({"-load", "-file", "none.txt", "-recfm", "t", "-dir", ".", "X"});
    EXPECT_EQ(r.err, std::string(kBanner) + "Error opening \"none.txt\": No such file or directory\n");
    // The cause goes to standard error, while the line saying that the load failed goes to
    // standard output.
    EXPECT_EQ(r.out, "Load of VSAM file X failed.\n");
    EXPECT_EQ(r.status, 20);
}

}  // namespace
