// S and SI instructions on the bare machine: storage-immediate operations, PSW mask and PSW load,
// MONITOR CALL and its supervisor-entry gate, key and address-space control, floating-point
// control, clocks, facility lists, COMPARE AND FORM CODEWORD and RESUME PROGRAM.
#include "emulator/cpu/clock.h"
#include "emulator/cpu/monitor_gate.h"
#include "tests/emulator/cpu/instruction_test.h"
#include "tests/emulator/cpu/lstack_builder.h"

namespace {

class SITest : public InstructionTest {
protected:
    void SetUp() override {
        InstructionTest::SetUp();
        cpu.gr[6] = DATA;
    }
    static void problem_state() { set_psw(CODE, AMODE_31, 8, PSW_PROBLEM_STATE); }
};

struct ImmediateCase {
    const char *hex;  // operand at DATA (R6)
    uint8_t before;
    uint8_t after;
    int cc;  // -1: unchanged
};

TEST_F(SITest, StorageImmediateResultsAndCc) {
    const ImmediateCase cases[] = {
        {"92C1 6000", 0x00, 0xC1, -1},  // MVI
        {"9540 6000", 0x40, 0x40, 0},   // CLI
        {"9540 6000", 0x3F, 0x3F, 1},
        {"9540 6000", 0xC1, 0xC1, 2},
        {"940F 6000", 0xF0, 0x00, 0},  // NI
        {"940F 6000", 0xF1, 0x01, 1},
        {"9601 6000", 0x00, 0x01, 1},  // OI
        {"9600 6000", 0x00, 0x00, 0},
        {"97FF 6000", 0xFF, 0x00, 0},  // XI
        {"97FF 6000", 0x0F, 0xF0, 1},
        {"9100 6000", 0xFF, 0xFF, 0},  // TM mask 0
        {"91F0 6000", 0xF3, 0xF3, 3},
        {"91F0 6000", 0x73, 0x73, 1},
        {"91F0 6000", 0x03, 0x03, 0},
        {"9300 6000", 0x80, 0xFF, 1},  // TS
        {"9300 6000", 0x00, 0xFF, 0},
        // Long-displacement forms: displacement -1 from base DATA+1.
        {"EBC2 7FFF FF52", 0x00, 0xC2, -1},  // MVIY
        {"EB0F 7FFF FF54", 0xF1, 0x01, 1},   // NIY
        {"EB40 7FFF FF55", 0x41, 0x41, 2},   // CLIY
        {"EB01 7FFF FF56", 0x00, 0x01, 1},   // OIY
        {"EB01 7FFF FF57", 0x01, 0x00, 0},   // XIY
        {"EB81 7FFF FF51", 0x81, 0x81, 3},   // TMY
    };
    cpu.gr[7] = DATA + 1;
    for (const ImmediateCase &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.hex);
        poke(DATA, {c.before});
        cpu.psw.cc = 3;
        if (c.cc == 3) cpu.psw.cc = 2;
        ASSERT_EQ(execute(c.hex), 0);
        EXPECT_EQ(peek8(DATA), c.after);
        EXPECT_EQ(cpu.psw.cc, c.cc < 0 ? 3 : c.cc);
    }
}

TEST_F(SITest, ImmediateUpdatesKeepTheCcWhenTheStoreFails) {
    add_page(0x6000, 0x00);  // system page: a user key may fetch but not store
    cpu.gr[9] = 0x6000;
    for (const char *hex : {"94FF 9000", "96FF 9000", "97FF 9000", "9300 9000", "92FF 9000"}) {
        if (!exists_at_this_level(hex)) continue;  // the level mark
        SCOPED_TRACE(hex);
        set_psw(CODE, AMODE_31, 8);
        cpu.psw.cc = 2;
        EXPECT_EQ(execute(hex), 4);
        EXPECT_EQ(old_psw_cc(), 2u);
    }
}

