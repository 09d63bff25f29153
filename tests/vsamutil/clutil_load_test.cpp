// LOAD through the program: the input formats, the data and index control intervals, the
// statistics, reloads and the refused inputs.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/vsamutil/cluster_files.h"
#include "tests/vsamutil/clutil_run.h"

namespace {

class ClutilLoad : public ClutilTest {
protected:
    // Defines a cluster in the scratch directory with the DEFINE options given.
    void define(const std::string &name, const std::vector<std::string> &options) {
        std::vector<std::string> args = {"-def", "-dir", "."};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(name);
        RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    RunResult load(const std::string &name, const std::string &file, const std::string &recfm,
                   const std::vector<std::string> &extra = {}) {
        std::vector<std::string> args = {"-load", "-dir", ".", "-file", file, "-recfm", recfm};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(name);
        return run(args);
    }
    std::string listcat(const std::string &name) { return run({"-listc", "-dir", ".", name}).out; }
    std::vector<std::string> data_records(const std::string &name, size_t cisize) {
        std::vector<std::string> records;
        for (const auto &ci : split_cis(read_file(name + ".D.VSM"), cisize))
            for (const auto &record : ci_records(ci)) records.push_back(record);
        return records;
    }
};

std::string rdw(uint32_t length, uint8_t code = 0) { return be16(length) + char(code) + char(0); }

TEST_F(ClutilLoad, EsdsFromTextBytesAndStatistics) {
    define("E.S", {"-recorg", "e", "-max", "80", "-dci", "512"});
    write_file("in.txt", "alpha\r\nbeta\rgamma\ndelta\x1a");
    RunResult r = load("E.S", "in.txt", "t");
    EXPECT_EQ(r.out, "VSAM file E.S successfully loaded with 4 records from \"in.txt\".\n");
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.status, 0);

    std::string expected = ebcdic("alphabetagammadelta") + std::string(512 - 19 - 16, '\0') +
                           std::string("\x08\x00\x02\x40\x00\x05\x00\x00\x04\x00\x00\x05", 12) + be16(19) +
                           be16(512 - 4 - 19 - 12);
    EXPECT_EQ(read_file("E.S.D.VSM"), expected);
    EXPECT_FALSE(exists("E.S.D.VSM.tmp"));

    EXPECT_EQ(listcat("E.S"),
              "\nCLUSTER ------ E.S\n"
              "   FILE--------E.S.CAT\n"
              "   RECORG------ESDS\n"
              "DATA --------- E.S.D\n"
              "   FILE--------E.S.D.VSM\n"
              "   ATTRIBUTES\n"
              "     KEYLEN--------------0     CISIZE------------512     CI/CA---------------1\n"
              "     RKP-----------------0     MAXLRECL-----------80\n"
              "   STATISTICS\n"
              "     REC-TOTAL-----------4     SPLITS-CI-----------0\n"
              "     REC-DELETED---------0     SPLITS-CA-----------0\n"
              "     REC-INSERTED--------0     FREESPACE-%CI-------0\n"
              "     REC-UPDATED---------0     FREESPACE-%CA-------0\n"
              "     REC-READ------------0     FREESPACE-----------0\n"
              "\n   VOLUME------SYSRES\n"
              "     HI-A-RBA----------512\n"
              "     HI-U-RBA----------512\n"
              "     END-RBA-------------0\n");
}

TEST_F(ClutilLoad, TextLinesAcrossBufferRefills) {
    // A CR at the end of one 1,024-byte read and its LF at the start of the next are one line end.
    define("T", {"-recorg", "e", "-max", "2000", "-dci", "4096"});
    std::string first(1023, 'x');
    write_file("in.txt", first + "\r\nsecond\n\nlast");
    RunResult r = load("T", "in.txt", "text");
    EXPECT_EQ(r.out, "VSAM file T successfully loaded with 4 records from \"in.txt\".\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(data_records("T", 4096)[2], ebcdic(" "));  // padded to the shortest record
    r = load("T", "in.txt", "t", {"-lrecl", "4"});
    EXPECT_EQ(r.status, 0) << r.err;
    auto records = data_records("T", 4096);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0], ebcdic(first));
    EXPECT_EQ(records[1], ebcdic("second"));
    EXPECT_EQ(records[2], ebcdic("    "));  // padded to LRECL with blanks
    EXPECT_EQ(records[3], ebcdic("last"));
}

