// RR instructions on the bare machine: register arithmetic and logic, branches and links in the
// three addressing modes, SVC, MVCL and CLCL with pads, overlap and page faults, LDR and LER.
#include <algorithm>
#include <cstring>

#include "emulator/cpu/long_operand.h"
#include "tests/emulator/cpu/instruction_test.h"

namespace {

class RRTest : public InstructionTest {};

constexpr uint64_t HIGH = 0xDEADBEEF00000000ull;  // high word that 32-bit results must keep

struct RegisterCase {
    const char *hex;  // operates on R2 (first) and R3 (second) unless the text says otherwise
    uint32_t r2, r3;
    bool mask;        // fixed-point-overflow mask
    uint32_t result;  // R2's low word afterwards
    int cc;           // -1: unchanged (the test starts with cc 1)
    int code;
};

TEST_F(RRTest, RegisterArithmeticAndLogic) {
    const RegisterCase cases[] = {
        {"1023", 0, 0x80000000, false, 0x80000000, 3, 0},  // LPR max negative
        {"1023", 0, 0x80000000, true, 0x80000000, 3, 8},
        {"1023", 0, 0xFFFFFFFB, false, 5, 2, 0},
        {"1023", 9, 0, false, 0, 0, 0},
        {"1123", 0, 5, false, 0xFFFFFFFB, 1, 0},  // LNR
        {"1123", 0, 0xFFFFFFFB, false, 0xFFFFFFFB, 1, 0},
        {"1123", 0, 0x80000000, true, 0x80000000, 1, 0},
        {"1123", 7, 0, false, 0, 0, 0},
        {"1223", 0, 0xFFFFFFFF, false, 0xFFFFFFFF, 1, 0},  // LTR
        {"1223", 1, 0, false, 0, 0, 0},
        {"1323", 0, 5, false, 0xFFFFFFFB, 1, 0},  // LCR
        {"1323", 0, 0x80000000, true, 0x80000000, 3, 8},
        {"1323", 0, 0x80000000, false, 0x80000000, 3, 0},
        {"1323", 0, 0xFFFFFFFF, false, 1, 2, 0},
        {"1423", 0xF0F0, 0x0F0F, false, 0, 0, 0},  // NR
        {"1423", 0xF0F0, 0x0FF0, false, 0x00F0, 1, 0},
        {"1623", 0xF0F0, 0x0F0F, false, 0xFFFF, 1, 0},  // OR
        {"1723", 0x1234, 0x1234, false, 0, 0, 0},       // XR
        {"1523", 1, 0xFFFFFFFF, false, 1, 1, 0},        // CLR
        {"1523", 5, 5, false, 5, 0, 0},
        {"1923", 1, 0xFFFFFFFF, false, 1, 2, 0},  // CR
        {"1923", 0x80000000, 0x7FFFFFFF, false, 0x80000000, 1, 0},
        {"1823", 0, 0xFFFFFFFF, false, 0xFFFFFFFF, -1, 0},  // LR leaves the cc
        {"1A23", 0x7FFFFFFF, 1, false, 0x80000000, 3, 0},   // AR
        {"1A23", 0x7FFFFFFF, 1, true, 0x80000000, 3, 8},
        {"1A23", 2, 0xFFFFFFFE, false, 0, 0, 0},
        {"1B23", 2, 3, false, 0xFFFFFFFF, 1, 0},  // SR
        {"1B23", 0x80000000, 1, true, 0x7FFFFFFF, 3, 8},
        {"1B22", 0x80000000, 0, true, 0, 0, 0},   // SR 2,2
        {"1E23", 0xFFFFFFFF, 1, false, 0, 2, 0},  // ALR
        {"1E23", 0xFFFFFFFF, 2, false, 1, 3, 0},
        {"1E23", 1, 2, false, 3, 1, 0},
        {"1F23", 5, 5, false, 0, 2, 0},  // SLR
        {"1F23", 4, 5, false, 0xFFFFFFFF, 1, 0},
        {"1F22", 0x12345678, 0, false, 0, 2, 0},  // SLR 2,2
    };
    for (const RegisterCase &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(testing::Message() << c.hex << " " << std::hex << c.r2 << " " << c.r3 << " mask " << c.mask);
        SetUp();
        cpu.gr[2] = HIGH | c.r2;
        cpu.gr[3] = HIGH | c.r3;
        cpu.psw.cc = 1;
        fixed_overflow_mask(c.mask);
        EXPECT_EQ(execute(c.hex), c.code);
        EXPECT_EQ(cpu.gr[2], reg_image(HIGH | c.result));
        EXPECT_EQ(c.code ? old_psw_cc() : cpu.psw.cc, unsigned(c.cc < 0 ? 1 : c.cc));
        TearDown();
    }
}

TEST_F(RRTest, MultiplyAndDivideOnRegisterPairs) {
    cpu.gr[2] = HIGH;
    cpu.gr[3] = HIGH | uint32_t(-3);
    cpu.gr[5] = 7;
    EXPECT_EQ(execute("1C25"), 0);  // MR 2,5
    EXPECT_EQ(cpu.gr[2], reg_image(HIGH | 0xFFFFFFFF));
    EXPECT_EQ(cpu.gr[3], reg_image(HIGH | uint32_t(-21)));

    cpu.gr[2] = 0xFFFFFFFF;  // dividend -7
    cpu.gr[3] = uint32_t(-7);
    cpu.gr[5] = 2;
    EXPECT_EQ(execute("1D25"), 0);  // DR 2,5
    EXPECT_EQ(uint32_t(cpu.gr[2]), uint32_t(-1));
    EXPECT_EQ(uint32_t(cpu.gr[3]), uint32_t(-3));
}

TEST_F(RRTest, PairAndDivideExceptionsChangeNothing) {
    struct {
        const char *hex;
        uint32_t r2, r3, r5;
        int code;
    } cases[] = {
        {"1C35", 1, 2, 3, 6},                             // MR with odd R1
        {"1D35", 1, 2, 3, 6},                             // DR with odd R1
        {"1D25", 0, 9, 0, 9},                             // zero divisor
        {"1D25", 0xFFFFFFFF, 0x80000000, 0xFFFFFFFF, 9},  // -2^31 / -1
        {"1D25", 1, 0, 1, 9},                             // quotient beyond 32 bits
    };
    for (const auto &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.hex);
        SetUp();
        cpu.gr[2] = c.r2, cpu.gr[3] = c.r3, cpu.gr[5] = c.r5;
        EXPECT_EQ(execute(c.hex), c.code);
        EXPECT_EQ(cpu.gr[2], reg_image(c.r2));
        EXPECT_EQ(cpu.gr[3], reg_image(c.r3));
        TearDown();
    }
}

