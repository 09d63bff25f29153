// The instruction-history ring (its buffer in run_ctl, filled by the run loop's itrace_record)
// with SET and SHOW ITRACE, and TRACE: its settings and the displays it prints before each
// instruction.
#include "emulator/debugger/instruction_trace.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/run_loop.h"
#include "emulator/cpu/upcalls.h"
#include "emulator/debugger/command_input.h"
#include "emulator/debugger/disassembler.h"
#include "emulator/debugger/displays.h"
#include "emulator/debugger/lexer.h"
#include "runtime/mem.h"

// Supports two separate debugger aids: displays printed for each traced instruction, and a ring of
// past instructions that can be listed later. SET TRACE stores a mode in run_ctl and a display
// list in trace_items, which trace_instruction() walks in order. The ring, its size and its
// position also live in run_ctl: itrace_alloc() sizes and empties it, and show_itrace() reads it
// backwards from itrace_next. A change of mode, ring or on/off flag is followed by
// debug_hooks_changed(). The display list is empty until reset_trace_items() or SET TRACE fills
// it.
std::vector<trace_item> trace_items;

int32_t itrace_alloc(int32_t entries) {
    // Batch mode has no history: nothing is recorded, so nothing is allocated.
    if (run_ctl.batch) return run_ctl.itrace_size;
    // At least one entry, because show_itrace() takes remainders by the size.
    if (entries < 1) entries = 1;
    if (entries > ITRACE_MAX_ENTRIES) {
        char text[120];
        std::snprintf(text, sizeof text, "Instruction history of %d entries is above the maximum; %d are kept.",
                      int(entries), int(ITRACE_MAX_ENTRIES));
        warning(text);
        entries = ITRACE_MAX_ENTRIES;
    }
    // With no ring yet, the other branch runs even if the size matches, so SET ITRACE ON gets its
    // buffer from a size that was only stored before.
    if (run_ctl.itrace_ring && run_ctl.itrace_size == entries) {
        std::fill_n(reinterpret_cast<uint8_t *>(run_ctl.itrace_ring), sizeof(itrace_entry) * uint32_t(entries), 0);
    } else {
        vMemFree(run_ctl.itrace_ring);
        run_ctl.itrace_ring = static_cast<itrace_entry *>(pvMemCalloc(uint32_t(entries), sizeof(itrace_entry)));
        run_ctl.itrace_size = entries;
    }
    // itrace_next is the position that ages are counted back from; a count of 0 marks the ring as
    // empty.
    run_ctl.itrace_next = 0;
    run_ctl.itrace_count = 0;
    debug_hooks_changed();
    return entries;
}

// The order here is the order of output. Keyword 0 with an empty text gives the blank line that
// sets one instruction's displays apart from the next.
void reset_trace_items() { trace_items = {{0, ""}, {SUB_PSW, "PSW"}, {SUB_REGS, "REGS"}, {SUB_DIS, "DIS"}}; }

namespace {

constexpr size_t MOST_TRACE_ITEMS = 20;

bool display_keyword(int k) {
    return k == SUB_DIS || k == SUB_PSW || k == SUB_REGS || k == SUB_AREGS || k == SUB_CREGS || k == SUB_FREGS;
}

}  // namespace

