// Instruction tracing: the TRACE settings (the mode is run_ctl.trace: 0 off, 1 ON, 4 LOG, also
// set by -v) with their list of displays, and the instruction-history ring that the run loop
// records into and SHOW ITRACE lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The largest history ring: larger sizes from the command line are cut to it with a warning,
// SET ITRACE refuses them.
constexpr int32_t ITRACE_MAX_ENTRIES = 1000000;

// Makes the ring hold max(n, 1) entries (at most ITRACE_MAX_ENTRIES), emptied: a new buffer
// when the size changes, else the old one cleared. In batch mode there is no ring and nothing
// is allocated. Returns the size in force.
int32_t itrace_alloc(int32_t entries);

// One display of TRACE: a keyword (DIS, PSW, REGS, AREGS, CREGS, FREGS) or 0 for a
// text line.
struct trace_item {
    int keyword;
    std::string text;  // the keyword's name, or the text
};
extern std::vector<trace_item> trace_items;
// The TRACE display list back to its start: an empty line, PSW, REGS, DIS.
void reset_trace_items();

// SET TRACE, SHOW TRACE, SET ITRACE, SHOW ITRACE.
void cmd_set_trace();
void show_trace();
void cmd_set_itrace();
void cmd_show_itrace();

// Lists the entries of the history ring, oldest first, ending skip entries before the newest;
// count 0 (or more than there are) lists all of them.
void show_itrace(uint32_t skip, uint32_t count);
void show_itrace_status();
