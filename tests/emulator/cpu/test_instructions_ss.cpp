// SS instructions on the bare machine: moves and overlap rules, logical operations, translation,
// packing, editing, LMD and the E5 group.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/emulator/cpu/instruction_test.h"

namespace {

std::vector<uint8_t> hex_bytes(const std::string &hex) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                            : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(uint8_t(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

class SSTest : public InstructionTest {
protected:
    void SetUp() override {
        InstructionTest::SetUp();
        cpu.gr[6] = DATA;
        cpu.gr[7] = DATA + 0x800;
    }
    static std::vector<uint8_t> at(addr_t address, uint32_t n) { return peek(address, n); }
};

// Single-operand-pair cases: first operand at DATA (R6), second at DATA+0x800 (R7).
struct StorageCase {
    const char *hex;
    const char *first;   // bytes at DATA before
    const char *second;  // bytes at DATA+0x800 before
    const char *result;  // bytes at DATA after
    int cc;              // -1: unchanged (starts at 3)
};

TEST_F(SSTest, StorageToStorageResults) {
    const StorageCase cases[] = {
        {"D203 6000 7000", "00000000", "C1C2C3C4", "C1C2C3C4", -1},  // MVC
        {"D103 6000 7000", "F1F2F3F4", "C5C6C7C8", "F5F6F7F8", -1},  // MVN
        {"D303 6000 7000", "F1F2F3F4", "C5C6C7C8", "C1C2C3C4", -1},  // MVZ
        {"D403 6000 7000", "F0F0F0F0", "0F0F0F0F", "00000000", 0},   // NC
        {"D403 6000 7000", "F0F0F0F1", "0F0F0F0F", "00000001", 1},
        {"D603 6000 7000", "00000000", "00000000", "00000000", 0},  // OC
        {"D603 6000 7000", "00100000", "01000002", "01100002", 1},
        {"D703 6000 7000", "12345678", "12345678", "00000000", 0},  // XC
        {"D703 6000 7000", "12345678", "12005678", "00340000", 1},
        {"D503 6000 7000", "C1C2C3C4", "C1C2C3C4", "C1C2C3C4", 0},  // CLC
        {"D503 6000 7000", "C1C2C3C4", "C1C2C4C4", "C1C2C3C4", 1},
        {"D503 6000 7000", "C1C2C3C4", "C1C2C3C3", "C1C2C3C4", 2},
        {"D503 6000 7000", "01000000", "FF000000", "01000000", 1},       // unsigned
        {"F121 6000 7000", "7788990C", "1234", "0123490C", -1},          // MVO 3 bytes from 2
        {"F131 6000 7000", "7788990C", "1234", "0001234C", -1},          // MVO pads with zeros
        {"E802 6000 7002", "000000", "C1C2C3", "C3C2C1", -1},            // MVCIN
        {"F223 6000 7000", "FFFFFF", "F1F2F3C4", "01234C", -1},          // PACK
        {"F243 6000 7000", "FFFFFFFFFF", "F1F2F3C4", "000001234C", -1},  // PACK, zero fill
        {"F213 6000 7000", "FFFF", "F1F2F3C4", "234C", -1},              // PACK, source longer
        {"F331 6000 7000", "00000000", "123C", "F0F1F2C3", -1},          // UNPK
        {"F321 6000 7000", "000000", "123C", "F1F2C3", -1},
        {"F312 6000 7000", "0000", "12345C", "F4C5", -1},  // UNPK, first shorter
    };
    for (const StorageCase &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.hex);
        load(DATA, c.first);
        load(DATA + 0x800, c.second);
        cpu.psw.cc = 3;
        ASSERT_EQ(execute(c.hex), 0);
        EXPECT_EQ(at(DATA, uint32_t(hex_bytes(c.result).size())), hex_bytes(c.result));
        EXPECT_EQ(cpu.psw.cc, c.cc < 0 ? 3 : c.cc);
    }
}

TEST_F(SSTest, MoveOverlapPropagatesAndRepeats) {
    load(DATA, "C1C2C3C4C5C6C7C8C9CACBCC");
    ASSERT_EQ(execute("D209 6001 6000"), 0);  // MVC 1(10,6),0(6)
    EXPECT_EQ(at(DATA, 12), hex_bytes("C1C1C1C1C1C1C1C1C1C1C1CC"));

    load(DATA, "C1C2C3C4C5C6C7C8C9CACBCC");
    ASSERT_EQ(execute("D209 6002 6000"), 0);  // two bytes apart: the pair repeats
    EXPECT_EQ(at(DATA, 12), hex_bytes("C1C2C1C2C1C2C1C2C1C2C1C2"));

    load(DATA, "C1C2C3C4C5");
    ASSERT_EQ(execute("D203 6000 6001"), 0);  // destination left of the source: a plain move
    EXPECT_EQ(at(DATA, 5), hex_bytes("C2C3C4C5C5"));
}

TEST_F(SSTest, LogicalOverlapIsByteAtATime) {
    load(DATA, "0102030405");
    ASSERT_EQ(execute("D703 6001 6000"), 0);  // XC 1(4,6),0(6)
    EXPECT_EQ(at(DATA, 5), hex_bytes("0103000401"));
    EXPECT_EQ(cpu.psw.cc, 1);

    load(DATA, "0000000000");
    cpu.psw.cc = 1;
    ASSERT_EQ(execute("D703 6001 6000"), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
}

// NC, OC, XC, MVN, MVZ over 20 bytes whose first operand starts up to 9 bytes before or after
// the second in the same page: the result of a byte at a time, whatever groups of bytes the
// emulator takes at once.
TEST_F(SSTest, LogicalOperationsOverOverlapsEqualByteAtATime) {
    struct operation {
        const char *name;
        uint8_t opcode;
        uint8_t (*byte)(uint8_t, uint8_t);
        bool sets_cc;
    };
    static const operation operations[] = {
        {"NC", 0xD4, [](uint8_t a, uint8_t b) { return uint8_t(a & b); }, true},
        {"OC", 0xD6, [](uint8_t a, uint8_t b) { return uint8_t(a | b); }, true},
        {"XC", 0xD7, [](uint8_t a, uint8_t b) { return uint8_t(a ^ b); }, true},
        {"MVN", 0xD1, [](uint8_t a, uint8_t b) { return uint8_t((a & 0xF0) | (b & 0x0F)); }, false},
        {"MVZ", 0xD3, [](uint8_t a, uint8_t b) { return uint8_t((a & 0x0F) | (b & 0xF0)); }, false},
    };
    constexpr uint32_t n = 20, second = 0x100;
    for (const operation &op : operations) {
        for (int delta = -9; delta <= 9; ++delta) {
            SCOPED_TRACE(testing::Message() << op.name << " first at second" << std::showpos << delta);
            std::vector<uint8_t> image(0x140);
            for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 37 + 11);
            poke(DATA, image);
            const uint32_t first = uint32_t(int(second) + delta);
            uint8_t any = 0;
            for (uint32_t i = 0; i < n; ++i) any |= image[first + i] = op.byte(image[first + i], image[second + i]);
            char hex[32];
            std::snprintf(hex, sizeof hex, "%02X%02X 6%03X 6%03X", op.opcode, n - 1, first, second);
            cpu.psw.cc = 3;
            ASSERT_EQ(execute(hex), 0);
            EXPECT_EQ(at(DATA, uint32_t(image.size())), image);
            EXPECT_EQ(cpu.psw.cc, op.sets_cc ? (any != 0) : 3);
        }
    }
}

TEST_F(SSTest, SameOperandForms) {
    load(DATA, "00000100");
    cpu.psw.cc = 3;
    ASSERT_EQ(execute("D603 6000 6000"), 0);  // OC with itself: cc from the field, unchanged
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(at(DATA, 4), hex_bytes("00000100"));

    // XC with itself clears, here across a page boundary.
    load(DATA + 0xFFE, "FFFF");
    load(DATA + 0x1000, "FFFF");
    cpu.gr[5] = DATA + 0xFFE;
    cpu.psw.cc = 3;
    ASSERT_EQ(execute("D703 5000 5000"), 0);
    EXPECT_EQ(at(DATA + 0xFFE, 4), hex_bytes("00000000"));
    EXPECT_EQ(cpu.psw.cc, 0);
}

TEST_F(SSTest, FaultsStoreNothingAndKeepTheCc) {
    cpu.gr[8] = MISSING;
    load(DATA, "11223344");
    cpu.psw.cc = 2;
    EXPECT_TRUE(is_translation_exception(execute("D703 6000 8000")));  // XC from a missing page
    EXPECT_EQ(at(DATA, 4), hex_bytes("11223344"));
    EXPECT_EQ(old_psw_cc(), 2u);
    EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), CODE);  // nullified

