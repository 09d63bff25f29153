// Unicode conversion, COMPARE UNTIL SUBSTRING EQUAL and the extended translations on the bare
// machine: results, condition codes, register updates, the unit of work per execution and the
// well-formedness checks.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/emulator/cpu/instruction_test.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes hex(const std::string &text) {
    bytes out;
    for (size_t i = 0; i + 1 < text.size();) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        out.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

class UnicodeTest : public InstructionTest {
protected:
    static constexpr addr_t SOURCE = DATA;
    static constexpr addr_t TARGET = DATA + 0x800;

    // Source in R4/R5, destination in R6/R7.
    static void operands(const bytes &source, uint64_t target_length) {
        poke(SOURCE, source);
        cpu.gr[4] = SOURCE;
        cpu.gr[5] = source.size();
        cpu.gr[6] = TARGET;
        cpu.gr[7] = target_length;
    }
    static int run(const std::string &instruction, uint8_t cc_before = 3) {
        set_psw(CODE);
        cpu.psw.cc = cc_before;
        return execute(instruction);
    }
};

// ---- Conversions

struct ConversionCase {
    const char *instruction;  // R1 6, R2 4
    const char *source;
    unsigned room;  // destination length
    const char *result;
    unsigned cc;
    unsigned consumed;  // source bytes accounted for
};

TEST_F(UnicodeTest, Conversions) {
    const ConversionCase cases[] = {
        {"B2A7 0064", "41", 8, "0041", 0, 1},  // CU12
        {"B2A7 0064", "C3A9", 8, "00E9", 0, 2},
        {"B2A7 0064", "E282AC", 8, "20AC", 0, 3},
        {"B2A7 0064", "F09F9880", 8, "D83DDE00", 0, 4},
        {"B2A7 0064", "C080", 8, "0000", 0, 2},      // overlong, unchecked
        {"B2A7 1064", "C080", 8, "", 2, 0},          // checked: invalid lead byte
        {"B2A7 1064", "41EDA080", 8, "0041", 2, 1},  // an encoded surrogate
        {"B2A7 1064", "E09F80", 8, "", 2, 0},        // overlong three-byte form
        {"B2A7 1064", "F4908080", 8, "", 2, 0},      // above U+10FFFF
        {"B2A7 1064", "C341", 8, "", 2, 0},          // bad continuation byte
        {"B2A7 0064", "80", 8, "", 2, 0},            // a continuation byte as lead
        {"B2A7 0064", "F8", 8, "", 2, 0},
        // checked: the accepted edges E0 A0 (U+0800), ED 9F (U+D7FF), F0 90 (U+10000), F4 8F (U+10FFFF)
        {"B2A7 1064", "E0A080 ED9FBF F0908080 F48FBFBF", 16, "0800 D7FF D800DC00 DBFFDFFF", 0, 14},
        {"B2A7 0064", "41C3", 8, "0041", 0, 1},  // the source ends inside a character
        {"B2A7 0064", "4142", 2, "0041", 1, 1},  // no room for the next result
        {"B2A7 0064", "F09F9880", 3, "", 1, 0},
        {"B9B0 0064", "F09F9880", 8, "0001F600", 0, 4},  // CU14
        {"B9B0 0064", "C3A9", 8, "000000E9", 0, 2},
        {"B9B0 1064", "E0A080 ED9FBF F0908080 F48FBFBF", 16, "00000800 0000D7FF 00010000 0010FFFF", 0, 14},
        {"B2A6 0064", "D83DDE00", 8, "F09F9880", 0, 4},  // CU21
        {"B2A6 0064", "004100E920AC", 8, "41C3A9E282AC", 0, 6},
        {"B2A6 0064", "DC00", 8, "EDB080", 0, 2},  // a lone low surrogate is an ordinary unit
        {"B2A6 1064", "D83D0041", 8, "", 2, 0},
        {"B2A6 0064", "D83D", 8, "", 0, 0},              // a pair cut off by the end of the source
        {"B9B1 0064", "D83DDE00", 8, "0001F600", 0, 4},  // CU24
        {"B9B2 0064", "0001F600", 8, "F09F9880", 0, 4},  // CU41
        {"B9B2 0064", "00110000", 8, "", 2, 0},
        {"B9B2 0064", "0000D800", 8, "", 2, 0},
        {"B9B2 0064", "01000041", 8, "", 2, 0},
        {"B9B3 0064", "0001F600", 8, "D83DDE00", 0, 4},  // CU42
        {"B9B3 0064", "0000FFFF", 8, "FFFF", 0, 4},
        {"B9B3 0064", "00000041 000000", 8, "0041", 0, 4},
    };
    for (const ConversionCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.instruction << " " << c.source);
        bytes source = hex(c.source), result = hex(c.result);
        poke(TARGET, bytes(8, 0xEE));
        operands(source, c.room);
        ASSERT_EQ(run(c.instruction), 0);
        EXPECT_EQ(cpu.psw.cc, c.cc);
        EXPECT_EQ(peek(TARGET, unsigned(result.size())), result);
        if (result.size() < 8) {
            EXPECT_EQ(peek8(TARGET + result.size()), 0xEE);  // nothing of a refused character
        }
        EXPECT_EQ(cpu.gr[4], reg_image(SOURCE + c.consumed));
        EXPECT_EQ(cpu.gr[5], reg_image(source.size() - c.consumed));
        EXPECT_EQ(cpu.gr[6], reg_image(TARGET + result.size()));
        EXPECT_EQ(cpu.gr[7], reg_image(c.room - result.size()));
    }
}

