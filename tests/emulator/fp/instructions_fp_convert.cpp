// The conversion and control members: HFP to and from fixed point and BFP, the register moves
// and the FPC.
#include "emulator/fp/fp_operands.h"
#include "tests/emulator/fp/fp_instruction_test.h"

namespace {

class FpConvertTest : public FpInstructionTest {};

constexpr uint64_t ONE = 0x4110000000000000;

TEST_F(FpConvertTest, FixedToHfp) {
    struct {
        const char *code;
        uint64_t gr;
        uint64_t r0, r2;  // expected; r2 only for the extended forms
    } const cases[] = {
        {"B3B50005", 0xFFFFFFFF'FFFFFFFE, 0xC120000000000000, 0},  // CDFR: the low word, -2
        {"B3B40005", 1, 0x41100000A0A0A0A0, 0},                    // CEFR: the left half only
        {"B3B60005", 0, 0, 0x7200000000000000},                    // CXFR of zero: 0x72
        {"B3B60005", 16, 0x4210000000000000, 0x3400000000000000},  // CXFR
        {"B3C50005", 0x100000000, 0x4910000000000000, 0},          // CDGR: 64 bits
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        fill_fprs();
        cpu.gr[5] = c.gr;
        const uint64_t r2 = fpr(2);
        ASSERT_EQ(execute_fp(c.code), 0);
        EXPECT_EQ(fpr(0), c.r0);
        EXPECT_EQ(fpr(2), c.code[3] == '6' ? c.r2 : r2);
    }
}

TEST_F(FpConvertTest, HfpToFixedRoundsByM3) {
    struct {
        const char *code;
        uint64_t r0;
        uint64_t gr5;
        unsigned cc;
    } const cases[] = {
        {"B3B95050", 0x4118000000000000, 0xAAAAAAAA'00000001, 2},  // CFDR M3 5: toward zero, low word
        {"B3B91050", 0x4118000000000000, 0xAAAAAAAA'00000002, 2},  // M3 1: halfway away from zero
        {"B3B94050", 0xC128000000000000, 0xAAAAAAAA'FFFFFFFE, 1},  // M3 4: halfway to even
        {"B3B95050", 0x4910000000000000, 0xAAAAAAAA'7FFFFFFF, 3},  // out of range
        {"B3C97050", 0xC118000000000000, 0xFFFFFFFF'FFFFFFFE, 1},  // CGDR M3 7: toward -infinity
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        set_fpr(0, c.r0);
        cpu.gr[5] = 0xAAAAAAAAAAAAAAAA;
        ASSERT_EQ(execute_fp(c.code), 0);
        EXPECT_EQ(cpu.gr[5], c.gr5);
        EXPECT_EQ(cpu.psw.cc, c.cc);
    }
    cpu.gr[5] = 7;
    EXPECT_EQ(execute_fp("B3B92050"), EXC_SPECIFICATION);  // M3 2
    EXPECT_EQ(execute_fp("B3BA0052"), EXC_SPECIFICATION);  // CFXR: R2's pair
    EXPECT_EQ(cpu.gr[5], 7u);
}

TEST_F(FpConvertTest, HfpAndBfp) {
    set_fpr(2, ONE);
    EXPECT_EQ(execute_fp("B3511002"), 0);  // TBDR
    EXPECT_EQ(fpr(0), 0x3FF0000000000000u);
    EXPECT_EQ(cpu.psw.cc, 2u);
    EXPECT_EQ(execute_fp("B3501042"), 0);  // TBEDR: the left half
    EXPECT_EQ(fpr(4) >> 32, 0x3F800000u);
    set_fpr(2, 0xFFF0000000000000);        // -infinity
    EXPECT_EQ(execute_fp("B3590002"), 0);  // THDR: beyond HFP, the largest magnitude
    EXPECT_EQ(fpr(0), 0xFFFFFFFFFFFFFFFFu);
    EXPECT_EQ(cpu.psw.cc, 3u);
    EXPECT_EQ(execute_fp("B3508002"), EXC_SPECIFICATION);  // M3 8
}

TEST_F(FpConvertTest, RegisterMoves) {
    cpu.gr[5] = 0x0123456789ABCDEF;
    EXPECT_EQ(execute_fp("B3C10035"), 0);  // LDGR 3,5
    EXPECT_EQ(fpr(3), 0x0123456789ABCDEFu);
    EXPECT_EQ(execute_fp("B3CD0063"), 0);  // LGDR 6,3
    EXPECT_EQ(cpu.gr[6], 0x0123456789ABCDEFu);
    afp(false);
    EXPECT_EQ(execute_fp("B3C10035"), EXC_DATA_AFP_REGISTER);
    EXPECT_EQ(execute_fp("B3C10025"), 0);  // a general register is not checked
}

TEST_F(FpConvertTest, SetAndExtractFpc) {
    cpu.gr[1] = 0xFFFFFFFF00000080;
    EXPECT_EQ(execute_fp("B3840010"), EXC_SPECIFICATION);  // a reserved bit
    cpu.gr[1] = 0x00000070;
    EXPECT_EQ(execute_fp("B3840010"), 0);
    EXPECT_EQ(cpu.fpc, 0x70u);
    cpu.gr[2] = 0xFFFFFFFF12345678;
    EXPECT_EQ(execute_fp("B38C0020"), 0);
    EXPECT_EQ(cpu.gr[2], 0xFFFFFFFF00000070u);
    afp(false);
    EXPECT_EQ(execute_fp("B38C0020"), EXC_DATA_BFP_INSTRUCTION);  // whatever the register
}

TEST_F(FpConvertTest, UnexecutedOpcodesAreOperationExceptions) {
    for (const char *code : {"B3380000", "B3850000", "B3D00000", "ED00 0000 0038", "ED00 0000 0040"}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(execute_fp(code), EXC_OPERATION);
    }
}

TEST_F(FpConvertTest, RoundingSelectorsAndTheIeeePath) {
    cpu.fpc = 3;
    const uint32_t by_m3[8] = {BFP_ROUND_DOWN, BFP_ROUND_NEAREST_AWAY, 0, 0, BFP_ROUND_NEAREST_EVEN, BFP_ROUND_TO_ZERO,
                               BFP_ROUND_UP,   BFP_ROUND_DOWN};
    for (unsigned m3 : {0u, 1u, 4u, 5u, 6u, 7u}) EXPECT_EQ(bfp_rounding_from_m3(m3), by_m3[m3]) << m3;
    bfp_state st = bfp_state_with(bfp_rounding_from_fpc());
    st.bfp_exception_flags = BFP_FLAG_INVALID;
    cpu.fpc = 0;
    EXPECT_EQ(bfp_finish(st), EXC_NONE);
    EXPECT_EQ(cpu.fpc, 0x00800000u);  // the flag
    cpu.fpc = 0x80000000;
    EXPECT_EQ(bfp_finish(st), EXC_DATA_IEEE_INVALID);  // the trap: no flag
    EXPECT_EQ(cpu.fpc, 0x80000000u);
}

}  // namespace