TEST_F(RRTest, ProgramMaskAndConditionCodeFromSpm) {
    cpu.gr[1] = HIGH | 0x2C000000;  // cc 2, mask C
    EXPECT_EQ(execute("0410"), 0);
    EXPECT_EQ(cpu.psw.cc, 2);
    EXPECT_EQ(cpu.psw.word0 & PSW_PROGRAM_MASK, 0xC00u);
}

struct LinkCase {
    const char *hex;
    uint32_t amode;
    uint8_t cc;
    uint32_t program_mask;
    uint64_t link;  // R14 afterwards
    bool branches;  // to R15's address 0x3000
};

TEST_F(RRTest, BranchAndLinkInEachAddressingMode) {
    const LinkCase cases[] = {
        {"05EF", AMODE_24, 2, 0x000, HIGH | 0x60001002, true},  // BALR: ILC 1, CC 2
        {"05EF", AMODE_24, 1, 0xC00, HIGH | 0x5C001002, true},
        {"05EF", AMODE_31, 2, 0xC00, HIGH | 0x80001002, true},
        {"05EF", AMODE_64, 2, 0xC00, 0x1002, true},
        {"0DEF", AMODE_24, 3, 0xF00, HIGH | 0x00001002, true},  // BASR
        {"0DEF", AMODE_31, 0, 0x000, HIGH | 0x80001002, true},
        {"0DEF", AMODE_64, 0, 0x000, 0x1002, true},
        {"0DE0", AMODE_31, 0, 0x000, HIGH | 0x80001002, false},  // BASR 14,0: no branch
        {"05E0", AMODE_64, 0, 0x000, 0x1002, false},
    };
    for (const LinkCase &c : cases) {
        if (!exists_at_this_level(c.hex) || !amode_at_this_level(c.amode)) continue;  // the row's level mark
        SCOPED_TRACE(testing::Message() << c.hex << " amode " << std::hex << c.amode);
        SetUp();
        set_psw(CODE, c.amode);
        cpu.psw.cc = c.cc;
        cpu.psw.word0 |= c.program_mask;
        cpu.gr[14] = HIGH;
        cpu.gr[15] = 0x3000;
        EXPECT_EQ(execute(c.hex), 0);
        EXPECT_EQ(cpu.gr[14], reg_image(c.link));
        EXPECT_EQ(cpu.psw.address, c.branches ? 0x3000u : CODE + 2);
        TearDown();
    }
}

