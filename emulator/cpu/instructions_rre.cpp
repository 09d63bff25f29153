// The RRE register instructions of the B2 and B9 groups: 64-bit and mixed-width arithmetic,
// compares, loads, logic, multiply and divide, FIND LEFTMOST ONE, the access registers, and the
// PSW and address-space extraction instructions.
#include "emulator/cpu/decode.h"
#include "emulator/cpu/fixed_point.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/cpu/register_arithmetic.h"
#include "emulator/cpu/storage.h"

namespace {

constexpr uint32_t CR0_EXTRACTION_AUTHORITY = 0x08000000;  // CR0 bit 36
constexpr uint32_t CR14_ASN_TRANSLATION = 0x00080000;      // CR14 bit 44

int64_t sign_extended_low(unsigned r) { return int64_t(low_word_signed(r)); }
uint64_t whole(unsigned r) { return uint64_t(cpu.gr[r]); }

// ---- Add and subtract. Operand: the whole R2, or its low word extended.

template <signed_64_routine Routine, bool Sext32>
interpreter_exception_code rre_signed() {
    auto [r1, r2] = decode_rre();
    return signed_64_into<Routine>(r1, Sext32 ? sign_extended_low(r2) : int64_t(whole(r2)));
}

// Carry-in: 0 or 1, or -1 for the carry (or no-borrow) that the cc shows.
template <logical_64_routine Routine, bool Zext32, int Carry>
interpreter_exception_code rre_logical() {
    auto [r1, r2] = decode_rre();
    logical_64_into<Routine>(r1, Zext32 ? uint64_t(low_word(r2)) : whole(r2),
                             Carry < 0 ? carry_from_cc() : uint32_t(Carry));
    return EXC_NONE;
}

template <logical_32_routine Routine>
interpreter_exception_code rre_logical_32_with_carry() {
    auto [r1, r2] = decode_rre();
    logical_32_into<Routine>(r1, low_word(r2), carry_from_cc());
    return EXC_NONE;
}

interpreter_exception_code op_sgr() {
    auto [r1, r2] = decode_rre();
    if (r1 == r2) {
        set_register(r1, 0);
        cpu.psw.cc = 0;
        return EXC_NONE;
    }
    return signed_64_into<subtract_signed_64>(r1, int64_t(whole(r2)));
}

interpreter_exception_code op_slgr() {
    auto [r1, r2] = decode_rre();
    if (r1 == r2) {
        set_register(r1, 0);
        cpu.psw.cc = 2;
        return EXC_NONE;
    }
    logical_64_into<subtract_logical_64>(r1, whole(r2), 1);
    return EXC_NONE;
}

// ---- Compares

template <bool Logical, bool Extend32>
interpreter_exception_code rre_compare() {
    auto [r1, r2] = decode_rre();
    if (Logical)
        set_compare_cc(whole(r1), Extend32 ? uint64_t(low_word(r2)) : whole(r2));
    else
        set_compare_cc(int64_t(whole(r1)), Extend32 ? sign_extended_low(r2) : int64_t(whole(r2)));
    return EXC_NONE;
}

// ---- Loads: Value gives the loaded value from R2; 64-bit results replace R1, 32-bit ones its
// low word.

uint64_t value_whole(unsigned r) { return whole(r); }
uint64_t value_word_signed(unsigned r) { return uint64_t(sign_extended_low(r)); }
uint64_t value_word(unsigned r) { return low_word(r); }
uint64_t value_halfword_signed(unsigned r) { return uint64_t(int64_t(int16_t(cpu.gr[r]))); }
uint64_t value_halfword(unsigned r) { return uint16_t(cpu.gr[r]); }
uint64_t value_byte_signed(unsigned r) { return uint64_t(int64_t(int8_t(cpu.gr[r]))); }
uint64_t value_byte(unsigned r) { return uint8_t(cpu.gr[r]); }
uint64_t value_31_bits(unsigned r) { return low_word(r) & 0x7FFFFFFFu; }

template <uint64_t (*Value)(unsigned), bool Wide, bool SetsCc = false>
interpreter_exception_code rre_load() {
    auto [r1, r2] = decode_rre();
    uint64_t value = Value(r2);
    if (Wide)
        set_register(r1, value);
    else
        set_low_word(r1, uint32_t(value));
    if (SetsCc) cpu.psw.cc = signed_result_cc(int64_t(value));
    return EXC_NONE;
}

constexpr int64_t MOST_NEGATIVE = int64_t(0x8000000000000000ull);

// The most negative value has no complement: R1 := 0 - value through the subtract routine,
// which stores the wrapped value, sets cc 3 and reports the overflow.
interpreter_exception_code negate_most_negative(unsigned r1) {
    uint64_t result;
    interpreter_exception_code code = subtract_signed_64(&result, 0, MOST_NEGATIVE);
    set_register(r1, result);
    return code;
}

template <bool Sext32>
interpreter_exception_code rre_load_complement() {
    auto [r1, r2] = decode_rre();
    int64_t value = Sext32 ? sign_extended_low(r2) : int64_t(whole(r2));
    if (value == MOST_NEGATIVE) return negate_most_negative(r1);
    int64_t result = int64_t(0 - uint64_t(value));
    set_register(r1, uint64_t(result));
    cpu.psw.cc = signed_result_cc(result);
    return EXC_NONE;
}

template <bool Sext32>
interpreter_exception_code rre_load_positive() {
    auto [r1, r2] = decode_rre();
    int64_t value = Sext32 ? sign_extended_low(r2) : int64_t(whole(r2));
    if (value == MOST_NEGATIVE) return negate_most_negative(r1);
    int64_t result = value < 0 ? -value : value;
    set_register(r1, uint64_t(result));
    cpu.psw.cc = result == 0 ? 0 : 2;
    return EXC_NONE;
}

template <bool Sext32>
interpreter_exception_code rre_load_negative() {
    auto [r1, r2] = decode_rre();
    int64_t value = Sext32 ? sign_extended_low(r2) : int64_t(whole(r2));
    int64_t result = value <= 0 ? value : -value;
    set_register(r1, uint64_t(result));
    cpu.psw.cc = result == 0 ? 0 : 1;
    return EXC_NONE;
}

interpreter_exception_code op_lrvr() {
    auto [r1, r2] = decode_rre();
    set_low_word(r1, __builtin_bswap32(low_word(r2)));
    return EXC_NONE;
}

interpreter_exception_code op_lrvgr() {
    auto [r1, r2] = decode_rre();
    set_register(r1, __builtin_bswap64(whole(r2)));
    return EXC_NONE;
}

// ---- Logic

uint64_t and_64(uint64_t a, uint64_t b) { return a & b; }
uint64_t or_64(uint64_t a, uint64_t b) { return a | b; }
uint64_t xor_64(uint64_t a, uint64_t b) { return a ^ b; }

template <uint64_t (*Op)(uint64_t, uint64_t)>
interpreter_exception_code rre_bitwise() {
    auto [r1, r2] = decode_rre();
    set_register(r1, set_bitwise_cc(Op(whole(r1), whole(r2))));
    return EXC_NONE;
}

// ---- Multiply and divide

template <bool Sext32>
interpreter_exception_code rre_multiply_single() {
    auto [r1, r2] = decode_rre();
    uint64_t high, low;
    multiply_signed_64(int64_t(whole(r1)), Sext32 ? sign_extended_low(r2) : int64_t(whole(r2)), &high, &low);
    set_register(r1, low);
    return EXC_NONE;
}

interpreter_exception_code op_msr() {
    auto [r1, r2] = decode_rre();
    set_low_word(r1, uint32_t(int64_t(low_word_signed(r1)) * int64_t(low_word_signed(r2))));
    return EXC_NONE;
}

interpreter_exception_code op_mlgr() {
    auto [r1, r2] = decode_rre();
    if (r1 & 1) return EXC_SPECIFICATION;
    uint64_t high, low;
    multiply_logical_64(whole(r1 + 1), whole(r2), &high, &low);
    set_register(r1, high);
    set_register(r1 + 1, low);
    return EXC_NONE;
}

interpreter_exception_code op_mlr() {
    auto [r1, r2] = decode_rre();
    if (r1 & 1) return EXC_SPECIFICATION;
    uint64_t product = uint64_t(low_word(r1 + 1)) * low_word(r2);
    set_low_word(r1, uint32_t(product >> 32));
    set_low_word(r1 + 1, uint32_t(product));
    return EXC_NONE;
}

interpreter_exception_code op_dlr() {
    auto [r1, r2] = decode_rre();
    if (r1 & 1) return EXC_SPECIFICATION;
    uint32_t remainder, quotient;
    if (interpreter_exception_code code =
            divide_logical_64(&remainder, &quotient, low_word(r1), low_word(r1 + 1), low_word(r2)))
        return code;
    set_low_word(r1, remainder);
    set_low_word(r1 + 1, quotient);
    return EXC_NONE;
}

interpreter_exception_code op_dlgr() {
    auto [r1, r2] = decode_rre();
    if (r1 & 1) return EXC_SPECIFICATION;
    uint64_t remainder, quotient;
    if (interpreter_exception_code code =
            divide_logical_128(&remainder, &quotient, whole(r1), whole(r1 + 1), whole(r2)))
        return code;
    set_register(r1, remainder);
    set_register(r1 + 1, quotient);
    return EXC_NONE;
}

template <bool Sext32>
interpreter_exception_code rre_divide_signed() {
    auto [r1, r2] = decode_rre();
    if (r1 & 1) return EXC_SPECIFICATION;
    uint64_t remainder, quotient;
    if (interpreter_exception_code code = divide_signed_128(&remainder, &quotient, int64_t(whole(r1 + 1)),
                                                            Sext32 ? sign_extended_low(r2) : int64_t(whole(r2))))
        return code;
    set_register(r1, remainder);
    set_register(r1 + 1, quotient);
    return EXC_NONE;
}

// ---- Branch on count, find leftmost one

interpreter_exception_code op_bctgr() {
    auto [r1, r2] = decode_rre();
    uint64_t count = whole(r1) - 1;
    set_register(r1, count);
    if (count != 0 && r2 != 0) branch_to(addr_t(cpu.gr[r2]));
    return EXC_NONE;
}

interpreter_exception_code op_flogr() {
    auto [r1, r2] = decode_rre();
    if (r1 & 1) return EXC_SPECIFICATION;
    uint64_t value = whole(r2);
    if (value == 0) {
        set_register(r1, 64);
        set_register(r1 + 1, 0);
        cpu.psw.cc = 0;
        return EXC_NONE;
    }
    unsigned position = unsigned(__builtin_clzll(value));
    set_register(r1, position);
    set_register(r1 + 1, value & ~(uint64_t(1) << (63 - position)));
    cpu.psw.cc = 2;
    return EXC_NONE;
}

// ---- Access registers

interpreter_exception_code op_cpya() {
    auto [r1, r2] = decode_rre();
    cpu.ar[r1] = cpu.ar[r2];
    return EXC_NONE;
}

interpreter_exception_code op_ear() {
    auto [r1, r2] = decode_rre();
    set_low_word(r1, cpu.ar[r2]);
    return EXC_NONE;
}

interpreter_exception_code op_sar() {
    auto [r1, r2] = decode_rre();
    cpu.ar[r1] = low_word(r2);
    return EXC_NONE;
}

// Only ALETs 0 (primary) and 2 are usable as such; everything else, 1 included, answers 3.
interpreter_exception_code op_tar() {
    uint32_t alet = cpu.ar[decode_rre().r1];
    cpu.psw.cc = alet == 0 ? 0 : alet == 2 ? 1 : 3;
    return EXC_NONE;
}

// ---- PSW and address-space extraction

bool problem_state() { return cpu.psw.word0 & PSW_PROBLEM_STATE; }

bool lacks_extraction_authority() { return problem_state() && !(uint32_t(cpu.cr[0]) & CR0_EXTRACTION_AUTHORITY); }

// R1 bits 32-39 := 00, the cc and the program mask; the rest of R1 stays.
interpreter_exception_code op_ipm() {
    unsigned r1 = decode_rre().r1;
    uint32_t info = (uint32_t(cpu.psw.cc) << 4) | ((cpu.psw.word0 & PSW_PROGRAM_MASK) >> 8);
    set_low_word(r1, (low_word(r1) & 0x00FFFFFFu) | (info << 24));
    return EXC_NONE;
}

interpreter_exception_code op_epsw() {
    auto [r1, r2] = decode_rre();
    uint32_t word0 = (cpu.psw.word0 & ~PSW_CC_MASK) | (uint32_t(cpu.psw.cc) << 12);
    uint32_t word1 = cpu.psw.word1;
#if ARCH_LEVEL == 2
    word0 = (word0 & ~(PSW_BIT12 | 1u)) | (cpu.psw.amode & 1u);
    word1 = (word1 & 0x7FFFFFFFu) | (cpu.psw.amode & 0x80000000u);
#endif
    set_low_word(r1, word0);
    if (r2 != 0) set_low_word(r2, word1);
    return EXC_NONE;
}

interpreter_exception_code op_iac() {
    if (lacks_extraction_authority()) return EXC_PRIVILEGED_OPERATION;
    static constexpr uint8_t codes[4] = {0, 2, 1, 3};
    unsigned r1 = decode_rre().r1;
    uint8_t code = codes[cpu.psw.asc & 3];
    set_low_word(r1, (low_word(r1) & 0xFFFF00FFu) | (uint32_t(code) << 8));
    cpu.psw.cc = code;
    return EXC_NONE;
}

template <unsigned ControlRegister>
interpreter_exception_code extract_asn() {
    if (lacks_extraction_authority()) return EXC_PRIVILEGED_OPERATION;
    set_low_word(decode_rre().r1, uint32_t(cpu.cr[ControlRegister]) & 0xFFFFu);
    return EXC_NONE;
}

interpreter_exception_code op_esea() {
    if (problem_state()) return EXC_PRIVILEGED_OPERATION;
    unsigned r1 = decode_rre().r1;
    uint32_t cr8 = uint32_t(cpu.cr[8]);
    uint32_t word = low_word(r1);
    set_low_word(r1, (word & 0x0000FFFFu) | (cr8 & 0xFFFF0000u));
    cpu.cr[8] = (cpu.cr[8] & ~reg_t(0xFFFF0000u)) | reg_t((word & 0xFFFFu) << 16);
    return EXC_NONE;
}

interpreter_exception_code op_ivsk() {
    if (lacks_extraction_authority()) return EXC_PRIVILEGED_OPERATION;
    auto [r1, r2] = decode_rre();
    addr_t address = addr_t(cpu.gr[r2]) & cpu.psw.address_mask;
    uint8_t key = get_storage_key(address, r2);
    if (key == 1) {
        cpu.psw.translation_exception_address = address;
        cpu.psw.exception_access_id = cpu.psw.asc == 1 ? uint8_t(r2) : 0;
        return EXC_PAGE_TRANSLATION;
    }
    set_low_word(r1, (low_word(r1) & 0xFFFFFF00u) | (key & 0xF8u));
    return EXC_NONE;
}

// One address space: only the primary ASN can become the secondary one.
interpreter_exception_code op_ssar() {
    if (!(uint32_t(cpu.cr[14]) & CR14_ASN_TRANSLATION)) return EXC_SPECIAL_OPERATION;
    uint32_t asn = low_word(decode_rre().r1) & 0xFFFFu;
    if (asn != (uint32_t(cpu.cr[4]) & 0xFFFFu)) {
        store_translation_id_word(asn);
        return 33;  // ASX translation
    }
    cpu.cr[3] = (cpu.cr[3] & ~reg_t(0xFFFF)) | asn;
    cpu.cr[7] = cpu.cr[1];
    return EXC_NONE;
}

const instruction_row rows[] = {
    {0xB222, FMT_RRE, "IPM", LEVELS_ALL, op_ipm},
    {0xB223, FMT_RRE, "IVSK", LEVELS_ALL, op_ivsk},
    {0xB224, FMT_RRE, "IAC", LEVELS_ALL, op_iac},
    {0xB225, FMT_RRE, "SSAR", LEVELS_ALL, op_ssar},
    {0xB226, FMT_RRE, "EPAR", LEVELS_ALL, extract_asn<4>},
    {0xB227, FMT_RRE, "ESAR", LEVELS_ALL, extract_asn<3>},
    {0xB24C, FMT_RRE, "TAR", LEVELS_ALL, op_tar},
    {0xB24D, FMT_RRE, "CPYA", LEVELS_ALL, op_cpya},
    {0xB24E, FMT_RRE, "SAR", LEVELS_ALL, op_sar},
    {0xB24F, FMT_RRE, "EAR", LEVELS_ALL, op_ear},
    {0xB252, FMT_RRE, "MSR", LEVELS_ALL, op_msr},
    {0xB900, FMT_RRE, "LPGR", LEVEL_2, rre_load_positive<false>},
    {0xB901, FMT_RRE, "LNGR", LEVEL_2, rre_load_negative<false>},
    {0xB902, FMT_RRE, "LTGR", LEVEL_2, rre_load<value_whole, true, true>},
    {0xB903, FMT_RRE, "LCGR", LEVEL_2, rre_load_complement<false>},
    {0xB904, FMT_RRE, "LGR", LEVEL_2, rre_load<value_whole, true>},
    {0xB906, FMT_RRE, "LGBR", LEVEL_2, rre_load<value_byte_signed, true>},
    {0xB907, FMT_RRE, "LGHR", LEVEL_2, rre_load<value_halfword_signed, true>},
    {0xB908, FMT_RRE, "AGR", LEVEL_2, rre_signed<add_signed_64, false>},
    {0xB909, FMT_RRE, "SGR", LEVEL_2, op_sgr},
    {0xB90A, FMT_RRE, "ALGR", LEVEL_2, rre_logical<add_logical_64, false, 0>},
    {0xB90B, FMT_RRE, "SLGR", LEVEL_2, op_slgr},
    {0xB90C, FMT_RRE, "MSGR", LEVEL_2, rre_multiply_single<false>},
    {0xB90D, FMT_RRE, "DSGR", LEVEL_2, rre_divide_signed<false>},
    {0xB90F, FMT_RRE, "LRVGR", LEVEL_2, op_lrvgr},
    {0xB910, FMT_RRE, "LPGFR", LEVEL_2, rre_load_positive<true>},
    {0xB911, FMT_RRE, "LNGFR", LEVEL_2, rre_load_negative<true>},
    {0xB912, FMT_RRE, "LTGFR", LEVEL_2, rre_load<value_word_signed, true, true>},
    {0xB913, FMT_RRE, "LCGFR", LEVEL_2, rre_load_complement<true>},
    {0xB914, FMT_RRE, "LGFR", LEVEL_2, rre_load<value_word_signed, true>},
    {0xB916, FMT_RRE, "LLGFR", LEVEL_2, rre_load<value_word, true>},
    {0xB917, FMT_RRE, "LLGTR", LEVEL_2, rre_load<value_31_bits, true>},
    {0xB918, FMT_RRE, "AGFR", LEVEL_2, rre_signed<add_signed_64, true>},
    {0xB919, FMT_RRE, "SGFR", LEVEL_2, rre_signed<subtract_signed_64, true>},
    {0xB91A, FMT_RRE, "ALGFR", LEVEL_2, rre_logical<add_logical_64, true, 0>},
    {0xB91B, FMT_RRE, "SLGFR", LEVEL_2, rre_logical<subtract_logical_64, true, 1>},
    {0xB91C, FMT_RRE, "MSGFR", LEVEL_2, rre_multiply_single<true>},
    {0xB91D, FMT_RRE, "DSGFR", LEVEL_2, rre_divide_signed<true>},
    {0xB91F, FMT_RRE, "LRVR", LEVELS_ALL, op_lrvr},
    {0xB920, FMT_RRE, "CGR", LEVEL_2, rre_compare<false, false>},
    {0xB921, FMT_RRE, "CLGR", LEVEL_2, rre_compare<true, false>},
    {0xB926, FMT_RRE, "LBR", LEVEL_2, rre_load<value_byte_signed, false>},
    {0xB927, FMT_RRE, "LHR", LEVEL_2, rre_load<value_halfword_signed, false>},
    {0xB930, FMT_RRE, "CGFR", LEVEL_2, rre_compare<false, true>},
    {0xB931, FMT_RRE, "CLGFR", LEVEL_2, rre_compare<true, true>},
    {0xB946, FMT_RRE, "BCTGR", LEVEL_2, op_bctgr},
    {0xB980, FMT_RRE, "NGR", LEVEL_2, rre_bitwise<and_64>},
    {0xB981, FMT_RRE, "OGR", LEVEL_2, rre_bitwise<or_64>},
    {0xB982, FMT_RRE, "XGR", LEVEL_2, rre_bitwise<xor_64>},
    {0xB983, FMT_RRE, "FLOGR", LEVEL_2, op_flogr},
    {0xB984, FMT_RRE, "LLGCR", LEVEL_2, rre_load<value_byte, true>},
    {0xB985, FMT_RRE, "LLGHR", LEVEL_2, rre_load<value_halfword, true>},
    {0xB986, FMT_RRE, "MLGR", LEVEL_2, op_mlgr},
    {0xB987, FMT_RRE, "DLGR", LEVEL_2, op_dlgr},
    {0xB988, FMT_RRE, "ALCGR", LEVEL_2, rre_logical<add_logical_64, false, -1>},
    {0xB989, FMT_RRE, "SLBGR", LEVEL_2, rre_logical<subtract_logical_64, false, -1>},
    {0xB98D, FMT_RRE, "EPSW", LEVELS_ALL, op_epsw},
    {0xB994, FMT_RRE, "LLCR", LEVEL_2, rre_load<value_byte, false>},
    {0xB995, FMT_RRE, "LLHR", LEVEL_2, rre_load<value_halfword, false>},
    {0xB996, FMT_RRE, "MLR", LEVELS_ALL, op_mlr},
    {0xB997, FMT_RRE, "DLR", LEVELS_ALL, op_dlr},
    {0xB998, FMT_RRE, "ALCR", LEVELS_ALL, rre_logical_32_with_carry<add_logical_32>},
    {0xB999, FMT_RRE, "SLBR", LEVELS_ALL, rre_logical_32_with_carry<subtract_logical_32>},
    {0xB99D, FMT_RRE, "ESEA", LEVELS_ALL, op_esea},
};

}  // namespace

extern const instruction_group rre_instructions{rows};
