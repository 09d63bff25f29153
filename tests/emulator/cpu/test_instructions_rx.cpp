// RX and RXY loads, stores and binary arithmetic on the bare machine: widths and extensions,
// the operand-address rule, condition codes, overflow, pair and divide exceptions, faults.
#include <cstring>

#include "tests/emulator/cpu/instruction_test.h"

namespace {

// The two halves and their bytes differ, so a result shows exactly which bytes a load left alone.
// LRVH of 1234 must give DEADBEEFAAAA3412: six old bytes, then the two loaded ones swapped.
constexpr uint64_t BEFORE = 0xDEADBEEFAAAABBBBull;  // R1 before a load

class RXTest : public InstructionTest {
protected:
    void SetUp() override {
        InstructionTest::SetUp();
        cpu.gr[6] = DATA;  // base register of the operands
        // An operand written 0(,8) lands on the missing page and ends in a translation exception,
        // unless an earlier check stops the instruction first.
        cpu.gr[8] = MISSING;
    }
};

// The same byte or halfword appears in several rows with different results: 80 becomes FFFFFF80
// under LB, with the upper half kept, FFFFFFFFFFFFFF80 under LGB, and plain 80 in a cleared
// register under LLGC.
struct LoadCase {
    const char *hex;   // R1 = 1, operand at 0(,6)
    const char *data;  // bytes at DATA
    uint64_t result;   // R1 afterwards (starting from BEFORE)
    int cc;            // -1: unchanged (the test starts with cc 3)
};

TEST_F(RXTest, LoadsExtendByWidthAndSign) {
    const LoadCase cases[] = {
        {"5810 6000", "80000001", 0xDEADBEEF80000001, -1},               // L
        {"E310 6000 0058", "80000001", 0xDEADBEEF80000001, -1},          // LY
        {"E310 6000 0004", "0123456789ABCDEF", 0x0123456789ABCDEF, -1},  // LG
        {"E310 6000 0014", "FFFFFFFE", 0xFFFFFFFFFFFFFFFE, -1},          // LGF
        {"E310 6000 0015", "8001", 0xFFFFFFFFFFFF8001, -1},              // LGH
        {"4810 6000", "8001", 0xDEADBEEFFFFF8001, -1},                   // LH
        {"E310 6000 0078", "7FFF", 0xDEADBEEF00007FFF, -1},              // LHY
        {"E310 6000 0076", "80", 0xDEADBEEFFFFFFF80, -1},                // LB
        {"E310 6000 0077", "80", 0xFFFFFFFFFFFFFF80, -1},                // LGB
        {"E310 6000 0094", "80", 0xDEADBEEF00000080, -1},                // LLC
        {"E310 6000 0090", "80", 0x80, -1},                              // LLGC
        {"E310 6000 0095", "8001", 0xDEADBEEF00008001, -1},              // LLH
        {"E310 6000 0091", "8001", 0x8001, -1},                          // LLGH
        {"E310 6000 0016", "FFFFFFFF", 0xFFFFFFFF, -1},                  // LLGF
        {"E310 6000 0017", "FFFFFFFF", 0x7FFFFFFF, -1},                  // LLGT
        {"E310 6000 001E", "12345678", 0xDEADBEEF78563412, -1},          // LRV
        {"E310 6000 001F", "1234", 0xDEADBEEFAAAA3412, -1},              // LRVH
        {"E310 6000 000F", "0102030405060708", 0x0807060504030201, -1},  // LRVG
        {"E310 6000 0012", "FFFFFFFF", 0xDEADBEEFFFFFFFFF, 1},           // LT
        {"E310 6000 0012", "00000000", 0xDEADBEEF00000000, 0},
        {"E310 6000 0002", "0000000000000001", 1, 2},  // LTG
        {"E310 6000 0002", "8000000000000000", 0x8000000000000000, 1},
        {"4310 6000", "01", 0xDEADBEEFAAAABB01, -1},       // IC
        {"E310 6000 0073", "FE", 0xDEADBEEFAAAABBFE, -1},  // ICY
    };
    for (const LoadCase &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.hex);
        load(DATA, c.data);
        cpu.gr[1] = BEFORE;
        // No row expects cc 3 as a new value, so 3 afterwards proves that the cc was left alone,
        // and LT or LTG must visibly replace it. Both registers and cc are set again here because
        // the previous row changed them.
        cpu.psw.cc = 3;
        EXPECT_EQ(execute(c.hex), 0);
        EXPECT_EQ(cpu.gr[1], reg_image(c.result));
        // A negative c.cc maps back to the starting value 3. Otherwise the sign of the loaded
        // value decides: LT of FFFFFFFF is negative and gives 1, LTG of 1 is positive and gives 2,
        // and zero gives 0.
        EXPECT_EQ(cpu.psw.cc, unsigned(c.cc < 0 ? 3 : c.cc));
    }
}

