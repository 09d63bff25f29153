// The instruction loops: run_cpu with the debugger hooks, run_cpu_fast without any, both running
// blocks of decoded instructions while the trap word asks for nothing before every instruction,
// and single steps otherwise; the instruction fetch and the instruction-history ring.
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

interpreter_exception_code fetch_instruction(addr_t address, uint32_t *length, uint32_t *protected_page) {
    if (address & 1) return EXC_SPECIFICATION;
    const page_block *page;
    if ((address & ~addr_t(PAGE_OFFSET_MASK)) == instruction_page_address) {
        page = instruction_page;
    } else {
        page = find_page(address);
        if (!page) return instruction_fault(address, EXC_PAGE_TRANSLATION);
        instruction_page = page;
        instruction_page_address = address & ~addr_t(PAGE_OFFSET_MASK);
    }
    if ((page->flags & PAGE_FETCH_PROTECTED) && (cpu.psw.word0 & PSW_USER_KEY))
        return instruction_fault(address, EXC_PROTECTION);
    *protected_page = (page->flags & PAGE_DEBUG_PROTECTED) ? 1 : 0;
    uint32_t offset = uint32_t(address & PAGE_OFFSET_MASK);
    if (offset <= 4090) {
        std::memcpy(cpu.instruction, page->data + offset, 6);
        *length = instruction_length(cpu.instruction[0]);
        return 0;
    }
    return fetch_page_end(page, address, length);
}

// ---- The instruction-history ring: every recorded instruction goes through history_entry.

static inline void record_history(addr_t address, addr_t next_address, uint32_t length, const uint8_t *bytes) {
    itrace_entry &entry = run_ctl.itrace_ring[run_ctl.itrace_next];
    entry.address = address;
    entry.next_address = next_address;
    entry.length = uint16_t(length);
    std::memset(entry.bytes, 0, sizeof entry.bytes);
    std::memcpy(entry.bytes, bytes, length <= 6 ? length : 6);
    if (run_ctl.itrace_count < run_ctl.itrace_size) run_ctl.itrace_count++;
    if (++run_ctl.itrace_next >= run_ctl.itrace_size) run_ctl.itrace_next = 0;
}

static bool history_ring_ready() { return run_ctl.itrace_ring && run_ctl.itrace_size > 0; }

