// Black-box checks of the JCL scan: `qjob job.jcl -scan` (and plain runs) on JCL texts, with the
// message and line number of every statement in error.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "testkit/product/product_dir.h"

namespace {

using Errors = std::vector<std::pair<unsigned, std::string>>;

// A record whose text starts in the given 1-based column.
std::string at(unsigned column, const std::string &text) { return std::string(column - 1, ' ') + text; }

// A record of exactly 71 columns: text padded with blanks, then the last character.
std::string to71(const std::string &text, char last) {
    // resize both pads and cuts, so the result has 71 columns whatever the length of the text. A
    // character that a caller appends afterwards therefore lands in column 72.
    std::string record = text;
    record.resize(70, ' ');
    return record + last;
}

// A job and a step in lines 1 and 2; a case's text starts at line 3.
const std::string PRELUDE = "//J JOB\n//S EXEC PGM=X\n";

// One piece of JCL and the complete list of errors it must give, in order. Line numbers are those
// of the whole file, so they include the prelude in front.
struct Case {
    std::string jcl;  // after the prelude
    Errors expected;
};

// Fixture around the installed program. run() starts it on a JCL text and errors() turns its
// output into a list of lines and messages. batch() puts many statements into one run, with
// dd_values() and dd_rules() as shorthands for DD statements, while check() spends one run on each
// case.
class JclScan : public ::testing::Test {
protected:
    testkit::ProductDir product;

    // Each call overwrites job.jcl in the work directory. The file name goes in front of the
    // options, so an empty args runs the job instead of only scanning it.
    testkit::RunResult run(const std::string &jcl, std::vector<std::string> args = {"-scan"}) {
        product.write(product.work_dir() + "job.jcl", jcl);
        args.insert(args.begin(), "job.jcl");
        return product.run(args);
    }

    // The statements in error that -scan lists: line and message.
    Errors errors(const std::string &jcl) {
        testkit::RunResult result = run(jcl);
        Errors found;
        // The search includes the newline before the prefix, so only a message at the start of a
        // line counts. The summary line also names job.jcl but has no parenthesis behind it.
        const std::string prefix = "job.jcl(";
        size_t pos = 0;
        while ((pos = result.out.find("\n" + prefix, pos)) != std::string::npos) {
            size_t start = pos + 1 + prefix.size();
            size_t close = result.out.find("): ", start);
            size_t end = result.out.find('\n', close);
            found.emplace_back(std::stoul(result.out.substr(start, close - start)),
                               result.out.substr(close + 3, end - close - 3));
            // Continues at the newline that ends this message, not behind it, so that a message on
            // the very next line would still be found.
            pos = end;
        }
        // Every use of errors() also checks the exit status: 0 when nothing was listed, 1
        // otherwise.
        EXPECT_EQ(result.status, found.empty() ? 0 : 1) << jcl << result.out << result.err;
        return found;
    }

    // Many independent statements in one JCL file behind the prelude: each statement's text
    // and its expected error ("" for none).
    void batch(const std::vector<std::pair<std::string, std::string>> &statements) {
        std::string jcl = PRELUDE;
        unsigned line = 3;
        Errors expected;
        for (const auto &[text, message] : statements) {
            // Only the first line of a statement is expected in a message, even when the fault is
            // in a continuation record.
            if (!message.empty()) expected.emplace_back(line, message);
            jcl += text + "\n";
            // A statement with one embedded newline covers two records: one newline counted, plus
            // the one appended behind the text.
            line += static_cast<unsigned>(std::count(text.begin(), text.end(), '\n')) + 1;
        }
        // Comparing the whole list catches a missing message as well as one on a statement that
        // should be valid. Because the statements share a step, one must not change how the next
        // is judged.
        EXPECT_EQ(errors(jcl), expected);
    }

    // DD statements with the values: "" when valid, else the error that the value of the
    // keyword is invalid.
    void dd_values(const std::vector<std::pair<std::string, std::string>> &values) {
        std::vector<std::pair<std::string, std::string>> statements;
        // Numbered names keep the statements apart, since a repeated DD name within a step is an
        // error of its own.
        int n = 0;
        for (const auto &[value, keyword] : values)
            statements.emplace_back("//D" + std::to_string(++n) + " DD " + value,
                                    keyword.empty() ? "" : keyword + " value is invalid.");
        batch(statements);
    }

    // DD statements with the parameter fields and their expected errors ("" for none).
    void dd_rules(const std::vector<std::pair<std::string, std::string>> &fields) {
        std::vector<std::pair<std::string, std::string>> statements;
        // As above, the running number gives each DD its own name, so no duplicate-name error
        // mixes with the expected ones.
        int n = 0;
        for (const auto &[field, message] : fields)
            statements.emplace_back("//D" + std::to_string(++n) + " DD " + field, message);
        batch(statements);
    }

