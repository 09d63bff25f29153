// Program loader on modules that the module writer made from the assembler sources in
// modules/: relocation, address constants, fill bytes, CRCs, protection, directory entries
// and damaged load information.
#include "emulator/system/loader.h"
#include "runtime/big_endian.h"
#include "runtime/module_checks.h"
#include "tests/emulator/cpu/bare_machine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The whole file is read into memory, so a test can alter its own copy without touching the module
// on disk. A file that can't be opened gives an empty vector.
std::vector<uint8_t> module_bytes(const std::string &name) {
    std::ifstream in(std::string(MODULE_DIR) + "/" + name + ".mod", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Module fields are big-endian, so an expected value reads the same here as in the module. The
// offset isn't checked: four bytes from it on must lie inside the vector.
uint32_t be32(const std::vector<uint8_t> &b, size_t at) { return load_be32(b.data() + at); }

// Overwrites four bytes in place and leaves any checksum over them as it was.
void put_be32(std::vector<uint8_t> &b, size_t at, uint32_t v) { store_be32(b.data() + at, v); }

// A module's bytes in an unnamed temporary stream.
struct ModuleStream {
    // After the write the stream stands at its end. The rewind puts it back at the first byte,
    // where the loader starts to read.
    explicit ModuleStream(const std::vector<uint8_t> &bytes) : file(std::tmpfile()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
    }
    // The object owns the stream, and closing a tmpfile stream also deletes its file.
    ~ModuleStream() { std::fclose(file); }
    std::FILE *file;
};

// What one load_module call returned, with the text it wrote to stderr. The placement goes both
// ways: it carries the caller's flags in and the loader's result out. After the failures tested
// here, entry reads 1.
struct LoadResult {
    int ok = 0;
    uint64_t entry = 0, address = 0, length = 0;
    int amode = 0;
    uint32_t authorization = 0, placement = 0, flag_a = 0, flag_b = 0;
    load_caller_record caller = {};
    std::string messages;
};

// Runs one load from a byte image and gathers all its outputs. The stream is closed on return, but
// the storage the module was loaded into stays allocated, so later loads in the same test land
// behind it. Several tests compare addresses on that basis.
LoadResult load_file(const std::vector<uint8_t> &bytes, uint32_t placement = 0) {
    LoadResult r;
    r.placement = placement;
    // The name is in EBCDIC, padded to eight bytes with blanks (0x40), and goes into bytes 8 to 15
    // of the caller record before the call.
    const uint8_t name[8] = {0xD4, 0xD6, 0xC4, 0x40, 0x40, 0x40, 0x40, 0x40};  // "MOD"
    std::memcpy(r.caller + 8, name, 8);
    ModuleStream stream(bytes);
    // The capture encloses only the load, so the messages compared later are the loader's own.
    testing::internal::CaptureStderr();
    r.ok = load_module(stream.file, &r.entry, &r.address, &r.length, &r.amode, &r.authorization, &r.placement,
                       &r.flag_a, &r.flag_b, &r.caller);
    r.messages = testing::internal::GetCapturedStderr();
    return r;
}

// A machine whose low storage is taken as the emulator's start-up takes it, so that modules
// land above it.
class LoaderTest : public BareMachine {
protected:
    // The base class has to build the machine before storage can be obtained from it. The two
    // requests differ only in their flag byte, and the addresses they return aren't needed: it is
    // enough that the storage is taken. Anything written to stderr meanwhile is dropped.
    void SetUp() override {
        BareMachine::SetUp();
        uint32_t address;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(getmain_storage(0, 8, 4096, 0x00, 238, &address));
        ASSERT_TRUE(getmain_storage(0, 8, 4096, 0x80, 238, &address));
        testing::internal::GetCapturedStderr();
    }
};

TEST(ModuleChecks, CrcAndChecksum) {
    const char *digits = "123456789";
    EXPECT_EQ(module_crc(reinterpret_cast<const uint8_t *>(digits), 9), 0xA12106F0u);
    // With a length of zero no byte is read and the CRC is 0.
    EXPECT_EQ(module_crc(reinterpret_cast<const uint8_t *>(digits), 0), 0u);
    // The checksum table is a permutation: each single byte value hashes differently.
    std::vector<bool> seen(256);
    // There are 256 inputs and 256 flags, so if no flag is met twice, every hash value from 0 to
    // 255 has occurred exactly once.
    for (int b = 0; b < 256; b++) {
        uint8_t byte = uint8_t(b);
        uint8_t h = ucBinHash(&byte, 1);
        EXPECT_FALSE(seen[h]);
        seen[h] = true;
    }
}

// Both object formats must give the same loaded image. Expected words are computed from the
// address the load returned, because each fixup adds it to or subtracts it from the word in the
// text.
TEST_F(LoaderTest, ObjectFormRelocatesEveryFixupKind) {
    for (const char *name : {"objmod0", "objmod1"}) {
        SCOPED_TRACE(name);
        LoadResult r = load_file(module_bytes(name));
        ASSERT_EQ(r.ok, 1) << r.messages;
        EXPECT_EQ(r.messages, "");
        uint64_t a = r.address;
        EXPECT_NE(a, 0u);
        // The three-byte address constant tested below holds only 24 bits, so the module has to
        // end below 16 MB.
        EXPECT_LT(a + r.length, 0x1000000u);  // RMODE 24
        EXPECT_EQ(r.length, 32u);
        EXPECT_EQ(r.entry, a);
        EXPECT_EQ(r.amode, 24);
        EXPECT_EQ(peek32(a), 0x0DC058F0u);                                   // text stored
        EXPECT_EQ(peek32(a + 8), uint32_t(a + 24));                          // R_390_32: +4
        EXPECT_EQ(peek32(a + 12), uint32_t(0x00100000 - a));                 // -4 subtracts
        // Only the upper three bytes of the word are relocated, and the low byte 0xAB must
        // survive. With a load address of 0x9000 the sum is 0x009100 and the word becomes
        // 0x009100AB.
        EXPECT_EQ(peek32(a + 16), ((0x000100 + a) & 0xFFFFFF) << 8 | 0xAB);  // 3 bytes only
        EXPECT_EQ(peek32(a + 24), 0x11223344u);
        EXPECT_EQ(peek32(a + 28), uint32_t(a + 28));
        // Default placement: key 8, subpool 251.
        EXPECT_EQ(get_storage_key(a, 0) & 0xF0, 0x80);
        EXPECT_EQ(get_page_subpool(a), 251u);
        // Caller record: one extent, its length and address.
        std::vector<uint8_t> caller(r.caller, r.caller + LOAD_CALLER_RECORD_SIZE);
        // The record has the number of extents at offset 36, then all the lengths, then all the
        // addresses. With one extent the address is therefore at 44; with two it moves to 48.
        EXPECT_EQ(be32(caller, 36), 1u);
        EXPECT_EQ(be32(caller, 40), 32u);
        EXPECT_EQ(be32(caller, 44), uint32_t(a));
    }
}

// The same bit is flipped in both formats: format 1 refuses the module before loading anything,
// while format 0 loads it.
TEST_F(LoaderTest, HeaderCrcIsCheckedOnlyInFormat1) {
    std::vector<uint8_t> one = module_bytes("objmod1");
    one[16] ^= 0x01;  // reserved word, covered by the header CRC
    LoadResult r = load_file(one);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.entry, 1u);
    EXPECT_EQ(r.messages, "Error: Mismatched file header CRC\nError: Can't load program - invalid header.\n");
    std::vector<uint8_t> zero = module_bytes("objmod0");
    zero[16] ^= 0x01;
    zero[36] ^= 0xFF;  // no CRC in format 0: the word is not read
    EXPECT_EQ(load_file(zero).ok, 1);
}

// Damages one byte of text, so the header is still accepted and the failure comes from the
// section's own CRC.
TEST_F(LoaderTest, SectionCrcMismatchFailsAndReleasesStorage) {
    std::vector<uint8_t> bytes = module_bytes("objmod1");
    // In format 1 the text follows a 44-byte header, the string table, whose length is at offset
    // 20, and a 32-byte section header. A string table of 20 bytes would put it at 96.
    uint32_t first_text = 44 + be32(bytes, 20) + 32;
    LoadResult good = load_file(bytes);
    ASSERT_EQ(good.ok, 1);
    bytes[first_text + 1] ^= 0x40;
    LoadResult bad = load_file(bytes);
    EXPECT_EQ(bad.ok, 0);
    EXPECT_EQ(bad.messages, "Error: Mismatched section CRC\n");
    // The failed load's area went back: the next load gets it.
    LoadResult again = load_file(module_bytes("objmod1"));
    ASSERT_EQ(again.ok, 1);
    // The first load still holds its 32 bytes. Had the failed load kept its area too, this one
    // would have landed further up.
    EXPECT_EQ(again.address, good.address + 32);
}

// Loads the same module twice with only the debug switch changed in between, so the difference
// between keys 0x82 and 0x80 comes from that switch.
TEST_F(LoaderTest, AuthorizationCode2ProtectsUnlessSystemDebug) {
    LoadResult r = load_file(module_bytes("auth2"));
    ASSERT_EQ(r.ok, 1) << r.messages;
    EXPECT_EQ(r.authorization, 2u);
    EXPECT_EQ(r.amode, 31);
    EXPECT_GE(r.address, 0x1000000u);  // RMODE any
    EXPECT_EQ(r.address % 4096, 0u);   // page boundary
    // The placement went in as 0, load_file's default, so 0x30 was set by the loader.
    EXPECT_EQ(r.placement, 0x30u);
    EXPECT_EQ(r.flag_a, 1u);
    EXPECT_EQ(r.flag_b, 1u);
    EXPECT_EQ(get_storage_key(r.address, 0), 0x82);
    run_ctl.system_debug = 1;
    LoadResult debug = load_file(module_bytes("auth2"));
    ASSERT_EQ(debug.ok, 1);
    EXPECT_EQ(get_storage_key(debug.address, 0), 0x80);
}

// The high four bits of a storage key are the access key. Both placements here give key 0 in place
// of the default key 8, each with its own subpool.
TEST_F(LoaderTest, PlacementFlagsChooseKeyAndSubpool) {
    LoadResult lpa = load_file(module_bytes("objmod1"), LOAD_LPA);
    ASSERT_EQ(lpa.ok, 1);
    EXPECT_EQ(get_storage_key(lpa.address, 0), 0x04);
    EXPECT_EQ(get_page_subpool(lpa.address), 241u);
    LoadResult code = load_file(module_bytes("auth2"), LOAD_KEY_BY_CODE_0);  // code 0x30 has bit 0x20
    ASSERT_EQ(code.ok, 1);
    EXPECT_EQ(get_storage_key(code.address, 0), 0x02);
    EXPECT_EQ(get_page_subpool(code.address), 252u);
}

// The module has two extents, of 72 and 8 bytes. Loaded as one area, the second starts on the next
// page, so the length is 4096 + 8 = 4104 and the caller record shows a single extent.
TEST_F(LoaderTest, ProgramObjectFillsGapsAndResolvesAddressConstants) {
    LoadResult r = load_file(module_bytes("progobj"));
    ASSERT_EQ(r.ok, 1) << r.messages;
    EXPECT_EQ(r.messages, "");
    uint64_t a = r.address;
    EXPECT_EQ(a % 4096, 0u);
    EXPECT_EQ(r.length, 4096u + 8);
    EXPECT_EQ(r.entry, a);
    EXPECT_EQ(peek32(a + 8), uint32_t(a + 32));     // PDATA in .data
    EXPECT_EQ(peek32(a + 12), uint32_t(a + 4096));  // HIDATA in the second extent
    // Half the distance between the two sections is 0x800. Added to 0x1000 it gives 0x1800,
    // subtracted it gives 0x0800. The load address cancels out, so neither word depends on it.
    EXPECT_EQ(peek32(a + 16), 0x1800u);             // RELA: + (4096 - 0) / 2
    EXPECT_EQ(peek32(a + 20), 0x0800u);             // RELB: second above target: -
    EXPECT_EQ(peek32(a + 32), 0x55667788u);
    EXPECT_EQ(peek32(a + 4096), 0x99AABBCCu);
    // Fill: the alignment gap before .data, .bss (a block without text), the tail of extent 0,
    // and the gap between the two extents; the assembler's own padding of .data stays 0.
    EXPECT_EQ(peek32(a + 44), 0u);
    // The offsets are the first and last byte of each filled range: 24 to 31, 48 to 67, 68 to 71
    // and 72 to 4095.
    for (uint64_t at : {a + 24, a + 31, a + 48, a + 67, a + 68, a + 71, a + 72, a + 4095})
        EXPECT_EQ(peek8(at), 0xEE) << "at +" << at - a;
    std::vector<uint8_t> caller(r.caller, r.caller + LOAD_CALLER_RECORD_SIZE);
    EXPECT_EQ(be32(caller, 36), 1u);
    EXPECT_EQ(be32(caller, 40), 4104u);
}

TEST_F(LoaderTest, ProgramObjectExtentsPlacedSeparately) {
    std::vector<uint8_t> bytes = module_bytes("progobj");
    bytes[247] = 0;  // RMODE code 0: each extent on its own
    // Byte 255 of the header is the checksum of the 255 bytes before it. Without this update the
    // load would stop at the checksum and not reach the changed placement code.
    bytes[255] = ucBinHash(bytes.data(), 255);
    LoadResult r = load_file(bytes);
    ASSERT_EQ(r.ok, 1) << r.messages;
    // Extents placed apart have no common address or length, so both are returned as 0 and the
    // caller record has to be used instead. The entry point is still a real address.
    EXPECT_EQ(r.address, 0u);
    EXPECT_EQ(r.length, 0u);
    std::vector<uint8_t> caller(r.caller, r.caller + LOAD_CALLER_RECORD_SIZE);
    EXPECT_EQ(be32(caller, 36), 2u);
    // Both lengths come first, at 40 and 44, and then both addresses, at 48 and 52.
    EXPECT_EQ(be32(caller, 40), 72u);
    EXPECT_EQ(be32(caller, 44), 8u);
    uint32_t low = be32(caller, 48), high = be32(caller, 52);
    EXPECT_EQ(r.entry, low);
    // A constant in the first extent that points into the second must use the address where the
    // second was really placed, not a fixed distance of 4096.
    EXPECT_EQ(peek32(low + 12), high);
    EXPECT_EQ(peek32(high), 0x99AABBCCu);
}

TEST_F(LoaderTest, ProgramObjectHeaderChecksum) {
    std::vector<uint8_t> bytes = module_bytes("progobj");
    // The checksum in byte 255 is left unchanged on purpose, so it no longer matches.
    bytes[100] ^= 1;
    LoadResult r = load_file(bytes);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(r.messages, "Error: Mismatched file header checksum\nError: Can't load program - invalid header.\n");
}

// Damaged load information: refused with a message before anything is stored, and the
// module's storage goes back.
TEST_F(LoaderTest, InvalidLoadInfo) {
    // One field to damage: the value is written over width bytes at the given place, and the load
    // must fail with exactly this message.
    struct Case {
        const char *what;
        const char *module;
        size_t at;  // offset from the start of the load information (or the header when >= 1000)
        uint32_t value;
        int width;
        const char *message;
    };
    // The offsets follow the layout of progobj's load information: 40 bytes of header, two extent
    // records of 32 bytes, four section records of 48, four text block records of 32, then the
    // address constants. Sections thus start at 104, text blocks at 296 and address constants at
    // 424.
    const Case cases[] = {
        {"three extents", "progobj", 12, 3, 2, "Invalid load info."},
        {"extent record size", "progobj", 4, 33, 1, "Invalid load info."},
        {"address-constant record size", "progobj", 7, 12, 1, "Invalid load info."},
        {"fewer extent records than extents", "progobj", 16, 1, 4, "Invalid load info."},
        {"separate placement of one extent", "progobj1", 1247, 0, 1, "Invalid load info."},
        {"section beyond the section records", "progobj", 40 + 16, 50, 2, "Invalid load info."},
        {"text block beyond the records", "progobj", 40 + 64 + 16, 9, 4, "Invalid load info."},
        {"address constant beyond its extent", "progobj", 40 + 64 + 4 * 48 + 4 * 32 + 4, 70, 4, "Invalid load info."},
        {"address constant naming a missing section", "progobj", 40 + 64 + 4 * 48 + 4 * 32 + 12, 7, 2,
         "Invalid load info."},
        {"text block beyond its extent", "progobj", 40 + 64 + 4 * 48 + 12, 60, 4, "Invalid program text block info"},
        {"text beyond the file", "progobj", 40 + 64 + 4 * 48 + 4, 0x7FFFFF00, 4, "Invalid program text block info"},
        {"load info beyond the file", "progobj", 1148, 0x10000, 4, "Can't read load info."},
        {"module length far beyond its extents", "progobj", 1116, 0x7FFFFF00, 4, "Invalid load info."},
        {"module length short of its extents", "progobj", 1116, 4100, 4, "Invalid load info."},
        {"overlay program", "progobj", 1251, 0x05, 1, "Can't load overlay program."},
    };
    LoadResult good = load_file(module_bytes("progobj"));
    ASSERT_EQ(good.ok, 1) << good.messages;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = module_bytes(c.module);
        // The load information starts right after the 256-byte header. An offset of 12 becomes
        // byte 268 of the file, while 1247 means byte 247 of the header.
        size_t at = c.at >= 1000 ? c.at - 1000 : 256 + c.at;
        // Stores the value big-endian. The value 3 with a width of 2 is written as the bytes 0 and
        // 3.
        for (int i = 0; i < c.width; i++) bytes[at + i] = uint8_t(c.value >> (8 * (c.width - 1 - i)));
        // A damaged header needs a fresh checksum, or the checksum message would take the place of
        // the one the case expects. The load information isn't covered by this byte.
        if (c.at >= 1000) bytes[255] = ucBinHash(bytes.data(), 255);
        LoadResult r = load_file(bytes);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.entry, 1u);
        EXPECT_EQ(r.messages, std::string("Error: ") + c.message + "\n");
    }
    // Every failed load gave its storage back: the next load lands where the second would have.
    LoadResult again = load_file(module_bytes("progobj"));
    ASSERT_EQ(again.ok, 1);
    // The first load occupies 4104 bytes and modules of this kind start on a page boundary, so the
    // next free place is two pages on.
    EXPECT_EQ(again.address, good.address + 8192);
}