void itrace_record(addr_t address, uint32_t length) {
    if (history_ring_ready()) record_history(address, cpu.psw.address, length, cpu.instruction);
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

// ---- The trap word.

void debug_hooks_changed() {
    uint32_t hooks = 0;
    if (run_ctl.run_state == RUN_STEP) hooks |= TRAP_SINGLE_STEP;
    if (run_ctl.trace) hooks |= TRAP_TRACING;
    if (any_watch_points()) hooks |= TRAP_WATCH;
    if (any_break_points()) hooks |= TRAP_BREAK;
    if (run_ctl.itrace_on) hooks |= TRAP_HISTORY;
    constexpr uint32_t hook_bits = TRAP_SINGLE_STEP | TRAP_TRACING | TRAP_WATCH | TRAP_BREAK | TRAP_HISTORY;
    cpu_trap.fetch_and(~hook_bits | hooks);
    cpu_trap.fetch_or(hooks);
    // The interrupt key's bit follows the flag, which the debugger's prompt may have taken: cleared
    // first and set again while the flag is up (the handler sets the flag before the bit).
    cpu_trap.fetch_and(~uint32_t(TRAP_INTERRUPT_KEY));
    if (run_ctl.interrupted) cpu_trap.fetch_or(TRAP_INTERRUPT_KEY);
    // Set by a test or before the loops ran: the bit follows (the handlers set both themselves).
    if (run_ctl.pending_head || alarm_expired) cpu_trap.fetch_or(TRAP_PENDING);
    chain_limit_follow_trap();
}

static void interrupt_key_served() {
    run_ctl.interrupted = 0;
    trap_clear(TRAP_INTERRUPT_KEY);
}

// ---- Executing one instruction

// The instruction in cpu.instruction, fetched from the address: advance the PSW, decode, run its
// handler, count it, record it in the history ring when asked, and raise its interruption.
template <bool with_history>
static void execute(addr_t address, uint32_t length, uint32_t protected_page) {
    cpu.psw.current_address = address;
    cpu.psw.address = (address + length) & cpu.psw.address_mask;
    cpu.psw.ilc = uint8_t(length);
    decoded_instruction entry;
    decode_instruction(cpu.instruction, address, entry);
    interpreter_exception_code code = entry.handler(entry);
    if (code == EXC_BRANCHED) code = EXC_NONE;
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
    interpreter_exception_code code = fetch_instruction(address, &length, &protected_page);
    if (LIKELY(code == 0)) {
        execute<with_history>(address, length, protected_page);
    } else {
        cpu.psw.ilc = 0;
        raise_program_interrupt(code);
    }
}

// ---- Blocks of decoded instructions.
//
// Instructions run from the decoded entries of their page one after the other, as chains (each
// entry's chained form jumps to the next one's, decode.h) that come back here only at their end;
// a handler that branches says so (EXC_BRANCHED) and the block goes on at the target when it lies
// in the same page. The PSW's address, ilc and current address and cpu.instruction are not kept up to date
// inside a block (its handlers read the decoded entry's next address, ilc and address); they are
// set whenever control leaves it. The trap word is tested at every block end (a taken branch, the
// page's end); everything else that the loop must see at once comes from an instruction marked
// ENDS_BLOCK, which the caller runs as a single step.

enum class block_end {
    between_instructions,  // look at the trap word
    single_step,           // the instruction at the PSW address must run as a single step
};

enum class page_end {
    next_page,  // the PSW address left the page (or reached its end)
    stop,       // the trap word, or a program interruption: back to the caller
    single_step,
};

// What the instruction last executed in a block leaves in the PSW record and cpu.instruction, as
// a single step would have.
static void leave_instruction(const decoded_instruction &entry) {
    cpu.psw.current_address = entry.address;
    cpu.psw.ilc = entry.ilc;
    std::memcpy(cpu.instruction, entry.image, 6);
}

// The instruction that ran last before the entry at which a block left its page's code by going
// straight on: the entry before it whose instruction ends there.
static const decoded_instruction *straight_predecessor(const decoded_instruction *entries,
                                                       const decoded_instruction *entry) {
    for (long back = 1; back <= 3 && entry - back >= entries; back++) {
        const decoded_instruction *before = entry - back;
        if (before->following == entry && (before->flags() & DECODED_VALID) && before->handler != leave_block)
            return before;
    }
    return nullptr;
}

// Runs the decoded instructions of one page from the PSW address. Counts into *counter; records
// the history ring when with_history. stops: the trap bits that end the block at its end.
template <bool with_history>
static page_end run_page(page_block *page, decoded_page *code, uint64_t *counter, uint32_t stops) {
    const addr_t page_address = cpu.psw.address & ~addr_t(PAGE_OFFSET_MASK);
    const decoded_instruction *const entries = code->entries;
    const decoded_instruction *entry = decoded_entry(code, uint32_t(cpu.psw.address & PAGE_OFFSET_MASK));
    uint64_t executed = 0;
    for (;;) {
        interpreter_exception_code result;
        if constexpr (with_history) {
            result = entry->handler(*entry);
            if (LIKELY(result == EXC_NONE)) {
                executed++;
                record_history(entry->address, entry->next, entry->length(), entry->image);
                entry = entry->following;
                continue;
            }
        } else {
            // The instructions that go straight on run as one chain, up to the entry that ends it.
            const chain_result chain = entry->chained(*entry, 0);
            executed += chain.count;
            entry = chain.entry;
            result = chain.code;
        }
        if (LIKELY(result == EXC_BRANCHED)) {
            executed++;
            const addr_t target = cpu.psw.address;
            if (with_history) record_history(entry->address, target, entry->length(), entry->image);
            if (UNLIKELY(cpu_trap.load(std::memory_order_relaxed) & stops)) {
                *counter += executed;
                leave_instruction(*entry);
                return page_end::stop;
            }
            // Most branches go where they went last time, in this page: the entry remembers it.
            const decoded_instruction *to = entry->branched_to;
            if (UNLIKELY(to->address != target)) {
                if (((target ^ page_address) & ~addr_t(PAGE_OFFSET_MASK - 1)) != 0) {
                    *counter += executed;
                    leave_instruction(*entry);
                    return page_end::next_page;
                }
                to = decoded_entry(code, uint32_t(target & PAGE_OFFSET_MASK));
                const_cast<decoded_instruction *>(entry)->branched_to = to;
            }
            chain_branched_from = entry;
            entry = to;
            continue;
        }
        if (result == EXC_LEAVE_BLOCK) {
            const uint32_t offset = uint32_t(entry - entries) * 2;
            // Not decoded yet (or no longer): decode and run it, unless the last instruction
            // released the page (and its decoded code went back to the pool).
            if (offset < PAGE_SIZE && !(entry->flags() & DECODED_VALID) && page->code == code &&
                find_page(page_address) == page && decode_instruction_at(page, code, offset) &&
                !(entry->flags() & DECODED_ENDS_BLOCK))
                continue;
            const addr_t address = page_address + offset;
            if (executed) {
                // Reached by the last taken branch (its target is the PSW address), in the chain or
                // here, or straight on.
                const decoded_instruction *last =
                    address == cpu.psw.address ? chain_branched_from : straight_predecessor(entries, entry);
                if (last) leave_instruction(*last);
            }
            cpu.psw.address = address;
            *counter += executed;
            return offset < PAGE_SIZE ? page_end::single_step : page_end::next_page;
        }
        // A program interruption: the PSW as the single step would have it.
        cpu.psw.address = entry->next;
        leave_instruction(*entry);
        if (with_history) record_history(entry->address, entry->next, entry->length(), entry->image);
        *counter += executed + 1;
        raise_program_interrupt(result);
        return page_end::stop;
    }
}

// Runs decoded blocks from the PSW address until the trap word, a program interruption or an
// instruction that must run as a single step. hooks: the debugger-hook loop's call (pages with
// break points run as single steps; the history ring records).
template <bool hooks>
static block_end run_blocks() {
    const uint32_t stops =
        TRAP_INTERRUPT_KEY | TRAP_PENDING | TRAP_BLOCK_END | (hooks ? TRAP_SINGLE_STEP | TRAP_TRACING | TRAP_WATCH : 0);
    for (;;) {
        const addr_t address = cpu.psw.address;
        if (address & 1) return block_end::single_step;
        // The last page of the addressing mode's range: its next addresses wrap.
        if ((address | PAGE_OFFSET_MASK) >= cpu.psw.address_mask) return block_end::single_step;
        page_block *page = find_page(address);
        if (!page) return block_end::single_step;
        const uint32_t flags = page->flags;
        if ((flags & PAGE_FETCH_PROTECTED) && (cpu.psw.word0 & PSW_USER_KEY)) return block_end::single_step;
        const uint32_t trap = cpu_trap.load(std::memory_order_relaxed);
        if (hooks && (trap & TRAP_BREAK) && page->breaks) return block_end::single_step;
        decoded_page *code = decoded_code_of(page);
        page_end end;
        if (flags & PAGE_DEBUG_PROTECTED)
            end = run_page<false>(page, code, &run_ctl.protected_instructions, stops);
        else if (hooks && (trap & TRAP_HISTORY) && history_ring_ready())
            end = run_page<true>(page, code, &run_ctl.instructions, stops);
        else
            end = run_page<false>(page, code, &run_ctl.instructions, stops);
        if (end == page_end::single_step) return block_end::single_step;
        if (end == page_end::stop || (cpu_trap.load(std::memory_order_relaxed) & stops) ||
            run_ctl.run_state != RUN_RUNNING)
            return block_end::between_instructions;
    }
}

// Between instructions: the queued interruptions and the timer.
static void between_instructions() {
    if (cpu_trap.load(std::memory_order_relaxed) & TRAP_PENDING) service_attention();
}

// ---- The loops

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
        // Blocks while no hook asks for a test before every instruction.
        if (!stopped && run_ctl.run_state == RUN_RUNNING && !(cpu.psw.word0 & PSW_WAIT) &&
            !(cpu_trap.load(std::memory_order_relaxed) &
              (TRAP_SINGLE_STEP | TRAP_TRACING | TRAP_WATCH | TRAP_INTERRUPT_KEY))) {
            const block_end end = run_blocks<true>();
            last_address = cpu.psw.current_address;
            if (end == block_end::between_instructions) goto between;
        }
        {
            const addr_t address = cpu.psw.address;
            uint32_t length = 0, protected_page = 0;
            bool fetched = false, stop;
            if (cpu.psw.word0 & PSW_WAIT) {
                if (run_ctl.interrupted || (any_watch_points() && triggered_watches())) {
                    report_watches(last_address);
                    stopped = true;
                    interrupt_key_served();
                    stop = true;
                } else {
                    stop = run_ctl.run_state == RUN_STEP;
                }
            } else {
                interpreter_exception_code code = fetch_instruction(address, &length, &protected_page);
                if (code != 0) {
                    cpu.psw.ilc = 0;
                    raise_program_interrupt(code);
                    // The interrupt key is honoured here too, so that a loop of failing fetches can be stopped.
                    if (run_ctl.interrupted) {
                        report_interrupted(address);
                        interrupt_key_served();
                        stopped = true;
                        if (run_ctl.stop_request) debugger_stop();
                    }
                    goto between;
                }
                fetched = true;
                if (run_ctl.trace && !protected_page) trace_instruction(cpu.instruction, length);
                // An interrupt key that arrives while system pages run waits for the first program instruction.
                const bool key = run_ctl.interrupted && !protected_page;
                if (key || (!stopped && any_break_points() && check_break(address)) ||
                    (any_watch_points() && triggered_watches())) {
                    report_watches(last_address);
                    if (key) {
                        report_interrupted(address);
                        interrupt_key_served();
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
                    interpreter_exception_code code = fetch_instruction(address, &length, &protected_page);
                    if (code != 0) {
                        cpu.psw.ilc = 0;
                        raise_program_interrupt(code);
                        goto between;
                    }
                }
            }
            if (fetched) {
                last_address = address;
                stopped = false;
                execute<true>(address, length, protected_page);
            }
        }
    between:
        between_instructions();
        if ((cpu.psw.word0 & PSW_WAIT) && run_ctl.run_state < RUN_ENDED) wait_for_signal();
    }
    if (run_ctl.run_state == RUN_ENDED && run_ctl.stop_at_program) debugger_stop();
    return 1;
}

