// Instruction tracing: the TRACE settings (the mode is run_ctl.trace: 0 off, 1 ON, 4 LOG, also
// set by -v) with their list of displays, and the instruction-history ring that the run loop
// records into and SHOW ITRACE lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The largest history ring; larger sizes are cut to it with a warning.
constexpr int32_t ITRACE_MAX_ENTRIES = 1000000;

// Makes the ring hold max(n, 1) entries (at most ITRACE_MAX_ENTRIES), emptied: a new buffer
// when the size changes, else the old one cleared. In batch mode there is no ring and nothing
// is allocated. Returns the size in force.
int32_t itrace_alloc(int32_t entries);

// One display of TRACE: a sub-keyword position (DIS, PSW, REGS, AREGS, CREGS, FREGS) or 0 for a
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
