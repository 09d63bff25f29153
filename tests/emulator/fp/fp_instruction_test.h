// Fixture for the floating-point instructions on the bare machine: the processor's rows and the
// floating-point groups, with helpers for register images and the AFP-register control.
#pragma once

#include <cstdint>
#include <vector>

#include "emulator/fp/fp_instructions.h"
#include "runtime/big_endian.h"
#include "tests/emulator/cpu/instruction_test.h"

// One instruction on given floating-point registers: the images expected after it (the others
// must not change), its CC (-1: not checked) and its exception code (an interpreter_exception_code;
// 0 none); run with the AFP-register control as given and the PSW bits given (the program mask).
struct fp_reg {
    unsigned r;
    uint64_t image;
};
struct fp_case {
    const char *what;
    const char *code;
    std::vector<fp_reg> before, after;
    int cc;
    int exception;
    bool afp = true;
    uint32_t psw_bits = 0;
};

class FpInstructionTest : public InstructionTest {
protected:
    void SetUp() override {
        InstructionTest::SetUp();
        build_instruction_tables(fp_instruction_groups, fp_instruction_group_count);
        afp(true);
    }

    // Runs one instruction (see execute) and returns its interpreter_exception_code: a data
    // exception gives the code whose DXC low core holds; the PSW is set again for the next one.
    static int execute_fp(const std::string &hex) {
        const int code = execute(hex);
        if (code == 0) return 0;
        set_psw(CODE);
        if (code != EXC_DATA) return code;
        const uint8_t dxc = peek8(LC_DATA_EXCEPTION_CODE + 3);
        for (int c = EXC_DATA_GENERAL; c <= EXC_DATA_IEEE_INVALID; c++)
            if (dxc_for_code(interpreter_exception_code(c)) == dxc) return c;
        return -1;
    }

    static void afp(bool on) { cpu.cr[0] = on ? (cpu.cr[0] | CR0_AFP_REGISTERS) : (cpu.cr[0] & ~CR0_AFP_REGISTERS); }
    static void set_fpr(unsigned r, uint64_t image) { store_be64(cpu.fpr[r], image); }
    static uint64_t fpr(unsigned r) { return load_be64(cpu.fpr[r]); }
    static void set_fpr_short(unsigned r, uint32_t image) { store_be32(cpu.fpr[r], image); }
    static uint32_t fpr_short(unsigned r) { return load_be32(cpu.fpr[r]); }
    // Runs a case on a fresh machine with every other register filled.
    void run_case(const fp_case &c) {
        SCOPED_TRACE(c.what);
        SetUp();
        afp(c.afp);
        cpu.psw.word0 |= c.psw_bits;
        fill_fprs();
        for (const fp_reg &reg : c.before) set_fpr(reg.r, reg.image);
        uint64_t expected[16];
        for (unsigned r = 0; r < 16; r++) expected[r] = fpr(r);
        for (const fp_reg &reg : c.after) expected[reg.r] = reg.image;
        cpu.psw.cc = 3;
        EXPECT_EQ(execute_fp(c.code), c.exception);
        for (unsigned r = 0; r < 16; r++) EXPECT_EQ(fpr(r), expected[r]) << "register " << r;
        if (c.cc >= 0) {
            EXPECT_EQ(c.exception ? old_psw_cc() : cpu.psw.cc, unsigned(c.cc));
        }
    }

    // Every register filled with a distinct pattern, so that "nothing changed" is testable.
    static void fill_fprs() {
        for (unsigned r = 0; r < 16; r++) set_fpr(r, 0x0101010101010101ull * (0xA0 + r));
    }
};
