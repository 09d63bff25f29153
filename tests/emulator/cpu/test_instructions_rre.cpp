// RRE register instructions on the bare machine: results, condition codes, overflow, pair,
// divide and authority exceptions, FLOGR, the access registers and the PSW extractions.
#include "tests/emulator/cpu/instruction_test.h"

namespace {

class RRETest : public InstructionTest {};

constexpr uint64_t MIN64 = 0x8000000000000000ull;

struct RegisterCase {
    const char *hex;  // R1 = 2 (pair 2, 3), R2 = 4 unless the case says otherwise
    uint64_t r2, r3, r4;
    uint64_t r2_after, r3_after;
    int cc;  // -1: unchanged (the test starts with cc 3, or 0 where 3 is expected)
};

TEST_F(RRETest, ResultsAndConditionCodes) {
    const uint64_t H = 0xAAAAAAAA00000000ull;
    const RegisterCase cases[] = {
        {"B908 0024", 5, 0, 7, 12, 0, 2},                                    // AGR
        {"B908 0024", 0x7FFFFFFFFFFFFFFF, 0, 1, MIN64, 0, 3},                // AGR overflow, mask off
        {"B918 0024", 5, 0, 0xFFFFFFFF, 4, 0, 2},                            // AGFR: -1 sign-extended
        {"B90A 0024", ~0ull, 0, 1, 0, 0, 2},                                 // ALGR carry
        {"B91A 0024", 1, 0, 0x77777777FFFFFFFF, 0x100000000, 0, 1},          // ALGFR zero-extended
        {"B988 0024", 1, 0, 1, 3, 0, 1},                                     // ALCGR with carry in (cc 3)
        {"B998 0024", H | 0xFFFFFFFF, 0, 0, H, 0, 2},                        // ALCR: carry in makes 0
        {"B909 0024", 5, 0, 7, ~0ull - 1, 0, 1},                             // SGR
        {"B909 0022", 5, 0, 0, 0, 0, 0},                                     // SGR 2,2
        {"B919 0024", 5, 0, 0xFFFFFFFF, 6, 0, 2},                            // SGFR
        {"B90B 0024", 5, 0, 5, 0, 0, 2},                                     // SLGR
        {"B90B 0022", 5, 0, 0, 0, 0, 2},                                     // SLGR 2,2
        {"B91B 0024", 0, 0, 0x100000001, ~0ull, 0, 1},                       // SLGFR zero-extended
        {"B989 0024", 5, 0, 5, 0, 0, 2},                                     // SLBGR, no borrow (cc 3)
        {"B999 0024", H | 5, 0, 5, H, 0, 2},                                 // SLBR
        {"B920 0024", ~0ull, 0, 1, ~0ull, 0, 1},                             // CGR
        {"B921 0024", ~0ull, 0, 1, ~0ull, 0, 2},                             // CLGR
        {"B930 0024", ~0ull, 0, 0xFFFFFFFF, ~0ull, 0, 0},                    // CGFR
        {"B931 0024", 0xFFFFFFFF, 0, 0x77777777FFFFFFFF, 0xFFFFFFFF, 0, 0},  // CLGFR
        {"B904 0024", 0, 0, 0x1234, 0x1234, 0, -1},                          // LGR
        {"B914 0024", 0, 0, 0x80000000, 0xFFFFFFFF80000000, 0, -1},          // LGFR
        {"B907 0024", 0, 0, 0x8001, 0xFFFFFFFFFFFF8001, 0, -1},              // LGHR
        {"B906 0024", 0, 0, 0x180, 0xFFFFFFFFFFFFFF80, 0, -1},               // LGBR
        {"B916 0024", 0, 0, 0xFFFFFFFF80000000, 0x80000000, 0, -1},          // LLGFR
        {"B917 0024", 0, 0, 0xFFFFFFFFFFFFFFFF, 0x7FFFFFFF, 0, -1},          // LLGTR
        {"B984 0024", 0, 0, 0x1FF, 0xFF, 0, -1},                             // LLGCR
        {"B985 0024", 0, 0, 0x1FFFF, 0xFFFF, 0, -1},                         // LLGHR
        {"B926 0024", H, 0, 0x80, H | 0xFFFFFF80, 0, -1},                    // LBR
        {"B927 0024", H, 0, 0x8000, H | 0xFFFF8000, 0, -1},                  // LHR
        {"B994 0024", H, 0, 0x180, H | 0x80, 0, -1},                         // LLCR
        {"B995 0024", H, 0, 0x18000, H | 0x8000, 0, -1},                     // LLHR
        {"B902 0024", 0, 0, MIN64, MIN64, 0, 1},                             // LTGR
        {"B912 0024", 0, 0, 0x100000000, 0, 0, 0},                           // LTGFR
        {"B903 0024", 0, 0, 5, ~0ull - 4, 0, 1},                             // LCGR
        {"B903 0024", 0, 0, MIN64, MIN64, 0, 3},                             // LCGR overflow, mask off
        {"B913 0024", 0, 0, 0x80000000, 0x80000000, 0, 2},                   // LCGFR: no overflow
        {"B900 0024", 0, 0, ~0ull, 1, 0, 2},                                 // LPGR
        {"B900 0024", 0, 0, MIN64, MIN64, 0, 3},
        {"B910 0024", 0, 0, 0, 0, 0, 0},          // LPGFR
        {"B901 0024", 0, 0, 5, ~0ull - 4, 0, 1},  // LNGR
        {"B901 0024", 0, 0, MIN64, MIN64, 0, 1},
        {"B911 0024", 0, 0, 0x80000000, 0xFFFFFFFF80000000, 0, 1},           // LNGFR
        {"B91F 0024", H, 0, 0x1111111112345678, H | 0x78563412, 0, -1},      // LRVR
        {"B90F 0024", 0, 0, 0x0102030405060708, 0x0807060504030201, 0, -1},  // LRVGR
        {"B980 0024", 0xF0F0, 0, 0x0F0F, 0, 0, 0},                           // NGR
        {"B981 0024", 0xF0F0, 0, 0x0F0F, 0xFFFF, 0, 1},                      // OGR
        {"B982 0024", MIN64, 0, MIN64, 0, 0, 0},                             // XGR
        {"B90C 0024", ~0ull, 0, 3, ~0ull - 2, 0, -1},                        // MSGR
        {"B91C 0024", 3, 0, 0xFFFFFFFF, ~0ull - 2, 0, -1},                   // MSGFR
        {"B252 0024", H | 3, 0, 0xFFFFFFFE, H | 0xFFFFFFFA, 0, -1},          // MSR
        {"B986 0024", 0, ~0ull, 2, 1, ~0ull - 1, -1},                        // MLGR
        {"B996 0024", H, H | 0xFFFFFFFF, 2, H | 1, H | 0xFFFFFFFE, -1},      // MLR
        {"B997 0024", H | 1, H | 5, 2, H | 1, H | 0x80000002, -1},           // DLR
        {"B987 0024", 1, 5, 2, 1, 0x8000000000000002, -1},                   // DLGR
        {"B90D 0024", 0, ~0ull - 6, 2, ~0ull, ~0ull - 2, -1},                // DSGR: -7 / 2
        {"B91D 0024", 0, 7, 0xFFFFFFFE, 1, ~0ull - 2, -1},                   // DSGFR: 7 / -2
    };
    for (const RegisterCase &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.hex);
        cpu.gr[2] = c.r2;
        cpu.gr[3] = c.r3;
        cpu.gr[4] = c.r4;
        cpu.psw.cc = c.cc == 3 ? 0 : 3;
        ASSERT_EQ(execute(c.hex), 0);
        EXPECT_EQ(cpu.gr[2], reg_image(c.r2_after));
        EXPECT_EQ(cpu.gr[3], reg_image(c.r3_after));
        EXPECT_EQ(cpu.psw.cc, c.cc < 0 ? 3 : c.cc);
    }
}