// Each operand starts one byte past DATA, so the bytes on both sides of it are checked together
// with the stored ones, and the wider stores also run on an unaligned address.
TEST_F(RXTest, StoresWriteTheirWidthOnly) {
    struct {
        const char *hex;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"5010 6001", {0x12, 0x34, 0x56, 0x78}},                               // ST (unaligned)
        {"E310 6001 0050", {0x12, 0x34, 0x56, 0x78}},                          // STY
        {"E310 6001 0024", {0xDE, 0xAD, 0xBE, 0xEF, 0x12, 0x34, 0x56, 0x78}},  // STG
        {"4010 6001", {0x56, 0x78}},                                           // STH
        {"E310 6001 0070", {0x56, 0x78}},                                      // STHY
        {"4210 6001", {0x78}},                                                 // STC
        {"E310 6001 0072", {0x78}},                                            // STCY
        {"E310 6001 003E", {0x78, 0x56, 0x34, 0x12}},                          // STRV
        {"E310 6001 003F", {0x78, 0x56}},                                      // STRVH
        {"E310 6001 002F", {0x78, 0x56, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE}},  // STRVG
    };
    for (const auto &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.hex);
        // The filler EE does not occur in the register value, so a stray byte written outside the
        // operand can't pass for filler. The widest store covers offsets 1 to 8, which leaves
        // offset 0 and offsets 9 to 11 as guards.
        poke(DATA, std::vector<uint8_t>(12, 0xEE));
        cpu.gr[1] = 0xDEADBEEF12345678;
        EXPECT_EQ(execute(c.hex), 0);
        std::vector<uint8_t> expected(12, 0xEE);
        // The expected image is the filler with the row's bytes laid over it from offset 1,
        // matching displacement 001. For STH that is EE 56 78 followed by nine more EE.
        std::copy(c.bytes.begin(), c.bytes.end(), expected.begin() + 1);
        EXPECT_EQ(peek(DATA, 12), expected);
    }
}

