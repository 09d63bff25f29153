// RS and RSY instructions on the bare machine: branch on index, under-mask, compare and swap,
// load and store multiple, shifts and rotates, the extended long instructions and TP.
#include "tests/emulator/cpu/instruction_test.h"

namespace {

class RSTest : public InstructionTest {
protected:
    void SetUp() override {
        InstructionTest::SetUp();
        cpu.gr[6] = DATA;
        cpu.gr[8] = MISSING;
    }
};

TEST_F(RSTest, BranchOnIndex) {
    struct {
        const char *hex;
        uint64_t r1, r2, r3;
        uint64_t r1_after;  // for BXLE 3,3 the register is R3 itself
        bool branch;
    } cases[] = {
        {"8612 0100", 5, 1, 5, 6, true},  // BXH: increment R2, compare R3
        {"8612 0100", 3, 1, 5, 4, false},
        {"8713 0100", 5, 0, 0xFFFFFFFF, 4, false},  // BXLE, odd R3: increment and compare
        {"8713 0100", 0, 0, 1, 1, true},
        {"8733 0100", 0, 0, 2, 4, false},                    // R1 = R3: compare value read before the sum
        {"8612 0100", 0x7FFFFFFF, 1, 0, 0x80000000, false},  // the sum wraps, signed compare
        {"EB12 0100 0044", 5, 1, 5, 6, true},                // BXHG
        {"EB12 0100 0045", 0xFFFFFFFF, 1, 0x100000000, 0x100000000, true},  // BXLEG on 64 bits
    };
    for (auto &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.hex);
        cpu.gr[1] = c.r1;
        cpu.gr[2] = c.r2;
        cpu.gr[3] = c.r3;
        ASSERT_EQ(execute(c.hex), 0);
        bool is_r3 = std::string(c.hex).substr(2, 2) == "33";
        EXPECT_EQ(uint64_t(cpu.gr[is_r3 ? 3 : 1]) & (c.hex[0] == 'E' ? ~0ull : 0xFFFFFFFFull), c.r1_after);
        EXPECT_EQ(cpu.psw.address, c.branch ? 0x100u : CODE + (c.hex[0] == 'E' ? 6 : 4));
    }
}

TEST_F(RSTest, InsertCompareAndStoreUnderMask) {
    ONLY_AT_LEVELS(LEVEL_2);
    struct {
        const char *hex;
        const char *data;
        uint64_t r1_after;
        int cc;
    } cases[] = {
        {"BF10 8000", "", 0x1122334455667788, 0},      // mask 0: no storage touched
        {"BF19 6000", "8001", 0x1122334480667701, 1},  // mask 9
        {"BF16 6000", "0000", 0x1122334455000088, 0},
        {"BF13 6000", "7F00", 0x1122334455667F00, 2},
        {"BF1F 6000", "FFFFFFFE", 0x11223344FFFFFFFE, 1},  // mask 15: one fullword
        {"BF1F 6000", "00000000", 0x1122334400000000, 0},
        {"EB1F 6000 0080", "00000001", 0x0000000155667788, 2},  // ICMH
        {"EB18 6000 0081", "80", 0x1122334480667788, 1},        // ICMY
        {"BD1A 6000", "5577", 0x1122334455667788, 0},           // CLM equal (bytes 55 and 77)
        {"BD1A 6000", "5576", 0x1122334455667788, 2},           // register byte high
        {"BD1A 6000", "6600", 0x1122334455667788, 1},           // stops at the first byte
        {"BD10 8000", "", 0x1122334455667788, 0},               // CLM mask 0
        {"EB1C 6000 0020", "1122", 0x1122334455667788, 0},      // CLMH
    };
    for (auto &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.hex);
        load(DATA, c.data);
        cpu.gr[1] = 0x1122334455667788ull;
        cpu.psw.cc = 3;
        ASSERT_EQ(execute(c.hex), 0);
        EXPECT_EQ(cpu.gr[1], reg_image(c.r1_after));
        EXPECT_EQ(cpu.psw.cc, c.cc);
    }

    cpu.gr[1] = 0x1122334455667788ull;
    load(DATA, "FFFFFFFF");
    ASSERT_EQ(execute("BE15 6001"), 0);  // STCM mask 5: bytes 66 and 88 as one field
    EXPECT_EQ(peek32(DATA), 0xFF6688FFu);
    ASSERT_EQ(execute("EB1C 6000 002C"), 0);  // STCMH
    EXPECT_EQ(peek32(DATA), 0x112288FFu);
    ASSERT_EQ(execute("BE10 8000"), 0);  // mask 0: nothing stored
}

