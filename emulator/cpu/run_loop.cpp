// The instruction loops: run_cpu with the debugger hooks, run_cpu_fast without any, both running
// blocks of decoded instructions while nothing needs a test before every instruction, and single
// steps otherwise; the instruction fetch and the instruction-history ring.
#include "emulator/cpu/run_loop.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "emulator/cpu/break_watch.h"
#include "emulator/cpu/clock.h"
#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/decoded_code.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/storage.h"
#include "emulator/cpu/upcalls.h"

#define LIKELY(x)   __builtin_expect(!!(x), 1)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)

static interpreter_exception_code instruction_fault(addr_t address, interpreter_exception_code code) {
    cpu.psw.exception_access_id = 0;
    cpu.psw.translation_exception_address = address;
    return code;
}

// An instruction that starts in the last 4 bytes of its page.
static __attribute__((noinline)) interpreter_exception_code fetch_page_end(const page_block *page, addr_t address,
                                                                           uint32_t *length) {
    uint32_t offset = uint32_t(address & PAGE_OFFSET_MASK);
    if (offset == 4092) {
        std::memcpy(cpu.instruction, page->data + offset, 4);
        *length = instruction_length(cpu.instruction[0]);
        if (*length == 6) return fetch_storage(address + 4, 0, 2, cpu.instruction + 4);
        return 0;
    }
    std::memcpy(cpu.instruction, page->data + offset, 2);
    *length = instruction_length(cpu.instruction[0]);
    if (*length > 2) return fetch_storage(address + 2, 0, 4, cpu.instruction + 2);
    return 0;
}

// The page of the last instruction fetched: most instructions follow one another in one page.
// Cleared whenever a page block is released (forget_instruction_page).
static addr_t instruction_page_address = 1;  // odd: matches no page address
static const page_block *instruction_page;

void forget_instruction_page() {
    instruction_page_address = 1;
    instruction_page = nullptr;
    forget_data_pages();
}

static inline interpreter_exception_code fetch_inline(addr_t address, uint32_t *length, uint32_t *protected_page) {
    if (UNLIKELY(address & 1)) return EXC_SPECIFICATION;
    const page_block *page;
    if (LIKELY((address & ~addr_t(PAGE_OFFSET_MASK)) == instruction_page_address)) {
        page = instruction_page;
    } else {
        page = find_page(address);
        if (UNLIKELY(!page)) return instruction_fault(address, EXC_PAGE_TRANSLATION);
        instruction_page = page;
        instruction_page_address = address & ~addr_t(PAGE_OFFSET_MASK);
    }
    if (UNLIKELY((page->flags & PAGE_FETCH_PROTECTED) && (cpu.psw.word0 & PSW_USER_KEY)))
        return instruction_fault(address, EXC_PROTECTION);
    *protected_page = page->flags & PAGE_DEBUG_PROTECTED;
    uint32_t offset = uint32_t(address & PAGE_OFFSET_MASK);
    if (LIKELY(offset <= 4090)) {
        std::memcpy(cpu.instruction, page->data + offset, 6);
        *length = instruction_length(cpu.instruction[0]);
        return 0;
    }
    return fetch_page_end(page, address, length);
}

interpreter_exception_code fetch_instruction(addr_t address, uint32_t *length, uint32_t *protected_page) {
    uint32_t protect = 0;
    interpreter_exception_code code = fetch_inline(address, length, &protect);
    *protected_page = protect ? 1 : 0;
    return code;
}

void itrace_record(addr_t address, uint32_t length) {
    if (!run_ctl.itrace_ring || run_ctl.itrace_size <= 0) return;
    itrace_entry &entry = run_ctl.itrace_ring[run_ctl.itrace_next];
    entry.address = address;
    entry.next_address = cpu.psw.address;
    entry.length = uint16_t(length);
    std::memset(entry.bytes, 0, sizeof entry.bytes);
    std::memcpy(entry.bytes, cpu.instruction, length <= 6 ? length : 6);
    if (run_ctl.itrace_count < run_ctl.itrace_size) run_ctl.itrace_count++;
    if (++run_ctl.itrace_next >= run_ctl.itrace_size) run_ctl.itrace_next = 0;
}

