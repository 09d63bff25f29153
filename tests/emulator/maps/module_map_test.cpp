// Module maps: sections and labels of object-form modules, the symbol data of program objects,
// naming addresses, resolving names (DSECT fields included) and SHOW MAP.
#include "emulator/maps/module_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/big_endian.h"
#include "runtime/codepage.h"
#include "runtime/mem.h"

namespace {

// Loads two small modules into the module map and checks what comes back when an address is named,
// a name is resolved or the map is printed. One module is built label by label from 40-byte debug
// records, the other from tables of 32-byte section and symbol records that point into a string
// table. Either way the module is added first, since its sections and symbols are attached by load
// address. The map outlives a test, so the fixture takes the modules out again.
std::vector<uint8_t> ebcdic(const std::string &text) {
    std::vector<uint8_t> bytes;
    for (char c : text) bytes.push_back(abCpAsciiToEbcdic[uint8_t(c)]);
    return bytes;
}

// A 40-byte debug record: kind, offset, inline name, constant type code, length.
std::vector<uint8_t> debug_record(uint8_t kind, uint32_t offset, const std::string &name, uint8_t type = 0,
                                  uint32_t length = 0) {
    std::vector<uint8_t> r(40, 0);
    r[3] = kind;
    store_be32(&r[4], offset);
    // The name field has room for eight characters, so COUNT gets three blanks. A longer name
    // would make the unsigned subtraction wrap and the string constructor throw.
    std::vector<uint8_t> n = ebcdic(name + std::string(8 - name.size(), ' '));
    std::copy(n.begin(), n.end(), r.begin() + 8);
    r[16] = type;
    store_be32(&r[20], length);
    store_be32(&r[24], 1);
    return r;
}

load_extents one_extent(uint64_t address, uint64_t length) { return load_extents{1, {{length, address}, {0, 0}}}; }

class ModuleMapTest : public ::testing::Test {
protected:
    // The removal has to accept an address without a module: the first test takes 0x20000 out
    // itself, and the object-form test does not load it.
    void TearDown() override {
        for (uint64_t address : {0x6000u, 0x20000u, 0x30000u}) map_remove_module(address);
    }

    // An object-form module MOD at 0x6000: section ABC at +0x10 (0x40 bytes), a DSECT REC with
    // the field COUNT at 4, and the label HERE at 8 in ABC.
    static void object_module() {
        load_extents extents = one_extent(0x6000, 0x100);
        map_add_module(0x6000, "MOD", &extents);
        std::vector<uint8_t> name = ebcdic("ABC     ");
        map_add_section(name.data(), 8, 0x6000, 0, 0x6010, 0x40);
        std::vector<uint8_t> scope = debug_record(0x28, 0, "REC");
        // A scope label has no parent. The pointer returned for it goes to the labels inside it,
        // so REC must be added before COUNT.
        map_symbol *rec = map_add_label(scope.data() + 8, 8, 0x6000, scope.data(), nullptr);
        std::vector<uint8_t> field = debug_record(0x80, 4, "COUNT", 16, 4);
        map_add_label(field.data() + 8, 8, 0x6000, field.data(), rec);
        // The label for ABC carries length 0 although the section has 0x40 bytes; the resolve test
        // relies on that difference to tell which of the two was found.
        std::vector<uint8_t> csect = debug_record(0x18, 0, "ABC");
        map_symbol *abc = map_add_label(csect.data() + 8, 8, 0x6000, csect.data(), nullptr);
        std::vector<uint8_t> here = debug_record(0x40, 8, "HERE", 0, 4);
        map_add_label(here.data() + 8, 8, 0x6000, here.data(), abc);
    }

