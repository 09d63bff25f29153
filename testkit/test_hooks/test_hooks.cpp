// Test bodies of the runtime library's program hooks.
#include "testkit/test_hooks/test_hooks.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "runtime/mem.h"

namespace {
// Trace lines gather in one string shared by the whole program until it is cleared; running out of
// heap prints the byte count and aborts.
std::string trace_text;
}

const std::string &test_trace_text() { return trace_text; }

void test_trace_clear() { trace_text.clear(); }

void vIoTraceWrite(const char *line) { trace_text += line; }

void vMemOutOfHeap(uint32_t bytes) {
    std::fprintf(stderr, "Out of heap memory, %" PRIu32 " bytes needed.\n", bytes);
    std::abort();
}
