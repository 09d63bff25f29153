// SWA files: written by the format module, read by the emulator's reader, dumped by swadump;
// damaged files are refused.
#include "emulator/system/swa_reader.h"
#include "runtime/codepage.h"
#include "runtime/io.h"
#include "runtime/swa_format.h"
#include "testkit/process/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Sink for swa_write_items that gathers the file in memory: context must point to a byte vector,
// and each call adds its bytes at the end. The 0 it returns tells the writer to go on.
int append_bytes(void *context, const void *data, uint32_t size) {
    auto *out = static_cast<std::vector<uint8_t> *>(context);
    out->insert(out->end(), static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
    return 0;
}

// Checks the size before copying, so a refused block leaves the vector as it was. One 24-byte
// header fits below the limit, but more than 6 further bytes are turned down with 1.
int refuse_after_30(void *context, const void *data, uint32_t size) {
    auto *out = static_cast<std::vector<uint8_t> *>(context);
    if (out->size() + size > 30) return 1;
    return append_bytes(context, data, size);
}

const uint8_t pds_parm[] = {0x0A, 0x0E, 0x02};

// INIT with a few items, an empty DD group, and a step with an empty PARM.
uint32_t build_tree(SwaItem &root) {
    // The numbers given to swa_new_group are child counts, and the indexes below must stay within
    // them. The tests rely on this order: byte offsets in the damage cases and the text of the
    // dump both follow from it.
    SwaItem *top = swa_new_group(&root, "SWA", 3);
    SwaItem *init = swa_new_group(&top[0], "INIT", 4);
    swa_set_string(&init[0], "NUCPROG", "/lib/VOSNIP.mod");
    swa_set_number(&init[1], "TIMEDIFF", -3600);
    swa_set_binary(&init[2], "PDSPARM", pds_parm, sizeof pds_parm);
    // The length is passed because the value holds a zero byte, at which a string call would have
    // no way to tell the end.
    swa_set_chars(&init[3], "PDSPATH", "a\0b", 3);
    swa_new_group(&top[1], "DD000001", 0);
    SwaItem *step = swa_new_group(&top[2], "STEP001", 3);
    swa_set_string(&step[0], "PGM", "IEFBR14");
    swa_set_string(&step[1], "PARM", "");
    swa_set_number(&step[2], "DDS", 2);
    // The sizes go into the headers, so they are worked out once all values are set. The result is
    // the whole length in bytes, root header included.
    return swa_compute_sizes(&root, 1);
}

// With codepages the two 256-byte tables come first and the root header starts at byte 512;
// without them it starts at byte 0, which is what the tests that patch headers count from.
std::vector<uint8_t> swa_bytes(bool codepages) {
    std::vector<uint8_t> bytes;
    if (codepages) {
        bytes.insert(bytes.end(), abCpAsciiToEbcdic, abCpAsciiToEbcdic + 256);
        bytes.insert(bytes.end(), abCpEbcdicToAscii, abCpEbcdicToAscii + 256);
    }
    SwaItem root{};
    build_tree(root);
    EXPECT_EQ(swa_write_items(&root, 1, append_bytes, &bytes), 0);
    return bytes;
}

// Gives each test its own directory and file path. The reader takes no handle, so the open file is
// state shared by the whole process, and TearDown closes it even for tests that leave it open or
// fail early.
class SwaFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An array rather than a pointer to a literal, since mkdtemp writes the chosen name over
        // the X characters.
        char pattern[] = "/tmp/swatestXXXXXX";
        dir = mkdtemp(pattern);
        path = dir + "/job.swa";
    }
    void TearDown() override {
        swa_close();
        std::filesystem::remove_all(dir);
    }
    void write(const std::vector<uint8_t> &bytes) {
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before a reader opens the path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    }
    // The program's standard output; its standard error is ours, or dropped when quiet.
    std::string run(const std::vector<std::string> &args, int &status, bool quiet = false) {
        testkit::Command command{.args = args, .capture_out = true};
        if (quiet) command.files[2] = "/dev/null";
        testkit::CommandResult result = testkit::run_command(command);
        // This is the raw wait status, not the exit code: 0 means a normal exit with code 0, and
        // the tests compare it only with 0.
        status = result.wait_status;
        return result.out;
    }
    std::string dir, path;
};