void report_interrupted(addr_t address) {
    char text[160];
    std::snprintf(text, sizeof text, "Interrupted at address 0x%08" PRIX64 ", %s ...", uint64_t(address),
                  describe_address(address));
    dbg_output_line(1, text);
}

void report_interrupted_fast(addr_t address) {
    char text[80];
    std::snprintf(text, sizeof text, "Interrupted at address 0x%08" PRIX64 " ...", uint64_t(address));
    dbg_output_line(1, text);
}

// Executes the fetched instruction at address: advance the PSW, call its handler, count it.
template <bool with_history>
static inline void execute(addr_t address, uint32_t length, uint32_t protected_page) {
    cpu.psw.current_address = address;
    cpu.psw.address = (address + length) & cpu.psw.address_mask;
    cpu.psw.ilc = uint8_t(length);
    decoded_instruction entry;
    decode_instruction(cpu.instruction, address, entry);
    interpreter_exception_code code = entry.handler(entry);
    if (protected_page) {
        run_ctl.protected_instructions++;
    } else {
        run_ctl.instructions++;
        if (with_history && run_ctl.itrace_on) itrace_record(address, length);
    }
    if (UNLIKELY(code != 0)) raise_program_interrupt(code);
}

// One instruction fetched and executed on its own, exactly as the architecture orders it: the
// reference path for everything that the decoded blocks hand back.
template <bool with_history>
static void single_step() {
    const addr_t address = cpu.psw.address;
    uint32_t length, protected_page;
    interpreter_exception_code code = fetch_inline(address, &length, &protected_page);
    if (LIKELY(code == 0)) {
        execute<with_history>(address, length, protected_page);
    } else {
        cpu.psw.ilc = 0;
        raise_program_interrupt(code);
    }
}

// ---- Blocks of decoded instructions.
//
// Instructions run from the decoded entries of their page, one after the other, while the PSW
// address follows them; a taken branch inside the page goes on in the same page. The counters and
// the history ring's position are kept in locals and written back whenever control leaves the
// page. Asynchronous requests (cpu_attention: timer, queued interruptions, interrupt key) and the
// run state are looked at on taken branches and at page ends, so a loop hears them within one
// pass and straight-line code within one page. Everything else that the loop must see at once
// comes from an instruction marked DECODED_ENDS_BLOCK, which the caller runs as a single step.

// Break and watch points exist (debug_hooks_changed).
static bool break_points_exist, watch_points_exist;

void debug_hooks_changed() {
    break_points_exist = any_break_points();
    watch_points_exist = any_watch_points();
}

enum class block_end {
    between_instructions,  // nothing pending in the block; look at the requests
    single_step,           // the instruction at the PSW address must run as a single step
};

enum class page_end {
    next_page,  // the PSW address left the page (or reached its end)
    stop,       // a request or a program interruption: back to the caller
    single_step,
};