TEST_F(RRTest, LinkRegisterAsBranchRegisterUsesItsOldValue) {
    cpu.gr[15] = 0x3000;
    EXPECT_EQ(execute("0DFF"), 0);  // BASR 15,15
    EXPECT_EQ(cpu.psw.address, 0x3000u);
    EXPECT_EQ(uint32_t(cpu.gr[15]), 0x80001002u);
}

TEST_F(RRTest, BranchOnCountAndCondition) {
    cpu.gr[3] = 5;
    EXPECT_EQ(execute("0630"), 0);  // BCTR 3,0 decrements, never branches
    EXPECT_EQ(cpu.gr[3], reg_image(4u));
    EXPECT_EQ(cpu.psw.address, CODE + 2);

    cpu.gr[3] = 1, cpu.gr[4] = 0x3000;
    EXPECT_EQ(execute("0634"), 0);  // reaches zero: falls through
    EXPECT_EQ(cpu.psw.address, CODE + 2);
    cpu.gr[3] = 0;
    EXPECT_EQ(execute("0634"), 0);  // 0 - 1 is not zero: branches
    EXPECT_EQ(uint32_t(cpu.gr[3]), 0xFFFFFFFFu);
    EXPECT_EQ(cpu.psw.address, 0x3000u);

    cpu.gr[3] = 0x3001;
    EXPECT_EQ(execute("0633"), 0);  // BCTR 3,3: the target is the decremented value
    EXPECT_EQ(cpu.psw.address, 0x3000u);

    for (uint8_t cc = 0; cc < 4; ++cc) {
        for (unsigned mask : {0x8u, 0x4u, 0x2u, 0x1u, 0xFu, 0x0u}) {
            cpu.psw.cc = cc;
            char hex[5];
            std::snprintf(hex, sizeof hex, "07%X4", mask);
            EXPECT_EQ(execute(hex), 0);
            bool taken = (mask >> (3 - cc)) & 1;
            EXPECT_EQ(cpu.psw.address, taken ? 0x3000u : CODE + 2) << hex << " cc " << int(cc);
        }
    }
    cpu.psw.cc = 0;
    EXPECT_EQ(execute("07F0"), 0);  // BCR with R2 0 never branches
    EXPECT_EQ(cpu.psw.address, CODE + 2);
}

TEST_F(RRTest, BranchAndSaveAndSetMode) {
    ONLY_AT_LEVELS(LEVEL_2);  // the 64-bit mode
    // 31-bit to 64-bit: the link keeps the width of the old mode (bits 32-63 only).
    cpu.gr[14] = HIGH;
    cpu.gr[15] = 0x3001;
    EXPECT_EQ(execute("0CEF"), 0);  // BASSM 14,15
    EXPECT_EQ(cpu.gr[14], reg_image(HIGH | 0x80001002));
    EXPECT_EQ(cpu.psw.amode, AMODE_64);
    EXPECT_EQ(cpu.psw.address, 0x3000u);

    // 64-bit to 24-bit: a 64-bit link with bit 63 set; the high word of the target is dropped.
    set_psw(CODE, AMODE_64);
    cpu.gr[14] = HIGH;
    cpu.gr[15] = 0x1234567800003000ull;
    EXPECT_EQ(execute("0CEF"), 0);
    EXPECT_EQ(cpu.gr[14], reg_image(0x1003u));
    EXPECT_EQ(cpu.psw.amode, AMODE_24);
    EXPECT_EQ(cpu.psw.address_mask, 0x00FFFFFFu);
    EXPECT_EQ(cpu.psw.address, 0x3000u);

    // 24-bit to 31-bit.
    set_psw(CODE, AMODE_24);
    cpu.gr[15] = 0x80003000;
    EXPECT_EQ(execute("0CEF"), 0);
    EXPECT_EQ(uint32_t(cpu.gr[14]), 0x1002u);
    EXPECT_EQ(cpu.psw.amode, AMODE_31);
}

