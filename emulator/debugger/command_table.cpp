// Lookup in the command tables, and the messages and help topics made from their rows.
#include "emulator/debugger/command_table.h"

#include <algorithm>
#include <cstring>

#include "emulator/debugger/lexer.h"

namespace {

// The message and the lookup filter rows through this test, while the help topics do not.
bool at_this_level(const command_row &row) { return (row.levels & THIS_LEVEL) != 0; }

std::string lower_case(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// A parent's topic comes before those of its objects, and its name plus a blank is their prefix:
// "SET " and "BREAK" give "SET BREAK" and the file "set_break". A row without a topic also keeps
// its object table out of the list.
void gather_topics(const command_table &table, const std::string &prefix,
                   std::vector<std::pair<std::string, std::string>> &topics) {
    for (size_t i = 0; i < table.count; i++) {
        const command_row &row = table.rows[i];
        if (!row.topic) continue;
        const std::string topic = prefix + row.topic;
        std::string file = lower_case(topic);
        std::replace(file.begin(), file.end(), ' ', '_');
        topics.emplace_back(topic, file);
        if (row.objects) gather_topics(*row.objects, topic + " ", topics);
    }
}

}  // namespace

// The first matching row wins, so where two words share an abbreviation the order of the rows
// decides.
const command_row *find_command(const command_table &table) {
    const bool word = lex.token == TOKEN_IDENTIFIER || lex.token == TOKEN_KEYWORD;
    for (size_t i = 0; i < table.count; i++) {
        const command_row &row = table.rows[i];
        if (!at_this_level(row)) continue;
        // A row with token kinds ignores the identifier; its word serves only as a name in
        // messages.
        if (row.tokens ? (row.tokens & token_bit(lex.token)) != 0
                       : word && names_word(lex.identifier, row.word, row.shortest))
            return &row;
    }
    return nullptr;
}

// The table's follows must not be null here, since it is appended to the text.
std::string one_of_message(const command_table &table) {
    std::vector<const char *> names;
    for (size_t i = 0; i < table.count; i++)
        if (table.rows[i].listed && at_this_level(table.rows[i])) names.push_back(table.rows[i].word);
    std::string text = "One of: ";
    for (size_t i = 0; i < names.size(); i++) {
        // The last separator differs, so the names are collected first: with three names, i = 1
        // adds ", " and i = 2 adds " or ".
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text + " must follow " + table.follows + ".";
}

std::vector<std::pair<std::string, std::string>> help_topics(const command_table &table) {
    std::vector<std::pair<std::string, std::string>> topics;
    gather_topics(table, "", topics);
    return topics;
}
