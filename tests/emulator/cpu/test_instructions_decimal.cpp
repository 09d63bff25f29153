// Packed-decimal instructions on the bare machine: AP, SP, ZAP, CP, MP, DP and SRP (results, cc,
// data, overflow, divide and operand-length exceptions, overlap, nothing changed after a fault),
// and checked against a 128-bit reference over random operands.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/emulator/cpu/instruction_test.h"

namespace {

using bytes = std::vector<uint8_t>;
using int128 = __int128;

bytes hex(const std::string &text) {
    bytes out;
    int high = -1;
    for (char c : text) {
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
    if (high >= 0) ADD_FAILURE() << "odd number of digits: " << text;
    return out;
}

std::string to_hex(const bytes &b) {
    std::string s;
    char buffer[3];
    for (uint8_t v : b) {
        std::snprintf(buffer, sizeof buffer, "%02X", v);
        s += buffer;
    }
    return s;
}

// ---- The reference: a decimal value as a host 128-bit integer, packed digit by digit.

int128 power10(int n) {
    int128 p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// The field of `length` bytes holding the low-order digits of |value| with the sign given.
bytes pack(int128 magnitude, unsigned length, uint8_t sign) {
    bytes out(length, 0);
    if (magnitude < 0) magnitude = -magnitude;
    out[length - 1] = uint8_t((int(magnitude % 10) << 4) | sign);
    magnitude /= 10;
    for (int i = int(length) - 2; i >= 0; --i) {
        out[size_t(i)] = uint8_t(int(magnitude % 10) | (int(magnitude / 10 % 10) << 4));
        magnitude /= 100;
    }
    return out;
}

class DecimalTest : public InstructionTest {
protected:
    static constexpr addr_t FIRST = DATA + 0x100;
    static constexpr addr_t SECOND = DATA + 0x800;

    void SetUp() override {
        InstructionTest::SetUp();
        cpu.gr[6] = FIRST;
        cpu.gr[7] = SECOND;
    }

    // Runs an SS instruction with both length fields (L1 and L2 as lengths in bytes) on the
    // operands at FIRST (R6) and SECOND (R7).
    static int run_ss(uint8_t opcode, unsigned length1, unsigned length2, const bytes &first, const bytes &second,
                      uint8_t cc = 3) {
        set_psw(CODE);
        cpu.psw.cc = cc;
        poke(FIRST, first);
        poke(SECOND, second);
        char text[32];
        std::snprintf(text, sizeof text, "%02X%X%X 6000 7000", opcode, length1 - 1, length2 - 1);
        return execute(text);
    }
};

// ---- Table of cases

struct DecimalCase {
    const char *name;
    uint8_t opcode;
    const char *first, *second;  // operands (hex): the lengths are theirs
    const char *result;          // first operand afterwards
    int cc;                      // -1: unchanged (3 before)
    int code;                    // program-interruption code
};

TEST_F(DecimalTest, ResultsConditionCodesAndExceptions) {
    const DecimalCase cases[] = {
        {"AP to zero is plus", 0xFA, "1C", "1D", "0C", 0, 0},
        {"AP", 0xFA, "00123C", "877C", "01000C", 2, 0},
        {"AP minus", 0xFA, "00123D", "877D", "01000D", 1, 0},
        {"AP mixed signs", 0xFA, "00123F", "877B", "00754D", 1, 0},
        {"AP other plus and minus codes", 0xFA, "00005A", "002E", "00007C", 2, 0},
        {"AP overflow without mask", 0xFA, "9C", "1C", "0C", 3, 0},
        {"AP overflow keeps the sign", 0xFA, "999D", "1D", "000D", 3, 0},
        {"AP 31 digits", 0xFA, "0999999999999999999999999999999C", "1C", "1000000000000000000000000000000C", 2, 0},
        {"AP 31-digit overflow", 0xFA, "9999999999999999999999999999999C", "1C", "0000000000000000000000000000000C", 3,
         0},
        {"SP", 0xFB, "00100C", "1C", "00099C", 2, 0},
        {"SP below zero", 0xFB, "00001C", "2C", "00001D", 1, 0},
        {"SP minus zero result", 0xFB, "005D", "5D", "000C", 0, 0},
        {"invalid sign", 0xFA, "0019", "1C", "0019", -1, 7},
        {"invalid digit", 0xFA, "0A1C", "1C", "0A1C", -1, 7},
        {"invalid digit beside the sign", 0xFA, "00AC", "1C", "00AC", -1, 7},
        {"invalid second operand", 0xFA, "001C", "AC", "001C", -1, 7},
        {"CP equal", 0xF9, "00123C", "123F", "00123C", 0, 0},
        {"CP minus zero equals plus zero", 0xF9, "0D", "0C", "0D", 0, 0},
        {"CP low", 0xF9, "00123D", "1C", "00123D", 1, 0},
        {"CP high", 0xF9, "00123C", "124D", "00123C", 2, 0},
        {"CP magnitudes of minus values", 0xF9, "00123D", "124D", "00123D", 2, 0},
        {"CP invalid", 0xF9, "1C", "1E1C", "1C", -1, 7},
        {"ZAP", 0xF8, "FFFFFF", "123D", "00123D", 1, 0},
        {"ZAP minus zero", 0xF8, "FFFF", "000D", "000C", 0, 0},
        {"ZAP of -12345 into two bytes", 0xF8, "FFFF", "12345D", "345D", 3, 0},
        {"ZAP overflow with zero digits", 0xF8, "FF", "100B", "0D", 3, 0},
        {"ZAP plus code", 0xF8, "FFFF", "009A", "009C", 2, 0},
        {"ZAP invalid sign", 0xF8, "FFFF", "0090", "FFFF", -1, 7},
        {"ZAP does not check the first operand", 0xF8, "FFFF", "1C", "001C", 2, 0},
        {"MP", 0xFC, "0000123C", "012D", "0001476D", -1, 0},
        {"MP zero product keeps the sign", 0xFC, "00000C", "5D", "00000D", -1, 0},
        {"MP 31 digits", 0xFC, "0000000000999999999999999999999C", "999999999C", "0999999998999999999999000000001C", -1,
         0},
        {"MP leftmost bytes not zero", 0xFC, "0100123C", "012D", "0100123C", -1, 7},
        {"MP multiplier as long as the multiplicand", 0xFC, "012C", "012C", "012C", -1, 6},
        {"MP multiplier of 9 bytes", 0xFC, "0000000000000000000000000000001C", "00000000000000001C",
         "0000000000000000000000000000001C", -1, 6},
        {"DP", 0xFD, "0000125C", "012C", "010C005C", -1, 0},
        {"DP remainder takes the dividend sign", 0xFD, "007D", "2C", "3D1D", -1, 0},
        {"DP minus zero quotient", 0xFD, "00003C", "5D", "000D3C", -1, 0},
        {"DP quotient overflow", 0xFD, "01000C", "1C", "01000C", -1, 11},
        {"DP by zero", 0xFD, "01000C", "0D", "01000C", -1, 11},
        {"DP divisor of 9 bytes", 0xFD, "0000000000000000000000000000001C", "00000000000000001C",
         "0000000000000000000000000000001C", -1, 6},
        {"DP divisor as long as the dividend", 0xFD, "001C", "001C", "001C", -1, 6},
        {"DP 31 digits", 0xFD, "0123456789012345678901234567890C", "987654321012345C",
         "124999998871875C084793286271015C", -1, 0},
        {"DP 31-digit quotient overflow", 0xFD, "1234567890123456789012345678901C", "987654321012345C",
         "1234567890123456789012345678901C", -1, 11},
    };
    for (const DecimalCase &c : cases) {
        SCOPED_TRACE(c.name);
        bytes first = hex(c.first), second = hex(c.second), result = hex(c.result);
        ASSERT_EQ(first.size(), result.size());
        EXPECT_EQ(run_ss(c.opcode, unsigned(first.size()), unsigned(second.size()), first, second), c.code);
        EXPECT_EQ(to_hex(peek(FIRST, unsigned(result.size()))), to_hex(result));
        unsigned cc = c.code ? old_psw_cc() : cpu.psw.cc;
        EXPECT_EQ(cc, unsigned(c.cc < 0 ? 3 : c.cc));
        if (c.code == 7) {
            EXPECT_EQ(peek8(147), 0);  // DXC 0: decimal operand data
        }
        if (c.code == 6) {
            EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), CODE + 6);
        }
    }
}

TEST_F(DecimalTest, DecimalOverflowInterruptsWhenTheMaskIsOn) {
    for (bool mask : {false, true}) {
        SCOPED_TRACE(mask);
        set_psw(CODE, AMODE_31, 0, mask ? PSW_DECIMAL_OVERFLOW_MASK : 0);
        cpu.psw.cc = 0;
        poke(FIRST, hex("9C"));
        poke(SECOND, hex("1C"));
        EXPECT_EQ(execute("FA00 6000 7000"), mask ? 10 : 0);
        EXPECT_EQ(peek8(FIRST), 0x0C);  // the truncated result is stored first
        EXPECT_EQ(mask ? old_psw_cc() : cpu.psw.cc, 3u);

        set_psw(CODE, AMODE_31, 0, mask ? PSW_DECIMAL_OVERFLOW_MASK : 0);
        poke(FIRST, hex("12345C"));
        EXPECT_EQ(execute("F020 6000 0002"), mask ? 10 : 0);  // SRP left 2
        EXPECT_EQ(to_hex(peek(FIRST, 3)), "34500C");

        set_psw(CODE, AMODE_31, 0, mask ? PSW_DECIMAL_OVERFLOW_MASK : 0);
        poke(SECOND, hex("12345D"));
        EXPECT_EQ(execute("F812 6000 7000"), mask ? 10 : 0);  // ZAP into two bytes
        EXPECT_EQ(to_hex(peek(FIRST, 2)), "345D");
    }
}

TEST_F(DecimalTest, ShiftAndRound) {
    struct {
        const char *field;
        unsigned shift;  // the low six bits of the second-operand address
        unsigned rounding;
        const char *result;
        int cc;
    } cases[] = {
        {"12345C", 63, 5, "01235C", 2},  // right 1, rounded up
        {"12345C", 63, 4, "01234C", 2},  // right 1, not rounded
        {"12345D", 62, 5, "00123D", 1},  // right 2: last digit dropped 4
        {"12345D", 62, 6, "00124D", 1},  // 4 + 6 rounds up
        {"99999C", 63, 5, "10000C", 2},  // the rounding carries
        {"00005D", 63, 5, "00001D", 1},  // a value that was a single digit
        {"00005D", 62, 9, "00000C", 0},  // all digits shifted out: plus zero
        {"12345C", 32, 0, "00000C", 0},  // right 32
        {"12345C", 2, 0, "34500C", 3},   // left 2 overflows
        {"00345C", 2, 0, "34500C", 2},   // left 2 fits
        {"00345F", 0, 0, "00345C", 2},   // no shift: the sign becomes C
        {"00000D", 5, 0, "00000C", 0},   // zero: plus
        {"1D", 1, 0, "0D", 3},           // a one-byte field always overflows
        {"0000000000000000000000000000001C", 30, 0, "1000000000000000000000000000000C", 2},
        {"0000000000000000000000000000001C", 31, 0, "0000000000000000000000000000000C", 3},
        {"9999999999999999999999999999999D", 33, 5, "0000000000000000000000000000001D", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " shift " << c.shift << " round " << c.rounding);
        bytes field = hex(c.field);
        set_psw(CODE);
        cpu.psw.cc = 3;
        poke(FIRST, field);
        char text[32];
        std::snprintf(text, sizeof text, "F0%X%X 6000 00%02X", unsigned(field.size() - 1), c.rounding, c.shift);
        EXPECT_EQ(execute(text), 0);
        EXPECT_EQ(to_hex(peek(FIRST, unsigned(field.size()))), c.result);
        EXPECT_EQ(cpu.psw.cc, unsigned(c.cc));
    }

    // The shift comes from the second-operand address: base plus displacement, low six bits.
    set_psw(CODE);
    poke(FIRST, hex("12345C"));
    cpu.gr[9] = 0x1000 + 63;
    EXPECT_EQ(execute("F025 6000 9000"), 0);
    EXPECT_EQ(to_hex(peek(FIRST, 3)), "01235C");

    // A rounding digit above 9 is refused before any storage access.
    set_psw(CODE);
    cpu.gr[6] = MISSING;
    EXPECT_EQ(execute("F02A 6000 003F"), 7);
}

TEST_F(DecimalTest, OverlapRules) {
    // AP, SP, CP, MP, DP: overlap only with coinciding rightmost bytes.
    poke(FIRST, hex("00000012345C"));
    set_psw(CODE);
    EXPECT_EQ(execute("FA22 6003 6003"), 0);  // AP of a field to itself
    EXPECT_EQ(to_hex(peek(FIRST + 3, 3)), "24690C");
    set_psw(CODE);
    EXPECT_EQ(execute("FB52 6000 6003"), 0);  // SP, the second the right part of the first
    EXPECT_EQ(to_hex(peek(FIRST, 6)), "00000000000C");
    poke(FIRST, hex("00000012345C"));
    set_psw(CODE);
    EXPECT_EQ(execute("FA22 6002 6003"), 7);  // ends differ
    EXPECT_EQ(to_hex(peek(FIRST, 6)), "00000012345C");

    // ZAP: allowed when the first operand ends at or right of the second's end.
    poke(FIRST, hex("0000001C0000"));
    set_psw(CODE);
    EXPECT_EQ(execute("F832 6002 6001"), 0);
    EXPECT_EQ(to_hex(peek(FIRST, 6)), "00000000001C");
    poke(FIRST, hex("00001C000000"));
    set_psw(CODE);
    EXPECT_EQ(execute("F822 6001 6000"), 0);  // wholly right of the second's start
    poke(FIRST, hex("0000001C0000"));
    set_psw(CODE);
    EXPECT_EQ(execute("F822 6001 6002"), 7);
    EXPECT_EQ(to_hex(peek(FIRST, 6)), "0000001C0000");

    // The test compares addresses after the addressing-mode cut: in 24-bit mode a first operand
    // at X'FFFFFE' of four bytes wraps onto the second at 0.
    add_page(0xFFF000);
    cpu.gr[8] = 0xFFFFFE;
    cpu.gr[9] = 0x01000000;  // 0 after the cut
    set_psw(CODE, AMODE_24);
    EXPECT_EQ(execute("FA30 8000 9000"), 7);
    poke(1, {0x1C});
    set_psw(CODE, AMODE_24);
    EXPECT_EQ(execute("F830 8000 9001"), 0);  // ZAP: the rightmost bytes coincide
    EXPECT_EQ(to_hex(peek(0xFFFFFE, 2)), "0000");
    EXPECT_EQ(to_hex(peek(0, 2)), "001C");
}

TEST_F(DecimalTest, FailedStoreChangesNothing) {
    // A result that would cross into a missing page: neither page piece nor the cc changes.
    addr_t edge = DATA + 2 * PAGE_SIZE - 2;
    cpu.gr[8] = edge;
    poke(edge, hex("0012"));
    poke(SECOND, hex("1C"));
    set_psw(CODE);
    cpu.psw.cc = 1;
    EXPECT_TRUE(is_translation_exception(execute("FA30 8000 7000")));
    EXPECT_EQ(to_hex(peek(edge, 2)), "0012");
    EXPECT_EQ(old_psw_cc(), 1u);
    set_psw(CODE);
    cpu.psw.cc = 1;
    EXPECT_TRUE(is_translation_exception(execute("F830 8000 7000")));  // ZAP
    EXPECT_EQ(to_hex(peek(edge, 2)), "0012");
    EXPECT_EQ(old_psw_cc(), 1u);

    // Protection: a key-8 program adding into a key-0 page.
    add_page(0x6000, 0x00);
    load(0x6000, "001C");
    cpu.gr[8] = 0x6000;
    for (const char *instruction : {"FA10 8000 7000", "F010 8000 0001", "FC10 8000 7000", "FD10 8000 7000"}) {
        SCOPED_TRACE(instruction);
        set_psw(CODE, AMODE_31, 8);
        cpu.psw.cc = 2;
        EXPECT_EQ(execute(instruction), 4);
        EXPECT_EQ(to_hex(peek(0x6000, 2)), "001C");
        EXPECT_EQ(old_psw_cc(), 2u);
    }
}

// ---- Random operands against the reference

class DecimalReferenceTest : public DecimalTest {
protected:
    std::mt19937_64 random{20240617};

