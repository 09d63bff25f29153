// The debugger's start-up, its prompt loop and the dispatch of one command line; RUN, STEP, QUIT
// and REM. The run loop calls debugger_prompt at every stop and then acts on run_ctl.run_state.
#include "emulator/debugger/prompt.h"

#include <cstdio>
#include <cstdlib>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/run_loop.h"
#include "emulator/cpu/upcalls.h"
#include "emulator/debugger/aliases.h"
#include "emulator/debugger/command_input.h"
#include "emulator/debugger/displays.h"
#include "emulator/debugger/help.h"
#include "emulator/debugger/instruction_trace.h"
#include "emulator/debugger/set_show_drop.h"
#include "emulator/debugger/small_commands.h"
#include "emulator/debugger/startup.h"

const keyword_entry command_table[COMMAND_COUNT] = {
    {"STEP", 4}, {"RUN", 3},  {"SET", 3},  {"DROP", 4}, {"SHOW", 4}, {"CALL", 4},
    {"REM", 3},  {"HELP", 4}, {"DUMP", 4}, {"DIS", 3},  {"QUIT", 4},
};

namespace {

enum command_number {
    STEP = 1,
    RUN,
    SET,
    DROP,
    SHOW,
    CALL,
    REM,
    HELP,
    DUMP,
    DIS,
    QUIT
};

// RUN (run state 0) and STEP (run state 1): 2, or 0 once the program has ended.
int continue_with(int run_state) {
    next_token();
    if (run_ctl.run_state >= RUN_ENDED) {
        dbg_print_error("The program terminated and cannot be continued.");
        return 0;
    }
    run_ctl.run_state = run_state;
    debug_hooks_changed();
    return 2;
}

int cmd_quit() {
    next_token();
    run_ctl.run_state = RUN_QUIT;
    debug_hooks_changed();
    return 1;
}

void cmd_rem() { skip_line(); }

int run_command(int command) {
    switch (command) {
    case STEP: return continue_with(RUN_STEP);
    case RUN: return continue_with(RUN_RUNNING);
    case SET: cmd_set(); return 0;
    case DROP: cmd_drop(); return 0;
    case SHOW: cmd_show(); return 0;
    case CALL: cmd_call(); return 0;
    case REM: cmd_rem(); return 0;
    case HELP: cmd_help(); return 0;
    case DUMP: cmd_dump(); return 0;
    case DIS: cmd_dis(); return 0;
    default: return cmd_quit();
    }
}

}  // namespace

int execute_command(const std::string &line) {
    lexer_set_line(line);
    uint32_t depth = 0;
    int result = 0;
    int t = next_token_in_mode(MODE_PLAIN);
    for (;;) {
        if (t == TOKEN_IDENTIFIER) {
            if (int command = lookup_keyword(command_table, COMMAND_COUNT)) {
                result = run_command(command);
                break;
            }
            alias_record *alias = find_alias(lex.identifier);
            if (!alias) {
                dbg_errorf("Undefined command \"%s\".", lex.identifier.c_str());
                skip_line();
                return 0;
            }
            result = run_alias(alias);
            if (result >= 0) break;
            if (interrupt_key_pressed()) {
                skip_line();
                return 0;
            }
            if (depth++ == ALIAS_DEPTH || !spend_alias_expansion()) {
                // Said once: what the line still has pending would only say it again.
                dbg_print_error("Alias command may be recursively defined.");
                drop_pending_strings_of_line();
                skip_line();
                return 0;
            }
            t = next_token_in_mode(MODE_PLAIN);
            continue;
        }
        switch (t) {
        case TOKEN_END_OF_INPUT: result = cmd_quit(); break;
        case TOKEN_QUESTION: cmd_help(); break;
        case TOKEN_SEMICOLON: cmd_rem(); break;
        case TOKEN_END_OF_LINE: break;
        default:
            dbg_print_error("syntax error: remainder of command ignored.");
            skip_line();
            return 0;
        }
        break;
    }
    if (!at_end_of_line()) {
        dbg_print_error("syntax error: remainder of command ignored.");
        skip_line();
    }
    return result;
}

uint32_t debugger_prompt() {
    int result;
    do {
        result = 0;
        std::string line = read_command_line();
        if (!line.empty()) result = execute_command(line);
    } while (result != 1 && result != 2);
    end_of_stop();
    debug_hooks_changed();
    return uint32_t(result);
}

int debugger_init() {
    // The terminal is read a character at a time, so that waiting for it (interruptible by the
    // interrupt key) never misses input that a buffer already holds.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    input_start(stdin, "<stdin>");
    const char *commands = std::getenv("ZEMXINIT");
    if (commands && *commands) push_command_string(commands, nullptr);
    // Tracing itself (run_ctl.trace, from -v) is left as the command line set it.
    reset_trace_items();
    if (run_ctl.program_path && run_ctl.program_dir_length)
        set_program_directory(std::string(run_ctl.program_path, run_ctl.program_dir_length));
    register_builtin_help_topics();
    return int(define_builtin_alias("console", "command"));
}