    // Program-object symbol data: sections and symbols of 32 bytes and a string table.
    struct symbol_data {
        // An empty entry, two length bytes and the closing zero, takes the first three bytes, so
        // no added name has offset 0.
        std::vector<uint8_t> strings{0, 0, 0};
        std::vector<uint8_t> sections, symbols;
        // Appends a two-byte big-endian length, the EBCDIC text and a zero byte, and returns the
        // offset of the length. The first name, MAIN, lands at 3 and takes seven bytes, so its
        // upper-case copy starts at 10.
        uint32_t name(const std::string &text) {
            uint32_t at = uint32_t(strings.size());
            strings.push_back(uint8_t(text.size() >> 8));
            strings.push_back(uint8_t(text.size()));
            for (uint8_t b : ebcdic(text)) strings.push_back(b);
            strings.push_back(0);
            return at;
        }
        // own is the index of the section's first symbol and count the number of symbols from
        // there on, so symbols must be added grouped by section, in the order these indexes
        // assume.
        void section(uint32_t offset, uint32_t length, uint32_t own, uint32_t count, uint8_t kind) {
            std::vector<uint8_t> r(32, 0);
            store_be32(&r[4], offset);
            store_be32(&r[12], length);
            store_be32(&r[16], own);
            store_be32(&r[20], count);
            r[28] = kind;
            sections.insert(sections.end(), r.begin(), r.end());
        }
        // Stores the name twice, as spelled and in upper case, so that a lookup can match either.
        // section is an index into the section records, and offset counts from that section's
        // start.
        void symbol(const std::string &text, uint32_t section, uint32_t offset, uint8_t type, uint32_t length,
                    uint32_t duplication = 1, int16_t scale = 0) {
            std::vector<uint8_t> r(32, 0);
            std::string upper = text;
            for (char &c : upper) c = char(std::toupper(uint8_t(c)));
            store_be32(&r[0], name(text));
            store_be32(&r[4], name(upper));
            store_be32(&r[12], offset);
            store_be32(&r[16], section);
            store_be16(&r[20], uint16_t(scale));
            r[22] = type;
            store_be32(&r[24], duplication);
            store_be32(&r[28], length);
            symbols.insert(symbols.end(), r.begin(), r.end());
        }
        void attach(uint64_t address) {
            // The string table comes from pvMemAlloc and is not freed here. The section and symbol
            // records stay in vectors that are gone once program_object returns, while the tests
            // still query the map.
            uint8_t *table = static_cast<uint8_t *>(pvMemAlloc(uint32_t(strings.size())));
            std::copy(strings.begin(), strings.end(), table);
            map_attach_symbol_data(address, table, uint32_t(strings.size()), sections.data(),
                                   uint32_t(sections.size() / 32), symbols.data(), uint32_t(symbols.size() / 32));
        }
    };

