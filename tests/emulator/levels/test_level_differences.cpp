// What zem2, zem1 and zem0 do differently. This one source is built once per architecture level
// on the bare machine of that level; every case states its result at each level, indexed by
// ARCH_LEVEL.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "emulator/cpu/linkage_stack.h"
#include "emulator/cpu/storage_manager.h"
#include "emulator/fp/fp_instructions.h"
#include "tests/emulator/cpu/instruction_test.h"
#include "tests/emulator/cpu/lstack_builder.h"

namespace {

// A value by level: {level 0, level 1, level 2}.
template <typename T>
T at_this_level(const T (&values)[3]) {
    return values[ARCH_LEVEL];
}

constexpr reg_t CR0_SECONDARY_SPACE_CONTROL = 0x04000000;  // bit 37 (bit 5 at levels 1 and 0)

// The bare machine with the floating-point rows as well.
class LevelTest : public InstructionTest {
protected:
    void SetUp() override {
        InstructionTest::SetUp();
        build_instruction_tables(nullptr, 0, fp_instruction_groups, fp_instruction_group_count);
    }
};

// ---- Instructions: the program-interruption code of one instruction at each level (0: none).

struct LevelCase {
    const char *name;
    const char *hex;
    uint32_t gr0;         // general register 0 (PLO's function code)
    uint32_t word0_bits;  // extra PSW bits (problem state)
    reg_t cr0;            // control register 0
    int code[3];          // by level 0, 1, 2
};

const LevelCase level_cases[] = {
    // Level-2-only slots are operation exceptions below level 2; their neighbours work everywhere.
    {"LgIsLevel2Only", "E310 2000 0004", 0, 0, 0, {1, 1, 0}},
    {"LrvAtEveryLevel", "E310 2000 001E", 0, 0, 0, {0, 0, 0}},
    {"LghiIsLevel2Only", "A719 0005", 0, 0, 0, {1, 1, 0}},
    {"LhiAtEveryLevel", "A718 0005", 0, 0, 0, {0, 0, 0}},
    {"AfiIsLevel2Only", "C219 0000 0003", 0, 0, 0, {1, 1, 0}},
    {"LarlAtEveryLevel", "C010 0000 0000", 0, 0, 0, {0, 0, 0}},
    {"Sam64IsLevel2Only", "010E", 0, 0, 0, {1, 1, 0}},
    {"LpsweIsLevel2Only", "B2B2 2000", 0, PSW_PROBLEM_STATE, 0, {1, 1, 2}},
    {"AgfrIsLevel2Only", "B918 0012", 0, 0, 0, {1, 1, 0}},
    // Floating point: the 64-bit register moves and the long-displacement forms are level 2 only.
    {"LdgrIsLevel2Only", "B3C1 0002", 0, 0, CR0_AFP_REGISTERS, {1, 1, 0}},
    {"LeyIsLevel2Only", "ED00 5000 0064", 0, 0, CR0_AFP_REGISTERS, {1, 1, 0}},
    {"LeAtEveryLevel", "7800 5000", 0, 0, CR0_AFP_REGISTERS, {0, 0, 0}},
    // SAC to access-register mode: a special operation at level 0 only; needs the secondary-space
    // control, which the test sets (the nucleus does not).
    {"SacToAccessRegisterMode", "B219 0200", 0, 0, CR0_SECONDARY_SPACE_CONTROL, {19, 0, 0}},
    {"SacToSecondaryMode", "B219 0100", 0, 0, CR0_SECONDARY_SPACE_CONTROL, {0, 0, 0}},
    {"SacWithoutTheControl", "B219 0200", 0, 0, 0, {19, 19, 19}},
    // PERFORM LOCKED OPERATION: the 64-bit register functions (2, 3, 6, 7 ...) are level 2 only.
    {"PloCompareAndLoad32", "EE24 5000 5100", 0, 0, 0, {0, 0, 0}},
    {"PloCompareAndLoad64InList", "EE24 5000 5100", 1, 0, 0, {0, 0, 0}},
    {"PloCompareAndLoad64Registers", "EE24 5000 5100", 2, 0, 0, {6, 6, 0}},
    {"PloCompareAndSwap128", "EE24 5000 5100", 7, 0, 0, {6, 6, 0}},
};

class LevelCodes : public LevelTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelCodes, ProgramInterruptionCodeByLevel) {
    const LevelCase &c = GetParam();
    set_psw(CODE, AMODE_31, 0, c.word0_bits);
    cpu.cr[0] = c.cr0;
    cpu.gr[0] = c.gr0;
    cpu.gr[5] = DATA;
    int code = execute(c.hex);
    EXPECT_EQ(code, at_this_level(c.code));
    if (code == 1) {
        // The operation exception's old PSW (8 bytes at 40 with bit 12 on below level 2) points
        // past the instruction.
        EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), CODE + program_ilc());
        const uint32_t bit12[3] = {PSW_BIT12, PSW_BIT12, 0};
        EXPECT_EQ(old_psw_word0(PSW_CLASS_PROGRAM) & PSW_BIT12, at_this_level(bit12));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LevelCodes, ::testing::ValuesIn(level_cases),
                         [](const ::testing::TestParamInfo<LevelCase> &info) { return info.param.name; });

