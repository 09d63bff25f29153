// Instruction fetch at page ends, fetch failures and their program interruptions.
#include "tests/emulator/cpu/bare_machine.h"

namespace {
// Counts handler calls since set-up. Zero after a run shows that the fetch ended before any
// handler was reached.
int executed;
interpreter_exception_code count_handler(const decoded_instruction &) {
    executed++;
    return 0;
}
// The first two bits of 0x07, 0x47 and 0xD2 are 00, 01 and 11, which gives the three lengths. The
// rows need static storage because the primary table keeps pointers to them.
const instruction_row count_rows[] = {
    {0x07, "", LEVELS_ALL, {FMT_RR, count_handler}},
    {0x47, "", LEVELS_ALL, {FMT_RX, count_handler}},
    {0xD2, "", LEVELS_ALL, {FMT_SS1, count_handler}},
};
}  // namespace

class FetchTest : public BareMachine {
protected:
    void SetUp() override {
        BareMachine::SetUp();
        executed = 0;
        // Test opcodes of each length that do nothing but count.
        for (const instruction_row &row : count_rows) primary_table[row.opcode] = &row;  // 2, 4 and 6 bytes
    }
};

// One opcode for each value of the two bits: 0x18 is 00, 0x58 is 01, 0xB2 is 10 and 0xD2 is 11.
// Both 01 and 10 mean four bytes.
TEST_F(FetchTest, InstructionLengthFromFirstTwoBits) {
    EXPECT_EQ(instruction_length(0x18), 2u);
    EXPECT_EQ(instruction_length(0x58), 4u);
    EXPECT_EQ(instruction_length(0xB2), 4u);
    EXPECT_EQ(instruction_length(0xD2), 6u);
}

TEST_F(FetchTest, FourByteInstructionAtPageEndWithoutNextPage) {
    // The test below leaves this line out and gets code 16 instead of 17 for the same missing
    // page.
    storage_manager.below.next_free = 0x10000;  // the address lies in the used region: page translation
    add_page(0x3000);
    load(0x3FFE, "4700");
    set_psw(0x3FFE);
    run(1);
    EXPECT_EQ(executed, 0);
    EXPECT_EQ(ended_by(), PSW_CLASS_PROGRAM);
    EXPECT_EQ(program_code(), 17);
    // No instruction was fetched, so the length code is 0 and the old PSW still names the start,
    // 0x3FFE. The exception id names the page that is missing, 0x4000.
    EXPECT_EQ(program_ilc(), 0);
    EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), 0x3FFEu);
    EXPECT_EQ(translation_exception_id(), 0x4000u);
}

TEST_F(FetchTest, MissingPageBeyondRegionIsSegmentTranslation) {
    add_page(0x3000);
    load(0x3FFE, "4700");
    set_psw(0x3FFE);
    run(1);
    EXPECT_EQ(program_code(), 16);
    EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), 0x3FFEu);
}

// 0x3FFC + 4 = 0x4000, so the last byte lies at 0x3FFF and the unmapped page behind it must not be
// asked for.
TEST_F(FetchTest, FourByteInstructionAtOffset4092NeedsNoSecondPage) {
    add_page(0x3000);
    load(0x3FFC, "4700 0000");
    set_psw(0x3FFC);
    run(1);
    EXPECT_EQ(executed, 1);
    EXPECT_EQ(cpu.psw.address, 0x4000u);
    EXPECT_EQ(run_ctl.instructions, 1u);
}

TEST_F(FetchTest, SixByteInstructionAcrossPagesIsAssembled) {
    add_pages(0x3000, 0x2000);
    // Four bytes end the first page and the last two, 67 89, begin the second. The handler must
    // see all six in one piece in cpu.instruction.
    load(0x3FFC, "D201 2345 6789");
    set_psw(0x3FFC);
    run(1);
    EXPECT_EQ(executed, 1);
    EXPECT_EQ(std::vector<uint8_t>(cpu.instruction, cpu.instruction + 6),
              (std::vector<uint8_t>{0xD2, 0x01, 0x23, 0x45, 0x67, 0x89}));
    EXPECT_EQ(cpu.psw.address, 0x4002u);
    EXPECT_EQ(cpu.psw.ilc, 6);
}

TEST_F(FetchTest, SecondPageFetchProtectedGivesProtection) {
    add_page(0x3000);
    add_page(0x4000, 0x00 | KEY_FETCH_PROTECTION);
    load(0x3FFC, "D201 2345");
    // PSW key 8 does not match storage key 0 of the second page, which is fetch-protected, so the
    // instruction is refused although its first four bytes are readable.
    set_psw(0x3FFC, AMODE_31, 8);
    run(1);
    EXPECT_EQ(executed, 0);
    EXPECT_EQ(program_code(), 4);
    EXPECT_EQ(program_ilc(), 0);
    EXPECT_EQ(translation_exception_id(), 0x4004u);
    EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), 0x3FFCu);
}

TEST_F(FetchTest, FetchProtectedPageRefusesUserKeyOnly) {
    add_page(0x3000, 0x00 | KEY_FETCH_PROTECTION);
    load(0x3000, "0700");
    set_psw(0x3000, AMODE_31, 0);
    run(1);
    EXPECT_EQ(executed, 1);
    // Key 0 passes any storage key, but key 9 does not match 0. The count staying at 1 proves that
    // the second run executed nothing.
    set_psw(0x3000, AMODE_31, 9);
    run(1);
    EXPECT_EQ(executed, 1);
    EXPECT_EQ(program_code(), 4);
}

TEST_F(FetchTest, OddAddressIsSpecificationWithoutTouchingTheFaultAddress) {
    add_page(0x3000);
    // A preset value shows that a specification exception leaves this field alone.
    cpu.psw.translation_exception_address = 0x12345;
    set_psw(0x3001);
    run(1);
    EXPECT_EQ(program_code(), 6);
    EXPECT_EQ(program_ilc(), 0);
    EXPECT_EQ(cpu.psw.translation_exception_address, 0x12345u);
    EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), 0x3001u);
}

TEST_F(FetchTest, AddressWrapsAtTheEndOf24BitMode) {
    add_page(0xFFF000);
    load(0xFFFFFE, "4700");
    // The second half is at 0xFFFFFE + 2, which wraps to 0 in 24-bit mode. The next address wraps
    // likewise, from 0x1000002 to 2.
    load(0x0, "0000");
    set_psw(0xFFFFFE, AMODE_24);
    run(1);
    EXPECT_EQ(executed, 1);
    EXPECT_EQ(cpu.psw.address, 0x2u);
}

TEST_F(FetchTest, FetchInstructionReportsDebugProtection) {
    add_page(0x3000, 0x00 | KEY_SYSTEM_PAGE);
    load(0x3000, "0700");
    uint32_t length = 0, protected_page = 0;
    EXPECT_EQ(fetch_instruction(0x3000, &length, &protected_page), 0);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(protected_page, 1u);
}

TEST_F(FetchTest, ReleasedPageIsNotFetchedFromAgain) {
    add_page(0x3000);
    load(0x3000, "0700");
    set_psw(0x3000);
    // This first run gives the fetch a chance to remember the page. After the unmapping, a
    // remembered page would still execute and raise the count to 2.
    run(1);
    EXPECT_EQ(executed, 1);
    unmap_pages(0x3000, 0x1000);
    set_psw(0x3000);
    run(1);
    EXPECT_EQ(executed, 1);
    EXPECT_EQ(ended_by(), PSW_CLASS_PROGRAM);
    EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), 0x3000u);
}