TEST_F(UnicodeTest, ConversionResumesAfterItsUnitOfWork) {
    // 300 characters: 256 in the first execution (cc 3), the rest in the second.
    operands(bytes(300, 'A'), 1000);
    ASSERT_EQ(run("B2A7 0064", 0), 0);
    EXPECT_EQ(cpu.psw.cc, 3u);
    EXPECT_EQ(cpu.gr[5], reg_image(44u));
    EXPECT_EQ(cpu.gr[7], reg_image(1000u - 512));
    ASSERT_EQ(run("B2A7 0064"), 0);
    EXPECT_EQ(cpu.psw.cc, 0u);
    EXPECT_EQ(cpu.gr[5], reg_image(0u));

    // After 256 two-byte characters a single byte is left, shorter than the character before it:
    // the source is not exhausted, so the cc is 3, and the next execution converts it.
    bytes source;
    for (int i = 0; i < 256; ++i) source.insert(source.end(), {0xC3, 0xA9});
    source.push_back(0x41);
    operands(source, 1000);
    ASSERT_EQ(run("B2A7 0064", 0), 0);
    EXPECT_EQ(cpu.psw.cc, 3u);
    EXPECT_EQ(cpu.gr[5], reg_image(1u));
    ASSERT_EQ(run("B2A7 0064"), 0);
    EXPECT_EQ(cpu.psw.cc, 0u);
    EXPECT_EQ(peek(TARGET + 512, 2), (bytes{0x00, 0x41}));
}

TEST_F(UnicodeTest, ConversionFaultKeepsTheCompletedCharacters) {
    // Room for two results before a missing page: the third store fails, the first two count.
    addr_t edge = DATA + 2 * PAGE_SIZE - 4;
    operands(hex("414243"), 100);
    cpu.gr[6] = edge;
    set_psw(CODE);
    EXPECT_TRUE(is_translation_exception(execute("B2A7 0064")));
    EXPECT_EQ(peek(edge, 4), hex("00410042"));
    EXPECT_EQ(cpu.gr[4], reg_image(SOURCE + 2));
    EXPECT_EQ(cpu.gr[5], reg_image(1u));
    EXPECT_EQ(cpu.gr[6], reg_image(edge + 4));
    EXPECT_EQ(cpu.gr[7], reg_image(96u));

    for (const char *odd : {"B2A7 0074", "B2A7 0054", "B9B3 0065"}) {
        set_psw(CODE);
        EXPECT_EQ(execute(odd), 6) << odd;
    }
}