TEST_F(ClutilLoad, RrdsFromFixedFillsTheSlots) {
    define("R", {"-recorg", "r", "-max", "10", "-dci", "512"});
    write_file("in.dat", "AAAAAAAAAABBBBBBBBBBCCCCCCCCCC");
    RunResult r = load("R", "in.dat", "f");
    EXPECT_EQ(r.out, "VSAM file R successfully loaded with 3 records from \"in.dat\".\n");
    EXPECT_EQ(r.status, 0) << r.err;
    std::string data = read_file("R.D.VSM");
    ASSERT_EQ(data.size(), 512u);
    EXPECT_EQ(data.substr(0, 30), "AAAAAAAAAABBBBBBBBBBCCCCCCCCCC");
    EXPECT_EQ(get16(data, 508), 390u);  // 39 slots of 10 bytes
    EXPECT_EQ(get16(data, 510), 1u);
    EXPECT_EQ(data.substr(505, 3), std::string("\x00\x00\x0A", 3));  // first record
    EXPECT_EQ(data.substr(496, 3), std::string("\x04\x00\x0A", 3));  // fourth: an empty slot
    std::string list = listcat("R");
    EXPECT_NE(list.find("     RKP-----------------0     MAXLRECL-----------10     SLOTS/CI-----------39\n"),
              std::string::npos);
    EXPECT_NE(list.find("     REC-TOTAL-----------3     SPLITS-CI-----------0     HI-RRN-------------39\n"),
              std::string::npos);

    // A short last record is a format error and the earlier load stays.
    write_file("short.dat", "AAAAAAAAAABBBB");
    r = load("R", "short.dat", "f");
    EXPECT_EQ(r.err,
              std::string(kBanner) + "Error reading \"short.dat\": Last record of RECFM=F file is not 10 bytes.\n");
    EXPECT_EQ(r.out, "Load of VSAM file R failed.\n");
    EXPECT_EQ(r.status, 20);
    EXPECT_EQ(read_file("R.D.VSM"), data);
}

TEST_F(ClutilLoad, KsdsRefusesRecordsOutOfSequenceOrOfTheWrongLength) {
    define("K", {"-recorg", "k", "-max", "80", "-ave", "40", "-rkp", "2", "-kl", "3", "-dci", "512", "-ici", "512"});
    struct Case {
        std::string input;
        std::string message;
    } cases[] = {
        {"00AAA\n00BBB\n00BBB\n", "Record 3 of \"in.txt\" is out of sequence.\n"},
        {"00BBB\n00AAA\n", "Record 2 of \"in.txt\" is out of sequence.\n"},
        {"00AAA\n" + std::string(81, 'Z') + "\n",
         "Record 2 of \"in.txt\" is 81 bytes long.\nVSAM file K requires records of 5 to 80 bytes.\n"},
        {"", "File \"in.txt\" contains no records.\n"},
    };
    std::string before = read_file("K.CAT");
    for (const auto &c : cases) {
        write_file("in.txt", c.input);
        RunResult r = load("K", "in.txt", "t");
        EXPECT_EQ(r.err, kBanner + c.message);
        EXPECT_EQ(r.out, "Load of VSAM file K failed.\n");
        EXPECT_EQ(r.status, 8);
        EXPECT_FALSE(exists("K.D.VSM"));
        EXPECT_FALSE(exists("K.I.VSM"));
        EXPECT_FALSE(exists("K.D.VSM.tmp"));
        EXPECT_EQ(read_file("K.CAT"), before);
    }
    // Records shorter than the key end: a text line is padded to it, a U record is refused.
    write_file("in.u", be16(5) + "00AAA" + be16(2) + "00");
    RunResult r = load("K", "in.u", "u");
    EXPECT_EQ(r.err, std::string(kBanner) +
                         "Record 2 of \"in.u\" is 2 bytes long.\n"
                         "VSAM file K requires records of 5 to 80 bytes.\n");
    EXPECT_EQ(r.status, 8);
}

// Finds the data CI of a key by walking the index from its top CI.
uint32_t find_data_ci(const std::string &index, uint32_t cisize, uint32_t top, uint32_t levels, uint32_t key_length,
                      const std::string &key) {
    uint32_t rba = top;
    for (uint32_t level = 0; level < levels; level++) {
        std::string ci = index.substr(rba, cisize);
        uint32_t in_use = get16(ci, 8) / (key_length + 4);
        uint32_t next = 0xFFFFFFFF;
        for (uint32_t i = 0; i < in_use; i++) {
            size_t at = 12 + i * (key_length + 4);
            if (ci.substr(at + 4, key_length) >= key) {
                next = get32(ci, at);
                break;
            }
        }
        if (next == 0xFFFFFFFF) return next;
        rba = next;
    }
    return rba;
}

