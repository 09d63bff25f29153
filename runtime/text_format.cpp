/*
 * Measures the formatted length first, then writes into a string of that size; a failed
 * measurement gives an empty text.
 */
#include "runtime/text_format.h"

#include <cstdio>

std::string format_text_v(const char *pattern, va_list args) {
    va_list again;
    // The measuring call uses up args, so the writing call needs its own copy.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, pattern, args);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    std::vsnprintf(text.data(), text.size() + 1, pattern, again);
    va_end(again);
    return text;
}

std::string format_text(const char *pattern, ...) {
    va_list args;
    va_start(args, pattern);
    std::string text = format_text_v(pattern, args);
    va_end(args);
    return text;
}
