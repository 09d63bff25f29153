// The immediate and relative groups on the bare machine: test under mask, immediate arithmetic
// and logic, relative branches and links, MVCOS, ECTG and CSST.
#include <vector>

#include "emulator/cpu/clock.h"
#include "tests/emulator/cpu/instruction_test.h"

namespace {

// Four different halfwords, so a result shows which part of the register an instruction changed
// and which it left alone.
constexpr uint64_t BEFORE = 0xDEADBEEFAAAABBBBull;

class ImmediateTest : public InstructionTest {};

TEST_F(ImmediateTest, TestUnderMask) {
    // The cc describes the bits the mask selects: 0 when they are all zero or the mask is zero, 3
    // when all are one, otherwise 1 or 2 by the leftmost of them. Mask 0300 on halfword 0100 finds
    // the leftmost selected bit zero and the other one, hence cc 1.
    struct {
        const char *hex;
        uint64_t r1;
        unsigned cc;
    } cases[] = {
        {"A711 0000", 0xFFFF, 0},  // TMLL, mask 0
        {"A711 8001", 0x8001, 3},
        {"A711 8001", 0x0001, 1},  // leftmost mask bit zero
        {"A711 8001", 0x8000, 2},  // leftmost mask bit one
        {"A711 00F0", 0xFF0F, 0},
        {"A710 8000", 0x80000000, 3},          // TMLH: bits 32-47
        {"A712 0001", 0x0001000000000000, 3},  // TMHH: bits 0-15
        {"A713 0300", 0x0000010000000000, 1},  // TMHL: bits 16-31
    };
    for (const auto &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.hex);
        cpu.gr[1] = c.r1;
        EXPECT_EQ(execute(c.hex), 0);
        EXPECT_EQ(cpu.psw.cc, c.cc);
        // The instruction only tests the register, so R1 must come back as it was.
        EXPECT_EQ(cpu.gr[1], reg_image(c.r1));
    }
}

struct ImmediateCase {
    const char *hex;  // R1 = 1
    uint64_t r1;
    // Turns the fixed-point-overflow mask on, so that a signed overflow interrupts instead of only
    // setting cc 3.
    bool mask;
    uint64_t result;
    int cc;  // -1: unchanged (the test starts with cc 3)
    // Program-interruption code, 0 for none: 8 is fixed-point overflow and 1 the operation
    // exception.
    int code;
};

