// Break and watch points: the debugger's stop records, kept with the emulated pages. A break
// point sits on the page of its address; a watch point has one link per page it covers, and the
// store routines report every store into such a page. Numbers are given in order of creation and
// never reused. Messages go through the debugger's dbg_print and dbg_print_error.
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

// ---- Setting, deleting and listing (the debugger's BREAK and WATCH commands). The comment is
// copied when the point is set. Results: 1 done, 0 refused (the reason has been printed).
int set_break(uint64_t address, const char *comment);
int delete_break(uint32_t number, bool verbose);
void delete_all_breaks(bool verbose);
// Deletes the break points numbered first to last that exist (verbose); returns how many.
uint32_t delete_breaks_between(uint32_t first, uint32_t last);
void list_breaks();

int set_watch(uint64_t address, uint64_t length, const char *comment);
int delete_watch(uint32_t number, bool verbose);
void delete_all_watches(bool verbose);
uint32_t delete_watches_between(uint32_t first, uint32_t last);
void list_watches();

// A page is being released: its break points and the watch points that cover it are deleted,
// each with a one-line note, so that nothing points at the dropped page.
void drop_page_debug_points(page_block *page);
