// CONVERT TO BINARY (CVB, CVBY, CVBG) and CONVERT TO DECIMAL (CVD, CVDG) against the host's own
// conversion of the same decimal value: random values with inner zeros, every digit count, both
// signs, the limits and one past them.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/emulator/cpu/instruction_test.h"

namespace {

using bytes = std::vector<uint8_t>;

// Two digits per byte with no separators, so a failed field comparison prints as the packed digits
// themselves. The buffer holds the two digits and the terminating null.
std::string to_hex(const bytes &b) {
    std::string s;
    char buffer[3];
    for (uint8_t v : b) {
        std::snprintf(buffer, sizeof buffer, "%02X", v);
        s += buffer;
    }
    return s;
}

class ConversionTest : public InstructionTest {
protected:
    static constexpr addr_t FIELD = DATA + 0x100;
    // GoogleTest builds a new fixture object for each test, so the fixed seed gives each test the
    // same sequence on each run and a failure can be repeated.
    std::mt19937_64 random{17};

    void SetUp() override {
        InstructionTest::SetUp();
        // The instruction texts address their operand as 6000, base register 6 with displacement
        // 0, so R6 must hold the field's address.
        cpu.gr[6] = FIELD;
    }

    // Decimal digits of the given count, often with inner zeros, the first one not zero.
    std::string random_digits(int count) {
        std::string s;
        // Chosen once per string: half of the strings get a digit forced to zero three times out
        // of four, the others have evenly spread digits.
        bool zeros = random() % 2;
        for (int i = 0; i < count; ++i) {
            int d = (zeros && random() % 4) ? 0 : int(random() % 10);
            // A leading zero would shorten the number, and the loops over digit counts would no
            // longer test the count they name.
            if (i == 0 && d == 0) d = 1 + int(random() % 9);
            s += char('0' + d);
        }
        return s;
    }

