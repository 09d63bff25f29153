// Suffix lists of the PARMLIB members.
#include "jobrunner/suffix_list.h"

namespace {

bool is_suffix_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

int check_suffix_list(const char *text, uint32_t length) {
    // A list of n suffixes has 3n - 1 characters: "01,02" has 5, and 5 - 2 is divisible by 3.
    // Testing for less than 2 first keeps the unsigned subtraction from wrapping.
    if (length < 2 || (length - 2) % 3 != 0) return 1;
    for (uint32_t i = 0; i < length; i++) {
        char c = text[i];
        if (i % 3 == 2 ? c != ',' : !is_suffix_char(c)) return 1;
    }
    return 0;
}

// "(00,01)" is stored as "00,01", but "00,01" without parentheses is refused. The field changes
// only on success.
int set_suffix_list(std::string &field, const std::string &text) {
    std::string list = text;
    if (text.size() >= 2 && text.front() == '(' && text.back() == ')')
        list = text.substr(1, text.size() - 2);
    else if (text.size() != 2)
        return 1;
    if (check_suffix_list(list.c_str(), static_cast<uint32_t>(list.size()))) return 1;
    field = list;
    return 0;
}

std::vector<std::string> split_suffixes(const std::string &list) {
    std::vector<std::string> suffixes;
    for (size_t pos = 0; pos + 2 <= list.size(); pos += 3) suffixes.push_back(list.substr(pos, 2));
    return suffixes;
}