TEST_F(SITest, SystemMaskInstructions) {
    problem_state();
    EXPECT_EQ(execute("AC00 6000"), 2);
    problem_state();
    EXPECT_EQ(execute("AD00 6000"), 2);
    problem_state();
    EXPECT_EQ(execute("8000 6000"), 2);

    set_psw(CODE, AMODE_31, 0, 0x03000000);  // system mask 03
    ASSERT_EQ(execute("ADF0 6000"), 6);      // STOSM with reserved bits: changed, then reported
    EXPECT_EQ(peek8(DATA), 0x03);
    EXPECT_EQ(old_psw_word0(PSW_CLASS_PROGRAM) >> 24, 0xF3u);

    set_psw(CODE, AMODE_31, 0, 0x07000000);
    ASSERT_EQ(execute("AC02 6000"), 0);  // STNSM
    EXPECT_EQ(peek8(DATA), 0x07);
    EXPECT_EQ(cpu.psw.word0 >> 24, 0x02u);
    ASSERT_EQ(execute("AD04 6000"), 0);  // STOSM
    EXPECT_EQ(peek8(DATA), 0x02);
    EXPECT_EQ(cpu.psw.word0 >> 24, 0x06u);

    poke(DATA, {0x01});
    ASSERT_EQ(execute("8000 6000"), 0);  // SSM
    EXPECT_EQ(cpu.psw.word0 >> 24, 0x01u);
    poke(DATA, {0x08});
    EXPECT_EQ(execute("8000 6000"), 6);
    EXPECT_EQ(old_psw_word0(PSW_CLASS_PROGRAM) >> 24, 0x08u);

    set_psw(CODE);
    cpu.cr[0] = 0x40000000;  // SSM suppression
    EXPECT_EQ(execute("8000 6000"), 19);
}

TEST_F(SITest, OpeningTheExternalMaskPresentsAQueuedInterruption) {
    queue_interrupt(PENDING_CLOCK_COMPARATOR, 0);
    ASSERT_EQ(execute("AD01 6000"), -1);  // STOSM X'01': the external new PSW ends the run
    EXPECT_EQ(ended_by(), PSW_CLASS_EXTERNAL);
    EXPECT_EQ(old_psw_address(PSW_CLASS_EXTERNAL), CODE + 4);
    EXPECT_EQ(peek32(LC_EXTERNAL_CODE), 0x1004u);
}

TEST_F(SITest, LoadPsw) {
    ONLY_AT_LEVELS(LEVEL_2);
    load(DATA, "00081200 80003000");  // key 0, cc 1, program mask 2, 31-bit, address 3000
    ASSERT_EQ(execute("8200 6000"), 0);
    EXPECT_EQ(cpu.psw.address, 0x3000u);
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(cpu.psw.amode, AMODE_31);
    EXPECT_EQ(cpu.psw.word0 & PSW_PROGRAM_MASK, 0x200u);

    set_psw(CODE);
    load(DATA, "00000000 00000000 0000000000003000");
    ASSERT_EQ(execute("B2B2 6000"), 0);  // LPSWE, 24-bit
    EXPECT_EQ(cpu.psw.address, 0x3000u);
    EXPECT_EQ(cpu.psw.amode, AMODE_24);

    set_psw(CODE);
    EXPECT_EQ(execute("8200 6004"), 6);
    set_psw(CODE);
    EXPECT_EQ(execute("B2B2 6004"), 6);
    problem_state();
    EXPECT_EQ(execute("8200 6000"), 2);
    problem_state();
    EXPECT_EQ(execute("B2B2 6000"), 2);

    set_psw(CODE);
    load(DATA, "00000000 80003000");  // bit 12 zero: not a valid short PSW
    EXPECT_EQ(execute("8200 6000"), 6);
    EXPECT_EQ(program_ilc(), 0u);
}

TEST_F(SITest, MonitorCallEvents) {
    ONLY_AT_LEVELS(LEVEL_2);
    EXPECT_EQ(execute("AF10 6000"), 6);  // class 16

    set_psw(CODE);
    ASSERT_EQ(execute("AF03 6123"), 0);  // mask bit off: nothing

    set_psw(CODE);
    cpu.cr[8] = 0x1000;  // monitor mask of class 3
    EXPECT_EQ(execute("AF03 6123"), 64);
    EXPECT_EQ(peek16(148), 0x0003u);
    EXPECT_EQ(peek64(176), DATA + 0x123u);
}

