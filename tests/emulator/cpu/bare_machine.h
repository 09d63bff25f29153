// The bare-machine fixture: an emulated processor with nothing but the pages a test creates.
//
// Use it as a GoogleTest fixture (link the library target `bare_machine`):
//
//     #include "tests/emulator/cpu/bare_machine.h"
//     class LoadTest : public BareMachine {};
//     TEST_F(LoadTest, LoadsRegister) {
//         add_page(0x1000);                       // key 0x80: user page, no protection
//         load(0x1000, "1812");                   // LR 1,2
//         cpu.gr[2] = 7;
//         set_psw(0x1000);                        // 31-bit, key 0, supervisor
//         run(1);                                 // execute one instruction
//         EXPECT_EQ(cpu.gr[1], 7u);
//     }
//
// Test files named tests/emulator/cpu/test_*.cpp join the emucpu_tests executable by themselves;
// tests of other folders link the library `bare_machine` (it brings emucpu2 and the test hooks).
// The fixture is built at every architecture level (`bare_machine1`, `bare_machine0` bring emucpu1
// and emucpu0): its PSW and low-core helpers use the forms and locations of the level.
//
// Every test starts from a fresh machine: storage emptied, `cpu` and `run_ctl` cleared, the
// dispatch tables rebuilt from the processor core's rows (a test may overwrite slots, e.g.
// primary_table[0x00] = &my_row; the system's tests add its rows), clock and timer hooks
// reset, and page 0 (low core, key 0) present. Every new PSW in low core is a disabled wait PSW
// at address 0xF0n (n the interruption class), so an interruption ends the run as a hard wait
// with run_ctl.return_code 0xF0n; ended_by() tells which class. Registers and the PSW record are
// the globals `cpu.gr`, `cpu.cr`, `cpu.ar`, `cpu.psw`; counters are in `run_ctl`.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "emulator/cpu/clock.h"
#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/cpu/run_loop.h"
#include "emulator/cpu/storage.h"
#include "emulator/cpu/storage_manager.h"

// The value that a register of this build holds for a 64-bit register image: the image itself at
// level 2, its low 32 bits below (the tests state level-2 images; the 32-bit registers keep the
// low halves).
constexpr reg_t reg_image(uint64_t image) { return reg_t(image); }

// False when a row names the instruction whose bytes are given in hexadecimal but not at this
// level; rows of a test table whose instruction the level lacks are passed over with it (an
// opcode of no row is an operation exception everywhere and stays).
bool exists_at_this_level(const std::string &hex);

// False for the 64-bit addressing mode below level 2 (rows of a table by addressing mode).
constexpr bool amode_at_this_level(uint32_t amode) { return ARCH_LEVEL == 2 || amode != AMODE_64; }

// The level mark of a test whose instructions exist only at the levels given (LEVEL_* bits).
#define ONLY_AT_LEVELS(levels) \
    if (!((levels)&THIS_LEVEL)) GTEST_SKIP() << "not at architecture level " << ARCH_LEVEL

class BareMachine : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // ---- Storage. Pages are created with a storage_key_byte: 0x80 user (the default), 0x00
    // system, plus KEY_FETCH_PROTECTION, KEY_PAGE_PROTECTION, KEY_SYSTEM_PAGE.
    static void add_page(addr_t address, uint8_t key = 0x80, uint8_t subpool = 0);
    static void add_pages(addr_t address, uint64_t length, uint8_t key = 0x80, uint8_t subpool = 0);
    // Writes bytes given in hexadecimal ("58 10 2004", blanks ignored) without any protection test.
    static void load(addr_t address, const std::string &hex);
    static void poke(addr_t address, const std::vector<uint8_t> &bytes);
    static void poke32(addr_t address, uint32_t value);
    static void poke64(addr_t address, uint64_t value);
    // Reads bytes without any test; a missing page fails the test.
    static std::vector<uint8_t> peek(addr_t address, uint32_t length);
    static uint8_t peek8(addr_t address);
    static uint16_t peek16(addr_t address);
    static uint32_t peek32(addr_t address);
    static uint64_t peek64(addr_t address);

    // ---- PSW. Sets the address, addressing mode, PSW key (0-15) and extra word0 bits
    // (PSW_EXTERNAL_MASK, PSW_PROBLEM_STATE, PSW_WAIT ...); asc from the word0 bits.
    static void set_psw(addr_t address, uint32_t amode = AMODE_31, unsigned key = 0, uint32_t word0_bits = 0);
    // Stores the new PSW for class n into low core (16 bytes; 8 bytes below level 2).
    static void set_new_psw(int n, uint32_t word0, uint32_t word1, uint64_t address);

    // ---- Running.
    // Runs at most budget instruction fetches (fast loop with history ring); returns the number made.
    static uint64_t run(uint64_t budget = 10000);
    // Runs the instruction at the PSW address the way the run loops run it, in a block of decoded
    // code (or on its own when it must run so); the instruction at stop_before does not run.
    static void run_in_block(addr_t stop_before);

    // ---- The whole machine's state: the processor, the run block, the trap word, the queued
    // interruptions and the bytes of every page. restore() puts a snapshot back.
    struct machine_snapshot {
        cpu_state processor;
        run_control run;
        uint32_t trap;
        int alarm;
        clock_sequence clock;
        std::vector<pending_interrupt> pending;
        struct page_copy {
            page_block *block;  // valid while the machine that was copied runs
            addr_t address;
            std::vector<uint8_t> bytes;
        };
        std::vector<page_copy> pages;
    };
    static machine_snapshot snapshot();
    static void restore(const machine_snapshot &state);
    // The first difference of what an instruction can change, or an empty text: the processor
    // (instruction bytes up to `length` only), the counters and run state, the queue, storage.
    static std::string difference(const machine_snapshot &a, const machine_snapshot &b, uint32_t length);
    // Runs the debugger-hook loop run_cpu until the run ends.
    static void run_with_hooks();
    // The interruption class whose new PSW ended the run (-1 when the run did not end that way).
    static int ended_by();

    // ---- Low core after an interruption.
    static uint16_t program_code();  // interruption code at 142
    static uint8_t program_ilc();    // at 141
    static uint64_t old_psw_address(int n);
    static uint32_t old_psw_word0(int n);
    static uint64_t translation_exception_id();  // at 168 (4 bytes at 144 below level 2)
};
