// elf2mod: turns a relocatable ELF object of the s390 assembler (31-bit mode) into a load
// module, object form (format 0 or 1) or program object (format 2).
#include "standins/modwriter/module_writer.h"

#include <getopt.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the command line into one ModuleOptions, reads the ELF object, builds the whole module in
// memory and only then opens the output file. The text helpers number() and split() serve the
// option cases; whatever they or the cases cannot accept ends in usage(), which exits with status
// 2 and does not return, so the code after such a check relies on it. Values that parse but do not
// fit together also give status 2, while reading, building or writing failures give 1.
void usage() {
    std::fputs(
        "Usage: elf2mod [options] -o module object.o\n"
        "  -f 0|1|2        format (default 1; 2 = program object)\n"
        "  -e SYMBOL       entry point\n"
        "  -a 24|31|64|any AMODE        -r 24|any RMODE\n"
        "  -k CODE         key/subpool code (object form: 0x10-0xF0 bits; program object: 0-3)\n"
        "  -z CODE         authorization code\n"
        "  -p              load on a page boundary\n"
        "  -A, -B          flags A and B\n"
        "  -F BYTE         fill byte (program object)\n"
        "  -S              system module (program object)\n"
        "  -s              place the extents separately (program object, RMODE code 0)\n"
        "  -2 SECTION      put SECTION into the second extent (program object)\n"
        "  -x LABEL:LEN    add a fixup of LEN bytes (negative: subtract) at LABEL (object form)\n"
        "  -R LABEL:TARGET:SECOND:LEN[:sub]  relative address constant (program object)\n"
        "  -D dsect|csect:NAME:MEMBER=OFFSET/LENGTH[/TYPE],...  debug records of a scope (object form)\n",
        stderr);
    std::exit(2);
}

// Base 0 lets strtol take decimal, 0x hexadecimal and leading-0 octal, so 0x10 is 16 and 010 is 8.
// Empty text and trailing characters such as "12k" end in usage().
long number(const char *text) {
    char *end;
    long value = std::strtol(text, &end, 0);
    if (*text == 0 || *end != 0) usage();
    return value;
}

// Empty parts are kept, so callers can check the field count: "A::B" gives "A", "" and "B", and
// text without a colon gives one part.
std::vector<std::string> split(const std::string &text) {
    std::vector<std::string> parts;
    size_t start = 0, colon;
    while ((colon = text.find(':', start)) != std::string::npos) {
        parts.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

int main(int argc, char **argv) {
    ModuleOptions options;
    const char *output = nullptr;
    int c;
    while ((c = getopt(argc, argv, "f:e:a:r:k:z:pABF:Ss2:x:R:D:o:")) != -1) {
        switch (c) {
        // A negative number becomes a large unsigned one here, so -f -1 is still caught by the
        // format > 2 check after the loop.
        case 'f': options.format = uint32_t(number(optarg)); break;
        case 'e': options.entry = optarg; break;
        case 'a': options.amode = std::strcmp(optarg, "any") == 0 ? -1 : int(number(optarg)); break;
        case 'r': options.rmode = std::strcmp(optarg, "any") == 0 ? -1 : int(number(optarg)); break;
        case 'k': options.key_code = uint32_t(number(optarg)); break;
        case 'z': options.authorization = uint32_t(number(optarg)); break;
        case 'p': options.page_boundary = true; break;
        case 'A': options.flag_a = true; break;
        case 'B': options.flag_b = true; break;
        case 'F': options.fill = uint8_t(number(optarg)); break;
        case 'S': options.system_module = true; break;
        case 's': options.separate_extents = true; break;
        case '2': options.extent1_sections.push_back(optarg); break;
        case 'x': {
            std::vector<std::string> p = split(optarg);
            if (p.size() != 2) usage();
            options.fixups.push_back({p[0], int32_t(number(p[1].c_str()))});
            break;
        }
        case 'R': {
            std::vector<std::string> p = split(optarg);
            // The optional fifth part must be exactly "sub"; afterwards its presence alone means
            // subtract.
            if (p.size() < 4 || p.size() > 5 || (p.size() == 5 && p[4] != "sub")) usage();
            options.relative_adcons.push_back({p[0], p[1], p[2], uint32_t(number(p[3].c_str())), p.size() == 5});
            break;
        }
        case 'D': {
            std::vector<std::string> p = split(optarg);
            if (p.size() != 3 || (p[0] != "dsect" && p[0] != "csect")) usage();
            DebugScope scope;
            scope.dsect = p[0] == "dsect";
            scope.name = p[1];
            size_t start = 0;
            // The bound is <= so that an empty list or a trailing comma still yields an empty
            // item, which the check for '=' and '/' rejects. The loop is left by the break after
            // the last item.
            while (start <= p[2].size()) {
                size_t comma = p[2].find(',', start);
                std::string item = p[2].substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                size_t equal = item.find('='), slash = item.find('/');
                if (equal == std::string::npos || slash == std::string::npos || slash < equal) usage();
                // For "A=0x10/4/F" the '=' is at 1 and the slashes at 6 and 8, giving offset 0x10,
                // length 4 and type F. Without a second slash, second is npos, the length's substr
                // runs to the end of the item, and the member keeps its default type.
                size_t second = item.find('/', slash + 1);
                DebugScope::Member member;
                member.name = item.substr(0, equal);
                member.offset = uint32_t(number(item.substr(equal + 1, slash - equal - 1).c_str()));
                member.length = uint32_t(number(item.substr(slash + 1, second - slash - 1).c_str()));
                if (second != std::string::npos) member.type = item[second + 1];
                scope.members.push_back(member);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
            options.debug_scopes.push_back(scope);
            break;
        }
        case 'o': output = optarg; break;
        default: usage();
        }
    }
    // After getopt exactly one argument, the object's path, must remain.
    if (!output || optind + 1 != argc) usage();
    if ((options.amode != 24 && options.amode != 31 && options.amode != 64 && options.amode != -1) ||
        (options.rmode != 24 && options.rmode != -1) || options.format > 2 || options.authorization > 255) {
        std::fputs("elf2mod: bad AMODE, RMODE, format or authorization code\n", stderr);
        return 2;
    }
    ElfObject object;
    std::string error;
    std::vector<uint8_t> bytes;
    // The steps short-circuit, so error holds the reason of the first one that failed, and a
    // failure leaves the output file untouched.
    bool ok = read_elf_object(argv[optind], object, error) &&
              (options.format == 2 ? write_program_object(object, options, bytes, error)
                                   : write_object_module(object, options, bytes, error));
    if (!ok) {
        std::fprintf(stderr, "elf2mod: %s: %s\n", argv[optind], error.c_str());
        return 1;
    }
    std::FILE *file = std::fopen(output, "wb");
    // fclose is part of the test because buffered bytes may reach the disk only then, and a full
    // disk can show up there first.
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "elf2mod: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