    // One run for each case, for JCL whose errors would affect what follows, such as a lost
    // continuation or a null statement. Cases that bring their own JOB statement pass an empty
    // prelude.
    void check(const std::vector<Case> &cases, const std::string &prelude = PRELUDE) {
        for (const Case &c : cases) EXPECT_EQ(errors(prelude + c.jcl), c.expected) << c.jcl;
    }
};

TEST_F(JclScan, CardsColumnsAndContinuations) {
    const std::string field16 = at(16, "DISP=SHR");
    // Columns decide these cases. Two slashes and 13 blanks put DISP in column 16, the last one
    // where a continuation may start; with 14 blanks it is in column 17. Then the first statement
    // lacks its continuation and the next card is judged on its own, giving two errors. If that
    // card is a valid statement or a delimiter, only the first error remains.
    check({
        {" X\n", {{3, "Column 1 must be a '/'."}}},
        {"/X\n", {{3, "Column 2 must be either '/' or '*'."}}},
        {"//dd1 DD DUMMY\n", {{3, "Invalid label field."}}},
        {"//DD1* DD DUMMY\n", {{3, "Invalid label field."}}},
        {"//-DD DD DUMMY\n", {{3, "Invalid label field."}}},
        {"//DD1 dd DUMMY\n", {{3, "QEF605I UNIDENTIFIED OPERATION FIELD"}}},
        {"//DD1\n", {{3, "QEF605I UNIDENTIFIED OPERATION FIELD"}}},
        {"//DD1 DDX DUMMY\n", {{3, "QEF605I UNIDENTIFIED OPERATION FIELD"}}},
        {to71("//DD1", 'D') + "D DUMMY\n", {{3, "QEF605I UNIDENTIFIED OPERATION FIELD"}}},
        {"//* comment\n//DD1 DD DUMMY   comment\n/* delimiter\n", {}},
        // A field that ends in a comma continues in columns 4-16 of the next record.
        {"//DD1 DD DSN=A.B,   comment\n//" + std::string(13, ' ') + "DISP=SHR\n", {}},
        {"//DD1 DD DSN=A.B,\n//" + std::string(14, ' ') + "DISP=SHR\n",
         {{3, "QEF621I EXPECTED CONTINUATION NOT RECEIVED"}, {4, "QEF605I UNIDENTIFIED OPERATION FIELD"}}},
        {"//DD1 DD DSN=A.B,\n//DD2 DD DUMMY\n", {{3, "QEF621I EXPECTED CONTINUATION NOT RECEIVED"}}},
        {"//DD1 DD DSN=A.B,\n", {{3, "QEF621I EXPECTED CONTINUATION NOT RECEIVED"}}},
        {"//DD1 DD DSN=A.B,\n/*\n", {{3, "QEF621I EXPECTED CONTINUATION NOT RECEIVED"}}},
        // A comment with a non-blank column 72 continues on comment records.
        {to71("//DD1 DD DSN=A.B COMMENT", ' ') + "X\n//         MORE COMMENT\n//DD2 DD DUMMY\n", {}},
        {to71("//DD1 DD DSN=A.B COMMENT", ' ') + "X\n//DD2 DD DUMMY\n",
         {{3, "QEF621I EXPECTED CONTINUATION NOT RECEIVED"}}},
        // A statement of 61 records grows the reader's buffer.
        {to71("//DD1 DD DSN=A.B COMMENT", ' ') + "X\n" +
             [] {
                 std::string records;
                 for (int i = 0; i < 60; i++) records += to71("//         MORE", ' ') + (i < 59 ? "X" : " ") + "\n";
                 return records;
             }() +
             "//DD2 DD DUMMY,\n//  DSN=A.B)\n",
         {{64, "QEF622I UNBALANCED RIGHT PARENTHESIS IN THE PARAMETER FIELD"}}},
        // Without a comment column 72 has no effect.
        {to71("//DD1 DD DSN=A.B", ' ') + "X\n//DD2 DD DUMMY\n", {}},
        // A null statement ends the JCL.
        {"//\n//DD1 DD BAD\n", {}},
        {"// DD DUMMY\n", {{3, "QEF617I NO NAME ON FIRST DD STATEMENT AFTER EXEC STATEMENT"}}},
        {"//DD1 DD DUMMY\n// DD DSN=A.B\n", {}},
        {"//DD1 DD DSN=A.B)\n", {{3, "QEF622I UNBALANCED RIGHT PARENTHESIS IN THE PARAMETER FIELD"}}},
        {"//DD1 DD DCB=(RECFM=FB\n", {{3, "QEF622I UNBALANCED LEFT PARENTHESIS IN THE PARAMETER FIELD"}}},
        {"//DD1 DD DSN='A.B\n", {{3, "QEF621I EXPECTED CONTINUATION NOT RECEIVED"}}},
        {"//DD1 DD DSN=A'B'\n", {{3, "Unexpected quote in parameter."}}},
    });
}

TEST_F(JclScan, QuotedFieldsAcrossRecords) {
    // The quoted PARM runs to column 71 and resumes in column 16 (or 17 behind a blank column
    // 16); columns 4-15 are not part of it. 99 characters fit, 101 do not.
    std::string head = "//S2 EXEC PGM=X,PARM='";
    // Fills the record with A's up to column 71, so that the open quote has to continue on the
    // next one.
    std::string first = to71(head + std::string(70 - head.size(), 'A'), 'A');
    // The head is 22 characters long, so record 1 holds 49 characters of the PARM. The
    // continuation then adds 50 to reach 99, or 52 to reach 101.
    unsigned first_part = static_cast<unsigned>(71 - head.size());  // characters of the PARM on record 1
    std::string fits = std::string(99 - first_part, 'B') + "'";
    std::string too_long = std::string(101 - first_part, 'B') + "'";
    // The text follows two slashes, so at(14) means column 16, at(15) column 17 and at(13) column
    // 15. Starting in column 15 is too early for a quoted value: the continuation counts as
    // missing and the card is judged as a statement.
    check({
        {first + "\n//" + at(14, fits) + "\n", {}},
        {first + "\n//" + at(15, fits) + "\n", {}},
        {first + "\n//" + at(14, too_long) + "\n", {{3, "PARM parameter is too long."}}},
        {first + "\n//" + at(13, fits) + "\n",
         {{3, "QEF621I EXPECTED CONTINUATION NOT RECEIVED"}, {4, "QEF605I UNIDENTIFIED OPERATION FIELD"}}},
        {"//S2 EXEC PGM=X,PARM='A B'   comment\n", {}},
    });
}

TEST_F(JclScan, JobStatementErrors) {
    // The EXEC statement behind each JOB statement shows whether the job was accepted, because a
    // step without a job gives the second error.
    const std::string step = "//S EXEC PGM=X\n";
    // A JOB statement in error leaves the job without one: the EXEC statement is an error too.
    const std::pair<unsigned, std::string> MISSING_JOB{2, "Missing JOB statement."};
    // These cases bring their own JOB statement, hence the empty prelude. A second JOB statement
    // is refused but leaves the first in force, so its step gives no error. An unknown keyword is
    // cut to 20 characters in the message. An EXEC statement in error still counts as a step for
    // the check on jobs without steps.
    check(
        {
            {"// JOB\n" + step, {{1, "QEF635I JOBNAME MISSING ON THE JOB STATEMENT"}, {2, "Missing JOB statement."}}},
            {"//LONGJOBNM JOB\n" + step, {{1, "Invalid job name."}, {2, "Missing JOB statement."}}},
            {"//J.B JOB\n" + step, {{1, "Invalid job name."}, {2, "Missing JOB statement."}}},
            {"//J JOB\n//K JOB\n" + step, {{2, "JOB statement was already processed."}}},
            {"//J JOB CLASS=A,X\n" + step,
             {{1, "Positional parameters must precede key word parameters."}, MISSING_JOB}},
            {"//J JOB A,B,C\n" + step,
             {{1, "QEF640I EXCESSIVE NUMBER OF POSITIONAL PARAMETERS ON THE JOB STATEMENT"}, MISSING_JOB}},
            {"//J JOB A,'ABCDEFGHIJKLMNOPQRST'\n" + step, {}},
            {"//J JOB A,'ABCDEFGHIJKLMNOPQRSTU'\n" + step,
             {{1, "QEF642I EXCESSIVE PARAMETER LENGTH IN THE PROGRAMMER NAME FIELD"}, MISSING_JOB}},
            {"//J JOB FOO=1\n" + step, {{1, "QEF630I UNIDENTIFIED KEYWORD FOO ON THE JOB STATEMENT"}, MISSING_JOB}},
            {"//J JOB ABCDEFGHIJKLMNOPQRSTUVWXY=1\n" + step,
             {{1, "QEF630I UNIDENTIFIED KEYWORD ABCDEFGHIJKLMNOPQRST ON THE JOB STATEMENT"}, MISSING_JOB}},
            {"//J JOB CLASS=A,CLASS=B\n" + step, {{1, "Key word CLASS is specified more than once."}, MISSING_JOB}},
            {"//J JOB\n", {{1, "QEF607I JOB HAS NO STEPS"}}},
            {"//J JOB\n//* COMMENT\n//S EXEC X=1\n", {{3, "PGM parameter is missing."}}},
        },
        "");

    // An accounting field of 143 characters fits; 144 do not.
    std::string account143 = "(" + std::string(50, 'A') + ",\n//             " + std::string(50, 'B') +
                             ",\n//             " + std::string(41, 'C') + ")";
    // The two commas between the parts count: 50 + 1 + 50 + 1 + 41 = 143. The parentheses do not.
    EXPECT_EQ(errors("//J JOB " + account143 + "\n" + step), Errors{});
    std::string account144 = "(" + std::string(50, 'A') + ",\n//             " + std::string(50, 'B') +
                             ",\n//             " + std::string(42, 'C') + ")";
    EXPECT_EQ(errors("//J JOB " + account144 + "\n" + step),
              (Errors{{1, "QEF637I EXCESSIVE ACCOUNT FIELD LENGTH"}, {4, "Missing JOB statement."}}));
}

TEST_F(JclScan, JobKeywordValues) {
    // Mostly values at the edge of what is accepted, to be read together with the invalid list
    // below. REGION=2047M and REGION=2096128K are the same size, 2047 * 1024, in the two units.
    // COND takes up to eight tests, and omitted positions as in BYTES=(,DUMP) or TIME=(,30) are
    // allowed.
    const char *valid[] = {
        "ADDRSPC=VIRT",     "ADDRSPC=REAL",
        "BYTES=999999",     "BYTES=(5,CANCEL)",
        "BYTES=(,DUMP)",    "CARDS=(99999999,WARNING)",
        "CCSID=65535",      "CLASS=9",
        "COND=(4,LT)",      "COND=((4,LT),(8,GT),(0,EQ),(1,NE),\n//  (2,LE),(3,GE),(4,LT),(4095,GT))",
        "GROUP=$GRP#1",     "LINES=(1)",
        "MEMLIMIT=NOLIMIT", "MEMLIMIT=99999P",
        "MSGCLASS=Z",       "MSGLEVEL=2",
        "MSGLEVEL=(1)",     "MSGLEVEL=(,0)",
        "MSGLEVEL=(0,1)",   "NOTIFY=A.B",
        "PAGES=0",          "PERFORM=999",
        "PRTY=15",          "RD=RNC",
        "REGION=0K",        "REGION=2047M",
        "REGION=2096128K",  "SECLABEL=S",
        "TIME=NOLIMIT",     "TIME=MAXIMUM",
        "TIME=357912",      "TIME=(1,59)",
        "TIME=(,30)",       "TYPRUN=JCLHOLD",
        "TYPRUN=COPY",      "USER=IBMUSER",
    };
    // A job has one JOB statement, so the values cannot share a file as the DD values do; each
    // takes a run of its own.
    for (const char *value : valid)
        EXPECT_EQ(errors(std::string("//J JOB ") + value + "\n//S EXEC PGM=X\n"), Errors{}) << value;

    // Many entries are the first value past a limit: 1000000 for BYTES, 4096 for a COND code, 16
    // for PRTY, 60 seconds in TIME, 2096129K for REGION. Others have the wrong form, such as a
    // REGION without a unit, a nested list where a plain value belongs, or a step name in the COND
    // of a job, which has no earlier step to name.
    const struct {
        const char *value;
        const char *keyword;
    } invalid[] = {
        {"ADDRSPC=V", "ADDRSPC"},
        {"BYTES=1000000", "BYTES"},
        {"BYTES=(1,STOP)", "BYTES"},
        {"BYTES=(1,2,3)", "BYTES"},
        {"BYTES=((1),DUMP)", "BYTES"},
        {"CARDS=100000000", "CARDS"},
        {"CCSID=0", "CCSID"},
        {"CLASS=AB", "CLASS"},
        {"CLASS=*", "CLASS"},
        {"COND=4", "COND"},
        {"COND=(4,XX)", "COND"},
        {"COND=(4,LT,S)", "COND"},
        {"COND=(4096,LT)", "COND"},
        {"COND=((1,LT),(2,LT),(3,LT),(4,LT),(5,LT),\n//  (6,LT),(7,LT),(8,LT),(9,LT))", "COND"},
        {"GROUP=1A", "GROUP"},
        {"LINES=-1", "LINES"},
        {"MEMLIMIT=5X", "MEMLIMIT"},
        {"MEMLIMIT=100000M", "MEMLIMIT"},
        {"MSGCLASS=AA", "MSGCLASS"},
        {"MSGLEVEL=3", "MSGLEVEL"},
        {"MSGLEVEL=(1,2)", "MSGLEVEL"},
        {"MSGLEVEL=((1))", "MSGLEVEL"},
        {"NOTIFY=A.B.C", "NOTIFY"},
        {"PAGES=(1,DUMP,X)", "PAGES"},
        {"PERFORM=0", "PERFORM"},
        {"PRTY=16", "PRTY"},
        {"RD=X", "RD"},
        {"REGION=64", "REGION"},
        {"REGION=2048M", "REGION"},
        {"REGION=2096129K", "REGION"},
        {"SECLABEL=TOOLONGXX", "SECLABEL"},
        {"TIME=NEVER", "TIME"},
        {"TIME=(1,60)", "TIME"},
        {"TIME=357913", "TIME"},
        {"TYPRUN=RUN", "TYPRUN"},
        {"USER=TOOLONGUS", "USER"},
    };
    for (const auto &c : invalid)
        EXPECT_EQ(errors(std::string("//J JOB ") + c.value + "\n//S EXEC PGM=X\n"),
                  (Errors{{1, std::string(c.keyword) + " value is invalid."},
                          {std::string(c.value).find('\n') == std::string::npos ? 2u : 3u, "Missing JOB statement."}}))
            << c.value;
}

TEST_F(JclScan, ExecStatementErrors) {
    check({
        {"//S EXEC PGM=Y\n", {{3, "Duplicate step name."}}},
        {"//LONGSTEPN EXEC PGM=Y\n", {{3, "Invalid step name."}}},
        {"//S.2 EXEC PGM=Y\n", {{3, "Invalid step name."}}},
        {"// EXEC PARM=1,PGM=Y\n", {{3, "PGM parameter is missing."}}},
        {"// EXEC\n", {{3, "PGM parameter is missing."}}},
        {"// EXEC PGM=Y,Z\n", {{3, "Positional parameters must precede key word parameters."}}},
        {"// EXEC PGM=Y,REGON=4K\n", {{3, "QEF630I UNIDENTIFIED KEYWORD REGON ON THE EXEC STATEMENT"}}},
        {"// EXEC PGM=Y,PGM=Z\n", {{3, "Key word PGM is specified more than once."}}},
        {"// EXEC PGM=Y,COND=(4,LT,NOPE)\n", {{3, "COND step name NOPE is not previously defined"}}},
        {"//T EXEC PGM=Y,COND=((4,LT),(8,GT,S))\n", {}},
        {"//T EXEC PGM=Y,COND=(4,LT,S)\n//U EXEC PGM=Y,COND=(EVEN,(4,LT,T))\n", {}},
        {"// EXEC PGM=Y,COND=ONLY\n", {}},
        {"// EXEC PGM=Y,COND=(EVEN)\n", {}},
        {"// EXEC PGM=Y,PARM=(" + std::string(48, 'P') + ",\n//            " + std::string(51, 'Q') + ")\n", {}},
        {"// EXEC PGM=Y,PARM='" + std::string(40, 'P') + "',\n//            ACCT=(A,B)\n", {}},
        {"// EXEC PGM=Y,ADDRSPC=REAL,CCSID=1,DYNAMBR=3273,\n//   MEMLIMIT=2G,PERFORM=1,RD=R\n", {}},
        {"// EXEC PGM=Y,REGION=4M,TIME=(1,30)\n", {}},
    });
    // COND=(EVEN,ONLY) fails because the two exclude each other, and EVEN with eight tests behind
    // it is one entry too many. DYNAMBR, CCSID and PERFORM are each one above the highest value
    // accepted for them.
    const struct {
        const char *value;
        const char *keyword;
    } invalid[] = {
        {"COND=(4,XX)", "COND"},
        {"COND=4", "COND"},
        {"COND=(EVEN,ONLY)", "COND"},
        {"COND=(4,LT,S,X)", "COND"},
        {"COND=(EVEN,(4,LT),(4,LT),(4,LT),(4,LT),\n//  (4,LT),(4,LT),(4,LT),(4,LT))", "COND"},
        {"COND=(4,LT,A.B.C)", "COND"},
        {"DYNAMBR=3274", "DYNAMBR"},
        {"ADDRSPC=X", "ADDRSPC"},
        {"REGION=4G", "REGION"},
        {"TIME=ALWAYS", "TIME"},
        {"CCSID=65536", "CCSID"},
        {"PERFORM=1000", "PERFORM"},
        {"MEMLIMIT=1K", "MEMLIMIT"},
        {"RD=Q", "RD"},
    };
    for (const auto &c : invalid)
        EXPECT_EQ(errors(PRELUDE + "// EXEC PGM=Y,\n//  " + c.value + "\n"),
                  (Errors{{3, std::string(c.keyword) + " value is invalid."}}))
            << c.value;
    // A backward reference, nine characters, a list, a leading digit and a qualified name: PGM
    // takes a single plain name of at most eight characters.
    for (const char *pgm : {"*.S.DD", "TOOLONGPG", "(X)", "1X", "A.B"})
        EXPECT_EQ(errors(PRELUDE + "// EXEC PGM=" + pgm + "\n"), (Errors{{3, "PGM value is invalid."}})) << pgm;
    // A left brace is accepted in a name behind the first letter.
    EXPECT_EQ(errors(PRELUDE + "// EXEC PGM=X{\n"), Errors{});

    // One Q more than in the valid case above: 48 + 1 + 52 = 101 characters.
    EXPECT_EQ(errors(PRELUDE + "// EXEC PGM=Y,PARM=(" + std::string(48, 'P') + ",\n//            " +
                     std::string(52, 'Q') + ")\n"),
              (Errors{{3, "PARM parameter is too long."}}));
}

TEST_F(JclScan, AtMost255Steps) {
    std::string jcl = "//J JOB\n";
    // The steps have no names, so no duplicate-name error gets in the way of the count.
    for (int i = 0; i < 255; i++) jcl += "// EXEC PGM=X\n";
    EXPECT_EQ(errors(jcl), Errors{});
    jcl += "// EXEC PGM=X\n";
    EXPECT_EQ(errors(jcl), (Errors{{257, "QEF602I EXCESSIVE NUMBER  OF EXECUTE STATEMENTS"}}));
}

TEST_F(JclScan, ScanSummaryAndListing) {
    // The in-stream data runs to the end of the file and gives no error.
    testkit::RunResult clean = run(PRELUDE + "//IN DD *\nDATA\n");
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.out, "\nQEF608I NO ERRORS FOUND IN job.jcl\n");

