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
#include "runtime/big_endian.h"

namespace {

constexpr auto RS = decode_rs;
constexpr auto RSY = decode_rsy;

// Registers R1 to R3, wrapping from 15 to 0.
unsigned register_count(unsigned r1, unsigned r3) { return ((r3 - r1) & 15u) + 1; }

bool problem_state() { return cpu.psw.word0 & PSW_PROBLEM_STATE; }

// ---- Branch on index

template <auto Decode, bool High>
interpreter_exception_code branch_on_index_32() {
    rs_fields f = Decode();
    int32_t increment = low_word_signed(f.r3);
    int32_t compare = low_word_signed(f.r3 | 1u);
    int32_t sum = int32_t(uint32_t(low_word_signed(f.r1)) + uint32_t(increment));
    set_low_word(f.r1, uint32_t(sum));
    if (High ? sum > compare : sum <= compare) branch_to(addr_t(f.address));
    return EXC_NONE;
}

#if ARCH_LEVEL == 2
template <bool High>
interpreter_exception_code branch_on_index_64() {
    rs_fields f = decode_rsy();
    int64_t increment = int64_t(cpu.gr[f.r3]);
    int64_t compare = int64_t(cpu.gr[f.r3 | 1u]);
    int64_t sum = int64_t(uint64_t(cpu.gr[f.r1]) + uint64_t(increment));
    cpu.gr[f.r1] = uint64_t(sum);
    if (High ? sum > compare : sum <= compare) branch_to(addr_t(f.address));
    return EXC_NONE;
}
#endif

// ---- Under mask. The register word is bits 32-63, or bits 0-31 for the H forms.

template <bool High>
uint32_t mask_word(unsigned r) {
    return High ? high_word(r) : low_word(r);
}

template <bool High>
void set_mask_word(unsigned r, uint32_t value) {
    if (High)
        set_high_word(r, value);
    else
        set_low_word(r, value);
}

// The register bytes that M3 selects, left to right; returns their number.
template <bool High>
unsigned selected_bytes(unsigned r, unsigned mask, uint8_t *out) {
    uint32_t word = mask_word<High>(r);
    unsigned n = 0;
    for (unsigned k = 0; k < 4; ++k)
        if (mask & (8u >> k)) out[n++] = uint8_t(word >> (24 - 8 * k));
    return n;
}

template <auto Decode, bool High>
interpreter_exception_code op_clm() {
    rs_fields f = Decode();
    uint8_t bytes[4];
    unsigned n = selected_bytes<High>(f.r1, f.r3, bytes);
    for (unsigned k = 0; k < n; ++k) {
        uint8_t byte;
        if (interpreter_exception_code code = fetch_byte(f.address + k, f.b2, &byte)) return code;
        if (byte != bytes[k]) {
            cpu.psw.cc = bytes[k] < byte ? 1 : 2;
            return EXC_NONE;
        }
    }
    cpu.psw.cc = 0;
    return EXC_NONE;
}

template <auto Decode, bool High>
interpreter_exception_code op_icm() {
    rs_fields f = Decode();
    unsigned mask = f.r3;
    if (mask == 0) {
        cpu.psw.cc = 0;
        return EXC_NONE;
    }
    if (mask == 15) {
        uint32_t word;
        if (interpreter_exception_code code = fetch_fullword(f.address, f.b2, &word)) return code;
        set_mask_word<High>(f.r1, word);
        cpu.psw.cc = word == 0 ? 0 : (word & 0x80000000u) ? 1 : 2;
        return EXC_NONE;
    }
    unsigned n = unsigned(__builtin_popcount(mask));
    uint8_t bytes[4];
    // One fetch when the bytes are all there; otherwise byte by byte, so that the bytes before a
    // failing one are inserted.
    bool whole = fetch_storage(f.address, f.b2, n, bytes) == 0;
    uint32_t word = mask_word<High>(f.r1);
    unsigned k = 0;
    bool any = false, first_one = false;
    for (unsigned bit = 0; bit < 4; ++bit) {
        if (!(mask & (8u >> bit))) continue;
        if (!whole) {
            if (interpreter_exception_code code = fetch_byte(f.address + k, f.b2, &bytes[k])) return code;
        }
        unsigned shift = 24 - 8 * bit;
        word = (word & ~(0xFFu << shift)) | (uint32_t(bytes[k]) << shift);
        if (!whole) set_mask_word<High>(f.r1, word);
        if (k == 0) first_one = bytes[0] & 0x80;
        any |= bytes[k] != 0;
        ++k;
    }
    set_mask_word<High>(f.r1, word);
    cpu.psw.cc = !any ? 0 : first_one ? 1 : 2;
    return EXC_NONE;
}

template <auto Decode, bool High>
interpreter_exception_code op_stcm() {
    rs_fields f = Decode();
    uint8_t bytes[4];
    unsigned n = selected_bytes<High>(f.r1, f.r3, bytes);
    if (n == 0) return EXC_NONE;
    return store_storage(f.address, f.b2, n, bytes);
}

// ---- Compare and swap. Width 4 uses bits 32-63 of the registers, width 8 the whole registers;
// Pair uses R1, R1+1 and R3, R3+1.

template <unsigned Width>
void put_register(uint8_t *out, unsigned r) {
    if (Width == 4)
        store_be32(out, low_word(r));
    else
        store_be64(out, uint64_t(cpu.gr[r]));
}

template <unsigned Width>
void get_register(const uint8_t *in, unsigned r) {
    if (Width == 4)
        set_low_word(r, load_be32(in));
    else
        set_register(r, load_be64(in));
}

template <auto Decode, unsigned Width, bool Pair>
interpreter_exception_code compare_and_swap() {
    rs_fields f = Decode();
    constexpr unsigned parts = Pair ? 2 : 1, n = Width * parts;
    if (Pair && ((f.r1 | f.r3) & 1)) return EXC_SPECIFICATION;
    if (f.address & (n - 1)) return EXC_SPECIFICATION;
    uint8_t current[16], expected[16];
    if (interpreter_exception_code code = fetch_storage(f.address, f.b2, n, current)) return code;
    for (unsigned p = 0; p < parts; ++p) put_register<Width>(expected + Width * p, f.r1 + p);
    if (std::memcmp(current, expected, n) == 0) {
        uint8_t replacement[16];
        for (unsigned p = 0; p < parts; ++p) put_register<Width>(replacement + Width * p, f.r3 + p);
        if (interpreter_exception_code code = store_storage(f.address, f.b2, n, replacement)) return code;
        cpu.psw.cc = 0;
        return EXC_NONE;
    }
    for (unsigned p = 0; p < parts; ++p) get_register<Width>(current + Width * p, f.r1 + p);
    cpu.psw.cc = 1;
    return EXC_NONE;
}

// ---- Load and store multiple. Kind selects the registers and their part.

enum class part {
    low,
    high,
    whole,
    access,
    control_low,
    control_whole
};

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
    case part::control_low: cpu.cr[r] = (cpu.cr[r] & 0xFFFFFFFF00000000ull) | load_be32(in); break;
    case part::control_whole: cpu.cr[r] = load_be64(in); break;
#else
    case part::control_low: cpu.cr[r] = load_be32(in); break;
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

template <part Part>
interpreter_exception_code multiple_checks(addr_t address) {
    constexpr bool control = Part == part::control_low || Part == part::control_whole;
    if (control && problem_state()) return EXC_PRIVILEGED_OPERATION;
    if ((control || Part == part::access) && (address & (part_width<Part> - 1))) return EXC_SPECIFICATION;
    return EXC_NONE;
}

template <auto Decode, part Part>
interpreter_exception_code load_multiple() {
    rs_fields f = Decode();
    if (interpreter_exception_code code = multiple_checks<Part>(f.address)) return code;
    constexpr unsigned width = part_width<Part>;
    if (Part == part::access && f.r1 == f.r3) return fetch_fullword(f.address, f.b2, &cpu.ar[f.r1]);
    unsigned count = register_count(f.r1, f.r3);
    uint8_t buffer[16 * width];
    if (interpreter_exception_code code = fetch_storage(f.address, f.b2, width * count, buffer)) return code;
    for (unsigned k = 0; k < count; ++k) load_part<Part>((f.r1 + k) & 15u, buffer + width * k);
    return EXC_NONE;
}

template <auto Decode, part Part>
interpreter_exception_code store_multiple() {
    rs_fields f = Decode();
    if (interpreter_exception_code code = multiple_checks<Part>(f.address)) return code;
    constexpr unsigned width = part_width<Part>;
    if (Part == part::access && f.r1 == f.r3) return store_fullword(f.address, f.b2, cpu.ar[f.r1]);
    unsigned count = register_count(f.r1, f.r3);
    uint8_t buffer[16 * width];
    for (unsigned k = 0; k < count; ++k) store_part<Part>((f.r1 + k) & 15u, buffer + width * k);
    return store_storage(f.address, f.b2, width * count, buffer);
}

// ---- Shifts and rotates. The amount is the low six bits of D2 plus bits 32-63 of B2.

template <auto Decode>
unsigned shift_amount() {
    rs_fields f = Decode();
    return unsigned(uint32_t(f.address)) & 63u;  // D2 + B2: the low bits of the sum
}

template <typename T>
uint8_t signed_cc(T value) {
    return value == 0 ? 0 : value < 0 ? 1 : 2;
}

// Left arithmetic shift one bit at a time: the sign stays, a bit unlike it leaving next to the
// sign is an overflow.
template <typename U>
interpreter_exception_code shift_left_arithmetic(U value, unsigned amount, U *out) {
    constexpr U sign = U(1) << (sizeof(U) * 8 - 1);
    bool overflow = false;
    for (unsigned i = 0; i < amount; ++i) {
        if (((value << 1) ^ value) & sign) overflow = true;
        value = U((value & sign) | ((value << 1) & ~sign));
    }
    *out = value;
    if (overflow) {
        cpu.psw.cc = 3;
        return (cpu.psw.word0 & PSW_FIXED_OVERFLOW_MASK) ? EXC_FIXED_OVERFLOW : EXC_NONE;
    }
    cpu.psw.cc = signed_cc(std::make_signed_t<U>(value));
    return EXC_NONE;
}

interpreter_exception_code op_sll() {
    rs_fields f = decode_rs();
    unsigned n = shift_amount<RS>();
    set_low_word(f.r1, n >= 32 ? 0 : low_word(f.r1) << n);
    return EXC_NONE;
}

interpreter_exception_code op_srl() {
    rs_fields f = decode_rs();
    unsigned n = shift_amount<RS>();
    set_low_word(f.r1, n >= 32 ? 0 : low_word(f.r1) >> n);
    return EXC_NONE;
}

interpreter_exception_code op_sla() {
    rs_fields f = decode_rs();
    uint32_t result;
    interpreter_exception_code code = shift_left_arithmetic<uint32_t>(low_word(f.r1), shift_amount<RS>(), &result);
    set_low_word(f.r1, result);
    return code;
}

interpreter_exception_code op_sra() {
    rs_fields f = decode_rs();
    unsigned n = shift_amount<RS>();
    int32_t result = low_word_signed(f.r1) >> (n > 31 ? 31 : n);
    set_low_word(f.r1, uint32_t(result));
    cpu.psw.cc = signed_cc(result);
    return EXC_NONE;
}

// Double shifts: bits 32-63 of R1 (high) and R1+1 (low) as one 64-bit value.
uint64_t pair_value(unsigned r1) { return (uint64_t(low_word(r1)) << 32) | low_word(r1 + 1); }
void set_pair_value(unsigned r1, uint64_t value) {
    set_low_word(r1, uint32_t(value >> 32));
    set_low_word(r1 + 1, uint32_t(value));
}

template <int Kind>  // 0 SLDL, 1 SRDL, 2 SLDA, 3 SRDA
interpreter_exception_code double_shift() {
    rs_fields f = decode_rs();
    if (f.r1 & 1) return EXC_SPECIFICATION;
    unsigned n = shift_amount<RS>();
    uint64_t value = pair_value(f.r1), result;
    interpreter_exception_code code = EXC_NONE;
    switch (Kind) {
    case 0: result = value << n; break;
    case 1: result = value >> n; break;
    case 2: code = shift_left_arithmetic<uint64_t>(value, n, &result); break;
    default:
        result = uint64_t(int64_t(value) >> n);
        cpu.psw.cc = signed_cc(int64_t(result));
        break;
    }
    set_pair_value(f.r1, result);
    return code;
}

#if ARCH_LEVEL == 2
template <int Kind>  // 0 SLLG, 1 SRLG, 2 SLAG, 3 SRAG
interpreter_exception_code shift_64() {
    rs_fields f = decode_rsy();
    unsigned n = shift_amount<RSY>();
    uint64_t value = cpu.gr[f.r3], result;
    interpreter_exception_code code = EXC_NONE;
    switch (Kind) {
    case 0: result = value << n; break;
    case 1: result = value >> n; break;
    case 2: code = shift_left_arithmetic<uint64_t>(value, n, &result); break;
    default:
        result = uint64_t(int64_t(value) >> n);
        cpu.psw.cc = signed_cc(int64_t(result));
        break;
    }
    cpu.gr[f.r1] = result;
    return code;
}

interpreter_exception_code op_rllg() {
    rs_fields f = decode_rsy();
    unsigned n = shift_amount<RSY>();
    uint64_t value = cpu.gr[f.r3];
    cpu.gr[f.r1] = n ? (value << n) | (value >> (64 - n)) : value;
    return EXC_NONE;
}
#endif

interpreter_exception_code op_rll() {
    rs_fields f = decode_rsy();
    unsigned n = shift_amount<RSY>() & 31u;
    uint32_t value = low_word(f.r3);
    set_low_word(f.r1, n ? (value << n) | (value >> (32 - n)) : value);
    return EXC_NONE;
}

// ---- Extended long moves and compares. Lengths are whole registers in 64-bit mode, else
// bits 32-63, and are written back the same way.

uint64_t length_register(unsigned r) { return in_64bit_mode() ? uint64_t(cpu.gr[r]) : uint64_t(low_word(r)); }
void set_length_register(unsigned r, uint64_t value) {
    if (in_64bit_mode())
        set_register(r, value);
    else
        set_low_word(r, uint32_t(value));
}

template <auto Decode, unsigned Unit>
interpreter_exception_code move_long_extended() {
    rs_fields f = Decode();
    uint32_t pad = uint32_t(f.address) & (Unit == 1 ? 0xFFu : 0xFFFFu);
    if ((f.r1 | f.r3) & 1) return EXC_SPECIFICATION;
    uint64_t l1 = length_register(f.r1 + 1), l2 = length_register(f.r3 + 1);
    if (Unit == 2 && ((l1 | l2) & 1)) return EXC_SPECIFICATION;
    uint8_t cc = l1 == l2 ? 0 : l1 < l2 ? 1 : 2;
    interpreter_exception_code code = move_long(f.r1, f.r3, &l1, &l2, pad, Unit);
    if (code == 0) cpu.psw.cc = l1 != 0 ? 3 : cc;
    set_length_register(f.r1 + 1, l1);
    set_length_register(f.r3 + 1, l2);
    return code;
}

template <auto Decode, unsigned Unit>
interpreter_exception_code compare_long_extended() {
    rs_fields f = Decode();
    uint32_t pad = uint32_t(f.address) & (Unit == 1 ? 0xFFu : 0xFFFFu);
    if ((f.r1 | f.r3) & 1) return EXC_SPECIFICATION;
    if (Unit == 2 && ((cpu.gr[f.r1 + 1] | cpu.gr[f.r3 + 1]) & 1)) return EXC_SPECIFICATION;
    uint64_t l1 = length_register(f.r1 + 1), l2 = length_register(f.r3 + 1);
    interpreter_exception_code code = compare_long(f.r1, f.r3, &l1, &l2, pad, Unit);
    set_length_register(f.r1 + 1, l1);
    set_length_register(f.r3 + 1, l2);
    return code;
}

// ---- TEST DECIMAL (RSL): L1 in byte 1, B1 D1 in bytes 2-3, no long displacement.

interpreter_exception_code op_tp() {
    const uint8_t *i = cpu.instruction;
    unsigned b1 = i[2] >> 4;
    uint32_t n = (i[1] >> 4) + 1u;
    reg_t address = base_value(b1) + (((i[2] & 15u) << 8) | i[3]);
    uint8_t bytes[16];
    if (interpreter_exception_code code = fetch_storage(address, b1, n, bytes)) return code;
    bool digit_error = false;
    for (uint32_t k = 0; k + 1 < n && !digit_error; ++k) digit_error = (bytes[k] >> 4) > 9 || (bytes[k] & 15) > 9;
    uint8_t last = bytes[n - 1];
    if ((last >> 4) > 9) digit_error = true;
    bool sign_error = (last & 15) <= 9;
    cpu.psw.cc = uint8_t((digit_error ? 2 : 0) + (sign_error ? 1 : 0));
    return EXC_NONE;
}

// Level-2 rows stay in the mnemonic table of the lower builds without a handler.
#if ARCH_LEVEL == 2
#define LEVEL_2_HANDLER(...) __VA_ARGS__
#else
#define LEVEL_2_HANDLER(...) nullptr
#endif

const instruction_row rows[] = {
    {0x86, FMT_RS, "BXH", LEVELS_ALL, branch_on_index_32<RS, true>},
    {0x87, FMT_RS, "BXLE", LEVELS_ALL, branch_on_index_32<RS, false>},
    {0x88, FMT_RS, "SRL", LEVELS_ALL, op_srl},
    {0x89, FMT_RS, "SLL", LEVELS_ALL, op_sll},
    {0x8A, FMT_RS, "SRA", LEVELS_ALL, op_sra},
    {0x8B, FMT_RS, "SLA", LEVELS_ALL, op_sla},
    {0x8C, FMT_RS, "SRDL", LEVELS_ALL, double_shift<1>},
    {0x8D, FMT_RS, "SLDL", LEVELS_ALL, double_shift<0>},
    {0x8E, FMT_RS, "SRDA", LEVELS_ALL, double_shift<3>},
    {0x8F, FMT_RS, "SLDA", LEVELS_ALL, double_shift<2>},
    {0x90, FMT_RS, "STM", LEVELS_ALL, store_multiple<RS, part::low>},
    {0x98, FMT_RS, "LM", LEVELS_ALL, load_multiple<RS, part::low>},
    {0x9A, FMT_RS, "LAM", LEVELS_ALL, load_multiple<RS, part::access>},
    {0x9B, FMT_RS, "STAM", LEVELS_ALL, store_multiple<RS, part::access>},
    {0xA8, FMT_RS, "MVCLE", LEVELS_ALL, move_long_extended<RS, 1>},
    {0xA9, FMT_RS, "CLCLE", LEVELS_ALL, compare_long_extended<RS, 1>},
    {0xB6, FMT_RS, "STCTL", LEVELS_ALL, store_multiple<RS, part::control_low>},
    {0xB7, FMT_RS, "LCTL", LEVELS_ALL, load_multiple<RS, part::control_low>},
    {0xBA, FMT_RS, "CS", LEVELS_ALL, compare_and_swap<RS, 4, false>},
    {0xBB, FMT_RS, "CDS", LEVELS_ALL, compare_and_swap<RS, 4, true>},
    {0xBD, FMT_RS, "CLM", LEVELS_ALL, op_clm<RS, false>},
    {0xBE, FMT_RS, "STCM", LEVELS_ALL, op_stcm<RS, false>},
    {0xBF, FMT_RS, "ICM", LEVELS_ALL, op_icm<RS, false>},
    {0xEB1D, FMT_RSY, "RLL", LEVELS_ALL, op_rll},
    {0xEB8E, FMT_RSY, "MVCLU", LEVELS_ALL, move_long_extended<RSY, 2>},
    {0xEB8F, FMT_RSY, "CLCLU", LEVELS_ALL, compare_long_extended<RSY, 2>},
    {0xEBC0, FMT_SS2, "TP", LEVELS_ALL, op_tp},
    {0xEB04, FMT_RSY, "LMG", LEVEL_2, LEVEL_2_HANDLER(load_multiple<RSY, part::whole>)},
    {0xEB0A, FMT_RSY, "SRAG", LEVEL_2, LEVEL_2_HANDLER(shift_64<3>)},
    {0xEB0B, FMT_RSY, "SLAG", LEVEL_2, LEVEL_2_HANDLER(shift_64<2>)},
    {0xEB0C, FMT_RSY, "SRLG", LEVEL_2, LEVEL_2_HANDLER(shift_64<1>)},
    {0xEB0D, FMT_RSY, "SLLG", LEVEL_2, LEVEL_2_HANDLER(shift_64<0>)},
    {0xEB14, FMT_RSY, "CSY", LEVEL_2, LEVEL_2_HANDLER(compare_and_swap<RSY, 4, false>)},
    {0xEB1C, FMT_RSY, "RLLG", LEVEL_2, LEVEL_2_HANDLER(op_rllg)},
    {0xEB20, FMT_RSY, "CLMH", LEVEL_2, LEVEL_2_HANDLER(op_clm<RSY, true>)},
    {0xEB21, FMT_RSY, "CLMY", LEVEL_2, LEVEL_2_HANDLER(op_clm<RSY, false>)},
    {0xEB24, FMT_RSY, "STMG", LEVEL_2, LEVEL_2_HANDLER(store_multiple<RSY, part::whole>)},
    {0xEB25, FMT_RSY, "STCTG", LEVEL_2, LEVEL_2_HANDLER(store_multiple<RSY, part::control_whole>)},
    {0xEB26, FMT_RSY, "STMH", LEVEL_2, LEVEL_2_HANDLER(store_multiple<RSY, part::high>)},
    {0xEB2C, FMT_RSY, "STCMH", LEVEL_2, LEVEL_2_HANDLER(op_stcm<RSY, true>)},
    {0xEB2D, FMT_RSY, "STCMY", LEVEL_2, LEVEL_2_HANDLER(op_stcm<RSY, false>)},
    {0xEB2F, FMT_RSY, "LCTLG", LEVEL_2, LEVEL_2_HANDLER(load_multiple<RSY, part::control_whole>)},
    {0xEB30, FMT_RSY, "CSG", LEVEL_2, LEVEL_2_HANDLER(compare_and_swap<RSY, 8, false>)},
    {0xEB31, FMT_RSY, "CDSY", LEVEL_2, LEVEL_2_HANDLER(compare_and_swap<RSY, 4, true>)},
    {0xEB3E, FMT_RSY, "CDSG", LEVEL_2, LEVEL_2_HANDLER(compare_and_swap<RSY, 8, true>)},
    {0xEB44, FMT_RSY, "BXHG", LEVEL_2, LEVEL_2_HANDLER(branch_on_index_64<true>)},
    {0xEB45, FMT_RSY, "BXLEG", LEVEL_2, LEVEL_2_HANDLER(branch_on_index_64<false>)},
    {0xEB80, FMT_RSY, "ICMH", LEVEL_2, LEVEL_2_HANDLER(op_icm<RSY, true>)},
    {0xEB81, FMT_RSY, "ICMY", LEVEL_2, LEVEL_2_HANDLER(op_icm<RSY, false>)},
    {0xEB90, FMT_RSY, "STMY", LEVEL_2, LEVEL_2_HANDLER(store_multiple<RSY, part::low>)},
    {0xEB96, FMT_RSY, "LMH", LEVEL_2, LEVEL_2_HANDLER(load_multiple<RSY, part::high>)},
    {0xEB98, FMT_RSY, "LMY", LEVEL_2, LEVEL_2_HANDLER(load_multiple<RSY, part::low>)},
    {0xEB9A, FMT_RSY, "LAMY", LEVEL_2, LEVEL_2_HANDLER(load_multiple<RSY, part::access>)},
    {0xEB9B, FMT_RSY, "STAMY", LEVEL_2, LEVEL_2_HANDLER(store_multiple<RSY, part::access>)},
};

}  // namespace

extern const instruction_group rs_instructions{rows};