TEST_F(ImmediateTest, ImmediateArithmeticAndLogic) {
    // The 32-bit forms must keep the upper half: AHI of -1 to DEADBEEF00000001 leaves
    // DEADBEEF00000000 with cc 0. Unsigned add and subtract report zero and carry in the cc: ALGFI
    // adds FFFFFFFF to all ones, which carries out and leaves FFFFFFFE, so cc 3; SLGFI takes 1
    // from 0, borrows and gives cc 1. In the rows with code 8 the wrapped result is still in the
    // register after the interruption.
    const ImmediateCase cases[] = {
        {"A718 FFFF", BEFORE, false, 0xDEADBEEFFFFFFFFF, -1, 0},  // LHI
        {"A719 8000", BEFORE, false, 0xFFFFFFFFFFFF8000, -1, 0},  // LGHI
        {"A71A 0001", 0x7FFFFFFF, false, 0x80000000, 3, 0},       // AHI
        {"A71A 0001", 0x7FFFFFFF, true, 0x80000000, 3, 8},
        {"A71A FFFF", 0xDEADBEEF00000001, false, 0xDEADBEEF00000000, 0, 0},
        {"A71B FFFF", 0, false, 0xFFFFFFFFFFFFFFFF, 1, 0},  // AGHI
        {"A71B 0001", 0x7FFFFFFFFFFFFFFF, true, 0x8000000000000000, 3, 8},
        {"A71C 0004", 0x40000000, true, 0, -1, 0},                               // MHI: no overflow
        {"A71D FFFF", 5, false, 0xFFFFFFFFFFFFFFFB, -1, 0},                      // MGHI
        {"A71E FFFF", 0xFFFFFFFF00000000, false, 0xFFFFFFFF00000000, 2, 0},      // CHI
        {"A71F 0001", 0xFFFFFFFFFFFFFFFF, false, 0xFFFFFFFFFFFFFFFF, 1, 0},      // CGHI
        {"A510 1234", BEFORE, false, 0x1234BEEFAAAABBBB, -1, 0},                 // IIHH
        {"A511 1234", BEFORE, false, 0xDEAD1234AAAABBBB, -1, 0},                 // IIHL
        {"A512 1234", BEFORE, false, 0xDEADBEEF1234BBBB, -1, 0},                 // IILH
        {"A513 1234", BEFORE, false, 0xDEADBEEFAAAA1234, -1, 0},                 // IILL
        {"A514 0F0F", BEFORE, false, 0x0E0DBEEFAAAABBBB, 1, 0},                  // NIHH
        {"A517 0000", BEFORE, false, 0xDEADBEEFAAAA0000, 0, 0},                  // NILL
        {"A51A 8000", 0, false, 0x0000000080000000, 1, 0},                       // OILH
        {"A51C 1234", BEFORE, false, 0x1234000000000000, -1, 0},                 // LLIHH
        {"A51F 5678", BEFORE, false, 0x5678, -1, 0},                             // LLILL
        {"C011 FFFFFFFE", BEFORE, false, 0xFFFFFFFFFFFFFFFE, -1, 0},             // LGFI
        {"C016 FFFFFFFF", BEFORE, false, 0x21524110AAAABBBB, 1, 0},              // XIHF
        {"C017 AAAABBBB", BEFORE, false, 0xDEADBEEF00000000, 0, 0},              // XILF
        {"C018 12345678", BEFORE, false, 0x12345678AAAABBBB, -1, 0},             // IIHF
        {"C019 12345678", BEFORE, false, 0xDEADBEEF12345678, -1, 0},             // IILF
        {"C01A 00000000", BEFORE, false, 0x00000000AAAABBBB, 0, 0},              // NIHF
        {"C01B 00000000", BEFORE, false, 0xDEADBEEF00000000, 0, 0},              // NILF
        {"C01C 00000001", 0, false, 0x0000000100000000, 1, 0},                   // OIHF
        {"C01D 00000001", 0, false, 1, 1, 0},                                    // OILF
        {"C01E 12345678", BEFORE, false, 0x1234567800000000, -1, 0},             // LLIHF
        {"C01F 12345678", BEFORE, false, 0x12345678, -1, 0},                     // LLILF
        {"C214 00000001", 0, false, 0xFFFFFFFFFFFFFFFF, 1, 0},                   // SLGFI
        {"C215 00000005", 5, false, 0, 2, 0},                                    // SLFI
        {"C218 FFFFFFFF", 5, false, 4, 2, 0},                                    // AGFI: minus one
        {"C219 00000001", 0x7FFFFFFF, true, 0x80000000, 3, 8},                   // AFI
        {"C21A FFFFFFFF", 0xFFFFFFFFFFFFFFFF, false, 0xFFFFFFFE, 3, 0},          // ALGFI
        {"C21B 00000001", 0xFFFFFFFF, false, 0, 2, 0},                           // ALFI
        {"C21C FFFFFFFF", 0xFFFFFFFFFFFFFFFF, false, 0xFFFFFFFFFFFFFFFF, 0, 0},  // CGFI
        {"C21D 00000001", 0, false, 0, 1, 0},                                    // CFI
        {"C21E FFFFFFFF", 0x100000000, false, 0x100000000, 2, 0},                // CLGFI
        {"C21F FFFFFFFF", 1, false, 1, 1, 0},                                    // CLFI
        {"C012 00000000", BEFORE, false, BEFORE, -1, 1},                         // undefined sub-opcodes
        {"C210 00000000", BEFORE, false, BEFORE, -1, 1},
        {"C813 6000 7000", BEFORE, false, BEFORE, -1, 1},
        {"EC11 0000 0046", BEFORE, false, BEFORE, -1, 1},
    };
    for (const ImmediateCase &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.hex);
        // An earlier row may have ended in an interruption that replaced the PSW, so each row
        // starts from a new one, then sets its own mask and cc.
        set_psw(CODE);
        fixed_overflow_mask(c.mask);
        // Rows with cc -1 expect this 3 to survive; the other rows that expect 3 do not by
        // themselves prove that the cc was set.
        cpu.psw.cc = 3;
        cpu.gr[1] = c.r1;
        EXPECT_EQ(execute(c.hex), c.code);
        EXPECT_EQ(cpu.gr[1], reg_image(c.result));
        // An interruption loads a new PSW, so the cc the instruction left must then be read from
        // the old PSW.
        EXPECT_EQ(c.code ? old_psw_cc() : cpu.psw.cc, unsigned(c.cc < 0 ? 3 : c.cc));
    }
}

