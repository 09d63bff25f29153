// The run loops: counting, the history ring, debug-protected pages, the interrupt key, the
// stop at a changed instruction, group dispatch and the decode helpers.
#include "tests/emulator/cpu/bare_machine.h"

#include <csignal>

#include "emulator/cpu/clock.h"
#include "emulator/cpu/decode.h"
#include "emulator/cpu/register_access.h"

namespace {
// Return value 0 lets the run loop go on to the next instruction; op_end's -1 is what stops it.
interpreter_exception_code op_nothing(const decoded_instruction &) { return 0; }
// 47 0 0 B D: branch to the second-operand address.
interpreter_exception_code op_jump(const decoded_instruction &d) { return branch_to(addr_t(rx_operands(d).address)); }
// 00 00: end the run silently.
interpreter_exception_code op_end(const decoded_instruction &) { return -1; }
// Shared by the handlers below and by the group dispatch test, which must zero them before its run
// because they live as long as the test program.
int b9_count, e3_count, eb_count, b2_count;
interpreter_exception_code op_b9_test(const decoded_instruction &) { return ++b9_count, 0; }
interpreter_exception_code op_e3_test(const decoded_instruction &) { return ++e3_count, 0; }
interpreter_exception_code op_eb_test(const decoded_instruction &) { return ++eb_count, 0; }
interpreter_exception_code op_b2_test(const decoded_instruction &) { return ++b2_count, 0; }
const instruction_row nothing_row = {0x07, "", LEVELS_ALL, {FMT_RR, op_nothing}};
const instruction_row jump_row = {0x47, "", LEVELS_ALL, {FMT_RX, op_jump}};
const instruction_row end_row = {0x00, "", LEVELS_ALL, {FMT_RR, op_end}};
// The first opcode byte names the group table, the second the slot in it: 0xEB0A goes to
// eb_table[0x0A]. The group dispatch test picks rows by their position here, so the order matters.
const instruction_row group_test_rows[] = {
    {0xB205, "", LEVELS_ALL, {FMT_SI, op_b2_test}},
    {0xB904, "", LEVELS_ALL, {FMT_RRE, op_b9_test}},
    {0xE304, "", LEVELS_ALL, {FMT_RXY, op_e3_test}},
    {0xEB0A, "", LEVELS_ALL, {FMT_RSY, op_eb_test}},
};
}  // namespace

// Puts three tiny instructions in the primary table (no-op 07, jump 47, end 00), so a test program
// is a few hex digits and its instruction counts can be worked out by hand. A test loads code,
// points the PSW at it, runs one of the loops and reads run_ctl and the PSW afterwards.
class RunLoopTest : public BareMachine {
protected:
    void SetUp() override {
        BareMachine::SetUp();
        primary_table[0x07] = &nothing_row;
        primary_table[0x47] = &jump_row;
        primary_table[0x00] = &end_row;
        // Maps 0x3000 to 0x4FFF only. Page 0x6000, where register 13 points, stays unmapped until
        // a test adds it with the key it needs.
        add_pages(0x3000, 0x2000);
        cpu.gr[12] = 0x3000;  // base registers of the test programs
        cpu.gr[13] = 0x6000;
    }
};

TEST_F(RunLoopTest, CountsAndEndsWithTheRunState) {
    load(0x3000, "0700 0700 0700 0000");
    set_psw(0x3000);
    // Three no-ops and the end instruction make 4: the instruction that ends the run is counted
    // too. The budget of 100 is not reached.
    EXPECT_EQ(run(100), 4u);
    EXPECT_EQ(run_ctl.run_state, RUN_ENDED);
    EXPECT_EQ(run_ctl.instructions, 4u);
    // The current address stays on the end instruction at 0x3006, while the PSW address has
    // already moved past its two bytes to 0x3008.
    EXPECT_EQ(cpu.psw.current_address, 0x3006u);
    EXPECT_EQ(cpu.psw.address, 0x3008u);
}

TEST_F(RunLoopTest, BudgetStopsAnEndlessLoop) {
    // Base register 12 holds 0x3000 and the displacement is 0, so the jump goes to itself and only
    // the budget can stop it.
    load(0x3000, "4700 C000");
    set_psw(0x3000);
    EXPECT_EQ(run(1000), 1000u);
    // Running out of budget leaves the state at running, which is how a caller tells a pause from
    // a finished program.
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
    // The handler counts for itself: the loop makes its counters exact only when control leaves
    // a block of decoded instructions.
    static int branches;
    branches = 0;
    // The row is static because the table keeps only its address. The lambda must convert to a
    // plain function pointer, so it can capture nothing; that is why the counter is static as
    // well.
    static const instruction_row counting_jump = {0x47, "", LEVELS_ALL, {FMT_RX, [](const decoded_instruction &d) {
                                                                             // Calls the signal handler as an ordinary function
                                                                             // during the sixth jump, so the key arrives at a
                                                                             // known instruction instead of at a random moment.
                                                                             if (++branches == 6) on_sigint(SIGINT);
                                                                             return op_jump(d);
                                                                         }}};
    primary_table[0x47] = &counting_jump;
    ::testing::internal::CaptureStdout();
    run_cpu_fast();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Interrupted at address 0x00003000 ...\n");
    // The key came during jump 6 and no seventh jump ran, so the loop noticed it before going
    // round again and its count is exact.
    EXPECT_EQ(run_ctl.instructions, 6u);
}

