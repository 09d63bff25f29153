// The emulator's bodies of the runtime library's two program hooks.
#include "emulator/cpu/messages.h"
#include "runtime/mem.h"

#include <cstdio>

void vIoTraceWrite(const char *line) { std::fputs(line, stderr); }

void vMemOutOfHeap(uint32_t bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "Heap storage allocation failed for %u bytes", bytes);
    fatal_error(text);
}
