// Expression trees: a right-grouping recursive-descent parser (A-B+C is A-(B+C)), a 64-bit
// evaluator with wrap-around and a formatter.
#include "emulator/debugger/expressions.h"

#include "emulator/cpu/cpu_state.h"
#include "emulator/debugger/command_input.h"
#include "emulator/debugger/equ_using.h"
#include "emulator/debugger/lexer.h"
#include "emulator/debugger/storage_access.h"
#include "emulator/maps/module_map.h"
#include "runtime/big_endian.h"

namespace {

// Returns null so that a parsing function can report an error and leave in one statement; callers
// up the chain pass the null on without printing again.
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
    // Moves past the opening token, in the mode parse_expr expects for its first token.
    next_token_in_mode(MODE_PLAIN);
    expr_ptr inner = parse_expr();
    if (!inner) return nullptr;
    if (lex.token != closing) return fail(message);
    next_token();
    return inner;
}

// Parses one operand and leaves the token after it current, which parse_expr then tests for a plus
// or minus. A leading sign is different: it takes the whole rest of the sum as its operand.
expr_ptr primary() {
    switch (lex.token) {
    case TOKEN_IDENTIFIER: {
        expr_ptr n = node(EXPR_NAME);
        n->member = lex.identifier;
        n->has_member = true;
        // A name counts as a plain member until a dot follows; then it becomes the qualifier and
        // the member is read anew.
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
            // A qualifier with nothing after the dot is accepted at the end of the line, but not
            // before another token, so Q.+4 is an error.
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
        // The PSW address is copied while parsing. A DYNAMIC definition using the dot therefore
        // keeps the address of that moment, whereas registers are read at each evaluation.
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
        // Access registers carry no half selector; evaluation returns their value whole.
        n->half = lex.token == TOKEN_AR ? 0 : lex.size_letter;
        next_token();
        return n;
    }
    case TOKEN_FPC: next_token(); return node(EXPR_FPC);
    case TOKEN_FR: return fail("floating point registers not allowed in addressing expressions");
    case TOKEN_LEFT_PAREN: return enclosed(TOKEN_RIGHT_PAREN, "syntax error - expected right parenethesis");
    case TOKEN_LEFT_BRACKET:
    case TOKEN_LEFT_BRACE: {
        // Saved first, because enclosed moves lex.token past the bracket.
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
        // The operand is everything that follows, so -2+5 is -(2+5), which is -7 and not 3.
        expr_ptr inner = parse_expr();
        if (!inner) return nullptr;
        expr_ptr n = node(EXPR_NEGATE);
        n->left = std::move(inner);
        return n;
    }
    default: return fail("syntax error - expected left paren, id or number");
    }
}

// Reads a word or doubleword, big-endian. The address comes from 64-bit arithmetic and is cut to
// the PSW's address mask before the fetch; a failed fetch gives 0 and leaves value unset.
int fetch_indirect(uint64_t address, uint32_t length, uint64_t *value) {
    uint8_t bytes[8];
    if (dbg_fetch(address & cpu.psw.address_mask, length, bytes) != 0) return 0;
    *value = length == 4 ? load_be32(bytes) : load_be64(bytes);
    return 1;
}

// Unqualified names are tried as EQU symbols first, so an EQU hides a map symbol of the same name.
// Qualified names go straight to the module maps.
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
    // A non-empty name means the address is an offset within that DSECT and needs its USING base:
    // offset 0x10 with base 0x2000 gives 0x2010. With an empty name the address is used as it is.
    if (*dsect) {
        equ_record *base = find_equ(dsect, EQU_USING);
        if (!base) {
            dbg_errorf("Enclosing DSECT '%s' does not have an active USING.", dsect);
            return 0;
        }
        uint64_t origin;
        // The base may itself be DYNAMIC, so this can evaluate another tree and fail.
        if (!equ_value(base, &origin)) return 0;
        address += origin;
    }
    *value = address;
    *length = size;
    return 1;
}

}  // namespace

// ---- Trees.

expr_ptr parse_expr() {
    // The right operand is parsed by recursion and takes all remaining terms: 10-3+2 becomes
    // 10-(3+2), which is 5.
    expr_ptr left = primary();
    if (!left) return nullptr;
    if (lex.token != TOKEN_PLUS && lex.token != TOKEN_MINUS) return left;
    // The operator must be recorded before the next token replaces it.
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
    // Lets callers that need no length pass null while the code below writes through the pointer
    // freely.
    if (!length) length = &ignored;
    uint64_t a, b;
    *length = 0;
    switch (n->kind) {
    case EXPR_ADD:
    case EXPR_SUBTRACT:
        // Operand lengths are dropped, so a field's name yields its size but the name plus 4
        // yields length 0. The unsigned arithmetic wraps: 0 minus 1 is 0xFFFFFFFFFFFFFFFF.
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
        // The unsigned cast makes the shift fill with zeros. For 0x1234567800000010, H gives
        // 0x12345678 and L gives 0x10.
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
    // Constants print in signed decimal whatever way they were entered: 0x10 shows as 16, and
    // 0xFFFFFFFFFFFFFFFF as -1.
    case EXPR_CONSTANT: text = std::to_string(int64_t(n->value)); break;
    case EXPR_NAME:
        if (!n->has_qualifier) return n->member;
        text = n->qualifier;
        text += '.';
        if (n->has_member) text += n->member;
        break;
    case EXPR_REGISTER:
        // Rebuilds the input form, such as .R5 or .R5H; a zero half adds no suffix.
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
