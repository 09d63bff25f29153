// Least bodies of the break and watch points until they land (they replace this file). No
// break or watch point can be set yet, so none is ever found or triggered.
#include "emulator/cpu/break_watch.h"

bool any_break_points() { return false; }
bool any_watch_points() { return false; }
int check_break(addr_t) { return 0; }
void note_watched_store(page_block *, uint32_t, uint32_t) {}
watch_point *triggered_watches() { return nullptr; }
void report_watches(addr_t) {}
