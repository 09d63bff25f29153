// Aliases, in order of definition. An alias with a command string expands into it (its
// parameters become =1, =2 ... of a frame); one without is an operator-command alias.
#include "emulator/debugger/aliases.h"

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "emulator/cpu/cpu_state.h"
#include "emulator/debugger/command_input.h"
#include "emulator/debugger/help.h"
#include "emulator/debugger/lexer.h"
#include "emulator/debugger/operator_commands.h"
#include "emulator/debugger/prompt.h"
#include "emulator/debugger/small_commands.h"

// Records are heap-allocated and owned by the list below. An empty command differs from no
// command: whether command is set decides how the alias runs and whether it can be shown or
// dropped.
struct alias_record {
    std::string name;  // upper case
    std::optional<std::string> help;
    std::optional<std::string> command;  // none: an operator-command alias
    uint32_t number = 0;                 // operator-command aliases: 1-65535
    uint32_t params = 0;
};

namespace {

// Holding pointers rather than records keeps an alias_record pointer valid while the list grows or
// other entries are erased; it dies only when its own entry is removed.
std::vector<std::unique_ptr<alias_record>> aliases;
// The number handed out last. It starts at 0, so the first alias without a command gets 1.
uint32_t last_number;

// Folds only a to z; other characters pass through unchanged. Names are stored and looked up in
// this form, which makes alias names case-insensitive.
std::string upper_case(std::string text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// Appends without looking for a duplicate, so a caller that cares must use find_alias first. The
// returned pointer stays owned by the list.
alias_record *create_alias(const std::string &name, const std::optional<std::string> &help,
                           const std::optional<std::string> &command) {
    auto alias = std::make_unique<alias_record>();
    alias->name = upper_case(name);
    alias->help = help;
    alias->command = command;
    aliases.push_back(std::move(alias));
    return aliases.back().get();
}

// Aliases with a command string are passed over because their number stays 0 and is never handed
// out.
bool number_in_use(uint32_t number) {
    for (auto &a : aliases)
        if (!a->command && a->number == number) return true;
    return false;
}

// Requires a command, since it is dereferenced unchecked; callers test for it. Follow-on lines are
// indented by width plus the 3 characters of " : ", so they line up under the command text.
void show_one(const alias_record &a, int width) {
    dbg_printf("%-*s : %s", width, a.name.c_str(), a.command->c_str());
    const int indent = width + 3;
    if (a.params) dbg_printf("%*s%u parameter%s", indent, "", a.params, a.params == 1 ? "" : "s");
    if (a.help) dbg_printf("%*sHelp string: %s", indent, "", a.help->c_str());
    if (const std::string *path = help_topic_path(a.name)) dbg_printf("%*sHelp file: %s", indent, "", path->c_str());
}

void remove(const alias_record *a) {
    // The help topic goes first: the name belongs to the record, which the erase below destroys.
    remove_help_topic(a->name);
    for (auto it = aliases.begin(); it != aliases.end(); ++it)
        if (it->get() == a) {
            aliases.erase(it);
            return;
        }
}

void fail(const char *message) {
    dbg_print_error(message);
    skip_line();
}

}  // namespace

alias_record *find_alias(const std::string &name) {
    const std::string upper = upper_case(name);
    for (auto &a : aliases)
        if (a->name == upper) return a.get();
    return nullptr;
}

uint32_t define_builtin_alias(const std::string &name, const std::string &help) {
    alias_record *alias = create_alias(name, help, std::nullopt);
    // Numbers advance from the last one given out rather than from the lowest free one, and wrap
    // from 65535 to 1, so 0 is never assigned. With 65535 given last, 1 is tried next, then 2 if 1
    // is still held.
    do last_number = last_number >= 65535 ? 1 : last_number + 1;
    while (number_in_use(last_number));
    alias->number = last_number;
    // The path uses the name as passed, not upper-cased, so its case matters on a case-sensitive
    // file system. The topic itself is filed under the upper-case name.
    const std::string path = program_directory() + "help/" + name + ".txt";
    if (access(path.c_str(), R_OK) == 0) add_help_topic(alias->name, path);
    return alias->number;
}

int run_alias(alias_record *alias) {
    if (alias->command) {
        frame_ptr frame = parse_call_params(int(alias->params), alias->name);
        if (!frame) {
            skip_line();
            return 0;
        }
        // Element 0 of the frame is not counted as a parameter: an alias with 2 parameters needs a
        // size of at least 3.
        if (frame->params.size() - 1 < alias->params) {
            dbg_errorf("%s command requires %u parameter%s.", alias->name.c_str(), alias->params,
                       alias->params == 1 ? "" : "s");
            skip_line();
            return 0;
        }
        // What is left of the line after the cursor is appended with no separator, so commands
        // following the alias on the same line run after its expansion.
        std::string line = *alias->command + lex.line.substr(lex.cursor);
        if (line.size() > SUBSTITUTED_LINE_MAX) {
            fail("Command line overflow during alias substitution.");
            return 0;
        }
        // Pieces of the expansion take their origin from this frame when they are read, so their
        // error messages name the place where the alias was called.
        frame->name = current_source_name();
        frame->line = current_source_line();
        // The frame goes on the input stack before the strings. Being below them, it is popped
        // only after they have been read, which keeps it current for the whole expansion.
        push_param_frame(frame);
        // The split shortens line in place, so the copy is needed to reach the remainder. For
        // "a;b" the cut is 1: "a" runs now and "b" is pushed. For "a;;b" the result is -1 and the
        // rest is discarded.
        const std::string whole = line;
        int cut = split_command_line(line);
        if (cut > 0) push_command_string(whole.substr(size_t(cut) + 1), frame);
        // The lexer is about to get a different line, so the next error must print that expanded
        // text again.
        clear_echo();
        // Only the piece that runs now is substituted here. Pushed pieces keep their = references
        // until read_command_line takes them and resolves them with the same frame.
        if (line.find('=') != std::string::npos) substitute_variables(line, frame.get());
        lexer_set_line(line);
        return -1;
    }
    // An operator command needs a program that can still receive it; aliases with a command string
    // have returned above and work after the end too.
    if (run_ctl.run_state >= RUN_ENDED) {
        fail("The command cannot be executed because the program has terminated.");
        return 0;
    }
    size_t start = lex.cursor;
    while (start < lex.line.size() && (lex.line[start] == ' ' || lex.line[start] == '\t')) start++;
    // Text beyond LEXER_LINE_MAX characters is cut off silently. A line with nothing after the
    // name gives an empty text, which is still queued.
    std::string text = lex.line.substr(start, LEXER_LINE_MAX);
    if (!queue_operator_command(text, alias->number)) {
        fail("Too many pending external interruptions - command ignored.");
        return 0;
    }
    skip_line();
    return 2;
}

void cmd_set_alias() {
    if (next_token_in_mode(MODE_PLAIN) != TOKEN_IDENTIFIER) return fail("Expected command name after ALIAS.");
    const std::string name = lex.identifier;
    alias_record *existing = find_alias(name);
    if (existing && existing->command) {
        dbg_errorf("ALIAS '%s' is already defined.", name.c_str());
        skip_line();
        return;
    }
    // An alias found here has no command string, since the other kind was refused above.
    // find_command is given no name, so this test has to come before the next token is read.
    if (existing || find_command(debugger_commands)) {
        dbg_errorf("'%s' is the name of a debugger command and cannot be redefined as an ALIAS.", name.c_str());
        skip_line();
        return;
    }
    int t = next_token_in_mode(MODE_PLAIN);
    uint32_t params = 0;
    bool counted = false;
    if (t == TOKEN_INTEGER) {
        // Clamps instead of truncating: 4294967296 would otherwise wrap to 0 and ask for no
        // parameters.
        params = lex.integer > 0xFFFFFFFF ? 0xFFFFFFFF : uint32_t(lex.integer);
        counted = true;
        t = next_token_in_mode(MODE_PLAIN);
    }
    if (t != TOKEN_STRING)
        return fail(counted ? "Expected command string after ALIAS command name."
                            : "Expected command string or parameter count after ALIAS command name.");
    std::string command = lex.text;
    const size_t first = command.find_first_not_of(" \t");
    // Trims blanks and tabs at both ends. For "  a b " first is 2 and the last kept index is 4, so
    // 4 + 1 - 2 = 3 characters remain. A string of blanks alone becomes empty and is refused
    // below.
    command =
        first == std::string::npos ? std::string() : command.substr(first, command.find_last_not_of(" \t") + 1 - first);
    if (command.empty()) return fail("Invalid command string.");
    std::optional<std::string> help;
    std::optional<std::string> help_file;
    t = next_token_in_mode(MODE_PLAIN);
    if (t == TOKEN_STRING) {
        help = lex.text;
        t = next_token_in_mode(MODE_PLAIN);
        if (t == TOKEN_STRING) {
            // Checked before anything is created, so an unreadable help file leaves no
            // half-defined alias behind.
            if (access(lex.text.c_str(), R_OK) != 0) {
                dbg_errorf("Cannot access help file '%s': %s", lex.text.c_str(), std::strerror(errno));
                skip_line();
                return;
            }
            help_file = lex.text;
            t = next_token();
        } else if (t != TOKEN_END_OF_LINE) {
            return fail("Expected help file name string after help string.");
        }
    } else if (t != TOKEN_END_OF_LINE) {
        return fail("Expected help string after command string.");
    }
    alias_record *alias = create_alias(name, help, command);
    alias->params = params;
    // Filed under the stored upper-case name, the key that show_one and remove use.
    if (help_file) add_help_topic(alias->name, *help_file);
}

// An alias without a command is reported as not found, the same as an unknown name.
void show_alias(const std::string &name) {
    alias_record *a = find_alias(name);
    if (!a || !a->command)
        dbg_errorf("ALIAS command '%s' not found - ignored.", name.c_str());
    else
        show_one(*a, 0);
}

void show_all_aliases() {
    bool any = false;
    for (auto &a : aliases)
        if (a->command) {
            show_one(*a, 8);
            any = true;
        }
    if (!any) dbg_print("No ALIAS commands are currently defined.");
}

void drop_alias(const std::string &name) {
    alias_record *a = find_alias(name);
    if (!a || !a->command) {
        dbg_errorf("ALIAS command '%s' not found - ignored.", name.c_str());
        return;
    }
    // The message comes before the removal, which destroys the record holding the name.
    dbg_printf("ALIAS command '%s' dropped.", a->name.c_str());
    remove(a);
}

void drop_all_aliases() {
    bool any = false;
    // The index moves on only past an entry that is kept; erasing one shifts its successor into
    // the same position.
    for (size_t i = 0; i < aliases.size();) {
        if (aliases[i]->command) {
            dbg_printf("ALIAS command '%s' dropped.", aliases[i]->name.c_str());
            remove(aliases[i].get());
            any = true;
        } else {
            i++;
        }
    }
    if (!any) dbg_print("No ALIAS commands are currently defined.");
}

// Covers both kinds of alias and returns copies, so the result stays usable after aliases are
// dropped.
std::vector<std::pair<std::string, std::string>> alias_help_texts() {
    std::vector<std::pair<std::string, std::string>> texts;
    for (auto &a : aliases)
        if (a->help) texts.emplace_back(a->name, *a->help);
    return texts;
}
