// Address expressions of the debugger: numbers, registers, symbols of the module maps, EQU
// symbols and fields of DSECTs based with USING, sums, differences, negation and storage
// indirection ([x] a word, {x} a doubleword). Also the debugger's own storage access, which
// bypasses keys but respects debug protection.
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

// EQU symbols (kind 1) and USING bases of DSECTs (kind 0).
constexpr int EQU_USING = 0;
constexpr int EQU_SYMBOL = 1;
struct equ_record;
equ_record *find_equ(const std::string &name, int kind);
// SET EQU and SET USING; SHOW and DROP of one name (or all with name empty; '*' for DROP).
void cmd_set_equ_using(int kind);
void show_equ(const std::string &name, int kind);
void show_all_equ(int kind);
void drop_equ(const std::string &name, int kind);
void drop_all_equ(int kind);
// The value of a record (evaluating a DYNAMIC one now): 1, or 0 after a message.
int equ_value(equ_record *record, uint64_t *value);

// The debugger's storage access: 0, 4 for a debug-protected page (with a message), or the
// storage routine's code for a missing page. Stores are not seen by watch points.
int dbg_fetch(uint64_t address, uint32_t length, void *destination);
int dbg_store(uint64_t address, uint32_t length, const void *source);
