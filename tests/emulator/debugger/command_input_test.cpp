// The debugger's command input in-process: cutting lines at ';', the = variables, reading from
// the terminal and from command strings, and the dispatch of a command line.
#include "emulator/debugger/command_input.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/debugger/aliases.h"
#include "emulator/debugger/lexer.h"
#include "emulator/debugger/operator_commands.h"
#include "emulator/debugger/prompt.h"
#include "tests/emulator/cpu/bare_machine.h"

namespace {

// Exercises the command input from its smallest piece upwards. Tables of cases first check cutting
// and variable substitution as plain string functions. A fixture then puts a memory stream in
// place of the terminal and reads commands from it, and a second fixture built on that one
// executes lines and compares what they print and return. The run state, aliases, command strings
// and operator command slots outlive a single call, so tests set the run state they need and clear
// what they define before they end.
TEST(SplitCommandLine, CutsAtTheFirstCommandEndingSemicolon) {
    struct Case {
        const char *line;
        // Index of the ';' after which another command follows, or -1 when nothing is left to run.
        // In "show break ; run" the ';' is at 11 and the blank before it is trimmed from the head.
        // A doubled ';' starts a comment, so the rest of "run;;show break" is dropped, and a
        // quoted ';' does not cut: `show "a;b"` is 10 characters, so the cut is at 10. Only
        // lower-case "rem" as a whole word swallows the line here; "REM x;run" is cut at 5 like
        // any other command.
        int result;
        const char *head;
    } cases[] = {
        {"show break", -1, "show break"},
        {"show break ; run", 11, "show break"},
        {"run;;show break", -1, "run"},
        {";run", 0, ""},
        {"show \"a;b\";run", 10, "show \"a;b\""},
        {"rem x;run", -1, ""},
        {"rem", -1, ""},
        {"remark;run", 6, "remark"},
        {"REM x;run", 5, "REM x"},
    };
    for (const Case &c : cases) {
        std::string line = c.line;
        EXPECT_EQ(split_command_line(line), c.result) << c.line;
        EXPECT_EQ(line, c.head) << c.line;
    }
}

TEST(SubstituteVariables, ReplacesParametersEnvironmentAndSysdir) {
    setenv("ZEMDBG_TEST_VAR", "value", 1);
    // With SYSDIR out of the environment, the expected /opt/product/ can only come from
    // set_program_directory.
    unsetenv("SYSDIR");
    set_program_directory("/opt/product/");
    param_frame frame;
    // Parameter 0 is the file name, and =1 and =2 are the operands, quotes included. A parameter
    // that was not given, such as =3 or =9999, becomes nothing, as does an unknown name. "=="
    // leaves one "=", a '.' after a name ends it and disappears, and a "=" with no name behind it
    // stays as it is.
    frame.params = {"file.txt", "one", "\"two words\""};
    struct Case {
        const char *line, *result;
    } cases[] = {
        {"show =1 =2 =0", "show one \"two words\" file.txt"},
        {"a==1", "a=1"},
        {"=3=9999 end", " end"},
        {"=ZEMDBG_TEST_VAR.x", "valuex"},
        {"=NO_SUCH_VARIABLE_X|", "|"},
        {"call \"=sysdir.help/x\"", "call \"/opt/product/help/x\""},
        {"= =+ 5", "= =+ 5"},
    };
    for (const Case &c : cases) {
        std::string line = c.line;
        substitute_variables(line, &frame);
        EXPECT_EQ(line, c.result) << c.line;
    }
    // The directory is kept outside this test, so the path is cleared before other tests run in
    // the same process.
    set_program_directory("");
}

TEST(SubstituteVariables, StopsBeforeTheLineGrowsTooLong) {
    param_frame frame;
    // The first =1 turns the 8 characters into 8 - 2 + 600 = 606, which still fits. The second
    // would make 606 - 2 + 600 = 1204, so substitution stops there and leaves the remaining
    // variables as typed.
    frame.params = {"x", std::string(600, 'a')};
    std::string line = "=1 =1 =1";
    ::testing::internal::CaptureStdout();
    substitute_variables(line, &frame);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Command line overflow during variable substitution.\n");
    EXPECT_EQ(line, std::string(600, 'a') + " =1 =1");
}

// Reading from a terminal stream (not a real terminal here) and from command strings.
class ReadCommandLine : public BareMachine {
protected:
    // Can be called again within a test, as the loop over alias cases does. The ASSERT inside
    // returns only from this function, not from the test that called it.
    void start(const std::string &typed) {
        if (terminal) {
            // The reader is pointed at stdin before the old stream is closed, so that it never
            // holds a closed FILE.
            input_start(stdin, "<stdin>");
            std::fclose(terminal);
        }
        // fmemopen reads this buffer in place, so the text is replaced only after the old stream
        // is closed, and it lives in the fixture rather than in a local.
        text = typed;
        // fmemopen may refuse a size of zero, so an empty terminal is /dev/null, which is at its
        // end at once.
        terminal = text.empty() ? std::fopen("/dev/null", "r") : fmemopen(text.data(), text.size(), "r");
        ASSERT_NE(terminal, nullptr);
        input_start(terminal, "<stdin>");
        run_ctl.run_state = RUN_RUNNING;
    }
    // The same order as in start: the reader lets go of the stream before it is closed, and the
    // machine goes last.
    void TearDown() override {
        input_start(stdin, "<stdin>");
        if (terminal) std::fclose(terminal);
        BareMachine::TearDown();
    }
    // Owned by the fixture; null until start has run.
    std::FILE *terminal = nullptr;
    std::string text;
};

TEST_F(ReadCommandLine, PromptsRepeatsAndQuitsAtTheEnd) {
    start("show break; show watch\n\n  run  \n");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(read_command_line(), "show break");
    EXPECT_EQ(read_command_line(), "show watch");  // the rest of the line comes before the prompt
    EXPECT_EQ(read_command_line(), "show break");  // an empty line repeats the whole line
    EXPECT_EQ(read_command_line(), "show watch");
    // Only the prompt changes with the ended program, from "zem2> " to "stop> "; lines are read as
    // before.
    run_ctl.run_state = RUN_ENDED;
    EXPECT_EQ(read_command_line(), "run");
    EXPECT_EQ(read_command_line(), "quit");
    EXPECT_EQ(read_command_line(), "quit");
    // Seven reads but four prompts: the two second halves of a line print none, nor does the
    // second "quit", since the end of the terminal is already known.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "zem2> zem2> stop> stop> ");
}

TEST_F(ReadCommandLine, LongLinesAreCutWithAMessage) {
    // The longest line kept is 1023 characters; 1024 is the first length that is cut.
    const std::string fits(1023, 'a'), too_long(1024, 'b');
    // The explicit length 9 keeps the null byte, at which a plain C string would end. The last
    // line has no newline, so the cut is also tried where the input ends.
    start(std::string("nul\0byte\n", 9) + fits + "\n" + too_long + "\nnext\n" + too_long);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(read_command_line(), std::string("nul\0byte", 8));
    EXPECT_EQ(read_command_line(), fits);
    EXPECT_EQ(read_command_line(), std::string(1023, 'b'));
    // The 1024th character was discarded with its line and does not come back as a command of its
    // own.
    EXPECT_EQ(read_command_line(), "next");
    EXPECT_EQ(read_command_line(), std::string(1023, 'b'));
    EXPECT_EQ(read_command_line(), "quit");
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "zem2> zem2> zem2> Command line overflow, remainder of line ignored.\nzem2> zem2> "
              "Command line overflow, remainder of line ignored.\nzem2> ");
}

