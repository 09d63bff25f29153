// The two instruction loops and the instruction fetch.
#pragma once
#include <cstdint>

#include "emulator/cpu/arch.h"
#include "emulator/cpu/exception_codes.h"

// Length of an instruction from its first byte: 2, 4, 4, 6.
inline uint32_t instruction_length(uint8_t first_byte) {
    static constexpr uint8_t lengths[4] = {2, 4, 4, 6};
    return lengths[first_byte >> 6];
}

// Fills cpu.instruction from the address; out: length (2, 4, 6) and whether the page is
// debug-protected. 0, or 6 (odd address), 17 (no page), 4 (fetch protection).
interpreter_exception_code fetch_instruction(addr_t address, uint32_t *length, uint32_t *protected_page);

// The loop with debugger hooks (break, watch, single step, trace, history ring, interrupt key)
// and the loop without any hook (batch mode). Both return 1 when the run has ended.
int run_cpu();
int run_cpu_fast();

// Tells the run loop that what it must test between instructions may have changed: break or
// watch points set or deleted, tracing or the history ring switched, single step or a stop
// requested by the debugger. Sets the hook bits of the trap word (cpu_state.h); cheap; called by
// the debugger and the break and watch routines.
void debug_hooks_changed();

// The fast loop for at most budget instruction fetches (tests and tools): stops early when the
// run state is no longer RUN_RUNNING; returns the fetches made. Records the history ring.
uint64_t run_cpu_steps(uint64_t budget);

// The blocks of decoded instructions from the PSW address up to their first end (a taken branch,
// the page's end, an instruction that must run on its own, the instruction at stop_before, or an
// interruption), as the run loops run them; when the first instruction must run on its own, it
// runs as a single step; the instruction at stop_before does not run. Returns the instructions
// executed (tests: an instruction run the way production runs it).
uint64_t run_cpu_block(addr_t stop_before);

// Drops the remembered instruction page and the data-page cache; called whenever a page block is
// released.
void forget_instruction_page();

void itrace_record(addr_t address, uint32_t length);
void report_interrupted(addr_t address);
void report_interrupted_fast(addr_t address);
