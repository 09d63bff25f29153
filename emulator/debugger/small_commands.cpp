// CALL, the BREAK and WATCH commands, SHOW MAP and SHOW SYMBOL.
#include "emulator/debugger/small_commands.h"

#include <cinttypes>
#include <cstring>

#include "emulator/cpu/break_watch.h"
#include "emulator/cpu/cpu_state.h"
#include "emulator/debugger/equ_using.h"
#include "emulator/debugger/expressions.h"
#include "emulator/debugger/lexer.h"
#include "emulator/maps/module_map.h"
#include "runtime/io.h"

namespace {

// The largest number accepted in a list operand, 2 to the 31 less one. Values are compared with it
// before they are narrowed to 32 bits, so a larger number is refused instead of being cut to a
// wrong one.
constexpr uint64_t LARGEST_NUMBER = 2147483647;

// Skipping the line keeps execute_command from adding its own syntax error to this message.
void fail(const char *message) {
    dbg_print_error(message);
    skip_line();
}

// CALL parameters are split at blanks and tabs in the raw line; the lexer's tokens play no part,
// so commas and operators stay inside a parameter.
bool separator(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Works on the characters of lex.line from lex.cursor on. The cursor moves only on success; after
// an error the message has been printed and the caller has to skip the line.
frame_ptr parse_call_params(int count, const std::string &name) {
    frame_ptr frame = std::make_shared<param_frame>();
    frame->params.push_back(name);
    const std::string &line = lex.line;
    size_t at = lex.cursor;
    for (int taken = 0; count < 0 || taken < count; taken++) {
        while (at < line.size() && separator(line[at])) at++;
        // Blanks at the end of the line make no empty parameter.
        if (at >= line.size()) break;
        const size_t start = at;
        if (line[at] == '"') {
            for (at++;; at++) {
                if (at >= line.size()) {
                    dbg_print_error("Missing closing quote.");
                    return nullptr;
                }
                if (line[at] != '"') continue;
                // Two quotes together stand for a quote inside the text and do not end it. Both
                // are kept, since the parameter is copied as typed: "a ""b""" arrives with all of
                // its quotes.
                if (at + 1 < line.size() && line[at + 1] == '"') {
                    at++;
                    continue;
                }
                at++;
                break;
            }
            // A closing quote must be followed by a separator or the end of the line, so "a"b is
            // refused and not split in two.
            if (at < line.size() && !separator(line[at])) {
                dbg_print_error("Unexpected \" character.");
                return nullptr;
            }
        } else {
            while (at < line.size() && !separator(line[at])) {
                if (line[at] == '"') {
                    dbg_print_error("Unexpected \" character.");
                    return nullptr;
                }
                at++;
            }
        }
        std::string param = line.substr(start, at - start);
        // A parameter that is too long is cut and still passed on; unlike the quote errors, this
        // does not stop the command.
        if (param.size() > LEXER_LINE_MAX) {
            param.resize(LEXER_LINE_MAX);
            dbg_print_error("Parameter value truncated.");
        }
        frame->params.push_back(param);
    }
    // Moves the lexer past the parameters, so the caller's next_token reads what follows them.
    lex.cursor = at;
    return frame;
}

// Everything that can fail is done before anything is pushed, so a refused CALL leaves the stack
// of command files as it was. The name is copied at once because lex.text changes with later
// tokens.
void cmd_call() {
    if (next_token_in_mode(MODE_PLAIN) != TOKEN_STRING) return fail("Expected a quoted file name after CALL.");
    const std::string name = lex.text;
    // Refuses a file that is being read already, which also stops a command file from calling
    // itself.
    if (command_file_open(name)) {
        dbg_errorf("File \"%s\" is already open.", name.c_str());
        skip_line();
        return;
    }
    frame_ptr frame = parse_call_params(-1, name);
    if (!frame) return skip_line();
    // With all parameters taken the cursor is at the end of the line; reading that token lets
    // execute_command see the line as used up.
    next_token();
    int error = 0;
    // Opened after the parameters have been read, so an error in them leaves no stream to close.
    std::FILE *stream = pIoOpenRegular(name.c_str(), &error);
    if (!stream) {
        dbg_errorf("Can't open file \"%s\" for call: %s.", name.c_str(), pszIoOpenReason(error));
        skip_line();
        return;
    }
    frame->name = name;
    frame->line = 0;
    push_param_frame(frame);
    push_command_file(stream, name);
}

// ---- Break and watch points.

namespace {

// An address expression from the next token; false after a message.
bool read_address(expr_ptr &tree, uint64_t *address, uint64_t *length) {
    // The tree is handed back with the address because the caller still needs it to print the
    // expression as text. The address is cut to the PSW's address mask.
    next_token_in_mode(MODE_PLAIN);
    tree = parse_expr();
    if (!tree) return false;
    if (!eval_expr(tree.get(), address, length)) {
        skip_line();
        return false;
    }
    *address &= cpu.psw.address_mask;
    return true;
}

// The items of DROP BREAK and DROP WATCH.
void drop_points(bool breaks) {
    next_token();
    for (;;) {
        // The 0 allows no keyword. Items are deleted one by one, so those before a wrong item are
        // gone when its message appears.
        number_range item = read_number_range(0);
        switch (item.kind) {
        case number_range::ALL:
            if (breaks)
                delete_all_breaks(true);
            else
                delete_all_watches(true);
            break;
        case number_range::NUMBER:
            if (breaks)
                delete_break(item.first, true);
            else
                delete_watch(item.first, true);
            break;
        case number_range::RANGE:
            // Only the points that exist are visited, however wide the range.
            if (breaks)
                delete_breaks_between(item.first, item.last);
            else
                delete_watches_between(item.first, item.last);
            break;
        case number_range::BAD_RANGE:
            return fail(breaks ? "Invalid break identifier range." : "Invalid watch identifier range.");
        default: return fail(breaks ? "Invalid break identifier." : "Invalid watch identifier.");
        }
        if (lex.token != TOKEN_COMMA) return;
        next_token();
    }
}

}  // namespace

number_range read_number_range(int keyword) {
    // The kind starts as BAD, and every early return leaves it so. No message is printed here,
    // because the wording depends on the command.
    number_range r{number_range::BAD, 0, 0};
    switch (lex.token) {
    case TOKEN_STAR:
        r.kind = number_range::ALL;
        next_token();
        return r;
    case TOKEN_KEYWORD:
        if (keyword && lex.keyword == keyword) {
            r.kind = number_range::KEYWORD;
            next_token();
        }
        return r;
    case TOKEN_INTEGER:
        if (lex.integer > LARGEST_NUMBER) return r;
        r.first = r.last = uint32_t(lex.integer);
        // This step also moves past the number. For a single n the token after it is left for the
        // caller, which looks for a comma.
        if (next_token() != TOKEN_COLON) {
            r.kind = number_range::NUMBER;
            return r;
        }
        if (next_token() != TOKEN_INTEGER || lex.integer > LARGEST_NUMBER) return r;
        r.last = uint32_t(lex.integer);
        // 3:7 and 3:3 are ranges; 7:3 is a BAD_RANGE, which gets a message of its own.
        r.kind = r.last < r.first ? number_range::BAD_RANGE : number_range::RANGE;
        next_token();
        return r;
    default: return r;
    }
}

void cmd_set_break() {
    expr_ptr tree;
    uint64_t address, length;
    if (!read_address(tree, &address, &length)) return;
    // The expression is stored as formatted text with the break point; its length is not used.
    set_break(address, format_expr(tree.get()).c_str());
}

void cmd_set_watch() {
    expr_ptr tree;
    uint64_t address, length;
    if (!read_address(tree, &address, &length)) return;
    // An integer after the expression gives the length in bytes. Without one the expression's own
    // length is used, or 1 if it has none.
    if (lex.token == TOKEN_INTEGER) {
        length = lex.integer;
        next_token();
    } else if (length == 0) {
        length = 1;
    }
    set_watch(address, length, format_expr(tree.get()).c_str());
}

void cmd_drop_break() { drop_points(true); }
void cmd_drop_watch() { drop_points(false); }

// ---- Maps and symbols.

void cmd_show_map() {
    // The flags keep "not given" apart from a name: show_map receives null for a part that was not
    // typed.
    std::string module, section;
    bool has_module = false, has_section = false;
    if (next_token_in_mode(MODE_PLAIN) == TOKEN_IDENTIFIER) {
        module = lex.identifier;
        has_module = true;
        // A dot can also begin a register name such as .FR; this mode makes the dot after a module
        // name a token of its own.
        if (next_token_in_mode(MODE_NO_REGISTER) == TOKEN_DOT) {
            if (next_token_in_mode(MODE_PLAIN) != TOKEN_IDENTIFIER)
                return fail("syntax error - expected \"identifier\" after '.'.");
            section = lex.identifier;
            has_section = true;
            next_token();
        }
    }
    if (!show_map(has_module ? module.c_str() : nullptr, has_section ? section.c_str() : nullptr))
        dbg_errorf("Module '%s' not loaded.", module.c_str());
}

void cmd_show_symbol() {
    if (next_token_in_mode(MODE_PLAIN) != TOKEN_IDENTIFIER)
        return fail("syntax error - expected \"identifier\" after SYMBOL.");
    // Until a dot is seen, first is the symbol itself; after one it is the qualifier, and member
    // is the symbol.
    std::string first = lex.identifier, member;
    bool qualified = false, has_member = true;
    if (next_token_in_mode(MODE_NO_REGISTER) == TOKEN_DOT) {
        qualified = true;
        int t = next_token_in_mode(MODE_PLAIN);
        if (t == TOKEN_IDENTIFIER) {
            member = lex.identifier;
            next_token();
        } else if (t == TOKEN_END_OF_LINE) {
            // "name." with nothing after the dot asks for the qualifier itself, so null is passed
            // as the member.
            has_member = false;
        } else {
            return fail("syntax error - expected \"identifier\" after '.'.");
        }
    }
    uint64_t address = 0;
    const char *text = nullptr;
    const char *dsect =
        qualified ? map_describe_symbol(nullptr, first.c_str(), has_member ? member.c_str() : nullptr, &address, &text)
                  : map_describe_symbol(nullptr, nullptr, first.c_str(), &address, &text);
    if (!dsect) {
        if (qualified)
            dbg_errorf("Undefined symbol '%s.%s'", first.c_str(), member.c_str());
        else
            dbg_errorf("Undefined symbol '%s'", first.c_str());
        return;
    }
    const std::string description = text;
    // Without a DSECT the address is complete. Otherwise it is an offset, and needs a USING for
    // that DSECT to become one: base 0x2000 and offset 0x10 print as 0x00002010. With no usable
    // USING the description is printed alone.
    if (!*dsect) {
        dbg_printf("%s at 0x%08" PRIX64, description.c_str(), address);
        return;
    }
    uint64_t base;
    equ_record *using_record = find_equ(dsect, EQU_USING);
    if (using_record && equ_value(using_record, &base))
        dbg_printf("%s at 0x%08" PRIX64, description.c_str(), base + address);
    else
        dbg_print(description.c_str());
}
