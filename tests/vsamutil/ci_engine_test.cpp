// Control-interval layout and the component-file engine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "runtime/big_endian.h"
#include "testkit/test_hooks/test_hooks.h"
#include "vsamutil/ci_engine.h"

namespace {

// Checks how records are packed into a control interval in memory, then how such intervals are
// written to and read from a component file. The layout tests build an interval with vCiFormat and
// eCiAddRecord, then inspect it through the raw-byte helpers or the record cursor. The file tests
// use a fixture with a scratch directory and compare return codes, the position fields of MmFile
// and the trace text. After opening a file they set its cisize before any read or write.
constexpr uint32_t kCi = 4096;

uint32_t free_offset(const std::vector<uint8_t> &ci) { return load_be16(&ci[ci.size() - 4]); }
uint32_t free_length(const std::vector<uint8_t> &ci) { return load_be16(&ci[ci.size() - 2]); }
// The n-th RDF counted from the CIDF down: {flag, value}.
std::pair<uint8_t, uint32_t> rdf(const std::vector<uint8_t> &ci, int n) {
    // RDFs are 3 bytes and grow downward from the 4-byte CIDF: in a 4096-byte CI, RDF 0 starts at
    // 4089 and RDF 1 at 4086.
    size_t at = ci.size() - 4 - 3 * size_t(n + 1);
    return {ci[at], load_be16(&ci[at + 1])};
}

std::vector<std::pair<uint32_t, uint32_t>> walk(const std::vector<uint8_t> &ci) {
    std::vector<std::pair<uint32_t, uint32_t>> records;
    CiCursor cursor;
    // Any result but 1 gives no records, so an empty CI and an invalid one look alike to the
    // caller.
    if (eCiOpen(ci.data(), uint32_t(ci.size()), &cursor) != 1) return records;
    int rc;
    while ((rc = eCiNextRecord(&cursor)) == 1) records.push_back({cursor.offset, cursor.length});
    // The walk must end with 0; a negative code would mean it stopped at a damaged RDF.
    EXPECT_EQ(rc, 0);
    return records;
}

TEST(CiLayout, EqualLengthsFormARun) {
    std::vector<uint8_t> ci(kCi);
    vCiFormat(ci.data(), kCi);
    uint8_t data[90] = {};
    for (int i = 0; i < 3; i++) ASSERT_EQ(eCiAddRecord(ci.data(), kCi, data, 80, 0), 0);
    EXPECT_EQ(free_offset(ci), 240u);
    // 4096 bytes less the 4-byte CIDF, 240 bytes of data and two 3-byte RDFs leave 3846. The third
    // record costs no further RDF, as it only raises the count of the run.
    EXPECT_EQ(free_length(ci), 3846u);
    EXPECT_EQ(rdf(ci, 0), std::make_pair(uint8_t(0x40), 80u));
    EXPECT_EQ(rdf(ci, 1), std::make_pair(uint8_t(0x08), 3u));
    ASSERT_EQ(eCiAddRecord(ci.data(), kCi, data, 90, 0), 0);
    EXPECT_EQ(rdf(ci, 2), std::make_pair(uint8_t(0x00), 90u));
    auto records = walk(ci);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[2], std::make_pair(160u, 80u));
    EXPECT_EQ(records[3], std::make_pair(240u, 90u));
}

TEST(CiLayout, FullCiGivesTheShortfallAndStaysUsable) {
    std::vector<uint8_t> ci(512);
    vCiFormat(ci.data(), 512);
    std::vector<uint8_t> data(500);
    ASSERT_EQ(eCiAddRecord(ci.data(), 512, data.data(), 400, 0), 0);  // free 508 - 403 = 105
    EXPECT_EQ(eCiAddRecord(ci.data(), 512, data.data(), 110, 0), 8);  // 105 - 3 = 102 left
    // 102 data bytes and a 3-byte RDF use up the 105 free bytes exactly.
    EXPECT_EQ(eCiAddRecord(ci.data(), 512, data.data(), 102, 0), 0);
    EXPECT_EQ(free_length(ci), 0u);
    // With nothing free, the shortfall is the whole record length, here 1.
    EXPECT_EQ(eCiAddRecord(ci.data(), 512, data.data(), 1, 0), 1);
    EXPECT_EQ(walk(ci).size(), 2u);
}

