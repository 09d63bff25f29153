// Least bodies of the debugger's displays, disassembler, trace output and settings until they
// land (the next debugger work replaces this file). The commands that need them answer that
// they are not available yet; tracing says so once; the PSW line is a plain hexadecimal display;
// floating-point constants convert to zero.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/upcalls.h"
#include "emulator/debugger/alteration.h"
#include "emulator/debugger/command_input.h"
#include "emulator/debugger/displays.h"
#include "emulator/debugger/instruction_trace.h"
#include "emulator/debugger/lexer.h"
#include "emulator/debugger/settings.h"
#include "runtime/big_endian.h"

namespace {

void not_yet(const char *command) {
    dbg_errorf("%s is not available in this build yet.", command);
    skip_line();
}

}  // namespace

// ---- Entry points of the run loop.

void trace_instruction(const uint8_t *, uint32_t) {
    static bool told;
    if (run_ctl.trace != 1 && !(run_ctl.trace == 4 && command_logging != 0)) return;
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

// ---- Displays, alteration, settings.

void show_register_display(int) { not_yet("The register display"); }
void show_float_register() { not_yet("SHOW .FRn"); }
void show_fpc() { not_yet("SHOW .FPC"); }
void cmd_dump() { not_yet("DUMP"); }
void cmd_dis() { not_yet("DIS"); }
void cmd_set_storage(int, const char *type) {
    char name[16];
    std::snprintf(name, sizeof name, "SET %s", type);
    not_yet(name);
}
void cmd_set_register() { not_yet("SET of a register"); }
void cmd_set_psw(const char *) { not_yet("SET PSW"); }
void cmd_set_log() { not_yet("SET LOG"); }
void show_log() { not_yet("SHOW LOG"); }
void cmd_set_stgtrace() { not_yet("SET STGTRACE"); }
void show_stgtrace() { not_yet("SHOW STGTRACE"); }
void cmd_set_itrace() { not_yet("SET ITRACE"); }
void cmd_show_itrace() { not_yet("SHOW ITRACE"); }

void parse_float_constant() {
    std::memset(lex.hfp, 0, sizeof lex.hfp);
    std::memset(lex.bfp, 0, sizeof lex.bfp);
    lex.hfp_out_of_range = lex.bfp_out_of_range = false;
}
