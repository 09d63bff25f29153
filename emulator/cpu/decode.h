// The decoded instruction that every handler receives: its operand fields taken from the bytes
// once, by the format of its row (decode_instruction), and the fields by format that handlers read
// from it. Operand addresses follow the one rule for every handler: displacement plus the whole
// base and index registers (register 0 counts as zero), summed at register width and not cut; the
// storage routines cut by the mode. The base-register number is the access-register number to
// pass to the storage routines.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/instruction_table.h"

// One instruction, decoded: what its handler needs, already extracted. Register fields are
// numbers 0-15; displacements are 12 bits, or 20 bits signed in the long-displacement formats
// (12 bits below level 2); immediates are signed.
struct decoded_instruction {
    instruction_handler handler;  // the row's handler
    chained_handler chained;      // the same in a block, chained to the entries that follow (decoded_code.h)
    // In a page's decoded code (decoded_code.h): the entry of the instruction that follows, and
    // the one that a taken branch went to last (itself at first).
    const decoded_instruction *following;
    const decoded_instruction *branched_to;
    addr_t address;               // the instruction's address (EXECUTE's target's for its target)
    addr_t next;                  // the updated PSW address: after the instruction (after EXECUTE)
    int32_t d1, d2;               // D1, D2
    int32_t i2;                   // RI, RSI, RIE: 16 bits; RIL: 32 bits
    uint8_t r1;                   // R1 or M1; SS, RSL: the high four bits of byte 1 (L1, R1)
    uint8_t r2;                   // R2; RS, RSY, RSI, RIE (no R2): R3 | 1, the odd register of the pair R3
    uint8_t r3;                   // R3 or M3; SS: the low four bits of byte 1 (L2, R3); SSF: R3
    uint8_t x2;                   // X2
    uint8_t b1, b2;               // B1, B2
    uint8_t m4;                   // RRF: M4
    uint8_t byte1;                // instruction byte 1 whole: SS lengths, SI immediate, SVC number
    uint8_t x2_at, b1_at, b2_at;  // X2, B1, B2 as register offsets (register_at)
    uint8_t ilc;                  // the instruction length code's length (EXECUTE's for its target)
    uint8_t image[8];             // bytes 0-5 the instruction, 6 its length, 7 the decoded-code flags
    uint32_t length() const { return image[6]; }
    uint8_t flags() const { return image[7]; }
};

// Flags of a decoded entry (image[7]): every decoded entry has DECODED_VALID, so that one test of
// the flags byte finds both an empty entry and one that ends the block. DECODED_ENDS_BLOCK: the
// row's ENDS_BLOCK; the run loop runs the instruction as a single step.
constexpr uint8_t DECODED_VALID = 0x80;
constexpr uint8_t DECODED_ENDS_BLOCK = 0x01;

// Fills the entry from the instruction's bytes (six readable) at the address: the row that the
// bytes name, its operands by the row's format, the bytes, the length and the next address (cut
// by the PSW's address mask). The one way from bytes to a running handler: the run loops' blocks
// and single steps and EXECUTE decode through it.
void decode_instruction(const uint8_t *bytes, addr_t address, decoded_instruction &entry);

// ---- Chains: the instructions of a block of decoded code run without a return to the loop
// between them. A chained form runs its handler in line, then, by a last call that the compiler
// makes a jump, the next entry's chained form: the entry that follows when the handler ended with
// 0; after a taken branch, the entry that the branch reached last time (decoded_code.h), when it
// is the target and the chain has run fewer instructions than chain_branch_limit (cpu_state.h:
// 0 while the trap word holds a bit that the loop must see). Every other end goes back to the
// loop: a failure, a branch elsewhere, an entry that may not run (its chained form,
// chained_leave_block, returns; when a branch reached it, chain_branched_from tells the loop which
// instruction ran last). The bound also keeps the stack small in the builds that do not make the
// last call a jump.
chain_result chained_leave_block(const decoded_instruction &, uint32_t count);
extern const decoded_instruction *chain_branched_from;

