// The disassembler: a table of encodings of every format with its expected text, the cut and
// unknown cases, and a cross-check of the mnemonics against the GNU s390 disassembler.
#include "emulator/debugger/disassembler.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/cpu/instruction_table.h"
#include "testkit/process/process.h"

namespace {

// Turns hexadecimal text into instruction bytes, disassembles them and compares the result with
// expected text or with objdump's mnemonics. The fixture builds the instruction tables before each
// test, which matters because one test puts rows of its own in their place. For the cross-check,
// all encodings are joined into one binary file that objdump lists in a single run, and the two
// sides are paired by position. Both disassemblers must therefore agree on the length of each
// instruction, or the listing falls out of step.
std::vector<uint8_t> bytes_of(const std::string &hex) {
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : hex)
        if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
    // Two digits make a byte; a single digit left at the end is ignored.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string disassembled(const std::string &hex, int *length = nullptr) {
    std::vector<uint8_t> bytes = bytes_of(hex);
    char text[96];
    int n = disassemble_instruction(bytes.data(), uint32_t(bytes.size()), text, sizeof text);
    if (length) *length = n;
    return text;
}

class Disassembler : public ::testing::Test {
protected:
    // Needed before every test and not just once, since FloatingPointFormats leaves its own tables
    // behind.
    void SetUp() override { build_instruction_tables(); }
};

struct Case {
    const char *hex;
    // Operands start in column 6, after the padded mnemonic. Length fields hold one less than the
    // length, so the 07 in D20710002010 shows as 8. Relative offsets count halfwords: FFFC in
    // A7F4FFFC is -4, shown as *-8. A long displacement has its high byte after the low 12 bits:
    // 000 and 7F in E31020007F04 make X'7F000', or 520192.
    const char *text;
};

// One encoding of each format and of each operand order the formats know.
const Case core_cases[] = {
    {"1812", "LR    1,2"},
    {"0A23", "SVC   35"},
    {"07FE", "BCR   15,14"},
    {"B9040012", "LGR   1,2"},
    {"B2220010", "IPM   1,0"},
    {"B9903012", "TRTT  1,3,2"},
    {"B2A61023", "CU21  2,3,1"},
    {"B9B01023", "CU14  2,3,1"},
    {"5810C004", "L     1,4(0,12)"},
    {"4123F00A", "LA    2,10(3,15)"},
    {"90ECD00C", "STM   14,12,12(13)"},
    {"8910000C", "SLL   1,12(0)"},
    {"8C40F001", "SRDL  4,1(15)"},
    {"8F20000A", "SLDA  2,10(0)"},
    {"BF1E3004", "ICM   1,14,4(3)"},
    {"E31020080004", "LG    1,8(0,2)"},
    {"E3152FFFFF04", "LG    1,-1(5,2)"},
    {"E31020007F04", "LG    1,520192(0,2)"},
    {"EBECD0080004", "LMG   14,12,8(13)"},
    {"EB13F000800C", "SRLG  1,3,-524288(15)"},
    {"92013000", "MVI   0(3),1"},
    {"91801004", "TM    4(1),128"},
    {"80001008", "SSM   8(1)"},
    {"82002000", "LPSW  0(2)"},
    {"9300400C", "TS    12(4)"},
    {"B205D010", "STCK  16(13)"},
    {"EB081FFFFF52", "MVIY  -1(1),8"},
    {"D20710002010", "MVC   0(8,1),16(2)"},
    {"DC00F0002000", "TR    0(1,15),0(2)"},
    {"C81020003004", "MVCOS 0(2),4(3),1"},
    {"C82220003004", "CSST  0(2),4(3),2"},
    {"D91230044008", "MVCK  4(1,3),8(4),2"},
    {"E11F10002000", "PKU   0(1),0(32,2)"},
    {"E91F10002000", "PKA   0(1),0(32,2)"},
    {"E50110002000", "TPROT 0(1),0(2)"},
    {"EE2410083010", "PLO   2,8(1),4,16(3)"},
    {"EF2410083010", "LMD   2,4,8(1),16(3)"},
    {"F82110002003", "ZAP   0(3,1),3(2,2)"},
    {"F03510000003", "SRP   0(4,1),3(0),5"},
    {"EB40100000C0", "TP    0(5,1)"},
    {"0101", "PR"},
    {"010D", "SAM31"},
    {"A7188000", "LHI   1,-32768"},
    {"A718FFFF", "LHI   1,-1"},
    {"A7108000", "TMLH  1,32768"},
    {"A513FFFF", "IILL  1,65535"},
    {"A7F4FFFC", "BRC   15,*-8"},
    {"A7E50010", "BRAS  14,*+32"},
    {"A7160001", "BRCT  1,*+2"},
    {"84138000", "BRXH  1,3,-65536"},
    {"85137FFF", "BRXLE 1,3,65534"},
    {"EC1300040044", "BRXHG 1,3,8"},
    {"C01000000010", "LARL  1,*+32"},
    {"C011FFFFFFFF", "LGFI  1,-1"},
    {"C01980000000", "IILF  1,2147483648"},
    {"C0F4FFFFFFFE", "BRCL  15,*-4"},
    {"C0E580000000", "BRASL 14,*-4294967296"},
    {"C219FFFFFFFF", "AFI   1,-1"},
    {"C21FFFFFFFFF", "CLFI  1,4294967295"},
    {"C214FFFFFFFF", "SLGFI 1,4294967295"},
    {"B2630024", "CMPSC 2,4"},
    {"B98E3012", "IDTE  1,3,2"},
};

