// HFP edge cases by table: the guard digit, significance and underflow with the masks on and
// off, exponent overflow, division by zero, rounding to a shorter format, square root, load FP
// integer, conversions to and from fixed point and between HFP and BFP.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "emulator/fp/hfp.h"

namespace {

using image = std::array<uint8_t, 16>;

// "41 10 00 00" -> bytes; spaces are ignored.
image img(const char *text) {
    // Starts from zeros, so a text shorter than 16 bytes leaves the rest zero and the same helper
    // serves 4, 8 and 16-byte images.
    image out{};
    int n = 0;
    for (const char *p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        // Reads two hex digits per byte. The pointer moves by two each time and n is not bounded,
        // so a text must hold whole pairs, at most 32 digits, with spaces between bytes and not
        // inside one.
        unsigned v;
        std::sscanf(p, "%2x", &v);
        out[n++] = uint8_t(v);
        p += 2;
    }
    return out;
}

std::string hex(const uint8_t *p, int count) {
    std::string s;
    char b[4];
    for (int i = 0; i < count; ++i) {
        // The first byte has no leading space, so the output matches literals such as "41 20 00
        // 00". The longest piece, a space and two digits, fills the 4-byte buffer together with
        // its terminator.
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

// The order matters for the aggregate: significance first, then underflow. In the rows below, a
// mask that is on yields an exception code together with a nonzero image, while the same event
// with the mask off yields code 0 and a true zero.
hfp_state masks(bool significance, bool underflow) { return hfp_state{significance, underflow}; }

// One row of the arithmetic table. The operands and the result are hex texts for img, and the
// format decides how many bytes of the result are compared.
struct arithmetic_case {
    const char *what;
    char op;  // + - (normalised), u (unnormalised add), * /
    int format;
    bool significance, underflow;
    const char *a, *b, *result;
    // Zero means no exception. The result is checked as well when a code is expected, because
    // these exceptions still deliver a value.
    interpreter_exception_code code;
};

// Runs one row and returns its exception code. Multiply and divide use the long routine for
// HFP_LONG and the extended one for other formats, so a short row must keep to the add operators.
interpreter_exception_code run(const arithmetic_case &c, uint8_t *out) {
    const hfp_state st = masks(c.significance, c.underflow);
    image a = img(c.a), b = img(c.b);
    switch (c.op) {
    case '+': return hfp_add(st, out, a.data(), b.data(), c.format, true);
    case 'u': return hfp_add(st, out, a.data(), b.data(), c.format, false);
    // Subtraction is addition with the sign bit of b flipped. b is a local copy, so the table
    // stays as written.
    case '-': b[0] ^= 0x80; return hfp_add(st, out, a.data(), b.data(), c.format, true);
    case '*':
        return c.format == HFP_LONG ? hfp_mul_long(st, out, a.data(), b.data())
                                    : hfp_mul_ext(st, out, a.data(), b.data());
    default:
        return c.format == HFP_LONG ? hfp_div_long(st, out, a.data(), b.data())
                                    : hfp_div_ext(st, out, a.data(), b.data());
    }
}

TEST(HfpCases, Arithmetic) {
    const int S = HFP_SHORT, L = HFP_LONG, X = HFP_EXTENDED;
    // An image is a sign bit, a characteristic in excess 64 and a hexadecimal fraction: 41100000
    // is 0.1 hex times 16, or 1. Characteristics wrap modulo 128. In "multiply underflow, mask
    // on", 8 + 8 - 64 gives -48, normalising 0.01 hex to 0.1 lowers it to -49, and adding 128
    // gives 79, the 4F of the result. In the first guard digit row, 0.100000 minus 0.0F00001 is
    // 0.00FFFFF, which shifts left two digits to 3FFFFFF0.
    const arithmetic_case cases[] = {
        {"1 + -1, significance off", '+', S, false, false, "41100000", "C1100000", "00000000", 0},
        {"1 + -1, significance on", '+', S, true, false, "41100000", "C1100000", "41000000", EXC_HFP_SIGNIFICANCE},
        {"1 + -1 unnormalised, significance on", 'u', L, true, false, "4110000000000000", "C110000000000000",
         "4100000000000000", EXC_HFP_SIGNIFICANCE},
        // Exponent overflow delivers the correct fraction with the characteristic 128 smaller.
        {"overflow of a sum", '+', S, false, false, "7FFFFFFF", "7FFFFFFF", "001FFFFF", EXC_HFP_EXPONENT_OVERFLOW},
        {"overflow of a negative sum", '+', L, false, false, "FF80000000000000", "FF80000000000000", "8010000000000000",
         EXC_HFP_EXPONENT_OVERFLOW},
        {"guard digit enters at the first shift", '-', S, false, false, "41100000", "40F00001", "3FFFFFF0", 0},
        {"guard digit dropped unnormalised", 'u', S, false, false, "41100000", "C0F00001", "4100FFFF", 0},
        {"digits beyond the guard are lost", '-', S, false, false, "41100000", "3A000001", "41100000", 0},
        {"carry shifts right", '+', S, false, false, "41F00000", "41200000", "42110000", 0},
        {"unnormalised sum keeps its characteristic", 'u', S, false, false, "44000010", "44000020", "44000030", 0},
        {"normalised add underflow, mask off", '-', L, false, false, "0011000000000000", "0010000000000000",
         "0000000000000000", 0},
        {"normalised add underflow, mask on", '-', L, false, true, "0011000000000000", "0010000000000000",
         "7F10000000000000", EXC_HFP_EXPONENT_UNDERFLOW},
        {"extended sum: low characteristic", '+', X, false, false, "4110000000000000 0000000000000000",
         "4100000000000000 0000000000000001", "4110000000000000 3300000000000001", 0},
        {"extended zero sum is 16 zero bytes", '+', X, false, false, "4110000000000000 3300000000000000",
         "C110000000000000 B300000000000000", "0000000000000000 0000000000000000", 0},
        {"multiply underflow, mask off", '*', L, false, false, "0810000000000000", "0810000000000000",
         "0000000000000000", 0},
        {"multiply underflow, mask on", '*', L, false, true, "0810000000000000", "0810000000000000", "4F10000000000000",
         EXC_HFP_EXPONENT_UNDERFLOW},
        {"multiply overflow", '*', L, false, false, "7F20000000000000", "7F80000000000000", "3E10000000000000",
         EXC_HFP_EXPONENT_OVERFLOW},
        {"multiply prenormalises", '*', L, false, false, "4300100000000000", "C120000000000000", "C120000000000000", 0},
        {"multiply by zero fraction", '*', L, false, false, "4512345600000000", "8500000000000000", "0000000000000000",
         0},
        {"multiply extended", '*', X, false, false, "4130000000000000 0000000000000000",
         "4150000000000000 0000000000000000", "41F0000000000000 3300000000000000", 0},
        {"divide by zero fraction", '/', L, false, false, "4110000000000000", "4200000000000000", "0000000000000000",
         EXC_HFP_DIVIDE},
        {"divide extended by zero fraction", '/', X, false, false, "4110000000000000 0000000000000000",
         "4200000000000000 0000000000000000", "0000000000000000 0000000000000000", EXC_HFP_DIVIDE},
        {"divide zero by a number", '/', L, false, false, "8000000000000000", "4120000000000000", "0000000000000000",
         0},
        {"divide by an unnormalised divisor", '/', L, false, false, "4110000000000000", "4300300000000000",
         "4055555555555555", 0},
        {"divide by its normalised form", '/', L, false, false, "4110000000000000", "4130000000000000",
         "4055555555555555", 0},
        {"divide: 2.0 halves", '/', L, false, false, "4110000000000000", "4120000000000000", "4080000000000000", 0},
        {"divide overflow", '/', L, false, false, "7F10000000000000", "0110000000000000", "3F10000000000000",
         EXC_HFP_EXPONENT_OVERFLOW},
        {"divide underflow, mask on", '/', L, false, true, "0110000000000000", "7F10000000000000", "4310000000000000",
         EXC_HFP_EXPONENT_UNDERFLOW},
    };
    for (const arithmetic_case &c : cases) {
        uint8_t out[16] = {};
        const int bytes = c.format == HFP_SHORT ? 4 : c.format == HFP_LONG ? 8 : 16;
        EXPECT_EQ(run(c, out), c.code) << c.what;
        // Both sides go through hex, so spaces in the table texts do not matter, and bytes beyond
        // the format's length are left out of the comparison.
        EXPECT_EQ(hex(out, bytes), hex(img(c.result).data(), bytes)) << c.what;
    }
}

TEST(HfpCases, Compare) {
    // The comparison is by value and not by image: 43001000... is 0.001 hex times 16^3, or 1, and
    // so equals 41100000.... Zero fractions are equal whatever their signs and characteristics, as
    // in 41000000... against C3000000....
    struct {
        const char *a, *b;
        int result;
    } cases[] = {
        {"4110000000000000", "4110000000000000", 0},  {"4110000000000000", "4300100000000000", 0},
        {"0000000000000000", "8000000000000000", 0},  {"4100000000000000", "C300000000000000", 0},
        {"C110000000000000", "4110000000000000", -1}, {"4110000000000001", "4110000000000000", 1},
        {"4110000000000000", "3A00000000000001", 1},  {"7FFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", 1},
    };
    // The temporary arrays from img live until the end of the full expression, so their data
    // pointers are valid for the call; they must not be stored and used later.
    EXPECT_EQ(hfp_compare_short(img("41100000").data(), img("41100001").data()), -1);
    for (const auto &c : cases) {
        EXPECT_EQ(hfp_compare_long(img(c.a).data(), img(c.b).data()), c.result) << c.a << " " << c.b;
    }
}

// Rounding works on the magnitude: half a unit or more in the dropped digits adds one to the last
// kept digit. 41123456 followed by 8 goes up to 41123457 although 6 is even, so ties go away from
// zero. A carry out of the fraction shifts right, turning 41FFFFFF into 42100000, and at
// characteristic 7F it overflows and wraps to 00. A zero fraction keeps its characteristic.
TEST(HfpCases, RoundingToAShorterFormat) {
    struct {
        const char *source, *result;
        interpreter_exception_code code;
    } to_short[] = {
        {"4112345678000000", "41123456", 0}, {"4112345680000000", "41123457", 0},
        {"41FFFFFFF8000000", "42100000", 0}, {"C112345680000000", "C1123457", 0},
        {"4500000000000000", "45000000", 0}, {"7FFFFFFFF8000000", "00100000", EXC_HFP_EXPONENT_OVERFLOW},
    };
    for (const auto &c : to_short) {
        // Left uninitialised, so the function must write all four bytes in each row, the overflow
        // row included.
        uint8_t out[4];
        EXPECT_EQ(hfp_round_long_to_short(img(c.source).data(), out), c.code) << c.source;
        EXPECT_EQ(hex(out, 4), hex(img(c.result).data(), 4)) << c.source;
    }
    uint8_t out[8];
    // The first byte of the low half, F4 here, is a sign and characteristic and not part of the
    // fraction. The digit that decides the rounding is the one after it: 8 goes up to DF, and 7 in
    // the next call leaves DE.
    EXPECT_EQ(hfp_round_ext_to_long(img("41123456789ABCDE F480000000000000").data(), out), 0);
    EXPECT_EQ(hex(out, 8), "41 12 34 56 78 9A BC DF");
    EXPECT_EQ(hfp_round_ext_to_long(img("41123456789ABCDE F470000000000000").data(), out), 0);
    EXPECT_EQ(hex(out, 8), "41 12 34 56 78 9A BC DE");
    EXPECT_EQ(hfp_round_ext_to_short(img("C112345680000000 B300000000000000").data(), out), 0);
    EXPECT_EQ(hex(out, 4), "C1 12 34 57");
}

TEST(HfpCases, SquareRoot) {
    uint8_t out[16];
    EXPECT_EQ(hfp_sqrt_short(out, img("41400000").data()), 0);
    EXPECT_EQ(hex(out, 4), "41 20 00 00");
    // Fills the buffer with a pattern so that a write would show: a negative operand must report
    // the exception and leave the output untouched.
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(hfp_sqrt_short(out, img("C1400000").data()), EXC_SQUARE_ROOT);
    EXPECT_EQ(hex(out, 4), "AA AA AA AA");  // nothing delivered
    // Negative zero is not a negative operand here: it raises no exception and gives a true zero
    // with a plus sign.
    EXPECT_EQ(hfp_sqrt_long(out, img("8000000000000000").data()), 0);
    EXPECT_EQ(hex(out, 8), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(hfp_sqrt_long(out, img("4210000000000000").data()), 0);  // 16 -> 4
    EXPECT_EQ(hex(out, 8), "41 40 00 00 00 00 00 00");
    // The root is 1.6A09E667F3BCC9... in hex. Fourteen digits fit, and the 9 that follows carries
    // the final C up to D.
    EXPECT_EQ(hfp_sqrt_long(out, img("4120000000000000").data()), 0);  // sqrt 2, last digit rounded up
    EXPECT_EQ(hex(out, 8), "41 16 A0 9E 66 7F 3B CD");
    // The fraction 0.001 with characteristic 40 is 16^-3, whose root is 2^-6. As an image that is
    // 0.4 hex times 16^-1, or 3F40..., so the operand must be normalised before its exponent is
    // halved.
    EXPECT_EQ(hfp_sqrt_long(out, img("4000100000000000").data()), 0);  // unnormalised 16^-3
    EXPECT_EQ(hex(out, 8), "3F 40 00 00 00 00 00 00");
    EXPECT_EQ(hfp_sqrt_ext(out, img("4140000000000000 0000000000000000").data()), 0);
    // The low half of an extended result carries a characteristic 14 below the high half, 41 to
    // 33, even when its fraction is zero.
    EXPECT_EQ(hex(out, 16), "41 20 00 00 00 00 00 00 33 00 00 00 00 00 00 00");
}

TEST(HfpCases, LoadFpInteger) {
    // The characteristic minus 64 is the number of integer digits, and the digits after them are
    // dropped, which truncates toward zero. 4E gives 14, the whole long fraction, so nothing is
    // dropped. For 7F and a fraction ending in 123, eleven leading zeros are shifted out, and 7F
    // less 11 is 74.
    struct {
        const char *source, *result;
    } cases[] = {
        {"4128000000000000", "4120000000000000"},  // 2.5 -> 2
        {"4080000000000000", "0000000000000000"},  // 0.5 -> true zero
        {"C128000000000000", "C120000000000000"},  // -2.5 -> -2
        {"4300010000000000", "0000000000000000"},  // unnormalised 1/16: no integer digit
        {"4400123000000000", "4212000000000000"},  // unnormalised 0x12.3: 0x12, normalised
        {"4E12345678ABCDEF", "4E12345678ABCDEF"},  // every digit integral
        {"7F00000000000123", "7412300000000000"},  // no digit below the point: normalised as it is
    };
    for (const auto &c : cases) {
        uint8_t out[8];
        EXPECT_EQ(hfp_integer_long(out, img(c.source).data()), 0) << c.source;
        EXPECT_EQ(hex(out, 8), hex(img(c.result).data(), 8)) << c.source;
    }
    uint8_t out[16];
    EXPECT_EQ(hfp_integer_ext(out, img("4128000000000000 3300000000000000").data()), 0);
    EXPECT_EQ(hex(out, 16), "41 20 00 00 00 00 00 00 33 00 00 00 00 00 00 00");
    EXPECT_EQ(hfp_integer_short(out, img("42123456").data()), 0);
    EXPECT_EQ(hex(out, 4), "42 12 00 00");
}

TEST(HfpCases, ConversionToFixed) {
    // The m3 values seen here choose the rounding: 1 is nearest with ties away from zero, 4
    // nearest with ties to even, 5 toward zero, 6 up and 7 down; 0 is used just with exact values.
    // The condition code gives the sign of the source, not of the result, so one half rounded to 0
    // still has code 2. Code 3 means out of range, with the result held at the nearest limit.
    // C880000000000001 is slightly below -2^31, and rounding down takes it to -2^31 - 1, which no
    // longer fits.
    struct {
        const char *source;
        uint32_t m3;
        bool is64;
        int64_t result;
        int cc;
    } cases[] = {
        {"4128000000000000", 5, false, 2, 2},
        {"4128000000000000", 1, false, 3, 2},
        {"4128000000000000", 4, false, 2, 2},  // ties to even
        {"4138000000000000", 4, false, 4, 2},
        {"C128000000000000", 1, false, -3, 1},
        {"C128000000000000", 6, false, -2, 1},
        {"C128000000000000", 7, false, -3, 1},
        {"4128000000000000", 6, false, 3, 2},
        {"4110000000000000", 0, false, 1, 2},
        {"C110000000000000", 0, false, -1, 1},
        {"8000000000000000", 1, false, 0, 0},
        {"4080000000000000", 1, false, 1, 2},  // one half
        {"4080000000000000", 4, false, 0, 2},
        {"3F10000000000000", 6, false, 1, 2},  // a small fraction away from zero
        {"0010000000000000", 7, true, 0, 2},
        {"4880000000000000", 5, false, 0x7FFFFFFF, 3},  // 2^31
        {"C880000000000000", 5, false, INT32_MIN, 1},
        {"C880000000000001", 7, false, INT32_MIN, 3},
        {"5080000000000000", 5, true, INT64_MAX, 3},         // 2^63
        {"D080000000000000", 5, true, INT64_MIN, 1},         // -2^63 fits
        {"7F10000000000000", 5, true, INT64_MAX, 3},         // integer digits far beyond the fraction
        {"4F10000000000000", 5, true, int64_t(1) << 56, 2},  // more integer digits than fraction digits
    };
    for (const auto &c : cases) {
        // Starts at -1, which no row expects, so a conversion that failed to set the condition
        // code would be noticed.
        int cc = -1;
        int64_t expected = c.result;
        int64_t value = c.is64 ? hfp_long_to_fixed64(img(c.source).data(), c.m3, cc)
                               : hfp_long_to_fixed32(img(c.source).data(), c.m3, cc);
        EXPECT_EQ(value, expected) << c.source << " m3 " << c.m3;
        EXPECT_EQ(cc, c.cc) << c.source << " m3 " << c.m3;
    }
    int cc;
    EXPECT_EQ(hfp_short_to_fixed32(img("C1100000").data(), 5, cc), -1);
    // The value is 2.5 plus one unit in the last digit of the low half. A tie to even would give
    // 2, so the answer 3 shows that the low half takes part in the rounding decision.
    EXPECT_EQ(hfp_ext_to_fixed64(img("4128000000000000 3300000000000001").data(), 4, cc), 3);  // above the half
}

TEST(HfpCases, ConversionFromFixed) {
    uint8_t out[16];
    hfp_long_from_fixed32(-1, out);
    EXPECT_EQ(hex(out, 8), "C1 10 00 00 00 00 00 00");
    // The buffer still holds the image of -1, so this also shows that zero overwrites all eight
    // bytes, sign and characteristic included.
    hfp_long_from_fixed32(0, out);
    EXPECT_EQ(hex(out, 8), "00 00 00 00 00 00 00 00");
    // The magnitude 2^31 does not fit in int32_t, so it cannot be formed by negating the argument
    // in that type. The image is 0.8 hex times 16^8, hence C8 80.
    hfp_long_from_fixed32(INT32_MIN, out);
    EXPECT_EQ(hex(out, 8), "C8 80 00 00 00 00 00 00");
    hfp_long_from_fixed32(0x12345678, out);
    EXPECT_EQ(hex(out, 8), "48 12 34 56 78 00 00 00");
    hfp_ext_from_fixed64(-1, out);
    // The low half repeats the sign and has a characteristic 14 lower: 41 less 14 is 33, and the
    // sign bit makes it B3. A zero value, tested next, has no such low characteristic and is 16
    // zero bytes.
    EXPECT_EQ(hex(out, 16), "C1 10 00 00 00 00 00 00 B3 00 00 00 00 00 00 00");
    hfp_ext_from_fixed64(0, out);
    EXPECT_EQ(hex(out, 16), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    hfp_ext_from_fixed64(INT64_MIN, out);
    EXPECT_EQ(hex(out, 16), "D0 80 00 00 00 00 00 00 C2 00 00 00 00 00 00 00");
}

// A 53-bit significand fits within the 56-bit fraction wherever its leading hex digit starts, so
// in-range values such as 0.1 convert exactly. Infinities, NaNs and values from 2^252 up become
// the largest magnitude with the source's sign and code 3. Values below the HFP range become zero,
// while the code still tells the sign of the source.
TEST(HfpCases, BfpToHfp) {
    struct {
        const char *source, *result;
        int cc;
    } long_cases[] = {
        {"3FF0000000000000", "4110000000000000", 2},  // 1.0
        {"7FF0000000000000", "7FFFFFFFFFFFFFFF", 3},  // +inf
        {"FFF8000000000000", "FFFFFFFFFFFFFFFF", 3},  // NaN
        {"8000000000000000", "8000000000000000", 0},  // -0
        {"C000000000000000", "C120000000000000", 1},  // -2
        {"3FB999999999999A", "401999999999999A", 2},  // 0.1
        {"0010000000000000", "0000000000000000", 2},  // far below the HFP range
        {"4FF0000000000000", "7FFFFFFFFFFFFFFF", 3},  // 2^256, beyond
        {"4FE0000000000000", "7FFFFFFFFFFFFFFF", 3},  // 2^255, beyond
        {"4FA0000000000000", "7F80000000000000", 2},  // 2^251
    };
    for (const auto &c : long_cases) {
        uint8_t out[8];
        EXPECT_EQ(bfp_long_to_hfp(out, img(c.source).data()), c.cc) << c.source;
        EXPECT_EQ(hex(out, 8), hex(img(c.result).data(), 8)) << c.source;
    }
    // A short source is 4 bytes, but the result is a long image, so eight bytes are written and
    // compared.
    uint8_t out[8];
    EXPECT_EQ(bfp_short_to_hfp(out, img("3F800000").data()), 2);
    EXPECT_EQ(hex(out, 8), "41 10 00 00 00 00 00 00");
    // The smallest short subnormal is well within the HFP range and must be normalised, not
    // flushed to zero.
    EXPECT_EQ(bfp_short_to_hfp(out, img("80000001").data()), 1);  // -2^-149 = -(2^3 x 16^-38)
    EXPECT_EQ(hex(out, 8), "9B 80 00 00 00 00 00 00");
    EXPECT_EQ(bfp_short_to_hfp(out, img("FF800000").data()), 3);
    EXPECT_EQ(hex(out, 8), "FF FF FF FF FF FF FF FF");
}

TEST(HfpCases, HfpToBfp) {
    // Beyond the short range, m3 decides between infinity and the largest finite value: 2^128
    // gives infinity with 1 but 7F7FFFFF with 5, and both report code 3. For a tie,
    // 4110000030000000 is 1 + 3 x 2^-24, midway between 1 + 2^-23 and 1 + 2^-22. The subnormal
    // 2^-132 is 2^17 units of 2^-149, hence 0x00020000.
    struct {
        const char *source;
        uint32_t m3;
        bool to_long;
        uint64_t result;
        int cc;
    } cases[] = {
        {"6110000000000000", 1, false, 0x7F800000, 3},  // 2^128
        {"6110000000000000", 5, false, 0x7F7FFFFF, 3},
        {"E110000000000000", 7, false, 0xFF800000, 3},
        {"E110000000000000", 6, false, 0xFF7FFFFF, 3},
        {"4110000000000000", 0, false, 0x3F800000, 2},
        {"C110000000000000", 0, true, 0xBFF0000000000000, 1},
        {"8000000000000000", 1, true, 0x8000000000000000, 0},
        {"4119999999999999", 1, false, 0x3FCCCCCD, 2},  // 1.6, rounded up
        {"4119999999999999", 5, false, 0x3FCCCCCC, 2},
        {"4119999999999999", 1, true, 0x3FF9999999999999, 2},  // 53 significant bits: exact
        {"41F000000000000F", 1, true, 0x402E000000000002, 2},  // 56 bits to 53, rounded up
        {"41F000000000000F", 5, true, 0x402E000000000001, 2},
        {"4110000030000000", 1, false, 0x3F800002, 2},  // halfway: away from zero
        {"4110000030000000", 4, false, 0x3F800002, 2},  // halfway, odd: to even is up
        {"4110000010000000", 4, false, 0x3F800000, 2},  // halfway, even: stays
        {"4110000010000000", 1, false, 0x3F800001, 2},
        {"2010000000000000", 5, false, 0x00020000, 2},  // 2^-132: subnormal
        {"2018000000000000", 1, false, 0x00030000, 2},
        {"1B10000000000000", 6, false, 0x00000000, 2},         // 2^-152: truncated to zero
        {"0010000000000000", 1, true, 0x2FB0000000000000, 2},  // 16^-65 = 2^-260 is normal in long
    };
    for (const auto &c : cases) {
        uint8_t out[8];
        // Here the condition code is the return value, while the conversions to fixed point
        // deliver it through a reference argument.
        int cc = c.to_long ? hfp_to_bfp_long(out, img(c.source).data(), c.m3)
                           : hfp_to_bfp_short(out, img(c.source).data(), c.m3);
        uint64_t value = 0;
        // Gathers the big-endian bytes into an integer. A short result uses the first four, so 3F
        // 80 00 00 becomes 0x3F800000 with a clear upper half, and one 64-bit table column serves
        // both formats.
        for (int i = 0; i < (c.to_long ? 8 : 4); ++i) value = value << 8 | out[i];
        EXPECT_EQ(value, c.result) << c.source << " m3 " << c.m3;
        EXPECT_EQ(cc, c.cc) << c.source << " m3 " << c.m3;
    }
}

}  // namespace
