// Field decoding of the current instruction, one helper per instruction format, with the
// operand-address rule: displacement plus the whole base and index registers, summed in the
// register width and not cut (the storage routines cut by the addressing mode).
#pragma once

#include <cstdint>

#include "emulator/cpu/arch.h"
#include "emulator/cpu/cpu_state.h"

// Base or index register contribution: register 0 contributes nothing.
inline addr_t address_register(unsigned r) { return r ? addr_t(cpu.gr[r]) : 0; }

// base + displacement (12-bit unsigned).
inline addr_t base_displacement_address(unsigned b, uint32_t d) { return address_register(b) + d; }

// Long displacement: DL (12 bits) and DH (8 bits) form a signed 20-bit value. A zero DH leaves
// the 12-bit displacement unsigned. The lower builds read no DH byte.
inline addr_t long_displacement(uint32_t dl, uint8_t dh)
{
#if ARCH_LEVEL == 2
    if (dh == 0) return dl;
    int32_t d = int32_t((uint32_t(dh) << 24) | (dl << 12)) >> 12;  // sign-extended DH DL
    return addr_t(int64_t(d));
#else
    (void)dh;
    return dl;
#endif
}

inline uint32_t d12(uint8_t high_nibble_byte, uint8_t low_byte) { return ((high_nibble_byte & 0x0Fu) << 8) | low_byte; }

struct rr_fields {
    unsigned r1, r2;
};
inline rr_fields decode_rr()
{
    return {unsigned(cpu.instruction[1] >> 4), unsigned(cpu.instruction[1] & 0x0F)};
}

// RX and RXY: R1, X2, B2 and the second-operand address.
struct rx_fields {
    unsigned r1, x2, b2;
    addr_t address;
};
inline rx_fields decode_rx()
{
    const uint8_t* i = cpu.instruction;
    unsigned x2 = i[1] & 0x0F, b2 = i[2] >> 4;
    return {unsigned(i[1] >> 4), x2, b2, address_register(b2) + address_register(x2) + d12(i[2], i[3])};
}
inline rx_fields decode_rxy()
{
    const uint8_t* i = cpu.instruction;
    unsigned x2 = i[1] & 0x0F, b2 = i[2] >> 4;
    return {unsigned(i[1] >> 4), x2, b2,
            address_register(b2) + address_register(x2) + long_displacement(d12(i[2], i[3]), i[4])};
}

// RS and RSY: R1, R3 (or M3), B2 and the second-operand address.
struct rs_fields {
    unsigned r1, r3, b2;
    addr_t address;
};
inline rs_fields decode_rs()
{
    const uint8_t* i = cpu.instruction;
    unsigned b2 = i[2] >> 4;
    return {unsigned(i[1] >> 4), unsigned(i[1] & 0x0F), b2, base_displacement_address(b2, d12(i[2], i[3]))};
}
inline rs_fields decode_rsy()
{
    const uint8_t* i = cpu.instruction;
    unsigned b2 = i[2] >> 4;
    return {unsigned(i[1] >> 4), unsigned(i[1] & 0x0F), b2,
            address_register(b2) + long_displacement(d12(i[2], i[3]), i[4])};
}

// SI and SIY: I2 and the first-operand address.
struct si_fields {
    uint8_t i2;
    unsigned b1;
    addr_t address;
};
inline si_fields decode_si()
{
    const uint8_t* i = cpu.instruction;
    unsigned b1 = i[2] >> 4;
    return {i[1], b1, base_displacement_address(b1, d12(i[2], i[3]))};
}
inline si_fields decode_siy()
{
    const uint8_t* i = cpu.instruction;
    unsigned b1 = i[2] >> 4;
    return {i[1], b1, address_register(b1) + long_displacement(d12(i[2], i[3]), i[4])};
}

// SS and SSF: two base-displacement operands; byte 1 is the length(s) or R3 and a sub-opcode.
struct ss_fields {
    uint8_t byte1;
    unsigned b1, b2;
    addr_t address1, address2;
};
inline ss_fields decode_ss()
{
    const uint8_t* i = cpu.instruction;
    unsigned b1 = i[2] >> 4, b2 = i[4] >> 4;
    return {i[1], b1, b2, base_displacement_address(b1, d12(i[2], i[3])),
            base_displacement_address(b2, d12(i[4], i[5]))};
}

// RI: R1, the sub-opcode and the 16-bit immediate.
struct ri_fields {
    unsigned r1, op;
    uint16_t i2;
};
inline ri_fields decode_ri()
{
    const uint8_t* i = cpu.instruction;
    return {unsigned(i[1] >> 4), unsigned(i[1] & 0x0F), uint16_t((i[2] << 8) | i[3])};
}

// RIL: R1, the sub-opcode and the 32-bit immediate.
struct ril_fields {
    unsigned r1, op;
    uint32_t i2;
};
inline ril_fields decode_ril()
{
    const uint8_t* i = cpu.instruction;
    return {unsigned(i[1] >> 4), unsigned(i[1] & 0x0F),
            (uint32_t(i[2]) << 24) | (uint32_t(i[3]) << 16) | (uint32_t(i[4]) << 8) | i[5]};
}

// RSI and RIE: R1, R3 and the signed 16-bit immediate (RIE: byte 5 is the second opcode byte).
struct rsi_fields {
    unsigned r1, r3;
    int16_t i2;
};
inline rsi_fields decode_rsi()
{
    const uint8_t* i = cpu.instruction;
    return {unsigned(i[1] >> 4), unsigned(i[1] & 0x0F), int16_t((i[2] << 8) | i[3])};
}

// Target of a relative branch: the instruction's own address plus twice the signed immediate.
inline addr_t relative_address(int64_t halfwords)
{
    return (cpu.psw.current_address + addr_t(halfwords * 2)) & cpu.psw.address_mask;
}
