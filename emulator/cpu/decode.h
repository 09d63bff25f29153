// Field decoding of the current instruction, one helper per format. Operand addresses follow the
// one rule for every handler: displacement plus the whole base and index registers (register 0
// counts as zero), summed at register width and not cut; the storage routines cut by the mode.
// The base-register number is the access-register number to pass to the storage routines.
#pragma once
#include <cstdint>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/instruction_table.h"

inline reg_t base_value(unsigned r) { return r ? cpu.gr[r] : 0; }

// 20-bit signed displacement of the long-displacement formats (DL in bytes 2-3, DH in byte 4).
// The level-1 and level-0 builds read no DH byte: their displacement is the 12-bit DL.
inline reg_t long_displacement(const uint8_t *i) {
#if ARCH_LEVEL == 2
    int32_t d = int32_t(((uint32_t(i[2]) & 0x0F) << 8) | i[3]) | (int32_t(int8_t(i[4])) * 4096);
    return reg_t(sreg_t(d));
#else
    return ((uint32_t(i[2]) & 0x0F) << 8) | i[3];
#endif
}

struct rr_fields {
    unsigned r1, r2;
};
inline rr_fields decode_rr() {
    const uint8_t *i = cpu.instruction;
    return {unsigned(i[1] >> 4), unsigned(i[1] & 15)};
}

// RRE: opcode in bytes 0-1, R1 and R2 in byte 3.
using rre_fields = rr_fields;
inline rre_fields decode_rre() {
    const uint8_t *i = cpu.instruction;
    return {unsigned(i[3] >> 4), unsigned(i[3] & 15)};
}

// RRF: R3 (or M3) in byte 2 high, M4 in byte 2 low, R1 and R2 in byte 3.
struct rrf_fields {
    unsigned r1, r2, r3, m4;
};
inline rrf_fields decode_rrf() {
    const uint8_t *i = cpu.instruction;
    return {unsigned(i[3] >> 4), unsigned(i[3] & 15), unsigned(i[2] >> 4), unsigned(i[2] & 15)};
}

// RX: R1 (or M1), X2, B2, D2.
struct rx_fields {
    unsigned r1, x2, b2;
    reg_t address;
};
inline rx_fields decode_rx() {
    const uint8_t *i = cpu.instruction;
    unsigned x2 = i[1] & 15, b2 = i[2] >> 4;
    return {unsigned(i[1] >> 4), x2, b2, base_value(x2) + base_value(b2) + (((i[2] & 15u) << 8) | i[3])};
}

// RXY: as RX with a 20-bit signed displacement (opcode in bytes 0 and 5).
inline rx_fields decode_rxy() {
    const uint8_t *i = cpu.instruction;
    unsigned x2 = i[1] & 15, b2 = i[2] >> 4;
    return {unsigned(i[1] >> 4), x2, b2, base_value(x2) + base_value(b2) + long_displacement(i)};
}

// RS: R1, R3 (or M3), B2, D2.
struct rs_fields {
    unsigned r1, r3, b2;
    reg_t address;
};
inline rs_fields decode_rs() {
    const uint8_t *i = cpu.instruction;
    unsigned b2 = i[2] >> 4;
    return {unsigned(i[1] >> 4), unsigned(i[1] & 15), b2, base_value(b2) + (((i[2] & 15u) << 8) | i[3])};
}

// RSY: as RS with a 20-bit signed displacement.
inline rs_fields decode_rsy() {
    const uint8_t *i = cpu.instruction;
    unsigned b2 = i[2] >> 4;
    return {unsigned(i[1] >> 4), unsigned(i[1] & 15), b2, base_value(b2) + long_displacement(i)};
}