// ---- COMPARE UNTIL SUBSTRING EQUAL (R1 6/7 first, R2 4/5 second; GR0 substring length, GR1 pad)

TEST_F(UnicodeTest, CompareUntilSubstringEqual) {
    struct {
        const char *first, *second;
        unsigned substring;
        unsigned cc;
        unsigned advance;
    } cases[] = {
        {"ABCDE", "XYCDE", 2, 0, 2},  // equal substring CD at offset 2
        {"ABCDE", "XYCDE", 3, 0, 2},
        {"ABCDE", "XYCQE", 2, 1, 4},  // no equal run of 2; exhausted with the last pair equal
        {"AB", "CB", 3, 1, 1},        // exhausted, the last pair equal
        {"AB", "AC", 2, 2, 2},        // exhausted, the last pair unequal
        {"A", "A ", 2, 0, 0},         // the pad stands for the exhausted first operand
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.second << " " << c.substring);
        std::string a = c.first, b = c.second;
        poke(TARGET, bytes(a.begin(), a.end()));
        poke(SOURCE, bytes(b.begin(), b.end()));
        cpu.gr[6] = TARGET;
        cpu.gr[7] = a.size();
        cpu.gr[4] = SOURCE;
        cpu.gr[5] = b.size();
        cpu.gr[0] = c.substring;
        cpu.gr[1] = ' ';
        ASSERT_EQ(run("B257 0064"), 0);
        EXPECT_EQ(cpu.psw.cc, c.cc);
        unsigned advance1 = std::min<unsigned>(c.advance, unsigned(a.size()));
        unsigned advance2 = std::min<unsigned>(c.advance, unsigned(b.size()));
        EXPECT_EQ(cpu.gr[6], reg_image(TARGET + advance1));
        EXPECT_EQ(cpu.gr[7], reg_image(a.size() - advance1));
        EXPECT_EQ(cpu.gr[4], reg_image(SOURCE + advance2));
        EXPECT_EQ(cpu.gr[5], reg_image(b.size() - advance2));
    }

    // Substring length 0: cc 0 at once. Both lengths 0: cc 2.
    cpu.gr[0] = 0;
    cpu.gr[4] = cpu.gr[6] = MISSING;
    ASSERT_EQ(run("B257 0064"), 0);
    EXPECT_EQ(cpu.psw.cc, 0u);
    cpu.gr[0] = 1;
    cpu.gr[5] = cpu.gr[7] = 0;
    ASSERT_EQ(run("B257 0064"), 0);
    EXPECT_EQ(cpu.psw.cc, 2u);

    // A length with its leftmost bit on counts as 0 and its registers stay.
    poke(SOURCE, bytes(4, 'x'));
    cpu.gr[4] = SOURCE;
    cpu.gr[5] = 4;
    cpu.gr[6] = MISSING;
    cpu.gr[7] = 0x80000004;
    cpu.gr[0] = 4;
    cpu.gr[1] = 'y';
    ASSERT_EQ(run("B257 0064"), 0);
    EXPECT_EQ(cpu.psw.cc, 2u);
    EXPECT_EQ(cpu.gr[7], reg_image(0x80000004u));
    EXPECT_EQ(cpu.gr[6], reg_image(MISSING));
    EXPECT_EQ(cpu.gr[4], reg_image(SOURCE + 4));

    // 300 unequal pairs: cc 3 after 256.
    poke(SOURCE, bytes(300, 'a'));
    poke(TARGET, bytes(300, 'b'));
    cpu.gr[4] = SOURCE;
    cpu.gr[5] = 300;
    cpu.gr[6] = TARGET;
    cpu.gr[7] = 300;
    cpu.gr[0] = 1;
    ASSERT_EQ(run("B257 0064", 0), 0);
    EXPECT_EQ(cpu.psw.cc, 3u);
    EXPECT_EQ(cpu.gr[5], reg_image(44u));

    set_psw(CODE);
    EXPECT_EQ(execute("B257 0065"), 6);
}