TEST_F(RRETest, OverflowWithTheMaskOn) {
    ONLY_AT_LEVELS(LEVEL_2);
    for (const char *hex : {"B903 0024", "B900 0024"}) {  // LCGR, LPGR of the most negative value
        SCOPED_TRACE(hex);
        set_psw(CODE);
        fixed_overflow_mask(true);
        cpu.gr[4] = MIN64;
        cpu.gr[2] = 0;
        EXPECT_EQ(execute(hex), 8);
        EXPECT_EQ(cpu.gr[2], reg_image(MIN64));
        EXPECT_EQ(old_psw_cc(), 3u);
    }
    set_psw(CODE);
    fixed_overflow_mask(true);
    cpu.gr[2] = 0x7FFFFFFFFFFFFFFF;
    cpu.gr[4] = 1;
    EXPECT_EQ(execute("B908 0024"), 8);  // AGR
    EXPECT_EQ(cpu.gr[2], reg_image(MIN64));
}

TEST_F(RRETest, DivideAndPairExceptions) {
    struct {
        const char *hex;
        uint64_t r2, r3, r4;
        int code;
    } cases[] = {
        {"B997 0024", 0, 5, 0, 9},                   // DLR by zero
        {"B997 0024", 2, 5, 2, 9},                   // DLR: high word not below the divisor
        {"B987 0024", 0, 5, 0, 9},                   // DLGR by zero
        {"B987 0024", 3, 0, 3, 9},                   // DLGR: quotient too large
        {"B90D 0024", 0, MIN64, ~0ull, 9},           // DSGR: -2**63 / -1
        {"B91D 0024", 0, 5, 0xFFFFFFFF00000000, 9},  // DSGFR by zero (low word)
        {"B997 0034", 0, 0, 1, 6},                   // odd R1
        {"B987 0034", 0, 0, 1, 6},
        {"B90D 0034", 0, 0, 1, 6},
        {"B91D 0034", 0, 0, 1, 6},
        {"B986 0034", 0, 0, 1, 6},
        {"B996 0034", 0, 0, 1, 6},
        {"B983 0034", 0, 0, 1, 6},  // FLOGR
    };
    for (auto &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.hex);
        set_psw(CODE);
        cpu.gr[2] = c.r2;
        cpu.gr[3] = c.r3;
        cpu.gr[4] = c.r4;
        EXPECT_EQ(execute(c.hex), c.code);
        EXPECT_EQ(cpu.gr[2], reg_image(c.r2));
        EXPECT_EQ(cpu.gr[3], reg_image(c.r3));
    }
}