// Displays gather in a local list that replaces trace_items only once the whole operand list has
// been read, while ON, OFF and LOG act as soon as they are read. SET TRACE ON,PSW,5 therefore
// turns tracing on, reports the 5 and keeps the former displays.
void cmd_set_trace() {
    std::vector<trace_item> items;
    for (;;) {
        const int t = next_token();
        // lex.keyword keeps its value from an earlier keyword token, so it counts only when this
        // token is one. 0 is free to mean none, as keywords start at 1.
        const int k = t == TOKEN_KEYWORD ? lex.keyword : 0;
        if (k == SUB_ON || k == SUB_OFF || k == SUB_LOG) {
            run_ctl.trace = k == SUB_ON ? 1 : k == SUB_LOG ? 4 : 0;
            debug_hooks_changed();
        } else if (display_keyword(k) || t == TOKEN_STRING) {
            // Tested before the append: 20 displays are accepted and the 21st ends the command.
            // ON, OFF and LOG do not count.
            if (items.size() == MOST_TRACE_ITEMS) {
                dbg_print_error("Too many options after TRACE.");
                return skip_line();
            }
            items.push_back(t == TOKEN_STRING ? trace_item{0, lex.text} : trace_item{k, keyword_name(k)});
        } else {
            dbg_print_error("Expected ON,OFF,LOG,PSW,REGS,AREGS,CREGS,FREGS,DIS or \"string\" after TRACE");
            return skip_line();
        }
        if (next_token() != TOKEN_COMMA) break;
    }
    // A command with only ON, OFF or LOG leaves the displays alone, so OFF and a later ON bring
    // back the same ones.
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
        // Quotes are doubled as read_string() expects them: the text a"b is shown as "a""b".
        for (char c : trace_items[i].text) text += c == '"' ? std::string("\"\"") : std::string(1, c);
        text += '"';
    }
    dbg_print(text.c_str());
    next_token();
}

// The DIS line pairs the current PSW address with the instruction bytes passed in, so this must
// run while the PSW still points at that instruction.
void trace_instruction(const uint8_t *instruction, uint32_t length) {
    // ON writes to the terminal (and the log while logging); LOG only to the log, while logging.
    const int mode = run_ctl.trace == 1 ? 1 : run_ctl.trace == 4 && command_logging != 0 ? 4 : 0;
    if (mode == 0) return;
    for (const trace_item &item : trace_items) {
        const int k = item.keyword;
        if (k == 0)
            dbg_output_line(mode, item.text.c_str());
        else if (k == SUB_DIS)
            print_instruction_line(cpu.psw.address, instruction, length, mode);
        else if (k == SUB_PSW)
            format_psw(mode);
        else if (k == SUB_REGS)
            show_gprs(mode);
        else if (k == SUB_AREGS)
            show_ars(mode);
        else if (k == SUB_CREGS)
            show_crs(mode);
        else if (k == SUB_FREGS)
            show_fprs(mode);
    }
}

// ---- The history ring.

namespace {

// Skipping the line leaves the end-of-line token current, so the remaining operands are not read.
void fail(const char *message) {
    dbg_print_error(message);
    skip_line();
}

// "%08X" with at least 8 digits of an address of this level.
std::string hex_address(uint64_t address) {
#if ARCH_LEVEL == 2
    return dbg_format("%08" PRIX64, address);
#else
    return dbg_format("%08X", uint32_t(address));
#endif
}

}  // namespace

void show_itrace_status() {
    if (run_ctl.itrace_on)
        dbg_printf("Instruction tracing is currently enabled for up to %d instructions.", int(run_ctl.itrace_size));
    else
        dbg_print("Instruction tracing is currently disabled.");
}

void show_itrace(uint32_t skip, uint32_t count) {
    // Without a ring, or with nothing recorded, held is 0 and the listing ends before the ring is
    // touched.
    const uint32_t held = run_ctl.itrace_ring && run_ctl.itrace_count > 0 ? uint32_t(run_ctl.itrace_count) : 0;
    if (!run_ctl.itrace_on && skip == 0)
        dbg_print(held ? "Instruction trace is currently disabled, potentially old buffer contents follow."
                       : "Instruction trace is currently disabled and the buffer is empty.");
    // This also keeps the unsigned held - skip below from wrapping.
    if (skip >= held) return;
    // With 100 entries held, skip 10 and count 0 give count 90, so ages 100 down to 11 are listed.
    if (count == 0 || count > held - skip) count = held - skip;
    const int64_t size = run_ctl.itrace_size;
    // Age 1 is the newest entry; the oldest listed is skip + count entries back.
    for (uint32_t age = skip + count; age > skip && !interrupt_key_pressed(); age--) {
        // The remainder of a negative number is negative in C++, hence the added size. With size
        // 8, itrace_next 2 and age 5: -3 % 8 is -3, plus 8 is 5, so slot 5 is read.
        const itrace_entry &entry = run_ctl.itrace_ring[((run_ctl.itrace_next - int64_t(age)) % size + size) % size];
        char text[61];
        disassemble_instruction(entry.bytes, entry.length, text, sizeof text);
        std::string line = hex_address(entry.address) + " " + describe_address(entry.address) + " " + text;
        // The arrow appears when execution did not go on at the following instruction, as after a
        // taken branch. The cast wraps the sum at the address width, like the stored address.
        if (entry.next_address != addr_t(entry.address + entry.length))
            line += " -> " + hex_address(entry.next_address) + " " + describe_address(entry.next_address);
        dbg_print(line.c_str());
    }
}

