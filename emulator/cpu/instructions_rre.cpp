// The RRE register instructions of the B2 and B9 groups: 64-bit and mixed-width arithmetic,
// compares, loads, logic, multiply and divide, FIND LEFTMOST ONE, the access registers, and the
// PSW and address-space extraction instructions.
#include "emulator/cpu/decode.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/cpu/storage.h"
#include "emulator/cpu/storage_operands.h"

namespace {

// Each handler takes register numbers from the decoded instruction, works directly on the global
// cpu state and returns an exception code, EXC_NONE when it completes. A handler written here
// makes its authority, operand and ASN tests before it changes a general or control register, so a
// nonzero return leaves those as they were. The condition code lives in cpu.psw.cc, apart from the
// stored PSW words, and handlers that show the PSW to a program merge it in. The table at the end
// ties opcodes to these handlers or to shared arithmetic and logic bodies, and rre_instructions
// hands the table to the rest of the emulator.
constexpr uint32_t CR14_ASN_TRANSLATION = 0x00080000;  // CR14 bit 44

// ---- FIND LEFTMOST ONE

interpreter_exception_code op_flogr(const decoded_instruction &d) {
    auto [r1, r2] = rre_operands(d);
    // The result fills the pair R1 and R1+1, so R1 must be even; this also keeps R1+1 within 15.
    if (r1 & 1) return EXC_SPECIFICATION;
    // Read before either result register is written, since R2 may be one of the pair.
    uint64_t value = register_value(r2);
    // Zero needs its own path because __builtin_clzll is undefined for it. The position is then
    // 64, one past the last bit.
    if (value == 0) {
        set_register(r1, 64);
        set_register(r1 + 1, 0);
        cpu.psw.cc = 0;
        return EXC_NONE;
    }
    unsigned position = unsigned(__builtin_clzll(value));
    set_register(r1, position);
    // The second register gets the operand with the found bit turned off. For 0x00F0000000000000
    // the position is 8, bit value 2^55 is cleared, and R1+1 becomes 0x0070000000000000.
    set_register(r1 + 1, value & ~(uint64_t(1) << (63 - position)));
    cpu.psw.cc = 2;
    return EXC_NONE;
}

// ---- Access registers

interpreter_exception_code op_cpya(const decoded_instruction &d) {
    auto [r1, r2] = rre_operands(d);
    cpu.ar[r1] = cpu.ar[r2];
    return EXC_NONE;
}

// Only bits 32-63 of R1 are replaced, because an access register holds 32 bits; the upper half
// stays.
interpreter_exception_code op_ear(const decoded_instruction &d) {
    auto [r1, r2] = rre_operands(d);
    set_low_word(r1, cpu.ar[r2]);
    return EXC_NONE;
}

interpreter_exception_code op_sar(const decoded_instruction &d) {
    auto [r1, r2] = rre_operands(d);
    cpu.ar[r1] = low_word(r2);
    return EXC_NONE;
}

// Only ALETs 0 (primary) and 2 are usable as such; everything else, 1 included, answers 3.
interpreter_exception_code op_tar(const decoded_instruction &d) {
    uint32_t alet = cpu.ar[rre_operands(d).r1];
    cpu.psw.cc = alet == 0 ? 0 : alet == 2 ? 1 : 3;
    return EXC_NONE;
}

// ---- PSW and address-space extraction

bool lacks_extraction_authority() { return problem_state() && !(uint32_t(cpu.cr[0]) & CR0_EXTRACTION_AUTHORITY); }

// R1 bits 32-39 := 00, the cc and the program mask; the rest of R1 stays.
interpreter_exception_code op_ipm(const decoded_instruction &d) {
    unsigned r1 = rre_operands(d).r1;
    // Builds the byte to insert: the cc goes just above the four program-mask bits. With cc 2 and
    // program mask 1010 the byte is 0x2A.
    uint32_t info = (uint32_t(cpu.psw.cc) << 4) | ((cpu.psw.word0 & PSW_PROGRAM_MASK) >> 8);
    set_low_word(r1, (low_word(r1) & 0x00FFFFFFu) | (info << 24));
    return EXC_NONE;
}

interpreter_exception_code op_epsw(const decoded_instruction &d) {
    auto [r1, r2] = rre_operands(d);
    // The cc bits inside word0 are not the current ones, so they are masked out and replaced from
    // cpu.psw.cc, shifted to PSW bits 18-19.
    uint32_t word0 = (cpu.psw.word0 & ~PSW_CC_MASK) | (uint32_t(cpu.psw.cc) << 12);
    uint32_t word1 = cpu.psw.word1;
#if ARCH_LEVEL == 2
    // The amode word carries both addressing-mode bits: its lowest bit becomes the last bit of
    // word0, its highest the first bit of word1. With both on, word0 ends in 1 and word1 starts
    // with 1.
    word0 = (word0 & ~(PSW_BIT12 | 1u)) | (cpu.psw.amode & 1u);
    word1 = (word1 & 0x7FFFFFFFu) | (cpu.psw.amode & 0x80000000u);
#else
    // The 8-byte PSW's second word: the addressing-mode bit and the updated instruction address.
    word1 = uint32_t(d.next & 0x7FFFFFFFu) | (cpu.psw.amode & 0x80000000u);
#endif
    set_low_word(r1, word0);
    // An R2 field of 0 means that no second word is wanted, so register 0 is left alone. This
    // write comes last, so when R1 and R2 name the same nonzero register it ends up with word1.
    if (r2 != 0) set_low_word(r2, word1);
    return EXC_NONE;
}

interpreter_exception_code op_iac(const decoded_instruction &d) {
    if (lacks_extraction_authority()) return EXC_PRIVILEGED_OPERATION;
    // The PSW numbers access-register mode 1 and secondary-space mode 2, while this instruction
    // reports them the other way round, hence the swapped middle entries. In access-register mode
    // asc is 1, so both R1 bits 48-55 and the cc become 2.
    static constexpr uint8_t codes[4] = {0, 2, 1, 3};
    unsigned r1 = rre_operands(d).r1;
    uint8_t code = codes[cpu.psw.asc & 3];
    set_low_word(r1, (low_word(r1) & 0xFFFF00FFu) | (uint32_t(code) << 8));
    cpu.psw.cc = code;
    return EXC_NONE;
}

// The ASN is the low 16 bits of the control register: CR4 for the primary, CR3 for the secondary.
// Writing the masked value as a full low word sets bits 32-47 of R1 to zero.
template <unsigned ControlRegister>
interpreter_exception_code extract_asn(const decoded_instruction &d) {
    if (lacks_extraction_authority()) return EXC_PRIVILEGED_OPERATION;
    set_low_word(rre_operands(d).r1, uint32_t(cpu.cr[ControlRegister]) & 0xFFFFu);
    return EXC_NONE;
}

interpreter_exception_code op_esea(const decoded_instruction &d) {
    if (problem_state()) return EXC_PRIVILEGED_OPERATION;
    unsigned r1 = rre_operands(d).r1;
    uint32_t cr8 = uint32_t(cpu.cr[8]);
    // Both old values are saved before either register is written, because the two exchange
    // halfwords: CR8 bits 32-47 go to the same bits of R1, and R1 bits 48-63 go to CR8 bits 32-47.
    // R1 0x11112222 and CR8 0x33334444 end as 0x33332222 and 0x22224444.
    uint32_t word = low_word(r1);
    set_low_word(r1, (word & 0x0000FFFFu) | (cr8 & 0xFFFF0000u));
    cpu.cr[8] = (cpu.cr[8] & ~reg_t(0xFFFF0000u)) | reg_t((word & 0xFFFFu) << 16);
    return EXC_NONE;
}

interpreter_exception_code op_ivsk(const decoded_instruction &d) {
    if (lacks_extraction_authority()) return EXC_PRIVILEGED_OPERATION;
    auto [r1, r2] = rre_operands(d);
    addr_t address = addr_t(cpu.gr[r2]) & cpu.psw.address_mask;
    uint8_t key = get_storage_key(address, r2);
    // The value 1 serves as the failure answer of the key lookup. It cannot clash with a real key,
    // whose lowest bit is unused.
    if (key == 1) {
        cpu.psw.translation_exception_address = address;
        // The access register number matters only in access-register mode (asc 1); in the other
        // modes 0 is reported.
        cpu.psw.exception_access_id = cpu.psw.asc == 1 ? uint8_t(r2) : 0;
        return EXC_PAGE_TRANSLATION;
    }
    // Keeps the access-control bits and the fetch-protection bit and drops the reference and
    // change bits, so key 0x16 is returned as 0x10. Only the last byte of R1 changes.
    set_low_word(r1, (low_word(r1) & 0xFFFFFF00u) | (key & 0xF8u));
    return EXC_NONE;
}

// One address space: only the primary ASN can become the secondary one.
interpreter_exception_code op_ssar(const decoded_instruction &d) {
    if (!(uint32_t(cpu.cr[14]) & CR14_ASN_TRANSLATION)) return EXC_SPECIAL_OPERATION;
    uint32_t asn = low_word(rre_operands(d).r1) & 0xFFFFu;
    if (asn != (uint32_t(cpu.cr[4]) & 0xFFFFu)) {
        // The refused ASN is recorded before the exception is returned, so that the program
        // handling it can see which one failed.
        store_translation_id_word(asn);
        return EXC_ASX_TRANSLATION;
    }
    // Only the low halfword of CR3 is replaced, so the other bits in that register survive. CR7
    // must follow in the same step: with the primary ASN as secondary, the secondary space has to
    // use the translation designation of the primary one in CR1.
    cpu.cr[3] = (cpu.cr[3] & ~reg_t(0xFFFF)) | asn;
    cpu.cr[7] = cpu.cr[1];
    return EXC_NONE;
}

// In the rre rows the first type says how R2 is read, and with it how a short operand is widened:
// a low word of 0xFFFFFFFF adds as -1 in AGFR but as 4294967295 in ALGFR. The gr_low or gr_whole
// argument gives the width of the R1 side. SSAR alone carries ENDS_BLOCK; it is also the one
// handler here that replaces the secondary-space registers CR3 and CR7.
const instruction_row rows[] = {
    {0xB222, "IPM", LEVELS_ALL, {FMT_RRE, op_ipm}},
    {0xB223, "IVSK", LEVELS_ALL, {FMT_RRE, op_ivsk}},
    {0xB224, "IAC", LEVELS_ALL, {FMT_RRE, op_iac}},
    {0xB225, "SSAR", LEVELS_ALL, {FMT_RRE, op_ssar}, ENDS_BLOCK},
    {0xB226, "EPAR", LEVELS_ALL, {FMT_RRE, extract_asn<4>}},
    {0xB227, "ESAR", LEVELS_ALL, {FMT_RRE, extract_asn<3>}},
    {0xB24C, "TAR", LEVELS_ALL, {FMT_RRE, op_tar}},
    {0xB24D, "CPYA", LEVELS_ALL, {FMT_RRE, op_cpya}},
    {0xB24E, "SAR", LEVELS_ALL, {FMT_RRE, op_sar}},
    {0xB24F, "EAR", LEVELS_ALL, {FMT_RRE, op_ear}},
    {0xB252, "MSR", LEVELS_ALL, rre<int32_t, multiply<gr_low>>},
    {0xB900, "LPGR", LEVEL_2, rre<int64_t, load_positive<gr_whole>>},
    {0xB901, "LNGR", LEVEL_2, rre<int64_t, load_negative<gr_whole>>},
    {0xB902, "LTGR", LEVEL_2, rre<int64_t, load_and_test<gr_whole>>},
    {0xB903, "LCGR", LEVEL_2, rre<int64_t, load_complement<gr_whole>>},
    {0xB904, "LGR", LEVEL_2, rre<uint64_t, load<gr_whole>>},
    {0xB906, "LGBR", LEVEL_2, rre<int8_t, load<gr_whole>>},
    {0xB907, "LGHR", LEVEL_2, rre<int16_t, load<gr_whole>>},
    {0xB908, "AGR", LEVEL_2, rre<int64_t, add<gr_whole>>},
    {0xB909, "SGR", LEVEL_2, rre<int64_t, subtract<gr_whole>>},
    {0xB90A, "ALGR", LEVEL_2, rre<uint64_t, add_logical<gr_whole>>},
    {0xB90B, "SLGR", LEVEL_2, rre<uint64_t, subtract_logical<gr_whole>>},
    {0xB90C, "MSGR", LEVEL_2, rre<int64_t, multiply<gr_whole>>},
    {0xB90D, "DSGR", LEVEL_2, rre_pair<int64_t, divide_pair<int64_t>>},
    {0xB90F, "LRVGR", LEVEL_2, rre<uint64_t, load_reversed<gr_whole>>},
    {0xB910, "LPGFR", LEVEL_2, rre<int32_t, load_positive<gr_whole>>},
    {0xB911, "LNGFR", LEVEL_2, rre<int32_t, load_negative<gr_whole>>},
    {0xB912, "LTGFR", LEVEL_2, rre<int32_t, load_and_test<gr_whole>>},
    {0xB913, "LCGFR", LEVEL_2, rre<int32_t, load_complement<gr_whole>>},
    {0xB914, "LGFR", LEVEL_2, rre<int32_t, load<gr_whole>>},
    {0xB916, "LLGFR", LEVEL_2, rre<uint32_t, load<gr_whole>>},
    {0xB917, "LLGTR", LEVEL_2, rre<uint32_t, load_31_bits>},
    {0xB918, "AGFR", LEVEL_2, rre<int32_t, add<gr_whole>>},
    {0xB919, "SGFR", LEVEL_2, rre<int32_t, subtract<gr_whole>>},
    {0xB91A, "ALGFR", LEVEL_2, rre<uint32_t, add_logical<gr_whole>>},
    {0xB91B, "SLGFR", LEVEL_2, rre<uint32_t, subtract_logical<gr_whole>>},
    {0xB91C, "MSGFR", LEVEL_2, rre<int32_t, multiply<gr_whole>>},
    {0xB91D, "DSGFR", LEVEL_2, rre_pair<int32_t, divide_pair<int64_t>>},
    {0xB91F, "LRVR", LEVELS_ALL, rre<uint32_t, load_reversed<gr_low>>},
    {0xB920, "CGR", LEVEL_2, rre<int64_t, compare<gr_whole>>},
    {0xB921, "CLGR", LEVEL_2, rre<uint64_t, compare_logical<gr_whole>>},
    {0xB926, "LBR", LEVEL_2, rre<int8_t, load<gr_low>>},
    {0xB927, "LHR", LEVEL_2, rre<int16_t, load<gr_low>>},
    {0xB930, "CGFR", LEVEL_2, rre<int32_t, compare<gr_whole>>},
    {0xB931, "CLGFR", LEVEL_2, rre<uint32_t, compare_logical<gr_whole>>},
    {0xB946, "BCTGR", LEVEL_2, rre<operand_address, branch_on_count<gr_whole>>},
    {0xB980, "NGR", LEVEL_2, rre<uint64_t, and_bits<gr_whole>>},
    {0xB981, "OGR", LEVEL_2, rre<uint64_t, or_bits<gr_whole>>},
    {0xB982, "XGR", LEVEL_2, rre<uint64_t, xor_bits<gr_whole>>},
    {0xB983, "FLOGR", LEVEL_2, {FMT_RRE, op_flogr}},
    {0xB984, "LLGCR", LEVEL_2, rre<uint8_t, load<gr_whole>>},
    {0xB985, "LLGHR", LEVEL_2, rre<uint16_t, load<gr_whole>>},
    {0xB986, "MLGR", LEVEL_2, rre_pair<uint64_t, multiply_pair<uint64_t>>},
    {0xB987, "DLGR", LEVEL_2, rre_pair<uint64_t, divide_pair<uint64_t>>},
    {0xB988, "ALCGR", LEVEL_2, rre<uint64_t, add_logical_with_carry<gr_whole>>},
    {0xB989, "SLBGR", LEVEL_2, rre<uint64_t, subtract_logical_with_borrow<gr_whole>>},
    {0xB98D, "EPSW", LEVELS_ALL, {FMT_RRE, op_epsw}},
    {0xB994, "LLCR", LEVEL_2, rre<uint8_t, load<gr_low>>},
    {0xB995, "LLHR", LEVEL_2, rre<uint16_t, load<gr_low>>},
    {0xB996, "MLR", LEVELS_ALL, rre_pair<uint32_t, multiply_pair<uint32_t>>},
    {0xB997, "DLR", LEVELS_ALL, rre_pair<uint32_t, divide_pair<uint32_t>>},
    {0xB998, "ALCR", LEVELS_ALL, rre<uint32_t, add_logical_with_carry<gr_low>>},
    {0xB999, "SLBR", LEVELS_ALL, rre<uint32_t, subtract_logical_with_borrow<gr_low>>},
    {0xB99D, "ESEA", LEVELS_ALL, {FMT_RRE, op_esea}},
};

}  // namespace

// A const object at namespace scope is local to its source file by default; extern makes this one
// visible to the code that collects the groups.
extern const instruction_group rre_instructions{rows};