TEST(SwaFormat, HeaderIsLittleEndianAndLevelsFollowTheirHeaders) {
    SwaItem root{};
    uint32_t total = build_tree(root);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(swa_write_items(&root, 1, append_bytes, &bytes), 0);
    ASSERT_EQ(bytes.size(), total);
    // Root header: "SWA", 'K', offset 24, size = total - 24, 3 children.
    const uint8_t expected_root[24] = {
        3, 'S', 'W', 'A', 0, 0, 0, 0, 0, 0, 0, 'K', 24, 0, 0, 0, uint8_t(total - 24), uint8_t((total - 24) >> 8),
        0, 0,   3,   0,   0, 0};
    // In each 24-byte header the type is at byte 11, the offset at 12, the size at 16 and the
    // count at 20. Only the two low size bytes are computed here, so the tree must stay under 64
    // KB.
    EXPECT_EQ(std::memcmp(bytes.data(), expected_root, 24), 0);
    swa_level level;
    int has_codepages;
    ASSERT_TRUE(swa_file_root(bytes.data(), bytes.size(), level, has_codepages));
    EXPECT_FALSE(has_codepages);
    EXPECT_TRUE(swa_root_valid(level));
    // The TIMEDIFF value is big-endian two's complement.
    swa_header h;
    swa_level top, init, item;
    swa_level_item(level, 0, h, top);
    swa_level_item(top, 0, h, init);
    EXPECT_STREQ(h.name, "INIT");
    // Offsets count from the start of the level's own headers. Three group headers of 24 bytes
    // give 72, and as this level starts at file byte 24, INIT's headers lie at byte 96.
    EXPECT_EQ(h.offset, 3u * 24);
    swa_level_item(init, 1, h, item);
    // 3600 is X'0E10', so -3600 in 32 bits is X'FFFFF1F0'. Values are big-endian although the
    // header fields are little-endian.
    EXPECT_EQ(std::memcmp(item.base, "\xFF\xFF\xF1\xF0", 4), 0);
}

TEST(SwaFormat, FailingSinkStopsAndFreesTheTree) {
    SwaItem root{};
    build_tree(root);
    std::vector<uint8_t> bytes;
    EXPECT_NE(swa_write_items(&root, 1, refuse_after_30, &bytes), 0);
    // The writer releases the tree even when the sink fails, so the caller has nothing left to
    // free.
    EXPECT_EQ(root.children, nullptr);
}

