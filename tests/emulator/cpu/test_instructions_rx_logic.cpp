// RX and RXY logic, compares, branches, EXECUTE and the decimal conversions on the bare machine.
#include <string>

#include "tests/emulator/cpu/instruction_test.h"

namespace {

// A recognizable upper half for the 32-bit instructions, which must leave it as it was; a result
// that lost it points to an operation of the wrong width.
constexpr uint64_t HIGH = 0xDEADBEEF00000000ull;

class RXLogicTest : public InstructionTest {
protected:
    void SetUp() override {
        InstructionTest::SetUp();
        cpu.gr[6] = DATA;
        // Gives the tests an operand address whose fetch fails, for the check that a failed AND
        // leaves both its register and the cc alone.
        cpu.gr[8] = MISSING;
    }
};

struct LogicCase {
    const char *hex;  // R1 = 1, operand at 0(,6)
    uint64_t r1;
    const char *data;
    uint64_t result;
    unsigned cc;
};

// Pairs of rows separate signed from logical compares on equal operands: 1 against FFFFFFFF is
// high under C, where the operand is -1, and low under CL. CHY sees 8000 as -32768, so a register
// holding +32768 is high.
TEST_F(RXLogicTest, BitwiseAndCompare) {
    const LogicCase cases[] = {
        {"5410 6000", HIGH | 0xF0F0F0F0, "0F0F0F0F", HIGH, 0},                              // N
        {"E310 6000 0054", HIGH | 0xF0F0F0F0, "FF000000", HIGH | 0xF0000000, 1},            // NY
        {"E310 6000 0080", 0xFF00FF00FF00FF00, "00FF00FF00FF00FF", 0, 0},                   // NG
        {"5610 6000", HIGH | 0xF0F0F0F0, "0F0F0F0F", HIGH | 0xFFFFFFFF, 1},                 // O
        {"E310 6000 0056", HIGH, "00000000", HIGH, 0},                                      // OY
        {"E310 6000 0081", 0, "8000000000000000", 0x8000000000000000, 1},                   // OG
        {"5710 6000", HIGH | 0x1234, "00001234", HIGH, 0},                                  // X
        {"E310 6000 0057", HIGH | 0x1234, "00001235", HIGH | 1, 1},                         // XY
        {"E310 6000 0082", 0xFFFFFFFFFFFFFFFF, "FFFFFFFFFFFFFFFF", 0, 0},                   // XG
        {"5910 6000", HIGH | 1, "FFFFFFFF", HIGH | 1, 2},                                   // C
        {"E310 6000 0059", HIGH | 0xFFFFFFFE, "FFFFFFFF", HIGH | 0xFFFFFFFE, 1},            // CY
        {"4910 6000", HIGH | 0xFFFFFFFF, "FFFF", HIGH | 0xFFFFFFFF, 0},                     // CH
        {"E310 6000 0079", HIGH | 0x8000, "8000", HIGH | 0x8000, 2},                        // CHY
        {"E310 6000 0020", 0xFFFFFFFFFFFFFFFF, "0000000000000001", 0xFFFFFFFFFFFFFFFF, 1},  // CG
        {"E310 6000 0030", 0xFFFFFFFFFFFFFFFF, "FFFFFFFF", 0xFFFFFFFFFFFFFFFF, 0},          // CGF
        {"5510 6000", HIGH | 1, "FFFFFFFF", HIGH | 1, 1},                                   // CL
        {"E310 6000 0055", HIGH | 5, "00000005", HIGH | 5, 0},                              // CLY
        {"E310 6000 0021", 0xFFFFFFFFFFFFFFFF, "0000000000000001", 0xFFFFFFFFFFFFFFFF, 2},  // CLG
        {"E310 6000 0031", 0x100000000, "FFFFFFFF", 0x100000000, 2},                        // CLGF
    };
    for (const LogicCase &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.hex);
        load(DATA, c.data);
        cpu.gr[1] = c.r1;
        // The rows expect only 0, 1 or 2, so a cc that the instruction failed to set would still
        // be 3 and be noticed.
        cpu.psw.cc = 3;
        EXPECT_EQ(execute(c.hex), 0);
        // For compares the table repeats the start value as the result, so this line also proves
        // that they don't write R1.
        EXPECT_EQ(cpu.gr[1], reg_image(c.result));
        EXPECT_EQ(cpu.psw.cc, c.cc);
    }
    // A failed fetch changes neither the register nor the cc.
    cpu.gr[1] = 7;
    cpu.psw.cc = 3;
    // The interruption replaces the current PSW, so the unchanged cc is looked up in the old PSW
    // afterwards.
    EXPECT_TRUE(is_translation_exception(execute("5410 8000")));
    EXPECT_EQ(cpu.gr[1], reg_image(7u));
    EXPECT_EQ(old_psw_cc(), 3u);
}