template <bool with_history>
static page_end run_page(page_block *page, decoded_page *code, uint64_t &counter, addr_t &last_address) {
    const addr_t page_address = cpu.psw.address & ~addr_t(PAGE_OFFSET_MASK);
    const addr_t page_limit = page_address + PAGE_SIZE;
    addr_t address = cpu.psw.address;
    decoded_instruction *entry = &code->entries[(address & PAGE_OFFSET_MASK) >> 1];
    uint64_t executed = 0;
    addr_t last = last_address;
    itrace_entry *const ring = run_ctl.itrace_ring;
    const int32_t ring_size = run_ctl.itrace_size;
    int32_t ring_next = run_ctl.itrace_next, ring_count = run_ctl.itrace_count;
    page_end result;
    for (;;) {
        if (UNLIKELY(entry->flags() != DECODED_VALID)) {
            // Empty: the page may have been released (and its block reused) by the last
            // instruction; else decode. Ending the block: a single step.
            if (!entry->handler && (page->code != code || find_page(page_address) != page ||
                                    !decode_instruction_at(page, code, uint32_t(address & PAGE_OFFSET_MASK)))) {
                result = page_end::single_step;
                break;
            }
            if (entry->flags() != DECODED_VALID) {
                result = page_end::single_step;
                break;
            }
        }
        std::memcpy(cpu.instruction, entry->image, 8);
        const uint32_t length = entry->length();
        const addr_t next = (address + length) & cpu.psw.address_mask;
        cpu.psw.current_address = address;
        cpu.psw.address = next;
        cpu.psw.ilc = uint8_t(length);
        const interpreter_exception_code code_result = entry->handler(*entry);
        executed++;
        last = address;
        const addr_t after = cpu.psw.address;
        if (with_history) {
            itrace_entry &record = ring[ring_next];
            record.address = address;
            record.next_address = after;
            record.length = uint16_t(length);
            std::memcpy(record.bytes, entry->image, sizeof record.bytes);
            if (ring_count < ring_size) ring_count++;
            if (++ring_next >= ring_size) ring_next = 0;
        }
        if (UNLIKELY(code_result != 0)) {
            counter += executed;
            executed = 0;
            if (with_history) run_ctl.itrace_next = ring_next, run_ctl.itrace_count = ring_count;
            raise_program_interrupt(code_result);
            result = page_end::stop;
            break;
        }
        if (LIKELY(after == next)) {
            address += length;
            entry += length >> 1;
            if (LIKELY(address < page_limit)) continue;
            result = page_end::next_page;
            break;
        }
        // A taken branch.
        if (UNLIKELY(cpu_attention | run_ctl.run_state)) {
            result = page_end::stop;
            break;
        }
        if (((after ^ page_address) & ~addr_t(PAGE_OFFSET_MASK)) == 0 && !(after & 1) && after != 0) {
            address = after;
            entry = &code->entries[(after & PAGE_OFFSET_MASK) >> 1];
            continue;
        }
        result = page_end::next_page;
        break;
    }
    counter += executed;
    if (with_history) run_ctl.itrace_next = ring_next, run_ctl.itrace_count = ring_count;
    last_address = last;
    return result;
}

// Runs decoded blocks from the PSW address until a request, a program interruption or an
// instruction that must run as a single step. hooks: the debugger-hook loop's call (pages with
// break points run as single steps).
template <bool with_history>
static block_end run_blocks(addr_t &last_address, bool hooks) {
    for (;;) {
        const addr_t address = cpu.psw.address;
        if (address & 1) return block_end::single_step;
        page_block *page = find_page(address);
        if (!page) return block_end::single_step;
        const uint32_t flags = page->flags;
        if ((flags & PAGE_FETCH_PROTECTED) && (cpu.psw.word0 & PSW_USER_KEY)) return block_end::single_step;
        if (hooks && break_points_exist && page->breaks) return block_end::single_step;
        decoded_page *code = decoded_code_of(page);
        page_end end;
        if (flags & PAGE_DEBUG_PROTECTED)
            end = run_page<false>(page, code, run_ctl.protected_instructions, last_address);
        else if (with_history && run_ctl.itrace_on && run_ctl.itrace_ring && run_ctl.itrace_size > 0)
            end = run_page<true>(page, code, run_ctl.instructions, last_address);
        else
            end = run_page<false>(page, code, run_ctl.instructions, last_address);
        if (end == page_end::single_step) return block_end::single_step;
        if (end == page_end::stop || (cpu_attention | run_ctl.run_state)) return block_end::between_instructions;
    }
}

// Whether the hook loop may run decoded blocks: no hook is armed that needs a test before every
// instruction.
static bool hooks_clear() {
    return run_ctl.run_state == RUN_RUNNING && !(cpu.psw.word0 & PSW_WAIT) && !run_ctl.trace && !watch_points_exist &&
           !run_ctl.interrupted;
}

// After the debugger's prompt: the user may have changed storage, hooks or tables.
static void debugger_stop() {
    debugger_prompt();
    flush_decoded_code();
    debug_hooks_changed();
}

