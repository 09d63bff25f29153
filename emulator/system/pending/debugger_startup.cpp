// Least bodies of the debugger's start-up entry points until the debugger lands (delete this
// file then): no commands, aliases or load events exist yet; the history ring is allocated
// for real because the run loop records into it.
#include "emulator/debugger/startup.h"

#include "emulator/cpu/cpu_state.h"
#include "runtime/mem.h"

#include <algorithm>

int debugger_init() { return 0; }

void itrace_alloc(int32_t entries) {
    if (entries < 1) entries = 1;
    if (run_ctl.itrace_ring && run_ctl.itrace_size == entries) {
        std::fill_n(reinterpret_cast<uint8_t *>(run_ctl.itrace_ring), sizeof(itrace_entry) * uint32_t(entries), 0);
    } else {
        vMemFree(run_ctl.itrace_ring);
        run_ctl.itrace_ring = static_cast<itrace_entry *>(pvMemCalloc(uint32_t(entries), sizeof(itrace_entry)));
        run_ctl.itrace_size = entries;
    }
    run_ctl.itrace_next = 0;
    run_ctl.itrace_count = 0;
}

void init_char_classes() {}

void check_load_events(const char *) {}
