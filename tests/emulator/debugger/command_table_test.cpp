// The command tables: the help topics and the "One of:" messages made from their rows, and words
// that only a whole word names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "emulator/debugger/command_input.h"
#include "emulator/debugger/prompt.h"
#include "tests/emulator/cpu/bare_machine.h"

namespace {

// Every command and object has its topic, and its file is named after it.
TEST(CommandTable, HelpTopicsOfTheRows) {
    const char *const expected[] = {
        "CALL",       "DIS",        "DROP",          "DROP ALIAS", "DROP BREAK",    "DROP EQU",     "DROP EVENT",
        "DROP USING", "DROP WATCH", "DUMP",          "HELP",       "QUIT",          "REM",          "RUN",
        "SET",        "SET ALIAS",  "SET BASE",      "SET BREAK",  "SET CHAR",      "SET DWORD",    "SET EQU",
        "SET EVENT",  "SET HALF",   "SET ITRACE",    "SET LOG",    "SET PSW",       "SET REGISTER", "SET STGTRACE",
        "SET TRACE",  "SET USING",  "SET WATCH",     "SET WORD",   "SHOW",          "SHOW ALIAS",   "SHOW AREGS",
        "SHOW BREAK", "SHOW CREGS", "SHOW EQU",      "SHOW EVENT", "SHOW FREGS",    "SHOW ITRACE",  "SHOW LOG",
        "SHOW MAP",   "SHOW PSW",   "SHOW REGISTER", "SHOW REGS",  "SHOW STGTRACE", "SHOW STRING",  "SHOW SYMBOL",
        "SHOW TRACE", "SHOW USING", "SHOW WATCH",    "STEP",
    };
    auto topics = help_topics(debugger_commands);
    std::sort(topics.begin(), topics.end());
    ASSERT_EQ(topics.size(), std::size(expected));
    for (size_t i = 0; i < topics.size(); i++) {
        EXPECT_EQ(topics[i].first, expected[i]);
        std::string file = expected[i];
        for (char &c : file) c = c == ' ' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(topics[i].second, file);
    }
}

class CommandWords : public BareMachine {};

TEST_F(CommandWords, OneOfMessagesAndWholeWords) {
    struct Case {
        const char *line, *message;
    } cases[] = {
        {"set frob",
         "One of: .register, BASE, BREAK, CHAR, DWORD, EQU, EVENT, HALF, ITRACE, LOG, PSW, STGTRACE, "
         "TRACE, USING, WATCH or WORD must follow SET."},
        {"show 5",
         "One of: \"string\", ALIAS, AREGS, BREAK, CREGS, EVENT, FREGS, .Freg, ITRACE, LOG, MAP, PSW, "
         "REGS, STGTRACE, SYMBOL, TRACE, USING or WATCH must follow SHOW."},
        {"drop regs", "One of: ALIAS, BREAK, EQU, EVENT, USING or WATCH must follow DROP."},
        {"set bre 5",
         "One of: .register, BASE, BREAK, CHAR, DWORD, EQU, EVENT, HALF, ITRACE, LOG, PSW, "
         "STGTRACE, TRACE, USING, WATCH or WORD must follow SET."},
        {"ste", "Undefined command \"ste\"."},
        {"steps", "Undefined command \"steps\"."},
    };
    for (const Case &c : cases) {
        clear_echo();
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(execute_command(c.line), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  std::string("\ncommand: ") + c.line + "\n" + c.message + "\n");
    }
}

}  // namespace
