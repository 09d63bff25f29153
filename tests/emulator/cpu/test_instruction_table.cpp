// The instruction table's builder: the opcode groups and their entries, the level gate, refused
// rows, the mnemonic look-up of group members, and the example of instruction_table.h.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/cpu/storage_operands.h"
#include "tests/emulator/cpu/bare_machine.h"

// The example's function handler.
static interpreter_exception_code op_lpsw(const decoded_instruction &) { return EXC_NONE; }

// Begin: the example of the header comment of instruction_table.h, compiled as written there.
// clang-format off
const instruction_row example_rows[] = {
    {0x1A, "AR", LEVELS_ALL, rr<int32_t, add<gr_low>>},
    {0xA70A, "AHI", LEVELS_ALL, ri<int16_t, add<gr_low>>},
    {0xB918, "AGFR", LEVEL_2, rre<int32_t, add<gr_whole>>},
    {0xE308, "AG", LEVEL_2, rxy<int64_t, add<gr_whole>>},
    {0x82, "LPSW", LEVELS_ALL, {FMT_SI, op_lpsw}, ENDS_BLOCK},
};
// A const object at namespace scope has internal linkage by default; extern makes the group
// visible to other translation units.
extern const instruction_group example_instructions{example_rows};
// clang-format on
// End of the example.

