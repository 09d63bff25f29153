// Transcripts of scripted debugger sessions: zem2 runs DBGPROG under the stand-in nucleus with
// commands from standard input, ZEMXINIT and a CALL file, and standard output is compared line
// by line. Addresses in the expected text are written {+0E}: the program's load address plus an
// offset, as SHOW MAP reports the load address.
#include "guest_session.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <sstream>
#include <utility>
#include <vector>

namespace {

class DebuggerTranscript : public ::testing::Test {
protected:
    static void TearDownTestSuite() { guest::remove_work_dir(); }

    // The load address from a SHOW MAP line of DBGPROG (its size is 0x40).
    static uint64_t load_address(const std::string &out) {
        size_t at = out.find("    00000040");
        return at == std::string::npos || at < 8 ? 0 : std::stoull(out.substr(at - 8, 8), nullptr, 16);
    }

    // The expected text with every {+XX} replaced by the address base + XX.
    static std::string expand(std::string text, uint64_t base) {
        for (size_t at; (at = text.find("{+")) != std::string::npos;) {
            size_t end = text.find('}', at);
            char hex[20];
            std::snprintf(hex, sizeof hex, "%08" PRIX64,
                          uint64_t(base + std::stoull(text.substr(at + 2, end - at - 2), nullptr, 16)));
            text.replace(at, end + 1 - at, hex);
        }
        return text;
    }

    // The output without the blocks that TRACE prints before an instruction (an empty line, the
    // PSW, four lines of registers and the listing line): -v traces the first instruction and
    // the program's first instruction before the debugger stops.
    static std::string without_trace(const std::string &out) {
        std::istringstream in(out);
        std::string kept, line;
        for (int skip = 0; std::getline(in, line);) {
            if (skip) {
                skip--;
                continue;
            }
            if (line.empty() && in.peek() == 'P') {
                std::streampos at = in.tellg();
                std::string next;
                std::getline(in, next);
                if (next.rfind("PSW: ", 0) == 0) {
                    skip = 5;
                    continue;
                }
                in.seekg(at);
            }
            kept += line + "\n";
        }
        return kept;
    }

    // Standard output from the first prompt of a DBGPROG session under -v -k that must let the
    // program end normally.
    static std::string run_to_the_end(const std::string &input) {
        guest::Outcome o = guest::run("DBGPROG", "-v -k", input);
        EXPECT_EQ(o.status, 0) << o.errors;
        EXPECT_EQ(o.console.rfind("WTO: DBG DONE\nEND: 0 ", 0), 0u) << o.console;
        return guest::from_first_prompt(o.out);
    }

