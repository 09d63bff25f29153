// The instruction-history ring (its buffer in run_ctl, filled by the run loop's itrace_record)
// and the TRACE display list.
#include "emulator/debugger/instruction_trace.h"

#include <algorithm>
#include <cstdio>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/run_loop.h"
#include "emulator/debugger/command_input.h"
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

namespace {

constexpr size_t MOST_TRACE_ITEMS = 20;

bool display_keyword(int k) {
    return k == SUB_DIS || k == SUB_PSW || k == SUB_REGS || k == SUB_AREGS || k == SUB_CREGS || k == SUB_FREGS;
}

}  // namespace

void cmd_set_trace() {
    std::vector<trace_item> items;
    for (;;) {
        const int t = next_token();
        const int k = t == TOKEN_KEYWORD ? lex.keyword : 0;
        if (k == SUB_ON || k == SUB_OFF || k == SUB_LOG) {
            run_ctl.trace = k == SUB_ON ? 1 : k == SUB_LOG ? 4 : 0;
            debug_hooks_changed();
        } else if (display_keyword(k) || t == TOKEN_STRING) {
            if (items.size() == MOST_TRACE_ITEMS) {
                dbg_print_error("Too many options after TRACE.");
                return skip_line();
            }
            items.push_back(t == TOKEN_STRING ? trace_item{0, lex.text} : trace_item{k, subcommand_table[k - 1].name});
        } else {
            dbg_print_error("Expected ON,OFF,LOG,PSW,REGS,AREGS,CREGS,FREGS,DIS or \"string\" after TRACE");
            return skip_line();
        }
        if (next_token() != TOKEN_COMMA) break;
    }
    if (!items.empty()) trace_items = items;
}

void show_trace() {
    std::string text = "Trace is currently ";
    text += run_ctl.trace == 1 ? "enabled" : run_ctl.trace == 4 ? "logging" : "disabled";
    text += " for ";
    for (size_t i = 0; i < trace_items.size(); i++) {
        if (i) text += ',';
        if (trace_items[i].keyword) {
            text += trace_items[i].text;
            continue;
        }
        text += '"';
        for (char c : trace_items[i].text) text += c == '"' ? std::string("\"\"") : std::string(1, c);
        text += '"';
    }
    dbg_print(text.c_str());
    next_token();
}