    set_psw(CODE);
    cpu.psw.cc = 2;
    EXPECT_TRUE(is_translation_exception(execute("D203 8000 6000")));  // MVC to a missing page
    EXPECT_EQ(old_psw_cc(), 2u);

    // Protection on the store: the cc of NC is not changed.
    add_page(0x6000, 0x00);
    cpu.gr[9] = 0x6000;
    set_psw(CODE, AMODE_31, 8);
    cpu.psw.cc = 2;
    EXPECT_EQ(execute("D403 9000 6000"), 4);
    EXPECT_EQ(old_psw_cc(), 2u);
    set_psw(CODE, AMODE_31, 8);
    cpu.psw.cc = 2;
    EXPECT_EQ(execute("D603 9000 9000"), 4);  // OC with itself: fetched, not stored
    EXPECT_EQ(old_psw_cc(), 2u);
}

TEST_F(SSTest, TranslateUsesOnlyTheTablePartNeeded) {
    // Table bytes from 0x50 up lie on a missing page.
    addr_t table = 0x4000 - 0x50;
    for (unsigned i = 0x40; i < 0x50; ++i) poke(table + i, {uint8_t(i + 0x80)});
    cpu.gr[9] = table;
    load(DATA, "404F4142");
    ASSERT_EQ(execute("DC03 6000 9000"), 0);
    EXPECT_EQ(at(DATA, 4), hex_bytes("C0CFC1C2"));

    load(DATA, "4050");
    EXPECT_TRUE(is_translation_exception(execute("DC01 6000 9000")));
    EXPECT_EQ(at(DATA, 2), hex_bytes("4050"));
}