TEST_F(ClutilLoad, KsdsIndexLevelsFindEveryRecord) {
    // 2 records per data CI and 4 entries per index CI: 50 data CIs, a sequence set of 13 CIs,
    // a second level of 4 and a top CI.
    define("K", {"-recorg", "k", "-max", "200", "-rkp", "0", "-kl", "100", "-dci", "512", "-ici", "512"});
    std::string input;
    std::vector<std::string> keys;
    for (int i = 0; i < 100; i++) {
        char key[101];
        snprintf(key, sizeof key, "%0100d", 2 * i + 1);
        keys.push_back(key);
        input += std::string(key) + std::string(100, 'd') + "\n";
    }
    write_file("in.txt", input);
    RunResult r = load("K", "in.txt", "t");
    ASSERT_EQ(r.status, 0) << r.err;

    std::string data = read_file("K.D.VSM"), index = read_file("K.I.VSM");
    EXPECT_EQ(data.size(), 50u * 512);
    EXPECT_EQ(index.size(), 18u * 512);
    std::string list = listcat("K");
    EXPECT_NE(list.find("     REC-TOTAL---------100     SPLITS-CI-----------0\n"), std::string::npos);
    EXPECT_NE(list.find("     REC-TOTAL----------18     SPLITS-CI-----------0     INDEX:\n"), std::string::npos);
    EXPECT_NE(list.find("     REC-DELETED---------0     SPLITS-CA-----------0     LEVELS--------------3\n"),
              std::string::npos);
    EXPECT_NE(list.find("     REC-READ------------0     FREESPACE-----------0     TOP-RBA----------8704\n"),
              std::string::npos);
    EXPECT_NE(list.find("     HI-A-RBA--------26624\n     HI-U-RBA--------25600\n     END-RBA---------25088\n"),
              std::string::npos);
    EXPECT_NE(list.find("     HI-A-RBA---------9216\n     HI-U-RBA---------9216\n     END-RBA----------6144\n"),
              std::string::npos);

    for (size_t i = 0; i < keys.size(); i++) {
        uint32_t rba = find_data_ci(index, 512, 8704, 3, 100, ebcdic(keys[i]));
        ASSERT_LT(rba, data.size()) << i;
        auto records = ci_records(data.substr(rba, 512));
        bool found = false;
        for (const auto &record : records) found |= record.substr(0, 100) == ebcdic(keys[i]);
        EXPECT_TRUE(found) << i;
    }
    // The entry of a data CI is the next CI's first key minus 1: 4 belongs to the CI of 1 and 3,
    // and the next key up to the CI of 5.
    std::string four = ebcdic(keys[2]);
    four[99] = char(0xF4);
    EXPECT_EQ(find_data_ci(index, 512, 8704, 3, 100, four), 0u);
    four[99] = char(0xF4) + 1;
    EXPECT_EQ(find_data_ci(index, 512, 8704, 3, 100, four), 512u);
    // The sequence set is chained; the last CI's spare entries name unwritten data CIs.
    std::string last = index.substr(12 * 512, 512);
    EXPECT_EQ(get32(last, 0), 0xFFFFFFFFu);
    EXPECT_EQ(get32(last, 4), 11u * 512);
    EXPECT_EQ(get16(last, 8), 2u * 104);
    EXPECT_EQ(get16(last, 10), 2u * 104);
    EXPECT_EQ(get32(last, 12 + 2 * 104), 25600u);
    EXPECT_EQ(get32(last, 12 + 3 * 104), 26112u);
    EXPECT_EQ(last.substr(12 + 104 + 4, 100), std::string(100, '\xFF'));
    // The second level: 4 CIs chained after the sequence set; the last holds one entry, the
    // sequence set's last CI with the high key, and 3 spare entries of X'FFFFFFFF' and zeros.
    EXPECT_EQ(get32(index, 13 * 512), 14u * 512);
    EXPECT_EQ(get32(index, 13 * 512 + 4), 0xFFFFFFFFu);
    std::string level2 = index.substr(16 * 512, 512);
    EXPECT_EQ(get32(level2, 0), 0xFFFFFFFFu);
    EXPECT_EQ(get32(level2, 4), 15u * 512);
    EXPECT_EQ(get16(level2, 8), 104u);
    EXPECT_EQ(get16(level2, 10), 3u * 104);
    EXPECT_EQ(get32(level2, 12), 12u * 512);
    EXPECT_EQ(level2.substr(16, 100), std::string(100, '\xFF'));
    for (int i = 1; i < 4; i++) {
        EXPECT_EQ(get32(level2, 12 + i * 104), 0xFFFFFFFFu) << i;
        EXPECT_EQ(level2.substr(12 + i * 104 + 4, 100), std::string(100, '\0')) << i;
    }
    // The top: the four second-level CIs, no spare entries.
    std::string top = index.substr(8704, 512);
    EXPECT_EQ(get32(top, 0), 0xFFFFFFFFu);
    EXPECT_EQ(get32(top, 4), 0xFFFFFFFFu);
    EXPECT_EQ(get16(top, 8), 4u * 104);
    EXPECT_EQ(get16(top, 10), 0u);
    for (uint32_t i = 0; i < 4; i++) EXPECT_EQ(get32(top, 12 + i * 104), (13 + i) * 512) << i;
}

