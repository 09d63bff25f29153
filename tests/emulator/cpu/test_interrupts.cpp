// PSW forms and validity, program interruptions through low core, queued external
// interruptions, the wait state and the IEEE exception codes.
#include "tests/emulator/cpu/bare_machine.h"

#include "emulator/cpu/clock.h"
#include "emulator/cpu/messages.h"
#include "runtime/big_endian.h"

namespace {
// Checks PSW loading and storing and the delivery of interruptions by running stub instructions on
// a bare machine and reading back low core, the run state and the old PSWs. The fixture puts the
// stubs into the interpreter's opcode table, so a test chooses an outcome through the opcode it
// loads. Because a handler receives just the decoded instruction, these two variables carry the
// test's choice into it and must be set before the run. Other tests call the PSW, clock and IEEE
// functions directly. Tests that run a second time after an ended run first set run_state back to
// RUN_RUNNING.
interpreter_exception_code next_code;
uint8_t psw_to_load[16];

interpreter_exception_code op_nothing(const decoded_instruction &) { return 0; }
interpreter_exception_code op_return_code(const decoded_instruction &) { return next_code; }
// Changes the mask from inside the instruction stream, so that a test can queue an interruption
// while disabled and see it taken right after this instruction.
interpreter_exception_code op_enable(const decoded_instruction &) {
    cpu.psw.word0 |= PSW_EXTERNAL_MASK;
    return 0;
}
// The 2 names access register 2. The tests look for that number, not the register's contents, in
// the access identification in low core.
interpreter_exception_code op_store_via_ar2(const decoded_instruction &) { return store_fullword(cpu.gr[1], 2, 0); }
interpreter_exception_code op_fetch_via_ar2(const decoded_instruction &) {
    uint32_t word;
    return fetch_fullword(cpu.gr[1], 2, &word);
}
// The result of the load becomes the result of the instruction, so a refused PSW turns into a
// program interruption of the stub that loaded it.
interpreter_exception_code op_load_short(const decoded_instruction &) { return load_psw_short(psw_to_load); }
interpreter_exception_code op_load_long(const decoded_instruction &) { return load_psw(psw_to_load); }
// The opcode table keeps pointers to these rows, so they need static storage. The three rows that
// change the PSW carry ENDS_BLOCK.
const instruction_row test_rows[] = {
    {0x07, "", LEVELS_ALL, {FMT_RR, op_nothing}},
    {0x47, "", LEVELS_ALL, {FMT_RX, op_return_code}},
    {0x80, "", LEVELS_ALL, {FMT_SI, op_enable}, ENDS_BLOCK},
    {0x50, "", LEVELS_ALL, {FMT_RX, op_store_via_ar2}},
    {0x58, "", LEVELS_ALL, {FMT_RX, op_fetch_via_ar2}},
    {0x82, "", LEVELS_ALL, {FMT_SI, op_load_short}, ENDS_BLOCK},
    {0xB2, "", LEVELS_ALL, {FMT_SI, op_load_long}, ENDS_BLOCK},
};
}  // namespace

class InterruptTest : public BareMachine {
protected:
    void SetUp() override {
        BareMachine::SetUp();
        // Done after the base setup, so that the stubs replace whatever it left in these slots. B2
        // is entered as a plain 4-byte instruction here, without a second opcode byte being looked
        // up.
        for (const instruction_row &row : test_rows) primary_table[row.opcode] = &row;
        add_page(0x3000);
    }

    // Runs one 4-byte instruction at 0x3000 that returns the given code.
    static void raise(interpreter_exception_code code) {
        // Opcode 47 is the stub that returns next_code. The instruction is 4 bytes long, so the
        // old PSW shows 0x3004 when it completed and 0x3000 when it was nullified. run_state is
        // not reset here, which is why repeated calls are preceded by an assignment to it.
        next_code = code;
        load(0x3000, "4700 0000");
        set_psw(0x3000);
        run(1);
    }
};

