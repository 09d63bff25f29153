// The disassembler. The mnemonic table gives each instruction a format code; the operands are
// decoded by that code, with the few opcodes whose operands stand in another order or number
// named beside it. Numbers are decimal; D(X,B) is displacement, index and base register.
#include "emulator/debugger/disassembler.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/run_loop.h"
#include "emulator/cpu/upcalls.h"

namespace {

// Operand kinds of the RIL groups C0 and C2, by the low four bits of byte 1.
enum : uint8_t {
    // UNSIGNED is also the kind given to RIL opcodes outside both groups.
    UNSIGNED,
    SIGNED,
    RELATIVE
};
constexpr uint8_t c0_kinds[16] = {RELATIVE, SIGNED,   UNSIGNED, UNSIGNED, RELATIVE, RELATIVE, UNSIGNED, UNSIGNED,
                                  UNSIGNED, UNSIGNED, UNSIGNED, UNSIGNED, UNSIGNED, UNSIGNED, UNSIGNED, UNSIGNED};
constexpr uint8_t c2_kinds[16] = {UNSIGNED, UNSIGNED, UNSIGNED, UNSIGNED, UNSIGNED, UNSIGNED, UNSIGNED, UNSIGNED,
                                  SIGNED,   SIGNED,   UNSIGNED, UNSIGNED, SIGNED,   SIGNED,   UNSIGNED, UNSIGNED};

// Opcodes (first byte and the selecting byte) with operands other than their format's usual.
bool one_of(unsigned opcode, std::initializer_list<unsigned> opcodes) {
    for (unsigned o : opcodes)
        if (o == opcode) return true;
    return false;
}
bool within(unsigned opcode, unsigned first, unsigned last) { return opcode >= first && opcode <= last; }

// The fields of an instruction.
struct fields {
    // Not owned, and the accessors check no bounds: u32() and d12(4) read up to byte 5, so the
    // caller must first make sure that the whole instruction is there.
    const uint8_t *b;
    unsigned high(int i) const { return b[i] >> 4; }
    unsigned low(int i) const { return b[i] & 15; }
    // A 12-bit displacement from the low four bits of byte i and byte i + 1.
    unsigned d12(int i) const { return unsigned(low(i) << 8 | b[i + 1]); }
    // The signed 20-bit displacement of the long-displacement formats (DL in bytes 2-3, DH byte 4).
    int d20() const { return int8_t(b[4]) * 4096 + int(d12(2)); }
    // The value comes back unsigned; callers whose operand is signed cast it to int16_t
    // themselves.
    uint16_t u16() const { return uint16_t(b[2] << 8 | b[3]); }
    uint32_t u32() const { return uint32_t(b[2]) << 24 | uint32_t(b[3]) << 16 | uint32_t(b[4]) << 8 | b[5]; }
};

// The operands of the format code after the mnemonic m; false for a code that is not known.
bool format_operands(char *out, size_t size, unsigned code, const fields &f, const char *m) {
    const uint8_t *b = f.b;
    // The two-byte opcode is meaningful for formats such as RRE and RRF; in the others byte 1
    // holds operands, and they test b[0] or b[5] instead.
    const unsigned op16 = unsigned(b[0] << 8 | b[1]);
    switch (code) {
    case FMT_RR:
        // SVC has one operand that fills byte 1, so 0A 0D shows 13 and not the two registers 0,13.
        if (b[0] == 0x0A)
            std::snprintf(out, size, "%-5s %u", m, unsigned(b[1]));
        else
            std::snprintf(out, size, "%-5s %u,%u", m, f.high(1), f.low(1));
        return true;
    case FMT_RRE:
        // First the instructions with a single register, then those that also use both halves of
        // byte 2: B3 5B 45 02 shows 0,4,2,5.
        if (one_of(op16, {0xB374, 0xB375, 0xB376, 0xB384, 0xB385, 0xB38C}))
            std::snprintf(out, size, "%-5s %u", m, f.high(3));
        else if (one_of(op16, {0xB353, 0xB35B, 0xB3D5, 0xB3D7, 0xB3DD, 0xB3DF, 0xB3F5, 0xB3F7, 0xB3FD, 0xB3FF}))
            std::snprintf(out, size, "%-5s %u,%u,%u,%u", m, f.high(3), f.high(2), f.low(3), f.low(2));
        else
            std::snprintf(out, size, "%-5s %u,%u", m, f.high(3), f.low(3));
        return true;
    case FMT_RRF: {
        // The four half bytes are named in storage order because the opcodes differ in which they
        // use and how they order them. With bytes 2-3 as 12 34, the usual order shows 3,1,4, the
        // first group 3,4,1 and the pair B3D4 and B3DC 3,4,2.
        const unsigned a = f.high(2), bb = f.low(2), c = f.high(3), d = f.low(3);
        if (one_of(op16, {0xB2A6, 0xB2A7, 0xB9B0, 0xB9B1}) || within(op16, 0xB3D0, 0xB3D3) ||
            within(op16, 0xB3D8, 0xB3DB))
            std::snprintf(out, size, "%-5s %u,%u,%u", m, c, d, a);
        else if (one_of(op16, {0xB30E, 0xB30F, 0xB31E, 0xB31F}) || within(op16, 0xB338, 0xB33D))
            std::snprintf(out, size, "%-5s %u,%u,%u", m, a, d, c);
        else if (one_of(op16, {0xB3D4, 0xB3DC}))
            std::snprintf(out, size, "%-5s %u,%u,%u", m, c, d, bb);
        else
            std::snprintf(out, size, "%-5s %u,%u,%u", m, c, a, d);
        return true;
    }
    case FMT_ED_STORAGE:
        // Byte 5 selects the instruction. Those with three operands keep the first register in
        // byte 4 and the third in byte 1: ED 24 50 08 60 1E shows 6,2,8(4,5).
        if (one_of(b[5], {0x0E, 0x0F, 0x1E, 0x1F, 0x40, 0x41, 0x48, 0x49}) || within(b[5], 0x38, 0x3D))
            std::snprintf(out, size, "%-5s %d,%d,%d(%d,%d)", m, int(f.high(4)), int(f.high(1)), int(f.d12(2)),
                          int(f.low(1)), int(f.high(2)));
        else
            std::snprintf(out, size, "%-5s %d,%d(%d,%d)", m, int(f.high(1)), int(f.d12(2)), int(f.low(1)),
                          int(f.high(2)));
        return true;
    case FMT_RX:
        // Index and base are shown even when they are 0: 58 10 C0 08 gives 1,8(0,12).
        std::snprintf(out, size, "%-5s %u,%u(%u,%u)", m, f.high(1), f.d12(2), f.low(1), f.high(2));
        return true;
    case FMT_RS:
        // The shifts 88 to 8F have no third operand, so the low half of byte 1 is left out.
        if (within(b[0], 0x88, 0x8F))
            std::snprintf(out, size, "%-5s %u,%u(%u)", m, f.high(1), f.d12(2), f.high(2));
        else
            std::snprintf(out, size, "%-5s %u,%u,%u(%u)", m, f.high(1), f.low(1), f.d12(2), f.high(2));
        return true;
    case FMT_RXY:
        // The displacement can be negative, hence %d: with FF FF FF in bytes 2 to 4 the base is 15
        // and the displacement -4096 + 4095 = -1.
        std::snprintf(out, size, "%-5s %u,%d(%u,%u)", m, f.high(1), f.d20(), f.low(1), f.high(2));
        return true;
    case FMT_RSY:
        std::snprintf(out, size, "%-5s %u,%u,%d(%u)", m, f.high(1), f.low(1), f.d20(), f.high(2));
        return true;
    case FMT_SI:
        // These have no immediate operand; for B2, byte 1 is the second half of the opcode.
        if (one_of(b[0], {0x80, 0x82, 0x93, 0xB2}))
            std::snprintf(out, size, "%-5s %u(%u)", m, f.d12(2), f.high(2));
        else
            std::snprintf(out, size, "%-5s %u(%u),%u", m, f.d12(2), f.high(2), unsigned(b[1]));
        return true;
    case FMT_SIY: std::snprintf(out, size, "%-5s %d(%u),%u", m, f.d20(), f.high(2), unsigned(b[1])); return true;
    case FMT_SS1:
        // Byte 1 is a length code, two register numbers or part of the opcode, depending on the
        // first byte. A length code is one less than the length, so 1 is added where it is shown;
        // register numbers are shown as they stand.
        switch (b[0]) {
        case 0xC8:
            std::snprintf(out, size, "%-5s %u(%u),%u(%u),%u", m, f.d12(2), f.high(2), f.d12(4), f.high(4), f.high(1));
            break;
        case 0xD9:
        case 0xDA:
        case 0xDB:
            std::snprintf(out, size, "%-5s %u(%u,%u),%u(%u),%u", m, f.d12(2), f.high(1), f.high(2), f.d12(4), f.high(4),
                          f.low(1));
            break;
        // Here the length belongs to the second operand.
        case 0xE1:
        case 0xE9:
            std::snprintf(out, size, "%-5s %u(%u),%u(%u,%u)", m, f.d12(2), f.high(2), f.d12(4), b[1] + 1u, f.high(4));
            break;
        case 0xE5: std::snprintf(out, size, "%-5s %u(%u),%u(%u)", m, f.d12(2), f.high(2), f.d12(4), f.high(4)); break;
        case 0xEE:
            std::snprintf(out, size, "%-5s %u,%u(%u),%u,%u(%u)", m, f.high(1), f.d12(2), f.high(2), f.low(1), f.d12(4),
                          f.high(4));
            break;
        case 0xEF:
            std::snprintf(out, size, "%-5s %u,%u,%u(%u),%u(%u)", m, f.high(1), f.low(1), f.d12(2), f.high(2), f.d12(4),
                          f.high(4));
            break;
        default:
            // A length code of 0 to 255 stands for 1 to 256 bytes: D2 07 shows a length of 8.
            std::snprintf(out, size, "%-5s %u(%u,%u),%u(%u)", m, f.d12(2), b[1] + 1u, f.high(2), f.d12(4), f.high(4));
        }
        return true;
    case FMT_SS2:
        // The low half of byte 1 is an immediate digit here, not a second length, so nothing is
        // added to it.
        if (b[0] == 0xF0)
            std::snprintf(out, size, "%-5s %u(%u,%u),%u(%u),%u", m, f.d12(2), f.high(1) + 1, f.high(2), f.d12(4),
                          f.high(4), f.low(1));
        else if (b[0] == 0xEB)  // TP
            std::snprintf(out, size, "%-5s %u(%u,%u)", m, f.d12(2), f.high(1) + 1, f.high(2));
        else
            std::snprintf(out, size, "%-5s %u(%u,%u),%u(%u,%u)", m, f.d12(2), f.high(1) + 1, f.high(2), f.d12(4),
                          f.low(1) + 1, f.high(4));
        return true;
    case FMT_E: std::snprintf(out, size, "%s", m); return true;
    case FMT_RI: {
        const unsigned n = f.low(1);
        // A5 has to be tested together with n < 4: its members take unsigned immediates whatever n
        // is, and would otherwise fall into the relative or signed cases below.
        if (b[0] == 0xA5 || n < 4)
            std::snprintf(out, size, "%-5s %u,%lu", m, f.high(1), static_cast<unsigned long>(f.u16()));
        else if (n < 8)
            std::snprintf(out, size, "%-5s %u,*%+ld", m, f.high(1), long(int16_t(f.u16())) * 2);
        else
            std::snprintf(out, size, "%-5s %u,%ld", m, f.high(1), long(int16_t(f.u16())));
        return true;
    }
    case FMT_RSI:
        std::snprintf(out, size, "%-5s %u,%u,%ld", m, f.high(1), f.low(1), long(int16_t(f.u16())) * 2);
        return true;
    case FMT_RIL: {
        const uint8_t kind = b[0] == 0xC0 ? c0_kinds[f.low(1)] : b[0] == 0xC2 ? c2_kinds[f.low(1)] : uint8_t(UNSIGNED);
        if (kind == RELATIVE)
            std::snprintf(out, size, "%-5s %u,*%+" PRId64, m, f.high(1), int64_t(int32_t(f.u32())) * 2);
        else if (kind == SIGNED)
            std::snprintf(out, size, "%-5s %u,%ld", m, f.high(1), long(int32_t(f.u32())));
        else
            std::snprintf(out, size, "%-5s %u,%lu", m, f.high(1), static_cast<unsigned long>(f.u32()));
        return true;
    }
    // Nothing has been written to out in this case, so the caller must not use it.
    default: return false;
    }
}

int unknown(char *text, size_t size) {
    // With size 0 the text is not touched.
    if (size) std::snprintf(text, size, "???");
    return -1;
}

}  // namespace

