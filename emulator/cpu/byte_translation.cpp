// TRANSLATE and TRANSLATE AND TEST loops: a 256-byte table is four 64-byte registers; two
// two-register byte permutes look each byte up in the low and the high half of the table (by its
// low seven bits) and the byte's top bit picks one of the two results.
#include "emulator/cpu/byte_translation.h"

#include <immintrin.h>

namespace {

// Compiles a single function for these instruction sets whatever the rest of the program is built
// for, so a function marked with it may run only where vectorized is true.
#define VBMI_TARGET [[gnu::target("avx512f,avx512bw,avx512vbmi")]]

struct table_registers {
    __m512i t0, t1, t2, t3;
};

VBMI_TARGET inline table_registers load_table(const uint8_t *table) {
    return {_mm512_loadu_si512(table), _mm512_loadu_si512(table + 64), _mm512_loadu_si512(table + 128),
            _mm512_loadu_si512(table + 192)};
}

VBMI_TARGET inline __m512i look_up(const table_registers &t, __m512i arguments) {
    // The permute indexes by the low seven bits, of which bit 6 picks the register within the
    // pair. Argument 0xC5 has low seven bits 0x45, so high receives byte 5 of t3, table entry 197;
    // the set top bit then selects high in the blend.
    const __m512i low = _mm512_permutex2var_epi8(t.t0, arguments, t.t1);
    const __m512i high = _mm512_permutex2var_epi8(t.t2, arguments, t.t3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(arguments), low, high);
}

// The lanes of the first `count` bytes (count 1-64).
inline __mmask64 first_lanes(uint32_t count) { return count >= 64 ? ~__mmask64(0) : (__mmask64(1) << count) - 1; }

VBMI_TARGET void translate_bytes_vbmi(uint8_t *bytes, uint32_t n, const uint8_t *table) {
    const table_registers t = load_table(table);
    uint32_t i = 0;
    for (; i + 64 <= n; i += 64)
        _mm512_storeu_si512(bytes + i, look_up(t, _mm512_loadu_si512(bytes + i)));
    // For n = 100 one full block leaves 36 bytes. The masked load and store touch those 36 lanes
    // alone, so nothing past the operand is read or written.
    if (i < n) {
        const __mmask64 lanes = first_lanes(n - i);
        _mm512_mask_storeu_epi8(bytes + i, lanes, look_up(t, _mm512_maskz_loadu_epi8(lanes, bytes + i)));
    }
}

VBMI_TARGET long first_nonzero_function_vbmi(const uint8_t *arguments, uint32_t n, const uint8_t *table) {
    const table_registers t = load_table(table);
    for (uint32_t i = 0; i < n; i += 64) {
        const __mmask64 lanes = first_lanes(n - i);
        const __m512i functions = look_up(t, _mm512_maskz_loadu_epi8(lanes, arguments + i));
        // Lanes past the end were loaded as zero and hold table entry 0, which may be nonzero, so
        // the test is masked as well. The lowest set bit is the first hit: bit 5 in the block at i
        // = 64 gives 69.
        if (const __mmask64 nonzero = _mm512_mask_test_epi8_mask(lanes, functions, functions))
            return long(i + uint32_t(__builtin_ctzll(nonzero)));
    }
    return -1;
}

// All three features named in VBMI_TARGET must be present before the vector forms may be called.
const bool vectorized = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
}();

}  // namespace

void translate_bytes_portable(uint8_t *bytes, uint32_t n, const uint8_t *table) {
#pragma GCC unroll 4
    for (uint32_t i = 0; i < n; ++i) bytes[i] = table[bytes[i]];
}

long first_nonzero_function_portable(const uint8_t *arguments, uint32_t n, const uint8_t *table) {
    return first_nonzero_from(arguments, n, table, 0);
}

void translate_bytes(uint8_t *bytes, uint32_t n, const uint8_t *table) {
    if (vectorized)
        translate_bytes_vbmi(bytes, n, table);
    else
        translate_bytes_portable(bytes, n, table);
}

long first_nonzero_function(const uint8_t *arguments, uint32_t n, const uint8_t *table) {
    return vectorized ? first_nonzero_function_vbmi(arguments, n, table)
                      : first_nonzero_function_portable(arguments, n, table);
}

bool byte_translation_vectorized() { return vectorized; }