int run_cpu_fast() {
    addr_t last_address = cpu.psw.address;
    flush_decoded_code();
    debug_hooks_changed();
    while (run_ctl.run_state == RUN_RUNNING) {
        const block_end end = run_blocks<false>();
        last_address = cpu.psw.current_address;
        if (end == block_end::single_step) {
            last_address = cpu.psw.address;
            single_step<false>();
        }
        if (UNLIKELY(cpu_trap.load(std::memory_order_relaxed) & (TRAP_INTERRUPT_KEY | TRAP_PENDING)) ||
            run_ctl.run_state != RUN_RUNNING) {
            if (run_ctl.run_state != RUN_RUNNING) break;
            between_instructions();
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
        if (run_ctl.run_state == RUN_RUNNING) between_instructions();
    }
    return steps;
}

uint64_t run_cpu_block(addr_t stop_before) {
    const uint64_t before = run_ctl.instructions + run_ctl.protected_instructions;
    flush_decoded_code();
    // The entry at stop_before ends the block as an instruction that runs on its own would.
    if (page_block *page = find_page(stop_before); page && !(stop_before & 1)) {
        decoded_instruction &stop = *decoded_entry(decoded_code_of(page), uint32_t(stop_before & PAGE_OFFSET_MASK));
        set_leave_block(stop);
        stop.image[7] = DECODED_VALID | DECODED_ENDS_BLOCK;
        page->code_lines |= code_line_mask(uint32_t(stop_before & PAGE_OFFSET_MASK), 2);
        note_code_lines(page);
    }
    trap_set(TRAP_BLOCK_END);
    const bool first_alone = run_blocks<false>() == block_end::single_step &&
                             run_ctl.instructions + run_ctl.protected_instructions == before;
    trap_clear(TRAP_BLOCK_END);
    if (first_alone && run_ctl.run_state == RUN_RUNNING) single_step<false>();
    if (run_ctl.run_state == RUN_RUNNING) between_instructions();
    flush_decoded_code();
    return run_ctl.instructions + run_ctl.protected_instructions - before;
}