TEST_F(RSTest, InsertUnderMaskKeepsBytesInsertedBeforeAFault) {
    cpu.gr[5] = 0x4000 - 1;  // the second byte lies on the missing page
    poke(0x3FFF, {0xAB});
    cpu.gr[1] = 0x11223344;
    cpu.psw.cc = 2;
    EXPECT_TRUE(is_translation_exception(execute("BF1C 5000")));
    EXPECT_EQ(uint32_t(cpu.gr[1]), 0xAB223344u);
    EXPECT_EQ(old_psw_cc(), 2u);
}

TEST_F(RSTest, CompareAndSwap) {
    ONLY_AT_LEVELS(LEVEL_2);
    struct {
        const char *hex;
        const char *data;
        uint64_t r[4];  // registers 0-3 before
        const char *data_after;
        uint64_t r_after[2];  // registers 0 and 1 after
        int cc;
    } cases[] = {
        {"BA02 6000", "00000005", {0xAA00000005, 0, 9, 0}, "00000009", {0xAA00000005, 0}, 0},  // CS
        {"BA02 6000", "00000006", {0xAA00000005, 0, 9, 0}, "00000006", {0xAA00000006, 0}, 1},
        {"EB02 6000 0014", "00000005", {5, 0, 9, 0}, "00000009", {5, 0}, 0},  // CSY
        {"EB02 6000 0030", "0000000500000000", {0x500000000, 0, 9, 0}, "0000000000000009", {0x500000000, 0}, 0},
        {"EB02 6000 0030", "0000000000000007", {5, 0, 9, 0}, "0000000000000007", {7, 0}, 1},  // CSG
        {"BB02 6000", "0000000100000002", {1, 2, 3, 4}, "0000000300000004", {1, 2}, 0},       // CDS
        {"BB02 6000", "0000000100000009", {1, 2, 3, 4}, "0000000100000009", {1, 9}, 1},
        {"EB02 6000 003E",
         "00000000000000010000000000000002",
         {1, 2, 3, 4},
         "00000000000000030000000000000004",
         {1, 2},
         0},  // CDSG
    };
    for (auto &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.hex);
        load(DATA, c.data);
        for (int i = 0; i < 4; ++i) cpu.gr[i] = c.r[i];
        cpu.psw.cc = 3;
        ASSERT_EQ(execute(c.hex), 0);
        std::string expect = c.data_after;
        for (size_t k = 0; k < expect.size() / 2; ++k)
            EXPECT_EQ(peek8(DATA + k), std::stoul(expect.substr(2 * k, 2), nullptr, 16)) << k;
        EXPECT_EQ(cpu.gr[0], reg_image(c.r_after[0]));
        EXPECT_EQ(cpu.gr[1], reg_image(c.r_after[1]));
        EXPECT_EQ(cpu.psw.cc, c.cc);
    }

    // Alignment and pairs are checked before any access (the operand page is missing).
    for (const char *hex :
         {"BA02 8002", "BB02 8004", "BB13 8000", "BB12 8000", "EB02 8004 0030", "EB02 8008 003E", "EB12 8000 003E"}) {
        SCOPED_TRACE(hex);
        set_psw(CODE);
        EXPECT_EQ(execute(hex), 6);
    }

    // A failing store leaves the cc alone.
    add_page(0x6000, 0x00);
    cpu.gr[9] = 0x6000;
    set_psw(CODE, AMODE_31, 8);
    cpu.gr[0] = 0;
    cpu.psw.cc = 2;
    EXPECT_EQ(execute("BA02 9000"), 4);
    EXPECT_EQ(old_psw_cc(), 2u);
}