    static void expect_lines(const std::string &actual, const std::string &expected) {
        std::istringstream a(actual), e(expected);
        std::string line_a, line_e;
        for (int n = 1;; n++) {
            bool more_a = bool(std::getline(a, line_a)), more_e = bool(std::getline(e, line_e));
            if (!more_a && !more_e) return;
            ASSERT_EQ(line_a, line_e) << "line " << n << " of\n" << actual;
        }
    }
};

// Prompts, STEP, RUN to a break point, a watch point on a DSECT field based with USING, EQU
// symbols, an alias with parameters, HELP, QUIT and the errors of bad commands and operands.
TEST_F(DebuggerTranscript, SessionFromStandardInput) {
    const std::string input =
        "set trace off\n"
        "show map dbgprog\n"
        "step\n"
        "step\n"
        "set break counting\n"
        "show break\n"
        "run\n"
        "run\n"
        "show symbol rec.count\n"
        "set using rec record\n"
        "show symbol count\n"
        "set watch rec.count\n"
        "show watch\n"
        "run\n"
        "set equ top2 top+2\n"
        "set equ back rec.count-4 dynamic\n"
        "show equ\n"
        "show using rec\n"
        "drop using rec\n"
        "set break back\n"
        "set alias bw 2 \"set break =1;set watch =2 1\" \"Break and watch\"\n"
        "bw dbgprog+22 record\n"
        "show alias bw\n"
        "drop break 1\n"
        "drop watch 1\n"
        "run\n"
        "help run\n"
        "help xyz\n"
        "frobnicate\n"
        "set break (1\n"
        "set watch record 0\n"
        "drop break 5:2\n"
        "drop watch 9\n"
        "set\n"
        "run extra\n"
        "run\n"
        "step\n"
        "quit\n";
    const std::string out = run_to_the_end(input);
    expect_lines(out, expand(R"(zem2> zem2> Address     Size        Section Name
{+00}    00000040    TEXT
zem2> zem2> zem2> Break point #1 set at address 0x{+0E}, TEXT+000E
zem2> 1 : 0x{+0E} TEXT+000E (counting)
zem2> Break #1 at address 0x{+0E}, TEXT+000E (counting) ...
zem2> Break #1 at address 0x{+0E}, TEXT+000E (counting) ...
zem2> REC+0004 COUNT    DC FL4
zem2> DSECT 'rec' is based at 0x{+2C}
zem2> REC+0004 COUNT    DC FL4 at 0x{+30}
zem2> Watch point #1 set for 4 bytes at address 0x{+30}, TEXT+0030
zem2> 1 :    4 bytes at 0x{+30}, TEXT+0030 (rec.count)
zem2> Watch triggered by instruction at 0x{+0E}, TEXT+000E ...
Watch #1 for range of 4 bytes at 0x{+30}, TEXT+0030 (rec.count)
    4 bytes changed at 0x{+30}, TEXT+0030
zem2> EQU symbol 'top2' is defined at 0x{+02}
zem2> EQU symbol 'back' is defined as rec.count-4
zem2> back : rec.count-4
top2 : 0x{+02}
zem2> rec : 0x{+2C}
zem2> USING for DSECT 'rec' dropped.
zem2> Enclosing DSECT 'REC' does not have an active USING.
zem2> zem2> Break point #2 set at address 0x{+16}, TEXT+0016
Watch point #2 set for 1 byte at address 0x{+2C}, TEXT+002C
zem2> BW : set break =1;set watch =2 1
   2 parameters
   Help string: Break and watch
zem2> Break point #1 deleted.
zem2> Watch point #1 deleted.
zem2> Break #2 at address 0x{+16}, TEXT+0016 (dbgprog+22) ...
zem2>     RUN
    
    Lets the program continue until a break point, a watch point, the
    interrupt key or the end of the program stops it.
zem2> No help information found for "XYZ"
zem2> Undefined command "frobnicate".
zem2> syntax error - expected right parenethesis
zem2> Invalid watch size.
zem2> Invalid break identifier range.
zem2> Watch point #9 not set.
zem2> One of: .register, BASE, BREAK, CHAR, DWORD, EQU, EVENT, HALF, ITRACE, LOG, PSW, STGTRACE, TRACE, USING, WATCH or WORD must follow SET.
zem2> syntax error: remainder of command ignored.
Watch triggered by instruction at 0x{+16}, TEXT+0016 ...
Watch #2 for range of 1 byte at 0x{+2C}, TEXT+002C (record)
    1 byte changed at 0x{+2C}, TEXT+002C
zem2> Program ended, return code=0
stop> The program terminated and cannot be continued.
stop> )",
                             load_address(out)));
}

// The displays against DBGPROG stopped in its loop: DIS and DUMP with module names, SET WORD
// into the record, the instruction history with the branch back, SHOW of one register.
TEST_F(DebuggerTranscript, DisplaysOfTheProgramInItsLoop) {
    const std::string input =
        "set trace off\n"
        "show map dbgprog\n"
        "set break counting\n"
        "run\n"
        "run\n"
        "dis counting 3\n"
        "dump record 12\n"
        "set word 0x12345678 record 2\n"
        "dump record 12\n"
        "show itrace 2\n"
        "set .r3 5\n"
        "drop break *\n"
        "run\n"
        "quit\n";
    const std::string out = run_to_the_end(input);
    expect_lines(out, expand(R"(zem2> zem2> Address     Size        Section Name
{+00}    00000040    TEXT
zem2> Break point #1 set at address 0x{+0E}, TEXT+000E
zem2> Break #1 at address 0x{+0E}, TEXT+000E (counting) ...
zem2> Break #1 at address 0x{+0E}, TEXT+000E (counting) ...
zem2> {+0E} TEXT+000E:  5030 2004      ST    3,4(0,2)
{+12} TEXT+0012:  4630 C008      BCT   3,8(0,12)
{+16} TEXT+0016:  92C4 2000      MVI   0(2),196
zem2> {+2C} TEXT+002C: 00000000 00000003 000C0000           ............
zem2> zem2> {+2C} TEXT+002C: 12345678 12345678 000C0000           ............
zem2> {+0E} TEXT+000E ST    3,4(0,2)
{+12} TEXT+0012 BCT   3,8(0,12) -> {+0E} TEXT+000E
zem2> zem2> Break point #1 deleted.
zem2> Program ended, return code=0
stop> )",
                             load_address(out)));
}