TEST_F(RRETest, FindLeftmostOne) {
    ONLY_AT_LEVELS(LEVEL_2);
    struct {
        uint64_t value;
        uint64_t position, rest;
        int cc;
    } cases[] = {
        {1, 63, 0, 2},
        {0, 64, 0, 0},
        {MIN64 | 5, 0, 5, 2},
        {0x00F0000000000000, 8, 0x0070000000000000, 2},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.value);
        cpu.gr[4] = c.value;
        ASSERT_EQ(execute("B983 0024"), 0);
        EXPECT_EQ(cpu.gr[2], reg_image(c.position));
        EXPECT_EQ(cpu.gr[3], reg_image(c.rest));
        EXPECT_EQ(cpu.psw.cc, c.cc);
    }
    cpu.gr[3] = 0x10;  // R2 = R1 + 1: read before it is written
    ASSERT_EQ(execute("B983 0023"), 0);
    EXPECT_EQ(cpu.gr[2], reg_image(59u));
    EXPECT_EQ(cpu.gr[3], reg_image(0u));
}

TEST_F(RRETest, BranchOnCount) {
    ONLY_AT_LEVELS(LEVEL_2);
    cpu.gr[2] = 2;
    cpu.gr[4] = 0x100;
    ASSERT_EQ(execute("B946 0024"), 0);
    EXPECT_EQ(cpu.gr[2], reg_image(1u));
    EXPECT_EQ(cpu.psw.address, 0x100u);
    ASSERT_EQ(execute("B946 0024"), 0);  // count reaches zero: no branch
    EXPECT_EQ(cpu.gr[2], reg_image(0u));
    EXPECT_EQ(cpu.psw.address, CODE + 4);
    cpu.gr[2] = 5;
    ASSERT_EQ(execute("B946 0020"), 0);  // R2 = 0: counts only
    EXPECT_EQ(cpu.gr[2], reg_image(4u));
    EXPECT_EQ(cpu.psw.address, CODE + 4);
}

TEST_F(RRETest, AccessRegisters) {
    cpu.ar[4] = 7;
    ASSERT_EQ(execute("B24D 0024"), 0);  // CPYA
    EXPECT_EQ(cpu.ar[2], 7u);
    cpu.gr[5] = 0xAAAAAAAA00000000ull;
    ASSERT_EQ(execute("B24F 0054"), 0);  // EAR
    EXPECT_EQ(cpu.gr[5], reg_image(0xAAAAAAAA00000007ull));
    cpu.gr[6] = 0x1111111100000002ull;
    ASSERT_EQ(execute("B24E 0036"), 0);  // SAR
    EXPECT_EQ(cpu.ar[3], 2u);
    struct {
        uint32_t alet;
        int cc;
    } tars[] = {{0, 0}, {2, 1}, {1, 3}, {3, 3}, {0x04000000, 3}};
    for (auto &t : tars) {
        cpu.ar[9] = t.alet;
        ASSERT_EQ(execute("B24C 0095"), 0);  // TAR 9,5: R2 not used
        EXPECT_EQ(cpu.psw.cc, t.cc) << t.alet;
    }
}