TEST_F(RRTest, BranchAndSetMode) {
    ONLY_AT_LEVELS(LEVEL_2);  // the 64-bit mode
    // BSM 14,0 records the mode without branching.
    cpu.gr[14] = HIGH | 0x00001001;
    EXPECT_EQ(execute("0BE0"), 0);
    EXPECT_EQ(cpu.gr[14], reg_image(HIGH | 0x80001001));
    EXPECT_EQ(cpu.psw.address, CODE + 2);
    set_psw(CODE, AMODE_24);
    cpu.gr[14] = HIGH | 0x80001000;
    EXPECT_EQ(execute("0BE0"), 0);
    EXPECT_EQ(cpu.gr[14], reg_image(HIGH | 0x00001000));
    set_psw(CODE, AMODE_64);
    cpu.gr[14] = HIGH;
    EXPECT_EQ(execute("0BE0"), 0);
    EXPECT_EQ(cpu.gr[14], reg_image(HIGH | 1));

    // BSM 15,15 reads the target before recording the mode into the same register.
    set_psw(CODE, AMODE_31);
    cpu.gr[15] = 0x00003000;
    EXPECT_EQ(execute("0BFF"), 0);
    EXPECT_EQ(cpu.psw.amode, AMODE_24);
    EXPECT_EQ(cpu.psw.address, 0x3000u);
    EXPECT_EQ(uint32_t(cpu.gr[15]), 0x80003000u);

    // BSM 0,15 to 64-bit mode.
    cpu.gr[15] = 0x0000000100003001ull;
    EXPECT_EQ(execute("0B0F"), 0);
    EXPECT_EQ(cpu.psw.amode, AMODE_64);
    EXPECT_EQ(cpu.psw.address, 0x100003000ull);
}

TEST_F(RRTest, SupervisorCallStoresOldPswAndIdentification) {
    EXPECT_EQ(execute("0A21"), -1);
    EXPECT_EQ(ended_by(), PSW_CLASS_SVC);
    EXPECT_EQ(old_psw_address(PSW_CLASS_SVC), CODE + 2);
    EXPECT_EQ(peek32(136), 0x00020021u);
}

TEST_F(RRTest, FloatingPointRegisterCopies) {
    const uint8_t image[8] = {0x41, 0x10, 0, 0, 0, 0, 0, 1};
    std::memcpy(cpu.fpr[4], image, 8);
    std::memset(cpu.fpr[2], 0xEE, 8);
    EXPECT_EQ(execute("2824"), 0);  // LDR 2,4
    EXPECT_EQ(std::memcmp(cpu.fpr[2], image, 8), 0);

    std::memset(cpu.fpr[6], 0xEE, 8);
    EXPECT_EQ(execute("3864"), 0);  // LER 6,4: left half only
    EXPECT_EQ(std::memcmp(cpu.fpr[6], image, 4), 0);
    EXPECT_EQ(cpu.fpr[6][4], 0xEE);

    std::memset(cpu.fpr[1], 0xEE, 8);
    EXPECT_EQ(execute("2812"), 7);  // LDR 1,2 without AFP registers: data exception, DXC 1
    EXPECT_EQ(peek8(147), 1);
    EXPECT_EQ(cpu.fpr[1][0], 0xEE);

    set_psw(CODE);
    cpu.cr[0] |= CR0_AFP_REGISTERS;
    EXPECT_EQ(execute("2812"), 0);
    EXPECT_EQ(std::memcmp(cpu.fpr[1], image, 8), 0);
}

// ---- MVCL and CLCL: R2/R3 first operand address and length, R4/R5 second (R5 bits 32-39 pad).