void cmd_set_itrace() {
    const int t = next_token();
    const int k = t == TOKEN_KEYWORD ? lex.keyword : 0;
    if (k == SUB_ON) {
        if (run_ctl.itrace_on) {
            dbg_print("Instruction tracing was already enabled.");
        } else {
            // Switching on empties the ring. After OFF the old entries stay listable until this
            // point.
            itrace_alloc(run_ctl.itrace_size);
            run_ctl.itrace_on = 1;
            dbg_print("Instruction tracing enabled.");
        }
    } else if (k == SUB_OFF || (t == TOKEN_INTEGER && lex.integer == 0)) {
        if (run_ctl.itrace_on) {
            run_ctl.itrace_on = 0;
            dbg_print("Instruction tracing disabled.");
        } else {
            dbg_print(k == SUB_OFF ? "Instruction tracing was already disabled."
                                   : "Instruction tracing already disabled.");
        }
    } else if (t == TOKEN_INTEGER) {
        // Compared in 64 bits before the cast below; 4294967297 would otherwise become a size of
        // 1.
        if (lex.integer > uint64_t(ITRACE_MAX_ENTRIES))
            return fail(dbg_format("Instruction trace buffer size %" PRIu64 " is above the maximum of %d - ignored.",
                                   lex.integer, int(ITRACE_MAX_ENTRIES))
                            .c_str());
        // A number changes the size and empties the ring, even at an unchanged size, but does not
        // switch recording on or off.
        const int32_t size = itrace_alloc(int32_t(lex.integer));
        dbg_printf("Instruction trace buffer %sset to %d instruction%s.", run_ctl.itrace_on ? "re" : "", int(size),
                   size == 1 ? "" : "s");
    } else {
        return fail("Expected ON, OFF or number after ITRACE.");
    }
    // itrace_alloc() makes this call before itrace_on is set, and OFF does not go through it, so
    // the new flag is announced here.
    debug_hooks_changed();
    next_token();
}

void cmd_show_itrace() {
    const int t = next_token();
    if (t == TOKEN_STAR) {
        show_itrace(0, 0);
        next_token();
        return;
    }
    if (t != TOKEN_INTEGER) return show_itrace_status();
    // Saved because a second number would overwrite lex.integer.
    const uint64_t first = lex.integer;
    // This already reads the token after the number, so the returns below need no further
    // next_token().
    if (next_token() != TOKEN_COLON) {
        if (first == 0) return show_itrace_status();
        return show_itrace(0, first > UINT32_MAX ? UINT32_MAX : uint32_t(first));
    }
    // A range counts from the newest entry (1); it must start inside the ring.
    if (first == 0 || first > uint64_t(run_ctl.itrace_size))
        return fail(dbg_format("Expected integer from 1 to %d before ':'.", int(run_ctl.itrace_size)).c_str());
    const int u = next_token();
    if (u == TOKEN_STAR) {
        // 5:* skips the four newest entries and lists from the oldest held up to the fifth newest.
        show_itrace(uint32_t(first - 1), 0);
    } else if (u == TOKEN_INTEGER && lex.integer > first) {
        const uint64_t last = lex.integer;
        // 3:7 gives skip 2 and count 5, which are ages 7 down to 3. The count is capped to fit 32
        // bits, and show_itrace() cuts it to what is held.
        show_itrace(uint32_t(first - 1), uint32_t(std::min<uint64_t>(last - first + 1, UINT32_MAX)));
    } else {
        return fail(dbg_format("Expected integer greater than %" PRId64 " after ':'.", int64_t(first)).c_str());
    }
    next_token();
}
