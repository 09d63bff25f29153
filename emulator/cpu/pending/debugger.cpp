// Least bodies of the debugger entry points until the debugger lands (delete this file then).
// There is no debugger yet: the prompt says so once and lets the run continue; tracing says once
// that it is not available; the PSW line is a plain hexadecimal display.
#include "emulator/debugger/debugger.h"

#include <cinttypes>
#include <cstdio>

#include "emulator/cpu/byte_order.h"
#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/system/messages.h"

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

int report_hard_wait() {
    uint8_t psw[16];
    store_psw(psw);
    char text[80];
    std::snprintf(text, sizeof text, "Hard wait entered, PSW: %016" PRIX64 " %016" PRIX64, load_be64(psw),
                  load_be64(psw + 8));
    dbg_output_line(1, text);
    run_ctl.run_state = RUN_ENDED;
    run_ctl.ended_normally = 0;
    run_ctl.return_code = uint32_t(cpu.psw.address & 0xFFF);
    std::snprintf(text, sizeof text, "END: W%.3X\n", unsigned(run_ctl.return_code));
    return write_console_line(text);
}