// The ESA/390 emulators: their prompt, 32-bit register lines "R00: 0x00000000" four to a line,
// the 8-byte PSW, no SET DWORD, and the 32-bit value in a store's range message.
TEST_F(DebuggerTranscript, LayoutsOfTheLevelOneAndZeroEmulators) {
    const std::string input =
        "set trace off\n"
        "set break counting\n"
        "run\n"
        "show regs\n"
        "show cregs\n"
        "show psw\n"
        "set dword 1 .r2\n"
        "set half 70000 .r2\n"
        "dis counting 1\n"
        "drop break *\n"
        "run\n"
        "quit\n";
    // Four items "R00: 0x00000000" (or "CR00: ...") of the given first number, two blanks apart.
    auto register_line = [](const std::string &line, const char *prefix, int first) {
        std::string expected;
        for (int r = first; r < first + 4; r++) {
            char item[40];
            std::snprintf(item, sizeof item, "%s%s%02d: 0x", r == first ? "" : "  ", prefix, r);
            expected += item;
            size_t at = expected.size();
            if (line.size() < at + 8 || line.compare(0, at, expected) != 0) return false;
            for (size_t i = at; i < at + 8; i++)
                if (!std::isxdigit(static_cast<unsigned char>(line[i])) || std::islower(line[i])) return false;
            expected += line.substr(at, 8);
        }
        return line == expected;
    };
    for (auto [emulator, prompt] : {std::pair{ZEM1_PATH, "zem1> "}, std::pair{ZEM0_PATH, "zem0> "}}) {
        SCOPED_TRACE(prompt);
        guest::Outcome o = guest::run("DBGPROG", "-v -k", input, nullptr, emulator);
        EXPECT_EQ(o.status, 0) << o.errors;
        std::string out = o.out.substr(std::min(o.out.find(prompt), o.out.size()));
        std::istringstream lines(out);
        std::vector<std::string> got;
        for (std::string line; std::getline(lines, line);) {
            while (line.rfind(prompt, 0) == 0) line.erase(0, 6);
            got.push_back(line);
        }
        ASSERT_EQ(got.size(), 17u) << out;
        const uint64_t base = std::stoull(got[0].substr(got[0].find("0x") + 2, 8), nullptr, 16) - 0x0E;
        EXPECT_EQ(got[0], expand("Break point #1 set at address 0x{+0E}, TEXT+000E", base));
        EXPECT_EQ(got[1], expand("Break #1 at address 0x{+0E}, TEXT+000E (counting) ...", base));
        for (int i = 0; i < 4; i++) {
            EXPECT_TRUE(register_line(got[2 + i], "R", 4 * i)) << got[2 + i];
            EXPECT_TRUE(register_line(got[6 + i], "CR", 4 * i)) << got[6 + i];
        }
        char psw_word[20];
        std::snprintf(psw_word, sizeof psw_word, "%08" PRIX64, uint64_t(0x80000000u | (base + 0x0E)));
        EXPECT_EQ(
            got[10],
            expand(std::string("PSW: 00890000 ") + psw_word + " CC=0 MASK=0 AMODE=31 ADDRESS={+0E} TEXT+000E", base));
        EXPECT_EQ(got[11],
                  "One of: .register, BASE, BREAK, CHAR, EQU, EVENT, HALF, ITRACE, LOG, PSW, STGTRACE, "
                  "TRACE, USING, WATCH or WORD must follow SET.");
        EXPECT_EQ(got[12], "Value 70000 (0x00011170) too large for 2-byte store.");
        EXPECT_EQ(got[13], expand("{+0E} TEXT+000E:  5030 2004      ST    3,4(0,2)", base));
        EXPECT_EQ(got[14], "Break point #1 deleted.");
        EXPECT_EQ(got[15], "Program ended, return code=0");
    }
}