// Damaged object-form modules: fixups outside their section, sizes beyond the file.
TEST_F(LoaderTest, DamagedObjectModules) {
    // The format 0 module is used because it loads without a matching header CRC, so the damaged
    // fields reach the checks meant for them.
    std::vector<uint8_t> base = module_bytes("objmod0");
    uint32_t strings = be32(base, 20);
    size_t section = 40 + strings;  // first section header (.text, 20 bytes of text)
    uint32_t symbols = be32(base, section + 16);
    // The fixups follow the 28-byte section header, the 20 bytes of text and 24 bytes for each
    // symbol. Each fixup record is 12 bytes, with the offset in its first word and the length in
    // the next. An offset of 18 leaves only two bytes of the section, fewer than the fixup needs.
    size_t fixups = section + 28 + 20 + 24 * symbols;
    struct Case {
        const char *what;
        size_t at;
        uint32_t value;
        const char *message;
    };
    const Case cases[] = {
        {"fixup beyond its section", fixups + 12 * 1, 18, "Invalid fixup record in module."},
        {"fixup of 9 bytes", fixups + 4, 9, "Invalid fixup record in module."},
        {"fixup of 0 bytes", fixups + 4, 0, "Invalid fixup record in module."},
        {"string table beyond the file", 20, 0x7FFFFFFF,
         "Problems skipping string table: invalid size\nError: Can't get module information."},
        {"section text beyond the file", section + 8, 0x7FFFFFFF,
         "Problems skipping section contents: invalid size\nError: Can't get module information."},
        {"fixup count beyond the file", section + 20, 0x40000000,
         "Problems skipping section contents: invalid size\nError: Can't get module information."},
        {"too many sections", 24, 1000, "Can't read section headers.\nError: Can't get module information."},
        {"section placed far beyond its text", section + 12, 0x100000,
         "Invalid section placement in module.\nError: Can't get module information."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = base;
        put_be32(bytes, c.at, c.value);
        LoadResult r = load_file(bytes);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.messages, std::string("Error: ") + c.message + "\n");
    }
}

