// Check values of load-module files: module CRC and program-object header checksum.
#include "runtime/module_checks.h"

namespace {

struct crc_steps {
    uint32_t entry[256];
    constexpr crc_steps() : entry{} {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entry[i] = c;
        }
    }
};

// The checksum permutation of 0-255: i * 167 + 89 modulo 256 (167 is odd, so every byte
// value appears exactly once).
struct hash_steps {
    uint8_t entry[256];
    constexpr hash_steps() : entry{} {
        for (uint32_t i = 0; i < 256; i++) entry[i] = uint8_t(i * 167 + 89);
    }
};

constexpr crc_steps crc_table;
constexpr hash_steps hash_table;

}  // namespace

uint32_t module_crc(const uint8_t *bytes, uint32_t length) {
    if (length == 0) return 0;
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < length; i++) {
        uint32_t next = crc_table.entry[(crc ^ bytes[i]) & 0xFF];
        if (crc > 8) next ^= 1;
        crc = next;
    }
    return ~crc;
}

uint8_t ucBinHash(const uint8_t *bytes, uint32_t length) {
    uint8_t h = hash_table.entry[length & 0xFF];
    for (uint32_t i = 0; i < length; i++) h = uint8_t(bytes[i] ^ hash_table.entry[h]);
    return h;
}