TEST_F(Disassembler, EveryFormatAndOperandOrder) {
    for (const Case &c : core_cases) {
        int length;
        EXPECT_EQ(disassembled(c.hex, &length), c.text) << c.hex;
        // The length returned must cover the whole encoding, since a listing steps to the next
        // instruction by it.
        EXPECT_EQ(length, int(bytes_of(c.hex).size())) << c.hex;
    }
}

// The floating-point formats, by rows of this test alone (the floating-point instructions bring
// the real ones): RRE with one and with four operands, the RRF orders, RXE and RXF.
TEST_F(Disassembler, FloatingPointFormats) {
    // Static, because the tables built from these rows stay in place after the test has returned,
    // until the next SetUp.
    static const instruction_row rows[] = {
        {0xB374, "LZER", LEVELS_ALL, {FMT_RRE}},        {0xB384, "SFPC", LEVELS_ALL, {FMT_RRE}},
        {0xB35B, "DIDBR", LEVELS_ALL, {FMT_RRE}},       {0xB3F5, "QADTR", LEVELS_ALL, {FMT_RRE}},
        {0xB344, "LEDBR", LEVELS_ALL, {FMT_RRE}},       {0xB3D0, "MDTR", LEVELS_ALL, {FMT_RRF}},
        {0xB31E, "MADBR", LEVELS_ALL, {FMT_RRF}},       {0xB33A, "MAYR", LEVELS_ALL, {FMT_RRF}},
        {0xB3D4, "LDETR", LEVELS_ALL, {FMT_RRF}},       {0xB399, "CFDBR", LEVELS_ALL, {FMT_RRF}},
        {0xED04, "LDEB", LEVELS_ALL, {FMT_ED_STORAGE}}, {0xED0E, "MAEB", LEVELS_ALL, {FMT_ED_STORAGE}},
        {0xED40, "SLDT", LEVELS_ALL, {FMT_ED_STORAGE}},
    };
    static const instruction_group group{rows};
    const instruction_group *groups[] = {&group};
    // Takes the place of the tables SetUp built, so in this test just the rows above have
    // mnemonics.
    build_instruction_tables_from(groups, 1);
    // The operand order depends on the instruction and not on its format alone. The last four
    // digits of the RRF rows show it: 5012 is 1,2,5 for MDTR but 1,5,2 for CFDBR, and 1023 is
    // 1,3,2 for MADBR. In ED123456700E the first operand is the 7 near the end, followed by
    // register 1 and X'456' = 1110 with index 2 and base 3.
    const Case cases[] = {
        {"B3740010", "LZER  1"},
        {"B3840030", "SFPC  3"},
        {"B35B3412", "DIDBR 1,3,2,4"},
        {"B3F55678", "QADTR 7,5,8,6"},
        {"B3440012", "LEDBR 1,2"},
        {"B3D05012", "MDTR  1,2,5"},
        {"B31E1023", "MADBR 1,3,2"},
        {"B33A4056", "MAYR  4,6,5"},
        {"B3D40812", "LDETR 1,2,8"},
        {"B3995012", "CFDBR 1,5,2"},
        {"ED1230040004", "LDEB  1,4(2,3)"},
        {"ED123456700E", "MAEB  7,1,1110(2,3)"},
        {"ED2030085040", "SLDT  5,2,8(0,3)"},
    };
    for (const Case &c : cases) EXPECT_EQ(disassembled(c.hex), c.text) << c.hex;
}

