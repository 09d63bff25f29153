// Help topics and HELP. Each topic's text is a file in the product's help folder; HELP prints
// it indented, twenty lines at a time.
#include "emulator/debugger/help.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "emulator/debugger/aliases.h"
#include "emulator/debugger/command_input.h"
#include "emulator/debugger/lexer.h"
#include "emulator/debugger/prompt.h"
#include "runtime/io.h"

namespace {

struct help_topic {
    std::string topic;  // empty: the general topic
    std::string path;
};

std::vector<help_topic> topics;

constexpr uint32_t LINES_PER_PAGE = 20;

// Prints one line of help text, pausing before every page after the first; false (nothing
// printed) once the terminal's input has ended at a pause or the interrupt key has come.
struct pager {
    uint32_t lines = 0;
    bool stopped = false;
    bool print(const std::string &line) {
        if (stopped || interrupt_key_pressed()) return false;
        if (++lines > 1 && (lines - 1) % LINES_PER_PAGE == 0 && !press_enter_pause()) {
            stopped = true;
            return false;
        }
        dbg_print(line.c_str());
        return true;
    }
};

// The file's lines, each indented by four blanks and without trailing blanks and control
// characters; false after an error (reported).
bool print_file(const std::string &path, pager &out) {
    int error = 0;
    std::FILE *file = pIoOpenRegular(path.c_str(), &error);
    if (!file) {
        dbg_errorf("Help file \"%s\" could not be opened: %s", path.c_str(), pszIoOpenReason(error));
        return false;
    }
    char piece[77];
    while (std::fgets(piece, sizeof piece, file)) {
        std::string line = piece;
        while (!line.empty() && static_cast<unsigned char>(line.back()) <= ' ') line.pop_back();
        if (!out.print("    " + line)) break;
    }
    const bool failed = std::ferror(file);
    error = errno;
    std::fclose(file);
    if (failed) {
        dbg_errorf("Error reading help file \"%s\": %s", path.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

std::string upper_case(std::string text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

}  // namespace

void add_help_topic(const std::string &topic, const std::string &path) { topics.push_back({topic, path}); }

void remove_help_topic(const std::string &topic) {
    for (auto it = topics.begin(); it != topics.end(); ++it)
        if (!it->topic.empty() && it->topic == topic) {
            topics.erase(it);
            return;
        }
}

const std::string *help_topic_path(const std::string &topic) {
    for (const help_topic &t : topics)
        if (t.topic == topic) return &t.path;
    return nullptr;
}

void register_builtin_help_topics() {
    const std::string folder = program_directory() + "help/";
    // The general topic first, then the commands' topics in alphabetical order; all of them at
    // every level, so that HELP SET DWORD answers everywhere.
    add_help_topic("", folder + "_help.txt");
    auto command_topics = help_topics(debugger_commands);
    std::sort(command_topics.begin(), command_topics.end());
    for (const auto &[topic, file] : command_topics) add_help_topic(topic, folder + file + ".txt");
}

void cmd_help() {
    std::string topic;
    if (next_token_in_mode(MODE_PLAIN) == TOKEN_IDENTIFIER) {
        topic = upper_case(lex.identifier);
        if (next_token_in_mode(MODE_PLAIN) == TOKEN_IDENTIFIER) {
            topic += ' ';
            topic += upper_case(lex.identifier);
            next_token();
        }
    }
    std::optional<std::string> path;
    if (topic.empty()) {
        if (!topics.empty()) path = topics.front().path;
    } else if (const std::string *found = help_topic_path(topic)) {
        path = *found;
    }
    if (!path) {
        dbg_errorf("No help information found for \"%s\"", topic.c_str());
        return;
    }
    pager out;
    if (!print_file(*path, out) || !topic.empty()) return;
    for (const auto &[name, help] : alias_help_texts())
        if (!out.print(dbg_format("    %s %s", name.c_str(), help.c_str()))) return;
}
