// EQU symbols and USING bases of DSECTs: named values for expressions, held as a constant or,
// with DYNAMIC, as an expression evaluated at each use; SET, SHOW and DROP of them.
#pragma once

#include <cstdint>
#include <string>

// EQU symbols (kind 1) and USING bases of DSECTs (kind 0).
constexpr int EQU_USING = 0;
constexpr int EQU_SYMBOL = 1;
struct equ_record;
// The record of that name and kind: written exactly so, else in upper case; or null.
equ_record *find_equ(const std::string &name, int kind);
// The value of a record (evaluating a DYNAMIC one now): 1, or 0 after a message.
int equ_value(equ_record *record, uint64_t *value);

// SET EQU and SET USING; SHOW and DROP of one name, or of all.
void cmd_set_equ_using(int kind);
void show_equ(const std::string &name, int kind);
void show_all_equ(int kind);
void drop_equ(const std::string &name, int kind);
void drop_all_equ(int kind);