TEST_F(SwaFileTest, RoundTripThroughReaderAndDump) {
    // Written as the job runner writes it: the code pages, then the tree, through an IoFile.
    IoFile file{};
    file.name = path.c_str();
    file.mode = IO_MODE_WRITE;
    file.binary = 1;
    ASSERT_EQ(eIoOpen(&file), 0u);
    ASSERT_EQ(ulIoWrite(&file, abCpAsciiToEbcdic, 256, 1), 1u);
    ASSERT_EQ(ulIoWrite(&file, abCpEbcdicToAscii, 256, 1), 1u);
    SwaItem root{};
    build_tree(root);
    ASSERT_EQ(swa_write_items(&root, 1, swa_io_sink, &file), 0);
    ASSERT_EQ(eIoClose(&file, 0), 0u);

    ASSERT_EQ(swa_open(path.c_str()), 0);
    const swa_entry *e = swa_find_item("INIT", "NUCPROG");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->header.type, 'C');
    // The length comes from the header, as the stored text is not expected to end with a zero
    // byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(e->data), e->header.size), "/lib/VOSNIP.mod");
    e = swa_find_item("INIT", "TIMEDIFF");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(swa_number_value(e->data), -3600);
    e = swa_find_item("STEP001", "DDS");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(swa_number_value(e->data), 2);
    EXPECT_EQ(swa_find_item("STEP001", "PARM"), nullptr);  // present but empty
    EXPECT_EQ(swa_find_item("STEP001", "MISSING"), nullptr);
    EXPECT_EQ(swa_find_item("DD000001", "DDCB"), nullptr);  // empty group
    EXPECT_EQ(swa_find_item("STEP002", "PGM"), nullptr);    // missing group
    swa_close();

    int status;
    std::string dump = run({SWADUMP_PATH, path}, status);
    EXPECT_EQ(status, 0);
    // Shows the dump's forms: numbers in decimal, binary in upper-case hex, and the zero byte
    // inside the text as \x00. The empty PARM that the reader reports as null is still listed,
    // with size 0.
    EXPECT_EQ(dump,
              "codepages yes\n"
              "SWA K 3\n"
              "  INIT K 4\n"
              "    NUCPROG C 15 \"/lib/VOSNIP.mod\"\n"
              "    TIMEDIFF N -3600\n"
              "    PDSPARM B 3 0A0E02\n"
              "    PDSPATH C 3 \"a\\x00b\"\n"
              "  DD000001 K 0\n"
              "  STEP001 K 3\n"
              "    PGM C 7 \"IEFBR14\"\n"
              "    PARM C 0 \"\"\n"
              "    DDS N 2\n");
}

TEST_F(SwaFileTest, MakerWritesWhatTheDumpShows) {
    // Undoing the C++ escapes, the PARM line reads a\\b\0, which swamake turns into four bytes: a,
    // one backslash, b and zero. The other lines try a hex number, mixed-case hex digits, a blank
    // inside a value and a type with no value.
    std::ofstream(dir + "/swa.txt") << "# test\ncodepages\ngroup INIT\n  NUCPROG C /x/y z\n  LPACOUNT N 0x10\n"
                                       "  PDSPARM B 0a0B\n  EMPTY C\nend\ngroup STEP001\n  PARM C a\\\\b\\0\nend\n";
    int status;
    run({SWAMAKE_PATH, dir + "/swa.txt", path}, status);
    ASSERT_EQ(status, 0);
    std::string dump = run({SWADUMP_PATH, path}, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dump,
              "codepages yes\n"
              "SWA K 2\n"
              "  INIT K 4\n"
              "    NUCPROG C 6 \"/x/y z\"\n"
              "    LPACOUNT N 16\n"
              "    PDSPARM B 2 0A0B\n"
              "    EMPTY C 0 \"\"\n"
              "  STEP001 K 1\n"
              "    PARM C 4 \"a\\\\b\\x00\"\n");
    ASSERT_EQ(swa_open(path.c_str()), 0);
    const swa_entry *e = swa_find_item("INIT", "LPACOUNT");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(swa_number_value(e->data), 16);
}

TEST_F(SwaFileTest, CodePageBlockIsAdoptedForTheRun) {
    // Opening a file with a code page block overwrites the global tables, so they are copied first
    // and put back at the end for the other tests in this process.
    uint8_t saved_a2e[256], saved_e2a[256];
    std::memcpy(saved_a2e, abCpAsciiToEbcdic, 256);
    std::memcpy(saved_e2a, abCpEbcdicToAscii, 256);
    std::vector<uint8_t> bytes = swa_bytes(true);
    bytes[0x5B] = 0x4A;        // '[' -> X'4A' in the job's ASCII-to-EBCDIC table
    bytes[256 + 0x4A] = 0x5B;  // and back
    write(bytes);
    ASSERT_EQ(swa_open(path.c_str()), 0);
    EXPECT_EQ(abCpAsciiToEbcdic[0x5B], 0x4A);
    EXPECT_EQ(abCpEbcdicToAscii[0x4A], 0x5B);
    std::memcpy(abCpAsciiToEbcdic, saved_a2e, 256);
    std::memcpy(abCpEbcdicToAscii, saved_e2a, 256);
}