TEST_F(ImmediateTest, RelativeBranches) {
    // Offsets count halfwords from the address of the branch itself, not from the next
    // instruction: 0010 goes 0x20 bytes ahead, and FFF0, which is -16, goes 0x20 back. A branch
    // not taken ends 4 bytes on for BRC and 6 for BRCL.
    struct {
        const char *hex;
        uint8_t cc;
        uint64_t target;  // PSW address afterwards
    } cases[] = {
        {"A7F4 0010", 0, CODE + 0x20},      // BRC 15
        {"A7F4 FFF0", 0, CODE - 0x20},      // backwards
        {"A784 0010", 1, CODE + 4},         // BRC 8 with cc 1
        {"A714 0010", 3, CODE + 0x20},      // BRC 1 with cc 3
        {"C0F4 00000010", 2, CODE + 0x20},  // BRCL
        {"C004 00000010", 2, CODE + 6},     // BRCL 0
    };
    for (const auto &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.hex);
        // The branch mask has one bit per cc, 8 for cc 0 down to 1 for cc 3. Mask 8 therefore
        // falls through with cc 1, while mask 1 branches with cc 3.
        cpu.psw.cc = c.cc;
        EXPECT_EQ(execute(c.hex), 0);
        EXPECT_EQ(cpu.psw.address, c.target);
    }
}

TEST_F(ImmediateTest, RelativeLinksAndAddresses) {
    // The link is the address after the instruction. In 31-bit mode the top bit of the low word is
    // also set, giving 80001004, and in 24-bit mode it is zero. LARL adds twice its offset: 0x1000
    // + 2 * 0x100 = 0x1200. Offset 80000000 is negative and gives FFFFFFFF00001000 in 64-bit mode,
    // of which 31-bit mode keeps 00001000.
    struct {
        const char *hex;
        uint32_t amode;
        uint64_t r1;
        uint64_t target;
    } cases[] = {
        {"A715 0008", AMODE_31, 0xDEADBEEF80001004, CODE + 0x10},  // BRAS
        {"A715 0008", AMODE_24, 0xDEADBEEF00001004, CODE + 0x10},
        {"A715 0008", AMODE_64, 0x1004, CODE + 0x10},
        {"C015 00000008", AMODE_31, 0xDEADBEEF80001006, CODE + 0x10},  // BRASL
        {"C015 00000008", AMODE_64, 0x1006, CODE + 0x10},
        {"C010 00000100", AMODE_31, 0xDEADBEEF00001200, CODE + 6},  // LARL
        {"C010 00000100", AMODE_64, 0x1200, CODE + 6},
        {"C010 80000000", AMODE_31, 0xDEADBEEF00001000, CODE + 6},  // cut to 31 bits
        {"C010 80000000", AMODE_64, 0xFFFFFFFF00001000, CODE + 6},
    };
    for (const auto &c : cases) {
        if (!exists_at_this_level(c.hex) || !amode_at_this_level(c.amode)) continue;  // the row's level mark
        SCOPED_TRACE(testing::Message() << c.hex << " amode " << std::hex << c.amode);
        set_psw(CODE, c.amode);
        // The upper half shows whether the mode was respected: 24-bit and 31-bit modes leave it
        // alone, 64-bit mode replaces it.
        cpu.gr[1] = 0xDEADBEEF00000000;
        EXPECT_EQ(execute(c.hex), 0);
        EXPECT_EQ(cpu.gr[1], reg_image(c.r1));
        EXPECT_EQ(cpu.psw.address, c.target);
    }
}