TEST_F(ClutilLoad, KsdsInOneDataCiHasOneIndexLevel) {
    define("K", {"-recorg", "k", "-max", "20", "-rkp", "0", "-kl", "2", "-dci", "512", "-ici", "512"});
    write_file("in.txt", "AA\nBB\nCC\n");
    ASSERT_EQ(load("K", "in.txt", "t").status, 0);
    std::string index = read_file("K.I.VSM");
    ASSERT_EQ(index.size(), 512u);
    EXPECT_EQ(get32(index, 0), 0xFFFFFFFFu);
    EXPECT_EQ(get32(index, 4), 0xFFFFFFFFu);
    EXPECT_EQ(get16(index, 8), 6u);
    EXPECT_EQ(get32(index, 12), 0u);
    EXPECT_EQ(index.substr(16, 2), "\xFF\xFF");
    uint32_t entries = (512 - 19) / 6;
    EXPECT_EQ(get16(index, 10), (entries - 1) * 6);
    EXPECT_EQ(get32(index, 18), 512u);  // first spare entry: the next, unwritten data CI
    // The index CI is one record of the header and all entries.
    auto records = ci_records(index);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].size(), 12 + entries * 6);
    std::string list = listcat("K");
    EXPECT_NE(list.find("LEVELS--------------1\n"), std::string::npos);
    EXPECT_NE(list.find("TOP-RBA-------------0\n"), std::string::npos);
}

TEST_F(ClutilLoad, SequenceSetKeyIsTheNextKeyMinusOne) {
    // Records of 300 bytes: one per 512-byte CI. Keys end in X'0100', X'0200': the entry of the
    // first CI is X'..01FF', with the borrow.
    define("K", {"-recorg", "k", "-max", "300", "-rkp", "0", "-kl", "3", "-dci", "512", "-ici", "512"});
    std::string input;
    for (std::string key : {std::string("\x07\x01\x00", 3), std::string("\x07\x02\x00", 3)})
        input += be16(300) + key + std::string(297, 'r');
    write_file("in.u", input);
    ASSERT_EQ(load("K", "in.u", "u").status, 0);
    std::string index = read_file("K.I.VSM");
    EXPECT_EQ(get32(index, 12), 0u);
    EXPECT_EQ(index.substr(16, 3), std::string("\x07\x01\xFF", 3));
    EXPECT_EQ(get32(index, 19), 512u);
    EXPECT_EQ(index.substr(23, 3), std::string("\xFF\xFF\xFF", 3));
}

TEST_F(ClutilLoad, VrrdsStoresRecordNumbers) {
    define("V", {"-recorg", "v", "-max", "200", "-ave", "100", "-dci", "512", "-ici", "512"});
    std::string input;
    for (int i = 0; i < 5; i++) input += rdw(4 + 150) + std::string(150, char('a' + i));
    write_file("in.v", input);
    RunResult r = load("V", "in.v", "v");
    ASSERT_EQ(r.status, 0) << r.err;
    auto cis = split_cis(read_file("V.D.VSM"), 512);
    ASSERT_EQ(cis.size(), 2u);  // 3 records of 154 bytes in a CI
    auto records = ci_records(cis[1]);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], be32(4) + std::string(150, 'd'));
    EXPECT_EQ(records[1], be32(5) + std::string(150, 'e'));
    std::string index = read_file("V.I.VSM");
    EXPECT_EQ(get32(index, 12), 0u);
    EXPECT_EQ(get32(index, 16), 3u);  // the last record number of the first CI
    EXPECT_EQ(get32(index, 20), 512u);
    EXPECT_EQ(get32(index, 24), 0xFFFFFFFFu);
}