// The entry that a chain goes on with after a taken branch, or null.
[[gnu::always_inline]] inline const decoded_instruction *chain_branch_target(const decoded_instruction &d,
                                                                             uint32_t count) {
    const decoded_instruction *to = d.branched_to;
    if (to->address == cpu.psw.address && count < chain_branch_limit.load(std::memory_order_relaxed)) {
        chain_branched_from = &d;
        return to;
    }
    return nullptr;
}

// Goes on with the chain after an instruction that ended with the code: a statement of a chained
// form, whose calls stand in its return statements. next: the entry that follows.
#define CHAIN_ON(d, next, code, count)                                                   \
    do {                                                                                 \
        if (__builtin_expect((code) == 0, 1)) {                                          \
            const decoded_instruction *chain_next = (next);                              \
            return chain_next->chained(*chain_next, (count) + 1);                        \
        }                                                                                \
        if ((code) == EXC_BRANCHED)                                                      \
            if (const decoded_instruction *chain_to = chain_branch_target((d), (count))) \
                return chain_to->chained(*chain_to, (count) + 1);                        \
        return {&(d), (code), (count)};                                                  \
    } while (0)

// The entry that follows one of format F in its page's decoded code: a constant step from the
// entry (equal to its `following`), so that a chain's next entry does not wait for a load.
template <instruction_format F>
inline const decoded_instruction *following_entry(const decoded_instruction &d) {
    static_assert(format_length(F) != 0, "a format with a length");
    return &d + format_length(F) / 2;
}

// The chained form of a handler of format F. (The call goes in the return statement itself,
// which the compiler makes a jump.)
template <instruction_format F, instruction_handler Handler>
chain_result chained_run(const decoded_instruction &d, uint32_t count) {
    const interpreter_exception_code code = Handler(d);
    CHAIN_ON(d, following_entry<F>(d), code, count);
}

template <instruction_format F, instruction_handler Handler>
[[gnu::noinline]] chain_result chained_run_out_of_line(const decoded_instruction &d, uint32_t count) {
    return chained_run<F, Handler>(d, count);
}

// The chained form of an operation whose in-line part (Op::run_fast<F>) may find that the
// guarded routines must serve it (EXC_SLOW_PATH): then the whole handler runs out of line, so
// that the in-line part needs no frame.
template <instruction_format F, typename Op>
chain_result chained_fast(const decoded_instruction &d, uint32_t count) {
    const interpreter_exception_code code = Op::template run_fast<F>(d);
    if (__builtin_expect(code == EXC_SLOW_PATH, 0)) return chained_run_out_of_line<F, Op::template run<F>>(d, count);
    CHAIN_ON(d, following_entry<F>(d), code, count);
}

// The chained form of a row whose body names no chained form: through the entry's handler.
chain_result chained_through_handler(const decoded_instruction &d, uint32_t count);

// A base or index register field as an offset from cpu.no_register: 0 for register 0, which adds
// nothing, else the offset of the general register, so that an operand address is formed
// without a test.
constexpr size_t register_offset_of_gr0 = offsetof(cpu_state, gr) - offsetof(cpu_state, no_register);
static_assert(register_offset_of_gr0 + 15 * sizeof(reg_t) <= 255, "register offsets fit in a byte");
constexpr uint8_t register_offset(unsigned r) { return r ? uint8_t(register_offset_of_gr0 + r * sizeof(reg_t)) : 0; }
inline reg_t register_at(uint8_t offset) {
    reg_t value;
    std::memcpy(&value, reinterpret_cast<const char *>(&cpu) + offsetof(cpu_state, no_register) + offset, sizeof value);
    return value;
}
inline reg_t displacement(int32_t d) { return reg_t(sreg_t(d)); }

// ---- Fields by format

struct rr_fields {
    unsigned r1, r2;
};
inline rr_fields rr_operands(const decoded_instruction &d) { return {d.r1, d.r2}; }

// RRE: R1 and R2 in byte 3.
using rre_fields = rr_fields;
inline rre_fields rre_operands(const decoded_instruction &d) { return {d.r1, d.r2}; }