    testkit::RunResult bad = run(PRELUDE + "//A DD FOO\n//B DD DSN=A.B,\n//" + at(17, "DISP=SHR") + "\n");
    EXPECT_EQ(bad.status, 1);
    // The whole of standard output is compared: first the summary, then the messages in line
    // order, each behind an empty line.
    EXPECT_EQ(bad.out,
              "\nQEF608I 3 ERRORS FOUND IN job.jcl\n"
              "\njob.jcl(3): QEF643I UNIDENTIFIED POSITIONAL PARAMETER FOO ON THE DD STATEMENT\n"
              "\njob.jcl(4): QEF621I EXPECTED CONTINUATION NOT RECEIVED\n"
              "\njob.jcl(5): QEF605I UNIDENTIFIED OPERATION FIELD\n");
    // The records of the statements in error go to standard error, unchanged and one after the
    // other.
    EXPECT_NE(bad.err.find("\n//A DD FOO\n//B DD DSN=A.B,\n//" + at(17, "DISP=SHR") + "\n"), std::string::npos)
        << bad.err;

    testkit::RunResult one = run(PRELUDE + "//A DD FOO\n");
    // With a single error the summary says ERROR, not ERRORS.
    EXPECT_NE(one.out.find("\nQEF608I 1 ERROR FOUND IN job.jcl\n"), std::string::npos);
}