TEST_F(RRETest, InsertProgramMaskAndExtractPsw) {
    ONLY_AT_LEVELS(LEVEL_2);
    set_psw(CODE, AMODE_31, 0, 0x00002000 | 0x00000500);  // cc 2, program mask 5
    cpu.gr[2] = 0x1234567812345678ull;
    ASSERT_EQ(execute("B222 0020"), 0);  // IPM
    EXPECT_EQ(cpu.gr[2], reg_image(0x1234567825345678ull));

    set_psw(CODE, AMODE_64, 3, PSW_EXTERNAL_MASK | 0x00001000);
    cpu.gr[2] = 0xAAAAAAAA00000000ull;
    cpu.gr[3] = 0xBBBBBBBB00000000ull;
    ASSERT_EQ(execute("B98D 0023"), 0);  // EPSW 2,3
    EXPECT_EQ(cpu.gr[2], reg_image(0xAAAAAAAA01301001ull));
    EXPECT_EQ(cpu.gr[3], reg_image(0xBBBBBBBB80000000ull));
    cpu.gr[0] = 5;
    ASSERT_EQ(execute("B98D 0020"), 0);  // R2 = 0: only R1
    EXPECT_EQ(cpu.gr[0], reg_image(5u));
}

TEST_F(RRETest, AddressSpaceExtractions) {
    // Authority: problem state without extraction authority.
    for (const char *hex : {"B224 0020", "B226 0020", "B227 0020", "B223 0024", "B99D 0020"}) {
        if (!exists_at_this_level(hex)) continue;  // the level mark
        SCOPED_TRACE(hex);
        set_psw(CODE, AMODE_31, 8, PSW_PROBLEM_STATE);
        EXPECT_EQ(execute(hex), 2);
    }
    set_psw(CODE, AMODE_31, 8, PSW_PROBLEM_STATE);
    cpu.cr[0] = 0x08000000;  // extraction authority: ESEA still refuses
    EXPECT_EQ(execute("B99D 0020"), 2);

    set_psw(CODE, AMODE_31, 8, PSW_PROBLEM_STATE | 0x4000);  // access-register mode
    cpu.cr[0] = 0x08000000;
    cpu.gr[2] = 0x1111111111111111ull;
    ASSERT_EQ(execute("B224 0020"), 0);  // IAC
    EXPECT_EQ(cpu.gr[2], reg_image(0x1111111111110211ull));
    EXPECT_EQ(cpu.psw.cc, 2);

    set_psw(CODE);
    cpu.cr[3] = 0x12345678;
    cpu.cr[4] = 0xABCD0042;
    ASSERT_EQ(execute("B226 0020"), 0);  // EPAR
    EXPECT_EQ(uint32_t(cpu.gr[2]), 0x42u);
    ASSERT_EQ(execute("B227 0020"), 0);  // ESAR
    EXPECT_EQ(uint32_t(cpu.gr[2]), 0x5678u);

    cpu.cr[8] = 0x00070000;
    cpu.gr[2] = 0x00000009;
    ASSERT_EQ(execute("B99D 0020"), 0);  // ESEA
    EXPECT_EQ(uint32_t(cpu.gr[2]), 0x00070009u);
    EXPECT_EQ(uint32_t(cpu.cr[8]), 0x00090000u);

    // IVSK: the key with its low three bits cleared; a missing page is a page translation.
    add_page(0x6000, 0x08 | 0x02);
    cpu.gr[4] = 0x6000;
    cpu.gr[2] = 0xFFFFFFFFFFFFFFFFull;
    ASSERT_EQ(execute("B223 0024"), 0);
    EXPECT_EQ(cpu.gr[2], reg_image(0xFFFFFFFFFFFFFF08ull));
    cpu.gr[4] = MISSING + 5;
    EXPECT_TRUE(is_translation_exception(execute("B223 0024")));
    EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), CODE);

    // SSAR: only the primary ASN.
    set_psw(CODE);
    EXPECT_EQ(execute("B225 0020"), 19);
    set_psw(CODE);
    cpu.cr[14] = 0x00080000;
    cpu.cr[4] = 0x0042;
    cpu.cr[1] = 0x7000;
    cpu.gr[2] = 0x43;
    EXPECT_EQ(execute("B225 0020"), 33);
    EXPECT_EQ(peek32(LC_TRANSLATION_ID_WORD), 0x43u);
    set_psw(CODE);
    cpu.gr[2] = 0x42;
    ASSERT_EQ(execute("B225 0020"), 0);
    EXPECT_EQ(uint32_t(cpu.cr[3]) & 0xFFFF, 0x42u);
    EXPECT_EQ(cpu.cr[7], reg_image(0x7000u));
}

}  // namespace
