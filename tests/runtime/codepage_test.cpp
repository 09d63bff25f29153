// Tests of the code-page catalogue, code pages, pairs and the environment-selected pair.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "runtime/codepage.h"

namespace {

// The tables as every program starts with them (copied before any test runs).
const std::array<uint8_t, 256> initial_a2e = std::to_array(abCpAsciiToEbcdic);
// pszCpInitialize overwrites both global tables, so a comparison with their starting contents
// needs these separate copies.
const std::array<uint8_t, 256> initial_e2a = std::to_array(abCpEbcdicToAscii);

// The position in this array is also the index into the fixture's saved values, so both must keep
// the same length and order.
const char *const variables[] = {"CODEPAGE_ASCII", "CODEPAGE_EBCDIC", "CODEPAGE_TERMINAL", "CODEPAGE_REPORT"};

// Clears the code-page variables and restores them, and the translation tables, afterwards.
class CodePageTest : public ::testing::Test {
protected:
    // The value is copied into a string before unsetenv, because the pointer from getenv need not
    // stay valid once the environment changes. A variable that was not set leaves its optional
    // empty.
    void SetUp() override {
        for (int i = 0; i < 4; i++) {
            const char *value = std::getenv(variables[i]);
            if (value) saved[i] = value;
            unsetenv(variables[i]);
        }
        // The translation tables are globals of the whole process, so a test that selects another
        // pair would otherwise change what later tests see.
        std::memcpy(a2e, abCpAsciiToEbcdic, 256);
        std::memcpy(e2a, abCpEbcdicToAscii, 256);
    }
    // GoogleTest runs this even after a failed ASSERT has left the test body early, so a failing
    // test does not pass its settings on.
    void TearDown() override {
        for (int i = 0; i < 4; i++) {
            // An optional that holds "" means the variable was set but empty, and it is put back
            // that way instead of being removed.
            if (saved[i]) {
                setenv(variables[i], saved[i]->c_str(), 1);
            } else {
                unsetenv(variables[i]);
            }
        }
        std::memcpy(abCpAsciiToEbcdic, a2e, 256);
        std::memcpy(abCpEbcdicToAscii, e2a, 256);
    }
    // A null value does nothing here; it does not unset the variable. A test that wants a variable
    // absent has to clear it first.
    static void set(const char *name, const char *value) {
        if (value) setenv(name, value, 1);
    }
    // Both page pointers are read before the pair is closed, since the pair must not be touched
    // afterwards. Closing a pair does not close its pages, so they are closed one by one after it.
    static void close_all(CodePagePair *pair) {
        CodePage *from = pair->from;
        CodePage *to = pair->to;
        vCpClosePair(pair);
        vCpClose(from);
        vCpClose(to);
    }