TEST(CiLayout, SlotsAndRecordNumbers) {
    std::vector<uint8_t> ci(512);
    vCiFormat(ci.data(), 512);
    uint8_t data[10] = {1, 2, 3};
    // The last argument selects the kind of record: -1 a slot, 0 a plain record, and a positive
    // value a record number stored with the data.
    ASSERT_EQ(eCiAddRecord(ci.data(), 512, data, 10, -1), 0);
    ASSERT_EQ(eCiAddRecord(ci.data(), 512, nullptr, 10, -1), 0);
    // Slots never pair: two single RDFs, the second an empty slot.
    EXPECT_EQ(rdf(ci, 0), std::make_pair(uint8_t(0x00), 10u));
    EXPECT_EQ(rdf(ci, 1), std::make_pair(uint8_t(0x04), 10u));
    // The empty slot still reserves its 10 bytes, so the free space starts at 20 and not at 10.
    EXPECT_EQ(free_offset(ci), 20u);
    EXPECT_EQ(ci[10], 0);  // an empty slot stores nothing
    // A plain record after a slot is refused.
    EXPECT_EQ(eCiAddRecord(ci.data(), 512, data, 10, 0), -1);

    vCiFormat(ci.data(), 512);
    ASSERT_EQ(eCiAddRecord(ci.data(), 512, data, 3, 7), 0);
    EXPECT_EQ(load_be32(ci.data()), 7u);
    EXPECT_EQ(ci[4], 1);
    // The RDF covers the 4-byte record number as well as the data: 4 + 3 = 7.
    EXPECT_EQ(rdf(ci, 0), std::make_pair(uint8_t(0x00), 7u));
}

TEST(CiLayout, InvalidControlIntervals) {
    std::vector<uint8_t> ci(512, 0);
    uint8_t data[4] = {};
    EXPECT_EQ(eCiAddRecord(ci.data(), 512, data, 4, 0), -1);  // CIDF {0, 0}
    CiCursor cursor;
    EXPECT_EQ(eCiOpen(ci.data(), 512, &cursor), -1);
    vCiFormat(ci.data(), 512);
    // A formatted CI without records opens with 0, which keeps it apart from the invalid one above
    // (-1) and from one that has records (1).
    EXPECT_EQ(eCiOpen(ci.data(), 512, &cursor), 0);
    ASSERT_EQ(eCiAddRecord(ci.data(), 512, data, 4, 0), 0);
    // 512 - 4 - 3 = 505 is the flag byte of the first RDF.
    ci[512 - 7] = 0x20;  // a flag the walk does not take
    // Opening still succeeds, so the bad flag shows up when the walk reaches that RDF.
    ASSERT_EQ(eCiOpen(ci.data(), 512, &cursor), 1);
    EXPECT_EQ(eCiNextRecord(&cursor), -1);
    EXPECT_EQ(eCiAddRecord(ci.data(), 512, data, 4, 0), 4);  // counts as full
}

