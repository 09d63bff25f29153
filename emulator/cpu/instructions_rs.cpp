// The RS and RSY instructions: branch on index, insert, compare and store under mask, the
// compare-and-swap family, load and store multiple, shifts and rotates, the extended long moves
// and compares, and TEST DECIMAL.
#include <cstring>
#include <type_traits>

#include "emulator/cpu/decode.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/long_operand.h"
#include "emulator/cpu/register_access.h"
#include "emulator/cpu/storage.h"
#include "emulator/cpu/storage_operands.h"
#include "runtime/big_endian.h"

namespace {

// Registers R1 to R3, wrapping from 15 to 0.
unsigned register_count(unsigned r1, unsigned r3) { return ((r3 - r1) & 15u) + 1; }

// ---- Under mask. The register word is bits 32-63 (gr_low), or bits 0-31 for the H forms
// (gr_high).

// The register bytes that M3 selects, left to right; returns their number.
template <typename Part>
unsigned selected_bytes(unsigned r, unsigned mask, uint8_t *out) {
    uint32_t word = Part::get(r);
    unsigned n = 0;
    // The leftmost mask bit stands for the leftmost byte, and chosen bytes are packed without
    // gaps. Mask 0101 on 0x11223344 gives 0x22, 0x44 and the count 2. The caller's buffer must
    // have room for four bytes.
    for (unsigned k = 0; k < 4; ++k)
        if (mask & (8u >> k)) out[n++] = uint8_t(word >> (24 - 8 * k));
    return n;
}

// Compares the selected register bytes with successive storage bytes and stops at the first
// difference, so storage beyond it is not fetched and cannot cause an exception. A zero mask
// selects nothing: the loop is skipped, storage stays untouched and the cc is 0. The format is a
// parameter of run, so that one body serves both the RS and the RSY encoding; the other structs
// here do the same.
template <typename Part>
struct op_clm {
    template <instruction_format F>
    static interpreter_exception_code run(const decoded_instruction &d) {
        // The mask M3 sits in the instruction field that other RS instructions use for R3, so it
        // arrives as f.r3.
        rs_fields f = operands<F>(d);
        uint8_t bytes[4];
        unsigned n = selected_bytes<Part>(f.r1, f.r3, bytes);
        for (unsigned k = 0; k < n; ++k) {
            uint8_t byte;
            if (interpreter_exception_code code = fetch_byte(f.address + k, f.b2, &byte)) return code;
            if (byte != bytes[k]) {
                // The comparison is unsigned, and cc 1 means that the register operand is the low
                // one.
                cpu.psw.cc = bytes[k] < byte ? 1 : 2;
                return EXC_NONE;
            }
        }
        cpu.psw.cc = 0;
        return EXC_NONE;
    }
};

// Inserts successive storage bytes into the register bytes that the mask selects; the unselected
// bytes keep their contents. The cc describes the inserted bytes alone, not the resulting register
// word.
template <typename Part>
struct op_icm {
    template <instruction_format F>
    static interpreter_exception_code run(const decoded_instruction &d) {
        rs_fields f = operands<F>(d);
        unsigned mask = f.r3;
        // With no bytes selected the register stays as it is and storage is not accessed.
        if (mask == 0) {
            cpu.psw.cc = 0;
            return EXC_NONE;
        }
        // A full mask replaces the entire word, so one fullword fetch does the work and the first
        // inserted bit is simply the sign bit of the word.
        if (mask == 15) {
            uint32_t word;
            if (interpreter_exception_code code = fetch_fullword(f.address, f.b2, &word)) return code;
            Part::set(f.r1, word);
            cpu.psw.cc = word == 0 ? 0 : (word & 0x80000000u) ? 1 : 2;
            return EXC_NONE;
        }
        unsigned n = unsigned(__builtin_popcount(mask));
        uint8_t bytes[4];
        // One fetch when the bytes are all there; otherwise byte by byte, so that the bytes before a
        // failing one are inserted.
        bool whole = fetch_storage(f.address, f.b2, n, bytes) == 0;
        uint32_t word = Part::get(f.r1);
        unsigned k = 0;
        bool any = false, first_one = false;
        for (unsigned bit = 0; bit < 4; ++bit) {
            // Two indexes run here: bit walks the register bytes, while k walks the storage bytes
            // and moves on only for selected ones.
            if (!(mask & (8u >> bit))) continue;
            if (!whole) {
                if (interpreter_exception_code code = fetch_byte(f.address + k, f.b2, &bytes[k])) return code;
            }
            unsigned shift = 24 - 8 * bit;
            word = (word & ~(0xFFu << shift)) | (uint32_t(bytes[k]) << shift);
            // On the slow path the register is updated after each byte, so a failure at a later
            // byte returns with the earlier ones already in place.
            if (!whole) Part::set(f.r1, word);
            // The choice between cc 1 and 2 rests on the top bit of the first inserted byte.
            // Inserting 0x80 and 0x00 under mask 0110 into 0x11223344 gives 0x11800044 and cc 1,
            // although the register word itself is positive.
            if (k == 0) first_one = bytes[0] & 0x80;
            any |= bytes[k] != 0;
            ++k;
        }
        Part::set(f.r1, word);
        cpu.psw.cc = !any ? 0 : first_one ? 1 : 2;
        return EXC_NONE;
    }
};

// Writes the selected bytes next to each other and leaves the cc alone: mask 1001 on 0x11223344
// stores 0x11 and 0x44. With a zero mask it returns before any access to storage.
template <typename Part>
struct op_stcm {
    template <instruction_format F>
    static interpreter_exception_code run(const decoded_instruction &d) {
        rs_fields f = operands<F>(d);
        uint8_t bytes[4];
        unsigned n = selected_bytes<Part>(f.r1, f.r3, bytes);
        if (n == 0) return EXC_NONE;
        return store_storage(f.address, f.b2, n, bytes);
    }
};

// ---- Compare and swap. Width 4 uses bits 32-63 of the registers, width 8 the whole registers;
// Pair uses R1, R1+1 and R3, R3+1.

template <unsigned Width>
void put_register(uint8_t *out, unsigned r) {
    // Registers are laid out in big-endian order, the order of the storage operand, so that the
    // two can be compared and stored as plain bytes whatever the byte order of the host.
    if (Width == 4)
        store_be32(out, low_word(r));
    else
        store_be64(out, uint64_t(cpu.gr[r]));
}

// The reverse of put_register. Width 4 replaces bits 32-63 only and leaves the upper half of the
// register.
template <unsigned Width>
void get_register(const uint8_t *in, unsigned r) {
    if (Width == 4)
        set_low_word(r, load_be32(in));
    else
        set_register(r, load_be64(in));
}

// Compares the storage operand with the R1 side as byte images. On equality the R3 side goes to
// storage with cc 0; otherwise the storage contents go into the R1 side with cc 1.
template <unsigned Width, bool Pair>
struct compare_and_swap {
    template <instruction_format F>
    static interpreter_exception_code run(const decoded_instruction &d) {
        rs_fields f = operands<F>(d);
        // The operand length n is 4, 8 or 16, which is also the largest size the buffers below
        // must hold.
        constexpr unsigned parts = Pair ? 2 : 1, n = Width * parts;
        // Both register numbers must be even, because each names a pair; the OR catches an odd one
        // in either place.
        if (Pair && ((f.r1 | f.r3) & 1)) return EXC_SPECIFICATION;
        // The operand must lie on a multiple of its own length. Since n is a power of two, n - 1
        // masks the offset: for CDS n is 8, and address 0x1004 is refused because the remainder is
        // 4.
        if (f.address & (n - 1)) return EXC_SPECIFICATION;
        uint8_t current[16], expected[16];
        if (interpreter_exception_code code = fetch_storage(f.address, f.b2, n, current)) return code;
        for (unsigned p = 0; p < parts; ++p) put_register<Width>(expected + Width * p, f.r1 + p);
        if (std::memcmp(current, expected, n) == 0) {
            uint8_t replacement[16];
            for (unsigned p = 0; p < parts; ++p) put_register<Width>(replacement + Width * p, f.r3 + p);
            // The cc is set only once the store has succeeded, so a failing store leaves both the
            // cc and the registers unchanged.
            if (interpreter_exception_code code = store_storage(f.address, f.b2, n, replacement)) return code;
            cpu.psw.cc = 0;
            return EXC_NONE;
        }
        // On a mismatch the program gets the value that storage held, so that it can work out a
        // new replacement and try again without a separate load.
        for (unsigned p = 0; p < parts; ++p) get_register<Width>(current + Width * p, f.r1 + p);
        cpu.psw.cc = 1;
        return EXC_NONE;
    }
};

// ---- Load and store multiple. Kind selects the registers and their part.

enum class part {
    low,
    high,
    whole,
    access,
    control_low,
    control_whole
};

// Storage bytes per register. It sets the spacing in the buffers and also the alignment that
// multiple_checks asks for.
template <part Part>
constexpr unsigned part_width = (Part == part::whole || Part == part::control_whole) ? 8 : 4;

template <part Part>
void load_part(unsigned r, const uint8_t *in) {
    switch (Part) {
    case part::low: set_low_word(r, load_be32(in)); break;
    case part::high: set_high_word(r, load_be32(in)); break;
    case part::whole: set_register(r, load_be64(in)); break;
    case part::access: cpu.ar[r] = load_be32(in); break;
#if ARCH_LEVEL == 2
    // LCTL supplies 32 bits, so the upper half of the 64-bit control register has to be carried
    // over.
    case part::control_low: cpu.cr[r] = (cpu.cr[r] & 0xFFFFFFFF00000000ull) | load_be32(in); break;
    case part::control_whole: cpu.cr[r] = load_be64(in); break;
#else
    case part::control_low: cpu.cr[r] = load_be32(in); break;
    // Nothing to do here: the only row that loads this part, LCTLG, is a LEVEL_2 one. The case
    // keeps the switch complete.
    case part::control_whole: break;
#endif
    }
}

template <part Part>
void store_part(unsigned r, uint8_t *out) {
    switch (Part) {
    case part::low: store_be32(out, low_word(r)); break;
    case part::high: store_be32(out, high_word(r)); break;
    case part::whole: store_be64(out, uint64_t(cpu.gr[r])); break;
    case part::access: store_be32(out, cpu.ar[r]); break;
    case part::control_low: store_be32(out, uint32_t(cpu.cr[r])); break;
    case part::control_whole: store_be64(out, uint64_t(cpu.cr[r])); break;
    }
}

// The privilege test comes first, so a problem-state program gets the privileged-operation
// exception even when its address is misaligned too. Alignment is required for access and control
// registers only: 0x1004 will do for LCTL, which needs a multiple of 4, but not for LCTLG, which
// needs 8. General registers may be loaded from and stored at any address.
template <part Part>
interpreter_exception_code multiple_checks(addr_t address) {
    constexpr bool control = Part == part::control_low || Part == part::control_whole;
    if (control && problem_state()) return EXC_PRIVILEGED_OPERATION;
    if ((control || Part == part::access) && (address & (part_width<Part> - 1))) return EXC_SPECIFICATION;
    return EXC_NONE;
}

// The complete operand is fetched into a buffer before the first register changes, so in the
// general path an access exception leaves every register as it was.
template <part Part>
struct load_multiple {
    template <instruction_format F>
    static interpreter_exception_code run(const decoded_instruction &d) {
        rs_fields f = operands<F>(d);
        if (interpreter_exception_code code = multiple_checks<Part>(f.address)) return code;
        constexpr unsigned width = part_width<Part>;
        // A range of one access register needs no buffer, so the word is fetched straight into
        // place.
        if (Part == part::access && f.r1 == f.r3) return fetch_fullword(f.address, f.b2, &cpu.ar[f.r1]);
        unsigned count = register_count(f.r1, f.r3);
        // Sized for the largest range, all 16 registers.
        uint8_t buffer[16 * width];
        if (interpreter_exception_code code = fetch_storage(f.address, f.b2, width * count, buffer)) return code;
        // Register numbers wrap after 15. With R1 14 and R3 1 the count is 4, and the registers
        // are filled in the order 14, 15, 0, 1.
        for (unsigned k = 0; k < count; ++k) load_part<Part>((f.r1 + k) & 15u, buffer + width * k);
        return EXC_NONE;
    }
};

// The counterpart of load_multiple, with the same checks and the same wrapping order. The
// registers are gathered first and then handed over in a single store call.
template <part Part>
struct store_multiple {
    template <instruction_format F>
    static interpreter_exception_code run(const decoded_instruction &d) {
        rs_fields f = operands<F>(d);
        if (interpreter_exception_code code = multiple_checks<Part>(f.address)) return code;
        constexpr unsigned width = part_width<Part>;
        if (Part == part::access && f.r1 == f.r3) return store_fullword(f.address, f.b2, cpu.ar[f.r1]);
        unsigned count = register_count(f.r1, f.r3);
        uint8_t buffer[16 * width];
        for (unsigned k = 0; k < count; ++k) store_part<Part>((f.r1 + k) & 15u, buffer + width * k);
        return store_storage(f.address, f.b2, width * count, buffer);
    }
};

// ---- Shifts and rotates. The amount is the low six bits of D2 plus bits 32-63 of B2.

unsigned shift_amount(const rs_fields &f) { return unsigned(uint32_t(f.address)) & 63u; }

// Left arithmetic shift one bit at a time: the sign stays, a bit unlike it leaving next to the
// sign is an overflow.
template <typename U>
interpreter_exception_code shift_left_arithmetic(U value, unsigned amount, U *out) {
    constexpr U sign = U(1) << (sizeof(U) * 8 - 1);
    bool overflow = false;
    for (unsigned i = 0; i < amount; ++i) {
        // The XOR puts the sign bit next to its right-hand neighbour; if they differ, a
        // significant bit is about to be lost. For a 32-bit 0x40000000 shifted by 1 the neighbour
        // is 1 and the sign 0, so overflow is noted and the result is 0. The loop still runs to
        // the end, as the result is wanted either way.
        if (((value << 1) ^ value) & sign) overflow = true;
        value = U((value & sign) | ((value << 1) & ~sign));
    }
    *out = value;
    // The result is already in *out at this point, so the caller has it even when overflow is
    // reported.
    if (overflow) return fixed_overflow();
    cpu.psw.cc = signed_result_cc(std::make_signed_t<U>(value));
    return EXC_NONE;
}

enum shift_kind {
    SHIFT_LEFT_LOGICAL,
    SHIFT_RIGHT_LOGICAL,
    SHIFT_LEFT_ARITHMETIC,
    SHIFT_RIGHT_ARITHMETIC,
    ROTATE_LEFT
};

// A value of U's width shifted or rotated by n bits (0-63); the arithmetic shifts set the cc.
template <shift_kind Kind, typename U>
interpreter_exception_code shifted(U value, unsigned n, U *out) {
    constexpr unsigned bits = 8 * sizeof(U);
    using S = std::make_signed_t<U>;
    switch (Kind) {
    // The amount can reach 63 even for a 32-bit value, and C++ leaves a shift by the full width or
    // more undefined. All bits are gone by then, so the answer is 0.
    case SHIFT_LEFT_LOGICAL: *out = n >= bits ? 0 : U(value << n); return EXC_NONE;
    case SHIFT_RIGHT_LOGICAL: *out = n >= bits ? 0 : U(value >> n); return EXC_NONE;
    case SHIFT_LEFT_ARITHMETIC: return shift_left_arithmetic(value, n, out);
    case SHIFT_RIGHT_ARITHMETIC: {
        // Amounts past the width are cut to bits - 1, which leaves nothing but copies of the sign.
        // A 32-bit value shifted by 40 is shifted by 31 and ends as 0 or -1.
        S result = S(value) >> (n >= bits ? bits - 1 : n);
        *out = U(result);
        cpu.psw.cc = signed_result_cc(result);
        return EXC_NONE;
    }
    default:
        // A rotation repeats after the full width, so 32-bit 0x12345678 rotated by 40 is rotated
        // by 8 and gives 0x34567812. Zero is handled apart, because value >> bits would be
        // undefined.
        n &= bits - 1;
        *out = n ? U((value << n) | (value >> (bits - n))) : value;
        return EXC_NONE;
    }
}

// What a shift works on: a part of R1 in place; R3's part into R1's (the RSY forms); or bits
// 32-63 of the even-odd pair R1 (high) and R1+1 (low) as one 64-bit value.
template <typename Part, bool FromR3>
struct register_operand {
    using type = part_t<Part>;
    // Read by shift to decide whether R1 must be even.
    static constexpr bool pair = false;
    static type get(const rs_fields &f) { return Part::get(FromR3 ? f.r3 : f.r1); }
    static void set(const rs_fields &f, type value) { Part::set(f.r1, value); }
};
template <typename Part>
using in_r1 = register_operand<Part, false>;
template <typename Part>
using r3_into_r1 = register_operand<Part, true>;

// Joins the two low words so that bits cross from one register to the other. With 1 in R1 and
// 0x80000000 in R1+1, a left shift by 1 gives 3 and 0. The upper halves of both registers are not
// touched.
struct in_pair {
    using type = uint64_t;
    static constexpr bool pair = true;
    static type get(const rs_fields &f) { return (uint64_t(low_word(f.r1)) << 32) | low_word(f.r1 + 1); }
    static void set(const rs_fields &f, type value) {
        set_low_word(f.r1, uint32_t(value >> 32));
        set_low_word(f.r1 + 1, uint32_t(value));
    }
};

// Ties together an operand, which says where the value comes from and goes to, and a shift kind.
// The second-operand address is not used to reach storage; shift_amount takes the amount from it.
template <typename Operand, shift_kind Kind>
struct shift {
    template <instruction_format F>
    static interpreter_exception_code run(const decoded_instruction &d) {
        rs_fields f = operands<F>(d);
        if (Operand::pair && (f.r1 & 1)) return EXC_SPECIFICATION;
        typename Operand::type result;
        interpreter_exception_code code = shifted<Kind>(Operand::get(f), shift_amount(f), &result);
        // Written back before the code is looked at, because an arithmetic left shift that
        // overflows still delivers its result. Each branch of shifted sets result, so it is never
        // stored unset.
        Operand::set(f, result);
        return code;
    }
};

// ---- Extended long moves and compares. Lengths are whole registers in 64-bit mode, else
// bits 32-63, and are written back the same way.

template <unsigned Unit>
struct move_long_extended {
    template <instruction_format F>
    static interpreter_exception_code run(const decoded_instruction &d) {
        rs_fields f = operands<F>(d);
        // The padding character is the low end of the second-operand address, one byte or two
        // according to Unit; nothing is fetched from that address.
        uint32_t pad = uint32_t(f.address) & (Unit == 1 ? 0xFFu : 0xFFFFu);
        if ((f.r1 | f.r3) & 1) return EXC_SPECIFICATION;
        // Each even register holds an address and the odd one after it a length. move_long gets
        // the register numbers of the addresses and pointers to the local copies of the lengths.
        uint64_t l1 = length_register(f.r1 + 1), l2 = length_register(f.r3 + 1);
        // With two-byte characters an odd length would split one, so both lengths must be even.
        if (Unit == 2 && ((l1 | l2) & 1)) return EXC_SPECIFICATION;
        // Worked out from the original lengths, before move_long counts them down. For lengths of
        // 100 and 60 the final cc is 2.
        uint8_t cc = l1 == l2 ? 0 : l1 < l2 ? 1 : 2;
        interpreter_exception_code code = move_long(f.r1, f.r3, &l1, &l2, pad, Unit);
        // If some of the first operand is still to be filled, cc 3 tells the program to issue the
        // instruction again. After an exception the cc stays as it was.
        if (code == 0) cpu.psw.cc = l1 != 0 ? 3 : cc;
        // The lengths are written back after an exception as well, so that the registers show how
        // far the move got.
        set_length_register(f.r1 + 1, l1);
        set_length_register(f.r3 + 1, l2);
        return code;
    }
};

// Takes its padding and register pairs as move_long_extended does. The cc is not set here but left
// to compare_long, and the remaining lengths are written back whatever code it returns.
template <unsigned Unit>
struct compare_long_extended {
    template <instruction_format F>
    static interpreter_exception_code run(const decoded_instruction &d) {
        rs_fields f = operands<F>(d);
        uint32_t pad = uint32_t(f.address) & (Unit == 1 ? 0xFFu : 0xFFFFu);
        if ((f.r1 | f.r3) & 1) return EXC_SPECIFICATION;
        // Only the lowest bit counts, and it is the same in either addressing mode, so the raw
        // registers can be tested before the lengths are extracted.
        if (Unit == 2 && ((cpu.gr[f.r1 + 1] | cpu.gr[f.r3 + 1]) & 1)) return EXC_SPECIFICATION;
        uint64_t l1 = length_register(f.r1 + 1), l2 = length_register(f.r3 + 1);
        interpreter_exception_code code = compare_long(f.r1, f.r3, &l1, &l2, pad, Unit);
        set_length_register(f.r1 + 1, l1);
        set_length_register(f.r3 + 1, l2);
        return code;
    }
};

// ---- TEST DECIMAL (RSL, decoded as SS): L1 in byte 1, B1 D1 in bytes 2-3, no long displacement.

interpreter_exception_code op_tp(const decoded_instruction &d) {
    const unsigned b1 = d.b1;
    // The length field holds one less than the number of bytes: 0 to 15 stands for 1 to 16, which
    // is why 16 bytes of buffer suffice and n is never zero.
    const uint32_t n = d.r1 + 1u;
    const reg_t address = register_at(d.b1_at) + displacement(d.d1);
    uint8_t bytes[16];
    if (interpreter_exception_code code = fetch_storage(address, b1, n, bytes)) return code;
    bool digit_error = false;
    // Each byte but the last holds two digits, and a half above 9 is not a digit. One error
    // settles the question, so the loop stops there.
    for (uint32_t k = 0; k + 1 < n && !digit_error; ++k) digit_error = (bytes[k] >> 4) > 9 || (bytes[k] & 15) > 9;
    uint8_t last = bytes[n - 1];
    // The last byte has a digit on the left and the sign on the right. Signs are the codes 10 to
    // 15, so a value of 9 or less there is a sign error.
    if ((last >> 4) > 9) digit_error = true;
    bool sign_error = (last & 15) <= 9;
    // The two findings add up to the cc: 1 for a bad sign, 2 for a bad digit, 3 for both. The
    // bytes 0x12 0x3C give 0, and 0x1A 0x35 give 3.
    cpu.psw.cc = uint8_t((digit_error ? 2 : 0) + (sign_error ? 1 : 0));
    return EXC_NONE;
}

// A row picks the body, the register part and the format, so long-displacement forms such as CSY
// or STMY share their body with CS and STM and differ in the format alone. The older shifts work
// in place through in_r1 or in_pair, while the RSY ones use r3_into_r1 and leave R3 intact unless
// it is also R1. TP bypasses the body wrapper, since op_tp reads the decoded fields itself.
const instruction_row rows[] = {
    {0x86, "BXH", LEVELS_ALL, body<FMT_RS, branch_on_index<gr_low, true>>},
    {0x87, "BXLE", LEVELS_ALL, body<FMT_RS, branch_on_index<gr_low, false>>},
    {0x88, "SRL", LEVELS_ALL, body<FMT_RS, shift<in_r1<gr_low>, SHIFT_RIGHT_LOGICAL>>},
    {0x89, "SLL", LEVELS_ALL, body<FMT_RS, shift<in_r1<gr_low>, SHIFT_LEFT_LOGICAL>>},
    {0x8A, "SRA", LEVELS_ALL, body<FMT_RS, shift<in_r1<gr_low>, SHIFT_RIGHT_ARITHMETIC>>},
    {0x8B, "SLA", LEVELS_ALL, body<FMT_RS, shift<in_r1<gr_low>, SHIFT_LEFT_ARITHMETIC>>},
    {0x8C, "SRDL", LEVELS_ALL, body<FMT_RS, shift<in_pair, SHIFT_RIGHT_LOGICAL>>},
    {0x8D, "SLDL", LEVELS_ALL, body<FMT_RS, shift<in_pair, SHIFT_LEFT_LOGICAL>>},
    {0x8E, "SRDA", LEVELS_ALL, body<FMT_RS, shift<in_pair, SHIFT_RIGHT_ARITHMETIC>>},
    {0x8F, "SLDA", LEVELS_ALL, body<FMT_RS, shift<in_pair, SHIFT_LEFT_ARITHMETIC>>},
    {0x90, "STM", LEVELS_ALL, body<FMT_RS, store_multiple<part::low>>},
    {0x98, "LM", LEVELS_ALL, body<FMT_RS, load_multiple<part::low>>},
    {0x9A, "LAM", LEVELS_ALL, body<FMT_RS, load_multiple<part::access>>},
    {0x9B, "STAM", LEVELS_ALL, body<FMT_RS, store_multiple<part::access>>},
    {0xA8, "MVCLE", LEVELS_ALL, body<FMT_RS, move_long_extended<1>>},
    {0xA9, "CLCLE", LEVELS_ALL, body<FMT_RS, compare_long_extended<1>>},
    {0xB6, "STCTL", LEVELS_ALL, body<FMT_RS, store_multiple<part::control_low>>},
    {0xB7, "LCTL", LEVELS_ALL, body<FMT_RS, load_multiple<part::control_low>>},
    {0xBA, "CS", LEVELS_ALL, body<FMT_RS, compare_and_swap<4, false>>},
    {0xBB, "CDS", LEVELS_ALL, body<FMT_RS, compare_and_swap<4, true>>},
    {0xBD, "CLM", LEVELS_ALL, body<FMT_RS, op_clm<gr_low>>},
    {0xBE, "STCM", LEVELS_ALL, body<FMT_RS, op_stcm<gr_low>>},
    {0xBF, "ICM", LEVELS_ALL, body<FMT_RS, op_icm<gr_low>>},
    {0xEB1D, "RLL", LEVELS_ALL, body<FMT_RSY, shift<r3_into_r1<gr_low>, ROTATE_LEFT>>},
    {0xEB8E, "MVCLU", LEVELS_ALL, body<FMT_RSY, move_long_extended<2>>},
    {0xEB8F, "CLCLU", LEVELS_ALL, body<FMT_RSY, compare_long_extended<2>>},
    {0xEBC0, "TP", LEVELS_ALL, {FMT_SS2, op_tp}},
    {0xEB04, "LMG", LEVEL_2, body<FMT_RSY, load_multiple<part::whole>>},
    {0xEB0A, "SRAG", LEVEL_2, body<FMT_RSY, shift<r3_into_r1<gr_whole>, SHIFT_RIGHT_ARITHMETIC>>},
    {0xEB0B, "SLAG", LEVEL_2, body<FMT_RSY, shift<r3_into_r1<gr_whole>, SHIFT_LEFT_ARITHMETIC>>},
    {0xEB0C, "SRLG", LEVEL_2, body<FMT_RSY, shift<r3_into_r1<gr_whole>, SHIFT_RIGHT_LOGICAL>>},
    {0xEB0D, "SLLG", LEVEL_2, body<FMT_RSY, shift<r3_into_r1<gr_whole>, SHIFT_LEFT_LOGICAL>>},
    {0xEB14, "CSY", LEVEL_2, body<FMT_RSY, compare_and_swap<4, false>>},
    {0xEB1C, "RLLG", LEVEL_2, body<FMT_RSY, shift<r3_into_r1<gr_whole>, ROTATE_LEFT>>},
    {0xEB20, "CLMH", LEVEL_2, body<FMT_RSY, op_clm<gr_high>>},
    {0xEB21, "CLMY", LEVEL_2, body<FMT_RSY, op_clm<gr_low>>},
    {0xEB24, "STMG", LEVEL_2, body<FMT_RSY, store_multiple<part::whole>>},
    {0xEB25, "STCTG", LEVEL_2, body<FMT_RSY, store_multiple<part::control_whole>>},
    {0xEB26, "STMH", LEVEL_2, body<FMT_RSY, store_multiple<part::high>>},
    {0xEB2C, "STCMH", LEVEL_2, body<FMT_RSY, op_stcm<gr_high>>},
    {0xEB2D, "STCMY", LEVEL_2, body<FMT_RSY, op_stcm<gr_low>>},
    {0xEB2F, "LCTLG", LEVEL_2, body<FMT_RSY, load_multiple<part::control_whole>>},
    {0xEB30, "CSG", LEVEL_2, body<FMT_RSY, compare_and_swap<8, false>>},
    {0xEB31, "CDSY", LEVEL_2, body<FMT_RSY, compare_and_swap<4, true>>},
    {0xEB3E, "CDSG", LEVEL_2, body<FMT_RSY, compare_and_swap<8, true>>},
    {0xEB44, "BXHG", LEVEL_2, body<FMT_RSY, branch_on_index<gr_whole, true>>},
    {0xEB45, "BXLEG", LEVEL_2, body<FMT_RSY, branch_on_index<gr_whole, false>>},
    {0xEB80, "ICMH", LEVEL_2, body<FMT_RSY, op_icm<gr_high>>},
    {0xEB81, "ICMY", LEVEL_2, body<FMT_RSY, op_icm<gr_low>>},
    {0xEB90, "STMY", LEVEL_2, body<FMT_RSY, store_multiple<part::low>>},
    {0xEB96, "LMH", LEVEL_2, body<FMT_RSY, load_multiple<part::high>>},
    {0xEB98, "LMY", LEVEL_2, body<FMT_RSY, load_multiple<part::low>>},
    {0xEB9A, "LAMY", LEVEL_2, body<FMT_RSY, load_multiple<part::access>>},
    {0xEB9B, "STAMY", LEVEL_2, body<FMT_RSY, store_multiple<part::access>>},
};

}  // namespace

// As with the RRE group, extern is needed because a const object would otherwise be private to
// this source file.
extern const instruction_group rs_instructions{rows};
