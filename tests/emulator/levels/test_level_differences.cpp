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
        build_instruction_tables(fp_instruction_groups, fp_instruction_group_count);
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
    poke32(DATA + 8, 0x00000000);  // bit 12 off: program-interruption code 6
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

// ---- Dispatch: the general-instruction slots, and those of them that only level 2 has. (SIGNAL
// PROCESSOR is a row of the system's services, outside the bare machine.)

struct SlotCase {
    const char *opcode;  // "05" primary, "B905" a member of group B9
    const char *mnemonic;
    bool level2_only;
};

const SlotCase slot_cases[] = {
    {"04", "SPM", false},     {"05", "BALR", false},    {"06", "BCTR", false},    {"07", "BCR", false},
    {"0A", "SVC", false},     {"0B", "BSM", false},     {"0C", "BASSM", false},   {"0D", "BASR", false},
    {"0E", "MVCL", false},    {"0F", "CLCL", false},    {"10", "LPR", false},     {"11", "LNR", false},
    {"12", "LTR", false},     {"13", "LCR", false},     {"14", "NR", false},      {"15", "CLR", false},
    {"16", "OR", false},      {"17", "XR", false},      {"18", "LR", false},      {"19", "CR", false},
    {"1A", "AR", false},      {"1B", "SR", false},      {"1C", "MR", false},      {"1D", "DR", false},
    {"1E", "ALR", false},     {"1F", "SLR", false},     {"20", "LPDR", false},    {"21", "LNDR", false},
    {"22", "LTDR", false},    {"23", "LCDR", false},    {"24", "HDR", false},     {"25", "LRDR", false},
    {"26", "MXR", false},     {"27", "MXDR", false},    {"28", "LDR", false},     {"29", "CDR", false},
    {"2A", "ADR", false},     {"2B", "SDR", false},     {"2C", "MDR", false},     {"2D", "DDR", false},
    {"2E", "AWR", false},     {"2F", "SWR", false},     {"30", "LPER", false},    {"31", "LNER", false},
    {"32", "LTER", false},    {"33", "LCER", false},    {"34", "HER", false},     {"35", "LRER", false},
    {"36", "AXR", false},     {"37", "SXR", false},     {"38", "LER", false},     {"39", "CER", false},
    {"3A", "AER", false},     {"3B", "SER", false},     {"3C", "MER", false},     {"3D", "DER", false},
    {"3E", "AUR", false},     {"3F", "SUR", false},     {"40", "STH", false},     {"41", "LA", false},
    {"42", "STC", false},     {"43", "IC", false},      {"44", "EX", false},      {"45", "BAL", false},
    {"46", "BCT", false},     {"47", "BC", false},      {"48", "LH", false},      {"49", "CH", false},
    {"4A", "AH", false},      {"4B", "SH", false},      {"4C", "MH", false},      {"4D", "BAS", false},
    {"4E", "CVD", false},     {"4F", "CVB", false},     {"50", "ST", false},      {"51", "LAE", false},
    {"54", "N", false},       {"55", "CL", false},      {"56", "O", false},       {"57", "X", false},
    {"58", "L", false},       {"59", "C", false},       {"5A", "A", false},       {"5B", "S", false},
    {"5C", "M", false},       {"5D", "D", false},       {"5E", "AL", false},      {"5F", "SL", false},
    {"60", "STD", false},     {"67", "MXD", false},     {"68", "LD", false},      {"69", "CD", false},
    {"6A", "AD", false},      {"6B", "SD", false},      {"6C", "MD", false},      {"6D", "DD", false},
    {"6E", "AW", false},      {"6F", "SW", false},      {"70", "STE", false},     {"71", "MS", false},
    {"78", "LE", false},      {"79", "CE", false},      {"7A", "AE", false},      {"7B", "SE", false},
    {"7C", "ME", false},      {"7D", "DE", false},      {"7E", "AU", false},      {"7F", "SU", false},
    {"80", "SSM", false},     {"82", "LPSW", false},    {"84", "BRXH", false},    {"85", "BRXLE", false},
    {"86", "BXH", false},     {"87", "BXLE", false},    {"88", "SRL", false},     {"89", "SLL", false},
    {"8A", "SRA", false},     {"8B", "SLA", false},     {"8C", "SRDL", false},    {"8D", "SLDL", false},
    {"8E", "SRDA", false},    {"8F", "SLDA", false},    {"90", "STM", false},     {"91", "TM", false},
    {"92", "MVI", false},     {"93", "TS", false},      {"94", "NI", false},      {"95", "CLI", false},
    {"96", "OI", false},      {"97", "XI", false},      {"98", "LM", false},      {"9A", "LAM", false},
    {"9B", "STAM", false},    {"A8", "MVCLE", false},   {"A9", "CLCLE", false},   {"AC", "STNSM", false},
    {"AD", "STOSM", false},   {"AF", "MC", false},      {"B6", "STCTL", false},   {"B7", "LCTL", false},
    {"BA", "CS", false},      {"BB", "CDS", false},     {"BD", "CLM", false},     {"BE", "STCM", false},
    {"BF", "ICM", false},     {"D0", "TRTR", false},    {"D1", "MVN", false},     {"D2", "MVC", false},
    {"D3", "MVZ", false},     {"D4", "NC", false},      {"D5", "CLC", false},     {"D6", "OC", false},
    {"D7", "XC", false},      {"DC", "TR", false},      {"DD", "TRT", false},     {"DE", "ED", false},
    {"DF", "EDMK", false},    {"E1", "PKU", false},     {"E2", "UNPKU", false},   {"E8", "MVCIN", false},
    {"E9", "PKA", false},     {"EA", "UNPKA", false},   {"EE", "PLO", false},     {"EF", "LMD", true},
    {"F0", "SRP", false},     {"F1", "MVO", false},     {"F2", "PACK", false},    {"F3", "UNPK", false},
    {"F8", "ZAP", false},     {"F9", "CP", false},      {"FA", "AP", false},      {"FB", "SP", false},
    {"FC", "MP", false},      {"FD", "DP", false},      {"B205", "STCK", false},  {"B206", "SCKC", false},
    {"B207", "STCKC", false}, {"B20A", "SPKA", false},  {"B20B", "IPK", false},   {"B218", "PC", false},
    {"B219", "SAC", false},   {"B21A", "CFC", false},   {"B222", "IPM", false},   {"B223", "IVSK", false},
    {"B224", "IAC", false},   {"B225", "SSAR", false},  {"B226", "EPAR", false},  {"B227", "ESAR", false},
    {"B228", "PT", false},    {"B22D", "DXR", false},   {"B240", "BAKR", false},  {"B241", "CKSM", false},
    {"B243", "MADS", false},  {"B244", "SQDR", false},  {"B245", "SQER", false},  {"B247", "MSTA", false},
    {"B249", "EREG", false},  {"B24A", "ESTA", false},  {"B24C", "TAR", false},   {"B24D", "CPYA", false},
    {"B24E", "SAR", false},   {"B24F", "EAR", false},   {"B252", "MSR", false},   {"B254", "MVPG", false},
    {"B255", "MVST", false},  {"B257", "CUSE", false},  {"B25D", "CLST", false},  {"B25E", "SRST", false},
    {"B277", "RP", false},    {"B278", "STCKE", false}, {"B279", "SACF", false},  {"B27C", "STCKF", false},
    {"B280", "LGND", false},  {"B281", "LGNE", false},  {"B282", "EXPD", false},  {"B283", "EXPE", false},
    {"B284", "LGCD", false},  {"B285", "LGCE", false},  {"B286", "POWD", false},  {"B287", "POWE", false},
    {"B288", "SIND", false},  {"B289", "SINE", false},  {"B28A", "COSD", false},  {"B28B", "COSE", false},
    {"B294", "ATND", false},  {"B295", "ATNE", false},  {"B299", "SRNM", false},  {"B29C", "STFPC", false},
    {"B29D", "LFPC", false},  {"B2A5", "TRE", false},   {"B2A6", "CU21", false},  {"B2A7", "CU12", false},
    {"B2B0", "STFLE", false}, {"B2B1", "STFL", false},  {"B2B2", "LPSWE", true},  {"B900", "LPGR", true},
    {"B901", "LNGR", true},   {"B902", "LTGR", true},   {"B903", "LCGR", true},   {"B904", "LGR", true},
    {"B906", "LGBR", true},   {"B907", "LGHR", true},   {"B908", "AGR", true},    {"B909", "SGR", true},
    {"B90A", "ALGR", true},   {"B90B", "SLGR", true},   {"B90C", "MSGR", true},   {"B90D", "DSGR", true},
    {"B90E", "EREGG", false}, {"B90F", "LRVGR", true},  {"B910", "LPGFR", true},  {"B911", "LNGFR", true},
    {"B912", "LTGFR", true},  {"B913", "LCGFR", true},  {"B914", "LGFR", true},   {"B916", "LLGFR", true},
    {"B917", "LLGTR", true},  {"B918", "AGFR", true},   {"B919", "SGFR", true},   {"B91A", "ALGFR", true},
    {"B91B", "SLGFR", true},  {"B91C", "MSGFR", true},  {"B91D", "DSGFR", true},  {"B91F", "LRVR", false},
    {"B920", "CGR", true},    {"B921", "CLGR", true},   {"B926", "LBR", true},    {"B927", "LHR", true},
    {"B930", "CGFR", true},   {"B931", "CLGFR", true},  {"B946", "BCTGR", true},  {"B980", "NGR", true},
    {"B981", "OGR", true},    {"B982", "XGR", true},    {"B983", "FLOGR", true},  {"B984", "LLGCR", true},
    {"B985", "LLGHR", true},  {"B986", "MLGR", true},   {"B987", "DLGR", true},   {"B988", "ALCGR", true},
    {"B989", "SLBGR", true},  {"B98D", "EPSW", false},  {"B990", "TRTT", false},  {"B991", "TRTO", false},
    {"B992", "TROT", false},  {"B993", "TROO", false},  {"B994", "LLCR", true},   {"B995", "LLHR", true},
    {"B996", "MLR", false},   {"B997", "DLR", false},   {"B998", "ALCR", false},  {"B999", "SLBR", false},
    {"B99D", "ESEA", false},  {"B9B0", "CU14", false},  {"B9B1", "CU24", false},  {"B9B2", "CU41", false},
    {"B9B3", "CU42", false},  {"B9BE", "SRSTU", false}, {"E302", "LTG", true},    {"E304", "LG", true},
    {"E306", "CVBY", true},   {"E308", "AG", true},     {"E309", "SG", true},     {"E30A", "ALG", true},
    {"E30B", "SLG", true},    {"E30C", "MSG", true},    {"E30D", "DSG", true},    {"E30E", "CVBG", true},
    {"E30F", "LRVG", true},   {"E312", "LT", true},     {"E314", "LGF", true},    {"E315", "LGH", true},
    {"E316", "LLGF", true},   {"E317", "LLGT", true},   {"E318", "AGF", true},    {"E319", "SGF", true},
    {"E31A", "ALGF", true},   {"E31B", "SLGF", true},   {"E31C", "MSGF", true},   {"E31D", "DSGF", true},
    {"E31E", "LRV", false},   {"E31F", "LRVH", false},  {"E320", "CG", true},     {"E321", "CLG", true},
    {"E324", "STG", true},    {"E326", "CVDY", true},   {"E32E", "CVDG", true},   {"E32F", "STRVG", true},
    {"E330", "CGF", true},    {"E331", "CLGF", true},   {"E33E", "STRV", false},  {"E33F", "STRVH", false},
    {"E346", "BCTG", true},   {"E350", "STY", true},    {"E351", "MSY", true},    {"E354", "NY", true},
    {"E355", "CLY", true},    {"E356", "OY", true},     {"E357", "XY", true},     {"E358", "LY", true},
    {"E359", "CY", true},     {"E35A", "AY", true},     {"E35B", "SY", true},     {"E35E", "ALY", true},
    {"E35F", "SLY", true},    {"E370", "STHY", true},   {"E371", "LAY", true},    {"E372", "STCY", true},
    {"E373", "ICY", true},    {"E376", "LB", true},     {"E377", "LGB", true},    {"E378", "LHY", true},
    {"E379", "CHY", true},    {"E37A", "AHY", true},    {"E37B", "SHY", true},    {"E380", "NG", true},
    {"E381", "OG", true},     {"E382", "XG", true},     {"E386", "MLG", true},    {"E387", "DLG", true},
    {"E388", "ALCG", true},   {"E389", "SLBG", true},   {"E38E", "STPQ", true},   {"E38F", "LPQ", true},
    {"E390", "LLGC", true},   {"E391", "LLGH", true},   {"E394", "LLC", true},    {"E395", "LLH", true},
    {"E396", "ML", false},    {"E397", "DL", false},    {"E398", "ALC", false},   {"E399", "SLB", false},
    {"EB04", "LMG", true},    {"EB0A", "SRAG", true},   {"EB0B", "SLAG", true},   {"EB0C", "SRLG", true},
    {"EB0D", "SLLG", true},   {"EB14", "CSY", true},    {"EB1C", "RLLG", true},   {"EB1D", "RLL", false},
    {"EB20", "CLMH", true},   {"EB21", "CLMY", true},   {"EB24", "STMG", true},   {"EB25", "STCTG", true},
    {"EB26", "STMH", true},   {"EB2C", "STCMH", true},  {"EB2D", "STCMY", true},  {"EB2F", "LCTLG", true},
    {"EB30", "CSG", true},    {"EB31", "CDSY", true},   {"EB3E", "CDSG", true},   {"EB44", "BXHG", true},
    {"EB45", "BXLEG", true},  {"EB51", "TMY", true},    {"EB52", "MVIY", true},   {"EB54", "NIY", true},
    {"EB55", "CLIY", true},   {"EB56", "OIY", true},    {"EB57", "XIY", true},    {"EB80", "ICMH", true},
    {"EB81", "ICMY", true},   {"EB8E", "MVCLU", false}, {"EB8F", "CLCLU", false}, {"EB90", "STMY", true},
    {"EB96", "LMH", true},    {"EB98", "LMY", true},    {"EB9A", "LAMY", true},   {"EB9B", "STAMY", true},
    {"EBC0", "TP", false},
};

TEST_F(LevelTest, GeneralInstructionSlots) {
    for (const SlotCase &c : slot_cases) {
        SCOPED_TRACE(c.mnemonic);
        const std::string op = c.opcode;
        uint8_t bytes[6] = {uint8_t(std::stoul(op.substr(0, 2), nullptr, 16))};
        if (op.size() == 4) {
            for (size_t g = 0; g < opcode_group_count; g++) {
                const opcode_group &group = opcode_groups[g];
                if (group.opcode == bytes[0])
                    bytes[group.selector_byte] = uint8_t(std::stoul(op.substr(2, 2), nullptr, 16));
            }
        }
        const bool present = ARCH_LEVEL == 2 || !c.level2_only;
        EXPECT_EQ(&instruction_row_of(bytes) != &invalid_row, present);
        if (present) {
            EXPECT_STREQ(instruction_mnemonic(bytes).mnemonic, c.mnemonic);
        }
    }
}

}  // namespace
