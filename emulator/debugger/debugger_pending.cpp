// Least bodies of the debugger until it lands (the debugger replaces this file). There is no
// debugger yet: the prompt says so once and lets the run continue; tracing says once that it is
// not available; the PSW line is a plain hexadecimal display; no commands, aliases, load events
// or operator commands exist.
#include <cinttypes>
#include <cstdio>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/upcalls.h"
#include "emulator/debugger/operator_commands.h"
#include "emulator/debugger/startup.h"
#include "runtime/big_endian.h"

// ---- Entry points of the run loop and the interruption code.

uint32_t debugger_prompt() {
    static bool told;
    if (!told) {
        dbg_output_line(1, "Debugger not available in this build; the program runs on.");
        told = true;
    }
    run_ctl.stop_request = 0;
    if (run_ctl.run_state == RUN_STEP) run_ctl.run_state = RUN_RUNNING;
    return 2;
}

void trace_instruction(const uint8_t *, uint32_t) {
    static bool told;
    if (!told) {
        dbg_output_line(1, "Instruction trace not available in this build.");
        told = true;
    }
}

void format_psw(int mode) {
    uint8_t psw[16];
    store_psw(psw);
    char text[64];
    std::snprintf(text, sizeof text, "PSW: %016" PRIX64 " %016" PRIX64, load_be64(psw), load_be64(psw + 8));
    dbg_output_line(mode, text);
}

// ---- Entry points of the emulator's start-up and the program loader.

int debugger_init() { return 0; }

void init_char_classes() {}

void check_load_events(const char *) {}

// ---- The operator-command ring: without the debugger no command is ever typed, so every slot
// is empty.

const char *get_operator_command(uint32_t) { return nullptr; }

void free_operator_command(uint32_t) {}