TEST_F(RSTest, LoadAndStoreMultipleWrap) {
    ONLY_AT_LEVELS(LEVEL_2);
    load(DATA, "00000001 00000002 00000003 00000004");
    for (int r = 0; r < 16; ++r) cpu.gr[r] = 0xAAAAAAAA00000000ull | unsigned(0x100 + r);
    cpu.gr[6] = DATA;
    ASSERT_EQ(execute("98E1 6000"), 0);  // LM 14,1
    EXPECT_EQ(cpu.gr[14], reg_image(0xAAAAAAAA00000001ull));
    EXPECT_EQ(cpu.gr[15], reg_image(0xAAAAAAAA00000002ull));
    EXPECT_EQ(cpu.gr[0], reg_image(0xAAAAAAAA00000003ull));
    EXPECT_EQ(cpu.gr[1], reg_image(0xAAAAAAAA00000004ull));
    EXPECT_EQ(cpu.gr[2], reg_image(0xAAAAAAAA00000102ull));
    EXPECT_EQ(cpu.gr[13], reg_image(0xAAAAAAAA0000010Dull));

    for (int r = 0; r < 16; ++r) poke32(DATA + 4 * r, 0x500 + unsigned(r));
    ASSERT_EQ(execute("9832 6000"), 0);  // LM 3,2: all sixteen, starting with 3
    EXPECT_EQ(uint32_t(cpu.gr[3]), 0x500u);
    EXPECT_EQ(uint32_t(cpu.gr[2]), 0x50Fu);
    cpu.gr[6] = DATA;

    for (int r = 0; r < 16; ++r) cpu.gr[r] = (uint64_t(r) << 32) | unsigned(0x700 + r);
    cpu.gr[6] = (uint64_t(6) << 32) | DATA;
    ASSERT_EQ(execute("90F0 6100"), 0);  // STM 15,0
    EXPECT_EQ(peek64(DATA + 0x100), 0x0000070F00000700ull);
    ASSERT_EQ(execute("EBF0 6100 0024"), 0);  // STMG 15,0
    EXPECT_EQ(peek64(DATA + 0x100), 0x0000000F0000070Full);
    EXPECT_EQ(peek64(DATA + 0x108), 0x0000000000000700ull);
    ASSERT_EQ(execute("EB12 6100 0026"), 0);  // STMH 1,2
    EXPECT_EQ(peek64(DATA + 0x100), 0x0000000100000002ull);

    load(DATA + 0x200, "0102030405060708 1112131415161718");
    ASSERT_EQ(execute("EB45 6200 0004"), 0);  // LMG 4,5
    EXPECT_EQ(cpu.gr[4], reg_image(0x0102030405060708ull));
    EXPECT_EQ(cpu.gr[5], reg_image(0x1112131415161718ull));
    ASSERT_EQ(execute("EB45 6200 0096"), 0);  // LMH 4,5
    EXPECT_EQ(cpu.gr[4], reg_image(0x0102030405060708ull));
    EXPECT_EQ(cpu.gr[5], reg_image(0x0506070815161718ull));
    ASSERT_EQ(execute("EB45 6208 0098"), 0);  // LMY 4,5
    EXPECT_EQ(cpu.gr[4], reg_image(0x0102030411121314ull));

    // A failing fetch changes no register.
    cpu.gr[5] = 0x4000 - 4;
    cpu.gr[1] = 0x99;
    EXPECT_TRUE(is_translation_exception(execute("9812 5000")));
    EXPECT_EQ(cpu.gr[1], reg_image(0x99u));
}