// ---- TRANSLATE EXTENDED (R6/R7 the string, R8 the table)

TEST_F(UnicodeTest, TranslateExtended) {
    constexpr addr_t TABLE = DATA + PAGE_SIZE + 0x800;
    bytes table(256);
    for (int i = 0; i < 256; ++i) table[size_t(i)] = uint8_t(std::toupper(i));
    poke(TABLE, table);
    std::string s = "ab$cd";
    poke(TARGET, bytes(s.begin(), s.end()));
    cpu.gr[0] = '$';
    cpu.gr[6] = TARGET;
    cpu.gr[7] = s.size();
    cpu.gr[8] = TABLE;
    ASSERT_EQ(run("B2A5 0068"), 0);
    EXPECT_EQ(cpu.psw.cc, 1u);
    EXPECT_EQ(peek(TARGET, 5), (bytes{'A', 'B', '$', 'c', 'd'}));
    EXPECT_EQ(cpu.gr[6], reg_image(TARGET + 2));
    EXPECT_EQ(cpu.gr[7], reg_image(3u));

    // The test byte first: cc 1, nothing stored, the table not fetched.
    cpu.gr[8] = MISSING;
    ASSERT_EQ(run("B2A5 0068"), 0);
    EXPECT_EQ(cpu.psw.cc, 1u);
    EXPECT_EQ(cpu.gr[6], reg_image(TARGET + 2));

    // Up to the page end per execution.
    addr_t string = DATA + PAGE_SIZE - 3;
    poke(string, {'x', 'y', 'z', 'w'});
    cpu.gr[6] = string;
    cpu.gr[7] = 4;
    cpu.gr[8] = TABLE;
    cpu.gr[0] = 0;
    ASSERT_EQ(run("B2A5 0068", 0), 0);
    EXPECT_EQ(cpu.psw.cc, 3u);
    EXPECT_EQ(cpu.gr[7], reg_image(1u));
    ASSERT_EQ(run("B2A5 0068"), 0);
    EXPECT_EQ(cpu.psw.cc, 0u);
    EXPECT_EQ(peek(string, 4), (bytes{'X', 'Y', 'Z', 'W'}));

    cpu.gr[7] = 0;
    ASSERT_EQ(run("B2A5 0068"), 0);
    EXPECT_EQ(cpu.psw.cc, 0u);
    set_psw(CODE);
    EXPECT_EQ(execute("B2A5 0078"), 6);
}

// ---- TRANSLATE ONE/TWO TO ONE/TWO (R6/R7 destination and source length, R4 the source, GR1 the
// table, GR0 the test character)

class TranslateTest : public UnicodeTest {
protected:
    static constexpr addr_t TABLE = 0x100000;
    void SetUp() override {
        UnicodeTest::SetUp();
        add_pages(TABLE, 0x20000);
        cpu.gr[1] = TABLE + 5;  // the low three bits are ignored
    }
    static void translate(const bytes &source) {
        poke(SOURCE, source);
        poke(TARGET, bytes(16, 0xEE));
        cpu.gr[4] = SOURCE;
        cpu.gr[6] = TARGET;
        cpu.gr[7] = source.size();
    }
};