// Shared by the 16-byte and the 8-byte form. In the 8-byte form word1 holds both the mode bit and
// the address, and the address member is just the expected value. A result of 0 means accepted, 6
// a specification exception.
struct psw_case {
    const char *name;
    uint32_t word0, word1;
    uint64_t address;
    interpreter_exception_code result;
};

TEST_F(InterruptTest, LoadPswValidity) {
    // Bit 31 of word 0 and bit 0 of word 1 together select the mode: both on is 64-bit, the second
    // alone 31-bit, neither 24-bit, and the first alone is invalid. The address must fit the mode:
    // 0x00FFFFFE passes in 24-bit mode, while 0x01000000 needs a 25th bit and gives 6.
    const psw_case cases[] = {
        {"64-bit", 0x07042001, 0x80000000, 0x123456789AULL, 0},
        {"31-bit", 0x07042000, 0x80000000, 0x7FFFFFFE, 0},
        {"24-bit", 0x07042000, 0x00000000, 0x00FFFFFE, 0},
        {"24-bit address too big", 0x07042000, 0x00000000, 0x01000000, 6},
        {"31-bit address too big", 0x07042000, 0x80000000, 0x80000000, 6},
        {"extended without basic", 0x07042001, 0x00000000, 0x1000, 6},
        {"word 1 bit 31", 0x07042000, 0x80000001, 0x1000, 6},
        {"bit 12 set", 0x070C0000, 0x80000000, 0x1000, 6},
        {"bit 0 set", 0x87042000, 0x80000000, 0x1000, 6},
        {"bit 30 set", 0x07042002, 0x80000000, 0x1000, 6},
    };
    for (const psw_case &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t psw[16];
        store_be32(psw, c.word0);
        store_be32(psw + 4, c.word1);
        store_be64(psw + 8, c.address);
        // A nonzero length beforehand makes it visible that a refused PSW resets it to 0.
        cpu.psw.ilc = 4;
        EXPECT_EQ(load_psw(psw), c.result);
        // The address is loaded even when the PSW is refused, since the program interruption then
        // stores that PSW as the old one.
        EXPECT_EQ(cpu.psw.address, c.address);
        if (c.result == 0) {
            EXPECT_EQ(cpu.psw.address_mask, amode_address_mask(cpu.psw.amode));
            // The digit 2 in 0x2000 is binary 0010: bits 16 and 17, the address-space control, are
            // 0 and bits 18 and 19, the condition code, are 2.
            EXPECT_EQ(cpu.psw.cc, 2);
            EXPECT_EQ(cpu.psw.asc, 0);
            uint8_t back[16];
            // Condition code and addressing mode are kept in fields of their own, so the round
            // trip proves that storing puts them back into the words.
            store_psw(back);
            EXPECT_EQ(std::vector<uint8_t>(back, back + 16), std::vector<uint8_t>(psw, psw + 16));
        } else {
            EXPECT_EQ(cpu.psw.ilc, 0);
        }
    }
}

TEST_F(InterruptTest, LoadShortPswValidity) {
    // Here bit 12 must be one, the reverse of the 16-byte form. Word 1 0x80001000 splits into the
    // mode bit and address 0x1000, whereas 0x01000000 has no mode bit and is too large for 24
    // bits.
    const psw_case cases[] = {
        {"31-bit", 0x070C0000, 0x80001000, 0x1000, 0},
        {"24-bit", 0x070C0000, 0x00FFF000, 0xFFF000, 0},
        {"24-bit, high address bits", 0x070C0000, 0x01000000, 0x01000000, 6},
        {"bit 12 zero", 0x07042000, 0x80001000, 0x1000, 6},
        {"extended without basic", 0x070C0001, 0x00001000, 0x1000, 6},
        {"64-bit", 0x070C0001, 0x80001000, 0x1000, 0},
    };
    for (const psw_case &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t psw[8];
        store_be32(psw, c.word0);
        store_be32(psw + 4, c.word1);
        EXPECT_EQ(load_psw_short(psw), c.result);
        EXPECT_EQ(cpu.psw.address, c.address);
        if (c.result == 0) {
            uint8_t back[8];
            store_psw_short(back);
            EXPECT_EQ(std::vector<uint8_t>(back, back + 8), std::vector<uint8_t>(psw, psw + 8));
            // The 8-byte form is held in the 16-byte layout, so bit 12 is inverted on loading and
            // has to be inverted again on storing for the bytes above to match.
            EXPECT_EQ(cpu.psw.word0 & PSW_BIT12, 0u);
        }
    }
}