class MonitorGateTest : public SITest {
protected:
    static constexpr addr_t STACK = 0x5000;
    void SetUp() override {
        SITest::SetUp();
        add_page(STACK);
        cpu.gr[0] = 0xFFFFFFFF00000000ull | MONITOR_GATE_VALUE;
        cpu.gr[9] = 0x3000;  // supervisor entry point
    }
};

TEST_F(MonitorGateTest, EntersTheSupervisorThroughTheLinkageStack) {
    ONLY_AT_LEVELS(LEVEL_2);
    lstack_section s = build_lstack_section(STACK, 296 * 2);
    make_lstack_current(s);
    set_psw(CODE, AMODE_31, 8, PSW_PROBLEM_STATE);
    ASSERT_EQ(execute("AF0E 9000"), 0);
    EXPECT_EQ(cpu.psw.address, 0x3000u);
    EXPECT_EQ(cpu.psw.word0 & (PSW_KEY_MASK | PSW_PROBLEM_STATE | PSW_ASC_MASK), 0u);
    EXPECT_EQ(cpu.psw.asc, 0);
    auto descriptor = read_descriptor(cpu.cr[15]);
    EXPECT_EQ(descriptor[0] & 0x7F, 0x0D);  // a program-call state entry
    auto entry = read_lstack_entry(current_lstack_entry());
    EXPECT_EQ(load_be32(entry.data() + 148), 0u);  // PC number 0
    // The stacked PSW is the caller's: problem state, key 8, returning after the MC.
    EXPECT_EQ(load_be32(entry.data() + 136) & PSW_PROBLEM_STATE, PSW_PROBLEM_STATE);
    EXPECT_EQ(load_be64(entry.data() + 168), CODE + 4);
}

TEST_F(MonitorGateTest, ZeroAddressOnlyChangesState) {
    lstack_section s = build_lstack_section(STACK, 296);
    make_lstack_current(s);
    set_psw(CODE, AMODE_31, 8, PSW_PROBLEM_STATE);
    ASSERT_EQ(execute("AF0E 0000"), 0);
    EXPECT_EQ(cpu.psw.cc, 3);
    EXPECT_EQ(cpu.psw.address, CODE + 4);
    EXPECT_EQ(cpu.psw.word0 & (PSW_KEY_MASK | PSW_PROBLEM_STATE), 0u);
    EXPECT_EQ(cpu.cr[15], reg_image(s.descriptor));  // nothing pushed
}

TEST_F(MonitorGateTest, FailuresChangeNothing) {
    lstack_section s = build_lstack_section(STACK, 0);  // full, no next section
    make_lstack_current(s);
    set_psw(CODE, AMODE_31, 8, PSW_PROBLEM_STATE);
    EXPECT_EQ(execute("AF0E 9000"), 48);
    EXPECT_EQ(old_psw_word0(PSW_CLASS_PROGRAM) & PSW_PROBLEM_STATE, PSW_PROBLEM_STATE);
    EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), CODE);  // stack-full nullifies

    set_psw(CODE, AMODE_31, 8, PSW_PROBLEM_STATE | 0x8000);  // secondary space
    EXPECT_EQ(execute("AF0E 9000"), 19);

    // Another value in register 0 is an ordinary monitor call of class 14.
    set_psw(CODE, AMODE_31, 8, PSW_PROBLEM_STATE);
    cpu.gr[0] = 1;
    cpu.cr[8] = 0x0002;
    EXPECT_EQ(execute("AF0E 9000"), 64);
}

TEST_F(SITest, KeyInstructions) {
    problem_state();
    EXPECT_EQ(execute("B20B 0000"), 2);  // IPK without extraction authority
    problem_state();
    cpu.cr[0] = 0x08000000;
    cpu.gr[2] = 0x1234567812345678ull;
    ASSERT_EQ(execute("B20B 0000"), 0);
    EXPECT_EQ(cpu.gr[2], reg_image(0x1234567812345680ull));

    problem_state();
    cpu.cr[3] = 0;
    EXPECT_EQ(execute("B20A 0090"), 2);  // SPKA key 9 without its mask bit
    problem_state();
    cpu.cr[3] = 0x00400000;  // key 9
    ASSERT_EQ(execute("B20A 0090"), 0);
    EXPECT_EQ((cpu.psw.word0 & PSW_KEY_MASK) >> 20, 9u);
    set_psw(CODE);
    cpu.gr[5] = 0x30;
    ASSERT_EQ(execute("B20A 5000"), 0);  // key from the base register
    EXPECT_EQ((cpu.psw.word0 & PSW_KEY_MASK) >> 20, 3u);
}

