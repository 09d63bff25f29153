// zbind, a stand-in for the binder: reads its response file, takes one relocatable object of
// the GNU s390 assembler (31-bit) from SYSLIN, directly or by INCLUDE from a SYSLIB library,
// obeys ENTRY and NAME control statements and the AMODE and RMODE words of PARM (and takes the
// usual listing and attribute words without acting on them), and writes an object-form load
// module into the SYSLMOD library. Return codes: 0 bound, 4 bound with warnings (an ignored
// statement or PARM word), 12 an error: no module is written.
#include "standins/modwriter/module_writer.h"
#include "standins/utilities/library_files.h"
#include "standins/utilities/response_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <utility>

namespace {

std::string trim(const std::string &text) {
    size_t start = text.find_first_not_of(" \t\r");
    if (start == std::string::npos) return std::string();
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

std::string lower(std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool is_elf(const std::string &bytes) {
    return bytes.size() > 4 && bytes.compare(0, 4,
                                             "\x7f"
                                             "ELF") == 0;
}

// An ELF object given to the binder: its path and its bytes, read once.
struct ObjectInput {
    std::string path;
    std::string bytes;
};

struct Binding {
    std::vector<std::string> libraries;
    std::vector<ObjectInput> objects;
    std::string entry;
    std::string name;
    int rc = 0;
};

// A member of the SYSLIB libraries: NAME, name, NAME.o or name.o in the first library that has it,
// whether it can be read or not (one that cannot is reported when it is read, and hides the
// libraries after it).
std::string find_member(const Binding &binding, const std::string &member) {
    for (const std::string &dir : binding.libraries)
        for (const std::string &file : {member, lower(member), member + ".o", lower(member) + ".o"}) {
            std::string path = dir + "/" + file;
            if (member_is_there(path)) return path;
        }
    return std::string();
}

// The words of PARM, split at the commas outside parentheses: SIZE=(512K,100K) is one word.
std::vector<std::string> parm_words(const std::string &parm) {
    std::vector<std::string> words(1);
    int depth = 0;
    for (char c : parm) {
        if (c == ',' && depth == 0) {
            words.emplace_back();
            continue;
        }
        if (c == '(') depth++;
        if (c == ')' && depth > 0) depth--;
        words.back() += c;
    }
    return words;
}

enum class WordValue {
    None,      // the word alone
    Optional,  // alone or with =value
    Required,  // only with =value
};

// The PARM words of a usual binder step that shape its listing or set module attributes the
// stand-in does not write; they are taken without a warning, in upper case as given, each also
// with NO in front where negatable. A value is any text, in parentheses with commas if need be:
//   LIST, LIST=value, MAP, XREF, LET, LET=value, NCAL, RENT, REUS, REFR, TERM (each also NO...),
//   SIZE=value, AC=value, DC, OL.
struct ListingOrAttributeWord {
    const char *name;
    bool negatable;
    WordValue value;
};

constexpr ListingOrAttributeWord LISTING_OR_ATTRIBUTE_WORDS[] = {
    {"LIST", true, WordValue::Optional},  {"MAP", true, WordValue::None},     {"XREF", true, WordValue::None},
    {"LET", true, WordValue::Optional},   {"NCAL", true, WordValue::None},    {"RENT", true, WordValue::None},
    {"REUS", true, WordValue::None},      {"REFR", true, WordValue::None},    {"TERM", true, WordValue::None},
    {"SIZE", false, WordValue::Required}, {"AC", false, WordValue::Required}, {"DC", false, WordValue::None},
    {"OL", false, WordValue::None},
};

bool balanced(const std::string &text) {
    int depth = 0;
    for (char c : text) {
        if (c == '(') depth++;
        if (c == ')' && --depth < 0) return false;
    }
    return depth == 0;
}

bool is_listing_or_attribute_word(const std::string &word) {
    size_t equals = word.find('=');
    std::string name = word.substr(0, equals);
    bool has_value = equals != std::string::npos;
    if (has_value && (equals + 1 == word.size() || !balanced(word.substr(equals + 1)))) return false;
    for (const ListingOrAttributeWord &known : LISTING_OR_ATTRIBUTE_WORDS) {
        bool negated =
            known.negatable && name.size() > 2 && name.compare(0, 2, "NO") == 0 && name.substr(2) == known.name;
        if (name != known.name && !negated) continue;
        if (negated || known.value == WordValue::None) return !has_value;
        return has_value || known.value == WordValue::Optional;
    }
    return false;
}

void control_statements(Binding &binding, const std::string &text, PrintFile &print) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = trim(line.substr(0, 72));
        if (line.empty() || line[0] == '*') continue;
        print.line(" %s", line.c_str());
        size_t blank = line.find(' ');
        std::string verb = line.substr(0, blank);
        std::string operand = blank == std::string::npos ? "" : trim(line.substr(blank));
        if (verb == "ENTRY") {
            binding.entry = operand;
        } else if (verb == "NAME") {
            binding.name = operand.substr(0, operand.find('('));
        } else if (verb == "INCLUDE") {
            size_t open = operand.find('(');
            size_t close = operand.find(')');
            std::string member =
                open != std::string::npos && close > open ? operand.substr(open + 1, close - open - 1) : operand;
            std::string path = find_member(binding, member);
            if (path.empty()) {
                print.line("ZBIND012E MEMBER %s NOT FOUND", member.c_str());
                binding.rc = std::max(binding.rc, 12);
                continue;
            }
            std::string error;
            std::string bytes = read_input_file(path, error);
            if (!error.empty()) {
                print.line("ZBIND012E CANNOT READ %s: %s", path.c_str(), error.c_str());
                binding.rc = std::max(binding.rc, 12);
            } else {
                binding.objects.push_back({path, std::move(bytes)});
            }
        } else {
            print.line("ZBIND004W CONTROL STATEMENT IGNORED");
            binding.rc = std::max(binding.rc, 4);
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<ResponseOption> options;
    if (!read_response_file(argc, argv, "zbind", options)) return 12;
    PrintFile print;
    print.discard();  // without a print file SYSPRINT is DUMMY
    Binding binding;
    std::string lmod_dir, parm;
    std::vector<std::string> inputs;
    for (const ResponseOption &option : options) {
        if (option.name == "-sysprint" && !option.values.empty())
            print.open(option.values[0], option.append);
        else if (option.name == "-syslmod" && !option.values.empty()) {
            lmod_dir = option.values[0];
            if (option.values.size() >= 3 && option.values[1] == "-o") binding.name = option.values[2];
        } else if (option.name == "-parm" && !option.values.empty())
            parm = option.values[0];
        else if (option.name.empty() && !option.values.empty()) {
            const std::string &value = option.values[0];
            if (value.compare(0, 2, "-S") == 0)
                binding.libraries.push_back(value.substr(2));
            else
                inputs.push_back(value);
        }
    }
    print.line("ZBIND000I BINDER STAND-IN  PARM=%s", parm.c_str());
    ModuleOptions module;
    for (const std::string &word : parm_words(parm)) {
        if (word == "AMODE=31") {
            module.amode = 31;
        } else if (word == "AMODE=24") {
            module.amode = 24;
        } else if (word == "AMODE=ANY") {
            module.amode = -1;
        } else if (word == "RMODE=ANY") {
            module.rmode = -1;
        } else if (word == "RMODE=24") {
            module.rmode = 24;
        } else if (!word.empty() && !is_listing_or_attribute_word(word)) {
            print.line("ZBIND004W PARM WORD %s IGNORED", word.c_str());
            binding.rc = std::max(binding.rc, 4);
        }
    }
    for (const std::string &input : inputs) {
        std::string error;
        std::string bytes = read_input_file(input, error);
        if (!error.empty()) {
            print.line("ZBIND012E CANNOT READ %s: %s", input.c_str(), error.c_str());
            binding.rc = 12;
        } else if (is_elf(bytes)) {
            binding.objects.push_back({input, std::move(bytes)});
        } else {
            control_statements(binding, bytes, print);
        }
    }
    module.entry = binding.entry;
    if (binding.rc >= 12) {
        print.line("ZBIND012E NO MODULE WRITTEN");
        return 12;
    }
    if (binding.objects.size() != 1) {
        print.line("ZBIND012E ONE OBJECT MODULE IS NEEDED, %zu GIVEN", binding.objects.size());
        return 12;
    }
    if (binding.name.empty() || lmod_dir.empty()) {
        print.line("ZBIND012E NO MEMBER NAME FOR THE LOAD MODULE");
        return 12;
    }
    ElfObject object;
    std::string error;
    std::vector<uint8_t> bytes;
    const ObjectInput &input = binding.objects[0];
    if (!parse_elf_object(std::vector<uint8_t>(input.bytes.begin(), input.bytes.end()), object, error) ||
        !write_object_module(object, module, bytes, error)) {
        print.line("ZBIND012E %s: %s", input.path.c_str(), error.c_str());
        return 12;
    }
    std::string path = lmod_dir + "/" + binding.name;
    if (put_member(path, std::string(bytes.begin(), bytes.end()), Placement::Replace, error) != PutResult::Written) {
        print.line("ZBIND012E CANNOT WRITE %s: %s", path.c_str(), error.c_str());
        return 12;
    }
    print.line("ZBIND001I MODULE %s WRITTEN, %zu BYTES", binding.name.c_str(), bytes.size());
    return binding.rc;
}