TEST_F(ClutilLoad, VrrdsIndexOfTwoLevelsFindsEveryRecordNumber) {
    // One 404-byte record per data CI, 61 entries per index CI: 130 data CIs, a sequence set of
    // 3 CIs (61, 61 and 8 entries) and a top CI.
    define("V", {"-recorg", "v", "-max", "400", "-ave", "100", "-dci", "512", "-ici", "512"});
    std::string input;
    for (int i = 1; i <= 130; i++) input += std::string(400, char(i));
    write_file("in.f", input);
    RunResult r = load("V", "in.f", "f", {"-lrecl", "400"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string data = read_file("V.D.VSM"), index = read_file("V.I.VSM");
    ASSERT_EQ(data.size(), 130u * 512);
    ASSERT_EQ(index.size(), 4u * 512);
    std::string list = listcat("V");
    EXPECT_NE(list.find("     REC-TOTAL-----------4     SPLITS-CI-----------0     INDEX:\n"), std::string::npos);
    EXPECT_NE(list.find("LEVELS--------------2\n"), std::string::npos);
    EXPECT_NE(list.find("TOP-RBA----------1536\n"), std::string::npos);
    // The data component's spare entries: 53 further data CIs.
    EXPECT_NE(list.find("     HI-A-RBA--------93696\n     HI-U-RBA--------66560\n     END-RBA---------66048\n"),
              std::string::npos);
    // The sequence set's keys are the last record numbers of their data CIs, X'FFFFFFFF' last.
    EXPECT_EQ(get32(index, 12 + 60 * 8 + 4), 61u);
    std::string top = index.substr(1536, 512);
    EXPECT_EQ(get16(top, 8), 3u * 8);
    EXPECT_EQ(get16(top, 10), 58u * 8);
    EXPECT_EQ(get32(top, 12 + 0 * 8 + 4), 61u);
    EXPECT_EQ(get32(top, 12 + 1 * 8 + 4), 122u);
    EXPECT_EQ(get32(top, 12 + 2 * 8), 1024u);
    EXPECT_EQ(get32(top, 12 + 2 * 8 + 4), 0xFFFFFFFFu);
    EXPECT_EQ(get32(top, 12 + 3 * 8), 0xFFFFFFFFu);
    EXPECT_EQ(get32(top, 12 + 3 * 8 + 4), 0u);
    for (uint32_t n = 1; n <= 130; n++) {
        uint32_t rba = find_data_ci(index, 512, 1536, 2, 4, be32(n));
        ASSERT_LT(rba, data.size()) << n;
        auto records = ci_records(data.substr(rba, 512));
        ASSERT_EQ(records.size(), 1u) << n;
        EXPECT_EQ(records[0], be32(n) + std::string(400, char(n))) << n;
    }
}

TEST_F(ClutilLoad, VariableBlockedAndSpannedInput) {
    define("E", {"-recorg", "e", "-max", "3000", "-dci", "4096"});
    // Block 1: record A, then the first segment of B; block 2: B's middle segment; block 3 (larger
    // than the first buffer): B's last segment and record C.
    std::string a = rdw(4 + 3) + "AAA";
    std::string b1 = rdw(4 + 5, 1) + "B1111";
    std::string b2 = rdw(4 + 6, 2) + "B22222";
    std::string b3 = rdw(4 + 4, 3) + "B333";
    std::string c = rdw(4 + 2000) + std::string(2000, 'C');
    std::string input = be16(4 + a.size() + b1.size()) + std::string(2, '\0') + a + b1 + be16(4 + b2.size()) +
                        std::string(2, '\0') + b2 + be16(4 + b3.size() + c.size()) + std::string(2, '\0') + b3 + c;
    write_file("in.vb", input);
    RunResult r = load("E", "in.vb", "vb");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "VSAM file E successfully loaded with 3 records from \"in.vb\".\n");
    auto records = data_records("E", 4096);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], "AAA");
    EXPECT_EQ(records[1], "B1111B22222B333");
    EXPECT_EQ(records[2], std::string(2000, 'C'));

    // The same records as RECFM V, B spanned across three segments.
    write_file("in.v", a + b1 + b2 + b3 + c);
    r = load("E", "in.v", "v");
    ASSERT_EQ(r.status, 0) << r.err;
    records = data_records("E", 4096);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1], "B1111B22222B333");
    EXPECT_EQ(records[2], std::string(2000, 'C'));
}