TEST_F(SwaFileTest, FileWithoutCodePageBlockIsRead) {
    write(swa_bytes(false));
    ASSERT_EQ(swa_open(path.c_str()), 0);
    EXPECT_NE(swa_find_item("STEP001", "PGM"), nullptr);
}

TEST_F(SwaFileTest, NotAnSwaFile) {
    std::vector<uint8_t> bytes = swa_bytes(false);
    // Byte 1 is the S of the root name. A file that does not look like SWA at all makes swa_open
    // return 2, while damage further in ends the process with 16.
    bytes[1] = 'X';
    write(bytes);
    EXPECT_EQ(swa_open(path.c_str()), 2);
    write({1, 2, 3});
    EXPECT_EQ(swa_open(path.c_str()), 2);
}

TEST_F(SwaFileTest, MissingFileIsFatal) {
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run, and
    // matches the pattern against the child's standard error.
    EXPECT_EXIT(swa_open((dir + "/none.swa").c_str()), ::testing::ExitedWithCode(16),
                "Fatal error: Unable to open SWA file .*none.swa: No such file or directory");
}

// Damaged headers: each must be refused before anything is read or allocated from them.
TEST_F(SwaFileTest, DamagedHeadersAreInvalidFormat) {
    struct Case {
        const char *what;
        size_t at;  // byte offset into the file without code pages
        uint32_t value;
    };
    // Root level: root header 0-23, then the group headers INIT 24, DD000001 48, STEP001 72,
    // then INIT's own headers from 96 (NUCPROG 96, TIMEDIFF 120 ...).
    const Case cases[] = {
        {"root size beyond the file", 16, 0x7FFFFFF0},
        {"root count beyond its size", 20, 0x10000000},
        {"group size beyond the root", 24 + 16, 0x10000},
        {"group offset beyond the root", 24 + 12, 0xFFFFFF00},
        {"group count beyond its size", 24 + 20, 1000},
        {"item offset beyond its group", 96 + 12, 5000},
        {"item size beyond its group", 96 + 16, 5000},
        {"number of 3 bytes", 120 + 16, 3},
        {"unknown item type", 96 + 11, 'X'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = swa_bytes(false);
        // Headers start at multiples of 24, so a remainder of 11 marks the one-byte type field.
        // The other fields are four bytes, low byte first: 5000 (X'1388') is stored as 88 13 00
        // 00.
        if (c.at % 24 == 11) {
            bytes[c.at] = uint8_t(c.value);
        } else {
            for (int k = 0; k < 4; k++) bytes[c.at + k] = uint8_t(c.value >> (8 * k));
        }
        write(bytes);
        // Open and lookup run together because a case may be caught by either. If both let the
        // damage through, exit code 0 makes the check fail.
        EXPECT_EXIT(
            {
                swa_open(path.c_str());
                swa_find_item("INIT", "NUCPROG");
                std::exit(0);
            },
            ::testing::ExitedWithCode(16), "Fatal error: Invalid format SWA file .*job.swa");
        int status;
        run({SWADUMP_PATH, path}, status, true);
        EXPECT_NE(status, 0);
    }
}

TEST_F(SwaFileTest, GroupOfAnotherTypeIsInvalidFormat) {
    // A group header of another type than 'K'.
    std::vector<uint8_t> bytes = swa_bytes(false);
    bytes[72 + 11] = 'C';
    write(bytes);
    // The open succeeds here: the type of a group header is checked only when that group is looked
    // up.
    ASSERT_EQ(swa_open(path.c_str()), 0);
    EXPECT_EXIT(swa_find_item("STEP001", "PGM"), ::testing::ExitedWithCode(16), "Invalid format SWA file");
}

}  // namespace
