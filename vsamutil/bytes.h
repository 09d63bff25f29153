// Big-endian loads used beside the runtime library's big-endian stores.
#pragma once

#include <cstdint>

inline uint32_t ulGet16(const uint8_t *p) { return (uint32_t(p[0]) << 8) | p[1]; }

inline uint32_t ulGet32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