TEST_F(RXTest, OperandAddressRule) {
    ONLY_AT_LEVELS(LEVEL_2);
    poke64(DATA + 0x100, 0x1111111111111111);
    // The 20-bit displacement is DH followed by DL, taken as signed: FF and FFF make FFFFF, which
    // is -1, so the base must be one byte above the doubleword that is to be loaded.
    cpu.gr[6] = DATA + 0x101;
    EXPECT_EQ(execute("E310 6FFF FF04"), 0);  // DH FF DL FFF: one byte below the base
    EXPECT_EQ(cpu.gr[1], reg_image(0x1111111111111111u));

    poke64(DATA, 0x2222222222222222);
    // DH 80 with DL 000 is 80000, the most negative displacement. Adding 80000 to DATA here makes
    // the operand address come back to DATA itself.
    cpu.gr[6] = DATA + 0x80000;
    EXPECT_EQ(execute("E310 6000 8004"), 0);  // DH 80 DL 000: 524288 below
    EXPECT_EQ(cpu.gr[1], reg_image(0x2222222222222222u));

    poke64(DATA + 0xFF0, 0x3333333333333333);
    // Base DATA + F00 plus displacement 0F0 gives DATA + FF0. Each step stores a different
    // repeated digit, so a value left in R1 by the step before cannot satisfy the next check.
    cpu.gr[6] = DATA + 0xF00;
    EXPECT_EQ(execute("E310 60F0 0004"), 0);  // DH 0: DL unsigned
    EXPECT_EQ(cpu.gr[1], reg_image(0x3333333333333333u));

    poke32(DATA + 0x24, 0x44444444);
    // The sum is 20 + DATA + 4 = DATA + 24. L replaces only the low half of R1, which is why this
    // check and the ones after it compare 32 bits and ignore what LG left above them.
    cpu.gr[2] = 0x20;
    cpu.gr[6] = DATA;
    EXPECT_EQ(execute("5812 6004"), 0);  // index + base + displacement
    EXPECT_EQ(uint32_t(cpu.gr[1]), 0x44444444u);

    // The extra bits lie at and above 80000000, so cutting the sum to 31 bits leaves DATA + 24 and
    // the word stored there by the previous step is found again.
    cpu.gr[6] = 0xFFFFFFFF80000000ull | DATA;  // 31-bit mode reaches DATA through the cut
    EXPECT_EQ(execute("5810 6024"), 0);
    EXPECT_EQ(uint32_t(cpu.gr[1]), 0x44444444u);

    poke32(0x24, 0x55555555);
    EXPECT_EQ(execute("5810 0024"), 0);  // base register 0 contributes nothing
    EXPECT_EQ(uint32_t(cpu.gr[1]), 0x55555555u);
}

// LA computes an address without touching storage, so the bases need no page behind them. In
// 24-bit and 31-bit mode only the low half of R1 is replaced; in 64-bit mode the whole register
// is.
TEST_F(RXTest, LoadAddressInEachMode) {
    struct {
        const char *hex;
        uint32_t amode;
        // Goes into register 6, which the LA rows name as index, with base field 0, and which
        // counts in the sum just as a base would. For 24-bit mode, 12345678 + 10 = 12345688, cut
        // to 345688.
        uint64_t base;
        uint64_t result;
    } cases[] = {
        {"4116 0010", AMODE_31, 0x180000000ull, 0xDEADBEEF00000010ull},  // cut to 31 bits
        {"4116 0010", AMODE_64, 0x180000000ull, 0x180000010ull},         // all 64 bits
        {"4116 0010", AMODE_24, 0x12345678ull, 0xDEADBEEF00345688ull},   // cut to 24 bits
        {"E316 0FFF FF71", AMODE_64, 0x1000ull, 0xFFFull},               // LAY, negative displacement
    };
    for (const auto &c : cases) {
        // A row needs both its instruction and its addressing mode at the level under test; if
        // either is absent, the row is skipped rather than expected to fail.
        if (!exists_at_this_level(c.hex) || !amode_at_this_level(c.amode)) continue;  // the row's level mark
        SCOPED_TRACE(testing::Message() << c.hex << " amode " << std::hex << c.amode);
        set_psw(CODE, c.amode);
        cpu.gr[1] = 0xDEADBEEF00000000ull;
        cpu.gr[6] = c.base;
        EXPECT_EQ(execute(c.hex), 0);
        EXPECT_EQ(cpu.gr[1], reg_image(c.result));
    }
}