TEST_F(RXLogicTest, BranchOnConditionMasks) {
    cpu.gr[2] = 0x10;
    for (uint8_t cc = 0; cc < 4; ++cc) {
        // Runs all 64 pairs of cc and mask. The target is DATA + 100 + 10 with register 2 as
        // index, which is far from the fall-through address CODE + 4.
        for (unsigned mask = 0; mask < 16; ++mask) {
            cpu.psw.cc = cc;
            char hex[16];
            std::snprintf(hex, sizeof hex, "47%X2 6100", mask);
            EXPECT_EQ(execute(hex), 0);
            // The leftmost mask bit belongs to cc 0 and the rightmost to cc 3. Mask 8 shifted
            // right by 3 gives 1, so it branches on cc 0; mask 1 does so only on cc 3.
            bool taken = (mask >> (3 - cc)) & 1;
            EXPECT_EQ(cpu.psw.address, taken ? DATA + 0x110 : CODE + 4) << hex << " cc " << int(cc);
        }
    }
}

TEST_F(RXLogicTest, BranchAndLinkForms) {
    struct {
        const char *hex;
        uint32_t amode;
        // The return address is CODE + 4 = 1004, and the mode decides what surrounds it: 31-bit
        // mode sets the top bit of the low half, and 64-bit mode replaces the whole register, so
        // HIGH disappears.
        uint64_t link;
    } cases[] = {
        {"4510 6000", AMODE_24, HIGH | 0xAC001004},  // BAL: ILC 2, CC 2, mask C
        {"4510 6000", AMODE_31, HIGH | 0x80001004}, {"4510 6000", AMODE_64, 0x1004},
        {"4D10 6000", AMODE_24, HIGH | 0x00001004},  // BAS
        {"4D10 6000", AMODE_31, HIGH | 0x80001004}, {"4D10 6000", AMODE_64, 0x1004},
    };
    for (const auto &c : cases) {
        if (!exists_at_this_level(c.hex) || !amode_at_this_level(c.amode)) continue;  // the row's level mark
        SCOPED_TRACE(testing::Message() << c.hex << " amode " << std::hex << c.amode);
        set_psw(CODE, c.amode);
        cpu.psw.cc = 2;
        // Sets the program mask to C, so that with cc 2 the top byte of the 24-bit BAL link is AC:
        // binary 10, 10, 1100. BAS stores zeros there in 24-bit mode.
        cpu.psw.word0 |= 0xC00;
        cpu.gr[1] = HIGH;
        EXPECT_EQ(execute(c.hex), 0);
        EXPECT_EQ(cpu.gr[1], reg_image(c.link));
        EXPECT_EQ(cpu.psw.address, DATA);
    }
    // The address is formed before the link replaces the base register.
    set_psw(CODE);
    // Register 6 is both link and base. The branch must go to DATA + 10, worked out from the old
    // value, although the register ends up holding the link 80001004.
    EXPECT_EQ(execute("4D60 6010"), 0);
    EXPECT_EQ(cpu.psw.address, DATA + 0x10);
    EXPECT_EQ(uint32_t(cpu.gr[6]), 0x80001004u);
}

TEST_F(RXLogicTest, BranchOnCount) {
    ONLY_AT_LEVELS(LEVEL_2);
    cpu.gr[1] = HIGH | 1;
    EXPECT_EQ(execute("4610 6000"), 0);  // BCT: 1 - 1 = 0 falls through
    EXPECT_EQ(cpu.gr[1], reg_image(HIGH));
    EXPECT_EQ(cpu.psw.address, CODE + 4);
    // Continues with the zero left by the first BCT. The 32-bit count wraps to FFFFFFFF without
    // borrowing from the upper half, and a nonzero count branches.
    EXPECT_EQ(execute("4610 6000"), 0);  // 0 - 1 branches
    EXPECT_EQ(cpu.gr[1], reg_image(HIGH | 0xFFFFFFFF));
    EXPECT_EQ(cpu.psw.address, DATA);

    // The low half is zero, so the borrow has to reach bit 32: the result is 00000000FFFFFFFF. A
    // 32-bit count would have left the 1 in the upper half.
    cpu.gr[1] = 0x100000000ull;
    EXPECT_EQ(execute("E310 6000 0046"), 0);  // BCTG: 64-bit count
    EXPECT_EQ(cpu.gr[1], reg_image(0xFFFFFFFFull));
    EXPECT_EQ(cpu.psw.address, DATA);
    cpu.gr[1] = 1;
    EXPECT_EQ(execute("E310 6000 0046"), 0);
    EXPECT_EQ(cpu.psw.address, CODE + 6);
}

