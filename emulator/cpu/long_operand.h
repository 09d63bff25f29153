// The cores of the long move and long compare instructions (MVCL, MVCLE, MVCLU; CLCL, CLCLE,
// CLCLU): page-piece moves and compares with padding, at most 16 MB of an operand per execution.
#pragma once

#include <cstdint>

#include "emulator/cpu/exception_codes.h"

// Operand addresses come from R1 and R2 (cut by the addressing mode; access registers R1, R2).
// The updated addresses are written back into R1 and R2, the remaining lengths (with any part
// set aside beyond the 16 MB unit of execution) through l1 and l2. unit 1 pads with the low byte
// of pad, unit 2 with the two-byte pad in bits 48-63 (high byte first). Registers show the
// progress made also when a storage routine fails; its code is returned.
interpreter_exception_code move_long(unsigned r1, unsigned r2, uint64_t *l1, uint64_t *l2, uint32_t pad, unsigned unit);

// As move_long, comparing instead of moving; sets cc (0 equal, 1 first operand low, 2 high,
// 3 equal so far with bytes set aside) when the result is 0. The operands stop at the first
// unequal byte (unit 2: its two-byte unit).
interpreter_exception_code compare_long(unsigned r1, unsigned r2, uint64_t *l1, uint64_t *l2, uint32_t pad,
                                        unsigned unit);
