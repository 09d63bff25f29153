// Word primitives of the binary floating-point arithmetic: leading zeros, jamming right shifts (the
// bits shifted out are ORed into the lowest bit kept, or into an extra word), 128- and 192-bit add,
// subtract and compare, wide products, and the quotient and square-root estimates. Only bfp.cpp
// uses them.
#pragma once

#include <cstdint>

namespace bfp_primitives {

using u128 = unsigned __int128;

inline int count_leading_zeros32(uint32_t a) { return a ? __builtin_clz(a) : 32; }
inline int count_leading_zeros64(uint64_t a) { return a ? __builtin_clzll(a) : 64; }

// Leading zeros of a 32-, 64- or 128-bit word.
template <typename T>
int count_leading_zeros(T a) {
    if constexpr (sizeof(T) == 4)
        return count_leading_zeros32(a);
    else if constexpr (sizeof(T) == 8)
        return count_leading_zeros64(a);
    else
        return a >> 64 ? count_leading_zeros64(uint64_t(a >> 64)) : 64 + count_leading_zeros64(uint64_t(a));
}

// a shifted right by count with the bits shifted out ORed into the lowest bit kept.
template <typename T>
T shift_right_jamming(T a, int count) {
    constexpr int width = int(sizeof(T) * 8);
    if (count == 0) return a;
    if (count < width) return (a >> count) | T((a << (-count & (width - 1))) != 0);
    return a != 0;
}

// {a0, a1} shifted right by count; a1 is an extra word below the value that only collects the
// bits shifted out (jammed).
inline void shift64_extra_right_jamming(uint64_t a0, uint64_t a1, int count, uint64_t &z0, uint64_t &z1) {
    int neg = -count & 63;
    if (count == 0) {
        z0 = a0;
        z1 = a1;
    } else if (count < 64) {
        z1 = (a0 << neg) | (a1 != 0);
        z0 = a0 >> count;
    } else {
        z1 = count == 64 ? a0 | (a1 != 0) : (a0 | a1) != 0;
        z0 = 0;
    }
}

inline void shift128_right(uint64_t a0, uint64_t a1, int count, uint64_t &z0, uint64_t &z1) {
    int neg = -count & 63;
    if (count == 0) {
        z0 = a0;
        z1 = a1;
    } else if (count < 64) {
        z1 = (a0 << neg) | (a1 >> count);
        z0 = a0 >> count;
    } else {
        z1 = count < 128 ? a0 >> (count & 63) : 0;
        z0 = 0;
    }
}

inline void shift128_right_jamming(uint64_t a0, uint64_t a1, int count, uint64_t &z0, uint64_t &z1) {
    int neg = -count & 63;
    if (count == 0) {
        z0 = a0;
        z1 = a1;
    } else if (count < 64) {
        z1 = (a0 << neg) | (a1 >> count) | ((a1 << neg) != 0);
        z0 = a0 >> count;
    } else {
        if (count == 64)
            z1 = a0 | (a1 != 0);
        else if (count < 128)
            z1 = (a0 >> (count & 63)) | (((a0 << neg) | a1) != 0);
        else
            z1 = (a0 | a1) != 0;
        z0 = 0;
    }
}

// {a0, a1, a2} shifted right by count; a2 is the extra word that collects (and jams) what is
// shifted out of the 128-bit value.
inline void shift128_extra_right_jamming(uint64_t a0, uint64_t a1, uint64_t a2, int count, uint64_t &z0, uint64_t &z1,
                                         uint64_t &z2) {
    int neg = -count & 63;
    if (count == 0) {
        z0 = a0;
        z1 = a1;
        z2 = a2;
        return;
    }
    if (count < 64) {
        z2 = a1 << neg;
        z1 = (a0 << neg) | (a1 >> count);
        z0 = a0 >> count;
    } else {
        if (count == 64) {
            z2 = a1;
            z1 = a0;
        } else {
            a2 |= a1;
            if (count < 128) {
                z2 = a0 << neg;
                z1 = a0 >> (count & 63);
            } else {
                z2 = count == 128 ? a0 : a0 != 0;
                z1 = 0;
            }
        }
        z0 = 0;
    }
    z2 |= a2 != 0;
}

inline void short_shift128_left(uint64_t a0, uint64_t a1, int count, uint64_t &z0, uint64_t &z1) {
    z1 = a1 << count;
    z0 = count == 0 ? a0 : (a0 << count) | (a1 >> (-count & 63));
}

inline void short_shift192_left(uint64_t a0, uint64_t a1, uint64_t a2, int count, uint64_t &z0, uint64_t &z1,
                                uint64_t &z2) {
    int neg = -count & 63;
    z2 = a2 << count;
    z1 = a1 << count;
    z0 = a0 << count;
    if (count > 0) {
        z1 |= a2 >> neg;
        z0 |= a1 >> neg;
    }
}

inline void add128(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1, uint64_t &z0, uint64_t &z1) {
    uint64_t low = a1 + b1;
    z0 = a0 + b0 + (low < a1);
    z1 = low;
}

inline void add192(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t b0, uint64_t b1, uint64_t b2, uint64_t &z0,
                   uint64_t &z1, uint64_t &z2) {
    uint64_t r2 = a2 + b2;
    uint64_t carry1 = r2 < a2;
    uint64_t r1 = a1 + b1;
    uint64_t carry0 = r1 < a1;
    uint64_t r0 = a0 + b0;
    r1 += carry1;
    r0 += r1 < carry1;
    r0 += carry0;
    z0 = r0;
    z1 = r1;
    z2 = r2;
}

inline void sub128(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1, uint64_t &z0, uint64_t &z1) {
    z0 = a0 - b0 - (a1 < b1);
    z1 = a1 - b1;
}

inline void sub192(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t b0, uint64_t b1, uint64_t b2, uint64_t &z0,
                   uint64_t &z1, uint64_t &z2) {
    uint64_t r2 = a2 - b2;
    uint64_t borrow1 = a2 < b2;
    uint64_t r1 = a1 - b1;
    uint64_t borrow0 = a1 < b1;
    uint64_t r0 = a0 - b0;
    r0 -= r1 < borrow1;
    r1 -= borrow1;
    r0 -= borrow0;
    z0 = r0;
    z1 = r1;
    z2 = r2;
}

inline void mul64_to_128(uint64_t a, uint64_t b, uint64_t &z0, uint64_t &z1) {
    u128 p = u128(a) * b;
    z0 = uint64_t(p >> 64);
    z1 = uint64_t(p);
}

inline void mul128_by64_to_192(uint64_t a0, uint64_t a1, uint64_t b, uint64_t &z0, uint64_t &z1, uint64_t &z2) {
    uint64_t p1, p2, p0, more1;
    mul64_to_128(a1, b, p1, p2);
    mul64_to_128(a0, b, p0, more1);
    add128(p0, more1, 0, p1, z0, z1);
    z2 = p2;
}

inline void mul128_to_256(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1, uint64_t &z0, uint64_t &z1, uint64_t &z2,
                          uint64_t &z3) {
    uint64_t r0, r1, r2, r3, more1, more2;
    mul64_to_128(a1, b1, r2, r3);
    mul64_to_128(a1, b0, r1, more2);
    add128(r1, more2, 0, r2, r1, r2);
    mul64_to_128(a0, b0, r0, more1);
    add128(r0, more1, 0, r1, r0, r1);
    mul64_to_128(a0, b1, more1, more2);
    add128(more1, more2, 0, r2, more1, r2);
    add128(r0, r1, 0, more1, r0, r1);
    z0 = r0;
    z1 = r1;
    z2 = r2;
    z3 = r3;
}

// An approximation of the 128-bit value {a0, a1} divided by b (b's top bit set, a0 below b) to
// within 2 above the true quotient; all ones when a0 is not below b.
inline uint64_t estimate_div128_to64(uint64_t a0, uint64_t a1, uint64_t b) {
    if (b <= a0) return 0xFFFFFFFFFFFFFFFF;
    uint64_t b0 = b >> 32;
    uint64_t z = (b0 << 32 <= a0) ? 0xFFFFFFFF00000000 : (a0 / b0) << 32;
    uint64_t term0, term1, rem0, rem1;
    mul64_to_128(b, z, term0, term1);
    sub128(a0, a1, term0, term1, rem0, rem1);
    while (int64_t(rem0) < 0) {
        z -= 0x100000000;
        add128(rem0, rem1, b0, b << 32, rem0, rem1);
    }
    rem0 = (rem0 << 32) | (rem1 >> 32);
    z |= (b0 << 32 <= rem0) ? 0xFFFFFFFF : rem0 / b0;
    return z;
}

// An approximation of the square root of the 32-bit significand a (top bit or the bit below it
// set) with the exponent's parity taken into account; within 2 of the true root scaled by 2^31.
inline uint32_t estimate_sqrt32(int exponent, uint32_t a) {
    static const uint16_t odd_adjustments[16] = {0x0004, 0x0022, 0x005D, 0x00B1, 0x011D, 0x019F, 0x0236, 0x02E0,
                                                 0x039C, 0x0468, 0x0545, 0x0631, 0x072B, 0x0832, 0x0946, 0x0A67};
    static const uint16_t even_adjustments[16] = {0x0A2D, 0x08AF, 0x075A, 0x0629, 0x051A, 0x0429, 0x0356, 0x029E,
                                                  0x0200, 0x0179, 0x0109, 0x00AF, 0x0068, 0x0034, 0x0012, 0x0002};
    int index = (a >> 27) & 15;
    uint32_t z;
    if (exponent & 1) {
        z = 0x4000 + (a >> 17) - odd_adjustments[index];
        z = ((a / z) << 14) + (z << 15);
        a >>= 1;
    } else {
        z = 0x8000 + (a >> 17) - even_adjustments[index];
        z = a / z + z;
        z = (0x20000 <= z) ? 0xFFFF8000 : (z << 15);
        if (z <= a) return uint32_t(int32_t(a) >> 1);
    }
    return uint32_t((uint64_t(a) << 31) / z) + (z >> 1);
}

inline bool eq128(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) { return a0 == b0 && a1 == b1; }
inline bool le128(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) { return a0 < b0 || (a0 == b0 && a1 <= b1); }
inline bool lt128(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) { return a0 < b0 || (a0 == b0 && a1 < b1); }
inline bool ne128(uint64_t a0, uint64_t a1, uint64_t b0, uint64_t b1) { return a0 != b0 || a1 != b1; }

}  // namespace bfp_primitives