TEST_F(SSTest, TranslateByteByByteWhenTheOperandOverlapsTheTable) {
    addr_t table = DATA + 0x100;
    for (unsigned i = 0; i < 256; ++i) poke(table + i, {uint8_t(i)});
    poke(table + 0x40, {0x99});
    poke(table + 0x41, {0x40});
    poke(table + 0x42, {0x41});
    cpu.gr[9] = table;
    // TR 0x41(2,9),0(9): the second argument reads the table byte the first one changed.
    ASSERT_EQ(execute("DC01 9041 9000"), 0);
    EXPECT_EQ(at(table + 0x41, 2), hex_bytes("9999"));
}

TEST_F(SSTest, TranslateAndTestSetsRegistersByMode) {
    addr_t table = DATA + 0x100;
    poke(table + 0xC2, {0x77});
    cpu.gr[9] = table;
    struct ModeCase {
        uint32_t amode;
        uint64_t r1;
    } modes[] = {
        {AMODE_64, DATA + 2},
        {AMODE_31, 0xAAAAAAAA00000000ull | (DATA + 2)},
        {AMODE_24, 0xAAAAAAAABB000000ull | (DATA + 2)},
    };
    for (const ModeCase &m : modes) {
        SCOPED_TRACE(m.amode);
        set_psw(CODE, m.amode);
        load(DATA, "C100C2");
        cpu.gr[1] = 0xAAAAAAAABBBBBBBBull;
        cpu.gr[2] = 0x1111111122222222ull;
        ASSERT_EQ(execute("DD02 6000 9000"), 0);
        EXPECT_EQ(cpu.psw.cc, 2);
        EXPECT_EQ(cpu.gr[1], reg_image(m.r1));
        EXPECT_EQ(cpu.gr[2], reg_image(0x1111111122222277ull));
    }

    // Found before the last byte: cc 1; none: cc 0 and registers unchanged.
    set_psw(CODE);
    load(DATA, "C1C2C1");
    ASSERT_EQ(execute("DD02 6000 9000"), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(uint32_t(cpu.gr[1]), DATA + 1);
    cpu.gr[1] = 5;
    load(DATA, "C1C1C1");
    ASSERT_EQ(execute("DD02 6000 9000"), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    EXPECT_EQ(cpu.gr[1], reg_image(5u));

    // TRTR scans from the right: the rightmost C2 first; cc 2 at the leftmost byte.
    load(DATA, "C2C1C2C1");
    ASSERT_EQ(execute("D003 6003 9000"), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(uint32_t(cpu.gr[1]), DATA + 2);
    load(DATA, "C2C1C1C1");
    ASSERT_EQ(execute("D003 6003 9000"), 0);
    EXPECT_EQ(cpu.psw.cc, 2);
    EXPECT_EQ(uint32_t(cpu.gr[1]), DATA);
}

TEST_F(SSTest, TranslateAndTestStopsBeforeAMissingPage) {
    addr_t table = DATA + 0x100;
    poke(table + 0xC2, {0x01});
    cpu.gr[9] = table;
    cpu.gr[5] = 0x4000 - 2;  // the operand runs into the missing page at 0x4000
    load(0x4000 - 2, "C2C1");
    ASSERT_EQ(execute("DD07 5000 9000"), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(uint32_t(cpu.gr[1]), 0x4000u - 2);

    load(0x4000 - 2, "C1C1");
    EXPECT_TRUE(is_translation_exception(execute("DD07 5000 9000")));
}

TEST_F(SSTest, PackAndUnpackCharacters) {
    load(DATA + 0x800, "313233");
    ASSERT_EQ(execute("E902 6000 7000"), 0);  // PKA 0(16,6),0(3,7)
    EXPECT_EQ(at(DATA, 16), hex_bytes("0000000000000000 0000000000 00 123C"));

    load(DATA + 0x800, "0031 0032 0033");
    ASSERT_EQ(execute("E105 6000 7000"), 0);  // PKU
    EXPECT_EQ(at(DATA, 16), hex_bytes("0000000000000000 0000000000 00 123C"));

    // 32 digits: the leftmost is dropped.
    load(DATA + 0x800, "39 31323334353637383930 31323334353637383930 31323334353637383930 31");
    ASSERT_EQ(execute("E91F 6000 7000"), 0);
    EXPECT_EQ(at(DATA, 16), hex_bytes("1234567890123456789012345678901C"));

    load(DATA + 0x800, "0000000000000000 000000000000 123D");
    cpu.psw.cc = 3;
    ASSERT_EQ(execute("EA03 6000 7000"), 0);  // UNPKA 0(4,6),0(7)
    EXPECT_EQ(at(DATA, 4), hex_bytes("30313233"));
    EXPECT_EQ(cpu.psw.cc, 1);

    load(DATA + 0x800, "0000000000000000 000000000000123F");
    ASSERT_EQ(execute("E205 6000 7000"), 0);  // UNPKU 0(6,6),0(7)
    EXPECT_EQ(at(DATA, 6), hex_bytes("0031 0032 0033"));
    EXPECT_EQ(cpu.psw.cc, 0);

    load(DATA + 0x800, "0000000000000000 0000000000000125");
    ASSERT_EQ(execute("EA00 6000 7000"), 0);
    EXPECT_EQ(cpu.psw.cc, 3);  // not a sign

    for (const char *bad :
         {"E920 6000 7000", "E140 6000 7000", "E102 6000 7000", "EA20 6000 7000", "E240 6000 7000", "E200 6000 7000"}) {
        SCOPED_TRACE(bad);
        set_psw(CODE);
        EXPECT_EQ(execute(bad), 6);
    }
}

struct EditCase {
    const char *opcode;  // DE or DF
    const char *pattern;
    const char *source;
    const char *result;
    int cc;
    int64_t mark;  // offset of the mark in R1, -1 for R1 unchanged
};

TEST_F(SSTest, EditPatterns) {
    const EditCase cases[] = {
        {"DE", "40202120", "012C", "4040F1F2", 2, -1},
        {"DF", "40202120", "012C", "4040F1F2", 2, 2},
        {"DE", "40202120", "012D", "4040F1F2", 1, -1},
        {"DE", "40202120", "000D", "404040F0", 0, -1},
        {"DF", "40202120", "000C", "404040F0", 0, -1},
        // Fill 5C, a comma that stays once significance is on, a field separator and a second field.
        {"DE", "5C206B20202020", "12345F", "5CF16BF2F3F4F5", 2, -1},
        {"DE", "5C206B20202020", "00045F", "5C5C5C5C5CF4F5", 2, -1},
        {"DE", "5C206B2020", "12345F", "5CF16BF2F3", 1, -1},  // the sign is not reached
        {"DF", "402020222020", "12003C", "40F1F2404040", 0, 1},
        {"DE", "402020222020", "12034C", "40F1F24040F3", 1, -1},
        // A fill byte that is a digit selector: processing starts at the first byte.
        {"DE", "202020", "123C", "F1F2F3", 2, -1},
        // A message byte after a minus sign stays.
        {"DE", "40202020C3D9", "123D", "40F1F2F3C3D9", 1, -1},
        {"DE", "40202020C3D9", "123C", "40F1F2F34040", 2, -1},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(std::string(c.opcode) + " " + c.pattern + " " + c.source);
        set_psw(CODE);
        load(DATA, c.pattern);
        load(DATA + 0x800, c.source);
        cpu.gr[1] = 0x5555555555555555ull;
        size_t n = hex_bytes(c.pattern).size();
        char length[3];
        std::snprintf(length, sizeof length, "%02zX", n - 1);
        ASSERT_EQ(execute(std::string(c.opcode) + length + "6000 7000"), 0);
        EXPECT_EQ(at(DATA, uint32_t(n)), hex_bytes(c.result));
        EXPECT_EQ(cpu.psw.cc, c.cc);
        if (c.mark < 0)
            EXPECT_EQ(cpu.gr[1], reg_image(0x5555555555555555ull));
        else
            EXPECT_EQ(cpu.gr[1], reg_image(0x5555555500000000ull | (DATA + uint64_t(c.mark))));
    }
}

TEST_F(SSTest, EditDataException) {
    load(DATA, "4020202020");
    load(DATA + 0x800, "12A3");
    cpu.psw.cc = 3;
    EXPECT_EQ(execute("DE04 6000 7000"), 7);
    EXPECT_EQ(peek8(LC_DATA_EXCEPTION_CODE + 3), 0u);
    EXPECT_EQ(at(DATA, 5), hex_bytes("40F1F22020"));  // bytes stored before the bad digit stay
    EXPECT_EQ(old_psw_cc(), 3u);
}

TEST_F(SSTest, LoadMultipleDisjointWraps) {
    ONLY_AT_LEVELS(LEVEL_2);
    load(DATA, "11111111 22222222 33333333");
    load(DATA + 0x800, "AAAAAAAA BBBBBBBB CCCCCCCC");
    ASSERT_EQ(execute("EFE0 6000 7000"), 0);  // LMD 14,0
    EXPECT_EQ(cpu.gr[14], reg_image(0x11111111AAAAAAAAull));
    EXPECT_EQ(cpu.gr[15], reg_image(0x22222222BBBBBBBBull));
    EXPECT_EQ(cpu.gr[0], reg_image(0x33333333CCCCCCCCull));

    cpu.gr[8] = MISSING;
    cpu.gr[1] = 7;
    EXPECT_TRUE(is_translation_exception(execute("EF11 6000 8000")));
    EXPECT_EQ(cpu.gr[1], reg_image(7u));
}

TEST_F(SSTest, GroupE5) {
    EXPECT_EQ(execute("E502 6000 7000"), 1);

    set_psw(CODE, AMODE_31, 0, PSW_PROBLEM_STATE);
    EXPECT_EQ(execute("E501 6000 0000"), 2);  // TPROT is privileged

    // The host-service call E503 is a row of the system (tests/emulator/system): the processor
    // core alone does not know it.
    set_psw(CODE);
    cpu.gr[2] = 999;
    EXPECT_EQ(execute("E503 0000 2067"), 1);

    add_page(0x6000, 0x08);  // system key, fetch-protected
    cpu.gr[9] = 0x6000;
    cpu.gr[8] = MISSING;
    struct {
        const char *hex;
        int cc;
    } cases[] = {
        {"E501 6000 0000", 0},  // key 0
        {"E501 6000 0080", 0},  // key 8 matches the user page's key
        {"E501 9000 0080", 2},  // key 8 on a fetch-protected system page
        {"E501 8000 0000", 3},  // no page
    };
    for (auto &c : cases) {
        if (!exists_at_this_level(c.hex)) continue;  // the row's level mark
        SCOPED_TRACE(c.hex);
        set_psw(CODE);
        ASSERT_EQ(execute(c.hex), 0);
        EXPECT_EQ(cpu.psw.cc, c.cc);
    }
    set_psw(CODE);
    cpu.gr[2] = 0x12345680;  // key 8 from bits 56-59 of the second-operand address
    ASSERT_EQ(execute("E501 9000 2000"), 0);
    EXPECT_EQ(cpu.psw.cc, 2);
}

}  // namespace