TEST_F(LoaderTest, DirectoryEntryOfObjectModule) {
    ModuleStream stream(module_bytes("auth2"));
    uint8_t entry[MODULE_HEADER_BUFFER];
    // The first byte of an entry counts the halfwords after it: 12 gives 1 + 24 = 25 bytes here,
    // and 11 gives 23 for the plain module below. The buffer must have room for
    // MODULE_HEADER_BUFFER bytes.
    ASSERT_EQ(build_directory_entry(stream.file, entry), 25u);
    const uint8_t expected[25] = {12,   0, 0, 0, 0, 0, 0,    0,    0,    0xDA, 0xEE, 0, 0,
                                  0x20, 0, 0, 0, 0, 0, 0xAC, 0x12, 0x80, 1,    2,    0};
    EXPECT_EQ(std::vector<uint8_t>(entry, entry + 25), std::vector<uint8_t>(expected, expected + 25));
    ModuleStream plain(module_bytes("objmod1"));
    ASSERT_EQ(build_directory_entry(plain.file, entry), 23u);
    const uint8_t expected_plain[23] = {11, 0,    0, 0, 0, 0, 0, 0,    0,    0x02, 0xEA, 0,
                                        0,  0x20, 0, 0, 0, 0, 0, 0x84, 0x00, 0x80, 0};
    EXPECT_EQ(std::vector<uint8_t>(entry, entry + 23), std::vector<uint8_t>(expected_plain, expected_plain + 23));
}

