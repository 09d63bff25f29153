// What the debugger shows about the machine; so far the report of a disabled wait, which also
// ends the run.
#include <cinttypes>
#include <cstdio>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/upcalls.h"
#include "runtime/big_endian.h"

int report_hard_wait() {
    char text[80];
#if ARCH_LEVEL == 2
    uint8_t psw[16];
    store_psw(psw);
    std::snprintf(text, sizeof text, "Hard wait entered, PSW: %016" PRIX64 " %016" PRIX64, load_be64(psw),
                  load_be64(psw + 8));
#else
    uint8_t psw[8];
    store_psw_short(psw);
    std::snprintf(text, sizeof text, "Hard wait entered, PSW: %08X %08X", load_be32(psw), load_be32(psw + 4));
#endif
    dbg_output_line(1, text);
    run_ctl.run_state = RUN_ENDED;
    run_ctl.ended_normally = 0;
    run_ctl.return_code = uint32_t(cpu.psw.address & 0xFFF);
    std::snprintf(text, sizeof text, "END: W%.3X\n", unsigned(run_ctl.return_code));
    return write_console_line(text);
}