TEST_F(Disassembler, UnknownShortAndCutInstructions) {
    int length;
    // No mnemonic: "???" and -1 (DIS goes on by the length of the first two bits).
    for (const char *hex : {"0000", "E30000000000", "B2000000", "C40000000000", "0103", "E50300000000"}) {
        EXPECT_EQ(disassembled(hex, &length), "???") << hex;
        EXPECT_EQ(length, -1) << hex;
    }
    // Fewer bytes than the length of the first two bits, or none.
    EXPECT_EQ(disassembled("5810C0", &length), "???");
    EXPECT_EQ(length, -1);
    char text[8] = "x";
    EXPECT_EQ(disassemble_instruction(nullptr, 0, text, sizeof text), -1);
    EXPECT_STREQ(text, "???");
    // A text longer than the buffer is cut to it; the length is still the instruction's.
    std::vector<uint8_t> mvc = bytes_of("D20710002010");
    // Eight bytes hold seven characters and the terminating null, so "MVC   0(8,1),16(2)" ends
    // after its first 0.
    EXPECT_EQ(disassemble_instruction(mvc.data(), 6, text, sizeof text), 6);
    EXPECT_STREQ(text, "MVC   0");
}

// ---- Cross-check with the GNU disassembler.

// The mnemonics that objdump gives the bytes, one per instruction in order; empty when objdump
// is not there.
std::vector<std::string> objdump_mnemonics(const std::vector<uint8_t> &bytes) {
    char path[] = "/tmp/zemdisXXXXXX";
    int fd = mkstemp(path);
    // An empty result is no silent pass: the caller's comparison of the counts fails on it.
    if (fd < 0) return {};
    // A short write counts as a failure too, since objdump would then list fewer instructions than
    // were asked for.
    const bool written = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    if (!written) {
        std::remove(path);
        return {};
    }
    // The file is bare code without headers, so objdump is told the format and the machine, and -D
    // makes it disassemble everything. Its error output is thrown away.
    testkit::CommandResult dump =
        testkit::run_command({.args = {S390_OBJDUMP, "-D", "-b", "binary", "-m", "s390:64-bit", path},
                              .files = {{2, "/dev/null"}},
                              .capture_out = true});
    std::vector<std::string> mnemonics;
    std::istringstream lines(dump.out);
    for (std::string text; std::getline(lines, text);) {
        // "   a:\tc0 04 00 00 00 10 \tjgnop\t0x2a"
        size_t first = text.find('\t'), second = first == std::string::npos ? first : text.find('\t', first + 1);
        // Keeps just the lines with an address, a colon and two tabs; titles and blank lines have
        // no such shape. Without a colon, find gives npos, which is greater than any position, so
        // those lines are skipped as well.
        if (second == std::string::npos || text.find(':') > first) continue;
        std::istringstream rest(text.substr(second + 1));
        std::string mnemonic;
        rest >> mnemonic;
        // objdump writes mnemonics in lower case, the disassembler here in upper case.
        for (char &c : mnemonic) c = char(std::toupper(static_cast<unsigned char>(c)));
        mnemonics.push_back(mnemonic);
    }
    std::remove(path);
    return mnemonics;
}