    // The packed field of `length` bytes for the digits and sign code.
    static bytes field_of(const std::string &digits, unsigned length, uint8_t sign) {
        // Needs at most 2 * length - 1 digits; with more, the unsigned subtraction wraps to a huge
        // padding length. For "45" in 2 bytes one zero goes in front, giving "045".
        std::string nibbles = std::string(2 * length - 1 - digits.size(), '0') + digits;
        bytes out(length);
        for (unsigned i = 0; i < length; ++i) {
            // Only the last low half byte lies past the end of the digits, and it takes the sign.
            // "045" with sign C becomes 04 5C.
            int high = nibbles[2 * i] - '0', low = 2 * i + 1 < nibbles.size() ? nibbles[2 * i + 1] - '0' : sign;
            out[i] = uint8_t(high << 4 | low);
        }
        return out;
    }
};

TEST_F(ConversionTest, ConvertToBinaryMatchesTheHost) {
    ONLY_AT_LEVELS(LEVEL_2);
    // The digit limit is what the field can hold: 8 bytes give 15 digits and a sign, 16 bytes give
    // 31. The wide form yields a 64-bit result.
    struct form {
        const char *instruction;
        unsigned length;
        int max_digits;
        bool wide;
    } forms[] = {{"4F10 6000", 8, 15, false}, {"E310 6000 0006", 8, 15, false}, {"E310 6000 000E", 16, 31, true}};
    // Each value is tried with both signs, and the limits differ by sign: 2147483648 is out of
    // range for 32 bits as plus but fits as minus.
    const std::vector<std::string> fixed = {"1000",
                                            "1000000",
                                            "2147483647",
                                            "2147483648",
                                            "2147483649",
                                            "3000000000",
                                            "1000000000000000",
                                            "9223372036854775807",
                                            "9223372036854775808",
                                            "9223372036854775809",
                                            "10000000000000000000"};
    for (const form &f : forms) {
        std::vector<std::string> values;
        // Values too long for the form are left out, so the 16-digit 1000000000000000 reaches only
        // the 16-byte field.
        for (const std::string &v : fixed)
            if (int(v.size()) <= f.max_digits) values.push_back(v);
        for (int digits = 1; digits <= f.max_digits; ++digits)
            for (int k = 0; k < 40; ++k) values.push_back(random_digits(digits));
        for (const std::string &digits : values) {
            for (bool negative : {false, true}) {
                std::string text = (negative ? "-" : "") + digits;
                SCOPED_TRACE(f.instruction + (" " + text));
                // strtoll sets errno on a range error but does not clear it on success, so a value
                // left from the previous round would mark a good number as out of range.
                errno = 0;
                long long host = std::strtoll(text.c_str(), nullptr, 10);
                bool in_range = errno == 0 && (f.wide || (host >= INT32_MIN && host <= INT32_MAX));
                static const uint8_t plus[] = {0xA, 0xC, 0xE, 0xF};
                uint8_t sign = negative ? (random() % 2 ? 0xB : 0xD) : plus[random() % 4];
                poke(FIELD, field_of(digits, f.length, sign));
                set_psw(CODE);
                // The upper half must survive a 32-bit conversion, and the whole register must
                // survive one that is refused.
                cpu.gr[1] = 0x1111111122222222ull;
                int code = execute(f.instruction);
                if (!in_range) {
                    // Code 9 is the fixed-point-divide exception, which CONVERT TO BINARY uses for
                    // a value too large for the register.
                    EXPECT_EQ(code, 9);
                    EXPECT_EQ(cpu.gr[1], reg_image(0x1111111122222222ull));
                    continue;
                }
                ASSERT_EQ(code, 0);
                if (f.wide)
                    EXPECT_EQ(cpu.gr[1], reg_image(uint64_t(host)));
                else
                    EXPECT_EQ(cpu.gr[1], reg_image(0x1111111100000000ull | uint32_t(host)));
            }
        }
    }
}

TEST_F(ConversionTest, ConvertToDecimalMatchesTheHost) {
    ONLY_AT_LEVELS(LEVEL_2);
    std::vector<int64_t> values = {0,         1,         -1,        1000,      -1000000,
                                   INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN, 1000000000000000000};
    for (int digits = 1; digits <= 19; ++digits)
        for (int k = 0; k < 40; ++k) {
            std::string d = random_digits(digits);
            unsigned long long u = std::strtoull(d.c_str(), nullptr, 10);
            // Nineteen digits fit in 64 unsigned bits, so strtoull cannot overflow. Values above
            // INT64_MAX are dropped; INT64_MIN, which this test excludes, is in the fixed list.
            if (u <= uint64_t(INT64_MAX)) values.push_back(random() % 2 ? -int64_t(u) : int64_t(u));
        }
    for (int64_t value : values) {
        for (bool wide : {false, true}) {
            // The 32-bit form sees only the low word as a signed number, so INT64_MAX is expected
            // as -1 and INT64_MIN as 0.
            int64_t v = wide ? value : int64_t(int32_t(value));
            char text[32];
            std::snprintf(text, sizeof text, "%" PRId64, v);
            // Cutting the sign from the text avoids negating INT64_MIN, which would overflow.
            std::string digits = text[0] == '-' ? text + 1 : text;
            unsigned length = wide ? 16 : 8;
            SCOPED_TRACE(text);
            // EE is not a valid packed byte, so any byte the instruction fails to store shows up
            // in the comparison.
            poke(FIELD, bytes(16, 0xEE));
            set_psw(CODE);
            // For the 32-bit form the upper word is all ones, which would change the result if the
            // instruction read it.
            cpu.gr[1] = wide ? uint64_t(v) : (0xFFFFFFFF00000000ull | uint32_t(v));
            ASSERT_EQ(execute(wide ? "E310 6000 002E" : "4E10 6000"), 0);
            EXPECT_EQ(to_hex(peek(FIELD, length)), to_hex(field_of(digits, length, v < 0 ? 0xD : 0xC)));
        }
    }
}

TEST_F(ConversionTest, FailedStoreLeavesStorageUnchanged) {
    ONLY_AT_LEVELS(LEVEL_2);
    // A field that would cross into a missing page: neither page piece is stored.
    addr_t edge = DATA + 2 * PAGE_SIZE - 4;
    // Four bytes of the field lie before the page boundary. The remaining 4 of CVD or 12 of CVDG
    // fall in the missing page, so a store made piece by piece would overwrite these EE bytes.
    poke(edge, bytes(4, 0xEE));
    cpu.gr[1] = 1234;
    cpu.gr[6] = edge;
    for (const char *instruction : {"4E10 6000", "E310 6000 002E"}) {
        set_psw(CODE);
        EXPECT_TRUE(is_translation_exception(execute(instruction))) << instruction;
        EXPECT_EQ(peek(edge, 4), bytes(4, 0xEE)) << instruction;
    }
}

}  // namespace