TEST_F(InterruptTest, StorePswFoldsConditionCodeAndAmode) {
    set_psw(0x2000, AMODE_64, 8, PSW_EXTERNAL_MASK);
    cpu.psw.cc = 3;
    uint8_t psw[16];
    store_psw(psw);
    // 0x01803001 is the external mask 0x01000000, key 8 as 0x00800000, condition code 3 as 0x3000
    // and the 64-bit mode's bit 31.
    EXPECT_EQ(load_be32(psw), 0x01803001u);
    EXPECT_EQ(load_be32(psw + 4), 0x80000000u);
    EXPECT_EQ(load_be64(psw + 8), 0x2000u);
    set_psw(0x2000, AMODE_24);
    cpu.psw.cc = 1;
    uint8_t short_psw[8];
    store_psw_short(short_psw);
    // Bit 12 gives 0x00080000 and condition code 1 gives 0x1000. In 24-bit mode the top bit of the
    // second word stays off, leaving the bare address.
    EXPECT_EQ(load_be32(short_psw), 0x00081000u);
    EXPECT_EQ(load_be32(short_psw + 4), 0x00002000u);
}

TEST_F(InterruptTest, LpswOfInvalidPswStoresItAsOldPsw) {
    store_be32(psw_to_load, 0x07040000);  // bit 12 zero
    store_be32(psw_to_load + 4, 0x80005000);
    load(0x3000, "8200 0000");
    set_psw(0x3000);
    run(1);
    EXPECT_EQ(ended_by(), PSW_CLASS_PROGRAM);
    EXPECT_EQ(program_code(), 6);
    // The length is 0 rather than the 4 of the loading instruction, because the exception belongs
    // to the PSW just loaded.
    EXPECT_EQ(program_ilc(), 0);
    EXPECT_EQ(old_psw_word0(PSW_CLASS_PROGRAM), 0x070C0000u);  // as loaded, bit 12 inverted
    EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), 0x5000u);
}

TEST_F(InterruptTest, LpsweWithWordOneBit31IsSpecification) {
    store_be32(psw_to_load, 0x07042001);
    store_be32(psw_to_load + 4, 0x80000001);
    store_be64(psw_to_load + 8, 0x5000);
    load(0x3000, "B200 0000");
    set_psw(0x3000);
    run(1);
    EXPECT_EQ(program_code(), 6);
    EXPECT_EQ(program_ilc(), 0);
}

TEST_F(InterruptTest, ProtectionThroughAccessRegisterStoresTheIdentification) {
    add_page(0x5000, 0x00);
    // The 0x4000 selects access-register mode, without which access register 2 would play no part.
    // Key 8 does not match the page's key 0, so the store is refused.
    set_psw(0x3000, AMODE_31, 8, 0x00004000);
    load(0x3000, "5012 0000");
    cpu.gr[1] = 0x5010;
    cpu.ar[2] = 1;
    run(1);
    EXPECT_EQ(program_code(), 4);
    EXPECT_EQ(program_ilc(), 4);
    // The address 0x5010 is reduced to its page, 0x5000, and the low bits are used for
    // identification.
    EXPECT_EQ(translation_exception_id(), 0x5006u);
    // The register holds 1 here, so the value 2 can come from nothing but its number.
    EXPECT_EQ(peek8(LC_EXCEPTION_ACCESS_ID), 2);
    EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), 0x3004u);  // not nullified
}