// ---- EXECUTE: targets at DATA + 0x100 (R7).

TEST_F(RXLogicTest, ExecuteRunsTheTargetAndRestoresItsOwnBytes) {
    cpu.gr[7] = DATA + 0x100;
    load(DATA + 0x100, "1812");  // LR 1,2
    cpu.gr[2] = 0x42;
    EXPECT_EQ(execute("4400 7000"), 0);
    EXPECT_EQ(uint32_t(cpu.gr[1]), 0x42u);
    EXPECT_EQ(cpu.psw.address, CODE + 4);
    // While the target runs, the current instruction address is the target's, but the next one
    // still follows EX at CODE + 4. Relative branches in a target depend on this difference.
    EXPECT_EQ(cpu.psw.current_address, DATA + 0x100);
    // The instruction buffer must hold the four bytes of EX again after the target has run, not
    // those of LR.
    EXPECT_EQ(std::vector<uint8_t>(cpu.instruction, cpu.instruction + 4),
              (std::vector<uint8_t>{0x44, 0x00, 0x70, 0x00}));

    // R1's low byte is ORed into the target's second byte: IC 0 becomes IC 2.
    load(DATA + 0x100, "4300 6010");
    load(DATA + 0x10, "5A");
    // Only the low byte 20 counts. 00 OR 20 = 20 turns 4300 6010 into 4320 6010, so the byte 5A
    // goes to register 2, and register 0 stays as it was.
    cpu.gr[3] = 0xFFFFFF20;
    EXPECT_EQ(execute("4430 7000"), 0);
    EXPECT_EQ(uint8_t(cpu.gr[2]), 0x5A);
    EXPECT_EQ(uint8_t(cpu.gr[0]), 0);
}

// The R1 field 0 names no register: R0's contents never reach the target. Otherwise only
// bits 56-63 of R1 are ORed into the target's length byte.
TEST_F(RXLogicTest, ExecuteModifiesTheTargetOnlyThroughANonZeroR1) {
    const struct {
        const char *ex;
        uint64_t r0, r3;
        const char *target;  // an MVC from DATA + 0x300 to DATA + 0x200
        // Number of bytes MVC moves, which is one more than its length byte: 00 OR 0F = 0F moves
        // 16 bytes. If R0 full of ones were used by mistake, the length would be FF and 256 bytes
        // would move.
        unsigned moved;
    } cases[] = {
        {"4400 7000", 0, 0, "D200 6200 6300", 1},
        {"4400 7000", HIGH | 0xFF, 0, "D200 6200 6300", 1},
        {"4400 7000", 0xFFFFFFFFFFFFFFFF, 0, "D205 6200 6300", 6},
        {"4430 7000", 0xFF, 0x0F, "D200 6200 6300", 16},
        {"4430 7000", 0xFF, 0xFFFFFFFFFFFFFF00, "D200 6200 6300", 1},  // bits 0-55 play no part
        {"4430 7000", 0, HIGH | 0x03, "D205 6200 6300", 8},            // 05 OR 03 = 07
    };
    cpu.gr[7] = DATA + 0x100;
    poke(DATA + 0x300, std::vector<uint8_t>(0x120, 0x5A));
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.ex) + " of " + c.target);
        set_psw(CODE);
        load(DATA + 0x100, c.target);
        // A copy taken before the run, compared again afterwards to show that the target in
        // storage keeps its own length byte.
        const std::vector<uint8_t> target = peek(DATA + 0x100, 6);
        // The destination is cleared for each row, since bytes moved by a longer earlier row would
        // otherwise look like part of this one.
        poke(DATA + 0x200, std::vector<uint8_t>(0x100, 0));
        cpu.gr[0] = c.r0;
        cpu.gr[3] = c.r3;
        EXPECT_EQ(execute(c.ex), 0);
        // Holds one byte more than the move, and that last byte is expected to be 0, so a move
        // that is one byte too long fails as surely as one that is too short.
        std::vector<uint8_t> expected(c.moved + 1, 0x5A);
        expected.back() = 0;
        EXPECT_EQ(peek(DATA + 0x200, c.moved + 1), expected);
        EXPECT_EQ(peek(DATA + 0x100, 6), target);  // the OR is made in the copy that runs
        EXPECT_EQ(cpu.gr[0], reg_image(c.r0));
        EXPECT_EQ(cpu.gr[3], reg_image(c.r3));
    }
}

