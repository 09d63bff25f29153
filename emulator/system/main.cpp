// The emulator's entry point: command line, flag settling, start-up in a fixed order, the run
// loop, and the exit status from the step's completion.
#include "emulator/cpu/clock.h"
#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/run_loop.h"
#include "emulator/cpu/storage_manager.h"
#include "emulator/debugger/instruction_trace.h"
#include "emulator/debugger/startup.h"
#include "emulator/system/command_line.h"
#include "emulator/system/system_init.h"
#include "emulator/system/system_instructions.h"
#include "runtime/io.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char banner_format[] = "QLC010I %s - version 3.0.08";
const char product_title[] = "Varnix Operating System";

bool banner_written = false;

[[noreturn]] void usage() {
    if (!banner_written) {
        std::fprintf(stderr, run_ctl.banner_format, run_ctl.product_title);
        std::fputc('\n', stderr);
        banner_written = true;
    }
    std::fprintf(stderr, "%s: Usage: internal program, no command-line execution possible.\n", run_ctl.program_path);
    std::exit(1);
}

}  // namespace

int main(int argc, char **argv) {
    // 1. A cleared run block with the defaults.
    run_ctl = run_control{};
    run_ctl.stop_request = 1;
    run_ctl.itrace_on = 1;
    run_ctl.itrace_size = 32;
    run_ctl.banner_format = banner_format;
    run_ctl.product_title = product_title;

    // 2. The program's own file; the debugger finds its help directory beside it.
    run_ctl.program_path = pszIoSearchPath(argv[0]);
    const char *slash = std::strrchr(run_ctl.program_path, '/');
    run_ctl.program_dir_length = slash ? uint32_t(slash - run_ctl.program_path + 1) : 0;

    // 3. Options, with the flags settled.
    command_line options;
    int parsed = parse_command_line(argc, argv, options);
    if (parsed < 0) usage();
    if (parsed > 0) return 1;

    // 4. The debugger.
    debugger_init();

    // 5. Emulated storage and the instruction dispatch tables.
    init_storage();
    build_system_instruction_tables();

    // 6. A cleared PSW in 24-bit addressing.
    cpu.psw = psw_state{};
    cpu.psw.address_mask = 0x00FFFFFF;
    cpu.psw.amode = AMODE_24;
#if ARCH_LEVEL != 2
    cpu.psw.word0 = PSW_BIT12;
#endif

    // 7. Low core (key 0) and the page after it (key 8), below 16 MB in subpool 238.
    uint32_t address;
    if (!getmain_storage(0, 8, 4096, 0x00, 238, &address)) fatal_error("Unable to obtain the low core.");
#if ARCH_LEVEL == 2
    if (!getmain_storage(0, 8, 4096, 0x80, 238, &address)) fatal_error("Unable to obtain the low core.");
#endif

    // 8. The instruction-history ring.
    itrace_alloc(run_ctl.itrace_size);

    // 9. The emulated system from the SWA file.
    init_system(options.swa_path, options.step_group);

    // 10-11. The debugger lexer's character classes (with the code pages now in force) and the
    // interrupt key.
    init_char_classes();
    install_sigint_handler();

    // 12. Run until the step ends.
    run_ctl.run_state = RUN_RUNNING;
    if (run_ctl.batch)
        run_cpu_fast();
    else
        run_cpu();

    // 13-14. Disarm the timer; the program's return code after a normal end, else 255.
    set_interval_timer(0);
    return run_ctl.ended_normally ? int(run_ctl.return_code) : 255;
}