TEST_F(InterruptTest, PageTranslationIsNullified) {
    // Puts 0x5010 inside the allocated region although no page exists there, which makes the fault
    // a page translation, code 17, and not a segment translation, code 16.
    storage_manager.below.next_free = 0x10000;
    load(0x3000, "5812 0000");
    set_psw(0x3000, AMODE_31, 0, 0x00004000);
    cpu.gr[1] = 0x5010;
    cpu.ar[2] = 2;
    run(1);
    EXPECT_EQ(program_code(), 17);
    EXPECT_EQ(program_ilc(), 4);
    EXPECT_EQ(translation_exception_id(), 0x5003u);
    EXPECT_EQ(peek8(LC_EXCEPTION_ACCESS_ID), 2);
    // Nullified: the old PSW still points at the instruction, so it can be executed again once the
    // page is there.
    EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), 0x3000u);
    // Beyond the region's 1 MB-rounded end it becomes segment translation, also nullified.
    set_psw(0x3000);
    cpu.gr[1] = 0x00200000;
    run_ctl.run_state = RUN_RUNNING;
    run(1);
    EXPECT_EQ(program_code(), 16);
    // The PSW was set again without access-register mode, so the low bits are zero this time.
    // 0x10000 rounds up to 0x100000, and 0x200000 lies beyond that.
    EXPECT_EQ(translation_exception_id(), 0x00200000u);
    EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), 0x3000u);
}

TEST_F(InterruptTest, CompletingCodesLeaveThePswAfterTheInstruction) {
    for (interpreter_exception_code code : {1, 2, 6, 8, 9}) {
        SCOPED_TRACE(code);
        run_ctl.run_state = RUN_RUNNING;
        raise(code);
        EXPECT_EQ(program_code(), code);
        EXPECT_EQ(program_ilc(), 4);
        EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), 0x3004u);
    }
    // These codes nullify the instruction, so the old PSW stays at 0x3000 instead of moving on by
    // 4.
    for (interpreter_exception_code code : {41, 40, 33, 52}) {
        SCOPED_TRACE(code);
        run_ctl.run_state = RUN_RUNNING;
        raise(code);
        EXPECT_EQ(program_code(), code);
        EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), 0x3000u);
    }
}

TEST_F(InterruptTest, DataExceptionCode) {
    cpu.fpc = 0x12345678;
    raise(EXC_DATA_IEEE_INVALID);
    EXPECT_EQ(program_code(), 7);
    EXPECT_EQ(peek32(LC_DATA_EXCEPTION_CODE), 0x80u);
    // Without the AFP-register control in CR0 the code goes to low core alone and the
    // floating-point control register is left as it was.
    EXPECT_EQ(cpu.fpc, 0x12345678u);

    run_ctl.run_state = RUN_RUNNING;
    cpu.cr[0] = CR0_AFP_REGISTERS;
    raise(EXC_DATA_IEEE_INEXACT_INCR);
    EXPECT_EQ(peek32(LC_DATA_EXCEPTION_CODE), 0x0Cu);
    // With the control on, the code also replaces the third byte: 0x56 becomes 0x0C and the other
    // three bytes stay.
    EXPECT_EQ(cpu.fpc, 0x12340C78u);
    EXPECT_EQ(dxc_for_code(68), 0);
    EXPECT_EQ(dxc_for_code(96), 0);
    EXPECT_EQ(dxc_for_code(66), 1);
}