TEST_F(TranslateTest, OneAndTwoByteTables) {
    // TROO: one byte to one byte, stopped by the test character.
    for (int i = 0; i < 256; ++i) poke(TABLE + addr_t(i), {uint8_t(i + 1)});
    translate({1, 2, 0x41, 3});
    cpu.gr[0] = 0x42;
    ASSERT_EQ(run("B993 0064"), 0);
    EXPECT_EQ(cpu.psw.cc, 1u);
    EXPECT_EQ(peek(TARGET, 3), (bytes{2, 3, 0xEE}));
    EXPECT_EQ(cpu.gr[4], reg_image(SOURCE + 2));
    EXPECT_EQ(cpu.gr[6], reg_image(TARGET + 2));
    EXPECT_EQ(cpu.gr[7], reg_image(2u));
    // With the M3 bit the test character is not compared.
    ASSERT_EQ(run("B993 1064"), 0);
    EXPECT_EQ(cpu.psw.cc, 0u);
    EXPECT_EQ(peek(TARGET, 4), (bytes{2, 3, 0x42, 4}));

    // TROT: one byte to two.
    for (int i = 0; i < 256; ++i) poke(TABLE + 2 * addr_t(i), {uint8_t(i), 0xFF});
    translate({1, 2});
    cpu.gr[0] = 0;
    ASSERT_EQ(run("B992 0064"), 0);
    EXPECT_EQ(cpu.psw.cc, 0u);
    EXPECT_EQ(peek(TARGET, 5), (bytes{1, 0xFF, 2, 0xFF, 0xEE}));
    EXPECT_EQ(cpu.gr[6], reg_image(TARGET + 4));
    EXPECT_EQ(cpu.gr[4], reg_image(SOURCE + 2));

    // TRTO: two bytes to one, the 64 K table read page by page.
    poke(TABLE + 0x1234, {0x77});
    poke(TABLE + 0xFEDC, {0x88});
    translate({0x12, 0x34, 0xFE, 0xDC});
    ASSERT_EQ(run("B991 0064"), 0);
    EXPECT_EQ(cpu.psw.cc, 0u);
    EXPECT_EQ(peek(TARGET, 3), (bytes{0x77, 0x88, 0xEE}));

    // TRTT: two bytes to two, stopped by a two-byte test character.
    poke(TABLE + 2 * 0x1234, {0xAB, 0xCD});
    poke(TABLE + 2 * 0xFEDC, {0x12, 0x12});
    translate({0x12, 0x34, 0xFE, 0xDC});
    cpu.gr[0] = 0x1212;
    ASSERT_EQ(run("B990 0064"), 0);
    EXPECT_EQ(cpu.psw.cc, 1u);
    EXPECT_EQ(peek(TARGET, 3), (bytes{0xAB, 0xCD, 0xEE}));
    EXPECT_EQ(cpu.gr[7], reg_image(2u));

    // Odd lengths of the two-byte sources and an odd R1: program-interruption code 6.
    translate({1, 2, 3});
    for (const char *instruction : {"B990 0064", "B991 0064", "B993 0074"}) {
        set_psw(CODE);
        EXPECT_EQ(execute(instruction), 6) << instruction;
    }
    // A length of 0: cc 0.
    cpu.gr[7] = 0;
    ASSERT_EQ(run("B990 0064"), 0);
    EXPECT_EQ(cpu.psw.cc, 0u);
}

TEST_F(TranslateTest, PieceStopsAtThePageEnd) {
    for (int i = 0; i < 256; ++i) poke(TABLE + addr_t(i), {uint8_t(i)});
    // The destination has 3 bytes left in its page: TROO moves 3 and sets cc 3.
    translate(bytes(8, 'q'));
    cpu.gr[6] = DATA + PAGE_SIZE - 3;
    cpu.gr[0] = 0;
    ASSERT_EQ(run("B993 0064", 0), 0);
    EXPECT_EQ(cpu.psw.cc, 3u);
    EXPECT_EQ(cpu.gr[7], reg_image(5u));
    EXPECT_EQ(cpu.gr[6], reg_image(DATA + PAGE_SIZE));
    ASSERT_EQ(run("B993 0064"), 0);
    EXPECT_EQ(cpu.psw.cc, 0u);
}

}  // namespace