    // PROG at 0x20000: sections MAIN (0x200 bytes) and DATA (at +0x200, 0x80 bytes), a DSECT
    // WORK; symbols in several cases and types.
    static void program_object() {
        load_extents extents = one_extent(0x20000, 0x1000);
        map_add_module(0x20000, "PROG", &extents);
        symbol_data d;
        // The three sections claim symbols 0 to 2, 3 to 5 and 6 to 7. The last, of kind 2, is the
        // DSECT, so its offset 0 does not clash with MAIN.
        d.section(0, 0x200, 0, 3, 0);
        d.section(0x200, 0x80, 3, 3, 1);
        d.section(0, 0x10, 6, 2, 2);
        d.symbol("MAIN", 0, 0, 0x00, 0x200);
        d.symbol("Start", 0, 0x10, 0x89, 4);
        d.symbol("Field", 0, 0x20, 0xC6 /* F */, 4, 3, 2);
        d.symbol("DATA", 1, 0, 0x00, 0x80);
        d.symbol("FIELD", 1, 0x8, 0xC3 /* C */, 8);
        d.symbol("Count", 1, 0x10, 0xC8 /* H */, 2);
        d.symbol("WORK", 2, 0, 0x02, 0x10);
        d.symbol("Slot", 2, 0xC, 0xC6, 4);
        d.symbol("Lost", 9, 0, 0x00, 4);             // a section that does not exist
        store_be32(&d.symbols[32 * 8], 0xFFFFFF00);  // and a name beyond the string table
        d.attach(0x20000);
    }
};

TEST_F(ModuleMapTest, AddressesAreNamedBySectionAndOffset) {
    object_module();
    EXPECT_STREQ(describe_address(0x6022), "ABC+0012");
    EXPECT_STREQ(describe_address(0x6010), "ABC+0000");
    EXPECT_STREQ(describe_address(0x6050), "???");  // in the module, after its section
    EXPECT_STREQ(describe_address(0x6008), "???");
    EXPECT_STREQ(describe_address(0x9000), "???");
    // Two descriptions in one line stay apart.
    const char *a = describe_address(0x6011);
    // Both pointers are taken before either text is compared, so a single shared buffer would make
    // the first one read ABC+0002.
    const char *b = describe_address(0x6012);
    EXPECT_STREQ(a, "ABC+0001");
    EXPECT_STREQ(b, "ABC+0002");
    program_object();
    EXPECT_STREQ(describe_address(0x20204), "DATA+0004");
    EXPECT_STREQ(describe_address(0x20010), "MAIN+0010");
    EXPECT_STREQ(describe_address(0x20300), "???");
    map_remove_module(0x20000);
    EXPECT_STREQ(describe_address(0x20204), "???");
}

TEST_F(ModuleMapTest, ObjectFormNamesResolveWithTheirScopes) {
    object_module();
    uint64_t address = 0, length = 0;
    // The return value tells how to read address: a DSECT's name means an offset within it, an
    // empty string a storage address, and a null pointer that nothing was found.
    EXPECT_STREQ(map_resolve_name(nullptr, nullptr, "COUNT", &address, &length), "REC");
    EXPECT_EQ(address, 4u);
    EXPECT_EQ(length, 4u);
    address = length = 99;  // each answer is written anew
    EXPECT_STREQ(map_resolve_name(nullptr, "rec", "count", &address, &length), "REC");
    EXPECT_EQ(address, 4u);
    EXPECT_STREQ(map_resolve_name(nullptr, nullptr, "here", &address, &length), "");
    EXPECT_EQ(address, 0x6018u);
    EXPECT_STREQ(map_resolve_name(nullptr, "ABC", nullptr, &address, &length), "");
    EXPECT_EQ(address, 0x6010u);
    address = length = 99;
    EXPECT_STREQ(map_resolve_name(nullptr, nullptr, "abc", &address, &length), "");
    EXPECT_EQ(address, 0x6010u);
    EXPECT_EQ(length, 0u);  // the scope label, found before the section
    EXPECT_EQ(map_resolve_name(nullptr, "ABC", "COUNT", &address, &length), nullptr);
    EXPECT_EQ(map_resolve_name(nullptr, nullptr, "NOSUCH", &address, &length), nullptr);
    EXPECT_TRUE(map_is_dsect("rec"));
    EXPECT_FALSE(map_is_dsect("ABC"));
    const char *text = nullptr;
    EXPECT_STREQ(map_describe_symbol(nullptr, nullptr, "COUNT", &address, &text), "REC");
    EXPECT_STREQ(text, "REC+0004 COUNT    DC FL4");
    EXPECT_STREQ(map_describe_symbol(nullptr, nullptr, "HERE", &address, &text), "");
    EXPECT_STREQ(text, "ABC+0008 HERE     Instruction");
    // A module loaded again at the same address replaces its map.
    load_extents extents = one_extent(0x6000, 0x100);
    map_add_module(0x6000, "MOD", &extents);
    EXPECT_EQ(map_resolve_name(nullptr, nullptr, "COUNT", &address, &length), nullptr);
    EXPECT_STREQ(describe_address(0x6022), "???");
}

TEST_F(ModuleMapTest, ProgramObjectSymbolsPreferTheExactSpelling) {
    program_object();
    uint64_t address = 0, length = 0;
    // Field and FIELD differ in case alone and lie in different sections: 0x20000 + 0x20 in MAIN
    // and 0x20000 + 0x200 + 8 in DATA. The lower-case lookup further down matches neither
    // spelling, so there the section name decides.
    EXPECT_STREQ(map_resolve_name(nullptr, nullptr, "Field", &address, &length), "");
    EXPECT_EQ(address, 0x20020u);
    EXPECT_STREQ(map_resolve_name(nullptr, nullptr, "FIELD", &address, &length), "");
    EXPECT_EQ(address, 0x20208u);
    EXPECT_EQ(length, 8u);
    EXPECT_STREQ(map_resolve_name(nullptr, "main", "field", &address, &length), "");
    EXPECT_EQ(address, 0x20020u);
    EXPECT_STREQ(map_resolve_name("prog", "DATA", nullptr, &address, &length), "");
    EXPECT_EQ(address, 0x20200u);
    EXPECT_EQ(map_resolve_name("OTHER", nullptr, "Field", &address, &length), nullptr);
    EXPECT_STREQ(map_resolve_name(nullptr, nullptr, "slot", &address, &length), "WORK");
    EXPECT_EQ(address, 0xCu);
    EXPECT_TRUE(map_is_dsect("Work"));
    EXPECT_EQ(map_resolve_name(nullptr, nullptr, "Lost", &address, &length), nullptr);
    const char *text = nullptr;
    map_describe_symbol(nullptr, nullptr, "Field", &address, &text);
    // The text reads as duplication 3, type F, length 4 and scale 2. A duplication of 1 and a
    // scale of 0 are left out, as in DC CL8 for FIELD.
    EXPECT_STREQ(text, "MAIN+0020 Field    DC 3FL4S2");
    map_describe_symbol(nullptr, nullptr, "MAIN", &address, &text);
    EXPECT_STREQ(text, "MAIN+0000 MAIN     CSECT (512 bytes)");
    map_describe_symbol(nullptr, nullptr, "Start", &address, &text);
    EXPECT_STREQ(text, "MAIN+0010 Start    Instruction");
}

TEST_F(ModuleMapTest, ShowMapListsModulesSectionsAndSymbols) {
    auto show = [](const char *module, const char *section) {
        ::testing::internal::CaptureStdout();
        // show_map prints to standard output and returns whether the module was found. Putting the
        // failure in front of the captured text lets one comparison check both.
        bool found = show_map(module, section);
        return std::string(found ? "" : "not loaded\n") + ::testing::internal::GetCapturedStdout();
    };
    EXPECT_EQ(show(nullptr, nullptr), "Load module map information is not available.\n");
    object_module();
    program_object();
    EXPECT_EQ(show(nullptr, nullptr),
              "Module      Address     Size\nMOD         00006000    00000100\nPROG        00020000    00001000\n");
    EXPECT_EQ(show("mod", nullptr), "Address     Size        Section Name\n00006010    00000040    ABC\n");
    EXPECT_EQ(show("PROG", nullptr),
              "Address     Size        Section Name\n00020000    00000200    MAIN\n"
              "00020200    00000080    DATA\nDSECTs:\nWORK\n");
    EXPECT_EQ(show("PROG", "DATA"),
              "DATA+0000 DATA     CSECT (128 bytes)\nDATA+0008 FIELD    DC CL8\n"
              "DATA+0010 Count    DC HL2\n");
    // HERE is labelled in ABC, yet symbols are not listed for the object form; the call still
    // counts as found.
    EXPECT_EQ(show("MOD", "ABC"), "Symbol map for MOD.ABC is not available.\n");
    EXPECT_EQ(show("NOSUCH", nullptr), "not loaded\n");
    EXPECT_EQ(show("TOOLONGNAME", nullptr), "not loaded\n");
}

}  // namespace
