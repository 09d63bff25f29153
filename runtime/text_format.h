// printf-style formatting into a std::string of exactly the needed size.
#pragma once

#include <cstdarg>
#include <string>

std::string format_text_v(const char *pattern, va_list args);
std::string format_text(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