TEST_F(ReadCommandLine, CommandStringsComeFirstAndKeepTheirFrame) {
    start("from the terminal\n");
    auto frame = std::make_shared<param_frame>();
    frame->name = "EVENT";
    frame->line = 7;
    frame->params = {"7", "PROG"};
    push_param_frame(frame);
    // Leading blanks go, =1 is taken from the frame given with the string ("PROG"), and ";;" drops
    // the rest.
    push_command_string("  show =1;;ignored", frame);
    // A string that starts with ';' yields no command: neither read below returns it.
    push_command_string("; a comment", nullptr);
    EXPECT_EQ(read_command_line(), "show PROG");
    EXPECT_EQ(current_source_name(), "EVENT");
    EXPECT_EQ(current_source_line(), 7u);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(read_command_line(), "from the terminal");
    EXPECT_EQ(current_source_name(), "");
    // Once the strings are used up, the frame is gone too, and the terminal has neither a name nor
    // parameters.
    EXPECT_EQ(current_frame(), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "zem2> ");
}

// Command lines through execute_command.
class ExecuteCommand : public ReadCommandLine {
protected:
    // Returns what the line printed and checks the result of execute_command: 2 where the program
    // is to go on (RUN, STEP, an operator command), 1 for QUIT, 0 where the debugger reads the
    // next command. The capture ends before the check, so that a failure message does not land in
    // the captured text.
    std::string execute(const std::string &line, int expected) {
        ::testing::internal::CaptureStdout();
        clear_echo();  // as reading a line does
        int result = execute_command(line);
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, expected) << line;
        return out;
    }
};