// The mnemonic of each encoding ours and objdump's.
void cross_check(const std::vector<std::string> &encodings) {
    // The skip returns from this function alone, so callers make it their last step.
    if (access(S390_OBJDUMP, X_OK) != 0) GTEST_SKIP() << S390_OBJDUMP << " is not installed";
    std::vector<uint8_t> all;
    for (const std::string &hex : encodings) {
        std::vector<uint8_t> bytes = bytes_of(hex);
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    const std::vector<std::string> theirs = objdump_mnemonics(all);
    // Must stop here on a mismatch: the loop below indexes both lists with the same i.
    ASSERT_EQ(theirs.size(), encodings.size());
    // objdump names a few encodings by their extended mnemonic.
    const std::map<std::string, std::string> aliases = {{"NOPR", "BCR"},   {"NOP", "BC"},     {"JNOP", "BRC"},
                                                        {"JGNOP", "BRCL"}, {"BR", "BCR"},     {"J", "BRC"},
                                                        {"JG", "BRCL"},    {"CUUTF", "CU21"}, {"CUTFU", "CU12"}};
    for (size_t i = 0; i < encodings.size(); i++) {
        std::string ours = disassembled(encodings[i]);
        // For a mnemonic without operands, such as PR, find gives npos and substr keeps the whole
        // text.
        ours = ours.substr(0, ours.find(' '));
        // For 07FE objdump says BR where the text here is BCR, so its name is translated before
        // the comparison. Names not in the map must match exactly.
        auto alias = aliases.find(theirs[i]);
        EXPECT_EQ(ours, alias == aliases.end() ? theirs[i] : alias->second) << encodings[i];
    }
}

TEST_F(Disassembler, MnemonicsAgreeWithTheGnuDisassembler) {
    std::vector<std::string> encodings;
    for (const Case &c : core_cases) encodings.push_back(c.hex);
    cross_check(encodings);
}

// Every instruction that the core's rows name, with its operand fields zero.
TEST_F(Disassembler, EveryMnemonicOfTheTableAgreesWithTheGnuDisassembler) {
    std::vector<std::string> encodings;
    // Takes the bytes of one candidate and, if they have a mnemonic, stores them as hexadecimal
    // text, the form cross_check reads.
    auto add = [&](std::vector<uint8_t> bytes) {
        // The loops below try every value of the opcode bytes, whether a row names it or not, so
        // the choice is made here.
        const mnemonic_entry &entry = instruction_mnemonic(bytes.data());
        // The host-service call has no mnemonic.
        if (!entry.mnemonic[0]) return;
        std::string hex;
        char digits[3];
        for (uint8_t b : bytes) {
            std::snprintf(digits, sizeof digits, "%02X", b);
            hex += digits;
        }
        encodings.push_back(hex);
    };
    for (unsigned first = 0; first < 256; first++) {
        // Null for a first byte that is an opcode by itself; otherwise the group tells which other
        // byte completes the opcode.
        const opcode_group *group = nullptr;
        for (size_t g = 0; g < opcode_group_count; g++)
            if (opcode_groups[g].opcode == first) group = &opcode_groups[g];
        // The first two bits give the length: 00 is 2 bytes, 01 and 10 are 4, 11 is 6. So X'18'
        // takes 2, X'58' and X'B9' take 4, and X'E3' takes 6.
        const size_t length = first < 0x40 ? 2 : first < 0xC0 ? 4 : 6;
        if (!group) {
            std::vector<uint8_t> bytes(length, 0);
            bytes[0] = uint8_t(first);
            add(bytes);
            continue;
        }
        // The mask is also the highest slot: with a mask of 15 the slots 0 to 15 are tried, each
        // placed in the low bits of the selector byte.
        for (unsigned slot = 0; slot <= group->selector_mask; slot++) {
            std::vector<uint8_t> bytes(length, 0);
            bytes[0] = uint8_t(first);
            bytes[group->selector_byte] = uint8_t(slot);
            add(bytes);
        }
    }
    // Without this lower bound, tables that came out empty or nearly so would pass the comparison
    // with little or nothing compared.
    EXPECT_GT(encodings.size(), 400u);
    cross_check(encodings);
}

}  // namespace
