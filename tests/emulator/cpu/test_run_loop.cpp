// The run loops: counting, the history ring, debug-protected pages, the interrupt key, the
// stop at a changed instruction, and the dispatch tables built from instruction rows.
#include "tests/emulator/cpu/bare_machine.h"

#include "emulator/cpu/decode.h"

namespace {
interpreter_exception_code op_nothing() { return 0; }
// 47 0 0 B D: branch to the second-operand address.
interpreter_exception_code op_jump() {
    rx_fields f = decode_rx();
    cpu.psw.address = addr_t(f.address) & cpu.psw.address_mask;
    return 0;
}
// 00 00: end the run silently.
interpreter_exception_code op_end() { return -1; }
int b9_count, e3_count, eb_count, b2_count;
interpreter_exception_code op_b9_test() { return ++b9_count, 0; }
interpreter_exception_code op_e3_test() { return ++e3_count, 0; }
interpreter_exception_code op_eb_test() { return ++eb_count, 0; }
interpreter_exception_code op_b2_test() { return ++b2_count, 0; }
}  // namespace

class RunLoopTest : public BareMachine {
protected:
    void SetUp() override {
        BareMachine::SetUp();
        primary_table[0x07] = op_nothing;
        primary_table[0x47] = op_jump;
        primary_table[0x00] = op_end;
        add_pages(0x3000, 0x2000);
        cpu.gr[12] = 0x3000;  // base registers of the test programs
        cpu.gr[13] = 0x6000;
    }
};

TEST_F(RunLoopTest, CountsAndEndsWithTheRunState) {
    load(0x3000, "0700 0700 0700 0000");
    set_psw(0x3000);
    EXPECT_EQ(run(100), 4u);
    EXPECT_EQ(run_ctl.run_state, RUN_ENDED);
    EXPECT_EQ(run_ctl.instructions, 4u);
    EXPECT_EQ(cpu.psw.current_address, 0x3006u);
    EXPECT_EQ(cpu.psw.address, 0x3008u);
}

TEST_F(RunLoopTest, BudgetStopsAnEndlessLoop) {
    load(0x3000, "4700 C000");
    set_psw(0x3000);
    EXPECT_EQ(run(1000), 1000u);
    EXPECT_EQ(run_ctl.run_state, RUN_RUNNING);
    EXPECT_EQ(run_ctl.instructions, 1000u);
}

TEST_F(RunLoopTest, FastLoopRunsToTheEnd) {
    load(0x3000, "0700 0700 0000");
    set_psw(0x3000);
    EXPECT_EQ(run_cpu_fast(), 1);
    EXPECT_EQ(run_ctl.instructions, 3u);
}

TEST_F(RunLoopTest, FastLoopReportsTheInterruptKey) {
    load(0x3000, "4700 C000");
    set_psw(0x3000);
    run_ctl.batch = 1;
    primary_table[0x47] = [] {
        if (run_ctl.instructions == 5) {
            run_ctl.interrupted = 1;
            run_ctl.run_state = RUN_QUIT;
        }
        return op_jump();
    };
    ::testing::internal::CaptureStdout();
    run_cpu_fast();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Interrupted at address 0x00003000 ...\n");
    EXPECT_EQ(run_ctl.instructions, 6u);
}

TEST_F(RunLoopTest, HistoryRingKeepsTheLast32) {
    std::vector<itrace_entry> ring(32);
    run_ctl.itrace_ring = ring.data();
    run_ctl.itrace_on = 1;
    run_ctl.itrace_size = 32;
    load(0x3000, "0700 0700 0700 4700 C000");
    set_psw(0x3000);
    run(40);
    EXPECT_EQ(run_ctl.itrace_count, 32);
    EXPECT_EQ(run_ctl.itrace_next, 8);
    const itrace_entry &last = ring[7];
    EXPECT_EQ(last.address, 0x3006u);
    EXPECT_EQ(last.next_address, 0x3000u);  // the address after the branch
    EXPECT_EQ(last.length, 4);
    EXPECT_EQ(last.bytes[0], 0x47);
    run_ctl.itrace_ring = nullptr;
}

TEST_F(RunLoopTest, DebugProtectedPagesCountApartAndSkipTheRing) {
    std::vector<itrace_entry> ring(32);
    run_ctl.itrace_ring = ring.data();
    run_ctl.itrace_on = 1;
    run_ctl.itrace_size = 32;
    add_page(0x6000, 0x00 | KEY_SYSTEM_PAGE);
    load(0x3000, "0700 4700 D000");
    load(0x6000, "0700 0700 0000");
    set_psw(0x3000);
    run(10);
    EXPECT_EQ(run_ctl.instructions, 2u);
    EXPECT_EQ(run_ctl.protected_instructions, 3u);
    EXPECT_EQ(run_ctl.itrace_count, 2);
    run_ctl.itrace_ring = nullptr;
}

TEST_F(RunLoopTest, InterruptKeyInSystemPagesWaitsForTheProgram) {
    add_page(0x6000, 0x00 | KEY_SYSTEM_PAGE);
    load(0x6000, "0700 0700 4700 C000");
    load(0x3000, "0700 0000");
    set_psw(0x6000);
    run_ctl.batch = 0;
    run_ctl.interrupted = 1;
    ::testing::internal::CaptureStdout();
    run_with_hooks();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Interrupted at address 0x00003000, ??? ...\n");
    EXPECT_EQ(run_ctl.interrupted, 0);
    EXPECT_EQ(run_ctl.protected_instructions, 3u);
    EXPECT_EQ(run_ctl.instructions, 2u);
}

