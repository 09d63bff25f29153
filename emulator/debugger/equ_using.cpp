// The EQU and USING list (newest first; names unique per kind) and its commands.
#include "emulator/debugger/equ_using.h"

#include <cinttypes>
#include <memory>
#include <vector>

#include "emulator/debugger/command_input.h"
#include "emulator/debugger/expressions.h"
#include "emulator/debugger/lexer.h"
#include "emulator/maps/module_map.h"

// Keeps named address values in one list shared by EQU symbols and DSECT bases, told apart by
// kind. A SET command parses an expression and stores either its result or, for DYNAMIC, the tree
// itself; a null tree marks a constant. Evaluating a tree can meet other names and come back here
// through equ_value, so each record carries a flag that stops circular definitions. The list owns
// the records, and pointers handed out by the lookup last until the record is dropped.
struct equ_record {
    std::string name;   // as given
    std::string upper;  // upper-case copy
    expr_ptr tree;      // null for a constant
    uint64_t value = 0;
    int kind = EQU_SYMBOL;
    bool evaluating = false;
};

namespace {

// Holding pointers keeps a record at the same address when others are inserted or erased around
// it.
std::vector<std::unique_ptr<equ_record>> records;  // newest first

std::string upper_case(std::string text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// An exact match wins, then one that ignores ASCII case. Since definitions look names up here too,
// setting abc while Abc exists changes Abc, which keeps its first spelling.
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

// Prints before erasing, because r and its name are destroyed with the list entry.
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

// ---- EQU and USING.

equ_record *find_equ(const std::string &name, int kind) { return take_record(name, kind); }

int equ_value(equ_record *r, uint64_t *value) {
    if (!r->tree) {
        *value = r->value;
        return 1;
    }
    // With A defined as B and B as A, both DYNAMIC, evaluating A reaches B and then A again; the
    // set flag ends the recursion here, and the 0 passes back through both.
    if (r->evaluating) {
        dbg_errorf("Circular definition for '%s'.", r->name.c_str());
        return 0;
    }
    r->evaluating = true;
    int ok = eval_expr(r->tree.get(), value, nullptr);
    // Cleared after a failure too, or the next use would be reported as circular.
    r->evaluating = false;
    return ok;
}

namespace {

// Defines or redefines a record; null (nothing changed) when the evaluation fails or a new
// USING names no DSECT.
equ_record *define_equ(const std::string &name, expr_ptr tree, int kind, bool evaluate_now) {
    uint64_t value = 0;
    // Evaluated before the list is touched, so a name may use its own old value: with X at 0x100,
    // setting X to X+4 stores 0x104. A failure leaves the old definition intact.
    if (evaluate_now && !eval_expr(tree.get(), &value, nullptr)) return nullptr;
    equ_record *r = take_record(name, kind);
    if (!r) {
        // Checked for new records; rebasing an existing USING skips the map lookup.
        if (kind == EQU_USING && !map_is_dsect(name.c_str())) {
            dbg_errorf("'%s' is not a DSECT - ignored", name.c_str());
            return nullptr;
        }
        auto fresh = std::make_unique<equ_record>();
        fresh->name = name;
        fresh->upper = upper_case(name);
        fresh->kind = kind;
        // Taken before the move; the record itself stays where it is when its owner goes into the
        // list.
        r = fresh.get();
        records.insert(records.begin(), std::move(fresh));
    }
    if (evaluate_now) {
        // Without this, a former DYNAMIC record would still evaluate its old tree and ignore the
        // new constant.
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
    // parse_expr has already printed the error and skipped the line.
    if (!tree) return;
    // The parser stops at the first token it can't use, which is where DYNAMIC is found.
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
    // The index stays put after an erase, because the next record has moved into that slot.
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
