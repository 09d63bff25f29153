// The stand-ins' bodies of the runtime library's program hooks (zbind, zupdt, elf2mod): trace
// and error lines go to standard error; running out of heap ends the program with status 1.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "runtime/mem.h"

void vIoTraceWrite(const char *line) { std::fputs(line, stderr); }

void vMemOutOfHeap(uint32_t bytes) {
    std::fprintf(stderr, "Out of heap memory, %" PRIu32 " bytes needed.\n", bytes);
    std::exit(1);
}