// RRF: R3 (or M3) and M4 in byte 2, R1 and R2 in byte 3.
struct rrf_fields {
    unsigned r1, r2, r3, m4;
};
inline rrf_fields rrf_operands(const decoded_instruction &d) { return {d.r1, d.r2, d.r3, d.m4}; }

// RX, RXE, RXY: R1 (or M1), X2, B2, D2.
struct rx_fields {
    unsigned r1, x2, b2;
    reg_t address;
};
inline rx_fields rx_operands(const decoded_instruction &d) {
    return {d.r1, d.x2, d.b2, register_at(d.x2_at) + register_at(d.b2_at) + displacement(d.d2)};
}

// RS, RSY: R1, R3 (or M3), B2, D2; the odd register of the pair R3.
struct rs_fields {
    unsigned r1, r3, b2;
    reg_t address;
    unsigned r3_odd;
};
inline rs_fields rs_operands(const decoded_instruction &d) {
    return {d.r1, d.r3, d.b2, register_at(d.b2_at) + displacement(d.d2), d.r2};
}

// SI, SIY: I2, B1, D1. S: B2, D2 in the places of B1, D1.
struct si_fields {
    uint8_t i2;
    unsigned b1;
    reg_t address;
};
inline si_fields si_operands(const decoded_instruction &d) {
    return {d.byte1, d.b1, register_at(d.b1_at) + displacement(d.d1)};
}
struct s_fields {
    unsigned b2;
    reg_t address;
};
inline s_fields s_operands(const decoded_instruction &d) { return {d.b1, register_at(d.b1_at) + displacement(d.d1)}; }

// SS: byte 1 is one length L (or L1/L2, or R1/R3); B1 D1, B2 D2.
struct ss_fields {
    uint8_t l;
    unsigned b1, b2;
    reg_t address1, address2;
};
inline ss_fields ss_operands(const decoded_instruction &d) {
    return {d.byte1, d.b1, d.b2, register_at(d.b1_at) + displacement(d.d1), register_at(d.b2_at) + displacement(d.d2)};
}

// Target of a relative branch or address: the instruction's address plus twice the signed
// immediate (not yet cut by the mode).
inline addr_t relative_target(const decoded_instruction &d) { return d.address + addr_t(int64_t(d.i2) * 2); }

// RI: R1 (or M1) and a 16-bit immediate; RIL: a 32-bit one. The target for the relative forms.
struct ri_fields {
    unsigned r1;
    int32_t i2;
    addr_t target;
};
inline ri_fields ri_operands(const decoded_instruction &d) { return {d.r1, d.i2, relative_target(d)}; }

// RSI, RIE: R1, R3 and a 16-bit signed immediate, the relative target; the odd register of the
// pair R3.
struct rsi_fields {
    unsigned r1, r3;
    int32_t i2;
    addr_t target;
    unsigned r3_odd;
};
inline rsi_fields rsi_operands(const decoded_instruction &d) { return {d.r1, d.r3, d.i2, relative_target(d), d.r2}; }

// The fields of format F (operations that serve several formats).
template <instruction_format F>
inline auto operands(const decoded_instruction &d) {
    if constexpr (F == FMT_RR)
        return rr_operands(d);
    else if constexpr (F == FMT_RRE)
        return rre_operands(d);
    else if constexpr (F == FMT_RRF)
        return rrf_operands(d);
    else if constexpr (F == FMT_RX || F == FMT_ED_STORAGE || F == FMT_RXY)
        return rx_operands(d);
    else if constexpr (F == FMT_RS || F == FMT_RSY)
        return rs_operands(d);
    else if constexpr (F == FMT_RSI || F == FMT_RIE)
        return rsi_operands(d);
    else if constexpr (F == FMT_RI || F == FMT_RIL)
        return ri_operands(d);
    else if constexpr (F == FMT_SI || F == FMT_SIY)
        return si_operands(d);
    else {
        static_assert(F == FMT_SS1 || F == FMT_SS2 || F == FMT_SSF, "no general fields for this format");
        return ss_operands(d);
    }
}