TEST_F(ExecuteCommand, RunStepQuitAndTheirErrors) {
    start("");
    EXPECT_EQ(execute("run", 2), "");
    EXPECT_EQ(run_ctl.run_state, RUN_RUNNING);
    EXPECT_EQ(execute("step", 2), "");
    EXPECT_EQ(run_ctl.run_state, RUN_STEP);
    // The surplus word is reported, yet RUN still takes effect: the state goes from RUN_STEP back
    // to RUN_RUNNING and the result is 2.
    EXPECT_EQ(execute("run now", 2), "\ncommand: run now\nsyntax error: remainder of command ignored.\n");
    EXPECT_EQ(run_ctl.run_state, RUN_RUNNING);
    run_ctl.run_state = RUN_ENDED;
    EXPECT_EQ(execute("step", 0), "\ncommand: step\nThe program terminated and cannot be continued.\n");
    EXPECT_EQ(execute("REM ignored ; words", 0), "");
    EXPECT_EQ(execute("5", 0), "\ncommand: 5\nsyntax error: remainder of command ignored.\n");
    EXPECT_EQ(execute("xyzzy 1", 0), "\ncommand: xyzzy 1\nUndefined command \"xyzzy\".\n");
    EXPECT_EQ(execute("quit", 1), "");
    EXPECT_EQ(run_ctl.run_state, RUN_QUIT);
}

TEST_F(ExecuteCommand, CallChecksItsOperands) {
    start("");
    EXPECT_EQ(execute("call x", 0), "\ncommand: call x\nExpected a quoted file name after CALL.\n");
    EXPECT_EQ(execute("call \"/nonexistent/x\" a", 0),
              "\ncommand: call \"/nonexistent/x\" a\nCan't open file \"/nonexistent/x\" for call: No such file or "
              "directory.\n");
    // The quotes of all operands are checked before the file is opened, so the complaint is about
    // the quote and not about "f".
    EXPECT_EQ(execute("call \"f\" \"open", 0), "\ncommand: call \"f\" \"open\nMissing closing quote.\n");
    EXPECT_EQ(execute("call \"f\" a\"b", 0), "\ncommand: call \"f\" a\"b\nUnexpected \" character.\n");
    EXPECT_EQ(execute("call \"f\" \"a\"b", 0), "\ncommand: call \"f\" \"a\"b\nUnexpected \" character.\n");
    // A file that is being read cannot be called again.
    char name[] = "/tmp/zemcallXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    // CALL opens the file and leaves it open until it has been read to its end, which is why the
    // same call fails next.
    EXPECT_EQ(execute(std::string("call \"") + name + "\"", 0), "");
    EXPECT_EQ(execute(std::string("call \"") + name + "\"", 0),
              std::string("\ncommand: call \"") + name + "\"\nFile \"" + name + "\" is already open.\n");
    EXPECT_EQ(read_command_line(), "quit");  // the empty file ends, then the (empty) terminal
    std::remove(name);
}

TEST_F(ExecuteCommand, AnAliasThatCallsItselfStopsAfterSixteenExpansions) {
    start("");
    EXPECT_EQ(execute("set alias loop1 \"loop1\"", 0), "");
    EXPECT_EQ(execute("loop1", 0), "\ncommand: loop1\nAlias command may be recursively defined.\n");
    EXPECT_EQ(execute("set alias step \"x\"", 0),
              "\ncommand: set alias step \"x\"\n'step' is the name of a debugger command and cannot be redefined as "
              "an ALIAS.\n");
    EXPECT_EQ(execute("set alias two 2 \"show =1\"", 0), "");
    EXPECT_EQ(execute("two a", 0), "\ncommand: two a\nTWO command requires 2 parameters.\n");
    // TWO takes two parameters: =1 is "a b" with its quotes, c is accepted but unused, and the
    // surplus d is appended to the body. SHOW therefore prints the text first and then rejects d.
    EXPECT_EQ(execute("two \"a b\" c d", 0),
              "a b\n\ncommand: show \"a b\" d\nsyntax error: remainder of command ignored.\n");
    EXPECT_EQ(execute("drop alias *", 0), "ALIAS command 'LOOP1' dropped.\nALIAS command 'TWO' dropped.\n");
    EXPECT_EQ(execute("drop alias *", 0), "No ALIAS commands are currently defined.\n");
}

