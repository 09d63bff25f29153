// General-register words and halves as the instructions name them (bits 0-31 the high word,
// bits 32-63 the low word), the parts of a register that an instruction's first operand can be,
// PSW state tests, and the branch and link information shared by the branch instructions.
#pragma once

#include <cstdint>

#include "emulator/cpu/arch.h"
#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/decode.h"

inline uint32_t low_word(unsigned r) { return uint32_t(general_registers[r]); }
inline int32_t low_word_signed(unsigned r) { return int32_t(uint32_t(general_registers[r])); }

// Writes a register whole, a part of it merged in. The register is read and written whole: a
// narrower store followed by a load of the whole register (as the next operand address or the
// next merge is) cannot be forwarded and stalls the host for many cycles. The value passes an
// empty asm so that the compiler, which sees that only a part changes, cannot narrow the store.
inline void write_register_whole(unsigned r, reg_t value) {
    asm("" : "+r"(value));
    general_registers[r] = value;
}

// A 32-bit result: bits 32-63 change, bits 0-31 stay (the whole register in the lower builds).
inline void set_low_word(unsigned r, uint32_t value) {
#if ARCH_LEVEL == 2
    // The high word of the old value, the new low word: old ^ (low word of old ^ value), two
    // host instructions where a mask needs four.
    const uint64_t old = general_registers[r];
    write_register_whole(r, old ^ uint32_t(uint32_t(old) ^ value));
#else
    general_registers[r] = value;
#endif
}

inline uint32_t high_word(unsigned r) {
#if ARCH_LEVEL == 2
    return uint32_t(general_registers[r] >> 32);
#else
    (void)r;
    return 0;
#endif
}

inline void set_high_word(unsigned r, uint32_t value) {
#if ARCH_LEVEL == 2
    write_register_whole(r, (uint64_t(general_registers[r]) & 0xFFFFFFFFull) | (uint64_t(value) << 32));
#else
    (void)r, (void)value;
#endif
}

// A 64-bit result (level-2 instructions only; the lower builds keep the low word).
inline void set_register(unsigned r, uint64_t value) { general_registers[r] = reg_t(value); }
inline uint64_t register_value(unsigned r) { return general_registers[r]; }

// First operands: a part of general register r read and written as `type`; a write leaves the
// register's other bits as they are.
struct gr_low {  // bits 32-63
    using type = uint32_t;
    static type get(unsigned r) { return low_word(r); }
    static void set(unsigned r, type value) { set_low_word(r, value); }
};
struct gr_high {  // bits 0-31
    using type = uint32_t;
    static type get(unsigned r) { return high_word(r); }
    static void set(unsigned r, type value) { set_high_word(r, value); }
};
struct gr_whole {  // bits 0-63
    using type = uint64_t;
    static type get(unsigned r) { return register_value(r); }
    static void set(unsigned r, type value) { set_register(r, value); }
};
template <unsigned H>  // H 0: bits 0-15, 1: bits 16-31, 2: bits 32-47, 3: bits 48-63
struct gr_halfword {
    using type = uint16_t;
    static constexpr unsigned shift = (3 - H) * 16;
    static type get(unsigned r) { return uint16_t(uint64_t(general_registers[r]) >> shift); }
    static void set(unsigned r, type value) {
        write_register_whole(
            r, (uint64_t(general_registers[r]) & ~(uint64_t(0xFFFF) << shift)) | (uint64_t(value) << shift));
    }
};
using gr_hh = gr_halfword<0>;
using gr_hl = gr_halfword<1>;
using gr_lh = gr_halfword<2>;
using gr_ll = gr_halfword<3>;
struct gr_low_byte {  // bits 56-63
    using type = uint8_t;
    static type get(unsigned r) { return uint8_t(general_registers[r]); }
    static void set(unsigned r, type value) {
        write_register_whole(r, (uint64_t(general_registers[r]) & ~uint64_t(0xFF)) | value);
    }
};

inline bool in_64bit_mode() { return ARCH_LEVEL == 2 && cpu.psw.amode == AMODE_64; }
inline bool problem_state() { return cpu.psw.word0 & PSW_PROBLEM_STATE; }

// Sets the addressing mode (AMODE_24, AMODE_31, AMODE_64) and its address mask; the instruction
// address is left for the caller to set.
inline void set_addressing_mode(uint32_t amode) {
    cpu.psw.amode = amode;
    cpu.psw.address_mask = amode_address_mask(amode);
}

// Sets the address-space control (0 primary, 1 access-register mode, 2 secondary, 3 home) in
// the working copy and in PSW bits 16-17.
inline void set_address_space_control(uint8_t asc) {
    cpu.psw.asc = asc;
    cpu.psw.word0 = (cpu.psw.word0 & ~PSW_ASC_MASK) | uint32_t(asc) << 14;
}

// Floating-point registers other than 0, 2, 4 and 6 need the AFP-register control.
inline bool fp_register_available(unsigned r) { return (r & 9) == 0 || (cpu.cr[0] & CR0_AFP_REGISTERS); }

// Branch: the target cut by the addressing mode becomes the PSW address; the handler returns the
// result, EXC_BRANCHED, so that the run loop follows it.
inline interpreter_exception_code branch_to(addr_t target) {
    cpu.psw.address = target & cpu.psw.address_mask;
    return EXC_BRANCHED;
}

// Mask bit of a branch-on-condition mask (four bits) for the current condition code.
inline bool condition_selected(unsigned mask4) { return (mask4 >> (3 - cpu.psw.cc)) & 1; }

// Link of BAS, BASR, BRAS, BRASL: the updated PSW address (the instruction's next address);
// bit 32 one in 31-bit mode.
inline addr_t save_link(const decoded_instruction &d) {
    // The address mask plus one has bit 32 one in 31-bit mode only (X'80000000'; X'01000000' in
    // 24-bit mode, 0 in 64-bit mode): the link without a test of the mode.
    return d.next | ((cpu.psw.address_mask + 1) & 0x80000000u);
}

// Link of BAL and BALR: in 24-bit mode bits 32-39 hold the instruction length code, the
// condition code and the program mask.
inline addr_t bal_link(const decoded_instruction &d) {
    if (cpu.psw.amode != AMODE_24) return save_link(d);
    uint32_t info = (uint32_t(d.ilc) << 5) | (uint32_t(cpu.psw.cc) << 4) | ((cpu.psw.word0 & PSW_PROGRAM_MASK) >> 8);
    return (addr_t(info) << 24) | (d.next & 0x00FFFFFF);
}

// Writes an address or link into a register: the whole register in 64-bit mode, else bits 32-63.
inline void set_address_register(unsigned r, addr_t value) {
    if (in_64bit_mode())
        set_register(r, value);
    else
        set_low_word(r, uint32_t(value));
}

// Operand address held in a register, cut by the addressing mode.
inline addr_t register_address(unsigned r) { return addr_t(general_registers[r]) & cpu.psw.address_mask; }

// Operand length held in a register: the whole register in 64-bit mode, else bits 32-63; written
// back the same way.
inline uint64_t length_register(unsigned r) {
    return in_64bit_mode() ? uint64_t(general_registers[r]) : uint64_t(low_word(r));
}
inline void set_length_register(unsigned r, uint64_t value) {
    if (in_64bit_mode())
        set_register(r, value);
    else
        set_low_word(r, uint32_t(value));
}
