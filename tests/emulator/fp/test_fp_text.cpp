// The text forms of floating-point register values: formatting of HFP and BFP long images, the
// special texts, parsing into both images, and the digit count kept within the buffer.
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "emulator/fp/fp_text.h"
#include "runtime/big_endian.h"

namespace {

std::string format_hfp(uint64_t image, int digits) {
    uint8_t bytes[8];
    store_be64(bytes, image);
    return fp_format_hfp_long(bytes, digits);
}

std::string format_bfp(uint64_t image, int digits) {
    uint8_t bytes[8];
    store_be64(bytes, image);
    return fp_format_bfp_long(bytes, digits);
}

TEST(FpText, HfpImages) {
    struct {
        uint64_t image;
        int digits;
        const char *text;
    } cases[] = {
        {0x4110000000000000, 15, "+1.00000000000000E+00"},
        {0xC110000000000000, 6, "-1.00000E+00"},
        {0x4080000000000000, 6, "+5.00000E-01"},
        {0x0000000000000000, 15, "+0.0"},
        {0x8000000000000000, 15, "-0.0"},
        // A zero fraction with a characteristic is not a true zero: a formatted zero.
        {0x4100000000000000, 6, "+0.00000E+00"},
        // One tenth has no exact HFP form: the truncated image shows below 0.1.
        {0x401999999999999A, 17, "+1.000000000000000E-01"},
        {0x4019999999999999, 16, "+9.999999999999999E-02"},
        {0x7FFFFFFFFFFFFFFF, 6, "+7.23701E+75"},
    };
    for (const auto &c : cases) EXPECT_EQ(format_hfp(c.image, c.digits), c.text) << std::hex << c.image;
}

TEST(FpText, BfpImages) {
    struct {
        uint64_t image;
        const char *text;
    } cases[] = {
        {0x0000000000000000, "+0.0"},
        {0x8000000000000000, "-0.0"},
        {0x7FF0000000000000, "+INF"},
        {0xFFF0000000000000, "-INF"},
        {0x7FF8000000000000, "+QNAN"},
        {0xFFFFFFFFFFFFFFFF, "-QNAN"},
        {0xFFF0000000000001, "-SNAN"},
        {0x7FF7FFFFFFFFFFFF, "+SNAN"},
        {0x3FF0000000000000, "+1.00000000000000E+00"},
        {0xC00921FB54442D18, "-3.14159265358979E+00"},
        {0x0000000000000001, "+4.94065645841247E-324"},
    };
    for (const auto &c : cases) EXPECT_EQ(format_bfp(c.image, 15), c.text) << std::hex << c.image;
}

// The longest text fits the buffer; digit counts outside 1-16 are brought into that range.
TEST(FpText, DigitCountKeptWithinTheBuffer) {
    EXPECT_EQ(std::string(fp_format_double(-DBL_MIN, 16)), "-2.225073858507201E-308");
    EXPECT_EQ(std::string(fp_format_double(-DBL_MIN, 40)), "-2.225073858507201E-308");
    EXPECT_EQ(std::string(fp_format_double(3.25, 0)), "+3E+00");
    EXPECT_EQ(std::string(fp_format_double(-3.25, -7)), "-3E+00");
}

TEST(FpText, Parsing) {
    struct {
        const char *text;
        uint64_t hfp, bfp;
    } cases[] = {
        {"0.5", 0x4080000000000000, 0x3FE0000000000000},
        {"1", 0x4110000000000000, 0x3FF0000000000000},
        {"-2.0", 0xC120000000000000, 0xC000000000000000},
        {"0", 0x0000000000000000, 0x0000000000000000},
        {"-0", 0x8000000000000000, 0x8000000000000000},
        // Beyond the HFP range: the largest HFP magnitude of the sign.
        {"1E100", 0x7FFFFFFFFFFFFFFF, 0x54B249AD2594C37D},
        {"-inf", 0xFFFFFFFFFFFFFFFF, 0xFFF0000000000000},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(load_be64(fp_parse_hfp_long(c.text)), c.hfp) << c.text;
        EXPECT_EQ(load_be64(fp_parse_bfp_long(c.text)), c.bfp) << c.text;
    }
}

TEST(FpText, RangeErrorsThroughErrno) {
    errno = 0;
    fp_parse_bfp_long("1E999");
    EXPECT_EQ(errno, ERANGE);
    errno = 0;
    fp_parse_hfp_long("2.5");
    EXPECT_EQ(errno, 0);
}

// A parsed value formats back to the same text.
TEST(FpText, RoundTrip) {
    for (const char *text : {"+1.25000000000000E+02", "-7.50000000000000E-05"}) {
        uint8_t image[8];
        std::memcpy(image, fp_parse_bfp_long(text), 8);
        EXPECT_EQ(std::string(fp_format_bfp_long(image, 15)), text);
        std::memcpy(image, fp_parse_hfp_long(text), 8);
        EXPECT_EQ(std::string(fp_format_hfp_long(image, 15)), text);
    }
}

}  // namespace
