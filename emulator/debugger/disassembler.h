// The disassembler: an instruction's bytes as its mnemonic and operands, by the format code of
// its entry in the mnemonic table; and the listing line of DIS, TRACE and the history ring.
#pragma once

#include <cstddef>
#include <cstdint>

// The text of the instruction into text (cut to size, NUL included); returns its length (2, 4 or
// 6), or -1 when the bytes do not hold a known instruction (the text is then "???"): no bytes,
// fewer than its length, or an opcode without a mnemonic.
int disassemble_instruction(const uint8_t *bytes, uint32_t available, char *text, size_t size);

// One listing line: address, its description, the instruction bytes in groups of two and the
// disassembled text, through dbg_output_line with the output mode.
void print_instruction_line(uint64_t address, const uint8_t *bytes, uint32_t length, int mode);
