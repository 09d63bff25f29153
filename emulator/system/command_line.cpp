// The emulator's command line and the settling of the stop and trace flags.
#include "emulator/system/command_line.h"

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/messages.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A decimal option value; `valid` is cleared when the text is not a number.
long decimal(const char *text, bool &valid) {
    // A number is accepted only if the text is not empty and strtol stops at its terminator, so
    // "12x" is refused. errno has to be cleared first, because strtol sets it on overflow but
    // never resets it.
    char *end;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    valid = *text != 0 && *end == 0 && errno == 0;
    return valid ? value : 0;
}

}  // namespace

int parse_command_line(int argc, char **argv, command_line &result) {
    result.swa_path = nullptr;
    result.step_group = "";
    bool key_option = false;   // -K or -k given
    bool stop_first = false;   // stop before the first instruction
    bool trace_first = false;  // trace from the first instruction
    optind = 0;                // a full restart of the option parser
    int c;
    while ((c = getopt(argc, argv, "a:w:vbBkKt:")) != -1) {
        switch (c) {
        case 'w': {
            bool valid;
            long fd = decimal(optarg, valid);
            // Text that is not a number and values outside 0 to 0x7FFFFFFF become -1, which fdopen
            // refuses, so they share the error path below.
            int descriptor = valid && fd >= 0 && fd <= 0x7FFFFFFF ? int(fd) : -1;
            console_stream = fdopen(descriptor, "w");
            if (!console_stream) {
                std::fprintf(stderr, "%s: fdopen(%d,w) error: %s\n", run_ctl.program_path, descriptor,
                             std::strerror(errno));
                return 1;
            }
            setvbuf(console_stream, nullptr, _IOLBF, BUFSIZ);
            break;
        }
        case 'a': result.step_group = optarg; break;
        case 't': {
            bool valid;
            long size = decimal(optarg, valid);
            // Zero or unreadable text turns the history off, a negative size changes nothing, and
            // a larger one is capped at the int32_t maximum.
            if (!valid || size == 0)
                run_ctl.itrace_on = 0;
            else if (size > 0)
                run_ctl.itrace_size = size > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(size);
            break;
        }
        case 'v':
            // An earlier -B makes -v and -K do nothing; a later -B is handled by the reset after
            // the loop.
            if (run_ctl.batch) break;
            run_ctl.trace = 1;
            if (stop_first) trace_first = true;
            break;
        case 'b':
            run_ctl.stop_request = 0;
            stop_first = false;
            break;
        case 'B': run_ctl.batch = 1; break;
        case 'K':
            key_option = true;
            if (run_ctl.batch) break;
            run_ctl.system_debug = 1;
            // -K and -v each look at what the other has already set, so tracing from the start can
            // be armed in either order.
            if (run_ctl.trace) trace_first = true;
            if (run_ctl.stop_request) stop_first = true;
            break;
        case 'k':
            key_option = true;
            stop_first = false;
            trace_first = false;
            break;
        default: return -1;
        }
    }
    if (optind >= argc || !key_option || !console_stream) return -1;
    result.swa_path = argv[optind];
    if (run_ctl.batch) {
        run_ctl.trace = 0;
        run_ctl.system_debug = 0;
        run_ctl.stop_request = 0;
        run_ctl.itrace_on = 0;
        stop_first = false;
        trace_first = false;
    }
    // The requested flags are saved before the start-up values overwrite them. With -v -k,
    // trace_at_program becomes 1 and trace becomes 0, so tracing waits until svc_end sub-code 3
    // copies the saved value back.
    run_ctl.stop_at_program = uint32_t(run_ctl.stop_request);
    run_ctl.stop_request = stop_first;
    run_ctl.trace_at_program = run_ctl.trace;
    run_ctl.trace = trace_first;
    return 0;
}