TEST_F(InterruptTest, UnhandledAndNegativeCodesEndTheRun) {
    ::testing::internal::CaptureStdout();
    raise(97);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(run_ctl.run_state, RUN_ENDED);
    EXPECT_NE(out.find("Unhandled interpreter exception code (97)\n"), std::string::npos);
    // No PSW class is reported, which tells this ending from one through an interruption.
    EXPECT_EQ(ended_by(), -1);

    run_ctl.run_state = RUN_RUNNING;
    ::testing::internal::CaptureStdout();
    // A negative code ends the run silently, unlike the unknown positive code before it.
    raise(-1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(run_ctl.run_state, RUN_ENDED);
}

TEST_F(InterruptTest, InvalidNewPswEndsTheEmulator) {
    // Bit 12 is on, which the 16-byte form does not allow. The message therefore names code 6 from
    // loading the new PSW, not the code 1 that was raised. The death test runs this in a child
    // process, so the exit does not end the test program.
    set_new_psw(PSW_CLASS_PROGRAM, 0x00080000, 0, 0x1000);
    EXPECT_EXIT(raise(1), ::testing::ExitedWithCode(16),
                "Program check 0006 loading new PSW 0008000000000000 0000000000001000 from 000001D0!");
}

TEST_F(InterruptTest, QueuedExternalInterruptionWaitsForTheMask) {
    load(0x3000, "0700 8000 0000 0700 0700");
    set_psw(0x3000);
    queue_interrupt(PENDING_CLOCK_COMPARATOR, 0);
    EXPECT_EQ(run(1), 1u);  // mask off: nothing presented
    EXPECT_EQ(run_ctl.run_state, RUN_RUNNING);
    run(5);
    EXPECT_EQ(ended_by(), PSW_CLASS_EXTERNAL);
    // Five instructions were allowed, but the run stops after the one that opens the mask.
    // Counting the first run that makes two, of 2 and 4 bytes, hence the old address 0x3006.
    EXPECT_EQ(run_ctl.instructions, 2u);
    EXPECT_EQ(old_psw_address(PSW_CLASS_EXTERNAL), 0x3006u);
    EXPECT_EQ(peek32(LC_EXTERNAL_CODE), 0x00001004u);
    EXPECT_EQ(run_ctl.pending_head, nullptr);
}

TEST_F(InterruptTest, ServiceSignalStoresItsParameterOneAtATime) {
    // External new PSW: enabled, so the next one is presented after the next instruction.
    set_new_psw(PSW_CLASS_EXTERNAL, 0x01000000, 0x80000000, 0x3000);
    load(0x3000, "0700");
    set_psw(0x3000, AMODE_31, 0, PSW_EXTERNAL_MASK);
    uint8_t parameter[4] = {0xAB, 0xCD, 0x00, 0x01};
    uint32_t in_storage_order;
    // The bytes are copied without conversion, so the queued word has storage order whatever the
    // host's byte order. Reading it back as big-endian then gives 0xABCD0001.
    std::memcpy(&in_storage_order, parameter, 4);
    queue_interrupt(PENDING_SERVICE_SIGNAL, in_storage_order);
    queue_interrupt(PENDING_CLOCK_COMPARATOR, 0);
    run(1);
    EXPECT_EQ(peek32(LC_EXTERNAL_PARAMETER), 0xABCD0001u);
    EXPECT_EQ(peek32(LC_EXTERNAL_CODE), 0x00002401u);
    // The new PSW is enabled, yet the second interruption must still be queued: one is presented
    // per instruction here.
    ASSERT_NE(run_ctl.pending_head, nullptr);
    run(1);
    EXPECT_EQ(peek32(LC_EXTERNAL_CODE), 0x00001004u);
    EXPECT_EQ(run_ctl.pending_head, nullptr);
    EXPECT_EQ(run_ctl.pending_tail, nullptr);
}

TEST_F(InterruptTest, DisabledWaitIsAHardWait) {
    // The END line goes to the console stream, the wait report is a warning on standard error.
    std::FILE *console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    // Swapped after the assertion above, which returns on failure, so an early exit leaves the
    // global stream alone. It is put back before the temporary file is closed.
    std::FILE *saved_console = console_stream;
    console_stream = console;
    ::testing::internal::CaptureStderr();
    // The wait bit is on and the external mask off, so no external interruption can end the wait.
    // The address 0xABC serves as the wait code, both in the END line and as return code.
    set_new_psw(PSW_CLASS_PROGRAM, 0x00020001, 0x80000000, 0xABC);
    raise(1);
    std::string out = ::testing::internal::GetCapturedStderr();
    console_stream = saved_console;
    std::rewind(console);
    char line[64] = "";
    std::fgets(line, sizeof line, console);
    std::fclose(console);
    EXPECT_STREQ(line, "END: WABC\n");
    EXPECT_EQ(run_ctl.run_state, RUN_ENDED);
    EXPECT_EQ(run_ctl.ended_normally, 0u);
    EXPECT_EQ(run_ctl.return_code, 0xABCu);
    EXPECT_EQ(out, "Warning: Hard wait entered, PSW: 0002000180000000 0000000000000ABC\n");
}

TEST_F(InterruptTest, EnabledWaitInBatchModeSleepsUntilTheTimer) {
    run_ctl.batch = 1;
    // Bit 51 of the TOD clock steps once per microsecond, so a shift by 12 turns 20000
    // microseconds into clock units.
    uint64_t due = tod_clock_value() + (uint64_t(20000) << 12);  // 20 ms ahead
    uint8_t value[8];
    store_be64(value, due);
    set_clock_comparator(value);
    EXPECT_EQ(run_ctl.pending_head, nullptr);
    uint8_t wait_psw[16];
    // 0x01000000 is the external mask and 0x00020000 the wait bit. Without the mask this would be
    // a hard wait.
    store_be32(wait_psw, 0x01020000);
    store_be32(wait_psw + 4, 0x80000000);
    store_be64(wait_psw + 8, 0x3000);
    // No instruction is run: the load itself sleeps and returns after the interruption has been
    // presented.
    EXPECT_EQ(load_psw(wait_psw), 0);  // waits, then takes the external interruption
    EXPECT_EQ(ended_by(), PSW_CLASS_EXTERNAL);
    EXPECT_EQ(peek32(LC_EXTERNAL_CODE), 0x00001004u);
    EXPECT_GE(tod_clock_value(), due);
}

TEST_F(InterruptTest, IeeeExceptionCodes) {
    struct {
        uint32_t fpc, flags;
        interpreter_exception_code code;
        uint32_t fpc_after;
    } cases[] = {
        {0x40000000, 2 | 1, 77, 0x40000000},
        {0x00000000, 2 | 16, 0, 0x00400000},
        {0x80000000, 16, 78, 0x80000000},
        {0x00000000, 16, 0, 0x00800000},
        {0x00000000, 0, 0, 0},
        {0x20000000, 8, 74, 0x20000000},
        {0x20000000, 8 | 1, 75, 0x20000000},
        {0x20000000, 8 | 1 | 32, 76, 0x20000000},
        {0x00000000, 8 | 1, 0, 0x00200000},
        {0x10000000, 4, 71, 0x10000000},
        {0x10000000, 4 | 1, 72, 0x10000000},
        {0x10000000, 4 | 1 | 32, 73, 0x10000000},
        {0x00000000, 4 | 1, 0, 0x00100000},
        {0x08000000, 1, 69, 0x08000000},
        {0x08000000, 1 | 32, 70, 0x08000000},
        {0x00000000, 1, 0, 0x00080000},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.flags);
        cpu.fpc = c.fpc;
        EXPECT_EQ(ieee_exception_code(c.flags), c.code);
        EXPECT_EQ(cpu.fpc, c.fpc_after);
    }
}

TEST_F(InterruptTest, EnabledWaitInTheHookLoopSleepsBetweenInstructions) {
    run_ctl.batch = 0;
    uint8_t value[8];
    store_be64(value, tod_clock_value() + (uint64_t(20000) << 12));
    set_clock_comparator(value);
    // Setting the PSW this way does not wait yet; the hook loop finds the wait bit and sleeps.
    set_psw(0x3000, AMODE_31, 0, PSW_EXTERNAL_MASK | PSW_WAIT);
    run_with_hooks();
    EXPECT_EQ(ended_by(), PSW_CLASS_EXTERNAL);
    // No code was loaded at 0x3000, and the count of 0 proves that the loop took the interruption
    // before executing anything there.
    EXPECT_EQ(run_ctl.instructions, 0u);
    EXPECT_EQ(old_psw_word0(PSW_CLASS_EXTERNAL) & PSW_WAIT, PSW_WAIT);
}