class LongTest : public InstructionTest {
protected:
    void operands(addr_t a1, uint32_t l1, addr_t a2, uint32_t l2, uint8_t pad) {
        cpu.gr[2] = a1, cpu.gr[3] = HIGH | 0x55000000 | l1;
        cpu.gr[4] = a2, cpu.gr[5] = HIGH | (uint32_t(pad) << 24) | l2;
    }
    static uint32_t length1() { return uint32_t(cpu.gr[3]) & 0xFFFFFF; }
    static uint32_t length2() { return uint32_t(cpu.gr[5]) & 0xFFFFFF; }
};

TEST_F(LongTest, MoveWithPadding) {
    load(DATA + 0x100, "C1C2C3C4");
    load(DATA + 0x20A, "FF");  // just after the first operand
    operands(DATA + 0x200, 10, DATA + 0x100, 4, 0x40);
    EXPECT_EQ(execute("0E24"), 0);
    EXPECT_EQ(cpu.psw.cc, 2);
    EXPECT_EQ(peek(DATA + 0x200, 11),
              (std::vector<uint8_t>{0xC1, 0xC2, 0xC3, 0xC4, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0xFF}));
    EXPECT_EQ(cpu.gr[2], reg_image(DATA + 0x20A));
    EXPECT_EQ(cpu.gr[4], reg_image(DATA + 0x104));
    EXPECT_EQ(cpu.gr[3], reg_image(HIGH | 0x55000000));  // length 0, bits 32-39 kept
    EXPECT_EQ(cpu.gr[5], reg_image(HIGH | 0x40000000));
}

TEST_F(LongTest, PaddingAcrossPagesStopsAtTheOperandEnd) {
    load(DATA + 0x1000 + 0x10, "FF");
    operands(DATA + 0xFF0, 0x20, DATA, 0, 0x00);  // zero pad
    poke(DATA + 0xFF0, std::vector<uint8_t>(0x20, 0xAA));
    EXPECT_EQ(execute("0E24"), 0);
    EXPECT_EQ(cpu.psw.cc, 2);
    EXPECT_EQ(peek(DATA + 0xFF0, 0x20), std::vector<uint8_t>(0x20, 0));
    EXPECT_EQ(peek8(DATA + 0x1010), 0xFF);
}