TEST_F(SITest, SetAddressSpaceControl) {
    EXPECT_EQ(execute("B219 0000"), 19);  // secondary-space control off
    struct {
        const char *hex;
        bool problem;
        int code;
        int asc;
    } cases[] = {
        {"B219 0100", false, 0, 2},
        // No access-register mode at level 0: SAC to it is a special-operation exception.
        {"B219 0200", false, ARCH_LEVEL == 0 ? 19 : 0, ARCH_LEVEL == 0 ? -1 : 1},
        {"B279 0300", false, 0, 3},
        {"B219 0000", true, 0, 0},
        {"B219 0300", true, 2, -1},
        {"B219 0400", false, 6, -1},
        {"B279 0F00", false, 6, -1},
    };
    for (auto &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.hex);
        set_psw(CODE, AMODE_31, 0, c.problem ? PSW_PROBLEM_STATE : 0);
        cpu.cr[0] = 0x04000000;
        ASSERT_EQ(execute(c.hex), c.code);
        if (c.asc >= 0) {
            EXPECT_EQ(cpu.psw.asc, c.asc);
            EXPECT_EQ((cpu.psw.word0 & PSW_ASC_MASK) >> 14, unsigned(c.asc));
        }
    }
}

TEST_F(SITest, FloatingPointControl) {
    poke32(DATA, 0x80000002);
    EXPECT_EQ(execute("B29D 6000"), 7);  // AFP-register control off: data exception, DXC 2
    EXPECT_EQ(peek8(LC_DATA_EXCEPTION_CODE + 3), 2u);

    set_psw(CODE);
    cpu.cr[0] = CR0_AFP_REGISTERS;
    ASSERT_EQ(execute("B29D 6000"), 0);  // LFPC
    EXPECT_EQ(cpu.fpc, 0x80000002u);
    ASSERT_EQ(execute("B299 0003"), 0);  // SRNM
    EXPECT_EQ(cpu.fpc, 0x80000003u);
    ASSERT_EQ(execute("B29C 6010"), 0);  // STFPC
    EXPECT_EQ(peek32(DATA + 0x10), 0x80000003u);
    poke32(DATA, 0x00000004);
    EXPECT_EQ(execute("B29D 6000"), 6);  // reserved bit
}

int64_t fixed_seconds = 1000;
int fixed_clock(int64_t *seconds, int64_t *microseconds) {
    *seconds = fixed_seconds;
    *microseconds = 5;
    return 0;
}