TEST_F(JclScan, ErrorsWithoutScanOptionWriteTheListing) {
    testkit::RunResult result = run("//MYJOB JOB\n//S EXEC PGM=X\n//A DD FOO\n", {});
    EXPECT_EQ(result.status, 1);
    // Without -scan the job is numbered before the result is known, and the messages appear as
    // operator messages. The terminal shows just the number of errors; their text goes to the
    // listing.
    EXPECT_EQ(result.out,
              "QEF000I JOB 00001 SUBMITTED\n"
              "WTO: QEF452I MYJOB - JOB NOT RUN - JCL ERROR\n"
              "WTO: QEF608I 1 ERROR FOUND IN job.jcl\n");
    // The listing holds the JCL as it was read, with the message right after the statement it
    // belongs to.
    EXPECT_EQ(product.read("spool/job00001.jesjcl.lst"),
              "//MYJOB JOB\n//S EXEC PGM=X\n//A DD FOO\n"
              "job.jcl(3): QEF643I UNIDENTIFIED POSITIONAL PARAMETER FOO ON THE DD STATEMENT\n");

    // If no JOB statement was accepted there is no job name to report, and JOBFAIL stands in its
    // place.
    testkit::RunResult nojob = run("//S EXEC PGM=X\n", {});
    EXPECT_NE(nojob.out.find("WTO: QEF452I JOBFAIL - JOB NOT RUN - JCL ERROR\n"), std::string::npos);
}

TEST_F(JclScan, TyprunScan) {
    const std::string jcl = "//J JOB TYPRUN=SCAN\n//S EXEC PGM=X\n//IN DD DATA\nX\n/*\n";
    testkit::RunResult result = run(jcl, {});
    // TYPRUN=SCAN has the effect of a scan inside a normal run: the job gets a number and a
    // listing, but no step starts, so the status is 0.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "QEF000I JOB 00001 SUBMITTED\nWTO: QEF608I NO ERRORS FOUND IN job.jcl\n");
    EXPECT_EQ(product.read("spool/job00001.jesjcl.lst"), "//J JOB TYPRUN=SCAN\n//S EXEC PGM=X\n//IN DD DATA\n/*\n");
    // The in-stream file is gone again.
    EXPECT_FALSE(product.exists("spool/job00001.s.in.i0000000.tmp"));

    // With -scan the same JCL gives the output of a plain scan, without a job number.
    testkit::RunResult scan = run(jcl);
    EXPECT_EQ(scan.status, 0);
    EXPECT_EQ(scan.out, "\nQEF608I NO ERRORS FOUND IN job.jcl\n");
}