TEST_F(RXLogicTest, ExecutedSvcReportsTheLengthOfExecute) {
    cpu.gr[7] = DATA + 0x100;
    load(DATA + 0x100, "0A00");
    // 00 OR 21 makes the executed instruction SVC 21, so the interruption code shows the modified
    // number and not the 0 in storage.
    cpu.gr[3] = 0x21;
    EXPECT_EQ(execute("4430 7000"), -1);
    EXPECT_EQ(ended_by(), PSW_CLASS_SVC);
    // The left halfword is the instruction length, 4 for EX although SVC itself has only 2 bytes;
    // the right one is the SVC number 21.
    EXPECT_EQ(peek32(136), 0x00040021u);
    EXPECT_EQ(old_psw_address(PSW_CLASS_SVC), CODE + 4);
}

TEST_F(RXLogicTest, ExecuteExceptions) {
    struct {
        const char *target;
        uint64_t address;
        // 0 does not mean success here: it marks the row whose exact code is left open and which
        // is only checked to be a translation exception.
        int code;
    } cases[] = {
        {"4400 7000", DATA + 0x100, 3},  // EX of EX
        {"1812", DATA + 0x101, 6},       // odd target
        {"", MISSING, 0},                // missing page: translation exception
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        set_psw(CODE);
        load(DATA + 0x100, c.target);
        cpu.gr[7] = c.address;
        cpu.gr[1] = 0x99;
        int code = execute("4400 7000");
        if (c.code)
            EXPECT_EQ(code, c.code);
        else
            EXPECT_TRUE(is_translation_exception(code)) << code;
        EXPECT_EQ(cpu.gr[1], reg_image(0x99u));
        // The opcode byte must be that of EX even after a failure, whether the target was
        // rejected, could not be addressed or could not be fetched.
        EXPECT_EQ(cpu.instruction[0], 0x44);
    }
    // Runs after the loop, so it sees the last row, the missing page: the length reported is that
    // of EX, since no target was obtained.
    EXPECT_EQ(program_ilc(), 4);
}

TEST_F(RXLogicTest, ExecutedRelativeBranchIsRelativeToTheTarget) {
    cpu.gr[7] = DATA + 0x100;
    load(DATA + 0x100, "A7F4 0010");  // BRC 15,*+32
    EXPECT_EQ(execute("4400 7000"), 0);
    // The offset counts halfwords: 10 hex is 16 halfwords, or 32 bytes. Added to the target's
    // address DATA + 100 it gives DATA + 120; counted from EX it would have been CODE + 20.
    EXPECT_EQ(cpu.psw.address, DATA + 0x120);
}

// ---- CONVERT TO BINARY and TO DECIMAL

struct ConvertCase {
    const char *hex;
    // Two digits to a byte, with the sign in the last half byte: 8 bytes for CVB and CVBY, 16 for
    // CVBG. The rows use A, C and F as plus and B and D as minus.
    const char *packed;
    uint64_t result;  // R1 afterwards (starting from HIGH | 0x99)
    int code;         // program-interruption code: 7 data, 9 fixed-point divide
};

