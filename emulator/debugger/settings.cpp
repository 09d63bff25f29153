// SET and SHOW of the LOG and STGTRACE settings.
#include "emulator/debugger/settings.h"

#include <cstring>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/run_loop.h"
#include "emulator/debugger/command_input.h"
#include "emulator/debugger/lexer.h"

namespace {

constexpr uint32_t LOGGING_OFF = 0, LOGGING_NEW = 1, LOGGING_ON = 2;

void fail(const char *message) {
    dbg_print_error(message);
    skip_line();
}

// SET LOG FILE "name". While logging, the new file is opened at once, for appending (ON) or
// anew (NEW); when it cannot be opened the log goes on in the earlier file.
void set_log_file_command() {
    if (next_token_in_mode(MODE_PLAIN) != TOKEN_STRING) return fail("Expected quoted file name after FILE.");
    const std::string name = lex.text;
    if (command_logging == LOGGING_OFF) {
        set_log_file(name.c_str());
    } else if (int error = switch_log_file(name.c_str(), command_logging == LOGGING_ON)) {
        dbg_errorf("Unable to open logfile: '%s': %s", name.c_str(), std::strerror(error));
        return skip_line();
    }
    next_token();
}

}  // namespace

void cmd_set_log() {
    const int t = next_token();
    const int k = t == TOKEN_KEYWORD ? lex.keyword : 0;
    if (k == SUB_ON) {
        command_logging = LOGGING_ON;
        log_on();
    } else if (k == SUB_NEW) {
        command_logging = LOGGING_NEW;
        log_new();
    } else if (k == SUB_OFF) {
        command_logging = LOGGING_OFF;
        log_off();
    } else if (k == SUB_FILE) {
        return set_log_file_command();
    } else {
        return fail("Expected ON, OFF, NEW or FILE after LOG.");
    }
    // TRACE LOG writes only while logging.
    debug_hooks_changed();
    next_token();
}

void show_log() {
    dbg_print(command_logging == LOGGING_NEW  ? "Logging is currently enabled."
              : command_logging == LOGGING_ON ? "Logging is currently continued."
                                              : "Logging is currently disabled.");
    dbg_printf("Log file is \"%s\".", log_file_name());
    next_token();
}

void cmd_set_stgtrace() {
    const int t = next_token();
    const int k = t == TOKEN_KEYWORD ? lex.keyword : 0;
    if (k != SUB_ON && k != SUB_OFF) return fail("Expected ON or OFF after STGTRACE.");
    run_ctl.storage_trace = k == SUB_ON ? 1 : 0;
    debug_hooks_changed();
    next_token();
}

void show_stgtrace() {
    dbg_print(run_ctl.storage_trace ? "Storage tracing is currently enabled."
                                    : "Storage tracing is currently disabled.");
    next_token();
}