TEST_F(ImmediateTest, BranchRelativeOnCountAndIndex) {
    ONLY_AT_LEVELS(LEVEL_2);
    cpu.gr[1] = 0xDEADBEEF00000002;
    EXPECT_EQ(execute("A716 0010"), 0);  // BRCT
    EXPECT_EQ(cpu.gr[1], reg_image(0xDEADBEEF00000001));
    EXPECT_EQ(cpu.psw.address, CODE + 0x20);
    // The count goes from 1 to 0, so this one falls through. The expected address also shows that
    // execute starts again at CODE, not at the target of the branch before.
    EXPECT_EQ(execute("A716 0010"), 0);
    EXPECT_EQ(cpu.psw.address, CODE + 4);
    cpu.gr[1] = 0x100000000;
    EXPECT_EQ(execute("A717 0010"), 0);  // BRCTG
    // The borrow must reach the upper half. A 32-bit count would also branch here, so it is the
    // register value that proves the 64-bit width.
    EXPECT_EQ(cpu.gr[1], reg_image(0xFFFFFFFFu));
    EXPECT_EQ(cpu.psw.address, CODE + 0x20);

    // R1 = R3 = 1: the comparand is the old value 5.
    cpu.gr[1] = 5;
    // An odd R3 serves as both increment and comparand. The sum is 10, and 10 <= 5 fails. Had the
    // comparand been read after the sum was stored, 10 <= 10 would branch.
    EXPECT_EQ(execute("8511 0010"), 0);  // BRXLE
    EXPECT_EQ(cpu.gr[1], reg_image(10u));
    EXPECT_EQ(cpu.psw.address, CODE + 4);
    cpu.gr[1] = 5;
    // The same sum with the opposite test: 10 > 5 branches.
    EXPECT_EQ(execute("8411 0010"), 0);  // BRXH
    EXPECT_EQ(cpu.psw.address, CODE + 0x20);

    // Even R3: increment R2, comparand R3.
    cpu.gr[1] = 0xDEADBEEF00000000 | 8, cpu.gr[2] = 0xFFFFFFFF, cpu.gr[3] = 7;
    EXPECT_EQ(execute("8512 0010"), 0);  // 8 - 1 = 7 <= 7
    // The addition is 32 bits wide, with FFFFFFFF acting as -1, and the upper half stays.
    EXPECT_EQ(cpu.gr[1], reg_image(0xDEADBEEF00000007));
    EXPECT_EQ(cpu.psw.address, CODE + 0x20);
    // Continues with the 7 left in R1 by the previous instruction, so the two must stay in this
    // order.
    EXPECT_EQ(execute("8412 0010"), 0);  // 6 > 7 fails
    EXPECT_EQ(cpu.psw.address, CODE + 4);

    cpu.gr[1] = 0x100000000, cpu.gr[2] = 1, cpu.gr[3] = 0x100000000;
    // The sum 100000001 is above the comparand 100000000, so the branch is taken.
    EXPECT_EQ(execute("EC12 0010 0044"), 0);  // BRXHG: 64-bit compare
    EXPECT_EQ(cpu.psw.address, CODE + 0x20);
    EXPECT_EQ(execute("EC12 0010 0045"), 0);  // BRXLG
    // R1 goes on from 100000001 to 100000002, which is not low or equal, so control falls to the
    // next instruction, 6 bytes on.
    EXPECT_EQ(cpu.gr[1], reg_image(0x100000002u));
    EXPECT_EQ(cpu.psw.address, CODE + 6);
}

// ---- C8 group: first operand 0(R6), second 0(R7).

class MoveWithKeyTest : public InstructionTest {
protected:
    void SetUp() override {
        InstructionTest::SetUp();
        // The target lies one page above the source, so a full 4096-byte move fills it without
        // overlapping.
        cpu.gr[6] = DATA + 0x1000;
        cpu.gr[7] = DATA;
    }
};

