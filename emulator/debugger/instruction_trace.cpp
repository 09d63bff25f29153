// The instruction-history ring: its buffer in run_ctl, filled by the run loop's itrace_record.
#include "emulator/debugger/instruction_trace.h"

#include <algorithm>

#include "emulator/cpu/cpu_state.h"
#include "runtime/mem.h"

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
