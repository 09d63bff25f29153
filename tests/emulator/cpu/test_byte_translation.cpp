// The TRANSLATE and TRANSLATE AND TEST loops, in the form this processor uses and the portable
// one, against a byte-at-a-time model: every length from 1 to 256, the lanes past a 64-byte
// group, arguments with the top bit on and off.
#include "emulator/cpu/byte_translation.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

struct fixture {
    std::vector<uint8_t> table = std::vector<uint8_t>(256);
    std::vector<uint8_t> bytes = std::vector<uint8_t>(256);
};

fixture random_fixture(std::mt19937 &random, unsigned nonzero_every) {
    fixture f;
    for (unsigned i = 0; i < 256; ++i) {
        f.table[i] = uint8_t(random());
        if (nonzero_every && random() % nonzero_every) f.table[i] = 0;
        f.bytes[i] = uint8_t(random());
    }
    return f;
}

TEST(ByteTranslation, TranslateEqualsTheModelAtEveryLength) {
    std::mt19937 random(7);
    for (uint32_t n = 1; n <= 256; ++n) {
        SCOPED_TRACE(n);
        fixture f = random_fixture(random, 0);
        std::vector<uint8_t> expected = f.bytes;
        for (uint32_t i = 0; i < n; ++i) expected[i] = f.table[f.bytes[i]];
        std::vector<uint8_t> vectorized = f.bytes, portable = f.bytes;
        translate_bytes(vectorized.data(), n, f.table.data());
        translate_bytes_portable(portable.data(), n, f.table.data());
        EXPECT_EQ(vectorized, expected);  // bytes past n stay
        EXPECT_EQ(portable, expected);
    }
}

TEST(ByteTranslation, FirstNonzeroFunctionEqualsTheModel) {
    std::mt19937 random(11);
    // Tables with few nonzero bytes, so that the first one falls anywhere, or nowhere.
    for (unsigned sparse : {0u, 8u, 64u, 256u, 100000u}) {
        for (uint32_t n = 1; n <= 256; ++n) {
            SCOPED_TRACE(testing::Message() << "sparse " << sparse << " n " << n);
            fixture f = random_fixture(random, sparse);
            long expected = -1;
            for (uint32_t i = 0; i < n && expected < 0; ++i)
                if (f.table[f.bytes[i]]) expected = long(i);
            EXPECT_EQ(first_nonzero_function(f.bytes.data(), n, f.table.data()), expected);
            EXPECT_EQ(first_nonzero_function_portable(f.bytes.data(), n, f.table.data()), expected);
        }
    }
}

// A nonzero function byte only past the n arguments, and under the zero bytes that fill the
// lanes past n, is not found.
TEST(ByteTranslation, LanesPastTheArgumentsAreNotSearched) {
    std::vector<uint8_t> table(256, 0), bytes(256, 1);
    table[0] = 0xFF;
    bytes[100] = 0;
    for (uint32_t n : {1u, 63u, 64u, 65u, 100u}) {
        EXPECT_EQ(first_nonzero_function(bytes.data(), n, table.data()), -1) << n;
        EXPECT_EQ(first_nonzero_function_portable(bytes.data(), n, table.data()), -1) << n;
    }
    EXPECT_EQ(first_nonzero_function(bytes.data(), 101, table.data()), 100);
}

}  // namespace