// Gives each test its own scratch directory, removed afterwards with its contents. The trace is
// cleared at the start because tests compare its whole text.
class MmEngine : public ::testing::Test {
protected:
    void SetUp() override {
        char scratch[] = "/tmp/mm_testXXXXXX";
        ASSERT_NE(mkdtemp(scratch), nullptr);
        // mkdtemp has filled in scratch in place. The trailing slash lets tests append file names
        // directly.
        dir = std::string(scratch) + "/";
        test_trace_clear();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

TEST_F(MmEngine, WritesInSequenceAndReadsWithinExtent) {
    MmFile file;
    ASSERT_EQ(eMmOpen(&file, MM_CREATE, 1, dir.c_str(), nullptr, "X.D", ".VSM"), 0u);
    file.cisize = 512;
    std::vector<uint8_t> ci(1024, 0xAB);
    // The new file is still empty, so a write that starts at 512 would leave a gap and is refused
    // with 2.
    EXPECT_EQ(eMmWrite(&file, 512, 1, ci.data()), 2u);
    EXPECT_EQ(test_trace_text(), "eMmIo(\"" + dir + "X.D.VSM\",startrba=512,size=0): write out of sequence\n");
    EXPECT_STREQ(file.io.failed_op, "WRIT");
    ASSERT_EQ(eMmWrite(&file, 0, 2, ci.data()), 0u);
    EXPECT_EQ(file.eof_rba, 1024u);
    EXPECT_EQ(file.harba, 1024u);
    ASSERT_EQ(eMmClose(&file, 0), 0u);

    ASSERT_EQ(eMmOpen(&file, MM_UPDATE, 1, dir.c_str(), nullptr, "X.D", ".VSM"), 0u);
    file.cisize = 512;
    // Opening for update supplies eof_rba, but the test sets the two extent fields itself; reads
    // are checked against them.
    file.harba = file.formatted_end = file.eof_rba;
    EXPECT_EQ(file.eof_rba, 1024u);
    std::vector<uint8_t> back(512);
    EXPECT_EQ(eMmRead(&file, 512, 1, back.data()), 0u);
    EXPECT_EQ(back[0], 0xAB);
    test_trace_clear();
    // One CI from 513 would end at 1025, one byte past the extent of 1024.
    EXPECT_EQ(eMmRead(&file, 513, 1, back.data()), 2u);
    EXPECT_EQ(test_trace_text(), "eMmIo(\"" + dir +
                                     "X.D.VSM\"): read beyond extent; CISIZE=512 HARBA=1024 "
                                     "STARTRBA=513 CICOUNT=1\n");
    // Rewrite in place, then extend at the end.
    std::vector<uint8_t> other(512, 0xCD);
    EXPECT_EQ(eMmWrite(&file, 0, 1, other.data()), 0u);
    // 1024 is exactly the end of file, so this write extends it to 1536 instead of being out of
    // sequence.
    EXPECT_EQ(eMmWrite(&file, 1024, 1, other.data()), 0u);
    EXPECT_EQ(file.eof_rba, 1536u);
    // CIs beyond the end of file but inside the formatted end come back formatted.
    file.harba = file.formatted_end = 2048;
    std::vector<uint8_t> two(1024);
    EXPECT_EQ(eMmRead(&file, 1024, 2, two.data()), 0u);
    EXPECT_EQ(two[0], 0xCD);
    // The second CI starts at 1536, where the file holds no data. Its free length of 508 is a
    // 512-byte CI less its CIDF.
    EXPECT_EQ(load_be16(&two[1024 - 2]), 508u);
    // Closing with 1 removes the file, while the closes with 0 keep it.
    EXPECT_EQ(eMmClose(&file, 1), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir + "X.D.VSM"));
}

TEST_F(MmEngine, ExclusiveCreateRefusesAnyEntryAndWritesInSequence) {
    std::ofstream(dir + "victim") << "keep";
    std::filesystem::create_symlink(dir + "victim", dir + "L.D.VSM");
    // This link has no target, so creating through it would bring "nowhere" into being; the check
    // after the loop shows that this does not happen.
    std::filesystem::create_symlink(dir + "nowhere", dir + "N.D.VSM");
    MmFile file;
    for (const char *name : {"L.D", "N.D"}) {
        test_trace_clear();
        EXPECT_EQ(eMmOpen(&file, MM_CREATE_EXCLUSIVE, 1, dir.c_str(), nullptr, name, ".VSM"), 1u) << name;
        EXPECT_STREQ(file.io.failed_op, "CREAT");
        EXPECT_EQ(test_trace_text(), "Error creating \"" + dir + name + ".VSM\": File exists\n");
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "nowhere"));
    std::ifstream victim(dir + "victim");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep");

    ASSERT_EQ(eMmOpen(&file, MM_CREATE_EXCLUSIVE, 1, dir.c_str(), nullptr, "X.D", ".VSM"), 0u);
    file.cisize = 512;
    std::vector<uint8_t> ci(512, 0xAB);
    // Exclusive creation keeps the same order rule as MM_CREATE. The refused write adds nothing,
    // so the write at 0 still succeeds and the file ends at 512 bytes.
    EXPECT_EQ(eMmWrite(&file, 512, 1, ci.data()), 2u);
    EXPECT_EQ(eMmWrite(&file, 0, 1, ci.data()), 0u);
    EXPECT_EQ(eMmClose(&file, 0), 0u);
    EXPECT_EQ(std::filesystem::file_size(dir + "X.D.VSM"), 512u);
}

TEST_F(MmEngine, MakePathCreatesTheMissingLevels) {
    std::string path = dir + "a/b/c/";
    EXPECT_EQ(eIoMakePath(path.c_str(), 2), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(dir + "a/b/c"));
    EXPECT_NE(test_trace_text().find("mkdir(" + dir + "a/b,0700): 0\n"), std::string::npos);
    MmFile file;
    // The directory argument that other tests leave null becomes a level below dir, and this open
    // mode creates it when it is absent.
    EXPECT_EQ(eMmOpen(&file, MM_CREATE_PATH, 1, dir.c_str(), "SYSRES", "Y.D", ".VSM"), 0u);
    EXPECT_EQ(std::string(file.path), dir + "SYSRES/Y.D.VSM");
    eMmClose(&file, 0);
    EXPECT_TRUE(std::filesystem::exists(dir + "SYSRES/Y.D.VSM"));
}

}  // namespace
