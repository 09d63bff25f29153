// The HFP members, their register rules and the order of their checks.
#include <vector>

#include "tests/emulator/fp/fp_instruction_test.h"

namespace {

class HfpInstructionTest : public FpInstructionTest {};

// One instruction on given registers: the expected images after it, its CC (-1: not checked) and
// its exception code (an interpreter_exception_code; 0 none).
struct fp_reg {
    unsigned r;
    uint64_t image;
};
struct hfp_case {
    const char *what;
    const char *code;
    std::vector<fp_reg> before, after;
    int cc;
    int exception;
    bool afp = true;
};

constexpr uint64_t ONE = 0x4110000000000000, TWO = 0x4120000000000000, THREE = 0x4130000000000000;
constexpr uint64_t SIX = 0x4160000000000000, HALF = 0x4080000000000000, MINUS_ONE = 0xC110000000000000;

const hfp_case register_cases[] = {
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
};

TEST_F(HfpInstructionTest, RegisterMembers) {
    for (const hfp_case &c : register_cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        afp(c.afp);
        fill_fprs();
        for (const fp_reg &reg : c.before) set_fpr(reg.r, reg.image);
        uint64_t expected[16];
        for (unsigned r = 0; r < 16; r++) expected[r] = fpr(r);
        for (const fp_reg &reg : c.after) expected[reg.r] = reg.image;
        cpu.psw.cc = 3;
        EXPECT_EQ(execute_fp(c.code), c.exception);
        for (unsigned r = 0; r < 16; r++) EXPECT_EQ(fpr(r), expected[r]) << "register " << r;
        if (c.cc >= 0) {
            EXPECT_EQ(c.exception ? old_psw_cc() : cpu.psw.cc, unsigned(c.cc));
        }
    }
}

TEST_F(HfpInstructionTest, StorageMembersFetchTheirWidth) {
    poke64(DATA, TWO);
    poke64(DATA + 8, 0x41300000FFFFFFFF);
    cpu.gr[5] = DATA;
    cpu.gr[6] = MISSING;
    set_fpr(0, ONE);
    EXPECT_EQ(execute_fp("6A00 5000"), 0);  // AD
    EXPECT_EQ(fpr(0), THREE);
    set_fpr(0, 0x41200000DEADBEEF);
    EXPECT_EQ(execute_fp("7C00 5008"), 0);  // ME: 4 bytes, a long product
    EXPECT_EQ(fpr(0), SIX);
    set_fpr(0, ONE);
    EXPECT_EQ(execute_fp("6900 5000"), 0);  // CD
    EXPECT_EQ(cpu.psw.cc, 1u);
    set_fpr(0, ONE);
    EXPECT_TRUE(is_translation_exception(execute_fp("6A00 6000")));
    EXPECT_EQ(fpr(0), ONE);
    afp(false);
    set_psw(CODE);
    set_fpr(1, ONE);
    EXPECT_EQ(execute_fp("6A10 6000"), EXC_DATA_AFP_REGISTER);  // the AFP rule before the fetch
    EXPECT_EQ(fpr(1), ONE);
}

}  // namespace