TEST_F(RXTest, LoadAddressExtendedSetsTheAccessRegister) {
    struct {
        // Address-space-control bits as they stand in the first PSW word. They select the source
        // of the access-register value: a constant for primary, secondary and home, or the base's
        // own access register in access-register mode.
        uint32_t asc_bits;
        const char *hex;
        uint32_t alet;
    } cases[] = {
        {0x0000, "5110 6010", 0},  // primary
        {0x8000, "5110 6010", 1},  // secondary
        {0xC000, "5110 6010", 2},  // home
        {0x4000, "5110 6010", 7},  // access-register mode: AR of the base
        {0x4000, "5110 0010", 0},  // access-register mode, base 0
    };
    for (const auto &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;             // the row's level mark
        if (ARCH_LEVEL == 0 && c.asc_bits == 0x4000) continue;  // no access-register mode at level 0
        SCOPED_TRACE(testing::Message() << std::hex << c.asc_bits << " " << c.hex);
        set_psw(CODE, AMODE_31, 0, c.asc_bits);
        // 99 is not an expected result in the table, so a row passes only if the instruction
        // really wrote access register 1. Access register 6 gets 7, which differs from the
        // constants 0, 1 and 2 of the other modes.
        cpu.ar[1] = 0x99;
        cpu.ar[6] = 7;
        cpu.gr[6] = 0x5000;
        EXPECT_EQ(execute(c.hex), 0);
        EXPECT_EQ(cpu.ar[1], c.alet);
        // Character 5 of the hex text is the base-register digit. With base 6 the address is 5000
        // + 10 = 5010; with base 0 it is the displacement 10 alone.
        EXPECT_EQ(uint32_t(cpu.gr[1]), c.hex[5] == '6' ? 0x5010u : 0x10u);
    }
}

struct ArithmeticCase {
    const char *hex;  // R1 = 1, operand at 0(,6)
    uint64_t r1;
    const char *data;
    // Input for the instructions that continue a longer addition or subtraction. A cc of 2 or 3
    // means a carry came in: ALC of 1 and 1 gives 3 after cc 2, but 2 after cc 1.
    uint8_t cc_before;
    // Decides whether a signed overflow interrupts. 7FFFFFFF + 1 wraps to 80000000 with cc 3
    // either way; with the mask on, the same outcome is also reported as program interruption 8.
    bool mask;
    uint64_t result;
    unsigned cc;
    int code;
};

