// Fixture for single-instruction tests on the bare machine: code page at CODE, data pages at
// DATA, and a helper that runs one instruction and reports its program interruption.
#pragma once

#include <string>

#include "tests/emulator/cpu/bare_machine.h"

class InstructionTest : public BareMachine {
protected:
    static constexpr addr_t CODE = 0x1000;
    static constexpr addr_t DATA = 0x2000;     // two pages: 0x2000-0x3FFF
    static constexpr addr_t MISSING = 0x8000;  // no page here

    void SetUp() override {
        BareMachine::SetUp();
        add_page(CODE);
        add_pages(DATA, 2 * PAGE_SIZE);
        set_psw(CODE);
    }

    // Places the instruction (hex) at CODE and runs it with the PSW as the test set it (mode,
    // cc, program mask), both ways: in a block of decoded code, as the run loops run it, and as a
    // single step; both must leave the same machine, the single step's stays. Returns the
    // program-interruption code, 0 when none was taken. After an interruption the PSW is the new
    // PSW: set it again before the next instruction.
    static int execute(const std::string &hex) {
        load(CODE, hex);
        cpu.psw.address = CODE;
        run_ctl.run_state = RUN_RUNNING;
        const uint32_t length = instruction_length(peek8(CODE));
        const machine_snapshot before = snapshot();
        run_in_block(CODE + length);
        const machine_snapshot in_block = snapshot();
        restore(before);
        run(1);
        EXPECT_EQ(difference(in_block, snapshot(), length), "") << "in a block of decoded code: " << hex;
        if (ended_by() == PSW_CLASS_PROGRAM) return program_code();
        return ended_by() == -1 ? 0 : -1;
    }

    // Condition code of the PSW that a program interruption stored as old PSW.
    static unsigned old_psw_cc() { return (old_psw_word0(PSW_CLASS_PROGRAM) >> 12) & 3; }

    static void fixed_overflow_mask(bool on) {
        cpu.psw.word0 = on ? (cpu.psw.word0 | PSW_FIXED_OVERFLOW_MASK) : (cpu.psw.word0 & ~PSW_FIXED_OVERFLOW_MASK);
    }
};

// A translation exception for a missing page: 16 or 17 by the region rule, both nullifying.
inline bool is_translation_exception(int code) { return code == 16 || code == 17; }
