// SET, SHOW and DROP dispatch by their sub-keyword.
#include "emulator/debugger/set_show_drop.h"

#include "emulator/cpu/break_watch.h"
#include "emulator/debugger/aliases.h"
#include "emulator/debugger/alteration.h"
#include "emulator/debugger/command_input.h"
#include "emulator/debugger/displays.h"
#include "emulator/debugger/expressions.h"
#include "emulator/debugger/float_registers.h"
#include "emulator/debugger/instruction_trace.h"
#include "emulator/debugger/lexer.h"
#include "emulator/debugger/load_events.h"
#include "emulator/debugger/settings.h"
#include "emulator/debugger/small_commands.h"

namespace {

void fail(const char *message) {
    dbg_print_error(message);
    skip_line();
}

// SHOW ALIAS, EQU and USING take an optional name.
template <typename One, typename All>
void show_named(One one, All all) {
    if (next_token_in_mode(MODE_PLAIN) == TOKEN_IDENTIFIER) {
        one(lex.identifier);
        next_token();
    } else {
        all();
    }
}

// DROP ALIAS, EQU and USING: names or '*' separated by commas.
template <typename One, typename All>
void drop_named(One one, All all, const char *message) {
    for (;;) {
        int t = next_token_in_mode(MODE_PLAIN);
        if (t == TOKEN_IDENTIFIER)
            one(lex.identifier);
        else if (t == TOKEN_STAR)
            all();
        else
            return fail(message);
        if (next_token() != TOKEN_COMMA) return;
    }
}

// One item of SHOW; false when the command has ended (an error, or a token that is no item).
bool show_item(int t) {
    switch (t) {
    case TOKEN_STRING:
        dbg_print(lex.text.c_str());
        next_token();
        return true;
    case TOKEN_FR: show_float_register(); return true;
    case TOKEN_FPC:
        show_fpc(1);
        next_token();
        return true;
    case TOKEN_KEYWORD: break;
    default:
        fail(
            "One of: \"string\", ALIAS, AREGS, BREAK, CREGS, EVENT, FREGS, .Freg, ITRACE, LOG, MAP, PSW, REGS, "
            "STGTRACE, SYMBOL, TRACE, USING or WATCH must follow SHOW.");
        return false;
    }
    const int k = lex.keyword;
    if (k == SUB_ALIAS) {
        show_named(show_alias, show_all_aliases);
    } else if (k == SUB_EQU || k == SUB_USING) {
        const int kind = k == SUB_EQU ? EQU_SYMBOL : EQU_USING;
        show_named([kind](const std::string &name) { show_equ(name, kind); }, [kind] { show_all_equ(kind); });
    } else if (k == SUB_AREGS || k == SUB_CREGS || k == SUB_FREGS || k == SUB_PSW || k == SUB_REGS) {
        show_register_display(k);
    } else if (k == SUB_BREAK || k == SUB_WATCH) {
        if (k == SUB_BREAK)
            list_breaks();
        else
            list_watches();
        next_token();
    } else if (k == SUB_EVENT) {
        cmd_show_event();
    } else if (k == SUB_ITRACE) {
        cmd_show_itrace();
    } else if (k == SUB_LOG) {
        show_log();
    } else if (k == SUB_MAP) {
        cmd_show_map();
    } else if (k == SUB_STGTRACE) {
        show_stgtrace();
    } else if (k == SUB_SYMBOL) {
        cmd_show_symbol();
    } else if (k == SUB_TRACE) {
        show_trace();
    } else {
        fail(
            "One of: \"string\", ALIAS, AREGS, BREAK, CREGS, EVENT, FREGS, .Freg, ITRACE, LOG, MAP, PSW, REGS, "
            "STGTRACE, SYMBOL, TRACE, USING or WATCH must follow SHOW.");
        return false;
    }
    return true;
}

}  // namespace

void cmd_set() {
    const int t = next_token();
    if (t == TOKEN_GR || t == TOKEN_AR || t == TOKEN_CR || t == TOKEN_FR || t == TOKEN_FPC) return cmd_set_register();
    const int k = t == TOKEN_KEYWORD ? lex.keyword : 0;
    if (k == SUB_BASE) {
        // The operand is decimal whatever the base: read in base 16, "10" would be sixteen and
        // decimal could never come back.
        const int base = lex.base;
        lex.base = 10;
        const int u = next_token();
        lex.base = base;
        if (u != TOKEN_INTEGER || (lex.integer != 10 && lex.integer != 16))
            return fail("Expected integer value of 10 or 16 after BASE.");
        lex.base = int(lex.integer);
        next_token();
    } else if (k == SUB_BREAK) {
        cmd_set_break();
    } else if (k == SUB_CHAR || k == SUB_HALF || k == SUB_WORD || (k != 0 && k == SUB_DWORD)) {
        cmd_set_storage(k, subcommand_table[k - 1].name);
    } else if (k == SUB_EQU || k == SUB_USING) {
        cmd_set_equ_using(k == SUB_EQU ? EQU_SYMBOL : EQU_USING);
    } else if (k == SUB_EVENT) {
        cmd_set_event();
    } else if (k == SUB_ITRACE) {
        cmd_set_itrace();
    } else if (k == SUB_LOG) {
        cmd_set_log();
    } else if (k == SUB_PSW) {
        cmd_set_psw("PSW");
    } else if (k == SUB_STGTRACE) {
        cmd_set_stgtrace();
    } else if (k == SUB_TRACE) {
        cmd_set_trace();
    } else if (k == SUB_WATCH) {
        cmd_set_watch();
    } else if (k == SUB_ALIAS) {
        cmd_set_alias();
    } else {
#if ARCH_LEVEL == 2
        fail(
            "One of: .register, BASE, BREAK, CHAR, DWORD, EQU, EVENT, HALF, ITRACE, LOG, PSW, STGTRACE, TRACE, "
            "USING, WATCH or WORD must follow SET.");
#else
        fail(
            "One of: .register, BASE, BREAK, CHAR, EQU, EVENT, HALF, ITRACE, LOG, PSW, STGTRACE, TRACE, USING, "
            "WATCH or WORD must follow SET.");
#endif
    }
}

void cmd_show() {
    for (;;) {
        int t = next_token();
        if (t == TOKEN_COMMA) continue;  // an empty item
        if (t == TOKEN_END_OF_LINE || !show_item(t) || lex.token != TOKEN_COMMA) return;
    }
}

void cmd_drop() {
    const int t = next_token();
    const int k = t == TOKEN_KEYWORD ? lex.keyword : 0;
    if (k == SUB_EQU || k == SUB_USING) {
        const int kind = k == SUB_EQU ? EQU_SYMBOL : EQU_USING;
        drop_named([kind](const std::string &name) { drop_equ(name, kind); }, [kind] { drop_all_equ(kind); },
                   kind == EQU_SYMBOL ? "Symbol name must follow EQU." : "DSECT name must follow USING.");
    } else if (k == SUB_ALIAS) {
        drop_named(drop_alias, drop_all_aliases, "Alias name must follow ALIAS.");
    } else if (k == SUB_BREAK) {
        cmd_drop_break();
    } else if (k == SUB_WATCH) {
        cmd_drop_watch();
    } else if (k == SUB_EVENT) {
        cmd_drop_event();
    } else {
        fail("One of: ALIAS, BREAK, EQU, EVENT, USING or WATCH must follow DROP.");
    }
}