TEST_F(RSTest, AccessAndControlRegisters) {
    ONLY_AT_LEVELS(LEVEL_2);
    load(DATA, "00000001 00000002");
    ASSERT_EQ(execute("9A23 6000"), 0);  // LAM 2,3
    EXPECT_EQ(cpu.ar[2], 1u);
    EXPECT_EQ(cpu.ar[3], 2u);
    ASSERT_EQ(execute("9A44 6004"), 0);  // LAM 4,4
    EXPECT_EQ(cpu.ar[4], 2u);
    ASSERT_EQ(execute("9B24 6010"), 0);  // STAM 2,4
    EXPECT_EQ(peek64(DATA + 0x10), 0x0000000100000002ull);
    ASSERT_EQ(execute("EB33 6020 009B"), 0);  // STAMY 3,3
    EXPECT_EQ(peek32(DATA + 0x20), 2u);
    EXPECT_EQ(execute("9A23 6002"), 6);
    set_psw(CODE);
    EXPECT_EQ(execute("EB23 6002 009B"), 6);

    set_psw(CODE);
    cpu.cr[1] = 0xFFFFFFFF00000000ull;
    ASSERT_EQ(execute("B712 6000"), 0);  // LCTL 1,2: bits 0-31 unchanged
    EXPECT_EQ(cpu.cr[1], reg_image(0xFFFFFFFF00000001ull));
    EXPECT_EQ(cpu.cr[2], reg_image(2u));
    ASSERT_EQ(execute("B612 6030"), 0);  // STCTL
    EXPECT_EQ(peek64(DATA + 0x30), 0x0000000100000002ull);
    ASSERT_EQ(execute("EB11 6030 002F"), 0);  // LCTLG 1,1
    EXPECT_EQ(cpu.cr[1], reg_image(0x0000000100000002ull));
    ASSERT_EQ(execute("EB11 6040 0025"), 0);  // STCTG
    EXPECT_EQ(peek64(DATA + 0x40), 0x0000000100000002ull);

    for (const char *hex : {"B712 6000", "B612 6000", "EB11 6000 002F", "EB11 6000 0025"}) {
        if (!exists_at_this_level(hex)) continue;  // the level mark
        SCOPED_TRACE(hex);
        set_psw(CODE, AMODE_31, 8, PSW_PROBLEM_STATE);
        EXPECT_EQ(execute(hex), 2);
    }
    for (const char *hex : {"B712 6002", "B612 6002", "EB11 6004 002F", "EB11 6004 0025"}) {
        if (!exists_at_this_level(hex)) continue;  // the level mark
        SCOPED_TRACE(hex);
        set_psw(CODE);
        EXPECT_EQ(execute(hex), 6);
    }
}

struct ShiftCase {
    const char *hex;  // R1 = 2 (pair 2, 3), source R3 = 4 for the RSY forms
    uint64_t r2, r3, r4;
    uint64_t r2_after, r3_after;
    int cc;  // -1: unchanged (starts at 0 ... set to 3 first)
};