    std::optional<std::string> saved[4];
    uint8_t a2e[256];
    uint8_t e2a[256];
};

TEST_F(CodePageTest, InitialTablesAre819And1047WithLineEndsExchanged) {
    EXPECT_EQ(initial_a2e['a'], 0x81);
    EXPECT_EQ(initial_a2e['\n'], 0x15);
    EXPECT_EQ(initial_a2e[0x85], 0x25);
    EXPECT_EQ(initial_e2a[0x15], '\n');
    EXPECT_EQ(initial_e2a[0x25], 0x85);
    // Getting each byte back proves that the table is a permutation: no two ASCII bytes share an
    // EBCDIC byte. For instance X'0A' goes to X'15' and returns as X'0A'.
    for (int b = 0; b < 256; b++) EXPECT_EQ(initial_e2a[initial_a2e[b]], b) << b;

    // The selected default pair is the same but for the line ends.
    CodePagePair *pair = nullptr;
    ASSERT_EQ(pszCpInitialize(&pair), nullptr);
    ASSERT_NE(pair, nullptr);
    for (int b = 0; b < 256; b++) {
        // Just two bytes differ in each direction. Line feed X'0A' moves from X'15' to X'25', and
        // X'85' moves from X'25' to X'15'; the other 254 must equal the starting table.
        int a2e_expected = b == 0x0A ? 0x25 : b == 0x85 ? 0x15 : initial_a2e[b];
        int e2a_expected = b == 0x25 ? 0x0A : b == 0x15 ? 0x85 : initial_e2a[b];
        EXPECT_EQ(abCpAsciiToEbcdic[b], a2e_expected) << b;
        EXPECT_EQ(abCpEbcdicToAscii[b], e2a_expected) << b;
    }
    // The default ASCII number 819 is found through the ccsid of a row whose own number is 8859,
    // so the page reports both values.
    EXPECT_EQ(pair->from->number, 8859);
    EXPECT_EQ(pair->from->ccsid, 819);
    EXPECT_EQ(pair->to->number, 1047);
    EXPECT_EQ(pair->to->ccsid, 0);  // the default 1047 row has no ccsid
    close_all(pair);
}

TEST_F(CodePageTest, DefaultPairBytes) {
    CodePagePair *pair = nullptr;
    ASSERT_EQ(pszCpInitialize(&pair), nullptr);
    char text[] = "a$#@\n";
    // The text is translated in place up to its terminator. With the default pair 'a' becomes
    // X'81', '$' X'5B', '#' X'7B', '@' X'7C' and the line feed X'25'.
    vCpTextToEbcdic(text);
    EXPECT_EQ(std::string(text), "\x81\x5B\x7B\x7C\x25");
    vCpTextToAscii(text);
    EXPECT_EQ(std::string(text), "a$#@\n");
    char empty[] = "";
    vCpTextToEbcdic(empty);
    EXPECT_EQ(empty[0], '\0');
    // A null text is accepted and ignored in both directions.
    vCpTextToEbcdic(nullptr);
    vCpTextToAscii(nullptr);
    close_all(pair);
}

TEST_F(CodePageTest, EnvironmentFallbacks) {
    struct Case {
        const char *ascii;
        const char *ebcdic;
        const char *terminal;
        const char *report;
        CodePageNumbers expected;
    };
    // Each variable falls back separately. A bad terminal or report number takes the ASCII page
    // just chosen, not a fixed 819: in the last row "1252x" gives 1252. The terminal must be an
    // ASCII page, while the report may also be EBCDIC (37, 1148) or Unicode (1208). A leading zero
    // is allowed, a leading blank or a sign is not.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, {819, 1047, 819, 819}},
        {nullptr, "437", nullptr, nullptr, {819, 1047, 819, 819}},  // an ASCII page
        {nullptr, "12a", nullptr, nullptr, {819, 1047, 819, 819}},
        {"850", "500", nullptr, nullptr, {850, 500, 850, 850}},
        {"912", "1140", "437", "1208", {912, 1140, 437, 1208}},  // ccsid, Unicode report
        {"1047", "819", "1047", "310", {819, 1047, 819, 819}},   // wrong kinds, special page
        {"0", "", "-437", "9999", {819, 1047, 819, 819}},
        {"66355", "01047", " 437", "037", {819, 1047, 819, 37}},
        {"1252", nullptr, "1252x", "1148", {1252, 1047, 1252, 1148}},
    };
    for (const Case &c : cases) {
        // set skips null values, so without this the previous row's settings would still be in
        // force.
        for (const char *name : variables) unsetenv(name);
        set("CODEPAGE_ASCII", c.ascii);
        set("CODEPAGE_EBCDIC", c.ebcdic);
        set("CODEPAGE_TERMINAL", c.terminal);
        set("CODEPAGE_REPORT", c.report);
        // No expected number is 0, so a field that the call leaves unfilled shows up as a failure.
        CodePageNumbers numbers{};
        EXPECT_EQ(ulCpGetEnvironment(&numbers), c.expected.ascii);
        EXPECT_EQ(numbers.ascii, c.expected.ascii);
        EXPECT_EQ(numbers.ebcdic, c.expected.ebcdic);
        EXPECT_EQ(numbers.terminal, c.expected.terminal);
        EXPECT_EQ(numbers.report, c.expected.report);
    }
}

