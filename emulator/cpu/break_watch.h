// Break and watch points as the run loop and the store routines see them.
#pragma once
#include <cstdint>

#include "emulator/cpu/arch.h"

struct page_block;
struct watch_point;

// Whether any break point or watch point exists: while neither does, the run loop makes no break
// or watch test. The break and watch routines call debug_hooks_changed (run_loop.h) after every
// set and delete.
bool any_break_points();
bool any_watch_points();

// 1 when a break point is set at the address (it is reported), else 0.
int check_break(addr_t address);
// Called by every store routine after writing into a page whose watches list is not empty.
void note_watched_store(page_block *page, uint32_t offset, uint32_t length);
// Head of the list of triggered watch points, or null.
watch_point *triggered_watches();
// Reports and clears the triggered watch points; address of the last executed instruction.
void report_watches(addr_t last_address);
