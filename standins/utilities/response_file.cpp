// Reading the stand-ins' response file and writing their print file.
#include "standins/utilities/response_file.h"

#include <cstdarg>
#include <cstring>
#include <fstream>

namespace {

// Splits a line into words; a double-quoted word keeps its blanks.
std::vector<std::string> split_words(const std::string &line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') i++;
        if (i >= line.size()) break;
        std::string word;
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            // An unclosed quote takes the rest of the line; i then ends up one past the size,
            // which the loop's < test still stops on.
            if (end == std::string::npos) end = line.size();
            word = line.substr(i + 1, end - i - 1);
            // Steps over the closing quote: for "a b" c the quotes are at 0 and 4, the word is a
            // b, and i becomes 5.
            i = end + 1;
        } else {
            size_t end = line.find(' ', i);
            if (end == std::string::npos) end = line.size();
            word = line.substr(i, end - i);
            i = end;
        }
        words.push_back(word);
    }
    return words;
}

}  // namespace

bool read_response_file(int argc, char **argv, const char *program, std::vector<ResponseOption> &options) {
    if (argc != 2 || strncmp(argv[1], "-@", 2) != 0) {
        fprintf(stderr, "Usage: %s -@response-file\n", program);
        return false;
    }
    std::ifstream in(argv[1] + 2);
    if (!in) {
        fprintf(stderr, "%s: cannot read %s\n", program, argv[1] + 2);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        // A line of blanks only passes this test and yields an option with no values, so callers
        // must check values before indexing.
        if (line.empty()) continue;
        ResponseOption option;
        if (line[0] == '-') {
            size_t end = line.find(' ');
            option.name = line.substr(0, end);
            // "-sysprint+ out" gives the name "-sysprint", append set and the one value "out".
            if (option.name.size() > 1 && option.name.back() == '+') {
                option.append = true;
                option.name.pop_back();
            }
            if (end != std::string::npos) option.values = split_words(line.substr(end + 1));
        } else {
            // A quoted "-S/lib" also lands here, since its first character is the quote; zbind
            // finds its libraries among these nameless options.
            option.values = split_words(line);
        }
        options.push_back(option);
    }
    return true;
}

PrintFile::~PrintFile() {
    if (file_ && file_ != stdout) fclose(file_);
}

void PrintFile::open(const std::string &path, bool append) {
    file_ = fopen(path.c_str(), append ? "a" : "w");
    // Undoes an earlier discard(), which zbind calls before it looks for -sysprint.
    discard_ = false;
}

void PrintFile::line(const char *format, ...) {
    if (discard_) return;
    // file_ is also null after a failed fopen, so lines then go to standard output.
    FILE *out = file_ ? file_ : stdout;
    va_list args;
    va_start(args, format);
    vfprintf(out, format, args);
    va_end(args);
    fputc('\n', out);
}