int run_cpu() {
    addr_t last_address = cpu.psw.address;
    bool stopped = false;
    flush_decoded_code();
    debug_hooks_changed();
    if (run_ctl.stop_request) debugger_stop();
    while (run_ctl.run_state < RUN_ENDED) {
        if (!stopped && hooks_clear()) {
            if (run_blocks<true>(last_address, true) == block_end::between_instructions) goto between_instructions;
        }
        {
            const addr_t address = cpu.psw.address;
            uint32_t length = 0, protected_page = 0;
            bool fetched = false, stop;
            if (cpu.psw.word0 & PSW_WAIT) {
                if (run_ctl.interrupted || (watch_points_exist && triggered_watches())) {
                    report_watches(last_address);
                    stopped = true;
                    run_ctl.interrupted = 0;
                    stop = true;
                } else {
                    stop = run_ctl.run_state == RUN_STEP;
                }
            } else {
                interpreter_exception_code code = fetch_inline(address, &length, &protected_page);
                if (code != 0) {
                    cpu.psw.ilc = 0;
                    raise_program_interrupt(code);
                    // The interrupt key is honoured here too, so that a loop of failing fetches can be stopped.
                    if (run_ctl.interrupted) {
                        report_interrupted(address);
                        run_ctl.interrupted = 0;
                        stopped = true;
                        if (run_ctl.stop_request) debugger_stop();
                    }
                    goto between_instructions;
                }
                fetched = true;
                if (run_ctl.trace && !protected_page) trace_instruction(cpu.instruction, length);
                // An interrupt key that arrives while system pages run waits for the first program instruction.
                const bool key = run_ctl.interrupted && !protected_page;
                if (key || (!stopped && break_points_exist && check_break(address)) ||
                    (watch_points_exist && triggered_watches())) {
                    report_watches(last_address);
                    if (key) {
                        report_interrupted(address);
                        run_ctl.interrupted = 0;
                    }
                    stopped = true;
                    stop = true;
                } else {
                    stop = run_ctl.run_state == RUN_STEP;
                }
            }
            if (stop && run_ctl.stop_request && !protected_page) {
                debugger_stop();
                if (run_ctl.run_state >= RUN_ENDED) break;
                if (cpu.psw.address != address) {
                    stopped = false;
                    continue;
                }
                if (fetched) {
                    // The user may have changed storage at the stop: fetch the instruction again.
                    interpreter_exception_code code = fetch_inline(address, &length, &protected_page);
                    if (code != 0) {
                        cpu.psw.ilc = 0;
                        raise_program_interrupt(code);
                        goto between_instructions;
                    }
                }
            }
            if (fetched) {
                last_address = address;
                stopped = false;
                execute<true>(address, length, protected_page);
            }
        }
    between_instructions:
        if (cpu_attention) service_attention();
        if ((cpu.psw.word0 & PSW_WAIT) && run_ctl.run_state < RUN_ENDED) wait_for_signal();
    }
    if (run_ctl.run_state == RUN_ENDED && run_ctl.stop_at_program) debugger_stop();
    return 1;
}

int run_cpu_fast() {
    addr_t last_address = cpu.psw.address;
    flush_decoded_code();
    while (run_ctl.run_state == RUN_RUNNING) {
        if (run_blocks<false>(last_address, false) == block_end::single_step) {
            last_address = cpu.psw.address;
            single_step<false>();
        }
        if (UNLIKELY(cpu_attention | run_ctl.run_state)) {
            if (run_ctl.run_state != RUN_RUNNING) break;
            service_attention();
        }
    }
    if (run_ctl.interrupted) report_interrupted_fast(last_address);
    return 1;
}

uint64_t run_cpu_steps(uint64_t budget) {
    uint64_t steps = 0;
    while (steps < budget && run_ctl.run_state == RUN_RUNNING) {
        steps++;
        single_step<true>();
        if (cpu_attention && run_ctl.run_state == RUN_RUNNING) service_attention();
    }
    return steps;
}