// SI: I2, B1, D1. S: B2, D2 (opcode in bytes 0-1; same field positions).
struct si_fields {
    uint8_t i2;
    unsigned b1;
    reg_t address;
};
inline si_fields decode_si() {
    const uint8_t *i = cpu.instruction;
    unsigned b1 = i[2] >> 4;
    return {i[1], b1, base_value(b1) + (((i[2] & 15u) << 8) | i[3])};
}
inline si_fields decode_siy() {
    const uint8_t *i = cpu.instruction;
    unsigned b1 = i[2] >> 4;
    return {i[1], b1, base_value(b1) + long_displacement(i)};
}
struct s_fields {
    unsigned b2;
    reg_t address;
};
inline s_fields decode_s() {
    const uint8_t *i = cpu.instruction;
    unsigned b2 = i[2] >> 4;
    return {b2, base_value(b2) + (((i[2] & 15u) << 8) | i[3])};
}

// SS: byte 1 is one length L (or L1/L2, or R1/R3); B1 D1 in bytes 2-3, B2 D2 in bytes 4-5.
struct ss_fields {
    uint8_t l;
    unsigned b1, b2;
    reg_t address1, address2;
};
inline ss_fields decode_ss() {
    const uint8_t *i = cpu.instruction;
    unsigned b1 = i[2] >> 4, b2 = i[4] >> 4;
    return {i[1], b1, b2, base_value(b1) + (((i[2] & 15u) << 8) | i[3]), base_value(b2) + (((i[4] & 15u) << 8) | i[5])};
}

// RI: R1 (or M1) and a 16-bit immediate (signed value given; mask as needed).
struct ri_fields {
    unsigned r1;
    int16_t i2;
};
inline ri_fields decode_ri() {
    const uint8_t *i = cpu.instruction;
    return {unsigned(i[1] >> 4), int16_t((i[2] << 8) | i[3])};
}

// RIL: R1 (or M1) and a 32-bit immediate.
struct ril_fields {
    unsigned r1;
    int32_t i2;
};
inline ril_fields decode_ril() {
    const uint8_t *i = cpu.instruction;
    return {unsigned(i[1] >> 4),
            int32_t((uint32_t(i[2]) << 24) | (uint32_t(i[3]) << 16) | (uint32_t(i[4]) << 8) | i[5])};
}

// RSI: R1, R3 and a 16-bit signed immediate.
struct rsi_fields {
    unsigned r1, r3;
    int16_t i2;
};
inline rsi_fields decode_rsi() {
    const uint8_t *i = cpu.instruction;
    return {unsigned(i[1] >> 4), unsigned(i[1] & 15), int16_t((i[2] << 8) | i[3])};
}

// Target of a relative branch: current address plus twice the signed immediate, cut by the mode.
inline addr_t relative_target(int64_t halfwords) {
    return addr_t(cpu.psw.current_address + addr_t(halfwords * 2)) & cpu.psw.address_mask;
}

// The fields of the current instruction in format F (operations that serve several formats).
template <instruction_format F>
inline auto decode() {
    if constexpr (F == FMT_RR)
        return decode_rr();
    else if constexpr (F == FMT_RRE)
        return decode_rre();
    else if constexpr (F == FMT_RRF)
        return decode_rrf();
    else if constexpr (F == FMT_RX || F == FMT_ED_STORAGE)
        return decode_rx();
    else if constexpr (F == FMT_RXY)
        return decode_rxy();
    else if constexpr (F == FMT_RS)
        return decode_rs();
    else if constexpr (F == FMT_RSY)
        return decode_rsy();
    else if constexpr (F == FMT_RSI || F == FMT_RIE)
        return decode_rsi();
    else if constexpr (F == FMT_RI)
        return decode_ri();
    else if constexpr (F == FMT_RIL)
        return decode_ril();
    else if constexpr (F == FMT_SI)
        return decode_si();
    else if constexpr (F == FMT_SIY)
        return decode_siy();
    else {
        static_assert(F == FMT_SS1 || F == FMT_SS2, "no general fields for this format");
        return decode_ss();
    }
}
