// Decoding an instruction's bytes, once, into the entry that its handler runs on.
#include "emulator/cpu/decode.h"

#include <cstring>

#include "emulator/cpu/run_loop.h"

namespace {

// The high four bits of the first byte are the base register and are masked off: bytes B1 23 give
// 0x123, or 291.
int32_t displacement_12(const uint8_t *d) { return int32_t(((d[0] & 15u) << 8) | d[1]); }

// 20-bit signed displacement of the long-displacement formats (DL in bytes 2-3, DH in byte 4).
// The level-1 and level-0 builds read no DH byte: their displacement is the 12-bit DL.
int32_t displacement_20(const uint8_t *i) {
#if ARCH_LEVEL == 2
    // DL fills only the low 12 bits and the product leaves those zero, so the OR adds: DH 0xFF
    // with DL 0xFFF gives -4096 + 4095 = -1.
    return displacement_12(i + 2) | (int32_t(int8_t(i[4])) * 4096);
#else
    return displacement_12(i + 2);
#endif
}

}  // namespace

void decode_instruction(const uint8_t *i, addr_t address, decoded_instruction &e) {
    const instruction_row &row = instruction_row_of(i);
    const uint32_t length = instruction_length(i[0]);
    // Also nulls following and branched_to, so a caller that chains entries must link them after
    // this call.
    e = decoded_instruction{};
    e.handler = row.body.handler;
    e.chained = row.body.chained ? row.body.chained : chained_through_handler;
    e.address = address;
    // The mask makes the address wrap: in 24-bit mode, a 4-byte instruction at 0xFFFFFE is
    // followed by 0x000002.
    e.next = (address + length) & cpu.psw.address_mask;
    e.ilc = uint8_t(length);
    e.byte1 = i[1];
    std::memcpy(e.image, i, length);
    e.image[6] = uint8_t(length);
    e.image[7] = DECODED_VALID | ((row.flags & ENDS_BLOCK) ? DECODED_ENDS_BLOCK : 0);
    const unsigned high1 = i[1] >> 4, low1 = i[1] & 15;
    switch (row.body.format) {
    case FMT_RR: e.r1 = high1, e.r2 = low1; break;
    case FMT_RRE:
    case FMT_RRF: e.r1 = i[3] >> 4, e.r2 = i[3] & 15, e.r3 = i[2] >> 4, e.m4 = i[2] & 15; break;
    case FMT_RRD: e.r1 = i[2] >> 4, e.r3 = i[3] >> 4, e.r2 = i[3] & 15; break;
    case FMT_RX:
    case FMT_ED_STORAGE: e.r1 = high1, e.x2 = low1, e.b2 = i[2] >> 4, e.d2 = displacement_12(i + 2); break;
    case FMT_RXY: e.r1 = high1, e.x2 = low1, e.b2 = i[2] >> 4, e.d2 = displacement_20(i); break;
    case FMT_RXF: e.r3 = high1, e.x2 = low1, e.b2 = i[2] >> 4, e.d2 = displacement_12(i + 2), e.r1 = i[4] >> 4; break;
    case FMT_RS: e.r1 = high1, e.r3 = low1, e.b2 = i[2] >> 4, e.d2 = displacement_12(i + 2); break;
    case FMT_RSY: e.r1 = high1, e.r3 = low1, e.b2 = i[2] >> 4, e.d2 = displacement_20(i); break;
    case FMT_RSI:
    // The cast through int16_t extends the sign: 0xFFFC becomes -4, which relative_target doubles
    // to 8 bytes back.
    case FMT_RIE: e.r1 = high1, e.r3 = low1, e.i2 = int16_t((i[2] << 8) | i[3]); break;
    case FMT_RI: e.r1 = high1, e.i2 = int16_t((i[2] << 8) | i[3]); break;
    case FMT_RIL:
        e.r1 = high1;
        e.i2 = int32_t((uint32_t(i[2]) << 24) | (uint32_t(i[3]) << 16) | (uint32_t(i[4]) << 8) | i[5]);
        break;
    case FMT_SI: e.b1 = i[2] >> 4, e.d1 = displacement_12(i + 2); break;
    case FMT_SIY: e.b1 = i[2] >> 4, e.d1 = displacement_20(i); break;
    case FMT_SS1:
    case FMT_SS2:
    case FMT_SSF:
        if (row.body.format == FMT_SSF)
            e.r3 = high1;
        else
            e.r1 = high1, e.r3 = low1;
        e.b1 = i[2] >> 4, e.d1 = displacement_12(i + 2);
        e.b2 = i[4] >> 4, e.d2 = displacement_12(i + 4);
        break;
    default: break;  // E, and the invalid row: no operands
    }
    // Formats without these fields leave them 0, and offset 0 reads cpu.no_register, so the
    // address sums need no test for an absent register.
    e.x2_at = register_offset(e.x2), e.b1_at = register_offset(e.b1), e.b2_at = register_offset(e.b2);
    // These formats have no R2, so its slot carries the odd register: R3 = 4 gives 5, and R3 = 5
    // stays 5.
    if (row.body.format == FMT_RS || row.body.format == FMT_RSY || row.body.format == FMT_RSI ||
        row.body.format == FMT_RIE)
        e.r2 = e.r3 | 1;
}

const decoded_instruction *chain_branched_from;

// The format is not known here at compile time, so the next entry is loaded from d.following,
// which must be linked before an entry runs chained.
chain_result chained_through_handler(const decoded_instruction &d, uint32_t count) {
    const interpreter_exception_code code = d.handler(d);
    CHAIN_ON(d, d.following, code, count);
}