// Signed forms set the cc by sign or overflow. Logical forms set it by zero result and carry,
// where no borrow counts as a carry: 5 - 5 gives 0 with cc 2, and 4 - 5 gives FFFFFFFF with cc 1.
TEST_F(RXTest, AddAndSubtract) {
    const ArithmeticCase cases[] = {
        {"5A10 6000", 0xDEADBEEF7FFFFFFF, "00000001", 0, false, 0xDEADBEEF80000000, 3, 0},  // A
        {"5A10 6000", 0xDEADBEEF7FFFFFFF, "00000001", 0, true, 0xDEADBEEF80000000, 3, 8},
        {"E310 6000 005A", 5, "FFFFFFFB", 0, false, 0, 0, 0},                                           // AY
        {"4A10 6000", 0xDEADBEEF00000005, "FFFE", 0, false, 0xDEADBEEF00000003, 2, 0},                  // AH
        {"E310 6000 007A", 1, "8000", 0, false, 0xFFFF8001, 1, 0},                                      // AHY
        {"E310 6000 0008", 0x7FFFFFFFFFFFFFFF, "0000000000000001", 0, true, 0x8000000000000000, 3, 8},  // AG
        {"E310 6000 0018", 0, "FFFFFFFF", 0, false, 0xFFFFFFFFFFFFFFFF, 1, 0},                          // AGF
        {"5E10 6000", 0xDEADBEEFFFFFFFFF, "00000001", 0, false, 0xDEADBEEF00000000, 2, 0},              // AL
        {"E310 6000 005E", 1, "00000002", 0, false, 3, 1, 0},                                           // ALY
        {"E310 6000 000A", 0xFFFFFFFFFFFFFFFF, "0000000000000002", 0, false, 1, 3, 0},                  // ALG
        {"E310 6000 001A", 0xFFFFFFFF, "FFFFFFFF", 0, false, 0x1FFFFFFFE, 1, 0},                        // ALGF
        {"E310 6000 0098", 1, "00000001", 2, false, 3, 1, 0},                              // ALC with carry
        {"E310 6000 0098", 1, "00000001", 1, false, 2, 1, 0},                              // ALC without
        {"E310 6000 0088", 0xFFFFFFFFFFFFFFFF, "0000000000000000", 3, false, 0, 2, 0},     // ALCG
        {"5B10 6000", 0xDEADBEEF80000000, "00000001", 0, true, 0xDEADBEEF7FFFFFFF, 3, 8},  // S
        {"E310 6000 005B", 3, "00000005", 0, false, 0xFFFFFFFE, 1, 0},                     // SY
        {"4B10 6000", 5, "FFFF", 0, false, 6, 2, 0},                                       // SH
        {"E310 6000 007B", 5, "0005", 0, false, 0, 0, 0},                                  // SHY
        {"E310 6000 0009", 0x8000000000000000, "0000000000000001", 0, false, 0x7FFFFFFFFFFFFFFF, 3, 0},  // SG
        {"E310 6000 0019", 0, "FFFFFFFF", 0, false, 1, 2, 0},                                            // SGF
        {"5F10 6000", 5, "00000005", 0, false, 0, 2, 0},                                                 // SL
        {"E310 6000 005F", 4, "00000005", 0, false, 0xFFFFFFFF, 1, 0},                                   // SLY
        {"E310 6000 000B", 0, "0000000000000001", 0, false, 0xFFFFFFFFFFFFFFFF, 1, 0},                   // SLG
        {"E310 6000 001B", 0x100000000, "00000001", 0, false, 0xFFFFFFFF, 3, 0},                         // SLGF
        {"E310 6000 0099", 5, "00000005", 1, false, 0xFFFFFFFF, 1, 0},                  // SLB with borrow
        {"E310 6000 0099", 5, "00000005", 3, false, 0, 2, 0},                           // SLB without
        {"E310 6000 0089", 5, "0000000000000005", 0, false, 0xFFFFFFFFFFFFFFFF, 1, 0},  // SLBG
    };
    for (const ArithmeticCase &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(testing::Message() << c.hex << " " << std::hex << c.r1 << " " << c.data);
        // A row that ended in an interruption leaves another PSW behind, so a fresh one is made
        // first. The overflow mask and the cc come after it, because they must be part of the PSW
        // this row runs with.
        set_psw(CODE);
        fixed_overflow_mask(c.mask);
        load(DATA, c.data);
        cpu.gr[1] = c.r1;
        cpu.psw.cc = c.cc_before;
        EXPECT_EQ(execute(c.hex), c.code);
        EXPECT_EQ(cpu.gr[1], reg_image(c.result));
        // After an interruption the current PSW is no longer the program's, so the cc that the
        // instruction set is found in the old PSW. Rows with code 0 read it directly.
        EXPECT_EQ(c.code ? old_psw_cc() : cpu.psw.cc, c.cc);
    }
}

struct PairCase {
    const char *hex;  // R1 = 2 (pair 2, 3), operand at 0(,6)
    // Start values of the even register and the one after it. Single-register multiplies such as
    // MS change only the first, and the 9 in the second must survive.
    uint64_t r2, r3;
    const char *data;
    uint64_t result2, result3;
    int code;
};

