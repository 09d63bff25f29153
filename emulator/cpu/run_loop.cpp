// The instruction loops: run_cpu with the debugger hooks, run_cpu_fast without any; the
// instruction fetch and the instruction-history ring.
#include "emulator/cpu/run_loop.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "emulator/cpu/break_watch.h"
#include "emulator/cpu/clock.h"
#include "emulator/cpu/cpu_state.h"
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
    data_page_address = 1;
    data_page = nullptr;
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
    interpreter_exception_code code = primary_table[cpu.instruction[0]]();
    if (protected_page) {
        run_ctl.protected_instructions++;
    } else {
        run_ctl.instructions++;
        if (with_history && run_ctl.itrace_on) itrace_record(address, length);
    }
    if (UNLIKELY(code != 0)) raise_program_interrupt(code);
}

// The hook loop tests every hook on every instruction today, so there is nothing to re-arm.
void debug_hooks_changed() {}

int run_cpu() {
    addr_t last_address = cpu.psw.address;
    bool stopped = false;
    if (run_ctl.stop_request) debugger_prompt();
    while (run_ctl.run_state < RUN_ENDED) {
        const addr_t address = cpu.psw.address;
        uint32_t length = 0, protected_page = 0;
        bool fetched = false, stop;
        if (cpu.psw.word0 & PSW_WAIT) {
            if (run_ctl.interrupted || triggered_watches()) {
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
                    if (run_ctl.stop_request) debugger_prompt();
                }
                goto between_instructions;
            }
            fetched = true;
            if (run_ctl.trace && !protected_page) trace_instruction(cpu.instruction, length);
            // An interrupt key that arrives while system pages run waits for the first program instruction.
            const bool key = run_ctl.interrupted && !protected_page;
            if (key || (!stopped && check_break(address)) || triggered_watches()) {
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
            debugger_prompt();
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
    between_instructions:
        if (cpu_attention) service_attention();
        if ((cpu.psw.word0 & PSW_WAIT) && run_ctl.run_state < RUN_ENDED) wait_for_signal();
    }
    if (run_ctl.run_state == RUN_ENDED && run_ctl.stop_at_program) debugger_prompt();
    return 1;
}

int run_cpu_fast() {
    addr_t last_address = cpu.psw.address;
    if (run_ctl.run_state == RUN_RUNNING) {
        for (;;) {
            const addr_t address = cpu.psw.address;
            uint32_t length, protected_page;
            last_address = address;
            interpreter_exception_code code = fetch_inline(address, &length, &protected_page);
            if (LIKELY(code == 0)) {
                execute<false>(address, length, protected_page);
            } else {
                cpu.psw.ilc = 0;
                raise_program_interrupt(code);
            }
            if (UNLIKELY(cpu_attention | run_ctl.run_state)) {
                if (run_ctl.run_state != RUN_RUNNING) break;
                service_attention();
                if (run_ctl.run_state != RUN_RUNNING) break;
            }
        }
    }
    if (run_ctl.interrupted) report_interrupted_fast(last_address);
    return 1;
}

uint64_t run_cpu_steps(uint64_t budget) {
    uint64_t steps = 0;
    while (steps < budget && run_ctl.run_state == RUN_RUNNING) {
        const addr_t address = cpu.psw.address;
        uint32_t length, protected_page;
        steps++;
        interpreter_exception_code code = fetch_inline(address, &length, &protected_page);
        if (code == 0) {
            execute<true>(address, length, protected_page);
        } else {
            cpu.psw.ilc = 0;
            raise_program_interrupt(code);
        }
        if (cpu_attention && run_ctl.run_state == RUN_RUNNING) service_attention();
    }
    return steps;
}