TEST_F(LongTest, EmptyFirstOperandMovesNothing) {
    load(DATA, "C1C2C3C4C5");
    load(DATA + 0x100, "00");
    operands(DATA + 0x100, 0, DATA, 5, 0x40);
    EXPECT_EQ(execute("0E24"), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(peek8(DATA + 0x100), 0);
    EXPECT_EQ(length2(), 5u);
}

// Overlap is destructive only when the destination starts after the source's first byte and
// inside it: the same address, or a destination before the source or at its end, moves and sets
// the cc by the lengths.
TEST_F(LongTest, DestructiveOverlapMovesNothing) {
    const struct {
        addr_t a1;
        uint32_t l1;
        addr_t a2;
        uint32_t l2;
        unsigned cc;
        const char *after;  // the first operand afterwards
    } cases[] = {
        {DATA + 1, 10, DATA, 10, 3, "02030405060708090A0B"},    // one byte after: nothing moved
        {DATA, 10, DATA, 10, 0, "0102030405060708090A"},        // the same address
        {DATA, 4, DATA, 10, 1, "01020304"},                     // the same, first shorter
        {DATA, 10, DATA, 4, 2, "010203044040404040400B"},       // the same, first longer: padded
        {DATA, 10, DATA + 1, 10, 0, "02030405060708090A0B"},    // one byte before
        {DATA + 10, 10, DATA, 10, 0, "0102030405060708090A"},   // right at the source's end
        {DATA + 9, 10, DATA, 10, 3, "0A0B0C0D0E0F1011121314"},  // on its last byte
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.a1 - DATA);
        SCOPED_TRACE(c.a2 - DATA);
        set_psw(CODE);
        load(DATA, "0102030405060708090A0B0C0D0E0F101112131415");
        operands(c.a1, c.l1, c.a2, c.l2, 0x40);
        EXPECT_EQ(execute("0E24"), 0);
        EXPECT_EQ(cpu.psw.cc, c.cc);
        const uint32_t length = uint32_t(std::strlen(c.after) / 2);
        load(DATA + 0x1000, c.after);  // the expected bytes, in the second data page
        EXPECT_EQ(peek(c.a1, length), peek(DATA + 0x1000, length));
        const uint32_t moved = c.cc == 3 ? 0 : std::min(c.l1, c.l2);
        EXPECT_EQ(cpu.gr[2], reg_image(c.a1 + (c.cc == 3 ? 0 : c.l1)));
        EXPECT_EQ(cpu.gr[4], reg_image(c.a2 + moved));
        EXPECT_EQ(length1(), c.cc == 3 ? c.l1 : 0u);
        EXPECT_EQ(length2(), c.l2 - moved);
    }
    // Wrapping at the end of the 24-bit range, the same address is still no overlap.
    set_psw(CODE, AMODE_24);
    add_page(0xFFF000);
    operands(0xFFFFF0, 0x20, 0xFFFFF0, 0x20, 0);
    EXPECT_EQ(execute("0E24"), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    EXPECT_EQ(cpu.gr[2], reg_image(0x000010u));
}

TEST_F(LongTest, OverlapIsTestedOnAddressesAfterTheModeCut) {
    load(DATA, "0102030405060708090A0B");
    operands(0x80000000 | (DATA + 1), 10, DATA, 10, 0);  // 31-bit mode: the same bytes as DATA + 1
    EXPECT_EQ(execute("0E24"), 0);
    EXPECT_EQ(cpu.psw.cc, 3);
    EXPECT_EQ(peek8(DATA + 1), 2);
}

TEST_F(LongTest, TwentyFourBitModeWritesCutAddressesBack) {
    set_psw(CODE, AMODE_24);
    load(DATA, "C1C2");
    operands(HIGH | 0xFF000000 | (DATA + 0x100), 2, HIGH | 0xAA000000 | DATA, 2, 0);
    EXPECT_EQ(execute("0E24"), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    EXPECT_EQ(peek16(DATA + 0x100), 0xC1C2);
    EXPECT_EQ(cpu.gr[2], reg_image(HIGH | (DATA + 0x102)));  // bits 32-39 zero, bits 0-31 kept
    EXPECT_EQ(cpu.gr[4], reg_image(HIGH | (DATA + 2)));
}

TEST_F(LongTest, OverlapCountsOnlyTheBytesMoved) {
    // The destination lies inside the second operand's length but beyond the 3 bytes moved.
    load(DATA, "0102030405060708090A");
    operands(DATA + 5, 3, DATA, 10, 0);
    EXPECT_EQ(execute("0E24"), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(peek(DATA + 5, 3), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(LongTest, OverlapWrappingAroundTheAddressSpace) {
    set_psw(CODE, AMODE_24);
    add_page(0xFFF000);
    operands(0x000008, 0x20, 0xFFFFF0, 0x20, 0);  // source wraps to 0x000010: destination inside
    EXPECT_EQ(execute("0E24"), 0);
    EXPECT_EQ(cpu.psw.cc, 3);
}

TEST_F(LongTest, SourcePageFaultLeavesTheProgressInRegisters) {
    // The first piece (8 bytes up to the destination's page end) moves; the next fetch reaches
    // the missing page at 0x8000.
    add_page(0x7000);
    poke(0x7FF0, std::vector<uint8_t>(16, 0x77));
    operands(DATA + 0xFF8, 0x40, 0x7FF0, 0x40, 0);
    int code = execute("0E24");
    EXPECT_TRUE(is_translation_exception(code)) << code;
    EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), CODE);  // nullified: MVCL again
    EXPECT_EQ(peek(DATA + 0xFF8, 8), std::vector<uint8_t>(8, 0x77));
    EXPECT_EQ(cpu.gr[2], reg_image(DATA + 0x1000));
    EXPECT_EQ(cpu.gr[4], reg_image(0x7FF8u));
    EXPECT_EQ(length1(), 0x38u);
    EXPECT_EQ(length2(), 0x38u);
}

TEST_F(LongTest, OddRegistersAreASpecificationException) {
    operands(DATA, 4, DATA + 8, 4, 0);
    EXPECT_EQ(execute("0E34"), 6);
    set_psw(CODE);
    EXPECT_EQ(execute("0F25"), 6);
    EXPECT_EQ(cpu.gr[2], reg_image(DATA));
}

TEST_F(LongTest, CompareWithPadding) {
    struct {
        const char *first;
        uint32_t l1;
        const char *second;
        uint32_t l2;
        uint8_t pad;
        unsigned cc;
        uint32_t left1;  // remaining first-operand length
    } cases[] = {
        {"C1C2C3", 3, "C1", 1, 0x40, 2, 2},  // C2 above the pad
        {"C14040", 3, "C1", 1, 0xC3, 1, 2},  // 40 below the pad
        {"C14040", 3, "C1", 1, 0x40, 0, 0}, {"C1", 1, "C14040", 3, 0x40, 0, 0},
        {"C1", 1, "C1F0", 2, 0x40, 1, 0},  // pad below the second operand's byte
        {"C1C2", 2, "C1C3", 2, 0x40, 1, 1}, {"", 0, "", 0, 0x40, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " : " << c.second);
        SetUp();
        load(DATA, c.first);
        load(DATA + 0x800, c.second);
        operands(DATA, c.l1, DATA + 0x800, c.l2, c.pad);
        EXPECT_EQ(execute("0F24"), 0);
        EXPECT_EQ(cpu.psw.cc, c.cc);
        EXPECT_EQ(length1(), c.left1);
        EXPECT_EQ(cpu.gr[2], reg_image(DATA + (c.l1 - c.left1)));
        TearDown();
    }
}

TEST_F(LongTest, CompareFaultKeepsTheCondition) {
    operands(DATA + 0x1FF0, 0x40, DATA + 0x1FF0, 0x40, 0);  // both run into the missing 0x4000
    cpu.psw.cc = 2;
    int code = execute("0F24");
    EXPECT_TRUE(is_translation_exception(code)) << code;
    EXPECT_EQ(old_psw_cc(), 2u);
    EXPECT_EQ(cpu.gr[2], reg_image(DATA + 0x2000));
    EXPECT_EQ(length1(), 0x30u);
}

// The cores with the unit of execution and two-byte pads, as the extended long instructions use them.
TEST_F(LongTest, CompareLongSetsAsideBeyondSixteenMegabytes) {
    add_pages(0x1000000, 0x1000000 + 0x100000);  // 17 MB of zero bytes
    cpu.gr[2] = 0x1000000;
    cpu.gr[4] = 0x1000000;
    uint64_t l1 = 20 << 20, l2 = 1 << 20;
    EXPECT_EQ(compare_long(2, 4, &l1, &l2, 0, 1), 0);
    EXPECT_EQ(cpu.psw.cc, 3);
    EXPECT_EQ(l1, uint64_t(4) << 20);
    EXPECT_EQ(l2, 0u);
    EXPECT_EQ(cpu.gr[2], reg_image(0x2000000u));
}

TEST_F(LongTest, TwoBytePadKeepsInStepWithTheOperand) {
    // 6 pad bytes from an odd address across a page end: the pattern ends on the operand's end.
    cpu.gr[2] = DATA + 0xFFC;
    cpu.gr[4] = DATA;
    uint64_t l1 = 7, l2 = 1;
    load(DATA, "AA");
    EXPECT_EQ(move_long(2, 4, &l1, &l2, 0x1234, 2), 0);
    EXPECT_EQ(peek(DATA + 0xFFC, 7), (std::vector<uint8_t>{0xAA, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34}));
    EXPECT_EQ(l1, 0u);
    load(DATA + 0xFFE, "1234 1234 1234");

    // Compare against the same pattern: equal, then unequal in the second unit.
    cpu.gr[2] = DATA + 0xFFE;
    cpu.gr[4] = DATA;
    l1 = 6, l2 = 0;
    EXPECT_EQ(compare_long(2, 4, &l1, &l2, 0x1234, 2), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    load(DATA + 0xFFE, "1234 1299 1234");
    cpu.gr[2] = DATA + 0xFFE;
    l1 = 6;
    EXPECT_EQ(compare_long(2, 4, &l1, &l2, 0x1234, 2), 0);
    EXPECT_EQ(cpu.psw.cc, 2);
    EXPECT_EQ(l1, 4u);  // stopped at the start of the unequal unit
    EXPECT_EQ(cpu.gr[2], reg_image(DATA + 0x1000));
}

}  // namespace