TEST_F(ClutilLoad, MalformedInputIsAFormatError) {
    define("E", {"-recorg", "e", "-max", "3000", "-dci", "4096"});
    std::string big_segment = rdw(4 + 30000, 2) + std::string(30000, 's');
    struct Case {
        std::string recfm, input, message;
    } cases[] = {
        {"v", rdw(3) + "x", "Error reading \"in\": Invalid RDW at +0: 00030000\n"},
        {"v", rdw(8) + "ab", "Error reading \"in\": Invalid RDW at +0: 00080000 (EOF)\n"},
        {"v", rdw(5) + "a" + rdw(5, 2) + "b", "Error reading \"in\": Invalid RDW at +5: 00050200\n"},
        {"v", rdw(5, 1) + "a" + rdw(5, 0) + "b", "Error reading \"in\": Invalid spanned RDW at +5: 00050000\n"},
        {"u", be16(4) + "ab", "Error reading \"in\": Invalid RDW at +0: 0004 (EOF)\n"},
        {"mfv", be16(1) + "a", "Error reading \"in\": Invalid RDW at +0: 0001\n"},
        {"vb", be16(7) + std::string(2, '\0') + "abc", "Error reading \"in\": Invalid BDW at +0: 00070000\n"},
        {"vb", be16(11) + std::string(2, '\0') + rdw(6) + "ab" + "c",
         "Error reading \"in\": Invalid RDW at +4 with BDW at +0: 00060000\n"},
        {"vb", be16(12) + std::string(2, '\0') + rdw(8, 1) + "ab" + "cd",
         "Error reading \"in\": Invalid BDW at +12 (EOF)\n"},
        // A spanned record longer than any cluster can hold.
        {"vb",
         be16(9) + std::string(2, '\0') + rdw(5, 1) + "a" + be16(30008) + std::string(2, '\0') + big_segment +
             be16(30008) + std::string(2, '\0') + big_segment,
         "Error reading \"in\": Spanned record at +4 is longer than 32761 bytes.\n"},
        // A text line longer than any cluster can hold is refused, not gathered without end.
        {"t", "short\n" + std::string(32762, 'x') + "\n", "Error reading \"in\": Line 2 is longer than 32761 bytes.\n"},
    };
    for (const auto &c : cases) {
        write_file("in", c.input);
        RunResult r = load("E", "in", c.recfm);
        EXPECT_EQ(r.err, kBanner + c.message) << c.recfm << " " << c.message;
        EXPECT_EQ(r.out, "Load of VSAM file E failed.\n");
        EXPECT_EQ(r.status, 20);
    }
    // Empty records: an RDW of 4, a U prefix of 0, an MFV prefix of 2 (refused as too short).
    for (auto [recfm, input] : {std::pair<std::string, std::string>{"v", rdw(4)}, {"u", be16(0)}, {"mfv", be16(2)}}) {
        write_file("in", input);
        RunResult r = load("E", "in", recfm);
        EXPECT_EQ(r.err, std::string(kBanner) +
                             "Record 1 of \"in\" is 0 bytes long.\n"
                             "VSAM file E requires records of 1 to 3000 bytes.\n")
            << recfm;
    }
}

TEST_F(ClutilLoad, ReloadReplacesRecordsAndAFailedReloadKeepsTheCluster) {
    define("K", {"-recorg", "k", "-max", "20", "-rkp", "0", "-kl", "2", "-dci", "512", "-ici", "512"});
    write_file("in.txt", "AA\nBB\n");
    ASSERT_EQ(load("K", "in.txt", "t").status, 0);
    write_file("in.txt", "AA\nBB\nCC\n");
    RunResult r = load("K", "in.txt", "t");
    EXPECT_EQ(r.out, "VSAM file K successfully loaded with 3 records from \"in.txt\".\n");
    EXPECT_NE(listcat("K").find("REC-TOTAL-----------3"), std::string::npos);
    EXPECT_EQ(data_records("K", 512).size(), 3u);

    std::string catalog = read_file("K.CAT"), data = read_file("K.D.VSM"), index = read_file("K.I.VSM");
    write_file("bad.txt", "AA\nZZ\nBB\n");
    r = load("K", "bad.txt", "t");
    EXPECT_EQ(r.status, 8);
    EXPECT_EQ(read_file("K.CAT"), catalog);
    EXPECT_EQ(read_file("K.D.VSM"), data);
    EXPECT_EQ(read_file("K.I.VSM"), index);
}