TEST_F(SITest, Clocks) {
    clock_set_source(fixed_clock);
    uint64_t tod = (uint64_t(fixed_seconds) * 1000000 + 5 + TOD_EPOCH_MICROSECONDS) << 12;
    cpu.psw.cc = 3;
    ASSERT_EQ(execute("B27C 6000"), 0);  // STCKF: as read
    ASSERT_EQ(execute("B27C 6008"), 0);
    EXPECT_EQ(peek64(DATA), tod);
    EXPECT_EQ(peek64(DATA + 8), tod);
    EXPECT_EQ(cpu.psw.cc, 0);
    ASSERT_EQ(execute("B205 6010"), 0);  // STCK: strictly increasing
    ASSERT_EQ(execute("B205 6018"), 0);
    EXPECT_GT(peek64(DATA + 0x18), peek64(DATA + 0x10));

    load(DATA + 0x20, "FFFFFFFFFFFFFFFF FFFFFFFFFFFFFFFF");
    ASSERT_EQ(execute("B278 6020"), 0);  // STCKE
    auto bytes = peek(DATA + 0x20, 16);
    EXPECT_EQ(bytes[0], 0);
    for (int i = 9; i < 16; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_GT(load_be64(bytes.data() + 1), peek64(DATA + 0x18));

    load(DATA + 0x30, "FFFFFFFFFFFFFFFF");
    ASSERT_EQ(execute("B206 6030"), 0);  // SCKC all ones: disarmed
    ASSERT_EQ(execute("B207 6038"), 0);  // STCKC
    EXPECT_EQ(peek64(DATA + 0x38), ~uint64_t(0));
    EXPECT_EQ(execute("B207 6034"), 6);
    set_psw(CODE);
    EXPECT_EQ(execute("B206 6034"), 6);
    problem_state();
    EXPECT_EQ(execute("B207 6038"), 2);
    problem_state();
    EXPECT_EQ(execute("B206 6038"), 2);
}

TEST_F(SITest, FacilityLists) {
    ONLY_AT_LEVELS(LEVEL_2);
    ASSERT_EQ(execute("B2B1 0000"), 0);  // STFL
    EXPECT_EQ(peek32(LC_FACILITY_LIST), 0xE100BED3u);
    problem_state();
    EXPECT_EQ(execute("B2B1 0000"), 2);

    problem_state();  // STFLE needs no privilege
    cpu.gr[0] = 0x12345678FFFFFFFFull;
    cpu.psw.cc = 3;
    ASSERT_EQ(execute("B2B0 6008"), 0);
    EXPECT_EQ(peek64(DATA + 8), 0xE100BED380400000ull);
    EXPECT_EQ(cpu.gr[0], reg_image(0x12345678FFFFFF00ull));
    EXPECT_EQ(cpu.psw.cc, 0);

    problem_state();
    cpu.gr[0] = 5;
    cpu.psw.cc = 3;
    EXPECT_EQ(execute("B2B0 6004"), 6);
    EXPECT_EQ(cpu.gr[0], reg_image(5u));
    EXPECT_EQ(old_psw_cc(), 3u);

    set_psw(CODE);
    cpu.gr[8] = MISSING;
    cpu.psw.cc = 3;
    EXPECT_TRUE(is_translation_exception(execute("B2B0 8000")));
    EXPECT_EQ(old_psw_cc(), 3u);  // the cc is set only after the store
}

TEST_F(SITest, CompareAndFormCodeword) {
    ONLY_AT_LEVELS(LEVEL_2);
    // Index already above the limit: cc 0 and register 3 with the leftmost bit into register 2.
    cpu.gr[2] = 0xAAAAAAAA00000010ull;
    cpu.gr[3] = 0x1111111100002000ull;
    ASSERT_EQ(execute("B21A 0008"), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    EXPECT_EQ(cpu.gr[2], reg_image(0xAAAAAAAA80002000ull));

    load(DATA, "0001 0002 0003");
    load(DATA + 0x100, "0001 0002 0005");
    struct {
        const char *hex;
        int cc;
        uint32_t r2;
        bool exchanged;
    } cases[] = {
        {"B21A 0004", 1, 0x0006FFFA, false},  // operand control 0, first low: complement of B
        {"B21A 0005", 2, 0x00060003, true},   // operand control 1, first low: A, exchanged
    };
    for (auto &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.hex);
        set_psw(CODE);
        cpu.gr[1] = DATA;
        cpu.gr[2] = 0;
        cpu.gr[3] = DATA + 0x100;
        ASSERT_EQ(execute(c.hex), 0);
        EXPECT_EQ(cpu.psw.cc, c.cc);
        EXPECT_EQ(uint32_t(cpu.gr[2]), c.r2);
        EXPECT_EQ(uint32_t(cpu.gr[1]), c.exchanged ? DATA + 0x100 : DATA);
    }

    // 64-bit mode compares six-byte units.
    load(DATA, "000000000001 000000000009");
    load(DATA + 0x100, "000000000001 000000000002");
    set_psw(CODE, AMODE_64);
    cpu.gr[1] = DATA;
    cpu.gr[2] = 0;
    cpu.gr[3] = DATA + 0x100;
    ASSERT_EQ(execute("B21A 0007"), 0);  // operand control 1, first high: B
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(cpu.gr[2], reg_image(0x000C000000000002ull));

    set_psw(CODE);
    cpu.gr[1] = DATA + 1;
    EXPECT_EQ(execute("B21A 0004"), 6);
}

TEST_F(SITest, ResumeProgram) {
    ONLY_AT_LEVELS(LEVEL_2);
    // List at the operand 0(6): flags 0, PSW field at +16, access register at +32, general
    // register at +36. Registers 6 are loaded from it.
    load(DATA, "0000 0010 0020 0024 0000000000000000");
    load(DATA + 0x10, "00006F00 80012346");  // asc 01, cc 2, program mask F, 31-bit, 12346
    load(DATA + 0x20, "00000002 CAFEBABE");
    set_psw(CODE, AMODE_24, 8, PSW_PROBLEM_STATE);
    cpu.gr[6] = 0x5555555500000000ull | DATA;
    ASSERT_EQ(execute("B277 6000"), 0);
    EXPECT_EQ(cpu.psw.address, 0x12346u);
    EXPECT_EQ(cpu.psw.amode, AMODE_31);
    EXPECT_EQ(cpu.psw.address_mask, 0x7FFFFFFFu);
    EXPECT_EQ(cpu.psw.cc, 2);
    EXPECT_EQ(cpu.psw.asc, 1);
    EXPECT_EQ(cpu.psw.word0 & (PSW_PROGRAM_MASK | PSW_ASC_MASK | PSW_PROBLEM_STATE | PSW_KEY_MASK),
              0x00800000u | PSW_PROBLEM_STATE | 0x4000 | 0xF00);
    EXPECT_EQ(cpu.ar[6], 2u);
    EXPECT_EQ(cpu.gr[6], reg_image(0x55555555CAFEBABEull));

    // A 16-byte PSW field in 64-bit mode with a 64-bit general register as a doubleword.
    load(DATA, "0006 0010 0020 0024");
    load(DATA + 0x10, "00000001 80000000 0000000123456780");
    load(DATA + 0x20, "00000000 01234567 89ABCDEF");
    set_psw(CODE);
    cpu.gr[6] = DATA;
    ASSERT_EQ(execute("B277 6000"), 0);
    EXPECT_EQ(cpu.psw.amode, AMODE_64);
    EXPECT_EQ(cpu.psw.address, 0x123456780ull);
    EXPECT_EQ(cpu.gr[6], reg_image(0x0123456789ABCDEFull));
    EXPECT_EQ(cpu.psw.asc, 0);

    // Flags 3: the high word of the register from the fifth offset.
    load(DATA, "0003 0010 0020 0024 0028");
    load(DATA + 0x10, "00000000 00FFFFFE");
    load(DATA + 0x20, "00000000 89ABCDEF 01234567");
    set_psw(CODE);
    cpu.gr[6] = DATA;
    ASSERT_EQ(execute("B277 6000"), 0);
    EXPECT_EQ(cpu.psw.amode, AMODE_24);
    EXPECT_EQ(cpu.psw.address, 0xFFFFFEu);
    EXPECT_EQ(cpu.gr[6], reg_image(0x0123456789ABCDEFull));

    struct {
        const char *list;
        const char *psw;
    } bad[] = {
        {"0008 0010 0020 0024", "00000000 80012346"},                   // flags 8
        {"0000 0010 0020 0024", "00000000 80012347"},                   // odd address
        {"0000 0010 0020 0024", "00000000 01000000"},                   // 24-bit, too high
        {"0004 0010 0020 0024", "00000001 00000000 0000000000001000"},  // EA without BA
        {"0004 0010 0020 0024", "00000000 80000000 0000000080000000"},  // 31-bit, too high
    };
    for (auto &c : bad) {
        SCOPED_TRACE(c.psw);
        load(DATA, c.list);
        load(DATA + 0x10, c.psw);
        set_psw(CODE);
        cpu.gr[6] = DATA;
        cpu.gr[7] = 7;
        EXPECT_EQ(execute("B277 6000"), 6);
        EXPECT_EQ(cpu.gr[6], reg_image(DATA));
    }
}

}  // namespace