// A clean scan in run mode runs the job: here its one step finds no emulator in the product
// directory and ends with S222.
TEST_F(JclScan, CleanJobIsRun) {
    testkit::RunResult result = run(PRELUDE, {});
    // The abend of the only step shows in the exit status of the program, 255, unlike the 1 that
    // stands for errors in the JCL.
    EXPECT_EQ(result.status, 255);
    // The line goes on with the time of day, so only its start is compared. A position of 0 means
    // that the output begins with this text.
    EXPECT_EQ(result.out.find("QEF000I JOB 00001 SUBMITTED\nWTO:  QEF403I J - STARTED - TIME="), 0u) << result.out;
    EXPECT_NE(result.out.find("\nWTO:  QEF450I J S - ABEND S222 REASON=00000200\n"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("execvp(" + product.dir() + "zem0) failed: No such file or directory\n"),
              std::string::npos)
        << result.err;
    // A clean job is listed too, and its listing is exactly the input.
    EXPECT_EQ(product.read("spool/job00001.jesjcl.lst"), PRELUDE);
    std::string log = product.read("spool/job00001.jesmsglg.lst");
    // The START and STOP lines go on with changing text, so the fixed beginnings are looked for
    // one by one, in no particular order.
    for (const char *line :
         {"QEF450I J S - ABEND S222 REASON=00000200\n", "QEF373I STEP S        START ", "QEF374I STEP S        STOP  ",
          "QEF375I JOB J        START ", "QEF376I JOB J        STOP  "})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(JclScan, EmptyFileNoStepsAndScriptLine) {
    // An empty file is refused before there is a statement to report, so standard output stays
    // empty and the message goes to standard error.
    testkit::RunResult empty = run("");
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "");
    EXPECT_NE(empty.err.find("\njob.jcl is empty\n"), std::string::npos);
    // A script line with nothing behind it leaves no JCL and fails as well.
    EXPECT_EQ(run("#!/usr/bin/qjob\n").status, 1);

    EXPECT_EQ(errors("//J JOB\n//* NO STEP\n"), (Errors{{2, "QEF607I JOB HAS NO STEPS"}}));
    // A #! first line is dropped; line numbers still count it.
    EXPECT_EQ(errors("#!/x/qjob\n" + PRELUDE + "/X\n"), (Errors{{4, "Column 2 must be either '/' or '*'."}}));
    EXPECT_EQ(errors("#!/x/qjob\n" + PRELUDE), Errors{});
}

TEST_F(JclScan, InstreamDataAndDelimiters) {
    check({
        {"//IN DD *\n/* not JCL\n", {}},
        {"//IN DD *\nDATA\n//OUT DD DUMMY\n", {}},
        // DLM: the DLM card ends the data and is a delimiter statement.
        {"//IN DD *,DLM=$$\nDATA\n/* DATA TOO\n$$\n//OUT DD DUMMY\n", {}},
        {"//IN DD DATA,DLM=$$\n// DATA\n/* DATA\n$$ END\n//OUT DD DUMMY\n", {}},
        // DD * ends at a // card even under DLM.
        {"//IN DD *,DLM=$$\nDATA\n//OUT DD DUMMY\n$$\n", {{6, "Column 1 must be a '/'."}}},
        // DD DATA without DLM keeps // cards as data.
        {"//IN DD DATA\n// DATA\n/*\n", {}},
        // A DD * in error takes no data: its cards are statements.
        {"//IN DD *,DISP=SHR\nDATA\n", {{3, "Key word DISP is not allowed with *."}, {4, "Column 1 must be a '/'."}}},
        {"//IN DD *\nDATA\n", {}},
        {"//OUT DD DUMMY,DLM=$$\n", {{3, "DLM value is invalid."}}},
        {"//IN DD *,DLM=$\n", {{3, "DLM value is invalid."}}},
    });
}

TEST_F(JclScan, DdNameAndPlacement) {
    // DD names have to be unique within a step only, so A may return under step T. A qualified
    // name such as STEP1.SYSIN is refused. A positional parameter in second place counts as one
    // too many, while behind two keywords it is reported as out of order. An unknown one is cut to
    // 20 characters in the message.
    check({
        {"//A DD\n", {{3, "Parameter field is required."}}},
        {"//STEP1.SYSIN DD DUMMY\n", {{3, "Invalid name field."}}},
        {"//LONGDDNAM DD DUMMY\n", {{3, "Invalid name field."}}},
        {"//JOBCAT DD DUMMY\n", {{3, "JOBCAT is not supported."}}},
        {"//STEPCAT DD DUMMY\n", {{3, "STEPCAT is not supported."}}},
        {"//JOBLIB DD DSN=A.B\n", {{3, "QEF636I MISPLACED JOBLIB DD STATEMENT"}}},
        {"//A DD DUMMY\n//A DD DUMMY\n", {{4, "Duplicate DD name"}}},
        {"//A DD DUMMY\n//T EXEC PGM=Y\n//A DD DUMMY\n", {}},
        {"//A DD FOO\n", {{3, "QEF643I UNIDENTIFIED POSITIONAL PARAMETER FOO ON THE DD STATEMENT"}}},
        {"//A DD ABCDEFGHIJKLMNOPQRSTUVWXYZ\n",
         {{3, "QEF643I UNIDENTIFIED POSITIONAL PARAMETER ABCDEFGHIJKLMNOPQRST ON THE DD STATEMENT"}}},
        {"//A DD *,DUMMY\n", {{3, "QEF640I EXCESSIVE NUMBER OF POSITIONAL PARAMETERS ON THE DD STATEMENT"}}},
        {"//A DD DSN=A,DUMMY\n", {{3, "QEF640I EXCESSIVE NUMBER OF POSITIONAL PARAMETERS ON THE DD STATEMENT"}}},
        {"//A DD DSN=A,DISP=SHR,DUMMY\n", {{3, "Positional parameters must precede key word parameters."}}},
        {"//A DD DYNAM\n", {}},
        {"//A DD DYNAM,DSN=A\n", {{3, "No other parameters are allowed  with DYNAM."}}},
        {"//A DD DUMMY\n// DD DYNAM\n", {{4, "Label field is required."}}},
        // DD DYNAM has no block: it neither counts as the step's first DD nor takes a name.
        {"//A DD DYNAM\n// DD DUMMY\n", {{4, "QEF617I NO NAME ON FIRST DD STATEMENT AFTER EXEC STATEMENT"}}},
        {"//A DD DYNAM\n//A DD DUMMY\n", {}},
        {"//A DD DUMMY\n// DD SYSOUT=A\n", {{4, "Name field is required."}}},
    });
    // Job-level DDs: only JOBLIB, with concatenations.
    check(
        {
            {"//A DD DUMMY\n//J JOB\n//S EXEC PGM=X\n", {{1, "QEF606I MISPLACED DD STATEMENT"}}},
            {"//J JOB\n//STEPLIB DD DSN=A.B\n//S EXEC PGM=X\n", {{2, "QEF606I MISPLACED DD STATEMENT"}}},
            {"//J JOB\n// DD DSN=A.B\n//S EXEC PGM=X\n", {{2, "QEF606I MISPLACED DD STATEMENT"}}},
            {"//J JOB\n//JOBLIB DD DSN=A.B\n// DD DSN=C.D\n//S EXEC PGM=X\n", {}},
            {"//J JOB\n//JOBLIB DD *\n//S EXEC PGM=X\n",
             {{2, "QEF643I UNIDENTIFIED POSITIONAL PARAMETER * ON THE DD STATEMENT"}}},
        },
        "");
}

TEST_F(JclScan, DdKeywords) {
    // Messages name a keyword by its full form, whatever was written: VOL appears as VOLUME and
    // DSN as DSNAME. One from a DCB list carries the prefix DCB=, and it clashes with the same
    // keyword outside the list. LRECL=X is a value of its own, but 0X is not. With * the record
    // and block lengths are allowed and RECFM is not.
    check({
        {"//A DD FOO=1\n", {{3, "QEF630I UNIDENTIFIED KEYWORD FOO ON THE DD STATEMENT"}}},
        {"//A DD VOL=SER=X\n", {{3, "QEF630I UNIDENTIFIED KEYWORD VOLUME ON THE DD STATEMENT"}}},
        {"//A DD LABEL=RETPD=5\n", {{3, "QEF630I UNIDENTIFIED KEYWORD LABEL ON THE DD STATEMENT"}}},
        {"//A DD DCB=(DISP=SHR)\n", {{3, "QEF630I UNIDENTIFIED KEYWORD DISP IN THE DCB= FIELD"}}},
        {"//A DD DCB=(FOO=1)\n", {{3, "QEF630I UNIDENTIFIED KEYWORD FOO IN THE DCB= FIELD"}}},
        {"//A DD DCB=(DCB=(RECFM=F))\n", {{3, "QEF630I UNIDENTIFIED KEYWORD DCB IN THE DCB= FIELD"}}},
        {"//A DD DSN=A,DSNAME=B\n", {{3, "Key word DSNAME is specified more than once."}}},
        {"//A DD RECFM=F,DCB=(LRECL=80,RECFM=F)\n", {{3, "Key word DCB=RECFM is specified more than once."}}},
        {"//A DD DCB=RECFM=F,DCB=LRECL=80\n", {{3, "Key word DCB is specified more than once."}}},
        {"//A DD DCB=(LRECL=X)\n", {}},
        {"//A DD DCB=(LRECL=0X)\n", {{3, "DCB=LRECL value is invalid."}}},
        {"//A DD DCB=()\n", {{3, "DCB value is invalid."}}},
        {"//A DD DCB=(A.B)\n", {{3, "DCB value is invalid."}}},
        {"//A DD DCB=X\n", {{3, "DCB value is invalid."}}},
        {"//A DD DATA,DISP=SHR\n", {{3, "Key word DISP is not allowed with DATA."}}},
        {"//A DD *,DCB=(RECFM=FB)\n", {{3, "Key word DCB=RECFM is not allowed with *."}}},
        {"//A DD *,DCB=(LRECL=80,BLKSIZE=800),BUFNO=2,DIAGNS=TRACE,\n//  DSN=&&IN,REFDD=*.S.B\n", {}},
    });

    // Accepted values, many at their upper limit. LRECL goes one higher than BLKSIZE, to 32761, or
    // to 16383K with the unit. EXPDT takes both a five-digit form and a year with a slash, with
    // days up to 366. SPACE and DISP may leave out leading parts, as in SPACE=(,,RLSE) and
    // DISP=(,,DELETE).
    const char *valid[] = {
        "ACCODE=A1",
        "AVGREC=K",
        "BFALN=D",
        "BFTEK=A",
        "BLKSIZE=32760",
        "BUFL=0",
        "BUFNO=255",
        "BUFOFF=L",
        "BUFOFF=99",
        "CCSID=1",
        "DATACLAS=DC",
        "DEN=4",
        "DIAGNS=TRACE",
        "DISP=OLD",
        "DISP=(MOD,CATLG,UNCATLG)",
        "DISP=(,KEEP)",
        "DISP=(NEW,PASS)",
        "DISP=(,,DELETE)",
        "DSN=A.B(+1)",
        "DSN=A.B(0)",
        "DSN=A-B.C",
        "DSN=*.S.X",
        "DSNTYPE=LIBRARY",
        "DSORG=POU",
        "EROPT=SKP",
        "EXPDT=99366",
        "EXPDT=2030/001",
        "EXPDT=1900/366",
        "FREE=CLOSE",
        "KEYLEN=255",
        "KEYOFF=32760",
        "LIKE=A.B",
        "LRECL=32761",
        "LRECL=16383K",
        "LRECL=X",
        "MGMTCLAS=MC",
        "NCP=99",
        "OPTCD=WAE",
        "OPTCD=QBCT",
        "OPTCD=J",
        "PROTECT=YES",
        "PRTSP=3",
        "RECFM=VBSTM",
        "RETPD=9999",
        "RKP=1",
        "SPACE=(TRK,1)",
        "SPACE=(CYL,(1,2,3),RLSE,CONTIG,ROUND)",
        "SPACE=(80,(0,0))",
        "SPACE=(,,RLSE)",
        "SPACE=(TRK,(1,,5),,ALX)",
        "STACK=2",
        "STORCLAS=SC",
        "TRTCH=NOCOMP",
        "UNIT=SYSALLDA",
        "UNIT=(SYSALLDA,59,DEFER)",
        "UNIT=(,P)",
        "UNIT=(,,DEFER)",
        "UNIT=AFF=DD1",
        "UNIT=3390",
        "UNIT=(3390,2)",
    };
    // Valid and invalid values go into one list and so into one run; a valid value is marked by an
    // empty keyword.
    std::vector<std::pair<std::string, std::string>> values;
    for (const char *value : valid) values.emplace_back(value, "");

    // The second field holds the keyword as the message shows it, to which dd_values() adds the
    // rest of the text. Words have to match in full: DELET and DE are too short for DELETE and
    // KEEPS is too long for KEEP. Lists made of commas alone, such as DISP=(,) and UNIT=(,,), are
    // refused, although some of their parts may be left out.
    const struct {
        const char *value;
        const char *message;
    } invalid[] = {
        {"ACCODE=1A", "ACCODE"},
        {"AVGREC=X", "AVGREC"},
        {"BFALN=X", "BFALN"},
        {"BFTEK=F", "BFTEK"},
        {"BLKSIZE=32761", "BLKSIZE"},
        {"BLKSIZE=-1", "BLKSIZE"},
        {"BLKSIZE=(1)", "BLKSIZE"},
        {"BUFL=32761", "BUFL"},
        {"BUFNO=256", "BUFNO"},
        {"BUFOFF=100", "BUFOFF"},
        {"CCSID=0", "CCSID"},
        {"DEN=5", "DEN"},
        {"DIAGNS=X", "DIAGNS"},
        {"DISP=(NEW,PASS,PASS)", "DISP"},
        {"DISP=KEEP", "DISP"},
        {"DISP=(NEW,DELET)", "DISP"},
        {"DISP=(NEW,KEEPS)", "DISP"},
        {"DISP=(NEW,DE)", "DISP"},
        {"DISP=(,,,)", "DISP"},
        {"DISP=(,)", "DISP"},
        {"DISP=(NEW,KEEP,DELETE,X)", "DISP"},
        {"DISP=(A=NEW)", "DISP"},
        {"DSN=1A.B", "DSNAME"},
        {"DSN=A..B", "DSNAME"},
        {"DSN=A.B(TOOLONGMEM)", "DSNAME"},
        {"DSN=NULLFILE(X)", "DSNAME"},
        {"DSN=*.A.B.C.D", "DSNAME"},
        {"DSNTYPE=PDSE", "DSNTYPE"},
        {"DSORG=DA", "DSORG"},
        {"EROPT=X", "EROPT"},
        {"EXPDT=99367", "EXPDT"},
        {"EXPDT=2030/367", "EXPDT"},
        {"EXPDT=2156/001", "EXPDT"},
        {"EXPDT=9901", "EXPDT"},
        {"FILEDATA=ASCII", "FILEDATA"},
        {"FREE=NOW", "FREE"},
        {"KEYLEN=256", "KEYLEN"},
        {"KEYOFF=32761", "KEYOFF"},
        {"LIKE=&&T", "LIKE"},
        {"LIKE=A.B(M)", "LIKE"},
        {"LRECL=32762", "LRECL"},
        {"LRECL=16384K", "LRECL"},
        {"LRECL=K", "LRECL"},
        {"NCP=100", "NCP"},
        {"OPTCD=AB", "OPTCD"},
        {"OPTCD=X", "OPTCD"},
        {"OPTCD=WAEFRW", "OPTCD"},
        {"PATH=''", "PATH"},
        {"PATH='A''B'", "PATH"},
        {"PROTECT=N", "PROTECT"},
        {"PRTSP=4", "PRTSP"},
        {"RECFM=FAB", "RECFM"},
        {"REFDD=S.X", "REFDD"},
        {"RETPD=10000", "RETPD"},
        {"RKP=32761", "RKP"},
        {"SPACE=TRK", "SPACE"},
        {"SPACE=(,1)", "SPACE"},
        {"SPACE=(,(0,1))", "SPACE"},
        {"SPACE=(TRK,(1,2,3,4))", "SPACE"},
        {"SPACE=(TRK,65536)", "SPACE"},
        {"SPACE=(TRK,1,FREE)", "SPACE"},
        {"SPACE=(TRK,1,,BIG)", "SPACE"},
        {"SPACE=(TRK,1,,,ROUNDUP)", "SPACE"},
        {"SPACE=(TRK,1,RLSE,CONTIG,ROUND,X)", "SPACE"},
        {"SPACE=(X,1)", "SPACE"},
        {"STACK=3", "STACK"},
        {"STORCLAS=TOOLONGSC", "STORCLAS"},
        {"TRTCH=X", "TRTCH"},
        {"UNIT=TOOLONGUN", "UNIT"},
        {"UNIT=(SYSDA,60)", "UNIT"},
        {"UNIT=(SYSDA,1,NODEFER)", "UNIT"},
        {"UNIT=(,,)", "UNIT"},
        {"UNIT=(AFF=DD1,1)", "UNIT"},
        {"UNIT=(SER=X)", "UNIT"},
        {"UNIT=sysda", "UNIT"},
        {"UNIT=(TOOLONGUN,1)", "UNIT"},
    };
    for (const auto &c : invalid) values.emplace_back(c.value, c.message);
    // One scan judges the whole table, so a failure here prints both complete lists; the line
    // number, less 3, is the index into the values as long as each takes one record.
    dd_values(values);

    // Twelve characters and sixty letters reach column 72, one column past the end of the field.
    // The statement is accepted as it stands and no continuation is expected.
    EXPECT_EQ(errors(PRELUDE + "//A DD PATH=" + std::string(60, 'p') + "\n"), Errors{});
}

TEST_F(JclScan, SysoutKeywords) {
    // Accepted values for printed output. A yes or no may be one letter or the full word. CHARS
    // takes up to four names. The COPIES groups are limited both in number, to eight, and in their
    // sum: (100,155) makes 255.
    const char *valid[] = {
        "SYSOUT=*",
        "SYSOUT=(A,INTRDR)",
        "SYSOUT=(,,STD1)",
        "SYSOUT=A,BURST=Y",
        "SYSOUT=A,BURST=NO",
        "SYSOUT=A,CHARS=(GT10,GB12,A,B)",
        "SYSOUT=A,COPIES=(2,(1,1,1,1,1,1,1,1))",
        "SYSOUT=A,COPIES=(,(100,155))",
        "SYSOUT=A,COPIES=255",
        "SYSOUT=A,DEST=(N1,USER1)",
        "SYSOUT=A,DEST=LOCAL",
        "SYSOUT=A,FCB=(STD,ALIGN)",
        "SYSOUT=A,FLASH=(OVL,255)",
        "SYSOUT=A,HOLD=YES",
        "SYSOUT=A,MODIFY=(M,4)",
        "SYSOUT=A,OUTLIM=16777215",
        "SYSOUT=A,SEGMENT=999999999",
        "SYSOUT=A,SPIN=UNALLOC",
        "SYSOUT=A,UCS=(PN,,VERIFY)",
        "SYSOUT=A,FREE=END",
        "SYSOUT=A,DSN=&&SPOOL",
    };
    std::vector<std::pair<std::string, std::string>> values;
    for (const char *value : valid) values.emplace_back(value, "");

    // Counterparts to the list above: a fifth CHARS name, a ninth COPIES group, and groups of 200
    // and 56 that add up to 256. YE and NOT show that a word is not matched by its beginning. DEST
    // as a list needs both parts, so (N1) fails although a plain name is accepted.
    const struct {
        const char *value;
        const char *keyword;
    } invalid[] = {
        {"SYSOUT=AB", "SYSOUT"},
        {"SYSOUT=(A,B,C,D)", "SYSOUT"},
        {"SYSOUT=(A,1W)", "SYSOUT"},
        {"SYSOUT=(A,,TOOLONG)", "SYSOUT"},
        {"SYSOUT=A,BURST=YE", "BURST"},
        {"SYSOUT=A,BURST=NOT", "BURST"},
        {"SYSOUT=A,CHARS=(A,B,C,D,E)", "CHARS"},
        {"SYSOUT=A,CHARS=TOOLONG", "CHARS"},
        {"SYSOUT=A,COPIES=256", "COPIES"},
        {"SYSOUT=A,COPIES=(2,(1,1,1,1,1,1,1,1,1))", "COPIES"},
        {"SYSOUT=A,COPIES=(2,(200,56))", "COPIES"},
        {"SYSOUT=A,DEST=(N1)", "DEST"},
        {"SYSOUT=A,FCB=(STD,X)", "FCB"},
        {"SYSOUT=A,FLASH=(OVL,256)", "FLASH"},
        {"SYSOUT=A,HOLD=X", "HOLD"},
        {"SYSOUT=A,MODIFY=(M,5)", "MODIFY"},
        {"SYSOUT=A,OUTLIM=16777216", "OUTLIM"},
        {"SYSOUT=A,SEGMENT=1000000000", "SEGMENT"},
        {"SYSOUT=A,SPIN=YES", "SPIN"},
        {"SYSOUT=A,UCS=(PN,FOLDS)", "UCS"},
        {"SYSOUT=A,CHKPT=X", "CHKPT"},
    };
    for (const auto &c : invalid) values.emplace_back(c.value, c.keyword);
    // SYSOUT=A stands in front of most of the keywords because several of them are refused without
    // it, and that error would hide the one under test.
    dd_values(values);
}

TEST_F(JclScan, PathKeywords) {
    // The path may be quoted or plain. PATHOPTS and PATHMODE take one name or a list, and PATHDISP
    // may leave out its first part.
    const char *valid[] = {
        "PATH='/tmp/f',PATHOPTS=(OWRONLY,OCREAT,OEXCL)",
        "PATH=/tmp/f,PATHOPTS=ORDWR",
        "PATH='/tmp/f',PATHMODE=(SIRUSR,SIWUSR,SIRWXG,SIXOTH)",
        "PATH='/tmp/f',PATHDISP=(,DELETE)",
        "PATH='/tmp/f',PATHDISP=DELETE",
        "PATH='/tmp/f',FILEDATA=BINARY,RECFM=VB,LRECL=100",
        "PATH='/dev/null',DSN=NULLFILE",
    };
    std::vector<std::pair<std::string, std::string>> values;
    for (const char *value : valid) values.emplace_back(value, "");
    // ORDWR and OWRONLY both set the access mode, so they cannot stand together. PATHDISP takes at
    // most two values, and CATLG is not one of them.
    const struct {
        const char *value;
        const char *keyword;
    } invalid[] = {
        {"PATH='/f',PATHOPTS=(ORDWR,OWRONLY)", "PATHOPTS"},  {"PATH='/f',PATHOPTS=(OREAD)", "PATHOPTS"},
        {"PATH='/f',PATHMODE=SIRALL", "PATHMODE"},           {"PATH='/f',PATHDISP=(KEEP,CATLG)", "PATHDISP"},
        {"PATH='/f',PATHDISP=(KEEP,KEEP,KEEP)", "PATHDISP"},
    };
    for (const auto &c : invalid) values.emplace_back(c.value, c.keyword);
    dd_values(values);

    // A path of 255 characters is the longest; the quoted value runs over several records,
    // each continuation resuming in column 16.
    const std::string head = "//A DD PATH='/";
    // Builds the statement for a path of the given length. The head already holds the slash, so
    // the rest is one character shorter.
    auto spanning = [&](size_t length) {
        std::string path(length - 1, 'p');
        // The head takes 14 columns, which leaves 57 for the path on the first record.
        size_t first = 71 - head.size();
        std::string jcl = head + path.substr(0, first) + "\n";
        // A continuation holds 56 characters, in columns 16 to 71. For 255 the remaining 254
        // letters split into 57, three times 56, and 29. The closing quote follows the last part,
        // so a length whose last part is a full 56 would push it into column 72 and does not suit
        // this helper.
        for (size_t pos = first; pos < path.size(); pos += 56)
            jcl += "//" + std::string(13, ' ') + path.substr(pos, 56) + (pos + 56 >= path.size() ? "'" : "") + "\n";
        return jcl;
    };
    EXPECT_EQ(errors(PRELUDE + spanning(255)), Errors{});
    // One character more has the same layout, 30 letters instead of 29 on the last record, so only
    // the length can cause the error.
    EXPECT_EQ(errors(PRELUDE + spanning(256)), (Errors{{3, "PATH value is invalid."}}));
}

TEST_F(JclScan, CrossKeywordRules) {
    // Each field is valid keyword by keyword and breaks a rule between two of them. The entries
    // without a message show what lifts a rule: DUMMY switches off the SYSOUT and PATH checks
    // shown here, and a DSNAME makes COPIES acceptable without SYSOUT. The message may name
    // another keyword than the one written, as with RKP=4, which is reported as KEYOFF. A member
    // name goes with DSORG=PO and a generation number does not.
    dd_rules({
        {"*,DSN=A.B", "SYSIN DSNAME value is invalid."},
        {"*,DSN=&&T(M)", "SYSIN DSNAME value is invalid."},
        {"SYSOUT=A,DCB=DSORG=PO", "Key word DSORG=PO is not allowed with SYSOUT."},
        {"SYSOUT=A,DSN=A.B", "SYSOUT DSNAME value is invalid."},
        {"SYSOUT=A,PATH='/f'", "Key word PATH is not allowed with SYSOUT."},
        {"DUMMY,SYSOUT=A,DSN=A.B", ""},
        {"PATH='/tmp/f',UNIT=SYSDA", "Key word UNIT is not allowed with PATH."},
        {"PATH='/tmp/f',DCB=(RECFM=F)", "Key word DCB is not allowed with PATH."},
        {"PATH='/tmp/f',DISP=SHR", "Key word DISP is not allowed with PATH."},
        {"PATH='/tmp/f',RKP=4", "Key word KEYOFF is not allowed with PATH."},
        {"PATH='/tmp/f',SPACE=(TRK,1)", "Key word SPACE is not allowed with PATH."},
        {"PATH='/tmp/f',DSORG=PS", "Key word DSORG is not allowed with PATH."},
        {"DUMMY,PATH='/tmp/f',UNIT=SYSDA", ""},
        {"DSN=A.B(M),DSORG=PS", "DSNAME value is invalid for DSORG=PS"},
        {"DSN=A.B(+1),DSORG=PO", "DSNAME value is invalid for DSORG=PO"},
        {"DSN=A.B(-1),DSNTYPE=LIBRARY", "DSNAME value is invalid for DSORG=PO"},
        {"DSN=A.B(M),PATH='/f'", "DSNAME value is invalid with PATH"},
        {"DSN=&&T,PATH='/f'", "DSNAME value is invalid with PATH"},
        {"DSN=A.B,PATH='/f',DSORG=PO", "Key word PATH is not allowed with DSORG=PO."},
        {"DSN=A.B,PATH='/f',DSNTYPE=PDS", "Key word PATH is not allowed with DSNTYPE=PDS."},
        {"DSN=A.B,DSNTYPE=LIBRARY,FILEDATA=TEXT", "Key word FILEDATA=TEXT is not allowed with DSNTYPE=LIBRARY."},
        {"DSN=A.B,DSNTYPE=LIBRARY,FILEDATA=BINDER", ""},
        {"SYSOUT=A,DISP=SHR", "Key word DISP is not allowed with SYSOUT."},
        {"SYSOUT=A,PROTECT=Y", "Key word PROTECT is not allowed with SYSOUT."},
        {"BURST=Y,DISP=SHR,DSN=A.B", "Key word DISP is not allowed with BURST."},
        {"CHARS=X,PROTECT=Y,DSN=A.B", "Key word PROTECT is not allowed with CHARS."},
        {"COPIES=2", "SYSOUT is required with COPIES."},
        {"FLASH=F", "SYSOUT is required with FLASH."},
        {"MODIFY=M", "SYSOUT is required with MODIFY."},
        {"DSN=A.B,COPIES=2", ""},
        {"DEST=N", "SYSOUT is required with DEST."},
        {"HOLD=Y", "SYSOUT is required with HOLD."},
        {"OUTLIM=1", "SYSOUT is required with OUTLIM."},
        {"SEGMENT=1", "SYSOUT is required with SEGMENT."},
        {"SPIN=NO", "SYSOUT is required with SPIN."},
        {"SYSOUT=A,CHKPT=EOV", "Key word CHKPT is not allowed with SYSOUT."},
        {"SYSOUT=A,DATACLAS=X", "Key word DATACLAS is not allowed with SYSOUT."},
        {"SYSOUT=A,DSNTYPE=PDS", "Key word DSNTYPE is not allowed with SYSOUT."},
        {"SYSOUT=A,EXPDT=99001", "Key word EXPDT is not allowed with SYSOUT."},
        {"SYSOUT=A,FILEDATA=TEXT", "Key word FILEDATA is not allowed with SYSOUT."},
        {"SYSOUT=A,LIKE=A.B", "Key word LIKE or DCB=dsn is not allowed with SYSOUT."},
        {"SYSOUT=A,RETPD=1", "Key word RETPD is not allowed with SYSOUT."},
        {"DSN=A.B,FCB=F,KEYOFF=1", "Key word RKP or KEYOFF is not allowed with FCB."},
        {"DSN=A.B,UCS=U,RKP=1", "Key word RKP or KEYOFF is not allowed with UCS."},
        {"DSN=A.B,UCS=U,PROTECT=Y", "Key word PROTECT is not allowed with UCS."},
        {"DSN=A.B,EXPDT=99001,RETPD=1", "Key word EXPDT is not allowed with RETPD."},
        {"DSN=A.B,LIKE=C.D,REFDD=*.S.X", "Key word LIKE or DCB=dsn is not allowed with REFDD or DCB=*.ddname."},
        {"SYSOUT=A,DSN=&&S,SEGMENT=1", "Key word SEGMENT is not allowed with DSNAME."},
        {"DSN=A.B,KEYLEN=8,TRTCH=C", "Key word TRTCH is not allowed with KEYLEN."},
        {"DSN=A.B,KEYLEN=8,STACK=1", "Key word STACK is not allowed with KEYLEN."},
        {"DSN=A.B,PATHOPTS=ORDWR", "PATH is required with PATHOPTS."},
        {"PATHMODE=SIRUSR", "PATH is required with PATHMODE."},
        {"PATHDISP=KEEP", "PATH is required with PATHDISP."},
        {"PATH='/f',DSN=A.B,PATHDISP=KEEP", "Key word PATHDISP is not allowed with DSNAME."},
    });
}

TEST_F(JclScan, Concatenations) {
    check({
        {"//A DD SYSOUT=*\n// DD DSN=A.B\n", {{4, "Invalid concatenation."}}},
        {"//A DD PATH='/tmp/f'\n// DD DSN=A.B\n", {{4, "Invalid concatenation."}}},
        {"//A DD DSN=A.B\n// DD PATH='/tmp/x'\n", {{4, "Invalid concatenation."}}},
        {"//A DD DSN=A.B\n// DD DSN=C.D\n// DD *\nDATA\n// DD DUMMY\n", {}},
    });
}

}  // namespace

namespace {

// Stands outside the fixture because its helpers write job.jcl and look for that name in the
// messages.
TEST(JclScanStdin, WithoutFileNameTheJclComesFromStandardInput) {
    testkit::ProductDir product;
    // The third argument is the text given to the program on standard input; no file name is
    // passed, just the option.
    testkit::RunResult result = product.run({"-scan"}, {}, "//J JOB\n//S EXEC PGM=X\n/X\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "\nQEF608I 1 ERROR FOUND IN /dev/stdin\n"
              "\n/dev/stdin(3): Column 2 must be either '/' or '*'.\n");
}

}  // namespace