// The debugger's prompt takes an interrupt key pressed while it waits (the flag goes down, the
// trap bit the handler set stays): the next run must see no key, and its blocks run chained again.
TEST_F(RunLoopTest, AKeyTakenAtThePromptLeavesNoTrap) {
    on_sigint(SIGINT);
    // Lowers both flags by hand, as the prompt does, but leaves the trap bit up, so that
    // debug_hooks_changed is what has to drop it.
    run_ctl.interrupted = 0;
    run_ctl.stop_request = 0;
    debug_hooks_changed();
    EXPECT_EQ(cpu_trap.load() & TRAP_INTERRUPT_KEY, 0u);
    // With no key pending the full chain length comes back. With one pending, the limit checked at
    // the end is 0, so chained blocks cannot run on past the key.
    EXPECT_EQ(chain_branch_limit.load(), CHAIN_BRANCHES_MAX);
    // A key still to serve keeps its bit.
    on_sigint(SIGINT);
    debug_hooks_changed();
    EXPECT_NE(cpu_trap.load() & TRAP_INTERRUPT_KEY, 0u);
    EXPECT_EQ(chain_branch_limit.load(), 0u);
}

TEST_F(RunLoopTest, HistoryRingKeepsTheLast32) {
    std::vector<itrace_entry> ring(32);
    // The ring belongs to this test's vector and run_ctl only borrows it, so the pointer is
    // cleared at the end, before the vector goes away.
    run_ctl.itrace_ring = ring.data();
    run_ctl.itrace_on = 1;
    run_ctl.itrace_size = 32;
    load(0x3000, "0700 0700 0700 4700 C000");
    set_psw(0x3000);
    // Each pass is three no-ops and a jump, so 40 instructions are ten passes and the last one
    // recorded is the jump at 0x3006.
    run(40);
    EXPECT_EQ(run_ctl.itrace_count, 32);
    // The count stops at the ring size while the write position wraps: 40 entries in 32 slots
    // leave the next slot at 8, so the newest entry is in slot 7.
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
    // The system-page bit in the key byte is what makes the code on this page count as
    // debug-protected.
    add_page(0x6000, 0x00 | KEY_SYSTEM_PAGE);
    load(0x3000, "0700 4700 D000");
    load(0x6000, "0700 0700 0000");
    set_psw(0x3000);
    run(10);
    // The no-op and the jump at 0x3000 count as program instructions. The three at 0x6000 go to
    // the protected counter and leave no ring entry, so the ring holds 2.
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
    // The key is already pending when the run starts inside the system page. It must stay unserved
    // there and be reported at the first address outside, 0x3000.
    run_ctl.interrupted = 1;
    ::testing::internal::CaptureStdout();
    run_with_hooks();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Interrupted at address 0x00003000, ??? ...\n");
    EXPECT_EQ(run_ctl.interrupted, 0);
    // Two no-ops and the jump ran in the system page before the message; the no-op and the end
    // instruction at 0x3000 ran after it, so serving the key did not end the program.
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
    // Searches for the message instead of comparing the whole output, so other text printed while
    // the run ends does not matter.
    EXPECT_NE(out.find("Interrupted at address 0x00009000, ??? ...\n"), std::string::npos);
    EXPECT_EQ(run_ctl.interrupted, 0);
    EXPECT_EQ(ended_by(), PSW_CLASS_PROGRAM);
}

TEST_F(RunLoopTest, GroupOpcodesDispatchByTheirSelectingByte) {
    b2_table[0x05] = &group_test_rows[0];
    b9_table[0x04] = &group_test_rows[1];
    e3_table[0x04] = &group_test_rows[2];
    eb_table[0x0A] = &group_test_rows[3];
    // The B2 and B9 groups select by the second byte, the E3 and EB groups by the sixth: E310 2000
    // 0004 uses slot 04, EB12 3000 000A slot 0A.
    load(0x3000, "B205 0000 B904 0012 E310 2000 0004 EB12 3000 000A B2FF 0000");
    set_psw(0x3000);
    b2_count = b9_count = e3_count = eb_count = 0;
    run(5);
    EXPECT_EQ(b2_count, 1);
    EXPECT_EQ(b9_count, 1);
    EXPECT_EQ(e3_count, 1);
    EXPECT_EQ(eb_count, 1);
    EXPECT_EQ(program_code(), 1);  // B2FF has no handler
    // The instructions before B2FF take 4 + 4 + 6 + 6 = 20 bytes, which puts it at 0x3014. The old
    // PSW points behind its four bytes, at 0x3018.
    EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), 0x3018u);
}

TEST_F(RunLoopTest, DecodeHelpers) {
    set_psw(0x3000);
    cpu.gr[2] = 0x10000;
    cpu.gr[3] = 0x20000;
    decoded_instruction d;
    // Fields: R1 = 1, index = 2, base = 3, low displacement FFF, high displacement FF. The high
    // part goes in front, giving FFFFF, which is -1 as a signed 20-bit number, so the address is
    // 0x10000 + 0x20000 - 1 = 0x2FFFF.
    const uint8_t lt[6] = {0xE3, 0x12, 0x3F, 0xFF, 0xFF, 0x12};
    decode_instruction(lt, 0x3000, d);
    rx_fields f = rx_operands(d);
    EXPECT_EQ(f.r1, 1u);
    EXPECT_EQ(f.b2, 3u);
    EXPECT_EQ(f.address, reg_t(0x30000 - 1));  // displacement -1
    EXPECT_EQ(d.next, 0x3006u);
    EXPECT_EQ(d.length(), 6u);
    // This form has a 12-bit unsigned displacement, so FFF means 4095 here and not -1.
    const uint8_t l[6] = {0x58, 0x10, 0x0F, 0xFF};
    decode_instruction(l, 0x3000, d);
    EXPECT_EQ(rx_operands(d).address, reg_t(0xFFF));  // base and index 0 count as zero
}
