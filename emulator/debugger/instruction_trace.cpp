// The instruction-history ring (its buffer in run_ctl, filled by the run loop's itrace_record)
// and the TRACE display list.
#include "emulator/debugger/instruction_trace.h"

#include <algorithm>
#include <cstdio>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/run_loop.h"
#include "emulator/debugger/lexer.h"
#include "runtime/mem.h"

std::vector<trace_item> trace_items;

int32_t itrace_alloc(int32_t entries) {
    // Batch mode has no history: nothing is recorded, so nothing is allocated.
    if (run_ctl.batch) return run_ctl.itrace_size;
    if (entries < 1) entries = 1;
    if (entries > ITRACE_MAX_ENTRIES) {
        char text[120];
        std::snprintf(text, sizeof text, "Instruction history of %d entries is above the maximum; %d are kept.",
                      int(entries), int(ITRACE_MAX_ENTRIES));
        warning(text);
        entries = ITRACE_MAX_ENTRIES;
    }
    if (run_ctl.itrace_ring && run_ctl.itrace_size == entries) {
        std::fill_n(reinterpret_cast<uint8_t *>(run_ctl.itrace_ring), sizeof(itrace_entry) * uint32_t(entries), 0);
    } else {
        vMemFree(run_ctl.itrace_ring);
        run_ctl.itrace_ring = static_cast<itrace_entry *>(pvMemCalloc(uint32_t(entries), sizeof(itrace_entry)));
        run_ctl.itrace_size = entries;
    }
    run_ctl.itrace_next = 0;
    run_ctl.itrace_count = 0;
    debug_hooks_changed();
    return entries;
}

void reset_trace_items() { trace_items = {{0, ""}, {SUB_PSW, "PSW"}, {SUB_REGS, "REGS"}, {SUB_DIS, "DIS"}}; }
