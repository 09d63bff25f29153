// The HFP members, their register rules and the order of their checks.
#include <vector>

#include "tests/emulator/fp/fp_instruction_test.h"

namespace {

// The suite adds no members: what the tests use beyond the constants below comes from
// FpInstructionTest or its header.
class HfpInstructionTest : public FpInstructionTest {};

// In an HFP long value the first bit is the sign, the next seven are a characteristic (a power of
// 16 plus 64) and the other 56 a hexadecimal fraction. ONE reads as X'41' - 64 = 1 with the
// fraction X'0.1', which is 1/16 x 16**1.
constexpr uint64_t ONE = 0x4110000000000000, TWO = 0x4120000000000000, THREE = 0x4130000000000000;
// HALF takes characteristic X'40', a power of 0, because X'0.8' is already one half. MINUS_ONE is
// ONE with the sign bit set, which turns X'41' into X'C1'.
constexpr uint64_t SIX = 0x4160000000000000, HALF = 0x4080000000000000, MINUS_ONE = 0xC110000000000000;
// Characteristic 0 with fraction X'0.1' is 16**-65. Anything smaller would need a negative
// characteristic, so the underflow rows start from this operand.
constexpr uint64_t TINY = 0x0010000000000000;  // the smallest normalised value
constexpr uint32_t EU = PSW_EXPONENT_UNDERFLOW_MASK;

// A row holds the name, the instruction, the registers before and after, the CC and the
// interruption code, then optionally the AFP-register control and the PSW mask. A CC of 3 stands
// for an unchanged CC. Registers that a row does not set hold a fill pattern, hence the right
// halves expected as A0A0A0A0. In the ADR overflow X'0.8' + X'0.8' carries to X'1.0', shifts to
// X'0.1', and the characteristic X'7F' + 1 wraps to 0.
const fp_case register_cases[] = {
    {"ADR adds", "2A02", {{0, ONE}, {2, ONE}}, {{0, TWO}}, 2, 0},
    {"SDR to a true zero", "2B02", {{0, ONE}, {2, ONE}}, {{0, 0}}, 0, 0},
    {"AWR keeps the unnormalised sum",
     "2E02",
     {{0, 0x4100000000000001}, {2, 0x4100000000000001}},
     {{0, 0x4100000000000002}},
     2,
     0},
    {"ADR overflow: wrapped result, CC unchanged",
     "2A02",
     {{0, 0x7F80000000000000}, {2, 0x7F80000000000000}},
     {{0, 0x0010000000000000}},
     3,
     EXC_HFP_EXPONENT_OVERFLOW},
    {"AER on left halves, right half kept",
     "3A02",
     {{0, 0x41100000DEADBEEF}, {2, 0x41100000FFFFFFFF}},
     {{0, 0x41200000DEADBEEF}},
     2,
     0},
    {"SER negative", "3B02", {{0, ONE}, {2, 0x41200000AAAAAAAA}}, {{0, 0xC1100000'00000000}}, 1, 0},
    {"MDR", "2C02", {{0, TWO}, {2, THREE}}, {{0, SIX}}, 3, 0},
    {"MER: a long product", "3C02", {{0, 0x41200000FFFFFFFF}, {2, 0x41300000FFFFFFFF}}, {{0, SIX}}, 3, 0},
    {"DDR", "2D02", {{0, ONE}, {2, TWO}}, {{0, HALF}}, 3, 0},
    {"DDR by zero", "2D02", {{0, ONE}, {2, 0}}, {{0, 0}}, 3, EXC_HFP_DIVIDE},
    {"DER on left halves", "3D02", {{0, 0x41600000DEADBEEF}, {2, 0x41300000FFFFFFFF}}, {{0, 0x41200000DEADBEEF}}, 3, 0},
    {"HDR", "2402", {{2, ONE}}, {{0, HALF}}, 3, 0},
    {"HER keeps the right half", "3402", {{0, 0x12345678DEADBEEF}, {2, ONE}}, {{0, 0x40800000DEADBEEF}}, 3, 0},
    // Halving the smallest normalised value underflows: with the mask on, code 13 and the
    // characteristic wrapped by 128; with it off, a true zero.
    {"HDR underflow, mask on: code 13, characteristic + 128",
     "2402",
     {{2, TINY}},
     {{0, 0x7F80000000000000}},
     3,
     EXC_HFP_EXPONENT_UNDERFLOW,
     true,
     EU},
    {"HDR underflow, mask off: a true zero", "2402", {{2, TINY}}, {{0, 0}}, 3, 0},
    {"HER underflow, mask on: code 13, characteristic + 128, right half kept",
     "3402",
     {{0, 0x12345678DEADBEEF}, {2, TINY}},
     {{0, 0x7F800000DEADBEEF}},
     3,
     EXC_HFP_EXPONENT_UNDERFLOW,
     true,
     EU},
    {"HER underflow, mask off: a true zero, right half kept",
     "3402",
     {{0, 0x12345678DEADBEEF}, {2, TINY}},
     {{0, 0x00000000DEADBEEF}},
     3,
     0},
    // Products and quotients below the smallest characteristic follow the PSW's mask the same
    // way: TINY x 0.5 is X'0.8' x 16**-65, TINY / 3 the truncated X'0.555...5' x 16**-65.
    {"MDR underflow, mask on: code 13, characteristic + 128",
     "2C02",
     {{0, TINY}, {2, HALF}},
     {{0, 0x7F80000000000000}},
     3,
     EXC_HFP_EXPONENT_UNDERFLOW,
     true,
     EU},
    {"MDR underflow, mask off: a true zero", "2C02", {{0, TINY}, {2, HALF}}, {{0, 0}}, 3, 0},
    {"DDR underflow, mask on: code 13, characteristic + 128",
     "2D02",
     {{0, TINY}, {2, THREE}},
     {{0, 0x7F55555555555555}},
     3,
     EXC_HFP_EXPONENT_UNDERFLOW,
     true,
     EU},
    {"DDR underflow, mask off: a true zero", "2D02", {{0, TINY}, {2, THREE}}, {{0, 0}}, 3, 0},
    {"LPDR of a zero fraction keeps the characteristic",
     "2002",
     {{2, 0xC100000000000000}},
     {{0, 0x4100000000000000}},
     0,
     0},
    {"LNDR", "2102", {{2, ONE}}, {{0, MINUS_ONE}}, 1, 0},
    {"LTDR", "2222", {{2, MINUS_ONE}}, {{2, MINUS_ONE}}, 1, 0},
    {"LCER keeps the right half", "3302", {{0, 0x00000000DEADBEEF}, {2, ONE}}, {{0, 0xC1100000DEADBEEF}}, 1, 0},
    {"CDR low", "2902", {{0, ONE}, {2, TWO}}, {}, 1, 0},
    {"CDR equal across signs of zero", "2902", {{0, 0x8000000000000000}, {2, 0}}, {}, 0, 0},
    {"CER high", "3902", {{0, TWO}, {2, ONE}}, {}, 2, 0},
    {"LRER rounds", "3502", {{0, 0xFFFFFFFF12345678}, {2, 0x4110000080000000}}, {{0, 0x4110000112345678}}, 3, 0},
    {"AXR adds",
     "3604",
     {{0, ONE}, {2, 0x3300000000000000}, {4, ONE}, {6, 0x3300000000000000}},
     {{0, TWO}, {2, 0x3300000000000000}},
     2,
     0},
    {"SXR subtracts",
     "3704",
     {{0, TWO}, {2, 0x3300000000000000}, {4, ONE}, {6, 0x3300000000000000}},
     {{0, ONE}, {2, 0x3300000000000000}},
     2,
     0},
    {"AXR overflow: CC set from the result",
     "3604",
     {{0, 0x7F80000000000000}, {2, 0x7100000000000000}, {4, 0x7F80000000000000}, {6, 0x7100000000000000}},
     {{0, 0x0010000000000000}, {2, 0x7200000000000000}},
     2,
     EXC_HFP_EXPONENT_OVERFLOW},
    {"MXDR: long operands, extended product",
     "2704",
     {{0, TWO}, {4, THREE}},
     {{0, SIX}, {2, 0x3300000000000000}},
     3,
     0},
    {"LRDR rounds the pair",
     "2504",
     {{4, 0x4110000000000000}, {6, 0x3380000000000000}},
     {{0, 0x4110000000000001}},
     3,
     0},

    // RRE
    {"LDER clears the right half", "B3240024", {{4, 0x41100000FFFFFFFF}}, {{2, ONE}}, 3, 0},
    {"LXDR: the low half's characteristic", "B3250004", {{4, ONE}}, {{0, ONE}, {2, 0x3300000000000000}}, 3, 0},
    {"LXDR of a negative zero fraction",
     "B3250004",
     {{4, 0xC100000000000000}},
     {{0, 0x8000000000000000}, {2, 0x8000000000000000}},
     3,
     0},
    {"LXER", "B3260004", {{4, 0xC1200000FFFFFFFF}}, {{0, 0xC120000000000000}, {2, 0xB300000000000000}}, 3, 0},
    {"LXR", "B3650004", {{4, ONE}, {6, 0x3312000000000000}}, {{0, ONE}, {2, 0x3312000000000000}}, 3, 0},
    {"LPXR", "B3600004", {{4, MINUS_ONE}, {6, 0xB300000000000000}}, {{0, ONE}, {2, 0x3300000000000000}}, 2, 0},
    {"LPXR of a zero fraction: a true zero",
     "B3600004",
     {{4, 0x4100000000000000}, {6, 0x3300000000000000}},
     {{0, 0}, {2, 0}},
     0,
     0},
    {"LCXR of +0", "B3630004", {{4, 0}, {6, 0}}, {{0, 0x8000000000000000}, {2, 0x8000000000000000}}, 0, 0},
    {"LCXR of a positive value",
     "B3630004",
     {{4, ONE}, {6, 0x3300000000000000}},
     {{0, MINUS_ONE}, {2, 0xB300000000000000}},
     1,
     0},
    {"LTXR", "B3620004", {{4, ONE}, {6, 0x3300000000000000}}, {{0, ONE}, {2, 0x3300000000000000}}, 2, 0},
    {"LEXR keeps the right half", "B3660004", {{4, ONE}, {6, 0x3300000000000000}}, {{0, 0x41100000A0A0A0A0}}, 3, 0},
    {"FIER", "B3770002", {{2, 0x41180000FFFFFFFF}}, {{0, 0x41100000A0A0A0A0}}, 3, 0},
    {"FIDR", "B37F0002", {{2, 0xC118000000000000}}, {{0, MINUS_ONE}}, 3, 0},
    {"LZER keeps the right half", "B3740000", {}, {{0, 0x00000000A0A0A0A0}}, 3, 0},
    {"LZXR", "B3760040", {}, {{4, 0}, {6, 0}}, 3, 0},
    {"SQDR", "B2440002", {{2, 0x4140000000000000}}, {{0, TWO}}, 3, 0},
    {"SQER of a negative value leaves R1", "B2450002", {{2, MINUS_ONE}}, {}, 3, EXC_SQUARE_ROOT},
    {"SQXR", "B3360004", {{4, 0x4140000000000000}, {6, 0x3300000000000000}}, {{0, TWO}, {2, 0x3300000000000000}}, 3, 0},
    {"MEER keeps the right half", "B3370002", {{0, 0x41200000DEADBEEF}, {2, THREE}}, {{0, 0x41600000DEADBEEF}}, 3, 0},
    {"MADR", "B33E0024", {{0, ONE}, {2, TWO}, {4, THREE}}, {{0, 0x4170000000000000}}, 3, 0},
    {"MSER", "B32F0024", {{0, ONE}, {2, TWO}, {4, THREE}}, {{0, 0x4150000000000000}}, 3, 0},
    {"MAER with basic registers, control off",
     "B32E0024",
     {{0, ONE}, {2, TWO}, {4, THREE}},
     {{0, 0x4170000000000000}},
     3,
     0,
     false},
    {"MAER with an AFP register, control off", "B32E1024", {}, {}, 3, EXC_DATA_AFP_REGISTER, false},
    {"CXR", "B3690004", {{0, ONE}, {2, 0x3300000000000000}, {4, TWO}, {6, 0x3300000000000000}}, {}, 1, 0},
    {"DXR",
     "B22D0004",
     {{0, SIX}, {2, 0x3300000000000000}, {4, TWO}, {6, 0x3300000000000000}},
     {{0, THREE}, {2, 0x3300000000000000}},
     3,
     0},
    {"LPDFR copies without a CC", "B3700002", {{2, MINUS_ONE}}, {{0, ONE}}, 3, 0},
    {"CPSDR takes R3's sign", "B3722004", {{2, MINUS_ONE}, {4, TWO}}, {{0, 0xC120000000000000}}, 3, 0},

    // Register rules, in their order
    {"ADR with an AFP register, control off",
     "2A12",
     {{1, ONE}, {2, ONE}},
     {{1, ONE}},
     3,
     EXC_DATA_AFP_REGISTER,
     false},
    {"ADR with basic registers, control off", "2A02", {{0, ONE}, {2, ONE}}, {{0, TWO}}, 2, 0, false},
    {"MXR with an invalid pair", "2620", {}, {}, 3, EXC_SPECIFICATION},
    {"MXR: pair check before the AFP rule", "2631", {}, {}, 3, EXC_SPECIFICATION, false},
    {"MXDR checks only R1's pair", "2720", {}, {}, 3, EXC_SPECIFICATION},
    {"LRDR checks R2's pair", "2502", {}, {}, 3, EXC_SPECIFICATION},
    {"LEXR: R1's AFP rule before R2's pair", "B3660016", {}, {}, 3, EXC_DATA_AFP_REGISTER, false},
    {"LEXR: R2's pair before R2's AFP rule", "B3660006", {}, {}, 3, EXC_SPECIFICATION, false},
    {"LZXR checks its pair", "B3760020", {}, {}, 3, EXC_SPECIFICATION},
    {"CPSDR checks R2 too", "B3720001", {}, {}, 3, EXC_DATA_AFP_REGISTER, false},
    {"CPSDR checks R3", "B3721000", {}, {}, 3, EXC_DATA_AFP_REGISTER, false},
};

// Extended values occupy register pairs such as 0 and 2 or 4 and 6, and the low half's
// characteristic is 14 below the high half's: X'41' gives X'33'. In the AXR overflow the high one
// wraps to 0 and the low one to 0 - 14 + 128 = 114, or X'72'. Registers 2, 3 and 6 cannot start a
// pair, which the specification rows rely on.
TEST_F(HfpInstructionTest, RegisterMembers) {
    for (const fp_case &c : register_cases) run_case(c);
}

// The steps share registers and storage, so a step that needs a fresh operand sets it first. In
// 6A00 5000 the base is 5 and the displacement 0, which addresses DATA; base 6 points at MISSING,
// where a fetch is expected to fail in translation.
TEST_F(HfpInstructionTest, StorageMembersFetchTheirWidth) {
    poke64(DATA, TWO);
    // The ones in the right half reveal the width of ME's fetch: eight bytes would bring them into
    // the fraction and push the product above SIX.
    poke64(DATA + 8, 0x41300000FFFFFFFF);
    cpu.gr[5] = DATA;
    cpu.gr[6] = MISSING;
    set_fpr(0, ONE);
    EXPECT_EQ(execute_fp("6A00 5000"), 0);  // AD
    EXPECT_EQ(fpr(0), THREE);
    // ME must ignore the right half of its register operand too, although its product then fills
    // the whole register.
    set_fpr(0, 0x41200000DEADBEEF);
    EXPECT_EQ(execute_fp("7C00 5008"), 0);  // ME: 4 bytes, a long product
    EXPECT_EQ(fpr(0), SIX);
    // Register 0 still holds the product 6, which would compare high against 2; with 1 back in
    // place the compare is low, CC 1.
    set_fpr(0, ONE);
    EXPECT_EQ(execute_fp("6900 5000"), 0);  // CD
    EXPECT_EQ(cpu.psw.cc, 1u);
    set_fpr(0, ONE);
    EXPECT_TRUE(is_translation_exception(execute_fp("6A00 6000")));
    // R1 must be untouched after the failed fetch, so that the instruction can be run again once
    // the page is present.
    EXPECT_EQ(fpr(0), ONE);
    afp(false);
    set_psw(CODE);
    set_fpr(1, ONE);
    // Register 1 is an AFP register and base 6 still points at MISSING, so both exceptions are
    // possible here.
    EXPECT_EQ(execute_fp("6A10 6000"), EXC_DATA_AFP_REGISTER);  // the AFP rule before the fetch
    EXPECT_EQ(fpr(1), ONE);
}

// These are six-byte forms whose second opcode byte comes last. In ED20 5008 003E the digit after
// ED is R3 = 2, 5008 is base 5 with displacement 8, and the digit after that is R1 = 0. In the
// load, store and square-root forms the digit after ED is R1 itself.
TEST_F(HfpInstructionTest, ExtendedStorageForms) {
    // The left half is -2. The ones behind it would show up in register 0 if LDE fetched eight
    // bytes, and the minus sign matters again for the SQD step near the end.
    poke64(DATA, 0xC1200000FFFFFFFF);
    poke64(DATA + 8, THREE);
    cpu.gr[5] = DATA;
    EXPECT_EQ(execute_fp("ED00 5000 0024"), 0);  // LDE: 4 bytes, right half cleared
    EXPECT_EQ(fpr(0), 0xC120000000000000);
    // R1 is 4, so the result goes to registers 4 and 6. The low half takes the same sign and a
    // characteristic 14 lower: X'33', or X'B3' with the sign bit.
    EXPECT_EQ(execute_fp("ED40 5000 0026"), 0);  // LXE
    EXPECT_EQ(fpr(4), 0xC120000000000000);
    EXPECT_EQ(fpr(6), 0xB300000000000000);
    set_fpr(0, ONE);
    set_fpr(2, TWO);
    EXPECT_EQ(execute_fp("ED20 5008 003E"), 0);  // MAD 0,2,8(5): 2 x 3 + 1
    EXPECT_EQ(fpr(0), 0x4170000000000000);
    // LEY loads the left half; the right half is already zero from the MAD result, so the whole
    // register can be compared with 3.
    EXPECT_EQ(execute_fp("ED00 5008 0064"), 0);  // LEY
    EXPECT_EQ(fpr(0), 0x4130000000000000);
    set_fpr(2, SIX);
    // Displacement X'010' stores 16 bytes past DATA, clear of the two operands that the SQD steps
    // still read.
    EXPECT_EQ(execute_fp("ED20 5010 0067"), 0);  // STDY
    EXPECT_EQ(peek64(DATA + 16), SIX);
    afp(false);
    // The register rule covers the source of a store as well as the target of a load.
    EXPECT_EQ(execute_fp("ED10 5010 0067"), EXC_DATA_AFP_REGISTER);
    // The operand at DATA is negative and would raise the square-root exception, so this result
    // also shows that the register rule is tested before the operand's value.
    EXPECT_EQ(execute_fp("ED10 5000 0035"), EXC_DATA_AFP_REGISTER);  // SQD
    // Displacement 8 selects the positive 3; the negative value at DATA would interrupt even with
    // a basic register.
    EXPECT_EQ(execute_fp("ED00 5008 0035"), 0);                      // SQD of a basic register
}

// A flag in an instruction's row says that a block of decoded code ends there. The two samples are
// a one-byte opcode and a two-byte opcode beginning with B3, so both opcode lengths are looked up.
TEST_F(HfpInstructionTest, MembersDoNotEndABlockOfDecodedCode) {
    // Six bytes is the longest instruction, so a lookup that reads past the opcode stays inside
    // the array; the bytes not given are zero.
    static const uint8_t adr[6] = {0x2A, 0x02}, lpxr[6] = {0xB3, 0x60, 0x00, 0x04};
    for (const uint8_t *bytes : {adr, lpxr}) {
        // Rows are compared by address. Without this check the flag test could pass on invalid_row
        // and prove nothing about the instruction.
        EXPECT_NE(&instruction_row_of(bytes), &invalid_row);
        EXPECT_FALSE(instruction_row_of(bytes).flags & ENDS_BLOCK);
    }
}

}  // namespace
