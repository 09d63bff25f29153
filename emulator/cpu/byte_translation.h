// The inner loops of TRANSLATE and TRANSLATE AND TEST over operands and a whole 256-byte table
// that lie in host storage: 64 bytes at a time where the processor has byte permutes
// (AVX-512 VBMI), a byte at a time otherwise. The portable forms are the reference and are used
// when the processor lacks the permutes.
#pragma once
#include <cstdint>

// Replaces each of the n bytes by its byte of the table.
void translate_bytes(uint8_t *bytes, uint32_t n, const uint8_t *table);
void translate_bytes_portable(uint8_t *bytes, uint32_t n, const uint8_t *table);

// Index of the first of the n argument bytes whose byte of the table is not zero, or -1.
long first_nonzero_function(const uint8_t *arguments, uint32_t n, const uint8_t *table);
long first_nonzero_function_portable(const uint8_t *arguments, uint32_t n, const uint8_t *table);

// The portable loop for a table that holds the bytes of the arguments from `low` on (a part of a
// table; low 0 for a whole one): eight arguments at a time until one has a nonzero byte.
inline long first_nonzero_from(const uint8_t *arguments, uint32_t n, const uint8_t *table, unsigned low) {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint8_t any = 0;
        for (unsigned k = 0; k < 8; ++k) any |= table[arguments[i + k] - low];
        if (any) break;
    }
    for (; i < n; ++i)
        if (table[arguments[i] - low]) return long(i);
    return -1;
}

// Whether translate_bytes and first_nonzero_function use the byte permutes on this processor.
bool byte_translation_vectorized();