// The order of the checks matters: the length comes from byte 0, so one byte must exist, and the
// mnemonic lookup may read byte 5, so the full length must be there before it.
int disassemble_instruction(const uint8_t *bytes, uint32_t available, char *text, size_t size) {
    if (available == 0) return unknown(text, size);
    const uint32_t length = instruction_length(bytes[0]);
    if (available < length) return unknown(text, size);
    // The group members are selected by byte 1 or byte 5; both lie inside the instruction.
    const mnemonic_entry &entry = instruction_mnemonic(bytes);
    // One byte longer than the table's field and zeroed, so that a mnemonic filling the whole
    // field still ends in a NUL.
    char mnemonic[sizeof entry.mnemonic + 1] = {};
    std::memcpy(mnemonic, entry.mnemonic, sizeof entry.mnemonic);
    if (!mnemonic[0]) return unknown(text, size);
    char out[96];
    if (!format_operands(out, sizeof out, entry.format, fields{bytes}, mnemonic)) return unknown(text, size);
    // The returned length is that of the instruction, even when the text was cut or size is 0.
    if (size) std::snprintf(text, size, "%s", out);
    return int(length);
}

void print_instruction_line(uint64_t address, const uint8_t *bytes, uint32_t length, int mode) {
    // Three groups of five characters and the NUL fill these 16 bytes exactly, which is why the
    // loop stops at six bytes.
    char hex[16] = {};
    size_t used = 0;
    for (uint32_t i = 0; i + 1 < length && i < 6; i += 2)
        used += size_t(std::snprintf(hex + used, sizeof hex - used, "%02X%02X ", bytes[i], bytes[i + 1]));
    char disassembled[96];
    disassemble_instruction(bytes, length, disassembled, sizeof disassembled);
    char line[256];
#if ARCH_LEVEL == 2
    // The hex column is padded to 15 characters, so mnemonics line up after instructions of 2, 4
    // and 6 bytes. Eight address digits are a minimum here; higher addresses take more.
    std::snprintf(line, sizeof line, "%08" PRIX64 " %s:  %-15s%s", address, describe_address(address), hex,
                  disassembled);
#else
    std::snprintf(line, sizeof line, "%08X %s:  %-15s%s", uint32_t(address), describe_address(address), hex,
                  disassembled);
#endif
    dbg_output_line(mode, line);
}