TEST_F(ClutilLoad, RrdsReloadReplacesTheSlots) {
    define("R", {"-recorg", "r", "-max", "10", "-dci", "512"});
    write_file("in.dat", std::string(30, 'a'));
    ASSERT_EQ(load("R", "in.dat", "f").status, 0);
    // 50 records: 39 slots of the first CI, then 11 records and 28 empty slots.
    std::string input;
    for (int i = 0; i < 50; i++) input += std::string(10, char('A' + i % 26));
    write_file("in.dat", input);
    RunResult r = load("R", "in.dat", "f");
    EXPECT_EQ(r.out, "VSAM file R successfully loaded with 50 records from \"in.dat\".\n");
    ASSERT_EQ(r.status, 0) << r.err;
    auto cis = split_cis(read_file("R.D.VSM"), 512);
    ASSERT_EQ(cis.size(), 2u);
    auto first = walk_ci(cis[0]), second = walk_ci(cis[1]);
    ASSERT_EQ(first.size(), 39u);
    ASSERT_EQ(second.size(), 39u);
    for (int i = 0; i < 78; i++) {
        const WalkedRecord &slot = i < 39 ? first[i] : second[i - 39];
        EXPECT_EQ(slot.empty_slot, i >= 50) << i;
        if (i < 50) {
            EXPECT_EQ(slot.bytes, std::string(10, char('A' + i % 26))) << i;
        }
    }
    std::string list = listcat("R");
    EXPECT_NE(list.find("     REC-TOTAL----------50     SPLITS-CI-----------0     HI-RRN-------------78\n"),
              std::string::npos);
    EXPECT_NE(list.find("     HI-A-RBA---------1024\n     HI-U-RBA---------1024\n     END-RBA-----------512\n"),
              std::string::npos);
    EXPECT_EQ(entries("R.").size(), 2u);  // the information and data files only
}

TEST_F(ClutilLoad, LoadPrompts) {
    define("E", {"-recorg", "e", "-max", "10", "-dci", "512"});
    write_file("in.dat", "0123456789abcde");
    // A record length of 0 or above the maximum is asked again; 5 gives three records.
    RunResult r = run({"-load", "-dir", ".", "E"}, "\nnofile\nin.dat\nxx\nf\n0\n11\n5\n");
    EXPECT_EQ(r.out,
              "Input file path name? Input file path name? Input file path name? "
              "Record format of \"in.dat\" (t|text|f|v|vb|u)? "
              "Record format of \"in.dat\" (t|text|f|v|vb|u)? "
              "Record length of \"in.dat\" [10] (1-10)? "
              "Record length of \"in.dat\" [10] (1-10)? "
              "Record length of \"in.dat\" [10] (1-10)? "
              "VSAM file E successfully loaded with 3 records from \"in.dat\".\n");
    EXPECT_EQ(r.err, std::string(kBanner) + "Cannot access \"nofile\": No such file or directory\n");
    EXPECT_EQ(r.status, 0);
    // End of input at a LOAD prompt gives 20; a missing cluster 8.
    r = run({"-load", "-dir", ".", "E"}, "in.dat\n");
    EXPECT_EQ(r.status, 20);
    // A VRRDS offers its longest record without the record number.
    define("V", {"-recorg", "v", "-max", "12", "-ave", "5", "-dci", "512", "-ici", "512"});
    write_file("v.dat", std::string(24, 'v'));
    r = run({"-load", "-dir", ".", "-file", "v.dat", "-recfm", "f", "V"}, "\n");
    EXPECT_EQ(r.out,
              "Record length of \"v.dat\" [12] (1-12)? "
              "VSAM file V successfully loaded with 2 records from \"v.dat\".\n");
    r = run({"-load", "-dir", ".", "NONE"}, "");
    EXPECT_EQ(r.err, std::string(kBanner) + "VSAM file NONE cannot be loaded because it does not exist.\n");
    EXPECT_EQ(r.status, 8);
}

}  // namespace