// Division leaves the remainder in the first register and the quotient in the second: -7 / 2 gives
// -1 and -3. A quotient that doesn't fit, such as 200000000 / 2 under DL, interrupts with 9 and
// keeps both registers.
TEST_F(RXTest, MultiplyAndDivide) {
    const PairCase cases[] = {
        {"5C20 6000", 0xAAAA000000000000, 0xBBBB0000FFFFFFFD, "00000007",  // M
         0xAAAA0000FFFFFFFF, 0xBBBB0000FFFFFFEB, 0},
        {"E320 6000 0096", 0, 0xFFFFFFFF, "FFFFFFFF", 0xFFFFFFFE, 1, 0},                          // ML
        {"E320 6000 0086", 0, 0xFFFFFFFFFFFFFFFF, "0000000000000002", 1, 0xFFFFFFFFFFFFFFFE, 0},  // MLG
        {"4C20 6000", 0x40000000, 9, "0004", 0, 9, 0},                                            // MH: no overflow
        {"7120 6000", 0x40000000, 9, "00000004", 0, 9, 0},                                        // MS
        {"E320 6000 0051", 0xFFFFFFFD, 9, "00000007", 0xFFFFFFEB, 9, 0},                          // MSY
        {"E320 6000 000C", 0x100000000, 9, "0000000100000000", 0, 9, 0},                          // MSG
        {"E320 6000 001C", 5, 9, "FFFFFFFF", 0xFFFFFFFFFFFFFFFB, 9, 0},                           // MSGF
        {"5D20 6000", 0xFFFFFFFF, 0xFFFFFFF9, "00000002", 0xFFFFFFFF, 0xFFFFFFFD, 0},             // D: -7 / 2
        {"5D20 6000", 0, 9, "00000000", 0, 9, 9},                                                 // D by zero
        {"E320 6000 0097", 1, 0, "00000002", 0, 0x80000000, 0},                                   // DL
        {"E320 6000 0097", 2, 0, "00000002", 2, 0, 9},                                            // DL too large
        {"E320 6000 000D", 5, 0xFFFFFFFFFFFFFFF9, "FFFFFFFFFFFFFFFE", 0xFFFFFFFFFFFFFFFF, 3, 0},  // DSG
        {"E320 6000 000D", 5, 0x8000000000000000, "FFFFFFFFFFFFFFFF", 5, 0x8000000000000000, 9},
        {"E320 6000 001D", 5, 100, "FFFFFFF6", 0, 0xFFFFFFFFFFFFFFF6, 0},        // DSGF
        {"E320 6000 0087", 1, 0, "0000000000000002", 0, 0x8000000000000000, 0},  // DLG
        {"E320 6000 0087", 2, 0, "0000000000000002", 2, 0, 9},
        {"5C30 8000", 1, 2, "", 1, 2, 6},       // M with odd R1, even though the operand is missing
        {"E330 8000 0087", 1, 2, "", 1, 2, 6},  // DLG with odd R1
    };
    for (const PairCase &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(testing::Message() << c.hex << " " << c.data);
        set_psw(CODE);
        load(DATA, c.data);
        // Character 2 of the hex text is the R1 digit. The rows with R1 = 3 break the even-odd
        // pair rule, so their two values go into registers 3 and 4, and both must come back
        // unchanged.
        bool odd = c.hex[2] == '3';
        unsigned first = odd ? 3 : 2;
        cpu.gr[first] = c.r2;
        cpu.gr[first + 1] = c.r3;
        EXPECT_EQ(execute(c.hex), c.code);
        EXPECT_EQ(cpu.gr[first], reg_image(c.result2));
        EXPECT_EQ(cpu.gr[first + 1], reg_image(c.result3));
    }
}

TEST_F(RXTest, QuadwordLoadAndStore) {
    ONLY_AT_LEVELS(LEVEL_2);
    load(DATA + 0x10, "0102030405060708 1112131415161718");
    cpu.gr[6] = DATA + 0x10;
    EXPECT_EQ(execute("E320 6000 008F"), 0);  // LPQ 2,0(6)
    EXPECT_EQ(cpu.gr[2], reg_image(0x0102030405060708u));
    EXPECT_EQ(cpu.gr[3], reg_image(0x1112131415161718u));
    cpu.gr[6] = DATA + 0x20;
    EXPECT_EQ(execute("E320 6000 008E"), 0);  // STPQ 2,0(6)
    // The store is checked against the bytes the load came from, so a swap of the two registers in
    // either instruction would show here or in the checks above.
    EXPECT_EQ(peek(DATA + 0x20, 16), peek(DATA + 0x10, 16));

    // The first row has an odd R1; the other two move the operand to DATA + 28, which is not on a
    // 16-byte boundary. Each is a specification exception.
    for (const char *hex : {"E330 6000 008F", "E320 6008 008F", "E320 6008 008E"}) {
        if (!exists_at_this_level(hex)) continue;  // the level mark
        SCOPED_TRACE(hex);
        set_psw(CODE);
        EXPECT_EQ(execute(hex), 6);
    }
}

