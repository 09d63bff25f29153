// DEFINE, LISTCAT and DELETE through the program, and the checks of the cluster information file.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/vsamutil/cluster_files.h"
#include "tests/vsamutil/clutil_run.h"

namespace {

using ClutilDefine = ClutilTest;

TEST_F(ClutilDefine, KsdsFromThePromptsWithItsListing) {
    // The answers go in pairs of one refused and one accepted: 0 then 100, 101 then 60, 60 then 4,
    // and 57 then 8. The last two blank lines take the default CI sizes.
    RunResult r =
        run({"-def", "-listc", "-dir", ".", "-recorg", "k", "ks.test"}, "0\n100\n101\n60\n60\n4\n57\n8\n\n\n");
    // A question that appears twice shows a refused answer being asked again. Later ranges depend
    // on earlier answers: an average length of 60 limits the key position to 59, and position 4
    // limits the key length to 60 - 4 = 56.
    EXPECT_EQ(r.out,
              "Maximum record length (1-32761)? Maximum record length (1-32761)? "
              "Average record length [100] (1-100)? Average record length [100] (1-100)? "
              "Relative Key Position [0] (0-59)? Relative Key Position [0] (0-59)? "
              "Key length (1-56)? Key length (1-56)? "
              "Data Control Interval Size [4096] (512-32768)? "
              "Index Control Interval Size [512] (512-32768)? "
              "VSAM file KS.TEST has been successfully defined.\n"
              "\nCLUSTER ------ KS.TEST\n"
              "   FILE--------KS.TEST.CAT\n"
              "   RECORG------KSDS\n"
              "DATA --------- KS.TEST.D\n"
              "   ATTRIBUTES\n"
              "     KEYLEN--------------8     CISIZE-----------4096     CI/CA--------------41\n"
              "     RKP-----------------4     MAXLRECL----------100\n"
              "INDEX -------- KS.TEST.I\n"
              "   ATTRIBUTES\n"
              "     KEYLEN--------------8     CISIZE------------512     CI/CA---------------1\n"
              "     RKP-----------------4     MAXLRECL----------504\n");
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(exists("KS.TEST.D.VSM"));  // DEFINE creates no component file
}

TEST_F(ClutilDefine, EachOrganisationListsItsAttributes) {
    RunResult r = run({"-def", "-listc", "-dir", ".", "-recorg", "esds", "-max", "100", "ES"}, "\n");
    EXPECT_EQ(r.out,
              "Data Control Interval Size [4096] (512-32768)? "
              "VSAM file ES has been successfully defined.\n"
              "\nCLUSTER ------ ES\n"
              "   FILE--------ES.CAT\n"
              "   RECORG------ESDS\n"
              "DATA --------- ES.D\n"
              "   ATTRIBUTES\n"
              "     KEYLEN--------------0     CISIZE-----------4096     CI/CA---------------1\n"
              "     RKP-----------------0     MAXLRECL----------100\n");
    // All the lengths come from options, so nothing is prompted for. Each 50-byte slot needs its
    // own 3-byte RDF, and (1024 - 4) / 53 gives 19 whole slots.
    r = run({"-def", "-listc", "-dir", ".", "-recorg", "R", "-lrecl", "50", "-dci", "1024", "RR"});
    EXPECT_EQ(r.out,
              "VSAM file RR has been successfully defined.\n"
              "\nCLUSTER ------ RR\n"
              "   FILE--------RR.CAT\n"
              "   RECORG------RRDS\n"
              "DATA --------- RR.D\n"
              "   ATTRIBUTES\n"
              "     KEYLEN--------------0     CISIZE-----------1024     CI/CA---------------1\n"
              "     RKP-----------------0     MAXLRECL-----------50     SLOTS/CI-----------19\n");
    // The listing shows 104 for a maximum of 100, because a VRRDS record is stored behind its
    // 4-byte record number, which also serves as the key.
    r = run({"-def", "-listc", "-dir", ".", "-recorg", "vrrds", "-max", "100", "-ave", "50", "VR"}, "\n\n");
    EXPECT_EQ(r.out,
              "Data Control Interval Size [4096] (512-32768)? "
              "Index Control Interval Size [512] (512-32768)? "
              "VSAM file VR has been successfully defined.\n"
              "\nCLUSTER ------ VR\n"
              "   FILE--------VR.CAT\n"
              "   RECORG------VRRDS\n"
              "DATA --------- VR.D\n"
              "   ATTRIBUTES\n"
              "     KEYLEN--------------4     CISIZE-----------4096     CI/CA--------------61\n"
              "     RKP-----------------0     MAXLRECL----------104\n"
              "INDEX -------- VR.I\n"
              "   ATTRIBUTES\n"
              "     KEYLEN--------------4     CISIZE------------512     CI/CA---------------1\n"
              "     RKP-----------------0     MAXLRECL----------500\n");
    // The VRRDS prompts: lengths without the record number, average below the maximum.
    r = run({"-def", "-dir", ".", "-recorg", "v", "-dci", "512", "V2"}, "1\n501\n\n\n");
    EXPECT_EQ(r.out,
              "Maximum record length (2-501)? Maximum record length (2-501)? "
              "Average record length [500] (1-500)? "
              "Index Control Interval Size [512] (512-32768)? "
              "VSAM file V2 has been successfully defined.\n");
    // Default data CI sizes: 9,000 bytes need 10,240.
    r = run({"-def", "-dir", ".", "-recorg", "e", "-max", "9000", "E9"}, "9216\n\n");
    EXPECT_EQ(r.out,
              "Data Control Interval Size [10240] (10240-32768)? "
              "Data Control Interval Size [10240] (10240-32768)? "
              "VSAM file E9 has been successfully defined.\n");
}

TEST_F(ClutilDefine, InformationFileBytes) {
    ASSERT_EQ(run({"-def", "-dir", ".", "-recorg", "e", "-max", "100", "-dci", "4096", "ES"}).status, 0);
    std::string cat = read_file("ES.CAT");
    // The parts add up: header 16, directory entry 64, file name 9, then cells of 242, 98 and 34
    // bytes.
    ASSERT_EQ(cat.size(), 463u);
    // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
    // the escape before it. The explicit length keeps the embedded zero bytes. Bytes 8 to 11 hold
    // the file size, X'01CF' = 463.
    EXPECT_EQ(cat.substr(0, 16), std::string("\xC3\xC1\xE3\x00\xC5"
                                             "E\x01\x40\x00\x00\x01\xCF\0\0\0\0",
                                             16));
    // Names are padded with EBCDIC blanks to 44 characters, so the fixed fields of the entry begin
    // at 16 + 44 = 60.
    EXPECT_EQ(cat.substr(16, 44), ebcdic("ES.D") + std::string(40, '\x40'));
    // The file-name length of 9 counts the terminating null. The three offsets and lengths that
    // follow say that the name is at 80 and that a control block of 374 bytes (242 + 98 + 34)
    // starts at 89.
    EXPECT_EQ(cat.substr(60, 20), std::string("\x04\x09\xC4"
                                              "D\0\0\0\x50\0\0\x01\x76\0\0\0\x59\0\0\0\0",
                                              20));
    EXPECT_EQ(cat.substr(80, 9), ebcdic("ES.D.VSM") + '\0');
    // Component record cell: X'40', unloaded data component, its name.
    std::string cell = cat.substr(89, 242);
    // A cell's length includes its own two bytes. The field offsets below are counted from after
    // them, hence the repeated "2 +".
    EXPECT_EQ(get16(cell, 0), 242u);
    EXPECT_EQ(cell.substr(2, 4), std::string("\x40\x00\x00\xF0", 4));
    EXPECT_EQ(uint8_t(cell[2 + 25]), 0x88);
    EXPECT_EQ(uint8_t(cell[2 + 27]), 8);
    EXPECT_EQ(uint8_t(cell[2 + 43]), 0x11);
    EXPECT_EQ(get32(cell, 2 + 124), 1u);
    EXPECT_EQ(get32(cell, 2 + 128), 1u);
    EXPECT_EQ(uint8_t(cell[2 + 132]), 0x80);
    EXPECT_EQ(uint8_t(cell[2 + 134]), 4);
    EXPECT_EQ(cell.substr(2 + 136, 44), ebcdic("ES.D") + std::string(40, '\x40'));
    // AMDSB cell.
    std::string amdsb = cat.substr(89 + 242, 98);
    EXPECT_EQ(get16(amdsb, 0), 98u);
    EXPECT_EQ(amdsb.substr(2, 4), std::string("\x60\x00\x00\x60", 4));
    EXPECT_EQ(get16(amdsb, 2 + 12), 1u);
    // These two fields carry the CI size and maximum record length given on the command line.
    EXPECT_EQ(get32(amdsb, 2 + 20), 4096u);
    EXPECT_EQ(get32(amdsb, 2 + 24), 100u);
    // Volume record cell: 29 bytes rounded up to 32.
    std::string volume = cat.substr(89 + 242 + 98);
    // The 34 bytes are the 2-byte cell length and the 32 bytes of the rounded record.
    ASSERT_EQ(volume.size(), 34u);
    EXPECT_EQ(volume.substr(0, 6), std::string("\x00\x22\x61\x08\x00\x20", 6));
    EXPECT_EQ(volume.substr(2 + 20, 6), ebcdic("SYSRES"));
    EXPECT_EQ(uint8_t(volume[2 + 28]), 0x40);

    // A KSDS's volume records hold the low and high keys.
    ASSERT_EQ(run({"-def", "-dir", ".", "-recorg", "k", "-max", "100", "-kl", "3", "-rkp", "0", "-dci", "512", "-ici",
                   "512", "K"})
                  .status,
              0);
    cat = read_file("K.CAT");
    // Both 3-byte keys follow the 29 fixed bytes, which makes 35, and the record is rounded up to
    // 40. With the cell length that is 42. The index component comes last in the file, so this
    // tail belongs to it.
    std::string tail = cat.substr(cat.size() - 42);
    EXPECT_EQ(get16(tail, 0), 42u);
    EXPECT_EQ(uint8_t(tail[3]), 0x48);  // index component
    // An unloaded component has the lowest possible low key and the highest possible high key.
    EXPECT_EQ(tail.substr(2 + 29, 6), std::string("\0\0\0\xFF\xFF\xFF", 6));
}

// The cases sit just past their limits. A record needs 7 bytes of control information, so 506 does
// not fit in 512 and 32762 does not fit in 32768. A VRRDS loses 4 more bytes, so there 502 is
// already too long. An index entry is the key plus 4 bytes, and two entries of 259 exceed a CI of
// 512.
TEST_F(ClutilDefine, RefusedDefinitions) {
    struct Case {
        std::vector<std::string> options;
        std::string message;
        int status;
    } cases[] = {
        {{"-recorg", "v", "-max", "100", "-ave", "100"},
         "The maximum and average record lengths must not be the same for a VRRDS.\n",
         16},
        {{"-recorg", "r", "-max", "100", "-ave", "80"},
         "The maximum and average record lengths must be the same for a RRDS.\n",
         16},
        {{"-recorg", "k", "-rkp", "10", "-kl", "5", "-max", "14"},
         "The average record length must be at least the key position plus key length.\n",
         16},
        {{"-recorg", "k", "-rkp", "10", "-max", "10"},
         "The average record length must be at least the key position plus key length.\n",
         16},
        {{"-recorg", "e", "-max", "80", "-ave", "90"},
         "The average record length of 90 is greater than the maximum record length of 80.\n",
         16},
        {{"-recorg", "e", "-max", "32762"},
         "The maximum record length of 32762 will notfit in the maximum control interval size of 32768.\n",
         16},
        {{"-recorg", "e", "-max", "506", "-dci", "512"},
         "The maximum record length of 506 will notfit in the data control interval size of 512.\n",
         16},
        {{"-recorg", "v", "-max", "502", "-ave", "10", "-dci", "512"},
         "The maximum record length of 502 will notfit in the data control interval size of 512.\n",
         16},
        {{"-recorg", "k", "-kl", "255", "-rkp", "0", "-max", "300", "-dci", "4096", "-ici", "512"},
         "The index control interval size of 512 will not hold 2 index entries of 259 bytes.\n",
         16},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"-def", "-dir", "."};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("X");
        RunResult r = run(args);
        EXPECT_EQ(r.err, kBanner + c.message) << c.message;
        // No prompt appears, so each conflict is found before the program asks for a missing
        // value. With key position 10 and maximum 10, no key length could fit, and the length is
        // never asked for.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, c.status);
        // A refused definition must not leave an information file, or the next case using the name
        // X would fail as already existing.
        EXPECT_FALSE(exists("X.CAT"));
    }
    // An existing cluster is not defined again; end of input at a DEFINE prompt gives 20.
    ASSERT_EQ(run({"-def", "-dir", ".", "-recorg", "e", "-max", "80", "-dci", "512", "X"}).status, 0);
    RunResult r = run({"-def", "-dir", ".", "-recorg", "e", "-max", "80", "-dci", "512", "X"});
    EXPECT_EQ(r.err, std::string(kBanner) + "VSAM file X cannot be defined because it already exists.\n");
    EXPECT_EQ(r.status, 8);
    // The single line answers the question for the organisation, and the input ends at the next
    // prompt. Nothing has been written by then.
    r = run({"-def", "-dir", ".", "Y"}, "k\n");
    EXPECT_EQ(r.status, 20);
    EXPECT_FALSE(exists("Y.CAT"));
}