// The range is not symmetric: 2147483648 converts with a minus sign but is a divide exception with
// a plus. Digits and sign are checked before the range, so a number that is both invalid and too
// large reports 7.
TEST_F(RXLogicTest, ConvertToBinary) {
    const ConvertCase cases[] = {
        {"4F10 6000", "000000000000000C", HIGH, 0},
        {"4F10 6000", "000002147483648D", HIGH | 0x80000000, 0},
        {"4F10 6000", "000002147483648C", HIGH | 0x99, 9},
        {"4F10 6000", "000002147483647F", HIGH | 0x7FFFFFFF, 0},
        {"4F10 6000", "000000000000123B", HIGH | uint32_t(-123), 0},
        {"4F10 6000", "000000000001000C", HIGH | 1000, 0},  // inner zero digits count
        {"4F10 6000", "000000001000000C", HIGH | 1000000, 0},
        {"4F10 6000", "000003000000000C", HIGH | 0x99, 9},  // out of range, not 30
        {"4F10 6000", "000010000000000D", HIGH | 0x99, 9},
        {"4F10 6000", "999999999999999A", HIGH | 0x99, 9},
        {"4F10 6000", "0000000000000019", HIGH | 0x99, 7},  // sign 9
        {"4F10 6000", "00000000000000AC", HIGH | 0x99, 7},  // digit A
        {"4F10 6000", "0A99999999999999", HIGH | 0x99, 7},  // invalid digit before the range test
        {"4F10 6000", "A000000000000001", HIGH | 0x99, 7},
        {"E310 6000 0006", "000000000000042C", HIGH | 42, 0},                           // CVBY
        {"E310 6000 000E", "0000000000009223372036854775807C", 0x7FFFFFFFFFFFFFFF, 0},  // CVBG
        {"E310 6000 000E", "0000000000009223372036854775808C", HIGH | 0x99, 9},
        {"E310 6000 000E", "0000000000009223372036854775808D", 0x8000000000000000, 0},
        {"E310 6000 000E", "0000000000009223372036854775809D", HIGH | 0x99, 9},
        {"E310 6000 000E", "0000000000000000000000000000000D", 0, 0},
        {"E310 6000 000E", "9999999999999999999999999999999C", HIGH | 0x99, 9},
        {"E310 6000 000E", "000000000000000000000000000000F1", HIGH | 0x99, 7},
        {"E310 6000 000E", "0000000000000000000000000001234D", uint64_t(-1234), 0},
        {"E310 6000 000E", "0000000000000001000000000000000C", 1000000000000000, 0},
    };
    for (const ConvertCase &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(testing::Message() << c.hex << " " << c.packed);
        set_psw(CODE);
        load(DATA, c.packed);
        // The low part 99 is not the result of a successful row, so the rows with an exception can
        // show that R1 was left alone.
        cpu.gr[1] = HIGH | 0x99;
        EXPECT_EQ(execute(c.hex), c.code);
        EXPECT_EQ(cpu.gr[1], reg_image(c.result));
        if (c.code == 7) {
            EXPECT_EQ(peek8(147), 0);
        }
    }
}

TEST_F(RXLogicTest, ConvertToDecimal) {
    struct {
        const char *hex;
        uint64_t r1;
        std::string packed;
    } cases[] = {
        {"4E10 6000", HIGH | 0x80000000, "000002147483648D"},
        {"4E10 6000", HIGH, "000000000000000C"},
        {"4E10 6000", 0x7FFFFFFF, "000002147483647C"},
        {"E310 6000 0026", uint32_t(-1234), "000000000001234D"},                     // CVDY
        {"E310 6000 002E", 0x8000000000000000, "0000000000009223372036854775808D"},  // CVDG
        {"E310 6000 002E", 0x7FFFFFFFFFFFFFFF, "0000000000009223372036854775807C"},
        {"E310 6000 002E", 0, "0000000000000000000000000000000C"},
    };
    for (const auto &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.hex);
        // Without the filler, zero bytes already in storage could stand in for the leading zeros
        // of the result, and an instruction that stored too little would pass.
        poke(DATA, std::vector<uint8_t>(16, 0xEE));
        cpu.gr[1] = c.r1;
        EXPECT_EQ(execute(c.hex), 0);
        std::vector<uint8_t> expected;
        // Turns each pair of hex characters into one byte, so 16 characters give the 8 bytes of
        // CVD and 32 give the 16 of CVDG; the comparison below uses that length.
        for (size_t i = 0; i < c.packed.size(); i += 2)
            expected.push_back(uint8_t(std::stoi(c.packed.substr(i, 2), nullptr, 16)));
        EXPECT_EQ(peek(DATA, uint32_t(expected.size())), expected);
    }

    // A store that fails leaves storage unchanged.
    add_page(0x5000, 0x00);
    set_psw(CODE, AMODE_31, 8);
    cpu.gr[6] = 0x5000;
    EXPECT_EQ(execute("4E10 6000"), 4);
    // A packed number is never all zeros, because even zero carries the sign C in its last half
    // byte, so a zero doubleword proves that nothing was stored.
    EXPECT_EQ(peek64(0x5000), 0u);
}

}  // namespace