TEST_F(CodePageTest, InitializeSelectsAndRefuses) {
    struct Case {
        const char *ascii;
        const char *ebcdic;
        const char *error;  // nullptr: success
        uint8_t dollar;     // EBCDIC byte of '$' on success
    };
    // The byte for '$' tells which EBCDIC page was really selected: 285 has it at X'4A', the other
    // successful rows at X'5B'.
    const Case cases[] = {
        {"367", "285", "ASCII code page 367 and EBCDIC code page 285 are incompatible.", 0},
        {"907", "1047", "ASCII code page 907 and EBCDIC code page 1047 are incompatible.", 0},
        {"819", "285", nullptr, 0x4A},
        {"912", "870", nullptr, 0x5B},
        {"1252", "1140", nullptr, 0x5B},
        {"437", "037", nullptr, 0x5B},
    };
    for (const Case &c : cases) {
        set("CODEPAGE_ASCII", c.ascii);
        set("CODEPAGE_EBCDIC", c.ebcdic);
        // No row expects X'EE' for '$', so this filling shows whether the table was written or
        // left alone.
        std::memset(abCpAsciiToEbcdic, 0xEE, 256);
        CodePagePair *pair = nullptr;
        const char *error = pszCpInitialize(&pair);
        if (c.error) {
            ASSERT_NE(error, nullptr) << c.ascii;
            EXPECT_STREQ(error, c.error);
            EXPECT_EQ(pair, nullptr);
            EXPECT_EQ(abCpAsciiToEbcdic['$'], 0xEE);  // tables kept
        } else {
            ASSERT_EQ(error, nullptr) << c.ascii << " " << c.ebcdic;
            ASSERT_NE(pair, nullptr);
            EXPECT_EQ(abCpAsciiToEbcdic['$'], c.dollar) << c.ascii << " " << c.ebcdic;
            EXPECT_EQ(abCpEbcdicToAscii[0x81], 'a');
            close_all(pair);
        }
    }
    // Without a place for the pair the tables stay as they are.
    set("CODEPAGE_ASCII", "819");
    set("CODEPAGE_EBCDIC", "1047");
    // Both numbers are valid here, so the null argument is the one reason for the table to stay
    // unchanged. The call still reports no error.
    std::memset(abCpAsciiToEbcdic, 0xEE, 256);
    EXPECT_EQ(pszCpInitialize(nullptr), nullptr);
    EXPECT_EQ(abCpAsciiToEbcdic['$'], 0xEE);
}

TEST(CodePageCatalogue, RowsAndLookUps) {
    // The total must agree with the counts by kind below: 7 + 48 + 122 + 2 = 179. A new row
    // changes this number and one of those.
    ASSERT_EQ(ulCpCatalogueCount, 179u);
    uint32_t kinds[4] = {};
    for (uint32_t i = 0; i < ulCpCatalogueCount; i++) {
        const CodePageEntry &row = aCpCatalogue[i];
        kinds[row.kind]++;
        if (i > 0) {
            const CodePageEntry &previous = aCpCatalogue[i - 1];
            // Rows ascend by number and, within one number, by character set. Two rows may have
            // the same number and character set, hence the <= in the second comparison.
            EXPECT_TRUE(previous.number < row.number ||
                        (previous.number == row.number && previous.charset <= row.charset))
                << row.number << "/" << row.charset;
        }
        // Comparing the two conditions checks both directions: a Unicode row has no table, and a
        // row of another kind must have one.
        EXPECT_EQ(row.to_unicode == nullptr, row.kind == CP_KIND_UNICODE) << row.number;
        if (row.kind == CP_KIND_UNICODE) {
            EXPECT_EQ(row.euro, 8364);
        }
    }
    EXPECT_EQ(kinds[CP_KIND_UNICODE], 7u);
    EXPECT_EQ(kinds[CP_KIND_ASCII], 48u);
    EXPECT_EQ(kinds[CP_KIND_EBCDIC], 122u);
    EXPECT_EQ(kinds[CP_KIND_SPECIAL], 2u);

    struct Case {
        uint32_t number;
        uint32_t charset;
        int found_number;  // -1: no page
        uint32_t found_charset;
        uint32_t ccsid;
    };
    // A number can match a row's own number or its ccsid: 912 finds 8859/2 and 4971 finds
    // 875/1371. 8859 without a character set finds nothing, though 8859/15 does. An unlisted
    // character set such as 37/999 is refused, not replaced by another row of the page.
    const Case cases[] = {
        {37, 0, 37, 0, 0},         {37, 101, 37, 101, 5033},     {37, 697, 37, 697, 37},
        {819, 0, 8859, 1, 819},    {912, 0, 8859, 2, 912},       {803, 0, 803, 1147, 803},
        {924, 0, 924, 1353, 924},  {4971, 0, 875, 1371, 4971},   {1200, 0, 1202, 0, 0},
        {1232, 0, 1234, 0, 0},     {1201, 0, 1201, 0, 0},        {8859, 0, -1, 0, 0},
        {8859, 15, 8859, 15, 923}, {37, 999, -1, 0, 0},          {0, 0, -1, 0, 0},
        {12345, 0, -1, 0, 0},      {1047, 697, 1047, 697, 1047},
    };
    for (const Case &c : cases) {
        CodePage *page = pCpOpen(c.number, c.charset);
        if (c.found_number < 0) {
            EXPECT_EQ(page, nullptr) << c.number << "/" << c.charset;
            continue;
        }
        ASSERT_NE(page, nullptr) << c.number << "/" << c.charset;
        EXPECT_EQ(page->number, c.found_number);
        EXPECT_EQ(page->charset, c.found_charset);
        EXPECT_EQ(page->ccsid, c.ccsid);
        EXPECT_EQ(page->entry->number, page->number);
        vCpClose(page);
    }
    struct KindCase {
        uint32_t number;
        uint32_t kind;
    };
    // Unknown numbers such as 9999 and 0 give kind 3, the same as the special pages 310 and 351.
    // Kind 3 therefore does not prove that a number is in the catalogue.
    const KindCase kind_cases[] = {{819, 1},  {437, 1}, {1047, 2}, {930, 2},  {1208, 0},
                                   {1200, 0}, {310, 3}, {351, 3},  {9999, 3}, {0, 3}};
    for (const KindCase &c : kind_cases) EXPECT_EQ(eCpGetKind(c.number), c.kind) << c.number;
    vCpClose(nullptr);
}

