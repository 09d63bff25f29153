// The command tables: the help topics and the "One of:" messages made from their rows, and words
// that only a whole word names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "emulator/debugger/command_input.h"
#include "emulator/debugger/command_table.h"
#include "emulator/debugger/help.h"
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
    // HELP finds them, and the general topic, in the help folder.
    register_builtin_help_topics();
    auto path_of = [](const char *topic) {
        const std::string *path = help_topic_path(topic);
        return path ? *path : std::string("(none)");
    };
    EXPECT_TRUE(path_of("").ends_with("help/_help.txt")) << path_of("");
    EXPECT_TRUE(path_of("SET DWORD").ends_with("help/set_dword.txt")) << path_of("SET DWORD");
    EXPECT_TRUE(path_of("DROP WATCH").ends_with("help/drop_watch.txt")) << path_of("DROP WATCH");
}

// Only a whole word names a command or an object: every word row of every table, at every level,
// asks for all of its letters.
TEST(CommandTable, EveryWordRowTakesItsWholeWord) {
    std::vector<const command_table *> tables{&debugger_commands};
    for (size_t t = 0; t < tables.size(); t++) {
        for (size_t i = 0; i < tables[t]->count; i++) {
            const command_row &row = tables[t]->rows[i];
            if (row.tokens == 0) {
                EXPECT_EQ(row.shortest, std::strlen(row.word)) << row.word;
            }
            if (row.objects) tables.push_back(row.objects);
        }
    }
    EXPECT_GT(tables.size(), 3u);  // SET, SHOW and DROP were walked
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