TEST_F(LevelTest, PloTestBitReportsTheFunctionsOfTheLevel) {
    const struct {
        uint32_t code;
        unsigned cc[3];
    } functions[] = {{0, {0, 0, 0}},  {1, {0, 0, 0}},  {2, {3, 3, 0}},  {3, {3, 3, 0}},
                     {20, {0, 0, 0}}, {21, {0, 0, 0}}, {22, {3, 3, 0}}, {23, {3, 3, 0}}};
    for (const auto &f : functions) {
        set_psw(CODE);
        cpu.gr[0] = 0x100 | f.code;
        cpu.gr[5] = DATA;
        ASSERT_EQ(execute("EE24 5000 5100"), 0);
        EXPECT_EQ(cpu.psw.cc, at_this_level(f.cc)) << "function " << f.code;
    }
}

// EXTRACT PSW: below level 2, R2 gets the second word of the 8-byte PSW (the addressing-mode bit
// and the instruction address); at level 2 the 16-byte PSW's second word (the mode bit alone).
TEST_F(LevelTest, EpswSecondWordIn24And31BitMode) {
    const struct {
        uint32_t amode;
        uint32_t word1[3];
    } modes[] = {{AMODE_24, {CODE + 4, CODE + 4, 0}},
                 {AMODE_31, {0x80000000 | (CODE + 4), 0x80000000 | (CODE + 4), 0x80000000}}};
    for (const auto &m : modes) {
        set_psw(CODE, m.amode);
        cpu.psw.cc = 2;
        ASSERT_EQ(execute("B98D 0012"), 0);
        EXPECT_EQ(uint32_t(cpu.gr[2]), at_this_level(m.word1));
        const uint32_t bit12[3] = {PSW_BIT12, PSW_BIT12, 0};
        EXPECT_EQ(uint32_t(cpu.gr[1]) & (PSW_BIT12 | PSW_CC_MASK), at_this_level(bit12) | 0x2000u);
    }
}

// Registers are 32 bits below level 2: a load leaves nothing above them, at level 2 it keeps the
// high half.
TEST_F(LevelTest, RegisterWidth) {
    cpu.gr[1] = reg_t(~uint64_t{0});
    ASSERT_EQ(execute("A718 0005"), 0);  // LHI 1,5
    const uint64_t value[3] = {5, 5, 0xFFFFFFFF00000005ULL};
    EXPECT_EQ(uint64_t(cpu.gr[1]), at_this_level(value));
    EXPECT_EQ(sizeof(reg_t), at_this_level<size_t>({4, 4, 8}));
}

// MH keeps the low 32 bits of the product without overflow or condition code; SLA keeps the sign
// and reports the overflow. The same results at every level.
TEST_F(LevelTest, MultiplyHalfwordAndShiftLeftArithmetic) {
    poke(DATA, {0x00, 0x04});
    cpu.gr[2] = DATA;
    cpu.gr[1] = 0x40000001;
    fixed_overflow_mask(true);
    cpu.psw.cc = 1;
    ASSERT_EQ(execute("4C10 2000"), 0);  // MH 1,0(,2) with R2 = 0: the halfword at DATA
    EXPECT_EQ(uint32_t(cpu.gr[1]), 4u);
    EXPECT_EQ(cpu.psw.cc, 1u);

    cpu.gr[1] = 0xC0000001;              // shifting out a one under a minus sign: no overflow
    ASSERT_EQ(execute("8B10 0001"), 0);  // SLA 1,1
    EXPECT_EQ(uint32_t(cpu.gr[1]), 0x80000002u);
    EXPECT_EQ(cpu.psw.cc, 1u);
    cpu.gr[1] = 0x40000001;
    EXPECT_EQ(execute("8B10 0001"), 8);  // a bit unlike the sign shifted out
    EXPECT_EQ(old_psw_cc(), 3u);
}

