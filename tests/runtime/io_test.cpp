// Tests of the traced host-file layer: open, line reads, writes, seek, tell, close, remove,
// access, member paths, the PATH search and dumps.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/io.h"
#include "runtime/mem.h"
#include "testkit/test_hooks/test_hooks.h"

namespace {

namespace fs = std::filesystem;

// Expected trace lines contain addresses. The text of %p is up to the C library, so it is produced
// here at run time instead of being written out.
std::string pointer_text(const void *pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

class IoTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X's in place, so the pattern must be a writable array and not a string
    // literal.
    void SetUp() override {
        char pattern[] = "/tmp/io_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        test_trace_clear();
    }
    // The trace is shared by the tests of this program, so it is emptied on leaving as well as on
    // entering.
    void TearDown() override {
        fs::remove_all(directory);
        test_trace_clear();
    }
    std::string path(const std::string &leaf) const { return directory + "/" + leaf; }
    // The temporary stream is destroyed at the end of the statement, so the content is flushed and
    // the file closed before a test opens it.
    void write_file(const std::string &leaf, const std::string &content) const {
        std::ofstream(path(leaf), std::ios::binary) << content;
    }
    // A file that cannot be opened reads as an empty text, so a test that needs the difference has
    // to check for existence itself.
    std::string read_file(const std::string &leaf) const {
        std::ifstream in(path(leaf), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // IoFile holds only a pointer to its name, so the text is kept in names, which lasts as long
    // as the fixture. The other fields start at zero.
    IoFile file_for(const std::string &full_path, uint32_t mode, uint32_t level) {
        names.push_back(full_path);
        IoFile file{};
        file.name = names.back().c_str();
        file.mode = mode;
        file.level = level;
        return file;
    }

    std::string directory;
    // This must stay a deque: push_back leaves its existing elements where they are. A vector
    // could move the strings when it grows and leave earlier IoFile names dangling.
    std::deque<std::string> names;
};

TEST_F(IoTest, GetsCutsLongLinesAndReadsLastLineWithoutNewline) {
    write_file("in.txt", "abcd\nabcde\nabcdefghij\nxy\n\nlast");
    IoFile file = file_for(path("in.txt"), IO_MODE_READ, IO_TRACE_NONE);
    ASSERT_EQ(eIoOpen(&file), IO_OK);
    // Six bytes hold five characters and the terminator. "abcdefghij" is therefore cut to "abcde",
    // and the rest of that line is dropped, so the next read starts at "xy".
    char buffer[6];
    struct Expected {
        uint32_t status;
        const char *text;
    };
    const Expected lines[] = {{IO_OK, "abcd"}, {IO_OK, "abcde"}, {IO_OK, "abcde"}, {IO_OK, "xy"},
                              {IO_OK, ""},     {IO_OK, "last"},  {IO_EOF, nullptr}};
    uint64_t count = 0;
    for (const Expected &line : lines) {
        ASSERT_EQ(eIoGets(&file, buffer, sizeof buffer), line.status);
        EXPECT_EQ(file.status, line.status);
        if (line.text) {
            EXPECT_STREQ(buffer, line.text);
            // For line reads the position counts lines, not bytes. A cut line counts once, giving
            // 6 after "last".
            EXPECT_EQ(file.position, ++count);
        }
    }
    // Reaching the end sets the failed operation as well, although the status is IO_EOF and not
    // IO_ERROR.
    EXPECT_STREQ(file.failed_op, "READ");
    EXPECT_EQ(eIoClose(&file, 0), IO_OK);
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_EQ(test_trace_text(), "");
}

TEST_F(IoTest, GetsWithBufferBelowTwoFails) {
    write_file("in.txt", "abc\n");
    IoFile file = file_for(path("in.txt"), IO_MODE_READ, IO_TRACE_NONE);
    ASSERT_EQ(eIoOpen(&file), IO_OK);
    char buffer[2];
    // The size is refused before anything is read, since the next call still gets the start of
    // "abc".
    EXPECT_EQ(eIoGets(&file, buffer, 1), IO_ERROR);
    EXPECT_STREQ(file.failed_op, "READ");
    EXPECT_EQ(eIoGets(&file, buffer, 2), IO_OK);  // room for no character: the line is skipped
    EXPECT_STREQ(buffer, "a");
    // The "bc" that did not fit went with its line, so nothing is left to read.
    EXPECT_EQ(eIoGets(&file, buffer, 2), IO_EOF);
    eIoClose(&file, 0);
}

TEST_F(IoTest, TraceLinesOfReadsByLevel) {
    write_file("in.txt", "hello\n");
    const std::string name = path("in.txt");
    char buffer[80];
    // The trace shows the buffer's address and size, so the same 80-byte buffer has to serve each
    // case.
    const std::string where = "fgets(" + pointer_text(buffer) + ",80,\"" + name + "\"): ";
    struct Case {
        uint32_t level;
        std::string expected;
    };
    // Each level adds to the one before: notes bring the open and close lines, calls the reads
    // with their length. At the data level the text takes the place of the length. The end of the
    // file is not an error, so the errors level stays silent.
    const Case cases[] = {
        {IO_TRACE_NONE, ""},
        {IO_TRACE_ERRORS, ""},
        {IO_TRACE_NOTES, "File \"" + name + "\" opened for r.\nFile \"" + name + "\" closed.\n"},
        {IO_TRACE_CALLS, "File \"" + name + "\" opened for r.\n" + where + "5 characters\n" + where + "EOF\nFile \"" +
                             name + "\" closed.\n"},
        {IO_TRACE_DATA, "File \"" + name + "\" opened for r.\n" + where + "\"hello\"\n" + where + "EOF\nFile \"" +
                            name + "\" closed.\n"},
    };
    for (const Case &c : cases) {
        test_trace_clear();
        IoFile file = file_for(name, IO_MODE_READ, c.level);
        ASSERT_EQ(eIoOpen(&file), IO_OK);
        eIoGets(&file, buffer, sizeof buffer);
        eIoGets(&file, buffer, sizeof buffer);
        eIoClose(&file, 0);
        EXPECT_EQ(test_trace_text(), c.expected) << "level " << c.level;
    }
}

TEST_F(IoTest, OpenErrorsByModeAndLevel) {
    const std::string missing = path("missing.txt");
    const std::string in_missing_directory = path("nodir/out.txt");
    // The message is taken from strerror at run time, because its wording depends on the library
    // and locale.
    const std::string no_entry = std::strerror(ENOENT);
    struct Case {
        std::string name;
        uint32_t mode;
        uint32_t level;
        const char *failed_op;
        std::string expected;
    };
    // Writing, appending and exclusive creation would create a missing file, so they are made to
    // fail through a missing directory. The modes that fail as "CREAT" are write and exclusive
    // creation; append counts as "OPEN". The first row shows that the error fields are set even
    // when nothing is traced.
    const Case cases[] = {
        {missing, IO_MODE_READ, IO_TRACE_NONE, "OPEN", ""},
        {missing, IO_MODE_READ, IO_TRACE_ERRORS, "OPEN", "Error opening \"" + missing + "\": " + no_entry + "\n"},
        {missing, IO_MODE_UPDATE, IO_TRACE_DATA, "OPEN", "Error opening \"" + missing + "\": " + no_entry + "\n"},
        {in_missing_directory, IO_MODE_APPEND, IO_TRACE_ERRORS, "OPEN",
         "Error opening \"" + in_missing_directory + "\": " + no_entry + "\n"},
        {in_missing_directory, IO_MODE_WRITE, IO_TRACE_ERRORS, "CREAT",
         "Error creating \"" + in_missing_directory + "\": " + no_entry + "\n"},
        {in_missing_directory, IO_MODE_CREATE_EXCLUSIVE, IO_TRACE_ERRORS, "CREAT",
         "Error creating \"" + in_missing_directory + "\": " + no_entry + "\n"},
    };
    for (const Case &c : cases) {
        test_trace_clear();
        IoFile file = file_for(c.name, c.mode, c.level);
        EXPECT_EQ(eIoOpen(&file), IO_ERROR);
        EXPECT_EQ(file.status, IO_ERROR);
        EXPECT_EQ(file.error_number, ENOENT);
        EXPECT_STREQ(file.failed_op, c.failed_op);
        EXPECT_EQ(file.stream, nullptr);
        EXPECT_EQ(test_trace_text(), c.expected) << c.name << " mode " << c.mode;
    }
}

TEST_F(IoTest, ModeTexts) {
    struct Case {
        uint32_t mode;
        uint8_t binary;
        const char *text;
    };
    // The order matters: the write rows come first and create "f", which the read and update rows
    // need to exist.
    const Case cases[] = {{IO_MODE_WRITE, 0, "w"},  {IO_MODE_WRITE, 1, "wb"},  {IO_MODE_READ, 0, "r"},
                          {IO_MODE_READ, 1, "rb"},  {IO_MODE_UPDATE, 0, "r+"}, {IO_MODE_UPDATE, 1, "rb+"},
                          {IO_MODE_APPEND, 0, "a"}, {IO_MODE_APPEND, 1, "ab"}};
    for (const Case &c : cases) {
        test_trace_clear();
        IoFile file = file_for(path("f"), c.mode, IO_TRACE_NOTES);
        file.binary = c.binary;
        file.dump_mode = 'E';
        ASSERT_EQ(eIoOpen(&file), IO_OK);
        // Opening as text resets the dump mode to a blank, while a binary open keeps what the
        // caller has set.
        EXPECT_EQ(file.dump_mode, c.binary ? 'E' : ' ');
        EXPECT_EQ(eIoClose(&file, 0), IO_OK);
        EXPECT_EQ(test_trace_text(),
                  "File \"" + path("f") + "\" opened for " + c.text + ".\nFile \"" + path("f") + "\" closed.\n");
    }
}

TEST_F(IoTest, WriteTraceAndDumpAtLevelFour) {
    const std::string name = path("out.txt");
    IoFile file = file_for(name, IO_MODE_WRITE, IO_TRACE_DATA);
    ASSERT_EQ(eIoOpen(&file), IO_OK);
    test_trace_clear();
    const char *text = "AB";
    EXPECT_EQ(eIoPuts(&file, text), IO_OK);
    // Offset and hex digits take 10 characters here and are padded to column 42: 6 for the offset,
    // 35 for four groups of eight digits, and a blank. The text column is padded to 16, so "AB" is
    // followed by 14 blanks.
    EXPECT_EQ(test_trace_text(), "fwrite(" + pointer_text(text) + ",2,1,\"" + name + "\")\n+0000 4142" +
                                     std::string(42 - 10, ' ') + "|AB" + std::string(14, ' ') + "|\n");
    test_trace_clear();
    // fwrite returns 0 for a size of zero, so comparing its result with the count would take an
    // empty text for a failure.
    EXPECT_EQ(eIoPuts(&file, ""), IO_OK);  // an empty text is written successfully
    EXPECT_EQ(file.status, IO_OK);
    const uint32_t words[2] = {0, 0};
    // The level is looked at on each call, so it can be changed while the file is open. At the
    // calls level the dump is left out.
    file.level = IO_TRACE_CALLS;
    // The result counts items, not bytes: 2 items of 4 bytes each give 2.
    EXPECT_EQ(ulIoWrite(&file, words, 4, 2), 2u);
    EXPECT_EQ(test_trace_text(), "fwrite(" + pointer_text(words) + ",4,2,\"" + name + "\")\n");
    test_trace_clear();
    EXPECT_EQ(eIoClose(&file, 0), IO_OK);
    // stdio may hold written data back until the file is closed, so the content is read only now:
    // 2 bytes of text and 8 zero bytes.
    EXPECT_EQ(read_file("out.txt"), std::string("AB") + std::string(8, '\0'));
}

TEST_F(IoTest, WriteFailureIsReportedOnce) {
    // On Linux this device can be opened for writing, but each write to it fails with ENOSPC.
    IoFile file = file_for("/dev/full", IO_MODE_WRITE, IO_TRACE_ERRORS);
    ASSERT_EQ(eIoOpen(&file), IO_OK);
    // Without buffering the error comes from the write itself; otherwise it could appear only when
    // the buffer is flushed at close. setvbuf has to come before the first operation on the
    // stream.
    setvbuf(file.stream, nullptr, _IONBF, 0);
    EXPECT_EQ(eIoPuts(&file, "x"), IO_ERROR);
    EXPECT_STREQ(file.failed_op, "WRIT");
    EXPECT_EQ(file.error_number, ENOSPC);
    EXPECT_EQ(test_trace_text(), std::string("Error writing \"/dev/full\": ") + std::strerror(ENOSPC) + "\n");
    eIoClose(&file, 0);
}

TEST_F(IoTest, SeekAndTell) {
    write_file("data", "0123456789");
    const std::string name = path("data");
    IoFile file = file_for(name, IO_MODE_UPDATE, IO_TRACE_CALLS);
    file.binary = 1;
    ASSERT_EQ(eIoOpen(&file), IO_OK);
    test_trace_clear();
    EXPECT_EQ(eIoSeek(&file, 4, SEEK_SET), IO_OK);
    EXPECT_EQ(file.position, 4u);
    EXPECT_EQ(eIoSeek(&file, -3, SEEK_END), IO_OK);
    EXPECT_EQ(file.position, 7u);
    EXPECT_EQ(eIoSeek(&file, 1, SEEK_CUR), IO_OK);
    EXPECT_EQ(file.position, 8u);
    // An absolute seek takes the position straight from its offset. The other two must ask with
    // ftello64: 10 - 3 = 7 from the end, then 7 + 1 = 8 from there. The last argument is the value
    // of SEEK_SET (0), SEEK_END (2) or SEEK_CUR (1).
    EXPECT_EQ(test_trace_text(), "fseeko64(\"" + name + "\",4,0)\nfseeko64(\"" + name + "\",-3,2)\nftello64(\"" + name +
                                     "\"): 7\nfseeko64(\"" + name + "\",1,1)\nftello64(\"" + name + "\"): 8\n");
    test_trace_clear();
    // A target before the start of the file is refused with EINVAL.
    EXPECT_EQ(eIoSeek(&file, -100, SEEK_SET), IO_ERROR);
    EXPECT_STREQ(file.failed_op, "SEEK");
    EXPECT_EQ(test_trace_text(), "fseeko64(\"" + name + "\",-100,0): " + std::string(std::strerror(EINVAL)) + "\n");
    eIoClose(&file, 0);
    // Offsets above 4 GB pass unchanged.
    file.level = IO_TRACE_NONE;
    ASSERT_EQ(eIoOpen(&file), IO_OK);
    // The offset is 21474836480, far past the 10 bytes of the file, which seeking permits. Its low
    // 32 bits are zero, so an offset cut to 32 bits would end up at 0.
    EXPECT_EQ(eIoSeek(&file, int64_t(5) << 32, SEEK_SET), IO_OK);
    EXPECT_EQ(eIoTell(&file), IO_OK);
    EXPECT_EQ(file.position, uint64_t(5) << 32);
    eIoClose(&file, 0);

    IoFile pipe_file = file_for("/dev/stdin", IO_MODE_READ, IO_TRACE_ERRORS);
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // The stream is put in without eIoOpen, so the name serves only for the messages. A pipe has
    // no position, which makes ftello64 fail with ESPIPE.
    pipe_file.stream = fdopen(pipe_ends[0], "r");
    test_trace_clear();
    EXPECT_EQ(eIoTell(&pipe_file), IO_ERROR);
    EXPECT_STREQ(pipe_file.failed_op, "TELL");
    EXPECT_EQ(test_trace_text(), "ftello64(\"/dev/stdin\"): " + std::string(std::strerror(ESPIPE)) + "\n");
    // This closes the reading end through its stream; the writing end belongs to no stream and is
    // closed directly.
    eIoClose(&pipe_file, 0);
    close(pipe_ends[1]);
}

TEST_F(IoTest, CloseAndRemove) {
    write_file("gone", "x");
    const std::string name = path("gone");
    IoFile file = file_for(name, IO_MODE_READ, IO_TRACE_NOTES);
    ASSERT_EQ(eIoOpen(&file), IO_OK);
    test_trace_clear();
    // The 1 asks for the file to be removed once it is closed, and the trace shows the two steps
    // in that order.
    EXPECT_EQ(eIoClose(&file, 1), IO_OK);
    EXPECT_FALSE(fs::exists(name));
    EXPECT_EQ(test_trace_text(), "File \"" + name + "\" closed.\nFile \"" + name + "\" removed.\n");
    // Closing a file that is not open changes nothing.
    test_trace_clear();
    // A status the call would not set by itself is planted here, so getting it back proves that
    // the closed file was left alone.
    file.status = IO_EOF;
    EXPECT_EQ(eIoClose(&file, 1), IO_EOF);
    EXPECT_EQ(test_trace_text(), "");

    const std::string missing = path("missing");
    EXPECT_EQ(eIoRemove(missing.c_str(), IO_TRACE_ERRORS), IO_ERROR);
    EXPECT_EQ(test_trace_text(), "Error removing \"" + missing + "\": " + std::strerror(ENOENT) + "\n");
    test_trace_clear();
    write_file("other", "");
    EXPECT_EQ(eIoRemove(path("other").c_str(), IO_TRACE_ERRORS), IO_OK);
    EXPECT_EQ(test_trace_text(), "");
    // The call before has removed the file, so it is created again. A successful removal is silent
    // at the errors level and gives one line at the notes level.
    write_file("other", "");
    EXPECT_EQ(eIoRemove(path("other").c_str(), IO_TRACE_NOTES), IO_OK);
    EXPECT_EQ(test_trace_text(), "File \"" + path("other") + "\" removed.\n");
}

TEST_F(IoTest, CloseThenRemoveFailure) {
    const std::string name = path("sub/file");
    fs::create_directory(path("sub"));
    IoFile file = file_for(name, IO_MODE_WRITE, IO_TRACE_ERRORS);
    ASSERT_EQ(eIoOpen(&file), IO_OK);
    // On POSIX systems an open file can be unlinked. The close then still succeeds and only the
    // removal fails, which lets the test tell the two steps apart.
    fs::remove(name);
    EXPECT_EQ(eIoClose(&file, 1), IO_ERROR);
    EXPECT_STREQ(file.failed_op, "REMOV");
    EXPECT_EQ(file.error_number, ENOENT);
    EXPECT_EQ(test_trace_text(), "Error removing \"" + name + "\": " + std::strerror(ENOENT) + "\n");
}

TEST_F(IoTest, ExclusiveCreate) {
    const std::string name = path("new");
    IoFile file = file_for(name, IO_MODE_CREATE_EXCLUSIVE, IO_TRACE_NOTES);
    ASSERT_EQ(eIoOpen(&file), IO_OK);
    EXPECT_EQ(test_trace_text(), "File \"" + name + "\" opened for w.\n");
    EXPECT_EQ(eIoPuts(&file, "data"), IO_OK);
    EXPECT_EQ(eIoClose(&file, 0), IO_OK);
    // The permissions are what the umask leaves of 0666.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(unsigned(fs::status(name).permissions() & fs::perms::all), 0666u & ~unsigned(mask));
    // An existing file, or a symbolic link (even a dangling one), is never opened.
    test_trace_clear();
    EXPECT_EQ(eIoOpen(&file), IO_ERROR);
    EXPECT_EQ(file.error_number, EEXIST);
    EXPECT_STREQ(file.failed_op, "CREAT");
    EXPECT_EQ(read_file("new"), "data");
    // A plain create would follow the link and make its target. That the target is still missing
    // afterwards shows that the link was not followed.
    fs::create_symlink(path("target"), path("link"));
    IoFile link = file_for(path("link"), IO_MODE_CREATE_EXCLUSIVE, IO_TRACE_NONE);
    EXPECT_EQ(eIoOpen(&link), IO_ERROR);
    EXPECT_FALSE(fs::exists(path("target")));
}

TEST_F(IoTest, AccessLines) {
    write_file("here", "");
    const std::string name = path("here");
    EXPECT_EQ(eIoAccess(name.c_str(), R_OK, IO_TRACE_ERRORS), IO_OK);
    EXPECT_EQ(eIoAccess(path("none").c_str(), F_OK, IO_TRACE_ERRORS), IO_ERROR);
    // A failed check counts as an answer and not as an error, so the errors level writes nothing
    // for it.
    EXPECT_EQ(test_trace_text(), "");
    EXPECT_EQ(eIoAccess(name.c_str(), R_OK, IO_TRACE_NOTES), IO_OK);
    EXPECT_EQ(eIoAccess(path("none").c_str(), F_OK, IO_TRACE_NOTES), IO_ERROR);
    // These lines show the file name without quotes, and the number is the access mode: R_OK is 4
    // and F_OK is 0.
    EXPECT_EQ(test_trace_text(),
              "access(" + name + ",4): 0\naccess(" + path("none") + ",0): " + std::strerror(ENOENT) + "\n");
}

TEST(IoDump, LineLayouts) {
    uint8_t data[40];
    for (int i = 0; i < 40; i++) data[i] = uint8_t(0x30 + i);
    struct Case {
        uint8_t mode;
        uint32_t length;
        std::string expected;
    };
    // A blank mode prints 16 bytes a line with a padded text column. Mode 0 prints 32 bytes
    // without text or padding, so 40 bytes make a line of 32 and one of 8 at offset X'20'. A
    // length of zero prints nothing.
    const Case cases[] = {
        {' ', 20,
         "+0000 30313233 34353637 38393A3B 3C3D3E3F |0123456789:;<=>?|\n"
         "+0010 40414243                            |@ABC            |\n"},
        {0, 40,
         "+0000 30313233 34353637 38393A3B 3C3D3E3F 40414243 44454647 48494A4B 4C4D4E4F\n"
         "+0020 50515253 54555657\n"},
        {' ', 0, ""},
    };
    for (const Case &c : cases) {
        test_trace_clear();
        vIoDump(c.mode, data, c.length);
        EXPECT_EQ(test_trace_text(), c.expected) << "mode " << int(c.mode) << " length " << c.length;
    }
}

TEST(IoDump, EbcdicColumnUsesTheFixedTable) {
    const uint8_t data[] = {0xC1, 0x81, 0x5F, 0x4F, 0x79, 0xA1, 0xC0, 0xD0,
                            0xE0, 0x4A, 0x6A, 0xAD, 0xBD, 0x40, 0xF9, 0x00};
    test_trace_clear();
    vIoDump('E', data, sizeof data);
    // X'4A', X'6A', X'AD' and X'BD' have no character in this table and show as blanks, just like
    // X'40' and X'00'.
    EXPECT_EQ(test_trace_text(), "+0000 C1815F4F 79A1C0D0 E04A6AAD BD40F900 |Aa^|`~{}\\     9 |\n");
    // ASCII column: only printable ASCII shows.
    const uint8_t ascii[] = {0x41, 0x7F, 0x80, 0xE9, 0x20, 0x7E};
    test_trace_clear();
    vIoDump(' ', ascii, sizeof ascii);
    // The first 19 characters are padded with 23 blanks to reach column 42, as in a full line.
    EXPECT_EQ(test_trace_text(), "+0000 417F80E9 207E" + std::string(23, ' ') + "|A    ~          |\n");
}

TEST(IoDump, OffsetWidthFollowsTheLength) {
    std::vector<uint8_t> data(1048577, 0xAB);
    struct Case {
        uint32_t length;
        const char *first;
        const char *last;
    };
    // The highest offset printed sets the width for each line, the first included. 65536 bytes end
    // with a line at X'FFF0' and need four digits; one byte more starts a line at X'10000' and
    // needs five.
    const Case cases[] = {
        {65536, "+0000 ", "+FFF0 "},
        {65537, "+00000 ", "+10000 "},
        {1048576, "+00000 ", "+FFFF0 "},
        {1048577, "+000000 ", "+100000 "},
    };
    for (const Case &c : cases) {
        test_trace_clear();
        vIoDump(' ', data.data(), c.length);
        const std::string &text = test_trace_text();
        EXPECT_EQ(text.compare(0, strlen(c.first), c.first), 0) << c.length;
        // The search starts before the final newline, so it finds the one that ends the line
        // before; the next character starts the last line.
        size_t last_line = text.rfind('\n', text.size() - 2) + 1;
        EXPECT_EQ(text.compare(last_line, strlen(c.last), c.last), 0) << c.length;
    }
    test_trace_clear();
}

TEST(IoMemberPath, Templates) {
    struct Case {
        const char *prefix;
        const char *suffix;
        uint32_t member_case;
        const char *member;
        uint32_t output_size;
        const char *expected;
    };
    // Case 3 lowers the member, 2 raises it and 1 keeps it. Case 0 takes the prefix as the whole
    // path and ignores the member, so "../../etc" has no effect there. A member that is empty,
    // longer than 8 characters, "." or "..", or contains a slash gives an empty path.
    const Case cases[] = {
        {"/lib/", ".txt", 3, "IEASYS00", 64, "/lib/ieasys00.txt"},
        {"/lib/", ".txt", 2, "ieasys00", 64, "/lib/IEASYS00.txt"},
        {"/lib/", "", 1, "MiXed", 64, "/lib/MiXed"},
        {"/lib/one.txt", ".txt", 0, "IEASYS00", 64, "/lib/one.txt"},
        {"/lib/", ".txt", 0, "../../etc", 64, "/lib/"},
        {"/lib/", ".txt", 3, "A/B", 64, ""},
        {"/lib/", ".txt", 3, "ABCDEFGHI", 64, ""},
        {"/lib/", ".txt", 3, "", 64, ""},
        {"/lib/", "", 3, "..", 64, ""},
        {"/lib/", "", 3, ".", 64, ""},
        {"/lib/", ".txt", 3, "IEASYS00", 17, ""},  // one byte short for the terminator
        {"/lib/", ".txt", 3, "IEASYS00", 18, "/lib/ieasys00.txt"},
    };
    for (const Case &c : cases) {
        MemberPathTemplate path_template{c.prefix, c.suffix, uint32_t(strlen(c.prefix)), uint32_t(strlen(c.suffix)),
                                         c.member_case};
        char output[64];
        // The filling contains no terminator, so an output that is left unwritten or unterminated
        // cannot pass as the expected text.
        std::memset(output, 'Z', sizeof output);
        vIoMemberPath(&path_template, c.member, output, c.output_size);
        EXPECT_STREQ(output, c.expected) << c.member << " case " << c.member_case;
    }
}

TEST(IoSearchPath, AbsoluteNamesAreNormalised) {
    struct Case {
        const char *name;
        const char *expected;  // nullptr: the name itself comes back
    };
    // ".." takes away the component before it: "/a/b/./../../c" loses b and then a, leaving "/c".
    // An empty component counts as one, so in "/a//../b" the ".." removes just that and a stays.
    const Case cases[] = {
        {"/usr/bin/prog", nullptr}, {"/a/./b/../c", "/a/c"}, {"/a/b/./../../c", "/c"},
        {"/a//../b", "/a/b"},       {"/a/b/..", nullptr},  // a last ".." is kept literally
        {"/a/b/.", nullptr},        {"/../x", nullptr},    // nothing to remove: unnormalised
        {"/a/../../x", nullptr},
    };
    for (const Case &c : cases) {
        const char *result = pszIoSearchPath(c.name);
        if (!c.expected) {
            // This compares addresses, not texts. The caller's own pointer means that nothing was
            // allocated, so only a different result goes to vMemFree.
            EXPECT_EQ(result, c.name) << c.name;
        } else {
            EXPECT_STREQ(result, c.expected) << c.name;
            EXPECT_NE(result, c.name);
            vMemFree(result);
        }
    }
}

class SearchPathTest : public IoTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, because path and write_file need the directory it
        // creates.
        IoTest::SetUp();
        const char *path_value = std::getenv("PATH");
        saved_path = path_value ? path_value : "";
        // This keeps an unset PATH apart from an empty one, since both leave saved_path empty.
        had_path = path_value != nullptr;
        char directory_text[4096];
        ASSERT_NE(getcwd(directory_text, sizeof directory_text), nullptr);
        saved_directory = directory_text;
        fs::create_directories(path("bin1"));
        fs::create_directories(path("bin2"));
        write_file("bin1/plain", "");  // not executable
        write_file("bin2/plain", "");
        write_file("bin2/tool", "");
        // Files written by the helper have no execute permission, so it is added where the search
        // should succeed.
        fs::permissions(path("bin2/tool"), fs::perms::owner_all);
        fs::permissions(path("bin2/plain"), fs::perms::owner_all);
        // A tool in the working directory itself would be found if an empty PATH entry were taken
        // as the current directory.
        write_file("tool", "");
        fs::permissions(path("tool"), fs::perms::owner_all);
    }
    void TearDown() override {
        if (had_path) {
            setenv("PATH", saved_path.c_str(), 1);
        } else {
            unsetenv("PATH");
        }
        // The test has moved into the temporary directory, so it must leave before the base class
        // deletes it; otherwise later tests would run in a directory that no longer exists.
        ASSERT_EQ(chdir(saved_directory.c_str()), 0);
        IoTest::TearDown();
    }
    std::string saved_path;
    std::string saved_directory;
    bool had_path = false;
};

TEST_F(SearchPathTest, PathEntries) {
    // The relative entry "bin2" and the names "./tool" and "bin2/../tool" are resolved from here.
    ASSERT_EQ(chdir(directory.c_str()), 0);
    struct Case {
        std::string path_value;
        const char *name;
        std::string expected;  // empty: the name itself comes back
    };
    // Empty entries are skipped and a slash at the end of an entry is not doubled. For "plain" the
    // file in bin1 is passed over because it is not executable. A name that contains a slash does
    // not use PATH; it is made absolute from the working directory and normalised.
    const Case cases[] = {
        {"::" + path("bin1") + "::" + path("bin2") + "/:", "tool", path("bin2/tool")},
        {path("bin1") + ":" + path("bin2"), "plain", path("bin2/plain")},
        {path("bin1") + ":" + path("bin1/../bin2"), "tool", path("bin2/tool")},
        {path("bin1"), "tool", ""},
        {":", "tool", ""},  // an empty entry is not the current directory
        {"", "tool", ""},
        {"bin2", "tool", path("bin2/tool")},  // a relative entry is made absolute
        {path("bin1"), "./tool", path("tool")},
        {path("bin1"), "bin2/../tool", path("tool")},
    };
    for (const Case &c : cases) {
        setenv("PATH", c.path_value.c_str(), 1);
        const char *result = pszIoSearchPath(c.name);
        if (c.expected.empty()) {
            EXPECT_EQ(result, c.name) << c.path_value;
        } else {
            EXPECT_EQ(std::string(result), c.expected) << c.path_value << " " << c.name;
            vMemFree(result);
        }
    }
    // With no PATH at all the plain name comes back, as it does when the search finds nothing.
    unsetenv("PATH");
    EXPECT_EQ(pszIoSearchPath("tool"), std::string("tool"));
}

}  // namespace