TEST_F(RXTest, FloatingPointLoadsAndStores) {
    load(DATA, "4110000000000001 42200000");
    // Filling the whole register first makes byte 7 meaningful: it becomes 01 only if LD fills all
    // eight bytes, and must still be 01 after LE replaces the left four.
    std::memset(cpu.fpr[2], 0xEE, 8);
    EXPECT_EQ(execute("6820 6000"), 0);  // LD 2
    EXPECT_EQ(cpu.fpr[2][7], 0x01);
    EXPECT_EQ(execute("7820 6008"), 0);  // LE 2: the right half stays
    EXPECT_EQ(cpu.fpr[2][0], 0x42);
    EXPECT_EQ(cpu.fpr[2][7], 0x01);
    EXPECT_EQ(execute("6020 6010"), 0);  // STD 2
    // The doubleword joins the two loads: 42200000 from LE on the left, and 00000001 left over
    // from LD on the right.
    EXPECT_EQ(peek64(DATA + 0x10), 0x4220000000000001u);
    EXPECT_EQ(execute("7020 6020"), 0);  // STE 2
    EXPECT_EQ(peek32(DATA + 0x20), 0x42200000u);

    EXPECT_EQ(execute("6810 8000"), 7);  // LD 1 without AFP registers, before the missing page
    EXPECT_EQ(peek8(147), 1);
    // The data exception just taken replaced the PSW, so it is rebuilt before the control-register
    // bit is turned on and register 1 becomes usable.
    set_psw(CODE);
    cpu.cr[0] |= CR0_AFP_REGISTERS;
    EXPECT_EQ(execute("6810 6000"), 0);
    EXPECT_EQ(cpu.fpr[1][0], 0x41);
}

TEST_F(RXTest, FaultsChangeNothing) {
    cpu.gr[1] = BEFORE;
    cpu.psw.cc = 2;
    for (const char *hex : {"5810 8000", "5A10 8000", "E310 8000 0004", "E310 8FFC 0098"}) {
        if (!exists_at_this_level(hex)) continue;  // the level mark
        SCOPED_TRACE(hex);
        set_psw(CODE);
        cpu.psw.cc = 2;
        int code = execute(hex);
        // Which translation exception occurs depends on how the missing page is mapped, so the
        // check accepts the whole group instead of one code.
        EXPECT_TRUE(is_translation_exception(code)) << code;
        EXPECT_EQ(cpu.gr[1], reg_image(BEFORE));
        EXPECT_EQ(old_psw_cc(), 2u);
        // Nullification leaves the old PSW at the instruction itself, so it can simply run again
        // once the page is there. Suppression, tested below, leaves the old PSW behind the
        // instruction, at CODE + 4.
        EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), CODE);  // nullified
    }

    // A user-key program may not store into a system page; the store is suppressed.
    add_page(0x5000, 0x00);
    // The program runs with key 8 while the page has storage key 0, so the store is a protection
    // exception, code 4. R1 still holds AAAABBBB in its low half, so a store that got through
    // would be visible.
    set_psw(CODE, AMODE_31, 8);
    cpu.gr[6] = 0x5000;
    EXPECT_EQ(execute("5010 6000"), 4);
    EXPECT_EQ(peek32(0x5000), 0u);
    EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), CODE + 4);
}

}  // namespace
