// Tests of allocation, decimal parsing, host name, time caches and big-endian stores.
#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/mem.h"
#include "runtime/util.h"

namespace {

// Exercises the runtime helpers through their visible results: a table drives the decimal parser,
// and the other tests call the allocator, host name, time and byte-store functions directly. The
// host name and time functions hand back pointers to storage they keep, so those tests compare
// addresses as well as contents. The tests share no fixture and pass no data to one another.
struct ParseCase {
    const char *text;
    uint32_t length;
    int32_t min;
    int32_t max;
    // A refused text yields min - 1, so "12a" with min 1 gives 0 and an empty text with min 5
    // gives 4.
    int32_t expected;
};

TEST(StrParseDecimal, Cases) {
    const ParseCase cases[] = {
        {"0123", 4, 1, 9999, 123},
        {"12a", 3, 1, 9999, 0},
        {"-5", 2, 0, 10, -5},                  // below min: returned, caller rejects
        {"2147483648", 10, 0, INT32_MAX, -1},  // magnitude too large
        {"2147483647", 10, 0, INT32_MAX, INT32_MAX},
        {"-2147483648", 11, -100, 0, -101},  // refused too
        {"-2147483647", 11, -2147483647, 0, -2147483647},
        {"", 0, 5, 10, 4},
        {"-", 1, 5, 10, 4},
        {"11", 2, 5, 10, 4},  // above max
        {"10", 2, 5, 10, 10},
        {"789xyz", 3, 0, 1000, 789},  // exactly length characters; need not end
        {" 7", 2, 0, 10, -1},
        {"99999999999999999999", 20, 0, INT32_MAX, -1},
        {"--1", 3, -10, 10, -11},
    };
    for (const ParseCase &c : cases) {
        EXPECT_EQ(lStrParseDecimal(c.text, c.length, c.min, c.max), c.expected) << c.text << " length " << c.length;
    }
}

TEST(Mem, AllocZeroesAndDupCopies) {
    auto *block = static_cast<uint8_t *>(pvMemAlloc(100));
    for (int i = 0; i < 100; i++) ASSERT_EQ(block[i], 0);
    vMemFree(block);
    auto *array = static_cast<uint32_t *>(pvMemCalloc(10, 4));
    for (int i = 0; i < 10; i++) ASSERT_EQ(array[i], 0u);
    vMemFree(array);
    char *copy = pszMemDup("abc");
    EXPECT_STREQ(copy, "abc");
    vMemFree(copy);
    // Freeing null must be accepted, and so must whatever a request for zero bytes returns.
    vMemFree(nullptr);
    vMemFree(pvMemAlloc(0));
}

TEST(Mem, GrowKeepsAndZeroes) {
    auto *block = static_cast<uint8_t *>(pvMemAlloc(16));
    std::memset(block, 0xAB, 16);
    // A request no larger than the old size returns the same block, so byte 15 still reads 0xAB
    // after the request for 8.
    EXPECT_EQ(pvMemGrow(block, 16, 16), block);
    EXPECT_EQ(pvMemGrow(block, 16, 8), block);
    EXPECT_EQ(block[15], 0xAB);
    // Growing may move the block, so the returned pointer replaces the old one. The 16 old bytes
    // survive and the 48 new ones are zero.
    block = static_cast<uint8_t *>(pvMemGrow(block, 16, 64));
    for (int i = 0; i < 16; i++) ASSERT_EQ(block[i], 0xAB) << i;
    for (int i = 16; i < 64; i++) ASSERT_EQ(block[i], 0) << i;
    vMemFree(block);
    // With a null block and old size 0, growing acts as a plain zeroed allocation.
    auto *fresh = static_cast<uint8_t *>(pvMemGrow(nullptr, 0, 32));
    for (int i = 0; i < 32; i++) ASSERT_EQ(fresh[i], 0);
    vMemFree(fresh);
}

TEST(MemDeathTest, CallocWithWrappedProductCallsTheHook) {
    // 65536 x 65537 wraps to 65536 in 32 bits: no block of that size may be handed out.
    EXPECT_DEATH(pvMemCalloc(65536, 65537), "Out of heap memory, 65536 bytes needed.");
}

TEST(SysHostName, NodeNameIsCutAtItsFirstDot) {
    const struct {
        const char *node, *host;
    } cases[] = {
        {"alpha.beta.example", "alpha"}, {"plain", "plain"}, {"trailing.", "trailing"}, {".lead", ""}, {"", ""},
    };
    for (const auto &c : cases) {
        char *host = pszSysHostNameOf(c.node);
        ASSERT_NE(host, nullptr);
        EXPECT_STREQ(host, c.host) << c.node;
        // The caller owns this string, unlike the kept copy that pszSysHostName returns.
        std::free(host);
    }
}

TEST(SysHostName, FirstWordOfTheNodeNameKept) {
    struct utsname names;
    ASSERT_EQ(uname(&names), 0);
    std::string expected = names.nodename;
    // Without a dot, find returns npos and substr keeps the whole name.
    expected = expected.substr(0, expected.find('.'));
    const char *first = pszSysHostName();
    // This compares text, because expected is a std::string; the next check compares two pointers.
    EXPECT_EQ(first, expected);
    EXPECT_EQ(pszSysHostName(), first);  // the kept copy
}

TEST(TmCache, UtcLocalAndOffset) {
    struct tm *utc = ptmTmUtc(0, 0);  // time 0 converts on the first call
    EXPECT_EQ(utc->tm_year, 70);
    EXPECT_EQ(utc->tm_mday, 1);
    EXPECT_EQ(utc->tm_hour, 0);
    // The second argument is added to the time: 82800 + 3600 = 86400, which is midnight on 2
    // January 1970.
    utc = ptmTmUtc(86400 - 3600, 3600);
    EXPECT_EQ(utc->tm_mday, 2);
    EXPECT_EQ(utc->tm_hour, 0);
    // 2100-01-01 00:00:00 UTC lies above 32-bit signed time.
    utc = ptmTmUtc(4102444800LL, 0);
    EXPECT_EQ(utc->tm_year, 200);
    EXPECT_EQ(utc->tm_yday, 0);
    struct tm *local = ptmTmLocal(1000000000, 0);
    time_t t = 1000000000;
    struct tm expected;
    localtime_r(&t, &expected);
    EXPECT_EQ(local->tm_hour, expected.tm_hour);
    EXPECT_EQ(local->tm_gmtoff, expected.tm_gmtoff);
    // The two caches use separate storage, so a local conversion does not overwrite a UTC result
    // still in use.
    EXPECT_NE(static_cast<void *>(local), static_cast<void *>(utc));
}

TEST(BinPut, BigEndianStores) {
    // The fifth byte is a guard that shows the 32-bit store ends after four bytes.
    uint8_t bytes[5] = {0, 0, 0, 0, 0xEE};
    // Three bytes take the low 24 bits, so the leading 0xAB is dropped and bytes[3] stays 0.
    vBinPut24(bytes, 0xAB123456);
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(bytes[1], 0x34);
    EXPECT_EQ(bytes[2], 0x56);
    EXPECT_EQ(bytes[3], 0);
    vBinPut16(bytes, 0xABCD1234);
    EXPECT_EQ(bytes[0], 0x12);
    EXPECT_EQ(bytes[1], 0x34);
    vBinPut32(bytes, 0x89ABCDEF);
    EXPECT_EQ(bytes[0], 0x89);
    EXPECT_EQ(bytes[3], 0xEF);
    EXPECT_EQ(bytes[4], 0xEE);
}

}  // namespace
