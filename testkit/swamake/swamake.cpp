// swamake: writes an SWA file from a text description, for emulator tests.
//   codepages              write the two translation tables at the head of the file
//   group NAME ... end     a group (groups nest); the root group "SWA" is implicit
//   NAME N value           a number (decimal, or 0x hexadecimal; may be negative)
//   NAME C text            characters: the rest of the line, with \\ \n \t \0 \xHH escapes
//   NAME B hexdigits       bytes
// Blank lines and lines starting with '#' are ignored.
#include "runtime/codepage.h"
#include "runtime/swa_format.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns a line-by-line description into a tree of nodes and writes that tree as an SWA file. main
// reads the lines and keeps a stack of open groups, whose top receives each new node. After the
// last line build copies the nodes into SwaItem structures, swa_compute_sizes runs over them, and
// swa_write_items sends them to the file through write_to_file. Errors in the description end the
// program through fail, before the output file is opened.
struct Node {
    std::string name;
    // The default suits the root and "group" lines, which set no type. Numbers use value,
    // characters and bytes use data, and groups use children.
    char type = SWA_GROUP;
    int32_t value = 0;
    std::string data;
    // The nodes are held by pointer so that their addresses stay fixed while the vector grows; the
    // stack of open groups in main points at them.
    std::vector<std::unique_ptr<Node>> children;
};

[[noreturn]] void fail(unsigned line, const std::string &text) {
    std::fprintf(stderr, "swamake: line %u: %s\n", line, text.c_str());
    std::exit(1);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The result may contain zero bytes, so its length has to come from size() and not from a
// terminator.
std::string unescape(const std::string &text, unsigned line) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\\') {
            out.push_back(text[i]);
            continue;
        }
        if (++i == text.size()) fail(line, "escape at the end of the line");
        switch (text[i]) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case '0': out.push_back('\0'); break;
        case '\\': out.push_back('\\'); break;
        case 'x': {
            // A digit beyond the end of the text counts as -1, so a cut-off escape such as \x4 is
            // refused like a wrong digit.
            int high = i + 1 < text.size() ? hex_digit(text[i + 1]) : -1;
            int low = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
            if (high < 0 || low < 0) fail(line, "bad \\x escape");
            // For \x41 this is 4 * 16 + 1 = 65. The index then moves on to the second digit, and
            // the loop's own step passes it.
            out.push_back(char(high * 16 + low));
            i += 2;
            break;
        }
        default: fail(line, "unknown escape");
        }
    }
    return out;
}

void build(SwaItem *item, const Node &node) {
    switch (node.type) {
    case SWA_GROUP: {
        // The group gets one slot for each child, and the loop fills them in the order of the
        // description. An empty group gets a count of 0 and the loop does not run.
        SwaItem *children = swa_new_group(item, node.name.c_str(), uint32_t(node.children.size()));
        for (size_t i = 0; i < node.children.size(); i++) build(&children[i], *node.children[i]);
        break;
    }
    case SWA_NUMBER: swa_set_number(item, node.name.c_str(), node.value); break;
    case SWA_CHARS: swa_set_chars(item, node.name.c_str(), node.data.data(), uint32_t(node.data.size())); break;
    default: swa_set_binary(item, node.name.c_str(), node.data.data(), uint32_t(node.data.size())); break;
    }
}

// Returns 0 for success and 1 for a short write; context is the open output file.
int write_to_file(void *context, const void *data, uint32_t size) {
    return std::fwrite(data, 1, size, static_cast<std::FILE *>(context)) == size ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fputs("Usage: swamake description-file swa-file\n", stderr);
        return 2;
    }
    std::FILE *in = std::strcmp(argv[1], "-") == 0 ? stdin : std::fopen(argv[1], "r");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    Node root;
    root.name = "SWA";
    std::vector<Node *> open{&root};
    bool codepages = false;
    char buffer[65536];
    unsigned line = 0;
    while (std::fgets(buffer, sizeof buffer, in)) {
        line++;
        std::string text = buffer;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        size_t start = text.find_first_not_of(" \t");
        if (start == std::string::npos || text[start] == '#') continue;
        text.erase(0, start);
        size_t blank = text.find(' ');
        std::string word = text.substr(0, blank);
        // Only the one blank after the word is dropped, so further blanks belong to the text:
        // "NAME C  x" gives the value " x" and trailing blanks stay.
        std::string rest = blank == std::string::npos ? "" : text.substr(blank + 1);
        if (word == "codepages") {
            codepages = true;
            continue;
        }
        if (word == "end") {
            // The root stays at the bottom of the stack, so open.back() is valid for every item.
            if (open.size() == 1) fail(line, "end without group");
            open.pop_back();
            continue;
        }
        auto node = std::make_unique<Node>();
        if (word == "group") {
            node->name = rest;
        } else {
            node->name = word;
            size_t type_end = rest.find(' ');
            std::string type = rest.substr(0, type_end);
            std::string value = type_end == std::string::npos ? "" : rest.substr(type_end + 1);
            if (type == "N") {
                node->type = SWA_NUMBER;
                char *end;
                // Base 0 makes strtoll accept the 0x form. It stops at the first character it
                // cannot use, so anything left over at end means a bad number.
                long long number = std::strtoll(value.c_str(), &end, 0);
                if (value.empty() || *end) fail(line, "bad number");
                // The low 32 bits are kept, so 0xFFFFFFFF is stored as -1.
                node->value = int32_t(uint32_t(number));
            } else if (type == "C") {
                node->type = SWA_CHARS;
                node->data = unescape(value, line);
            } else if (type == "B") {
                node->type = SWA_BYTES;
                if (value.size() % 2) fail(line, "odd number of hex digits");
                for (size_t i = 0; i < value.size(); i += 2) {
                    int high = hex_digit(value[i]), low = hex_digit(value[i + 1]);
                    if (high < 0 || low < 0) fail(line, "bad hex digit");
                    node->data.push_back(char(high * 16 + low));
                }
            } else {
                fail(line, "unknown item type");
            }
        }
        if (node->name.empty() || node->name.size() > SWA_NAME_MAX) fail(line, "item names have 1-10 characters");
        // The plain pointer is taken before the move empties node; the object itself lives on in
        // its parent's children.
        Node *added = node.get();
        open.back()->children.push_back(std::move(node));
        if (added->type == SWA_GROUP) open.push_back(added);
    }
    if (in != stdin) std::fclose(in);
    if (open.size() != 1) fail(line, "group without end");

    SwaItem top{};
    build(&top, root);
    swa_compute_sizes(&top, 1);
    // The output is opened only after the whole description has been accepted, so a faulty one
    // leaves an existing file as it was.
    std::FILE *out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        swa_free_items(&top, 1);
        return 1;
    }
    int failed = 0;
    // The two tables take the first 512 bytes, ASCII to EBCDIC first; the second is not tried when
    // the first fails.
    if (codepages) failed = write_to_file(out, abCpAsciiToEbcdic, 256) || write_to_file(out, abCpEbcdicToAscii, 256);
    if (!failed)
        failed = swa_write_items(&top, 1, write_to_file, out);
    else
        swa_free_items(&top, 1);
    // fclose writes out what is still buffered, so a full disk may show up only here.
    if (std::fclose(out) != 0) failed = 1;
    if (failed) {
        std::fprintf(stderr, "swamake: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