using ClutilDelete = ClutilTest;

TEST_F(ClutilDelete, DeleteTwice) {
    ASSERT_EQ(run({"-def", "-dir", ".", "-recorg", "k", "-max", "20", "-kl", "2", "-rkp", "0", "-dci", "512", "-ici",
                   "512", "K"})
                  .status,
              0);
    // DEFINE makes no component files, so the cluster has to be loaded before DELETE has a data
    // and an index file to remove.
    write_file("in.txt", "AA\nBB\n");
    ASSERT_EQ(run({"-load", "-dir", ".", "-file", "in.txt", "-recfm", "t", "K"}).status, 0);
    ASSERT_TRUE(exists("K.D.VSM") && exists("K.I.VSM"));
    RunResult r = run({"-delete", "-dir", ".", "K"});
    EXPECT_EQ(r.out, "VSAM file K has been deleted.\n");
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(exists("K.CAT") || exists("K.D.VSM") || exists("K.I.VSM"));
    // The shorter spelling of the option is accepted too. A missing cluster gives 8 with the
    // message on the error output, and the standard output stays empty.
    r = run({"-del", "-dir", ".", "K"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(kBanner) + "VSAM file K was not deleted because it does not exist.\n");
    EXPECT_EQ(r.status, 8);
}

TEST_F(ClutilDelete, MissingComponentFileAndDeleteBeforeDefine) {
    ASSERT_EQ(run({"-def", "-dir", ".", "-recorg", "e", "-max", "80", "-dci", "512", "E"}).status, 0);
    write_file("in.txt", "A\n");
    ASSERT_EQ(run({"-load", "-dir", ".", "-file", "in.txt", "-recfm", "t", "E"}).status, 0);
    std::filesystem::remove(path("E.D.VSM"));
    // The component is listed without its FILE line.
    RunResult r = run({"-listc", "-dir", ".", "E"});
    // The FILE line would stand between these two, so finding them adjacent proves that it is
    // absent.
    EXPECT_NE(r.out.find("DATA --------- E.D\n   ATTRIBUTES\n"), std::string::npos);
    // The two actions run in one call, deletion first; in the other order the definition would
    // fail because E exists. The component file that is already gone does not raise the status.
    r = run({"-del", "-def", "-dir", ".", "-recorg", "e", "-max", "80", "-dci", "512", "E"});
    EXPECT_EQ(r.out, "VSAM file E has been deleted.\nVSAM file E has been successfully defined.\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(ClutilDelete, AComponentFileThatCannotBeRemovedGivesFour) {
    ASSERT_EQ(run({"-def", "-dir", ".", "-recorg", "k", "-max", "20", "-kl", "2", "-rkp", "0", "-dci", "512", "-ici",
                   "512", "K"})
                  .status,
              0);
    write_file("in.txt", "AA\nBB\n");
    ASSERT_EQ(run({"-load", "-dir", ".", "-file", "in.txt", "-recfm", "t", "K"}).status, 0);
    // A directory that is not empty stands where the data file was.
    std::filesystem::remove(path("K.D.VSM"));
    std::filesystem::create_directory(path("K.D.VSM"));
    // The file inside makes the removal fail, since an empty directory could be removed.
    write_file("K.D.VSM/inside", "x");
    RunResult r = run({"-del", "-dir", ".", "K"});
    // The cluster still counts as deleted. The failed removal is reported on the error output and
    // as status 4, and it does not stop the information file and the index file from being
    // removed.
    EXPECT_EQ(r.out, "VSAM file K has been deleted.\n");
    EXPECT_EQ(r.err, std::string(kBanner) + "Error removing \"K.D.VSM\": Directory not empty\n");
    EXPECT_EQ(r.status, 4);
    EXPECT_FALSE(exists("K.CAT") || exists("K.I.VSM"));
    EXPECT_EQ(read_file("K.D.VSM/inside"), "x");
}

using ClutilDamaged = ClutilTest;

// A valid KSDS information file: header 16, directory 128, data name at 144 (9 bytes), data
// control block at 153 (382 bytes), index name at 535, index control block at 544.
TEST_F(ClutilDamaged, InvalidInformationFilesAreRefused) {
    ASSERT_EQ(run({"-def", "-dir", ".", "-recorg", "k", "-max", "20", "-kl", "2", "-rkp", "0", "-dci", "512", "-ici",
                   "512", "KS"})
                  .status,
              0);
    const std::string good = read_file("KS.CAT");
    // The data and index parts are the same size: 16 + 128 + 2 * (9 + 382) = 926. This check and
    // the three after it guard the fixed offsets used by the patches below; if the layout moved,
    // the damage would land in other fields.
    ASSERT_EQ(good.size(), 926u);
    ASSERT_EQ(get32(good, 16 + 48), 144u);
    ASSERT_EQ(get32(good, 16 + 56), 153u);
    ASSERT_EQ(get32(good, 16 + 52), 382u);
    std::filesystem::create_directory(path("sub"));
    // This file stands outside the cluster's own names. One damage case points the data file name
    // into this directory, and the victim must still be intact after every action.
    write_file("sub/victim", "keep");

    struct Damage {
        const char *what;
        std::string bytes;
    };
    // Overwrites bytes without changing the file length. It starts from the good copy each time,
    // so damage does not pile up from case to case.
    auto patch = [&](size_t at, const std::string &bytes) {
        std::string copy = good;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    // The total length and the index entry's block length are raised to match, so the sizes agree
    // with each other and the surplus byte itself has to be noticed.
    std::string trailing = good + '\0';  // one byte more in the index control block
    trailing.replace(8, 4, be32(927));
    trailing.replace(80 + 52, 4, be32(get32(good, 80 + 52) + 1));
    // Several cases are kept consistent elsewhere so that one particular check has to catch them.
    // The unknown organisation changes both letters, as otherwise they would merely disagree. The
    // replacement file name has 8 characters like the old one, so its terminator at 152 stays in
    // place. The control block length of 900 starts at 153 and runs past 926.
    Damage damages[] = {
        {"byte 3", patch(3, "\x01")},
        {"count 3", patch(6, "\x03")},
        {"count 1 for a KSDS", patch(6, "\x01")},
        {"letters disagree", patch(4, "\xC5")},
        {"unknown organisation", patch(4, "\xE7").replace(5, 1, "X")},
        {"total length", patch(8, be32(925))},
        {"trailing byte", trailing},
        {"truncated", good.substr(0, 925)},
        {"file-name length 1", patch(16 + 45, "\x01")},
        {"file-name length 50", patch(16 + 45, "\x32")},
        {"name length 0", patch(16 + 44, std::string(1, '\0'))},
        {"second entry not the index", patch(80 + 47, "D").replace(80 + 46, 1, "\xC4")},
        {"file name elsewhere", patch(144, ebcdic("sub/vict"))},
        {"file name unterminated", patch(152, "\x40")},
        {"control block past the end", patch(16 + 52, be32(900))},
        {"cell length below its minimum", patch(153 + 242, be16(97))},
        {"cell length past the block", patch(153, be16(1000))},
        {"cell type", patch(155, "\x61")},
        {"no control block", patch(16 + 52, be32(0))},
    };
    for (const auto &damage : damages) {
        write_file("KS.CAT", damage.bytes);
        // The three actions share one set of options, and each must refuse the file before it
        // lists, deletes or loads anything.
        for (auto action : {"-listc", "-del", "-load"}) {
            RunResult r = run({action, "-dir", ".", "-file", "sub/victim", "-recfm", "t", "KS"});
            EXPECT_EQ(r.err, std::string(kBanner) + "Invalid cluster information file \"KS.CAT\"\n")
                << damage.what << " " << action;
            EXPECT_EQ(r.status, 20) << damage.what;
        }
        // Even the delete action must leave a damaged information file where it is, and the next
        // action needs it there.
        EXPECT_TRUE(exists("KS.CAT")) << damage.what;
        EXPECT_EQ(read_file("sub/victim"), "keep") << damage.what;
        // DEFINE reads the existing file as well: a valid one gives 8 for a cluster that already
        // exists, a damaged one gives 20.
        RunResult r = run({"-def", "-dir", ".", "-recorg", "e", "-max", "8", "-dci", "512", "KS"});
        EXPECT_EQ(r.status, 20) << damage.what;
    }
    // The undamaged file still works.
    write_file("KS.CAT", good);
    // Success with the original bytes shows that the refusals above came from the damage and not
    // from the surroundings of the test.
    EXPECT_EQ(run({"-listc", "-dir", ".", "KS"}).status, 0);
}

}  // namespace