// ZEMXINIT defines a load event and continues; the event's commands run at the load; a CALL
// file with parameters runs, stops the program with RUN and goes on at the next stop; its
// errors are shown with the file's name and line. A second CALL without parameters leaves the
// variables empty.
TEST_F(DebuggerTranscript, SessionFromZemxinitAndCallFile) {
    std::ofstream(guest::work_dir() + "/cmds.txt") << "rem a file of commands: =0 with =1 and =2\n"
                                                      "set break =1\n"
                                                      "show \"==1 is =1\", =2\n"
                                                      "nosuch =1\n"
                                                      "run\n"
                                                      "show \"back in =0 at line 6\"\n"
                                                      "run\n"
                                                      "drop break *\n";
    guest::Outcome o = guest::run(
        "DBGPROG", "-v -K",
        "set trace off\ncall \"cmds.txt\" counting \"x y\"\ncall \"cmds.txt\"\nshow \"after the call\"\nrun\nquit\n",
        "set trace off;set event load dbg* do \"show \"\"loaded =1 as event =0\"\";show map\";run");
    EXPECT_EQ(o.status, 0) << o.errors;
    EXPECT_EQ(o.console.rfind("WTO: DBG DONE\nEND: 0 ", 0), 0u) << o.console;
    const std::string out = without_trace(o.out);
    expect_lines(out, expand(R"(LOAD DBG* event 1 set.
Event 1 triggered for LOAD DBGPROG
loaded DBGPROG as event 1
Module      Address     Size
DBGPROG     {+00}    00000040
zem2> zem2> Break point #1 set at address 0x{+0E}, TEXT+000E
=1 is counting
x y

cmds.txt(4): nosuch counting
Undefined command "nosuch".
back in cmds.txt at line 6
Break #1 at address 0x{+0E}, TEXT+000E (counting) ...
Break point #1 deleted.
zem2> 
cmds.txt(2): set break 
syntax error - expected left paren, id or number
=1 is 

cmds.txt(4): nosuch 
Undefined command "nosuch".
Program ended, return code=0
back in cmds.txt at line 6

cmds.txt(7): run
The program terminated and cannot be continued.
No active break points.
stop> after the call
stop> The program terminated and cannot be continued.
stop> )",
                             load_address(out)));
}

// The same commands give the same transcript from standard input, from ZEMXINIT and from a
// CALL file.
TEST_F(DebuggerTranscript, OneScriptThreeWays) {
    const std::string commands[] = {"set trace off", "set break counting", "run", "show break", "drop break *", "run"};
    std::string lines, joined;
    for (const std::string &c : commands) {
        lines += c + "\n";
        joined += (joined.empty() ? "" : ";") + c;
    }
    std::ofstream(guest::work_dir() + "/script.txt") << lines;
    guest::Outcome typed = guest::run("DBGPROG", "-v -k", lines);
    guest::Outcome initial = guest::run("DBGPROG", "-v -k", "", joined.c_str());
    guest::Outcome called = guest::run("DBGPROG", "-v -k", "call \"script.txt\"\n");
    auto without_prompts = [](std::string out) {
        for (const char *prompt : {"zem2> ", "stop> "})
            for (size_t at; (at = out.find(prompt)) != std::string::npos;) out.erase(at, 6);
        return without_trace(out);
    };
    const std::string expected = without_prompts(typed.out);
    EXPECT_NE(expected.find("Break #1 at address"), std::string::npos) << expected;
    EXPECT_NE(expected.find("Program ended, return code=0"), std::string::npos) << expected;
    EXPECT_EQ(without_prompts(initial.out), expected);
    EXPECT_EQ(without_prompts(called.out), expected);
}

}  // namespace

namespace {

// The instruction-history ring: nothing in batch mode however large -t is; outside batch mode a
// size above the maximum is cut with a warning.
TEST(HistoryRing, BatchModeHasNoneAndLargeSizesAreCut) {
    guest::Outcome batch = guest::run("DBGPROG", "-B -k -t 100000000", "");
    EXPECT_EQ(batch.status, 0) << batch.errors;
    EXPECT_EQ(batch.errors, "");
    guest::Outcome cut = guest::run("DBGPROG", "-b -k -t 100000000", "");
    EXPECT_EQ(cut.status, 0) << cut.errors;
    EXPECT_EQ(cut.errors,
              "Warning: Instruction history of 100000000 entries is above the maximum; 1000000 are kept.\n");
    guest::remove_work_dir();
}

}  // namespace
