// The debugger's start-up, its prompt loop and the dispatch of one command line; RUN, STEP, QUIT
// and REM. The run loop calls debugger_prompt at every stop and then acts on run_ctl.run_state.
#include "emulator/debugger/prompt.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/run_loop.h"
#include "emulator/cpu/upcalls.h"
#include "emulator/debugger/aliases.h"
#include "emulator/debugger/command_input.h"
#include "emulator/debugger/displays.h"
#include "emulator/debugger/help.h"
#include "emulator/debugger/instruction_trace.h"
#include "emulator/debugger/lexer.h"
#include "emulator/debugger/set_show_drop.h"
#include "emulator/debugger/small_commands.h"
#include "emulator/debugger/startup.h"

namespace {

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

int cmd_step(const command_row &) { return continue_with(RUN_STEP); }
int cmd_run(const command_row &) { return continue_with(RUN_RUNNING); }

int cmd_quit(const command_row &) {
    next_token();
    run_ctl.run_state = RUN_QUIT;
    debug_hooks_changed();
    return 1;
}

// The rest of the line is a comment.
void cmd_rem() { skip_line(); }

// The line's first token: a command word, or one of the characters that stand for a command
// ('?' HELP, ';' REM, X'FF' the end of the input: QUIT).
const command_row command_rows[] = {
    {"STEP", 4, cmd_step, "STEP", LEVELS_ALL},
    {"RUN", 3, cmd_run, "RUN", LEVELS_ALL},
    {"SET", 3, cmd_set_or_drop, "SET", LEVELS_ALL, 0, &set_objects},
    {"DROP", 4, cmd_set_or_drop, "DROP", LEVELS_ALL, 0, &drop_objects},
    {"SHOW", 4, cmd_show, "SHOW", LEVELS_ALL, 0, &show_objects},
    {"CALL", 4, stays<cmd_call>, "CALL", LEVELS_ALL},
    {"REM", 3, stays<cmd_rem>, "REM", LEVELS_ALL},
    {"HELP", 4, stays<cmd_help>, "HELP", LEVELS_ALL},
    {"DUMP", 4, stays<cmd_dump>, "DUMP", LEVELS_ALL},
    {"DIS", 3, stays<cmd_dis>, "DIS", LEVELS_ALL},
    {"QUIT", 4, cmd_quit, "QUIT", LEVELS_ALL},
    {"?", 0, stays<cmd_help>, nullptr, LEVELS_ALL, token_bit(TOKEN_QUESTION)},
    {";", 0, stays<cmd_rem>, nullptr, LEVELS_ALL, token_bit(TOKEN_SEMICOLON)},
    {"X'FF'", 0, cmd_quit, nullptr, LEVELS_ALL, token_bit(TOKEN_END_OF_INPUT)},
};

}  // namespace

const command_table debugger_commands{command_rows, std::size(command_rows), nullptr};

int execute_command(const std::string &line) {
    lexer_set_line(line);
    uint32_t depth = 0;
    int result = 0;
    for (next_token_in_mode(MODE_PLAIN);; next_token_in_mode(MODE_PLAIN)) {
        if (const command_row *command = find_command(debugger_commands)) {
            result = command->run(*command);
            break;
        }
        if (lex.token == TOKEN_END_OF_LINE) break;
        if (lex.token != TOKEN_IDENTIFIER) {
            dbg_print_error("syntax error: remainder of command ignored.");
            skip_line();
            return 0;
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
    // interrupt key) never misses input that a buffer already holds. In batch mode there is no
    // prompt, and a program that reads standard input keeps the buffer.
    if (!run_ctl.batch) std::setvbuf(stdin, nullptr, _IONBF, 0);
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
