// Least bodies of the emulator's message functions until the emulator main lands (delete this
// file then): messages go to standard error, terminal lines and console lines to standard
// output; there is no log file and no -w console stream yet.
#include "emulator/system/messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/mem.h"

void fatal_error(const char *text) {
    std::fprintf(stderr, "Fatal error: %s\n", text);
    std::exit(16);
}

void error(const char *text) { std::fprintf(stderr, "Error: %s\n", text); }

void warning(const char *text) { std::fprintf(stderr, "Warning: %s\n", text); }

char *message_buffer(const char *text, size_t extra) {
    static char *buffer;
    static size_t capacity;
    size_t needed = extra + (text ? std::strlen(text) : 0);
    if (needed > capacity) {
        vMemFree(buffer);
        capacity = (needed + 255) / 256 * 256;
        buffer = static_cast<char *>(pvMemAlloc(uint32_t(capacity)));
    }
    return buffer;
}

void dbg_output_line(int mode, const char *text) {
    if (mode == 4) return;
    std::fputs(text, stdout);
    if (mode != 3) std::fputc('\n', stdout);
}

int write_console_line(const char *line) { return std::fputs(line, stdout) < 0 ? -1 : 0; }
