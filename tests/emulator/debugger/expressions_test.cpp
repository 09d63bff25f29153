// The debugger's lexer and expressions in-process on the bare machine.
#include "emulator/debugger/expressions.h"

#include <gtest/gtest.h>

#include "emulator/debugger/command_input.h"
#include "emulator/debugger/lexer.h"
#include "emulator/debugger/prompt.h"
#include "tests/emulator/cpu/bare_machine.h"

namespace {

// Each test loads one line of text into the lexer and reads tokens from it. The result is a
// returned kind plus fields of the global lex, so those fields must be checked before the next
// token is read.
class DebuggerLexer : public BareMachine {
protected:
    void TearDown() override {
        // lex outlives a test, and the number tests switch its base to 16. Without this reset, a
        // later test that writes plain decimal numbers would depend on the order in which tests
        // run.
        lex.base = 10;
        BareMachine::TearDown();
    }
    // The first token of the text in the mode, and what the lexer printed.
    int token(const std::string &text, std::string *printed = nullptr, int mode = MODE_PLAIN) {
        lexer_set_line(text);
        ::testing::internal::CaptureStdout();
        int t = next_token_in_mode(mode);
        std::string out = ::testing::internal::GetCapturedStdout();
        // The string is overwritten, not appended to, so one variable can serve several calls and
        // holds only the last call's output.
        if (printed) *printed = out;
        return t;
    }
};

TEST_F(DebuggerLexer, NumbersInBothBases) {
    // A number must start with a digit: in base 16, FF is an identifier while 0FF is 255. The
    // prefixes 0x and 0t override the base, and a prefix with no valid digit after it is invalid.
    // The letter e depends on the base: 1e3 is a float in base 10 but 0x1E3 in base 16, and 12e
    // without exponent digits is the integer 12.
    struct Case {
        int base;
        const char *text;
        int kind;
        uint64_t value;
    } cases[] = {
        {16, "10", TOKEN_INTEGER, 16},  {16, "0t10", TOKEN_INTEGER, 10}, {10, "0x10", TOKEN_INTEGER, 16},
        {10, "10", TOKEN_INTEGER, 10},  {16, "FF", TOKEN_IDENTIFIER, 0}, {16, "0FF", TOKEN_INTEGER, 255},
        {10, "1e3", TOKEN_FLOAT, 0},    {10, "1.5", TOKEN_FLOAT, 0},     {16, "1e3", TOKEN_INTEGER, 0x1E3},
        {10, "12e", TOKEN_INTEGER, 12}, {10, "0x", TOKEN_INVALID, 0},    {10, "0tA", TOKEN_INVALID, 0},
    };
    for (const Case &c : cases) {
        lex.base = c.base;
        std::string printed;
        EXPECT_EQ(token(c.text, &printed), c.kind) << c.text;
        if (c.kind == TOKEN_INTEGER) {
            EXPECT_EQ(lex.integer, c.value) << c.text;
        }
    }
    std::string printed;
    lex.base = 10;
    // This is 2^64, one more than fits. The lexer saturates to UINT64_MAX instead of wrapping to
    // 0, and still returns an integer token, so only the printed warning tells the two apart.
    EXPECT_EQ(token("18446744073709551616", &printed), TOKEN_INTEGER);
    EXPECT_EQ(lex.integer, UINT64_MAX);
    EXPECT_NE(printed.find("warning - constant value too large to represent, truncated to 0xFFFFFFFF FFFFFFFF\n"),
              std::string::npos);
    EXPECT_EQ(token("18446744073709551615"), TOKEN_INTEGER);
    EXPECT_EQ(lex.integer, UINT64_MAX);
}

TEST_F(DebuggerLexer, RegistersAndTheirChecks) {
    // Letter case is ignored, and the size letter is stored in upper case, with 0 for no suffix:
    // .r12h gives register 12 and 'H'. The floating point rows hold while the AFP bit is off, so
    // .FR1 and .FPC are refused here.
    struct Case {
        const char *text;
        int kind;
        int reg;
        char size;
        const char *message;
    } cases[] = {
        {".R5", TOKEN_GR, 5, 0, ""},
        {".r12h", TOKEN_GR, 12, 'H', ""},
        {".CR0L", TOKEN_CR, 0, 'L', ""},
        {".AR5", TOKEN_AR, 5, 0, ""},
        {".a5", TOKEN_AR, 5, 0, ""},
        {".FR4L", TOKEN_FR, 4, 'L', ""},
        {".F6e", TOKEN_FR, 6, 'E', ""},
        {".R16", TOKEN_INVALID, 0, 0, "Invalid register number: 16\n"},
        {".FR1", TOKEN_INVALID, 0, 0, "Invalid floating point register number: 1\n"},
        {".FR2L", TOKEN_INVALID, 0, 0, "Invalid floating point register number: 2\n"},
        {".FPC", TOKEN_INVALID, 0, 0, "expected a register number in register specification\n"},
        {".R", TOKEN_INVALID, 0, 0, "expected a register number in register specification\n"},
        {". 5", TOKEN_DOT, 0, 0, ""},
    };
    for (const Case &c : cases) {
        std::string printed;
        EXPECT_EQ(token(c.text, &printed), c.kind) << c.text;
        if (c.kind != TOKEN_INVALID && c.kind != TOKEN_DOT) {
            EXPECT_EQ(lex.reg, c.reg) << c.text;
            EXPECT_EQ(lex.size_letter, c.size) << c.text;
        }
        // An empty message is found in any output, so rows without a message place no demand on
        // what was printed.
        EXPECT_NE(printed.find(c.message), std::string::npos) << c.text << ": " << printed;
    }
    // This bit widens what the lexer accepts, so it must be set after the table has run. .FPC and
    // .FR1 now become tokens, but .FR2L stays invalid because 2 cannot name an extended pair,
    // whatever the bit says.
    cpu.cr[0] |= CR0_AFP_REGISTERS;
    EXPECT_EQ(token(".FPC"), TOKEN_FPC);
    EXPECT_EQ(token(".FR1"), TOKEN_FR);
    EXPECT_EQ(token(".FR5L"), TOKEN_FR);
    EXPECT_EQ(token(".FR2L"), TOKEN_INVALID);
    EXPECT_EQ(token(".FPX"), TOKEN_INVALID);
    // In this mode the same text that would be a register yields just its dot.
    EXPECT_EQ(token(".R1", nullptr, MODE_NO_REGISTER), TOKEN_DOT);
}

TEST_F(DebuggerLexer, StringsKeywordsAndTheRestOfTheLine) {
    std::string printed;
    // A doubled quote inside a string stands for one quote, and the text ends at the first single
    // one, so the trailing x is not part of it.
    EXPECT_EQ(token("\"say \"\"hi\"\"\" x"), TOKEN_STRING);
    EXPECT_EQ(lex.text, "say \"hi\"");
    // A missing closing quote prints a message but still gives a string token holding the rest of
    // the line.
    EXPECT_EQ(token("\"open", &printed), TOKEN_STRING);
    EXPECT_EQ(lex.text, "open");
    EXPECT_NE(printed.find("Missing closing quote.\n"), std::string::npos);
    // Keywords are recognized only when the mode asks for them, and only as whole words:
    // watchpoint stays an identifier although it begins with watch.
    EXPECT_EQ(token("watch", nullptr, MODE_KEYWORD), TOKEN_KEYWORD);
    EXPECT_EQ(lex.keyword, SUB_WATCH);
    EXPECT_EQ(token("watch", nullptr, MODE_PLAIN), TOKEN_IDENTIFIER);
    EXPECT_EQ(token("watchpoint", nullptr, MODE_KEYWORD), TOKEN_IDENTIFIER);
    EXPECT_EQ(token("ABC*", nullptr, MODE_STAR), TOKEN_IDENTIFIER);
    EXPECT_EQ(lex.identifier, "ABC*");
    // The rest of the line becomes one string with the blanks at both ends removed; the semicolon
    // does not split it. A line of blanks gives end of line, not an empty string.
    EXPECT_EQ(token("  show regs; run  ", nullptr, MODE_REST), TOKEN_STRING);
    EXPECT_EQ(lex.text, "show regs; run");
    EXPECT_EQ(token("   ", nullptr, MODE_REST), TOKEN_END_OF_LINE);
    EXPECT_EQ(token("$A#@_1"), TOKEN_IDENTIFIER);
    EXPECT_EQ(lex.identifier, "$A#@_1");
    EXPECT_EQ(token("&"), TOKEN_INVALID);
    // End of line can be read repeatedly, so a caller may ask again without running past the text.
    lexer_set_line("");
    EXPECT_EQ(next_token(), TOKEN_END_OF_LINE);
    EXPECT_EQ(next_token(), TOKEN_END_OF_LINE);
}

// Expressions: parse, evaluate and format.
class DebuggerExpression : public DebuggerLexer {
protected:
    // Parses and evaluates; returns the output when it fails.
    std::string value_of(const std::string &text, uint64_t *value, std::string *formatted = nullptr) {
        lexer_set_line(text);
        clear_echo();
        ::testing::internal::CaptureStdout();
        // parse_expr starts from the current token, so the first one has to be read before the
        // call.
        next_token_in_mode(MODE_PLAIN);
        expr_ptr tree = parse_expr();
        int ok = tree ? eval_expr(tree.get(), value, nullptr) : 0;
        if (tree && formatted) *formatted = format_expr(tree.get());
        std::string out = ::testing::internal::GetCapturedStdout();
        // Success returns an empty string. A failure that printed nothing returns "failed"
        // instead, so it cannot be mistaken for success.
        return ok ? std::string() : out.empty() ? "failed" : out;
    }
};

TEST_F(DebuggerExpression, ArithmeticGroupsToTheRight) {
    // An operator takes everything to its right as its operand: 10-4+2 is 10-(4+2) = 4, and -3+4
    // is -(3+4) = -7. Parentheses restore the usual 8. Arithmetic wraps at 64 bits, so
    // UINT64_MAX+2 is 1, and the formatter shows that constant as -1.
    struct Case {
        const char *text;
        uint64_t value;
        const char *formatted;
    } cases[] = {
        {"10-4+2", 4, "10-4+2"},
        {"-3+4", uint64_t(-7), "-3+4"},
        {"(10-4)+2", 8, "10-4+2"},  // the formatter writes no parentheses
        {"+5", 5, "5"},
        {"0-1", UINT64_MAX, "0-1"},
        {"18446744073709551615+2", 1, "-1+2"},
    };
    for (const Case &c : cases) {
        uint64_t value = 0;
        std::string formatted;
        EXPECT_EQ(value_of(c.text, &value, &formatted), "") << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(formatted, c.formatted) << c.text;
    }
}

TEST_F(DebuggerExpression, RegistersAndIndirection) {
    add_page(0x3000);
    // The doubleword has 1 in its high word and 0x3008 in its low word, so a four-byte and an
    // eight-byte fetch from the same address give different results.
    poke64(0x3000, 0x0000000100003008ULL);
    poke32(0x3008, 0xCAFEF00D);
    // The nonzero high half makes the address mask matter: only under 31-bit addressing does this
    // value point at 0x3000.
    cpu.gr[1] = 0x0000000500003000ULL;
    cpu.ar[2] = 0x77;
    cpu.cr[3] = 0x1234;
    set_psw(0x3000, AMODE_31);
    uint64_t value = 0;
    std::string formatted;
    EXPECT_EQ(value_of(".R1", &value), "");
    EXPECT_EQ(value, 0x0000000500003000ULL);
    EXPECT_EQ(value_of(".R1H", &value, &formatted), "");
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(formatted, ".R1H");
    EXPECT_EQ(value_of(".R1L+8", &value), "");
    EXPECT_EQ(value, 0x3008u);
    // The halves are whole words: the top bits of the low word stay in L, those of the high in H.
    cpu.gr[6] = 0x89ABCDEFF0001234ULL;
    EXPECT_EQ(value_of(".R6L", &value), "");
    EXPECT_EQ(value, 0xF0001234u);
    EXPECT_EQ(value_of(".R6H", &value), "");
    EXPECT_EQ(value, 0x89ABCDEFu);
    EXPECT_EQ(value_of("[.R1]", &value, &formatted), "");  // under the 31-bit address mask
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(formatted, "[.R1]");
    EXPECT_EQ(value_of("{.R1L}", &value, &formatted), "");
    EXPECT_EQ(value, 0x0000000100003008ULL);
    EXPECT_EQ(formatted, "{.R1L}");
    // The inner fetch gives 1, and 1+0x3007 is 0x3008, where the outer fetch finds the word stored
    // above.
    EXPECT_EQ(value_of("[[.R1]+0x3007]", &value), "");
    EXPECT_EQ(value, 0xCAFEF00Du);
    EXPECT_EQ(value_of(".A2+.C3", &value, &formatted), "");
    EXPECT_EQ(value, 0x77u + 0x1234u);
    EXPECT_EQ(formatted, ".A2+.C3");
    // A lone dot stands for the instruction address in the PSW.
    EXPECT_EQ(value_of(".", &value), "");
    EXPECT_EQ(value, 0x3000u);
    EXPECT_EQ(value_of("[0x9000]", &value), "failed");  // no page
    add_page(0x5000, 0x00 | KEY_SYSTEM_PAGE);
    // Both four-byte fetches cross a page boundary. The first starts in the protected page and the
    // second, at 0x4FFE, only ends in it; each is refused, and the message gives the start of the
    // fetch.
    EXPECT_EQ(value_of("[0x5FFE]", &value), "\ncommand: [0x5FFE]\nDebug-protected fetch at 0x00005FFE\n\n");
    EXPECT_EQ(value_of("[0x4FFE]", &value), "\ncommand: [0x4FFE]\nDebug-protected fetch at 0x00004FFE\n\n");
}

TEST_F(DebuggerExpression, SyntaxErrors) {
    struct Case {
        const char *text, *message;
    } cases[] = {
        {"(1", "syntax error - expected right parenethesis"},
        {"[1", "syntax error - expected right bracket"},
        {"{1", "syntax error - expected right brace"},
        {"1+", "syntax error - expected left paren, id or number"},
        {".FR0", "floating point registers not allowed in addressing expressions"},
        {"A.+", "syntax error - expected identifier after '.'"},
        {"nosuch", "Undefined symbol 'nosuch'."},
        {"sect.nosuch", "Undefined symbol 'sect.nosuch'."},
        {"sect.", "Undefined symbol 'sect.'."},
    };
    for (const Case &c : cases) {
        uint64_t value;
        // The whole output is compared, spelling included: the echoed command once, then the
        // message.
        EXPECT_EQ(value_of(c.text, &value), std::string("\ncommand: ") + c.text + "\n" + c.message + "\n") << c.text;
    }
}

TEST_F(DebuggerExpression, EquSymbolsConstantAndDynamic) {
    auto run = [](const std::string &line) {
        clear_echo();
        ::testing::internal::CaptureStdout();
        execute_command(line);
        return ::testing::internal::GetCapturedStdout();
    };
    cpu.gr[4] = 0x100;
    // Without dynamic the expression is evaluated now, so the symbol keeps 0x101 when the register
    // changes later.
    EXPECT_EQ(run("set equ now .R4+1"), "EQU symbol 'now' is defined at 0x00000101\n");
    EXPECT_EQ(run("set equ later .R4+1 dynamic"), "EQU symbol 'later' is defined as .R4+1\n");
    cpu.gr[4] = 0x200;
    uint64_t value = 0;
    // Symbol lookup ignores case. The constant still gives 0x101 while the dynamic one follows the
    // register to 0x201.
    EXPECT_EQ(value_of("NOW+later", &value), "");
    EXPECT_EQ(value, 0x101u + 0x201u);
    // A dynamic symbol is evaluated at every use, also twice in one expression and through
    // another dynamic symbol; the first use leaves no trace.
    EXPECT_EQ(run("set equ next later+2 dynamic"), "EQU symbol 'next' is defined as later+2\n");
    EXPECT_EQ(value_of("later+later", &value), "");
    EXPECT_EQ(value, 0x201u + 0x201u);
    cpu.gr[4] = 0x300;
    EXPECT_EQ(value_of("later", &value), "");
    EXPECT_EQ(value, 0x301u);
    EXPECT_EQ(value_of("next", &value), "");
    EXPECT_EQ(value, 0x303u);
    cpu.gr[4] = 0x400;
    EXPECT_EQ(value_of("next-later", &value), "");
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(value_of("next", &value), "");
    EXPECT_EQ(value, 0x403u);
    EXPECT_EQ(run("drop equ next"), "EQU for symbol 'next' dropped.\n");
    cpu.gr[4] = 0x200;
    // A dynamic definition is not evaluated when it is set, so the self-reference is accepted here
    // and reported only on use.
    EXPECT_EQ(run("set equ self self+4 dynamic"), "EQU symbol 'self' is defined as self+4\n");
    EXPECT_EQ(value_of("self", &value), "\ncommand: self\nCircular definition for 'self'.\n");
    EXPECT_EQ(run("set equ now nosuch"), "\ncommand: set equ now nosuch\nUndefined symbol 'nosuch'.\n");
    EXPECT_EQ(value_of("now", &value), "");  // a failed redefinition changes nothing
    EXPECT_EQ(value, 0x101u);
    // The list runs from newest to oldest; constants show their value, dynamic symbols their
    // expression.
    EXPECT_EQ(run("show equ"), "self : self+4\nlater : .R4+1\nnow : 0x00000101\n");
    EXPECT_EQ(run("set equ x"), "\ncommand: set equ x\nAddress expression expected after EQU name.\n");
    EXPECT_EQ(run("set using nodsect 4"), "\ncommand: set using nodsect 4\n'nodsect' is not a DSECT - ignored\n");
    // Names are handled from left to right, so now is already gone when the unknown name is
    // reported.
    EXPECT_EQ(run("drop equ now, nosuch"),
              "EQU for symbol 'now' dropped.\n\ncommand: drop equ now, nosuch\n"
              "EQU 'nosuch' not found - ignored.\n");
    EXPECT_EQ(run("drop equ *"), "EQU for symbol 'self' dropped.\nEQU for symbol 'later' dropped.\n");
    EXPECT_EQ(run("show equ"), "No EQU symbols are currently defined.\n");
}

}  // namespace
