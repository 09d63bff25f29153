// SET, SHOW and DROP dispatch by their tables of objects.
#include "emulator/debugger/set_show_drop.h"

#include <iterator>

#include "emulator/cpu/break_watch.h"
#include "emulator/debugger/aliases.h"
#include "emulator/debugger/alteration.h"
#include "emulator/debugger/command_input.h"
#include "emulator/debugger/displays.h"
#include "emulator/debugger/equ_using.h"
#include "emulator/debugger/float_registers.h"
#include "emulator/debugger/instruction_trace.h"
#include "emulator/debugger/lexer.h"
#include "emulator/debugger/load_events.h"
#include "emulator/debugger/settings.h"
#include "emulator/debugger/small_commands.h"

namespace {

// Prints the message and drops the rest of the line. With nothing left unread, execute_command
// adds no second "syntax error" message. The 0 means that the debugger stays at its prompt.
int fail(const std::string &message) {
    dbg_print_error(message.c_str());
    skip_line();
    return 0;
}

// The object that the current token names runs, or the table's "One of:" message is the error.
int run_object(const command_table &objects) {
    // The handler gets its own row, so one function can serve several rows and tell them apart, as
    // set_storage and set_psw do with row.word.
    if (const command_row *object = find_command(objects)) return object->run(*object);
    return fail(one_of_message(objects));
}

// ---- SET.

int set_base(const command_row &) {
    // The operand is decimal whatever the base: read in base 16, "10" would be sixteen and
    // decimal could never come back.
    const int base = lex.base;
    lex.base = 10;
    const int t = next_token();
    // Put back before the operand is checked, so a wrong operand leaves the base as it was. "SET
    // BASE 10" typed in base 16 is therefore read as ten and accepted, while "SET BASE 8" changes
    // nothing.
    lex.base = base;
    if (t != TOKEN_INTEGER || (lex.integer != 10 && lex.integer != 16))
        return fail("Expected integer value of 10 or 16 after BASE.");
    // The new base is set before the next token is read, so it is already in force for that token.
    lex.base = int(lex.integer);
    next_token();
    return 0;
}

// A row's run function receives nothing but the row, so the operand size in bytes is fixed by the
// template argument: 1 CHAR, 2 HALF, 4 WORD, 8 DWORD.
template <unsigned size>
int set_storage(const command_row &row) {
    cmd_set_storage(size, row.word);
    return 0;
}

// EQU and USING share one handler; the kind, EQU_SYMBOL or EQU_USING, is bound here for the same
// reason as the size in set_storage.
template <int kind>
int set_equ_using(const command_row &) {
    cmd_set_equ_using(kind);
    return 0;
}

int set_psw(const command_row &row) {
    cmd_set_psw(row.word);
    return 0;
}

// The objects in the order of the message; ALIAS is not named there.
const command_row set_rows[] = {
    {".register", 0, stays<cmd_set_register>, "REGISTER", LEVELS_ALL,
     token_bit(TOKEN_GR) | token_bit(TOKEN_AR) | token_bit(TOKEN_CR) | token_bit(TOKEN_FR) | token_bit(TOKEN_FPC)},
    {"BASE", 4, set_base, "BASE", LEVELS_ALL},
    {"BREAK", 5, stays<cmd_set_break>, "BREAK", LEVELS_ALL},
    {"CHAR", 4, set_storage<1>, "CHAR", LEVELS_ALL},
    {"DWORD", 5, set_storage<8>, "DWORD", LEVEL_2},
    {"EQU", 3, set_equ_using<EQU_SYMBOL>, "EQU", LEVELS_ALL},
    {"EVENT", 5, stays<cmd_set_event>, "EVENT", LEVELS_ALL},
    {"HALF", 4, set_storage<2>, "HALF", LEVELS_ALL},
    {"ITRACE", 6, stays<cmd_set_itrace>, "ITRACE", LEVELS_ALL},
    {"LOG", 3, stays<cmd_set_log>, "LOG", LEVELS_ALL},
    {"PSW", 3, set_psw, "PSW", LEVELS_ALL},
    {"STGTRACE", 8, stays<cmd_set_stgtrace>, "STGTRACE", LEVELS_ALL},
    {"TRACE", 5, stays<cmd_set_trace>, "TRACE", LEVELS_ALL},
    {"USING", 5, set_equ_using<EQU_USING>, "USING", LEVELS_ALL},
    {"WATCH", 5, stays<cmd_set_watch>, "WATCH", LEVELS_ALL},
    {"WORD", 4, set_storage<4>, "WORD", LEVELS_ALL},
    {"ALIAS", 5, stays<cmd_set_alias>, "ALIAS", LEVELS_ALL, 0, nullptr, false},
};

// ---- SHOW.

int show_string(const command_row &) {
    // The string is itself the current token, so it must be printed before next_token replaces it.
    dbg_print(lex.text.c_str());
    next_token();
    return 0;
}

// .FRn, and .FPC when the AFP-register control lets the lexer read it.
int show_one_register(const command_row &) {
    // The .FRn branch leaves the reading of tokens to show_float_register; for .FPC the step past
    // the register is made here.
    if (lex.token == TOKEN_FR) {
        show_float_register();
    } else {
        show_fpc(1);
        next_token();
    }
    return 0;
}

// Adapts a display function to the row's signature. Stepping past the object's word afterwards
// lets cmd_show see whether a comma follows.
template <void (*display)(int mode)>
int show_display(const command_row &) {
    display(1);
    next_token();
    return 0;
}

// The same adapter for lists without a mode argument.
template <void (*list)()>
int show_list(const command_row &) {
    list();
    next_token();
    return 0;
}

// SHOW ALIAS, EQU and USING take an optional name.
template <void (*one)(const std::string &), void (*all)()>
int show_named(const command_row &) {
    // When no name follows, the token just read stays current. In "SHOW ALIAS, REGS" the comma
    // selects the list of all aliases and is still there for cmd_show, which then goes on to REGS.
    if (next_token_in_mode(MODE_PLAIN) == TOKEN_IDENTIFIER) {
        one(lex.identifier);
        next_token();
    } else {
        all();
    }
    return 0;
}

// These four bind the kind of record, because show_named takes functions of a name alone and of
// nothing.
void show_equ_symbol(const std::string &name) { show_equ(name, EQU_SYMBOL); }
void show_all_equ_symbols() { show_all_equ(EQU_SYMBOL); }
void show_using(const std::string &name) { show_equ(name, EQU_USING); }
void show_all_usings() { show_all_equ(EQU_USING); }

// The objects in the order of the message; EQU is not named there.
const command_row show_rows[] = {
    {"\"string\"", 0, show_string, "STRING", LEVELS_ALL, token_bit(TOKEN_STRING)},
    {"ALIAS", 5, show_named<show_alias, show_all_aliases>, "ALIAS", LEVELS_ALL},
    {"AREGS", 5, show_display<show_ars>, "AREGS", LEVELS_ALL},
    {"BREAK", 5, show_list<list_breaks>, "BREAK", LEVELS_ALL},
    {"CREGS", 5, show_display<show_crs>, "CREGS", LEVELS_ALL},
    {"EQU", 3, show_named<show_equ_symbol, show_all_equ_symbols>, "EQU", LEVELS_ALL, 0, nullptr, false},
    {"EVENT", 5, stays<cmd_show_event>, "EVENT", LEVELS_ALL},
    {"FREGS", 5, show_display<show_fprs>, "FREGS", LEVELS_ALL},
    {".Freg", 0, show_one_register, "REGISTER", LEVELS_ALL, token_bit(TOKEN_FR) | token_bit(TOKEN_FPC)},
    {"ITRACE", 6, stays<cmd_show_itrace>, "ITRACE", LEVELS_ALL},
    {"LOG", 3, stays<show_log>, "LOG", LEVELS_ALL},
    {"MAP", 3, stays<cmd_show_map>, "MAP", LEVELS_ALL},
    {"PSW", 3, show_display<format_psw>, "PSW", LEVELS_ALL},
    {"REGS", 4, show_display<show_gprs>, "REGS", LEVELS_ALL},
    {"STGTRACE", 8, stays<show_stgtrace>, "STGTRACE", LEVELS_ALL},
    {"SYMBOL", 6, stays<cmd_show_symbol>, "SYMBOL", LEVELS_ALL},
    {"TRACE", 5, stays<show_trace>, "TRACE", LEVELS_ALL},
    {"USING", 5, show_named<show_using, show_all_usings>, "USING", LEVELS_ALL},
    {"WATCH", 5, show_list<list_watches>, "WATCH", LEVELS_ALL},
};

// ---- DROP.

// DROP ALIAS, EQU and USING: names or '*' separated by commas.
template <void (*one)(const std::string &), void (*all)(), const char *message>
int drop_named(const command_row &) {
    // Each item is dropped as soon as it is read. If a later item is wrong, the message appears
    // but the earlier names are already gone.
    for (;;) {
        const int t = next_token_in_mode(MODE_PLAIN);
        if (t == TOKEN_IDENTIFIER)
            one(lex.identifier);
        else if (t == TOKEN_STAR)
            all();
        else
            return fail(message);
        // A token other than a comma ends the list and is left current, so execute_command reports
        // it if it is not the end of the line.
        if (next_token() != TOKEN_COMMA) return 0;
    }
}

// The DROP counterparts of the four SHOW adapters, again binding the kind.
void drop_equ_symbol(const std::string &name) { drop_equ(name, EQU_SYMBOL); }
void drop_all_equ_symbols() { drop_all_equ(EQU_SYMBOL); }
void drop_using(const std::string &name) { drop_equ(name, EQU_USING); }
void drop_all_usings() { drop_all_equ(EQU_USING); }

// Named arrays, because a string literal cannot be a template argument, whereas the address of an
// array with static storage can.
constexpr char alias_name_expected[] = "Alias name must follow ALIAS.";
constexpr char symbol_name_expected[] = "Symbol name must follow EQU.";
constexpr char dsect_name_expected[] = "DSECT name must follow USING.";

const command_row drop_rows[] = {
    {"ALIAS", 5, drop_named<drop_alias, drop_all_aliases, alias_name_expected>, "ALIAS", LEVELS_ALL},
    {"BREAK", 5, stays<cmd_drop_break>, "BREAK", LEVELS_ALL},
    {"EQU", 3, drop_named<drop_equ_symbol, drop_all_equ_symbols, symbol_name_expected>, "EQU", LEVELS_ALL},
    {"EVENT", 5, stays<cmd_drop_event>, "EVENT", LEVELS_ALL},
    {"USING", 5, drop_named<drop_using, drop_all_usings, dsect_name_expected>, "USING", LEVELS_ALL},
    {"WATCH", 5, stays<cmd_drop_watch>, "WATCH", LEVELS_ALL},
};

}  // namespace

// The tables are defined outside the unnamed namespace because the rows of SET, SHOW and DROP in
// prompt.cpp take their addresses. std::size follows the rows, so adding a row needs no count to
// be changed.
const command_table set_objects{set_rows, std::size(set_rows), "SET"};
const command_table show_objects{show_rows, std::size(show_rows), "SHOW"};
const command_table drop_objects{drop_rows, std::size(drop_rows), "DROP"};

// The current token is still SET or DROP; the next one names the object. The handler's result is
// passed on as the result of the command.
int cmd_set_or_drop(const command_row &command) {
    next_token();
    return run_object(*command.objects);
}

// Runs each object in turn and returns 0 whatever the handlers return, so SHOW never leaves the
// prompt. In "SHOW REGS, PSW" the REGS handler stops on the comma and the loop goes round for PSW.
int cmd_show(const command_row &command) {
    for (;;) {
        const int t = next_token();
        if (t == TOKEN_COMMA) continue;  // an empty item
        if (t == TOKEN_END_OF_LINE) return 0;
        run_object(*command.objects);
        // Each handler must leave the token after its object current. A handler that did not step
        // on would end the list here, and execute_command would complain about the rest of the
        // line.
        if (lex.token != TOKEN_COMMA) return 0;
    }
}