TEST_F(LoaderTest, DirectoryEntryOfProgramObjectIsEmbedded) {
    std::vector<uint8_t> bytes = module_bytes("progobj");
    ModuleStream stream(bytes);
    uint8_t entry[MODULE_HEADER_BUFFER];
    // A program object carries its entry ready-made in the header, from byte 33 on, and byte 28
    // holds its length plus 3. It is copied out unchanged.
    ASSERT_EQ(build_directory_entry(stream.file, entry), uint32_t(bytes[28] - 3));
    EXPECT_EQ(std::memcmp(entry, &bytes[33], bytes[28] - 3), 0);
    // A length of 255 - 3 = 252 from byte 33 would end at 285, past the 256 bytes of the header.
    // The checksum is renewed so that this length is the only thing wrong.
    bytes[28] = 255;  // an entry that would reach past the header
    bytes[255] = ucBinHash(bytes.data(), 255);
    ModuleStream damaged(bytes);
    testing::internal::CaptureStderr();
    EXPECT_EQ(build_directory_entry(damaged.file, entry), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Can't get load module directory - invalid header.\n");
}

TEST_F(LoaderTest, LoadAtExistingPages) {
    // load_module_at obtains no storage itself: the pages must exist before the call. These two
    // take one module each.
    add_pages(0x20000, 0x2000);
    ModuleStream object(module_bytes("objmod1"));
    uint64_t entry = 0, length = 0;
    ASSERT_EQ(load_module_at(object.file, 0x20000, &entry, &length), 1);
    EXPECT_EQ(entry, 0x20000u);
    // The text is relocated to the given address: offset 24 in the module becomes 0x20018. In the
    // program object below, offset 32 becomes 0x21020.
    EXPECT_EQ(peek32(0x20008), 0x20018u);
    ModuleStream po(module_bytes("progobj1"));
    ASSERT_EQ(load_module_at(po.file, 0x21000, &entry, &length), 1);
    EXPECT_EQ(peek32(0x21008), 0x21020u);
    // Pages that do not exist: refused without a message.
    ModuleStream missing(module_bytes("objmod1"));
    EXPECT_EQ(load_module_at(missing.file, 0x40000, &entry, &length), 0);
}

}  // namespace