TEST_F(MoveWithKeyTest, MoveWithOptionalSpecifications) {
    ONLY_AT_LEVELS(LEVEL_2);
    poke(DATA, std::vector<uint8_t>(0x1000, 0x5A));
    cpu.gr[3] = 5000;
    EXPECT_EQ(execute("C830 6000 7000"), 0);  // MVCOS: 4096 bytes, cc 3
    EXPECT_EQ(cpu.psw.cc, 3);
    EXPECT_EQ(peek(DATA + 0x1000, 0x1000), std::vector<uint8_t>(0x1000, 0x5A));
    // The register keeps the full length; cc 3 is what tells a program that only part was moved.
    EXPECT_EQ(cpu.gr[3], reg_image(5000u));

    // Clearing the target first makes the sixth byte a witness that exactly five bytes were moved.
    poke(DATA + 0x1000, std::vector<uint8_t>(8, 0));
    cpu.gr[3] = 0x100000005ull;  // outside 64-bit mode the length is the low word
    EXPECT_EQ(execute("C830 6000 7000"), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    EXPECT_EQ(peek(DATA + 0x1000, 6), (std::vector<uint8_t>{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0}));

    set_psw(CODE, AMODE_64);
    // R3 still holds 100000005, now taken whole, so the move is cut at 4096 bytes.
    EXPECT_EQ(execute("C830 6000 7000"), 0);  // in 64-bit mode all 64 bits: above 4096
    EXPECT_EQ(cpu.psw.cc, 3);

    set_psw(CODE);
    // R0 is an implied operand of MVCOS that holds its access controls. With 1 there, the
    // instruction that worked before ends in a specification exception, code 6.
    cpu.gr[0] = 1;
    EXPECT_EQ(execute("C830 6000 7000"), 6);
}

// Lengths around the one-page limit: up to 4096 bytes move whole with cc 0, more move 4096 with
// cc 3.
TEST_F(MoveWithKeyTest, MoveWithOptionalSpecificationsAtThePageLimit) {
    ONLY_AT_LEVELS(LEVEL_2);
    struct {
        uint64_t length;
        unsigned cc;
        uint32_t moved;
    } cases[] = {
        {0, 0, 0},
        {4095, 0, 4095},
        {4096, 0, 4096},
        {4097, 3, 4096},
    };
    std::vector<uint8_t> source(0x1000);
    // Neighbouring bytes differ, so a shifted copy is noticed. The last byte is FA, not zero, so
    // for length 4095 a move of one byte too many would show.
    for (size_t i = 0; i < source.size(); i++) source[i] = uint8_t(i * 7 + 1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        poke(DATA, source);
        poke(DATA + 0x1000, std::vector<uint8_t>(0x1000, 0));
        cpu.gr[3] = c.length;
        // No row expects cc 1, so the instruction must have set the cc itself.
        cpu.psw.cc = 1;
        EXPECT_EQ(execute("C830 6000 7000"), 0);
        EXPECT_EQ(cpu.psw.cc, c.cc);
        std::vector<uint8_t> expected(source.begin(), source.begin() + c.moved);
        // The rest of the target page must still be zero, which catches a move beyond the expected
        // count.
        expected.resize(0x1000, 0);
        EXPECT_EQ(peek(DATA + 0x1000, 0x1000), expected);
        EXPECT_EQ(cpu.gr[3], reg_image(c.length));
    }
}

TEST_F(MoveWithKeyTest, MoveFaultStoresNothing) {
    ONLY_AT_LEVELS(LEVEL_2);
    cpu.gr[3] = 16;
    // The source starts 8 bytes below MISSING and runs 8 bytes into it, so the fault comes in the
    // middle of the operand. The first 8 bytes must not reach the target either.
    cpu.gr[7] = MISSING - 8;
    EXPECT_TRUE(is_translation_exception(execute("C830 6000 7000")));
    EXPECT_EQ(peek64(DATA + 0x1000), 0u);
}

TEST_F(MoveWithKeyTest, ExtractCpuTime) {
    ONLY_AT_LEVELS(LEVEL_2);
    // The clock stands still, so the value read by the instruction equals the one the check below
    // reads later.
    clock_set_source([](int64_t *seconds, int64_t *microseconds) {
        *seconds = 1000000000;
        *microseconds = 0;
        return 0;
    });
    poke64(DATA + 0x1000, 100);
    poke64(DATA, 200);
    poke64(DATA + 0x10, 300);
    cpu.gr[3] = DATA + 0x10;
    EXPECT_EQ(execute("C831 6000 7000"), 0);  // ECTG
    // ECTG subtracts the CPU timer from the first operand, so a sum of 100 and the clock value
    // means the timer stands at minus the clock value.
    EXPECT_EQ(cpu.gr[0], reg_image(100 + tod_clock_value()));
    EXPECT_EQ(cpu.gr[1], reg_image(200u));
    // R3 gave the address of the third operand and is overwritten with its contents.
    EXPECT_EQ(cpu.gr[3], reg_image(300u));
}

class CompareAndSwapAndStoreTest : public MoveWithKeyTest {
protected:
    void SetUp() override {
        MoveWithKeyTest::SetUp();
        cpu.gr[1] = DATA + 0x800;  // parameter list
        // The replacement value is at offset 0 of the list and the store value at offset 16.
        // Operands shorter than 8 bytes use the leftmost bytes of each.
        load(DATA + 0x800, "1111111122222222 0000000000000000 ABCDEF0123456789");
        poke64(DATA + 0x1000, 0x0000000500000000);  // first operand
        poke64(DATA, 0x9999999999999999);           // second operand
    }
    // The low byte of R0 selects the compare size, 0 for a word and 1 for a doubleword. The next
    // byte is the store characteristic: 2 to that power bytes are stored at the second operand.
    static void function(unsigned code, unsigned characteristic) { cpu.gr[0] = (characteristic << 8) | code; }
};

TEST_F(CompareAndSwapAndStoreTest, EqualStoresBothOperands) {
    ONLY_AT_LEVELS(LEVEL_2);
    function(0, 2);
    cpu.gr[3] = 5;
    EXPECT_EQ(execute("C832 6000 7000"), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    EXPECT_EQ(peek32(DATA + 0x1000), 0x11111111u);
    // Characteristic 2 stores 4 bytes, ABCDEF01; the other four keep their 99s.
    EXPECT_EQ(peek64(DATA), 0xABCDEF0199999999u);

    function(1, 3);
    // The first swap has already put 11111111 into the first word, so this is the doubleword now
    // in storage. The second half of the test depends on the first.
    cpu.gr[3] = 0x1111111100000000;
    EXPECT_EQ(execute("C832 6000 7000"), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    EXPECT_EQ(peek64(DATA + 0x1000), 0x1111111122222222u);
    EXPECT_EQ(peek64(DATA), 0xABCDEF0123456789u);
}

TEST_F(CompareAndSwapAndStoreTest, UnequalLoadsTheRegister) {
    ONLY_AT_LEVELS(LEVEL_2);
    function(0, 0);
    cpu.gr[3] = 0xDEADBEEF00000004;
    EXPECT_EQ(execute("C832 6000 7000"), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
    // On a mismatch the word from storage, 5, replaces the low half of R3, the upper half stays
    // and the store is skipped.
    EXPECT_EQ(cpu.gr[3], reg_image(0xDEADBEEF00000005));
    EXPECT_EQ(peek64(DATA), 0x9999999999999999u);
}

TEST_F(CompareAndSwapAndStoreTest, SpecificationAndAccessErrorsStoreNothing) {
    ONLY_AT_LEVELS(LEVEL_2);
    // The address rows break the boundary that their own size needs: DATA + 0x1004 would do for a
    // word but not for a doubleword, and DATA + 4 would do for 4 bytes but not for 8.
    struct {
        unsigned code, characteristic;
        uint64_t first, second;
        int expected;
    } cases[] = {
        {0, 4, DATA + 0x1000, DATA, 6},      // SC above 3
        {2, 0, DATA + 0x1000, DATA, 6},      // function code 2
        {0, 2, DATA + 0x1002, DATA, 6},      // first operand not a word
        {1, 0, DATA + 0x1004, DATA, 6},      // first operand not a doubleword
        {0, 3, DATA + 0x1000, DATA + 4, 6},  // second operand not on 2^SC
        {0, 2, DATA + 0x1000, 0x5000, 4},    // second operand store-protected: first unchanged too
    };
    // The page has storage key 0 and the program runs with key 8, so a store there ends in a
    // protection exception, code 4.
    add_page(0x5000, 0x00);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.characteristic << " " << std::hex << c.first);
        set_psw(CODE, AMODE_31, 8);
        function(c.code, c.characteristic);
        // Equals the first operand's word, so in the protection row the comparison succeeds and
        // only the failing second store can hold back the swap.
        cpu.gr[3] = 5;
        cpu.gr[6] = c.first;
        cpu.gr[7] = c.second;
        EXPECT_EQ(execute("C832 6000 7000"), c.expected);
        EXPECT_EQ(peek64(DATA + 0x1000), 0x0000000500000000u);
        EXPECT_EQ(peek64(DATA), 0x9999999999999999u);
        EXPECT_EQ(cpu.gr[3], reg_image(5u));
    }
}

}  // namespace