    // A random value of up to `digits` digits, often with runs of zeros inside.
    int128 random_value(int digits) {
        int n = int(random() % unsigned(digits + 1));
        int128 v = 0;
        bool zeros = random() % 2;
        for (int i = 0; i < n; ++i) v = v * 10 + ((zeros && random() % 3) ? 0 : int(random() % 10));
        return v;
    }
    uint8_t random_sign(bool negative) {
        static const uint8_t plus[] = {0xA, 0xC, 0xE, 0xF}, minus[] = {0xB, 0xD};
        return negative ? minus[random() % 2] : plus[random() % 4];
    }
    // A signed value and its field; negative tells the field's sign (also for zero).
    int128 random_operand(unsigned length, bytes *field, bool *negative) {
        int128 v = random_value(int(2 * length - 1));
        *negative = random() % 2;
        *field = pack(v, length, random_sign(*negative));
        return *negative ? -v : v;
    }
};

// cc of a signed result: 0 zero, 1 minus, 2 plus.
unsigned sign_cc(int128 v) { return v == 0 ? 0 : v < 0 ? 1 : 2; }
uint8_t sign_of(bool negative) { return negative ? 0xD : 0xC; }

TEST_F(DecimalReferenceTest, AddSubtractCompareAndZeroAdd) {
    for (int i = 0; i < 3000; ++i) {
        unsigned length1 = unsigned(random() % 16 + 1), length2 = unsigned(random() % 16 + 1);
        bytes first, second;
        bool a_negative, b_negative;  // the fields' signs, also of a zero
        int128 a = random_operand(length1, &first, &a_negative), b = random_operand(length2, &second, &b_negative);
        int128 limit = power10(int(2 * length1 - 1));
        SCOPED_TRACE(testing::Message() << to_hex(first) << " " << to_hex(second));

        for (uint8_t opcode : {0xFA, 0xFB}) {
            int128 r = opcode == 0xFA ? a + b : a - b;
            int128 magnitude = r < 0 ? -r : r;
            bool overflow = magnitude >= limit;
            ASSERT_EQ(run_ss(opcode, length1, length2, first, second), 0);
            EXPECT_EQ(to_hex(peek(FIRST, length1)), to_hex(pack(magnitude % limit, length1, sign_of(r < 0))));
            EXPECT_EQ(cpu.psw.cc, overflow ? 3u : sign_cc(r));
        }

        ASSERT_EQ(run_ss(0xF9, length1, length2, first, second), 0);
        EXPECT_EQ(cpu.psw.cc, a == b ? 0u : a < b ? 1u : 2u) << a_negative << b_negative;  // minus zero is zero

        int128 magnitude = b < 0 ? -b : b;
        ASSERT_EQ(run_ss(0xF8, length1, length2, first, second), 0);
        EXPECT_EQ(to_hex(peek(FIRST, length1)),
                  to_hex(pack(magnitude % limit, length1, sign_of(b_negative && b != 0))));
        EXPECT_EQ(cpu.psw.cc, magnitude >= limit ? 3u : sign_cc(b));
    }
}

TEST_F(DecimalReferenceTest, MultiplyAndDivide) {
    for (int i = 0; i < 3000; ++i) {
        unsigned length2 = unsigned(random() % 8 + 1);
        unsigned length1 = length2 + 1 + unsigned(random() % (16 - length2));
        bytes first, second;
        bool b_negative, dividend_negative;
        int128 b = random_operand(length2, &second, &b_negative);
        SCOPED_TRACE(testing::Message() << length1 << " " << to_hex(second));

        // MP: a multiplicand with as many leftmost zero bytes as the multiplier has.
        int128 a = random_value(int(2 * (length1 - length2) - 1));
        bool a_negative = random() % 2;
        first = pack(a, length1, random_sign(a_negative));
        int128 product = a * (b < 0 ? -b : b);
        ASSERT_EQ(run_ss(0xFC, length1, length2, first, second), 0) << to_hex(first);
        EXPECT_EQ(to_hex(peek(FIRST, length1)), to_hex(pack(product, length1, sign_of(a_negative != b_negative))));
        EXPECT_EQ(cpu.psw.cc, 3u);

        // DP of a random dividend.
        int128 dividend = random_operand(length1, &first, &dividend_negative);
        int128 divisor_magnitude = b < 0 ? -b : b, dividend_magnitude = dividend < 0 ? -dividend : dividend;
        int code = run_ss(0xFD, length1, length2, first, second);
        unsigned quotient_length = length1 - length2;
        if (divisor_magnitude == 0 || dividend_magnitude / divisor_magnitude >= power10(int(2 * quotient_length - 1))) {
            EXPECT_EQ(code, 11) << to_hex(first);
            EXPECT_EQ(to_hex(peek(FIRST, length1)), to_hex(first));
            continue;
        }
        ASSERT_EQ(code, 0) << to_hex(first);
        bytes expected =
            pack(dividend_magnitude / divisor_magnitude, quotient_length, sign_of(dividend_negative != b_negative));
        bytes remainder = pack(dividend_magnitude % divisor_magnitude, length2, sign_of(dividend_negative));
        expected.insert(expected.end(), remainder.begin(), remainder.end());
        EXPECT_EQ(to_hex(peek(FIRST, length1)), to_hex(expected)) << to_hex(first);
    }
}

TEST_F(DecimalReferenceTest, ShiftAndRound) {
    for (int i = 0; i < 3000; ++i) {
        unsigned length = unsigned(random() % 16 + 1), shift = unsigned(random() % 64),
                 rounding = unsigned(random() % 10);
        int digits = int(2 * length - 1);
        bytes field;
        bool negative;
        int128 v = random_operand(length, &field, &negative);
        int128 magnitude = negative ? -v : v, result;
        bool overflow = false;
        if (shift < 32) {
            int count = 0;
            for (int128 m = magnitude; m != 0; m /= 10) ++count;
            overflow = magnitude != 0 && count + int(shift) > digits;
            result = (magnitude % power10(std::max(digits - int(shift), 0))) * power10(std::min(int(shift), digits));
            if (int(shift) >= digits) result = 0;
        } else {
            int128 kept = magnitude / power10(64 - int(shift) - 1);
            result = kept == 0 ? 0 : (kept + int(rounding)) / 10;
        }
        SCOPED_TRACE(testing::Message() << to_hex(field) << " shift " << shift << " round " << rounding);
        set_psw(CODE);
        poke(FIRST, field);
        char text[32];
        std::snprintf(text, sizeof text, "F0%X%X 6000 00%02X", length - 1, rounding, shift);
        ASSERT_EQ(execute(text), 0);
        bool minus = negative && (overflow || result != 0);
        EXPECT_EQ(to_hex(peek(FIRST, length)), to_hex(pack(result, length, sign_of(minus))));
        EXPECT_EQ(cpu.psw.cc, overflow ? 3u : sign_cc(minus ? -result : result));
    }
}

}  // namespace