TEST(CodePageObject, FieldsByKind) {
    CodePage *ebcdic = pCpOpen(1047, 0);
    ASSERT_NE(ebcdic, nullptr);
    EXPECT_EQ(ebcdic->to_unicode[0x25], 0x000A);
    EXPECT_EQ(ebcdic->to_unicode[0x15], 0x0085);
    EXPECT_EQ(ebcdic->from_unicode['a'], 0x81);
    // This is the highest code point the page can express. It is X'FF' here, X'7F' for 367 and
    // X'20AC' for 1140, where the euro sign extends from_unicode far beyond 256 entries.
    EXPECT_EQ(ebcdic->highest, 0xFFu);
    EXPECT_EQ(ebcdic->substitute, 0x3Fu);
    EXPECT_EQ(ebcdic->carriage_return, 0x0D);
    EXPECT_EQ(ebcdic->line_feed, 0x25);
    EXPECT_EQ(ebcdic->next_line, 0x15);
    EXPECT_EQ(ebcdic->tab, 0x05);
    EXPECT_STREQ(ebcdic->description, "EBCDIC Latin-1");
    vCpClose(ebcdic);

    CodePage *latin1 = pCpOpen(819, 0);
    ASSERT_NE(latin1, nullptr);
    // The substitute depends on the kind of page: X'1A' for ASCII, X'3F' for EBCDIC and the code
    // point U+FFFD for Unicode.
    EXPECT_EQ(latin1->substitute, 0x1Au);
    EXPECT_EQ(latin1->line_feed, 0x0A);
    EXPECT_EQ(latin1->next_line, 0x85);
    EXPECT_EQ(latin1->tab, 0x09);
    vCpClose(latin1);

    CodePage *us_ascii = pCpOpen(367, 0);
    ASSERT_NE(us_ascii, nullptr);
    EXPECT_EQ(us_ascii->highest, 0x7Fu);
    EXPECT_EQ(us_ascii->next_line, 0);  // X'85' is not U+0085 there
    // A byte without a character maps to U+FFFD.
    EXPECT_EQ(us_ascii->to_unicode[0xA3], 0xFFFD);
    vCpClose(us_ascii);

    CodePage *euro = pCpOpen(1140, 0);
    ASSERT_NE(euro, nullptr);
    EXPECT_EQ(euro->to_unicode[0x9F], 0x20AC);
    EXPECT_EQ(euro->highest, 0x20ACu);
    EXPECT_EQ(euro->from_unicode[0x20AC], 0x9F);
    // Code points below the highest one that the page lacks hold the substitute, so the gap before
    // the euro sign can be indexed too.
    EXPECT_EQ(euro->from_unicode[0x20AB], 0x3F);
    vCpClose(euro);

    // A character-set variant lacks positions of its page.
    CodePage *whole = pCpOpen(37, 0);
    CodePage *variant = pCpOpen(37, 1175);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(whole->to_unicode[0x41], 0x00A0);
    EXPECT_EQ(variant->to_unicode[0x41], 0xFFFD);
    EXPECT_EQ(variant->to_unicode[0xC1], 'A');
    // The way back follows the variant's own positions: U+00A0 is missing at X'41', so it yields
    // the substitute.
    EXPECT_EQ(variant->from_unicode[0xA0], 0x3F);
    vCpClose(whole);
    vCpClose(variant);

    CodePage *unicode = pCpOpen(1208, 0);
    ASSERT_NE(unicode, nullptr);
    EXPECT_EQ(unicode->to_unicode, nullptr);
    EXPECT_EQ(unicode->from_unicode, nullptr);
    EXPECT_EQ(unicode->highest, 0x10FFFFu);
    EXPECT_EQ(unicode->substitute, 0xFFFDu);
    CodePage *latin = pCpOpen(819, 0);
    CodePagePair *pair = pCpOpenPair(latin, unicode);
    ASSERT_NE(pair, nullptr);
    // Opening a pair with a Unicode page succeeds but builds no byte tables, so both must be
    // checked for null before use. A missing page, in contrast, gives no pair.
    EXPECT_EQ(pair->forward, nullptr);
    EXPECT_EQ(pair->backward, nullptr);
    vCpClosePair(pair);
    EXPECT_EQ(pCpOpenPair(latin, nullptr), nullptr);
    vCpClose(latin);
    vCpClose(unicode);
}

