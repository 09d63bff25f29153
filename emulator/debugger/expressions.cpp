// Expression trees: a right-grouping recursive-descent parser (A-B+C is A-(B+C)), a 64-bit
// evaluator with wrap-around, a formatter, and the EQU and USING list.
#include "emulator/debugger/expressions.h"

#include <cinttypes>
#include <vector>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/storage.h"
#include "emulator/debugger/command_input.h"
#include "emulator/debugger/lexer.h"
#include "emulator/system/module_map.h"
#include "runtime/big_endian.h"

struct equ_record {
    std::string name;   // as given
    std::string upper;  // upper-case copy
    expr_ptr tree;      // null for a constant
    uint64_t value = 0;
    int kind = EQU_SYMBOL;
    bool evaluating = false;
};

namespace {

std::vector<std::unique_ptr<equ_record>> records;  // newest first

std::string upper_case(std::string text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

expr_ptr fail(const char *message) {
    dbg_print_error(message);
    skip_line();
    return nullptr;
}

expr_ptr node(int kind) {
    expr_ptr n = std::make_unique<expr_node>();
    n->kind = kind;
    return n;
}

expr_ptr constant(uint64_t value) {
    expr_ptr n = node(EXPR_CONSTANT);
    n->value = value;
    return n;
}

// (expression), [expression] or {expression}: the closing token must follow.
expr_ptr enclosed(int closing, const char *message) {
    next_token_in_mode(MODE_PLAIN);
    expr_ptr inner = parse_expr();
    if (!inner) return nullptr;
    if (lex.token != closing) return fail(message);
    next_token();
    return inner;
}

expr_ptr primary() {
    switch (lex.token) {
    case TOKEN_IDENTIFIER: {
        expr_ptr n = node(EXPR_NAME);
        n->member = lex.identifier;
        n->has_member = true;
        if (next_token_in_mode(MODE_NO_REGISTER) != TOKEN_DOT) return n;
        n->qualifier = n->member;
        n->has_qualifier = true;
        n->member.clear();
        n->has_member = false;
        int t = next_token_in_mode(MODE_PLAIN);
        if (t == TOKEN_IDENTIFIER) {
            n->member = lex.identifier;
            n->has_member = true;
            next_token();
        } else if (t != TOKEN_END_OF_LINE) {
            return fail("syntax error - expected identifier after '.'");
        }
        return n;
    }
    case TOKEN_INTEGER: {
        expr_ptr n = constant(lex.integer);
        next_token();
        return n;
    }
    case TOKEN_DOT: {
        expr_ptr n = constant(cpu.psw.address);
        next_token();
        return n;
    }
    case TOKEN_GR:
    case TOKEN_AR:
    case TOKEN_CR: {
        expr_ptr n = node(EXPR_REGISTER);
        n->reg = lex.reg;
        n->letter = lex.token == TOKEN_GR ? 'R' : lex.token == TOKEN_AR ? 'A' : 'C';
        n->half = lex.token == TOKEN_AR ? 0 : lex.size_letter;
        next_token();
        return n;
    }
    case TOKEN_FPC: next_token(); return node(EXPR_FPC);
    case TOKEN_FR: return fail("floating point registers not allowed in addressing expressions");
    case TOKEN_LEFT_PAREN: return enclosed(TOKEN_RIGHT_PAREN, "syntax error - expected right parenethesis");
    case TOKEN_LEFT_BRACKET:
    case TOKEN_LEFT_BRACE: {
        const bool word = lex.token == TOKEN_LEFT_BRACKET;
        expr_ptr inner = word ? enclosed(TOKEN_RIGHT_BRACKET, "syntax error - expected right bracket")
                              : enclosed(TOKEN_RIGHT_BRACE, "syntax error - expected right brace");
        if (!inner) return nullptr;
        expr_ptr n = node(word ? EXPR_WORD_AT : EXPR_DOUBLEWORD_AT);
        n->left = std::move(inner);
        return n;
    }
    case TOKEN_PLUS: next_token_in_mode(MODE_PLAIN); return parse_expr();
    case TOKEN_MINUS: {
        next_token_in_mode(MODE_PLAIN);
        expr_ptr inner = parse_expr();
        if (!inner) return nullptr;
        expr_ptr n = node(EXPR_NEGATE);
        n->left = std::move(inner);
        return n;
    }
    default: return fail("syntax error - expected left paren, id or number");
    }
}

int fetch_indirect(uint64_t address, uint32_t length, uint64_t *value) {
    uint8_t bytes[8];
    if (dbg_fetch(address & cpu.psw.address_mask, length, bytes) != 0) return 0;
    *value = length == 4 ? load_be32(bytes) : load_be64(bytes);
    return 1;
}

int eval_name(const expr_node *n, uint64_t *value, uint64_t *length) {
    if (!n->has_qualifier)
        if (equ_record *record = find_equ(n->member, EQU_SYMBOL)) {
            *length = 0;
            return equ_value(record, value);
        }
    uint64_t address = 0, size = 0;
    const char *dsect = map_resolve_name(nullptr, n->has_qualifier ? n->qualifier.c_str() : nullptr,
                                         n->has_member ? n->member.c_str() : nullptr, &address, &size);
    if (!dsect) {
        if (!n->has_qualifier)
            dbg_errorf("Undefined symbol '%s'.", n->member.c_str());
        else if (n->has_member)
            dbg_errorf("Undefined symbol '%s.%s'.", n->qualifier.c_str(), n->member.c_str());
        else
            dbg_errorf("Undefined symbol '%s.'.", n->qualifier.c_str());
        return 0;
    }
    if (*dsect) {
        equ_record *base = find_equ(dsect, EQU_USING);
        if (!base) {
            dbg_errorf("Enclosing DSECT '%s' does not have an active USING.", dsect);
            return 0;
        }
        uint64_t origin;
        if (!equ_value(base, &origin)) return 0;
        address += origin;
    }
    *value = address;
    *length = size;
    return 1;
}

equ_record *take_record(const std::string &name, int kind) {
    for (auto &r : records)
        if (r->kind == kind && r->name == name) return r.get();
    const std::string upper = upper_case(name);
    for (auto &r : records)
        if (r->kind == kind && r->upper == upper) return r.get();
    return nullptr;
}

void report(const equ_record *r) {
    const bool symbol = r->kind == EQU_SYMBOL;
    if (!r->tree)
        dbg_printf(symbol ? "EQU symbol '%s' is defined at 0x%08" PRIX64 : "DSECT '%s' is based at 0x%08" PRIX64,
                   r->name.c_str(), r->value);
    else
        dbg_printf(symbol ? "EQU symbol '%s' is defined as %s" : "DSECT '%s' is based on %s", r->name.c_str(),
                   format_expr(r->tree.get()).c_str());
}

void show_record(const equ_record *r) {
    if (!r->tree)
        dbg_printf("%s : 0x%08" PRIX64, r->name.c_str(), r->value);
    else
        dbg_printf("%s : %s", r->name.c_str(), format_expr(r->tree.get()).c_str());
}

void erase(const equ_record *r) {
    dbg_printf(r->kind == EQU_SYMBOL ? "EQU for symbol '%s' dropped." : "USING for DSECT '%s' dropped.",
               r->name.c_str());
    for (auto it = records.begin(); it != records.end(); ++it)
        if (it->get() == r) {
            records.erase(it);
            return;
        }
}

}  // namespace

// ---- Trees.

expr_ptr parse_expr() {
    expr_ptr left = primary();
    if (!left) return nullptr;
    if (lex.token != TOKEN_PLUS && lex.token != TOKEN_MINUS) return left;
    expr_ptr n = node(lex.token == TOKEN_PLUS ? EXPR_ADD : EXPR_SUBTRACT);
    next_token_in_mode(MODE_PLAIN);
    expr_ptr right = parse_expr();
    if (!right) return nullptr;
    n->left = std::move(left);
    n->right = std::move(right);
    return n;
}

int eval_expr(const expr_node *n, uint64_t *value, uint64_t *length) {
    uint64_t ignored;
    if (!length) length = &ignored;
    uint64_t a, b;
    *length = 0;
    switch (n->kind) {
    case EXPR_ADD:
    case EXPR_SUBTRACT:
        if (!eval_expr(n->left.get(), &a, nullptr) || !eval_expr(n->right.get(), &b, nullptr)) return 0;
        *value = n->kind == EXPR_ADD ? a + b : a - b;
        return 1;
    case EXPR_NEGATE:
        if (!eval_expr(n->left.get(), &a, nullptr)) return 0;
        *value = uint64_t(0) - a;
        return 1;
    case EXPR_WORD_AT:
    case EXPR_DOUBLEWORD_AT:
        if (!eval_expr(n->left.get(), &a, nullptr)) return 0;
        return fetch_indirect(a, n->kind == EXPR_WORD_AT ? 4 : 8, value);
    case EXPR_CONSTANT: *value = n->value; return 1;
    case EXPR_REGISTER: {
        if (n->letter == 'A') {
            *value = cpu.ar[n->reg];
            return 1;
        }
        uint64_t r = n->letter == 'R' ? uint64_t(cpu.gr[n->reg]) : uint64_t(cpu.cr[n->reg]);
        *value = n->half == 'H' ? r >> 32 : n->half == 'L' ? (r & 0xFFFFFFFF) : r;
        return 1;
    }
    case EXPR_FPC: *value = cpu.fpc; return 1;
    case EXPR_NAME: return eval_name(n, value, length);
    default: dbg_print_error("Internal error evaluating an expression."); return 0;
    }
}

std::string format_expr(const expr_node *n) {
    // Built by appending: each part is written once, left to right.
    std::string text;
    switch (n->kind) {
    case EXPR_ADD:
    case EXPR_SUBTRACT:
        text = format_expr(n->left.get());
        text += n->kind == EXPR_ADD ? '+' : '-';
        text += format_expr(n->right.get());
        break;
    case EXPR_WORD_AT:
    case EXPR_DOUBLEWORD_AT:
        text = n->kind == EXPR_WORD_AT ? '[' : '{';
        text += format_expr(n->left.get());
        text += n->kind == EXPR_WORD_AT ? ']' : '}';
        break;
    case EXPR_CONSTANT: text = std::to_string(int64_t(n->value)); break;
    case EXPR_NAME:
        if (!n->has_qualifier) return n->member;
        text = n->qualifier;
        text += '.';
        if (n->has_member) text += n->member;
        break;
    case EXPR_REGISTER:
        text = '.';
        text += n->letter;
        text += std::to_string(n->reg);
        if (n->half) text += n->half;
        break;
    case EXPR_FPC: text = ".FPC"; break;
    case EXPR_NEGATE:
        text = '-';
        text += format_expr(n->left.get());
        break;
    default: text = "?"; break;
    }
    return text;
}

// ---- EQU and USING.

equ_record *find_equ(const std::string &name, int kind) { return take_record(name, kind); }

int equ_value(equ_record *r, uint64_t *value) {
    if (!r->tree) {
        *value = r->value;
        return 1;
    }
    if (r->evaluating) {
        dbg_errorf("Circular definition for '%s'.", r->name.c_str());
        return 0;
    }
    r->evaluating = true;
    int ok = eval_expr(r->tree.get(), value, nullptr);
    r->evaluating = false;
    return ok;
}

namespace {

// Defines or redefines a record; null (nothing changed) when the evaluation fails or a new
// USING names no DSECT.
equ_record *define_equ(const std::string &name, expr_ptr tree, int kind, bool evaluate_now) {
    uint64_t value = 0;
    if (evaluate_now && !eval_expr(tree.get(), &value, nullptr)) return nullptr;
    equ_record *r = take_record(name, kind);
    if (!r) {
        if (kind == EQU_USING && !map_is_dsect(name.c_str())) {
            dbg_errorf("'%s' is not a DSECT - ignored", name.c_str());
            return nullptr;
        }
        auto fresh = std::make_unique<equ_record>();
        fresh->name = name;
        fresh->upper = upper_case(name);
        fresh->kind = kind;
        r = fresh.get();
        records.insert(records.begin(), std::move(fresh));
    }
    if (evaluate_now) {
        r->tree.reset();
        r->value = value;
    } else {
        r->tree = std::move(tree);
        r->value = 0;
    }
    return r;
}

}  // namespace

void cmd_set_equ_using(int kind) {
    const bool symbol = kind == EQU_SYMBOL;
    if (next_token_in_mode(MODE_PLAIN) != TOKEN_IDENTIFIER) {
        dbg_print_error(symbol ? "Expected symbol name after EQU." : "Expected DSECT name after USING.");
        skip_line();
        return;
    }
    const std::string name = lex.identifier;
    if (next_token_in_mode(MODE_PLAIN) == TOKEN_END_OF_LINE) {
        dbg_print_error(symbol ? "Address expression expected after EQU name."
                               : "Address expression expected after DSECT name.");
        return;
    }
    expr_ptr tree = parse_expr();
    if (!tree) return;
    const bool dynamic = lex.token == TOKEN_KEYWORD && lex.keyword == SUB_DYNAMIC;
    if (dynamic) next_token();
    if (equ_record *r = define_equ(name, std::move(tree), kind, !dynamic)) report(r);
}

void show_equ(const std::string &name, int kind) {
    if (equ_record *r = find_equ(name, kind))
        show_record(r);
    else
        dbg_errorf(kind == EQU_SYMBOL ? "No EQU defined for '%s'." : "No active USING for '%s'.", name.c_str());
}

void show_all_equ(int kind) {
    bool any = false;
    for (auto &r : records)
        if (r->kind == kind) {
            show_record(r.get());
            any = true;
        }
    if (!any) dbg_print(kind == EQU_SYMBOL ? "No EQU symbols are currently defined." : "Empty USING list.");
}

void drop_equ(const std::string &name, int kind) {
    if (equ_record *r = find_equ(name, kind))
        erase(r);
    else
        dbg_errorf(kind == EQU_SYMBOL ? "EQU '%s' not found - ignored." : "No active USING found for '%s' - ignored.",
                   name.c_str());
}

void drop_all_equ(int kind) {
    bool any = false;
    for (size_t i = 0; i < records.size();) {
        if (records[i]->kind == kind) {
            erase(records[i].get());
            any = true;
        } else {
            i++;
        }
    }
    if (!any) dbg_print(kind == EQU_SYMBOL ? "No EQU symbols are currently defined." : "Empty USING list.");
}

// ---- Storage access.

namespace {

// The first debug-protected page of the range, reported; false when there is none.
bool protected_range(uint64_t address, uint32_t length, const char *what) {
    if (length == 0) return false;
    const uint64_t last = address + length - 1;
    for (uint64_t page = address & ~uint64_t(PAGE_OFFSET_MASK);; page += PAGE_SIZE) {
        if (is_debug_protected(addr_t(page))) {
            dbg_errorf("Debug-protected %s at 0x%08" PRIX64 "\n", what, address);
            return true;
        }
        if (page >= (last & ~uint64_t(PAGE_OFFSET_MASK))) return false;
    }
}

}  // namespace

int dbg_fetch(uint64_t address, uint32_t length, void *destination) {
    if (protected_range(address, length, "fetch")) return 4;
    return int(fetch_real(addr_t(address), length, destination));
}

int dbg_store(uint64_t address, uint32_t length, const void *source) {
    if (protected_range(address, length, "store")) return 4;
    return int(store_debugger(addr_t(address), length, source));
}
