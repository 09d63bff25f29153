// Big-endian loads and stores of 16, 32 and 64 bits: the numbers of emulated storage, load
// modules, SWA number items, DD control blocks and cluster files are big-endian; the values are
// in host order. The one set of such helpers for every program.
#pragma once
#include <cstdint>
#include <cstring>

inline uint16_t load_be16(const uint8_t *p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return __builtin_bswap16(v);
}
inline uint32_t load_be32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}
inline uint64_t load_be64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}
inline void store_be16(uint8_t *p, uint16_t v) {
    v = __builtin_bswap16(v);
    std::memcpy(p, &v, 2);
}
inline void store_be32(uint8_t *p, uint32_t v) {
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}
inline void store_be64(uint8_t *p, uint64_t v) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// The same for an unsigned type of 1, 2, 4 or 8 bytes (the width follows from the type).
template <typename T>
inline T load_be(const uint8_t *p) {
    if constexpr (sizeof(T) == 1)
        return *p;
    else if constexpr (sizeof(T) == 2)
        return load_be16(p);
    else if constexpr (sizeof(T) == 4)
        return load_be32(p);
    else
        return load_be64(p);
}
template <typename T>
inline void store_be(uint8_t *p, T v) {
    if constexpr (sizeof(T) == 1)
        *p = v;
    else if constexpr (sizeof(T) == 2)
        store_be16(p, v);
    else if constexpr (sizeof(T) == 4)
        store_be32(p, v);
    else
        store_be64(p, v);
}