TEST_F(RSTest, Shifts) {
    const uint64_t H = 0xAAAAAAAA00000000ull;  // high word that the 32-bit shifts keep
    const ShiftCase cases[] = {
        {"8920 0004", H | 0x0F000001, 0, 0, H | 0xF0000010, 0, -1},  // SLL
        {"8920 0020", H | 0xFFFFFFFF, 0, 0, H, 0, -1},               // SLL 32
        {"8920 0040", H | 0x12345678, 0, 0, H | 0x12345678, 0, -1},  // SLL 64: amount 0
        {"8820 0004", H | 0xF0000000, 0, 0, H | 0x0F000000, 0, -1},  // SRL
        {"8B20 0001", H | 0x20000001, 0, 0, H | 0x40000002, 0, 2},   // SLA
        {"8B20 0001", H | 0x40000000, 0, 0, H | 0x00000000, 0, 3},   // SLA overflow, sign kept
        {"8B20 0002", H | 0xC0000001, 0, 0, H | 0x80000004, 0, 3},
        {"8B20 0001", H | 0xC0000001, 0, 0, H | 0x80000002, 0, 1},
        {"8A20 0028", H | 0x80000000, 0, 0, H | 0xFFFFFFFF, 0, 1},  // SRA by 40
        {"8A20 0000", H | 0x00000005, 0, 0, H | 0x00000005, 0, 2},  // SRA by 0 sets the cc
        {"8A20 0004", H | 0x0000000F, 0, 0, H, 0, 0},
        {"8D20 0008", H | 0x00000012, H | 0x34000000, 0, H | 0x00001234, H, -1},              // SLDL
        {"8D20 0024", H | 0x00000000, H | 0x00000001, 0, H | 0x00000010, H, -1},              // SLDL 36
        {"8C20 0024", H | 0x10000000, H | 0x00000000, 0, H, H | 0x01000000, -1},              // SRDL 36
        {"8F20 0001", H | 0x40000000, H | 0x00000000, 0, H, H, 3},                            // SLDA overflow
        {"8F20 0020", H | 0x00000000, H | 0x00000005, 0, H | 5, H, 2},                        // SLDA 32
        {"8E20 003F", H | 0x80000000, H | 0x00000000, 0, H | 0xFFFFFFFF, H | 0xFFFFFFFF, 1},  // SRDA
        {"EB24 0004 000D", 0, 0, 0x0F00000000000001, 0xF000000000000010, 0, -1},              // SLLG
        {"EB24 0004 000C", 0, 0, 0xF000000000000000, 0x0F00000000000000, 0, -1},              // SRLG
        {"EB24 0004 000A", 0, 0, 0xF000000000000000, 0xFF00000000000000, 0, 1},               // SRAG
        {"EB24 0001 000B", 0, 0, 0x4000000000000000, 0, 0, 3},                                // SLAG overflow
        {"EB24 0001 000B", 0, 0, 0x2000000000000000, 0x4000000000000000, 0, 2},
        {"EB24 0004 001D", H, 0, 0x55555555F0000001, H | 0x0000001F, 0, -1},      // RLL
        {"EB24 0024 001D", H, 0, 0x55555555F0000001, H | 0x0000001F, 0, -1},      // RLL 36: 4
        {"EB24 0004 001C", 0, 0, 0xF000000000000001, 0x000000000000001F, 0, -1},  // RLLG
        {"EB24 0FFF FF0D", 0, 0, 1, 0x8000000000000000, 0, -1},                   // -1: amount 63
    };
    for (const ShiftCase &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.hex);
        cpu.gr[2] = c.r2;
        cpu.gr[3] = c.r3;
        cpu.gr[4] = c.r4;
        cpu.psw.cc = 3;
        if (c.cc == 3) cpu.psw.cc = 0;
        ASSERT_EQ(execute(c.hex), 0);
        EXPECT_EQ(cpu.gr[2], reg_image(c.r2_after));
        if (c.hex[1] == 'C' || c.hex[1] == 'D' || c.hex[1] == 'E' || c.hex[1] == 'F') {
            EXPECT_EQ(cpu.gr[3], reg_image(c.r3_after));
        }
        EXPECT_EQ(cpu.psw.cc, c.cc < 0 ? 3 : c.cc);
    }

    // The amount comes from the base register's low word plus the displacement.
    cpu.gr[5] = 0xFFFFFFFF00000003ull;
    cpu.gr[2] = 1;
    ASSERT_EQ(execute("8920 5001"), 0);
    EXPECT_EQ(cpu.gr[2], reg_image(16u));

    // Overflow with the fixed-point-overflow mask on: code 8, the result and cc 3 stored.
    fixed_overflow_mask(true);
    cpu.gr[2] = 0x40000000;
    EXPECT_EQ(execute("8B20 0001"), 8);
    EXPECT_EQ(cpu.gr[2], reg_image(0u));
    EXPECT_EQ(old_psw_cc(), 3u);

    for (const char *hex : {"8D30 0001", "8C30 0001", "8F30 0001", "8E30 0001"}) {
        if (!exists_at_this_level(hex)) continue;  // the level mark
        SCOPED_TRACE(hex);
        set_psw(CODE);
        EXPECT_EQ(execute(hex), 6);
    }
}

TEST_F(RSTest, MoveLongExtendedWorksInSixteenMegabyteUnits) {
    add_pages(0x1000000, 0x1800000);
    cpu.gr[2] = 0x1000000;
    cpu.gr[3] = 0xFFFFFFFF01800000ull;  // bits 0-31 are not part of the length in 31-bit mode
    cpu.gr[4] = 0;
    cpu.gr[5] = 0;
    ASSERT_EQ(execute("A824 00C1"), 0);  // MVCLE 2,4,X'C1'
    EXPECT_EQ(cpu.psw.cc, 3);
    EXPECT_EQ(cpu.gr[3], reg_image(0xFFFFFFFF00800000ull));
    EXPECT_EQ(uint32_t(cpu.gr[2]), 0x2000000u);
    EXPECT_EQ(peek8(0x1000000), 0xC1);
    EXPECT_EQ(peek8(0x1FFFFFF), 0xC1);
    EXPECT_EQ(peek8(0x2000000), 0x00);
    ASSERT_EQ(execute("A824 00C1"), 0);
    EXPECT_EQ(cpu.psw.cc, 2);
    EXPECT_EQ(uint32_t(cpu.gr[3]), 0u);
    EXPECT_EQ(peek8(0x27FFFFF), 0xC1);
}

