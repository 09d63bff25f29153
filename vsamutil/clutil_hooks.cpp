// The cluster utility's bodies of the runtime library's program hooks.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "runtime/mem.h"
#include "vsamutil/temporary_files.h"

void vIoTraceWrite(const char *line) { fputs(line, stderr); }

void vMemOutOfHeap(uint32_t bytes) {
    remove_temporaries();
    fprintf(stderr, "Out of heap memory, %" PRIu32 " bytes needed.\n", bytes);
    exit(1);
}