TEST_F(LevelTest, InsertAddressSpaceControl) {
    set_psw(CODE, AMODE_31, 8, PSW_PROBLEM_STATE);
    EXPECT_EQ(execute("B224 0010"), 2);                      // problem state without the extraction-authority control
    set_psw(CODE, AMODE_31, 8, PSW_PROBLEM_STATE | 0x8000);  // secondary-space mode
    cpu.cr[0] = CR0_EXTRACTION_AUTHORITY;
    cpu.gr[1] = 0xFFFFFFFF;
    ASSERT_EQ(execute("B224 0010"), 0);
    EXPECT_EQ(uint32_t(cpu.gr[1]), 0xFFFF01FFu);
    EXPECT_EQ(cpu.psw.cc, 1u);
}

// A missing page below the end of its GETMAIN region (rounded up to 1 MB) is a page-translation
// exception, above it a segment-translation exception, at every level; the translation-exception
// identification is 8 bytes at 168 at level 2 and 4 bytes at 144 below.
TEST_F(LevelTest, MissingPageRule) {
    storage_manager.below.next_free = 0x00234000;  // region end rounded up: 0x00300000
    const struct {
        addr_t address;
        int code;
    } pages[] = {{0x002FF000, 17}, {0x00300000, 16}, {0x00500000, 16}};
    for (const auto &p : pages) {
        set_psw(CODE);
        cpu.gr[2] = p.address;
        EXPECT_EQ(execute("5810 2000"), p.code) << std::hex << p.address;  // L 1,0(,2)
        EXPECT_EQ(translation_exception_id() & ~uint64_t{0xFFF}, uint64_t(p.address)) << std::hex << p.address;
    }
}

// The 8-byte PSW that LPSW loads needs bit 12 at every level.
TEST_F(LevelTest, EightBytePsw) {
    cpu.gr[2] = DATA;
    poke32(DATA, 0x00080000);  // bit 12: valid
    poke32(DATA + 4, 0x80000000 | 0x1100);
    poke32(DATA + 8, 0x00000000);  // bit 12 off: specification exception
    poke32(DATA + 12, 0x80000000 | 0x1100);
    ASSERT_EQ(execute("8200 2000"), 0);
    EXPECT_EQ(uint64_t(cpu.psw.address), 0x1100u);
    set_psw(CODE);
    EXPECT_EQ(execute("8200 2008"), 6);
}

// The linkage stack moves to a next section whose header offers room for one state entry: 168
// bytes below level 2, 296 at level 2.
TEST_F(LevelTest, NextSectionNeedsRoomForOneStateEntryOfTheLevel) {
    constexpr addr_t stack_area = 0x10000;
    add_pages(stack_area, 0x2000);
    for (uint32_t room : {168u, 296u}) {
        set_psw(CODE);
        lstack_section a = build_lstack_section(stack_area, 0, 1);
        lstack_section b = build_lstack_section(stack_area + 0x1000, room, 2);
        link_lstack_sections(a, b);
        make_lstack_current(a);
        int code = execute("B240 0000");  // BAKR 0,0
        EXPECT_EQ(code, room >= lstack_entry_size ? 0 : 50) << room;
        if (code == 0) {
            EXPECT_EQ(uint64_t(cpu.cr[15]), b.descriptor + lstack_entry_size) << room;
        }
    }
    EXPECT_EQ(lstack_entry_size, at_this_level<uint32_t>({168, 168, 296}));
}

// The report of a disabled wait shows the PSW in the form of the level.
TEST_F(LevelTest, HardWaitReportShowsThePswOfTheLevel) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(execute("0000"), 1);  // the program new PSW is a disabled wait
    std::string out = ::testing::internal::GetCapturedStderr();
    const char *line[3] = {"Hard wait entered, PSW: 000A0000 80000F03\n", "Hard wait entered, PSW: 000A0000 80000F03\n",
                           "Hard wait entered, PSW: 0002000180000000 0000000000000F03\n"};
    EXPECT_NE(out.find(at_this_level(line)), std::string::npos) << out;
}

}  // namespace
