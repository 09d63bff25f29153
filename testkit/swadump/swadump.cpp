// swadump: prints the item tree of an SWA file, one item a line, indented by level:
// "NAME K count", "NAME N value", "NAME C size \"text\"", "NAME B size hex".
#include "runtime/swa_format.h"

#include <cstdio>
#include <vector>

namespace {

// Loads a whole SWA file into memory, checks it and prints its items as an indented tree. main
// finds the root level, has check_level walk the tree, and only then calls print_level, which does
// no checking of its own and relies on that order. Both functions take each item's header and
// child level from swa_level_item and recurse into groups.
void print_level(const swa_level &level, int depth) {
    for (uint32_t i = 0; i < level.count; i++) {
        swa_header h;
        swa_level child;
        swa_level_item(level, i, h, child);
        std::printf("%*s%s %c ", depth * 2, "", h.name, h.type);
        if (h.type == SWA_GROUP) {
            std::printf("%u\n", h.count);
            print_level(child, depth + 1);
        } else if (h.type == SWA_NUMBER) {
            std::printf("%d\n", swa_number_value(child.base));
        } else if (h.type == SWA_CHARS) {
            std::printf("%u \"", h.size);
            for (uint32_t k = 0; k < h.size; k++) {
                // The unsigned type keeps bytes from 0x80 up out of the printable range test. A
                // line feed prints as \x0A, and a quote gets a backslash so that it cannot pass
                // for the closing one.
                uint8_t c = child.base[k];
                if (c == '"' || c == '\\')
                    std::printf("\\%c", c);
                else if (c >= 0x20 && c < 0x7F)
                    std::putchar(c);
                else
                    std::printf("\\x%02X", c);
            }
            std::printf("\"\n");
        } else {
            std::printf("%u ", h.size);
            for (uint32_t k = 0; k < h.size; k++) std::printf("%02X", child.base[k]);
            std::putchar('\n');
        }
    }
}

// Every group's level is checked before anything of it is printed.
bool check_level(const swa_level &level) {
    // The level must pass before swa_level_item is used on its items; a child group gets the same
    // test on entry to the recursive call.
    if (!swa_level_valid(level)) return false;
    for (uint32_t i = 0; i < level.count; i++) {
        swa_header h;
        swa_level child;
        swa_level_item(level, i, h, child);
        if (h.type == SWA_GROUP && !check_level(child)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fputs("Usage: swadump swa-file\n", stderr);
        return 2;
    }
    std::FILE *file = std::fopen(argv[1], "rb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    swa_level root;
    int has_codepages = 0;
    // The order counts: swa_file_root fills root, and the later tests run only if it succeeded.
    if (!swa_file_root(bytes.data(), bytes.size(), root, has_codepages) || !swa_root_valid(root) ||
        !check_level(root)) {
        std::fprintf(stderr, "Invalid format SWA file %s\n", argv[1]);
        return 1;
    }
    std::printf("codepages %s\n", has_codepages ? "yes" : "no");
    print_level(root, 0);
    return 0;
}