// The expansions that one line read gives rise to, its own and those of the strings it pushes,
// share one budget: an alias that feeds itself ends with one message, the pending strings of that
// line are dropped (not those of the line below it, nor the file's next line), and reading goes
// on. Wide but finite use of aliases on one line still runs. The line stands in a CALL file that
// the terminal's line calls before a command of its own.
TEST_F(ExecuteCommand, AliasExpansionsOfOneLineShareOneBudget) {
    const std::string many = [] {
        std::string line = "x";
        for (int i = 1; i < 40; i++) line += ";x";
        return line;
    }();
    struct Case {
        const char *what;
        const char *alias;  // SET ALIAS operands
        std::string line;
        int messages;  // "Alias command may be recursively defined."
        // -1 where the number depends on how far the expansions get before the budget ends; it is
        // then not checked.
        int shown;     // lines "x" the aliases print
    } cases[] = {
        {"two copies of itself", "a \"a;a\"", "a", 1, 0},
        {"itself after a command", "a \"show \"\"x\"\";a\"", "a", 1, -1},
        {"itself as the rest of the line", "a \"show \"\"x\"\"\"", "a;a;a", 0, 3},
        {"forty uses on one line", "x \"show \"\"x\"\"\"", many, 0, 40},
    };
    char file[] = "/tmp/zembudgetXXXXXX";
    const int fd = mkstemp(file);
    ASSERT_GE(fd, 0);
    close(fd);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary stream is destroyed at the end of the statement, which writes out and
        // closes the file before CALL opens it. Each case overwrites the text of the one before.
        std::ofstream(file) << c.line << "\nshow \"file goes on\"\n";
        start(std::string("call \"") + file + "\";show \"pending\"\nshow \"next\"\n");
        EXPECT_EQ(execute(std::string("set alias ") + c.alias, 0), "");
        ::testing::internal::CaptureStdout();
        int lines = 0;
        // The bound of 2000 lines turns an alias that never ends into a failure instead of a hang.
        for (std::string line; (line = read_command_line()) != "quit" && lines < 2000; lines++) execute_command(line);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_LT(lines, 2000);
        auto count = [&out](const std::string &text) {
            int n = 0;
            for (size_t at = 0; (at = out.find(text, at)) != std::string::npos; at += text.size()) n++;
            return n;
        };
        EXPECT_EQ(count("Alias command may be recursively defined."), c.messages) << out;
        if (c.shown >= 0) {
            EXPECT_EQ(count("x\n"), c.shown) << out;
        }
        // One each from the file's next line, the rest of the terminal's line and the terminal's
        // next line: dropping the alias's strings must neither lose nor repeat them.
        for (const char *text : {"file goes on\n", "pending\n", "next\n"}) EXPECT_EQ(count(text), 1) << out;
        execute("drop alias *", 0);
    }
    std::remove(file);
}

TEST_F(ExecuteCommand, OperatorCommandsFillTheRingUntilTheNucleusTakesThem) {
    start("");
    const uint32_t number = define_builtin_alias("opcmd", "command");
    EXPECT_EQ(execute("opcmd  D T,A=1", 2), "");
    ASSERT_NE(run_ctl.pending_tail, nullptr);
    EXPECT_EQ(run_ctl.pending_tail->kind, PENDING_SERVICE_SIGNAL);
    uint8_t parameter[4];
    // The parameter is big-endian as the program sees it, so it is taken apart by bytes: the slot
    // in the first two, the number of the alias in the last two.
    std::memcpy(parameter, &run_ctl.pending_tail->parameter, 4);
    const uint32_t slot = uint32_t(parameter[0]) << 8 | parameter[1];
    EXPECT_EQ(uint32_t(parameter[2]) << 8 | parameter[3], number);
    ASSERT_NE(get_operator_command(slot), nullptr);
    EXPECT_STREQ(get_operator_command(slot), "D T,A=1");
    // With the command above, these 511 fill all 512 slots, so the next one is refused.
    for (int i = 1; i < 512; i++) execute("opcmd more", 2);
    EXPECT_EQ(execute("opcmd y", 0),
              "\ncommand: opcmd y\nToo many pending external interruptions - command ignored.\n");
    free_operator_command(slot);
    free_operator_command(600);  // not a slot: ignored
    EXPECT_EQ(get_operator_command(600), nullptr);
    EXPECT_EQ(execute("opcmd z", 2), "");
    // The freed slot was the only one free, so the new command must land in it.
    EXPECT_STREQ(get_operator_command(slot), "z");
    run_ctl.run_state = RUN_ENDED;
    EXPECT_EQ(execute("opcmd w", 0),
              "\ncommand: opcmd w\nThe command cannot be executed because the program has terminated.\n");
    // Empties the ring for the tests that follow.
    for (uint32_t i = 0; i < 512; i++) free_operator_command(i);
}

}  // namespace
