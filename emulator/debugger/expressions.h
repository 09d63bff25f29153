// Address expressions of the debugger: numbers, registers, symbols of the module maps, EQU
// symbols and fields of DSECTs based with USING, sums, differences, negation and storage
// indirection ([x] a word, {x} a doubleword): the tree, its parser, evaluator and formatter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

enum expr_kind : int {
    EXPR_ADD = 1,
    EXPR_SUBTRACT = 2,
    EXPR_WORD_AT = 3,        // [left]
    EXPR_DOUBLEWORD_AT = 4,  // {left}
    EXPR_CONSTANT = 5,
    EXPR_NAME = 6,
    EXPR_REGISTER = 7,
    EXPR_FPC = 8,
    EXPR_NEGATE = 9,
};

struct expr_node {
    int kind = 0;
    std::unique_ptr<expr_node> left, right;
    uint64_t value = 0;             // EXPR_CONSTANT
    std::string member, qualifier;  // EXPR_NAME: either may be absent, not both
    bool has_member = false, has_qualifier = false;
    int reg = 0;      // EXPR_REGISTER
    char letter = 0;  // 'R', 'A' or 'C'
    char half = 0;    // 'H', 'L' or 0
};
using expr_ptr = std::unique_ptr<expr_node>;

// Parses an expression from the current token (read in MODE_PLAIN by the caller) and leaves the
// token after it current. On failure the error has been printed, the rest of the line skipped,
// and the result is null.
expr_ptr parse_expr();
// 1 with the value (and the length of a named storage area, else 0), or 0 after a message.
int eval_expr(const expr_node *tree, uint64_t *value, uint64_t *length);
std::string format_expr(const expr_node *tree);