namespace {

constexpr interpreter_exception_code MARKER = 90;
// Gives rows a handler that is not null. The tests compare row pointers and do not run it.
interpreter_exception_code op_marker(const decoded_instruction &) { return MARKER; }

// A file that cannot be opened yields an empty text, which then fails the header test at its
// search for the first example line.
std::string text_of(const char *path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The code lines of a text with comment marks and runs of blanks folded away.
std::vector<std::string> code_lines(const std::string &text, bool comments_only) {
    // Only a line that begins with a comment mark counts as a comment; one with a comment after
    // code counts as code. Empty lines are dropped in both modes, so the layout of header and
    // source may differ in blanks and spacing but not in anything else.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        bool comment = line.compare(start, 2, "//") == 0;
        if (comment != comments_only) continue;
        if (comment) line = line.substr(start + 2);
        std::string folded;
        // A blank is kept only after a character that is not blank, which drops leading blanks and
        // shrinks runs to one. The loop below removes what is left at the end.
        for (char c : line)
            if (c != ' ' || (!folded.empty() && folded.back() != ' ')) folded.push_back(c);
        while (!folded.empty() && folded.back() == ' ') folded.pop_back();
        lines.push_back(folded);
    }
    return lines;
}

// A name of six letters fills the field and leaves no room for a terminating zero, hence the
// bounded length.
std::string mnemonic_of(const mnemonic_entry &entry) { return std::string(entry.mnemonic, strnlen(entry.mnemonic, 6)); }

// Rebuilds the tables from this group alone: slots that none of its rows fill then hold
// invalid_row, or null for a group opcode. Tests that do not call it work on the tables as the
// fixture set them up.
void build_from(const instruction_group &group) {
    const instruction_group *groups[] = {&group};
    build_instruction_tables_from(groups, 1);
}

class InstructionTableTest : public BareMachine {};

TEST_F(InstructionTableTest, HeaderExampleIsTheCompiledExample) {
    std::string here = __FILE__;
    // The path the compiler was given leads to the source tree, so both files must still be
    // readable from there when the test runs.
    std::string root = here.substr(0, here.rfind("tests/emulator/cpu/"));
    std::vector<std::string> header = code_lines(text_of((root + "emulator/cpu/instruction_table.h").c_str()), true);
    std::string source = text_of(__FILE__);
    // The search finds the marker near the top of the file first, not the literal on this line.
    // Text starts after the marker's line end, so the marker itself is not part of the example.
    size_t begin = source.find("\n", source.find("// Begin: the example")) + 1;
    std::vector<std::string> example =
        code_lines(source.substr(begin, source.find("// End of the example") - begin), false);
    ASSERT_FALSE(example.empty());
    // The example must stand in the header as one unbroken run of lines. The size check below
    // keeps the end of the compared range inside the header's lines.
    auto first = std::find(header.begin(), header.end(), example.front());
    ASSERT_NE(first, header.end()) << example.front();
    ASSERT_GE(size_t(header.end() - first), example.size());
    EXPECT_EQ(std::vector<std::string>(first, first + example.size()), example);
}

TEST_F(InstructionTableTest, ExampleRowsRunThroughThePrimaryAndGroupTables) {
    build_from(example_instructions);
    // Null in the primary table sends the look-up on to the group's own table. There 0xA70A sits
    // at 0x0A, its low byte.
    EXPECT_EQ(primary_table[0xA7], nullptr);
    EXPECT_EQ(a7_table[0x0A], &example_rows[1]);
    EXPECT_EQ(a7_table[0x0B], &invalid_row);
    EXPECT_EQ(mnemonic_table[MNEM_PRIMARY][0x82].format, FMT_SI);
    add_page(0x1000);
    // In A71A the digit 1 is the register and A the selector. The first addition gives 5 - 2 = 3.
    load(0x1000, "A71A FFFE 1A12 B918 0013");  // AHI 1,-2; AR 1,2; AGFR 1,3
    cpu.gr[1] = 5;
    cpu.gr[2] = 0x7FFFFFFF;
    cpu.gr[3] = 0xFFFFFFFF;
    set_psw(0x1000);
    run(1);
    EXPECT_EQ(cpu.gr[1], 3u);
    EXPECT_EQ(cpu.psw.cc, 2);
    run(1);
    // 3 + 0x7FFFFFFF overflows as a 32-bit sum only. The next instruction adds to the whole
    // register, where 0x80000002 is a positive number, so its condition code is 2.
    EXPECT_EQ(cpu.gr[1], 0x80000002u);  // the low word overflows: cc 3, mask off
    EXPECT_EQ(cpu.psw.cc, 3);
    run(1);
    EXPECT_EQ(cpu.gr[1], 0x80000001u);  // R3's low word sign-extended: -1
    EXPECT_EQ(cpu.psw.cc, 2);
}

// Every group's member is found by the byte and mask of its group, and by no other byte; a row
// put into a group's primary slot is taken as it stands.
TEST_F(InstructionTableTest, EveryGroupMemberIsFoundThroughItsSubTable) {
    static const instruction_row marker = {0, "", LEVELS_ALL, {FMT_E, op_marker}};
    ASSERT_EQ(opcode_group_count, 17u);
    for (size_t g = 0; g < opcode_group_count; g++) {
        const opcode_group &group = opcode_groups[g];
        SCOPED_TRACE(testing::Message() << "group " << std::hex << unsigned(group.opcode));
        EXPECT_EQ(primary_table[group.opcode], nullptr);
        EXPECT_EQ(mnemonic_table[MNEM_PRIMARY][group.opcode].format, group.format);
        EXPECT_EQ(mnemonic_table[MNEM_PRIMARY][group.opcode].mnemonic[0], 0);
        // With a mask of 0x0F the slot is 0x0B, with 0xFF it is 0x3B.
        unsigned slot = 0x3B & group.selector_mask;
        // The member tables are shared, so the old entry is put back once the look-ups are done.
        const instruction_row *kept = group.members[slot];
        group.members[slot] = &marker;
        // Bytes 1 and 5 start as 0x3C and only the selector byte becomes 0x3B. A look-up that
        // reads the wrong byte misses the marker. The two values differ in their low three bits,
        // so they stay apart under a four-bit mask too.
        uint8_t bytes[6] = {group.opcode, 0x3C, 0, 0, 0, 0x3C};
        bytes[group.selector_byte] = 0x3B;
        EXPECT_EQ(&instruction_row_of(bytes), &marker);
        bytes[group.selector_byte] = 0x3C;
        EXPECT_NE(&instruction_row_of(bytes), &marker);
        group.members[slot] = kept;
        // The selector byte still holds 0x3C, so the marker can be found only through the primary
        // slot. Null must come back afterwards, or look-ups for this opcode would no longer reach
        // the group table.
        primary_table[group.opcode] = &marker;
        EXPECT_EQ(&instruction_row_of(bytes), &marker);
        primary_table[group.opcode] = nullptr;
    }
}

// Rows with a handler for level 2 are the ones that reach the opcode tables here. The others,
// without a handler or for lower levels only, still supply their mnemonics.
const instruction_row level_rows[] = {
    {0x18, "LR", LEVELS_ALL, {FMT_RR, op_marker}},
    {0xB904, "LGR", LEVEL_2, {FMT_RRE, op_marker}},
    {0xE31E, "LRV", LEVELS_ALL, {FMT_RXY, op_marker}},
    {0xE304, "LG", LEVEL_2, {FMT_RXY, op_marker}},
    {0xEB0A, "SRAG", LEVEL_0 | LEVEL_1, {FMT_RSY, op_marker}},
    {0xEB0A, "SRAG2", LEVEL_2, {FMT_RSY}},  // another level of the slot
    {0xA70B, "AGHI", LEVEL_2, {FMT_RI, op_marker}},
    {0xC20B, "ALFI", LEVEL_0, {FMT_RIL, op_marker}},
    {0x0101, "PR", LEVELS_ALL, {FMT_E, op_marker}},
    {0xB3D0, "MDTR", LEVEL_2, {FMT_RRF}},
    {0xED64, "LEY", LEVEL_2, {FMT_RXY}},
    {0xED0E, "MAEB", LEVEL_2, {FMT_RXF}},
};
const instruction_group level_group{level_rows};

TEST_F(InstructionTableTest, RowsFillTheSlotsOfTheirLevelsAndListTheirMnemonics) {
    build_from(level_group);
    EXPECT_EQ(primary_table[0x18], &level_rows[0]);
    EXPECT_EQ(primary_table[0x19], &invalid_row);
    // Group opcodes stay null even when no row of the group is given; its own table then holds
    // invalid_row throughout.
    EXPECT_EQ(primary_table[0xB2], nullptr);
    EXPECT_EQ(b2_table[0x05], &invalid_row);
    EXPECT_EQ(b9_table[0x04], &level_rows[1]);
    EXPECT_EQ(e3_table[0x1E], &level_rows[2]);
    EXPECT_EQ(e3_table[0x04], &level_rows[3]);  // this build is level 2
    EXPECT_EQ(eb_table[0x0A], &invalid_row);    // a lower-level-only row; the level-2 one has no handler
    EXPECT_EQ(a7_table[0x0B], &level_rows[6]);
    EXPECT_EQ(c2_table[0x0B], &invalid_row);
    EXPECT_EQ(group_01_table[0x01], &level_rows[8]);
    EXPECT_EQ(b3_table[0xD0], &invalid_row);
    EXPECT_EQ(mnemonic_table[MNEM_PRIMARY][0x18].format, FMT_RR);
    // Comparing all six characters also checks that a short name is padded with zeros.
    EXPECT_EQ(std::string(mnemonic_table[MNEM_PRIMARY][0x18].mnemonic, 6), std::string("LR\0\0\0\0", 6));
    EXPECT_EQ(mnemonic_table[MNEM_PRIMARY][0xB9].format, FMT_GROUP_B9);
    EXPECT_EQ(mnemonic_table[MNEM_PRIMARY][0xB9].mnemonic[0], 0);
    EXPECT_EQ(mnemonic_of(mnemonic_table[MNEM_B3][0xD0]), "MDTR");
    EXPECT_EQ(mnemonic_of(mnemonic_table[MNEM_ED][0x64]), "LEY");
    EXPECT_EQ(mnemonic_table[MNEM_ED][0x0E].format, FMT_ED_STORAGE);  // an RXF row shows as RXE
    EXPECT_EQ(mnemonic_of(mnemonic_table[MNEM_EB][0x0A]), "SRAG");    // the first row of the slot
    EXPECT_EQ(mnemonic_table[MNEM_B2][0x05].format, 0);
    // The selector of 0x1B is B, the 1 being a register. ALFI has no active handler at this level,
    // yet its name and format are found.
    const uint8_t alfi[6] = {0xC2, 0x1B, 0, 0, 0, 1};
    EXPECT_EQ(mnemonic_of(instruction_mnemonic(alfi)), "ALFI");
    EXPECT_EQ(instruction_mnemonic(alfi).format, FMT_RIL);
}

TEST_F(InstructionTableTest, BadRowsEndTheEmulator) {
    // A handler conflict needs a level in common, even one this build does not use: the second AHI
    // row names only level 1. op_invalid counts as a handler like any other. Without handlers, a
    // repeated name in the same level is refused instead. The row for 0xA7 itself clashes with the
    // group's reserved primary slot, 0xFF12 has no group, and 0x12 has bits outside the four-bit
    // selector of A7.
    struct {
        instruction_row rows[2];
        const char *message;
    } cases[] = {
        {{{0x18, "LR", LEVELS_ALL, {FMT_RR, op_marker}}, {0x18, "XX", LEVEL_2, {FMT_RR, op_invalid}}},
         "Instruction table: second handler for opcode 0018"},
        {{{0xA70A, "AHI", LEVEL_1 | LEVEL_2, {FMT_RI, op_marker}}, {0xA70A, "AHI", LEVEL_1, {FMT_RI, op_marker}}},
         "Instruction table: second handler for opcode A70A"},
        {{{0xB3D0, "MDTR", LEVEL_2, {FMT_RRF}}, {0xB3D0, "MDTR", LEVEL_2, {FMT_RRF}}},
         "Instruction table: second mnemonic for opcode B3D0"},
        {{{0x19, "CR", LEVELS_ALL, {FMT_RR, op_marker}}, {0xA7, "", LEVELS_ALL, {FMT_RI, op_marker}}},
         "Instruction table: second handler for opcode 00A7"},
        {{{0x19, "CR", LEVELS_ALL, {FMT_RR, op_marker}}, {0xFF12, "XX", LEVELS_ALL, {FMT_RRE, op_marker}}},
         "Instruction table: no opcode table for opcode FF12"},
        {{{0x19, "CR", LEVELS_ALL, {FMT_RR, op_marker}}, {0xA712, "XX", LEVELS_ALL, {FMT_RI, op_marker}}},
         "Instruction table: selector outside the group for opcode A712"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.message);
        const instruction_group group{c.rows};
        // The build ends the process with status 16, so it runs in a child process, and the
        // message is matched against what that child writes to standard error.
        EXPECT_EXIT(build_from(group), ::testing::ExitedWithCode(16), c.message);
    }
}

TEST_F(InstructionTableTest, MnemonicOfAnyInstructionByItsBytes) {
    // Format 0 with an empty name is the answer for bytes that no listed instruction matches.
    struct {
        std::vector<uint8_t> bytes;
        uint16_t format;
        const char *mnemonic;
    } cases[] = {
        {{0x1A, 0x12}, FMT_RR, "AR"},
        {{0xA7, 0x1A, 0xFF, 0xFE}, FMT_RI, "AHI"},
        {{0xA5, 0x13, 0, 1}, FMT_RI, "IILL"},
        {{0xC0, 0x10, 0, 0, 0, 4}, FMT_RIL, "LARL"},
        {{0xB9, 0x04, 0x00, 0x12}, FMT_RRE, "LGR"},
        {{0xE3, 0x10, 0x20, 0x00, 0x00, 0x04}, FMT_RXY, "LG"},
        {{0x01, 0x01}, FMT_E, "PR"},
        {{0x01, 0x0A}, FMT_E, "PFPO"},  // listed without a handler
        {{0xEC, 0x12, 0x00, 0x04, 0x00, 0x44}, FMT_RSI, "BRXHG"},
        {{0xC8, 0x02, 0x60, 0x00, 0x70, 0x00}, FMT_SS1, "CSST"},
        {{0xE5, 0x01, 0x60, 0x00, 0x00, 0x00}, FMT_SS1, "TPROT"},
        {{0xE5, 0x03, 0x00, 0x00, 0x00, 0x0B}, 0, ""},  // the system's host-service call
        {{0xA7, 0x4A, 0, 0}, FMT_RI, "AHI"},            // R1 is not part of the selector
        {{0xC4, 0x10, 0, 0, 0, 0}, 0, ""},
        {{0x00, 0x00}, 0, ""},
    };
    for (auto &c : cases) {
        // Short instructions are padded with zeros to six bytes because some groups keep their
        // selector in the last byte, such as the 04 of LG.
        c.bytes.resize(6);
        const mnemonic_entry &entry = instruction_mnemonic(c.bytes.data());
        SCOPED_TRACE(c.mnemonic);
        EXPECT_EQ(entry.format, c.format);
        EXPECT_EQ(mnemonic_of(entry), c.mnemonic);
    }
    // The disassembler's blocks are filled as before: group members of B2, B3, ED, B9, E3, EB
    // by their selector, group opcodes in the primary block with their format code.
    EXPECT_EQ(mnemonic_of(mnemonic_table[MNEM_E3][0x04]), "LG");
    EXPECT_EQ(mnemonic_of(mnemonic_table[MNEM_B2][0xB2]), "LPSWE");
    // Group opcodes have no name in the primary block. A7 shows a group format code there, while
    // C8 shows the plain format of its members.
    EXPECT_EQ(mnemonic_table[MNEM_PRIMARY][0xA7].format, FMT_GROUP_A5_A7);
    EXPECT_EQ(mnemonic_table[MNEM_PRIMARY][0xC8].format, FMT_SS1);
}

}  // namespace