TEST_F(RSTest, MoveLongExtendedLengthsAndChecks) {
    load(DATA + 0x100, "C1C2C3C4C5C6");
    cpu.gr[2] = DATA;
    cpu.gr[3] = 4;
    cpu.gr[4] = DATA + 0x100;
    cpu.gr[5] = 6;
    ASSERT_EQ(execute("A824 0040"), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(peek32(DATA), 0xC1C2C3C4u);
    EXPECT_EQ(uint32_t(cpu.gr[5]), 2u);
    EXPECT_EQ(uint32_t(cpu.gr[4]), DATA + 0x104);

    // MVCLU pads with a two-byte pad from the address.
    cpu.gr[2] = DATA;
    cpu.gr[3] = 6;
    cpu.gr[4] = DATA + 0x100;
    cpu.gr[5] = 2;
    ASSERT_EQ(execute("EB24 0020 008E"), 0);  // pad X'0020'
    EXPECT_EQ(cpu.psw.cc, 2);
    EXPECT_EQ(peek(DATA, 6), (std::vector<uint8_t>{0xC1, 0xC2, 0x00, 0x20, 0x00, 0x20}));

    cpu.gr[3] = 5;
    EXPECT_EQ(execute("EB24 0020 008E"), 6);  // odd length
    set_psw(CODE);
    EXPECT_EQ(execute("A834 0040"), 6);
    set_psw(CODE);
    EXPECT_EQ(execute("A825 0040"), 6);
}

TEST_F(RSTest, CompareLongExtended) {
    ONLY_AT_LEVELS(LEVEL_2);
    load(DATA, "C1C2 4040");
    load(DATA + 0x100, "C1C2");
    struct {
        const char *hex;
        uint32_t l1, l2;
        int cc;
        uint32_t l1_after;
    } cases[] = {
        {"A924 0040", 4, 2, 0, 0},  // equal with the pad
        {"A924 0041", 4, 2, 1, 2},  // first operand low against pad X'41'
        {"A924 0000", 4, 2, 2, 2},
        {"EB24 0040 048F", 4, 2, 0, 0},  // CLCLU, pad X'4040' from a long displacement
    };
    for (auto &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.hex);
        set_psw(CODE);
        cpu.gr[2] = DATA;
        cpu.gr[3] = 0x7777777700000000ull | c.l1;  // 31-bit mode: the low word is the length
        cpu.gr[4] = DATA + 0x100;
        cpu.gr[5] = c.l2;
        ASSERT_EQ(execute(c.hex), 0);
        EXPECT_EQ(cpu.psw.cc, c.cc);
        EXPECT_EQ(cpu.gr[3], reg_image(0x7777777700000000ull | c.l1_after));
    }
    set_psw(CODE);
    cpu.gr[5] = 1;
    EXPECT_EQ(execute("EB24 0040 048F"), 6);
    set_psw(CODE);
    EXPECT_EQ(execute("A934 0040"), 6);

    // In 64-bit mode the whole register is the length.
    set_psw(CODE, AMODE_64);
    cpu.gr[2] = DATA;
    cpu.gr[3] = 4;
    cpu.gr[4] = DATA + 0x100;
    cpu.gr[5] = 0x100000002ull;
    ASSERT_EQ(execute("A924 0040"), 0);
    EXPECT_EQ(cpu.psw.cc, 2);  // X'40' against the second operand's next byte X'00'
    EXPECT_EQ(cpu.gr[3], reg_image(2u));
    EXPECT_EQ(cpu.gr[5], reg_image(0x100000000ull));
}

TEST_F(RSTest, TestDecimal) {
    struct {
        const char *data;
        const char *hex;
        int cc;
    } cases[] = {
        {"123C", "EB10 6000 00C0", 0}, {"123A", "EB10 6000 00C0", 0}, {"1A3C", "EB10 6000 00C0", 2},
        {"1A39", "EB10 6000 00C0", 3}, {"1239", "EB10 6000 00C0", 1}, {"A0", "EB00 6000 00C0", 3},
        {"0C", "EB00 6000 00C0", 0},
    };
    for (auto &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.data);
        load(DATA, c.data);
        ASSERT_EQ(execute(c.hex), 0);
        EXPECT_EQ(cpu.psw.cc, c.cc);
    }
}

}  // namespace