TEST_F(RunLoopTest, InterruptKeyIsHeardWhenTheFetchFails) {
    set_psw(0x9000);  // no page: the fetch fails and the program new PSW ends the run
    run_ctl.batch = 0;
    run_ctl.interrupted = 1;
    ::testing::internal::CaptureStdout();
    run_with_hooks();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Interrupted at address 0x00009000, ??? ...\n"), std::string::npos);
    EXPECT_EQ(run_ctl.interrupted, 0);
    EXPECT_EQ(ended_by(), PSW_CLASS_PROGRAM);
}

TEST_F(RunLoopTest, GroupOpcodesDispatchByTheirSelectingByte) {
    b2_table[0x05] = op_b2_test;
    b9_table[0x04] = op_b9_test;
    e3_table[0x04] = op_e3_test;
    eb_table[0x0A] = op_eb_test;
    load(0x3000, "B205 0000 B904 0012 E310 2000 0004 EB12 3000 000A B2FF 0000");
    set_psw(0x3000);
    b2_count = b9_count = e3_count = eb_count = 0;
    run(5);
    EXPECT_EQ(b2_count, 1);
    EXPECT_EQ(b9_count, 1);
    EXPECT_EQ(e3_count, 1);
    EXPECT_EQ(eb_count, 1);
    EXPECT_EQ(program_code(), 1);  // B2FF has no handler
    EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), 0x3018u);
}

namespace {
const instruction_row test_rows[] = {
    {0x18, FMT_RR, "LR", LEVELS_ALL, op_nothing},
    {0xB904, FMT_RRE, "LGR", LEVEL_2, op_b9_test},
    {0xE31E, FMT_RXY, "LRV", LEVELS_ALL, op_e3_test},
    {0xE304, FMT_RXY, "LG", LEVEL_2, op_e3_test},
    {0xEB0A, FMT_RSY, "SRAG", LEVEL_0 | LEVEL_1, op_eb_test},
    {0xB3D0, FMT_RRF, "MDTR", LEVEL_2, nullptr},
    {0xED64, FMT_RXY, "LEY", LEVEL_2, nullptr},
    {0xB9, FMT_GROUP_B9, "", LEVELS_ALL, op_b9_group},
    {0xE3, FMT_GROUP_E3, "", LEVELS_ALL, op_e3_group},
};
const instruction_group test_group{test_rows};
const instruction_row clashing_rows[] = {
    {0x18, FMT_RR, "LR", LEVELS_ALL, op_nothing},
    {0x18, FMT_RR, "XX", LEVEL_2, op_end},
};
const instruction_group clashing_group{clashing_rows};
}  // namespace

TEST_F(RunLoopTest, TablesBuiltFromRowsByLevel) {
    const instruction_group *groups[] = {&test_group};
    build_instruction_tables_from(groups, 1);
    EXPECT_EQ(primary_table[0x18], op_nothing);
    EXPECT_EQ(primary_table[0x19], op_invalid);
    EXPECT_EQ(primary_table[0xB2], op_invalid);
    EXPECT_EQ(b9_table[0x04], op_b9_test);
    EXPECT_EQ(e3_table[0x1E], op_e3_test);
    EXPECT_EQ(e3_table[0x04], op_e3_test);  // this build is level 2
    EXPECT_EQ(eb_table[0x0A], op_invalid);  // a lower-level-only row
    EXPECT_EQ(mnemonic_table[MNEM_PRIMARY][0x18].format, FMT_RR);
    EXPECT_EQ(std::string(mnemonic_table[MNEM_PRIMARY][0x18].mnemonic, 6), std::string("LR\0\0\0\0", 6));
    EXPECT_EQ(mnemonic_table[MNEM_PRIMARY][0xB9].format, FMT_GROUP_B9);
    EXPECT_EQ(mnemonic_table[MNEM_PRIMARY][0xB9].mnemonic[0], 0);
    EXPECT_EQ(std::string(mnemonic_table[MNEM_B3][0xD0].mnemonic, 4), "MDTR");
    EXPECT_EQ(std::string(mnemonic_table[MNEM_ED][0x64].mnemonic, 3), "LEY");
    EXPECT_EQ(std::string(mnemonic_table[MNEM_EB][0x0A].mnemonic, 4), "SRAG");
    EXPECT_EQ(mnemonic_table[MNEM_B2][0x05].format, 0);
}

TEST_F(RunLoopTest, TwoHandlersForOneSlotEndTheEmulator) {
    const instruction_group *groups[] = {&clashing_group};
    EXPECT_EXIT(build_instruction_tables_from(groups, 1), ::testing::ExitedWithCode(16),
                "Instruction table: second handler for opcode 0018");
}

TEST_F(RunLoopTest, DecodeHelpers) {
    load(0x3000, "E312 3FFF FF04");
    set_psw(0x3000);
    std::memcpy(cpu.instruction, find_page(0x3000)->data, 6);
    cpu.gr[2] = 0x10000;
    cpu.gr[3] = 0x20000;
    rx_fields f = decode_rxy();
    EXPECT_EQ(f.r1, 1u);
    EXPECT_EQ(f.b2, 3u);
    EXPECT_EQ(f.address, reg_t(0x30000 - 1));  // displacement -1
    load(0x3000, "5810 0FFF");
    std::memcpy(cpu.instruction, find_page(0x3000)->data, 4);
    EXPECT_EQ(decode_rx().address, reg_t(0xFFF));  // base and index 0 count as zero
}
