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

// Whether translate_bytes and first_nonzero_function use the byte permutes on this processor.
bool byte_translation_vectorized();
