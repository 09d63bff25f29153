// Suffix lists of the PARMLIB members: two-character suffixes separated by commas, written
// alone or in parentheses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// 0 when the text is pairs of upper-case letters or digits separated by single commas, else 1.
int check_suffix_list(const char *text, uint32_t length);
// One suffix alone or a list in parentheses, stored without the parentheses: 0, or 1 invalid.
int set_suffix_list(std::string &field, const std::string &text);
// The suffixes of a checked list, in order.
std::vector<std::string> split_suffixes(const std::string &list);
