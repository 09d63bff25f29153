// qjob: runs a JCL job from its configuration to its listings.
#include "jobrunner/startup.h"
#include "runtime/mem.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

// The runtime library's trace and error lines go to standard error unchanged.
void vIoTraceWrite(const char *line) { fputs(line, stderr); }

void vMemOutOfHeap(uint32_t bytes) {
    fprintf(stderr, "Out of heap memory, %" PRIu32 " bytes needed.\n", bytes);
    exit(1);
}

int main(int argc, char **argv) { return qjob_main(argc, argv); }