TEST(CodePagePair, EquivalenceGroupsFillTheGaps) {
    CodePage *pc = pCpOpen(437, 0);
    CodePage *ebcdic = pCpOpen(1047, 0);
    ASSERT_NE(pc, nullptr);
    ASSERT_NE(ebcdic, nullptr);
    CodePagePair *pair = pCpOpenPair(pc, ebcdic);
    ASSERT_NE(pair, nullptr);
    // A character present in both pages maps exactly in both directions.
    EXPECT_EQ(pair->forward['A'], 0xC1);
    EXPECT_EQ(pair->backward[0xC1], 'A');
    // PC X'FA' is U+00B7, exact in 1047 at X'B3'. PC X'F9' (U+2219) has no counterpart; its group
    // gives U+00B7 as well, and the later byte takes the way back.
    EXPECT_EQ(pair->forward[0xFA], 0xB3);
    EXPECT_EQ(pair->forward[0xF9], 0xB3);
    EXPECT_EQ(pair->backward[0xB3], 0xF9);
    // Box drawing has no group: the EBCDIC substitute.
    EXPECT_EQ(pair->forward[0xC4], 0x3F);
    // 1047 positions that the PC page lacks go to the ASCII substitute.
    EXPECT_EQ(pair->backward[0x41], 0xFF);  // U+00A0 is PC X'FF'
    EXPECT_EQ(pair->backward[0xAF], 0x1A);  // U+00AE is not in 437
    vCpClosePair(pair);

    // The pound sign of 285 has no counterpart in 7-bit ASCII and no group.
    CodePage *us_ascii = pCpOpen(367, 0);
    CodePage *uk = pCpOpen(285, 0);
    // pszCpInitialize refuses these same two pages as incompatible, but pCpOpenPair still builds
    // the pair and puts X'1A' where the pound sign would go.
    CodePagePair *narrow = pCpOpenPair(us_ascii, uk);
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(narrow->backward[0x5B], 0x1A);
    EXPECT_EQ(narrow->forward['$'], 0x4A);
    vCpClosePair(narrow);
    vCpClose(us_ascii);
    vCpClose(uk);
    vCpClose(pc);
    vCpClose(ebcdic);
}

}  // namespace
