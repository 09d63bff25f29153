// The extension mathematical instructions and MULTIPLY AND ADD SERIES.
#include <cmath>

#include "emulator/fp/fp_text.h"
#include "emulator/fp/hfp.h"
#include "tests/emulator/fp/fp_instruction_test.h"

namespace {

// Numeric results are checked through value_of, which turns an HFP image into a host double so
// that they can be compared within a relative tolerance instead of bit by bit.
class FpMathTest : public FpInstructionTest {
protected:
    // An HFP long image as a host double.
    static double value_of(uint64_t image) {
        // The image is stored big-endian, rewritten as BFP long and only then read as a double. A
        // double holds 53 significant bits against up to 56 in an HFP long fraction, so the lowest
        // bits can be lost.
        uint8_t hfp[8], bfp[8];
        store_be64(hfp, image);
        hfp_to_bfp_long(bfp, hfp, 0);
        return bfp_long_to_host_double(bfp);
    }
};

constexpr uint64_t ONE = 0x4110000000000000, TWO = 0x4120000000000000, MINUS_TWO = 0xC120000000000000;
// Pi times 2 to the 50th: the exponent byte 4D scales by 16 to the 13th, or 2 to the 52nd, and the
// fraction C90FDA... is pi/4.
constexpr uint64_t SINE_LIMIT = 0x4DC90FDAA22168C2;

// Condition code 3 marks an operand outside the function's domain, 2 a result too large and 1 a
// result too small. For example, 0x4340000000000000 is 0.25 x 16^3 = 1024, and e^1024 is far above
// the HFP maximum of about 7.2 x 10^75.
const fp_case special_operands[] = {
    {"LGND of 1.0: a true zero", "B2800002", {{2, ONE}}, {{0, 0}}, 0, 0},
    {"LGND of a negative value", "B2800002", {{2, 0xC110000000000000}}, {}, 3, 0},
    {"LGCE of zero", "B2850002", {{2, 0}}, {}, 3, 0},
    {"EXPD of zero", "B2820002", {{2, 0}}, {{0, ONE}}, 0, 0},
    {"EXPD beyond the HFP range", "B2820002", {{2, 0x4340000000000000}}, {}, 2, 0},
    {"EXPD underflow", "B2820002", {{2, 0xC340000000000000}}, {}, 1, 0},
    {"POWD of 0 to 0", "B2860002", {{0, 0}, {2, 0}}, {}, 3, 0},
    {"POWD of 0 to 2", "B2860002", {{0, 0}, {2, TWO}}, {{0, 0}}, 0, 0},
    {"POWD of -2 to 0", "B2860002", {{0, MINUS_TWO}, {2, 0}}, {{0, ONE}}, 0, 0},
    {"POWD of -2 to 2", "B2860002", {{0, MINUS_TWO}, {2, TWO}}, {}, 3, 0},
    {"POWD of 2 to 3", "B2860002", {{0, TWO}, {2, 0x4130000000000000}}, {{0, 0x4180000000000000}}, 0, 0},
    {"SIND at the limit", "B2880002", {{2, SINE_LIMIT}}, {}, 3, 0},
    {"COSE beyond the short limit", "B28B0002", {{2, 0xC5C90FDB00000000}}, {}, 3, 0},
    {"COSD of zero", "B28A0002", {{2, 0}}, {{0, ONE}}, 0, 0},
    {"ATNE of zero keeps the right half",
     "B2950002",
     {{0, 0x12345678DEADBEEF}, {2, 0}},
     {{0, 0x00000000DEADBEEF}},
     0,
     0},
    {"an AFP register, control off", "B2800012", {}, {}, 3, EXC_DATA_AFP_REGISTER, false},
};

TEST_F(FpMathTest, SpecialOperands) {
    for (const fp_case &c : special_operands) run_case(c);
}

TEST_F(FpMathTest, HostFunctions) {
    struct {
        const char *code;
        uint64_t r0, r2;
        double expected;
        double tolerance;  // relative
    } const cases[] = {
        {"B2820002", 0, 0x4264000000000000, std::exp(100.0), 1e-14},                // EXPD of 100
        {"B2800002", 0, TWO, std::log(2.0), 1e-15},                                 // LGND
        {"B2840002", 0, 0x4264000000000000, 2.0, 1e-15},                            // LGCD
        {"B2880002", 0, SINE_LIMIT - 1, std::sin(value_of(SINE_LIMIT - 1)), 1e-6},  // SIND below the limit
        {"B2940002", 0, ONE, std::atan(1.0), 1e-15},                                // ATND
        {"B2890002", 0x00000000DEADBEEF, ONE, std::sin(1.0), 1e-6},                 // SINE: short
        {"B2830002", 0, TWO, std::exp(2.0), 1e-6},                                  // EXPE
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        set_fpr(0, c.r0);
        set_fpr(2, c.r2);
        // Start from a nonzero code so that the check for 0 proves the instruction set it.
        cpu.psw.cc = 3;
        ASSERT_EQ(execute_fp(c.code), 0);
        EXPECT_EQ(cpu.psw.cc, 0u);
        // The fourth hex digit of the opcode picks out the short forms here, B289 and B283. A new
        // short case with another final digit must be added to this test.
        const bool short_form = c.code[3] == '9' || c.code[3] == '3';
        // A short result fills only the left half, so the leftover right half is masked off before
        // it can count as fraction digits.
        const uint64_t result = short_form ? fpr(0) & 0xFFFFFFFF00000000 : fpr(0);
        EXPECT_NEAR(value_of(result), c.expected, std::fabs(c.expected) * c.tolerance);
        if (short_form) {
            EXPECT_EQ(uint32_t(fpr(0)), c.r0 & 0xFFFFFFFF);
        }
    }
}

class MultiplyAddSeriesTest : public FpInstructionTest {
protected:
    // The operation is Y = X x FPR0 + Z over GR1 elements, with GR2, GR3 and GR4 pointing to Y, X
    // and Z.
    void SetUp() override {
        FpInstructionTest::SetUp();
        poke64(DATA, ONE);  // X
        poke64(DATA + 8, TWO);
        poke64(DATA + 0x100, ONE);  // Z
        poke64(DATA + 0x108, ONE);
        cpu.gr[1] = 2;
        cpu.gr[2] = DATA + 0x200;  // Y
        cpu.gr[3] = DATA;
        cpu.gr[4] = DATA + 0x100;
        set_fpr(0, TWO);
    }
};

TEST_F(MultiplyAddSeriesTest, ComputesTheSeries) {
    EXPECT_EQ(execute_fp("B2430004"), 0);  // MADS 0,4
    EXPECT_EQ(cpu.psw.cc, 0u);
    EXPECT_EQ(peek64(DATA + 0x200), 0x4130000000000000u);  // 1 x 2 + 1
    EXPECT_EQ(peek64(DATA + 0x208), 0x4150000000000000u);  // 2 x 2 + 1
    EXPECT_EQ(cpu.gr[1], 0u);
    // Each pointer moves 16 bytes, two elements of 8.
    EXPECT_EQ(cpu.gr[2], DATA + 0x210);
    EXPECT_EQ(cpu.gr[3], DATA + 0x10);
    EXPECT_EQ(cpu.gr[4], DATA + 0x110);
}

TEST_F(MultiplyAddSeriesTest, RefusalsChangeNothing) {
    EXPECT_EQ(execute_fp("B2430014"), EXC_SPECIFICATION);  // R1 odd
    cpu.gr[2] = DATA + 4;
    EXPECT_EQ(execute_fp("B2430004"), 0);
    EXPECT_EQ(cpu.psw.cc, 3u);  // not aligned
    // Only the low word is the count, so this is zero elements. Y is still misaligned, yet the
    // code is 0: an empty series ends before alignment matters.
    cpu.gr[1] = 0xFFFFFFFF00000000;
    EXPECT_EQ(execute_fp("B2430004"), 0);
    EXPECT_EQ(cpu.psw.cc, 0u);  // no elements
    EXPECT_EQ(cpu.gr[2], DATA + 4);
    EXPECT_EQ(peek64(DATA + 0x200), 0u);
}

TEST_F(MultiplyAddSeriesTest, AnElementThatFailsEndsTheSeries) {
    poke64(DATA + 0x100, 0xC120000000000000);  // 1 x 2 - 2 = 0: significance
    EXPECT_EQ(execute_fp("B2430004"), 0);
    EXPECT_EQ(cpu.psw.cc, 1u);
    // The count and pointers stay at the failing element, and the second one is not attempted.
    EXPECT_EQ(cpu.gr[1], 2u);  // nothing done
    EXPECT_EQ(cpu.gr[2], DATA + 0x200);
}

}  // namespace
