// Instruction fetch at page ends, fetch failures and their program interruptions.
#include "tests/emulator/cpu/bare_machine.h"

class FetchTest : public BareMachine {};

TEST_F(FetchTest, InstructionLengthFromFirstTwoBits) {
    EXPECT_EQ(instruction_length(0x18), 2u);
    EXPECT_EQ(instruction_length(0x58), 4u);
    EXPECT_EQ(instruction_length(0xB2), 4u);
    EXPECT_EQ(instruction_length(0xD2), 6u);
}
