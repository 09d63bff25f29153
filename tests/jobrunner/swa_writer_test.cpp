// The SWA file the job driver writes before the first emulator step, read back with the shared
// format module from the copy the stand-in emulator keeps.
#include "job_run_fixture.h"

#include "runtime/swa_format.h"

#include <cstring>

namespace {

// One entry of a level as the reader hands it out: the header carries name, size and offset, and
// the level is either opened again with items_of or read as plain data through its base.
struct Item {
    swa_header header{};
    swa_level level{};
};

// Reads one level only. Nested groups such as INIT or STEP001 come back as single items, whose own
// entries need a further items_of call on their level.
std::vector<Item> items_of(const swa_level &level) {
    std::vector<Item> items;
    for (uint32_t i = 0; i < level.count; i++) {
        Item item;
        swa_level_item(level, i, item.header, item.level);
        items.push_back(item);
    }
    return items;
}

// Returns the first item with exactly this name, or nullptr. The pointer goes into the caller's
// vector, so that vector must outlive it and stay unchanged; finding in a temporary would leave it
// dangling.
const Item *find(const std::vector<Item> &items, const char *name) {
    for (const Item &item : items)
        if (strcmp(item.header.name, name) == 0) return &item;
    return nullptr;
}

class SwaWriterTest : public JobRunTest {
protected:
    // The root group's items of the first emulator step's SWA file.
    std::vector<Item> root_items() {
        // Number 1 counts emulator runs, not job steps: in a job whose first step is IEFBR14, this
        // is the file made for the PROG step after it.
        swa = product.read(product.fake_emulator_dir() + "run.1.swa");
        swa_level root{};
        int has_codepages = 0;
        auto *bytes = reinterpret_cast<const uint8_t *>(swa.data());
        // EXPECT is used throughout because ASSERT returns without a value and does not compile in
        // a function that returns a vector.
        EXPECT_EQ(swa_file_root(bytes, swa.size(), root, has_codepages), 1);
        EXPECT_EQ(has_codepages, 1);
        EXPECT_EQ(swa_root_valid(root), 1);
        std::vector<Item> top = items_of(root);
        // The job's groups sit one level below the root, inside its first entry, so that entry is
        // opened here. An empty root gives back an empty vector instead of an access to top[0].
        return top.empty() ? top : items_of(top[0].level);
    }

    // Holds the file's bytes for as long as the test runs, since the returned items are read
    // through their base pointers after root_items has ended. A second call to root_items replaces
    // the bytes under items from the first.
    std::string swa;
};

// DD numbers run on through the job instead of starting again at each step: OUT is DD000001 after
// STEP001, and the two DDs of S2 become DD000002 and DD000003 after STEP002.
TEST_F(SwaWriterTest, GroupsInJclOrderWithStepAndDdItems) {
    testkit::RunResult result = run_job(
        "//SWAJOB   JOB REGION=0K\n"
        "//S1       EXEC PGM=IEFBR14\n"
        "//OUT      DD SYSOUT=*\n"
        "//S2       EXEC PGM=PROG\n"
        "//P        DD PATH='/x/abcd'\n"
        "//DUM      DD DUMMY\n");
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<Item> items = root_items();
    std::vector<std::string> names;
    for (const Item &item : items) names.push_back(item.header.name);
    EXPECT_EQ(names, (std::vector<std::string>{"INIT", "STEP001", "DD000001", "STEP002", "DD000002", "DD000003"}));

    std::vector<Item> step = items_of(find(items, "STEP002")->level);
    // Must stop the test when it fails, because the next lines index entries 2 and 3 directly.
    ASSERT_GE(step.size(), 7u);
    EXPECT_STREQ(step[2].header.name, "PARM");
    EXPECT_EQ(step[2].header.size, 0u);
    EXPECT_EQ(step[2].header.offset, step[3].header.offset);  // the next item's data follows
    EXPECT_EQ(swa_number_value(find(step, "TIOTSIZE")->level.base), 4096);
    // Counts the DDs of this step alone, P and DUM; OUT belongs to S1.
    EXPECT_EQ(swa_number_value(find(step, "DDS")->level.base), 2);
    // The REGION given on the JOB statement shows up in the step's group. Its value 0 has to be
    // told apart from no REGION at all, so the item's presence is checked before its number.
    ASSERT_NE(find(step, "REGION"), nullptr);  // REGION=0K counts as given
    EXPECT_EQ(swa_number_value(find(step, "REGION")->level.base), 0);

    std::vector<Item> path_dd = items_of(find(items, "DD000002")->level);
    ASSERT_EQ(path_dd.size(), 2u);
    EXPECT_STREQ(path_dd[0].header.name, "DDCB");
    EXPECT_EQ(path_dd[0].header.size, 464u);
    EXPECT_STREQ(path_dd[1].header.name, "DDIB");
    ASSERT_EQ(path_dd[1].header.size, 24u);
    const uint8_t *ddib = path_dd[1].level.base;
    // A two-byte number stored high byte first, so it is put together by hand and does not depend
    // on the byte order of the host.
    EXPECT_EQ(ddib[4] * 256 + ddib[5], 20);
    EXPECT_EQ(ddib[11], 7);
    const uint8_t *ddcb = path_dd[0].level.base;
    // "DSAB" in EBCDIC, written out as numbers: D is 0xC1 + 3 = 0xC4 and S is 0xE2. The Ddcb class
    // below puts the same text at offset 0.
    const uint8_t dsab[] = {0xC4, 0xE2, 0xC1, 0xC2};
    EXPECT_EQ(memcmp(ddcb, dsab, 4), 0);
    EXPECT_EQ(ddcb[100], 0xD7);  // "P" in EBCDIC, blank-padded
    EXPECT_EQ(ddcb[101], 0x40);

    std::vector<Item> dummy = items_of(find(items, "DD000003")->level);
    // A DUMMY DD has one item only, where the PATH DD above has a DDIB as well.
    ASSERT_EQ(dummy.size(), 1u);
    // Only the high bit of this byte is tested; the other bits may take any value here.
    EXPECT_EQ(dummy[0].level.base[152] & 0x80, 0x80);

    std::vector<Item> init = items_of(find(items, "INIT")->level);
    EXPECT_STREQ(init[0].header.name, "NODENAME");
    ASSERT_NE(find(init, "JOBNAME"), nullptr);
    // The length comes from the header, so the text needs no closing NUL and padding would show:
    // the name must be exactly the six characters of SWAJOB.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(find(init, "JOBNAME")->level.base),
                          find(init, "JOBNAME")->header.size),
              "SWAJOB");
    // With a count of zero the SVCATTR item is still written, with size 0, so a reader finds it by
    // name in either case.
    EXPECT_EQ(swa_number_value(find(init, "SVCCOUNT")->level.base), 0);
    EXPECT_EQ(find(init, "SVCATTR")->header.size, 0u);
}

// The system symbols of the file: SYSNAME, SYSCLONE, SYSPLEX and SYSR1, then every SYMDEF symbol
// from the first to the last; the date, time and JOBNAME symbols between them are left out.
TEST_F(SwaWriterTest, SymbolItemsHoldTheFirstBuiltInsAndEverySymdef) {
    product.write("IEASYM00.ini",
                  "SYSDEF SYSNAME(SYSA) SYMDEF(&FIRST='F1')\n"
                  "SYSDEF SYMDEF(&MID='M22') SYMDEF(&LAST='L333')\n");
    testkit::RunResult result = run_job("//SYMJOB   JOB\n//S1       EXEC PGM=PROG\n");
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<Item> items = root_items();
    ASSERT_FALSE(items.empty());
    std::vector<Item> init = items_of(items[0].level);
    // A missing item yields a text such as "(no SYMV003)", which then appears in the failed
    // comparison instead of a null pointer being read.
    auto text = [&](const std::string &name) {
        const Item *item = find(init, name.c_str());
        return item ? std::string(reinterpret_cast<const char *>(item->level.base), item->header.size)
                    : "(no " + name + ")";
    };
    std::string symbols;
    // Symbol items are numbered with three digits from 000. Ten numbers are tried for seven
    // expected symbols, so surplus ones at 007 to 009 would appear in the result; "00" + k is
    // right for one-digit k only.
    for (int k = 0; k < 10; k++) {
        std::string number = "00" + std::to_string(k);
        if (find(init, ("SYMN" + number).c_str()))
            symbols += text("SYMN" + number) + "=" + text("SYMV" + number) + "\n";
    }
    // No SYSCLONE is given in the member, and the expected SA is the last two characters of SYSA.
    // The symbols of the second SYSDEF follow those of the first, so the statements add up.
    EXPECT_EQ(symbols, "SYSNAME=SYSA\nSYSCLONE=SA\nSYSPLEX=LOCAL\nSYSR1=SYSRES\nFIRST=F1\nMID=M22\nLAST=L333\n");
    ASSERT_NE(find(init, "SYMCOUNT"), nullptr);
    EXPECT_EQ(swa_number_value(find(init, "SYMCOUNT")->level.base), 7);
    // The names and values above: 11 + 10 + 12 + 11 + 7 + 6 + 8.
    EXPECT_EQ(swa_number_value(find(init, "SYMCHARS")->level.base), 65);
}

// MEMLIMIT of a step in megabytes: each unit up to the largest value whose megabytes fit in a
// word, X'FFFFFFFE' beyond it and for NOLIMIT; the JOB statement's MEMLIMIT replaces the step's.
struct MemlimitCase {
    const char *name;
    const char *job;   // JOB statement operands
    const char *exec;  // EXEC operands after PGM=PROG
    bool given;        // the step has a MEMLIMIT item
    // Not compared when given is false, as the test ends before it gets there.
    uint32_t megabytes;
};

class MemlimitTest : public SwaWriterTest, public ::testing::WithParamInterface<MemlimitCase> {};

TEST_P(MemlimitTest, ItemOfTheStep) {
    const MemlimitCase &c = GetParam();
    // The comma is added only when there are EXEC operands: "MEMLIMIT=5T" gives
    // "PGM=PROG,MEMLIMIT=5T", while an empty string leaves "PGM=PROG" without a trailing comma,
    // which would announce a continuation.
    testkit::RunResult result = run_job(std::string("//MEMJOB   JOB ") + c.job + "\n//S1       EXEC PGM=PROG" +
                                        (*c.exec ? "," : "") + c.exec + "\n");
    ASSERT_EQ(result.status, 0) << result.err << listing("jesjcl");
    std::vector<Item> items = root_items();
    const Item *group = find(items, "STEP001");
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(swa_level_valid(group->level), 1);
    std::vector<Item> step = items_of(group->level);
    const Item *memlimit = find(step, "MEMLIMIT");
    // Checks both directions at once: an item that is missing though given, and one that is
    // present though not given. After it, a null pointer means the case expected none.
    ASSERT_EQ(memlimit != nullptr, c.given);
    if (!memlimit) return;
    // The value is compared as an unsigned word, because 0xFFFFFFFE and 3P (3221225472 megabytes)
    // lie above the largest signed 32-bit number.
    EXPECT_EQ(static_cast<uint32_t>(swa_number_value(memlimit->level.base)), c.megabytes);
}

// The limits follow from 2^32 = 4294967296: 4095T is 4293918720 megabytes and fits, while 4096T
// and 4P are exactly 2^32 and do not. The u suffixes matter, as 4095 * 1048576 and 3 * 1073741824
// would overflow a signed int. In JobReplacesStep the smaller job value wins over 5T, so the
// result is no maximum.
INSTANTIATE_TEST_SUITE_P(
    SwaWriter, MemlimitTest,
    ::testing::Values(MemlimitCase{"NotGiven", "", "", false, 0},
                      MemlimitCase{"ZeroIsGiven", "", "MEMLIMIT=0M", true, 0},
                      MemlimitCase{"Megabytes", "", "MEMLIMIT=99999M", true, 99999},
                      MemlimitCase{"Gigabytes", "", "MEMLIMIT=99999G", true, 99999u * 1024},
                      MemlimitCase{"LargestTerabytes", "", "MEMLIMIT=4095T", true, 4095u * 1048576},
                      MemlimitCase{"TerabytesBeyondAWord", "", "MEMLIMIT=4096T", true, 0xFFFFFFFE},
                      MemlimitCase{"LargestPetabytes", "", "MEMLIMIT=3P", true, 3u * 1073741824},
                      MemlimitCase{"PetabytesBeyondAWord", "", "MEMLIMIT=4P", true, 0xFFFFFFFE},
                      MemlimitCase{"NoLimit", "", "MEMLIMIT=NOLIMIT", true, 0xFFFFFFFE},
                      MemlimitCase{"JobReplacesStep", "MEMLIMIT=2G", "MEMLIMIT=5T", true, 2048},
                      MemlimitCase{"JobNoLimitReplacesStep", "MEMLIMIT=NOLIMIT", "MEMLIMIT=5M", true, 0xFFFFFFFE},
                      MemlimitCase{"JobAlone", "MEMLIMIT=7M", "", true, 7}),
    [](const ::testing::TestParamInfo<MemlimitCase> &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// EBCDIC (code page 1047) of the characters the expected images hold.
uint8_t ebcdic(char c) {
    if (c >= 'A' && c <= 'I') return static_cast<uint8_t>(0xC1 + (c - 'A'));
    if (c >= 'J' && c <= 'R') return static_cast<uint8_t>(0xD1 + (c - 'J'));
    if (c >= 'S' && c <= 'Z') return static_cast<uint8_t>(0xE2 + (c - 'S'));
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(0xF0 + (c - '0'));
    static const struct {
        char c;
        uint8_t e;
    } others[] = {{' ', 0x40}, {'.', 0x4B}, {'*', 0x5C}, {'=', 0x7E}};
    for (const auto &other : others)
        if (other.c == c) return other.e;
    // Records a failure but lets the test go on with a zero byte. Expected text with another
    // character, a lower-case letter for instance, needs a new entry in the table above.
    ADD_FAILURE() << "no EBCDIC for " << c;
    return 0;
}

// A DDCB as the format describes it, built byte by byte.
class Ddcb {
public:
    // The bytes every DDCB holds, for the DD with this name, number, data set name and member.
    Ddcb(const std::string &ddname, unsigned number, const std::string &dsn) : bytes(464, 0) {
        // Starts from 464 zero bytes, so only other values are set. Text fields without a value
        // hold blanks (0x40), not zeros, hence the calls with an empty string. The DD number is
        // stored plus one in a single byte, so DD 1 gives 2 at offsets 141 and 207, and numbers
        // above 254 would wrap.
        text(0, "DSAB", 4);
        set(13, {0x50});
        set(34, {0x40});
        set(56, {0xFF, 0xFF, 0xFF, 0xFF});
        set(84, {0x80});
        set(88, {0x03});
        set(91, {0xB0});
        text(92, "SIOT", 4);
        set(99, {0x03});
        text(100, ddname, 16);
        set(139, {0x02});
        set(140, {0, static_cast<uint8_t>(number + 1)});
        set(149, {0x01, 0x01, 0x04});
        set(154, {0x04});
        text(156, "", 21);
        set(192, {0x01, 0x80});
        text(200, "", 4);
        set(204, {0, 0, 0, static_cast<uint8_t>(number + 1)});
        text(218, "", 8);
        set(276, {0x80});
        set(280, {0x1C});
        set(283, {0xB0});
        text(284, "JFCB", 4);
        text(288, dsn, 44);
        text(332, "", 8);
        set(354, {0x02});
        set(375, {0xC0});
        text(406, "", 30);
        set(462, {0x01});
    }
    // Overwrites what is there and does not merge bits, so a test that calls it after the
    // constructor must give the complete byte. The offset plus the number of values must stay
    // within the 464 bytes.
    void set(size_t offset, std::initializer_list<uint8_t> values) {
        for (uint8_t value : values) bytes[offset++] = value;
    }
    // Text padded with blanks to width.
    void text(size_t offset, const std::string &value, size_t width) {
        // A value longer than width is cut off, so a field cannot spill into the next one.
        for (size_t i = 0; i < width; i++) bytes[offset + i] = ebcdic(i < value.size() ? value[i] : ' ');
    }
    std::vector<uint8_t> bytes;
};

// The bytes of the image that differ from the expected ones, one line each.
std::string differences(const std::vector<uint8_t> &expected, const swa_level &image) {
    std::string out;
    // Returns before any byte is read: a shorter image, or the empty level that stands for a
    // missing DDCB, has no bytes to index up to the expected size.
    if (image.size != expected.size()) return "size " + std::to_string(image.size);
    for (size_t i = 0; i < expected.size(); i++)
        if (image.base[i] != expected[i]) {
            char line[64];
            snprintf(line, sizeof line, "byte %zu: %02X, expected %02X\n", i, image.base[i], expected[i]);
            out += line;
        }
    return out;
}

TEST_F(SwaWriterTest, DdcbOfSysoutInstreamTemporaryAndPathDds) {
    testkit::RunResult result = run_job(
        "//DDCBJOB  JOB\n"
        "//S1       EXEC PGM=PROG\n"
        "//OUT      DD SYSOUT=B\n"
        "//IN       DD *\n"
        "DATA\n"
        "/*\n"
        "//TMP      DD DSN=&&WORK,DISP=(NEW,PASS),RECFM=FB,LRECL=80\n"
        "//P        DD PATH='p.txt',PATHOPTS=(OWRONLY,OCREAT),PATHMODE=SIRUSR\n");
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<Item> items = root_items();
    auto ddcb = [&](const char *group) {
        const Item *dd = find(items, group);
        EXPECT_NE(dd, nullptr) << group;
        std::vector<Item> dd_items = dd ? items_of(dd->level) : std::vector<Item>{};
        EXPECT_FALSE(dd_items.empty());
        EXPECT_STREQ(dd_items.empty() ? "" : dd_items[0].header.name, "DDCB");
        // The empty level has size 0, so a missing DDCB also appears as "size 0" in the
        // comparison. A real level remains usable after dd_items is gone, because its bytes are in
        // the fixture's swa.
        return dd_items.empty() ? swa_level{} : dd_items[0].level;
    };

    // SYSOUT: the spool name, JES2, the class, and blank FCB and UCS names.
    Ddcb sysout("OUT", 1, "JOB00001.S1.OUT.I0000000");
    sysout.text(48, "JES2", 4);
    sysout.text(200, "JES2", 4);
    sysout.set(60, {0xC0});
    sysout.set(148, {0x80});
    sysout.set(152, {0x08});
    sysout.set(154, {0x0A, 0x01});
    sysout.set(340, {0x20});
    sysout.set(375, {0x81});
    sysout.set(386, {0x40});
    sysout.set(32, {0x40});
    // Offset 176 is the last of the 21 blanks the constructor puts at 156, and the class letter
    // replaces it.
    sysout.text(176, "B", 1);
    sysout.text(344, "", 4);
    sysout.text(396, "", 4);
    EXPECT_EQ(differences(sysout.bytes, ddcb("DD000001")), "");

    // The last qualifier counts on from the SYSOUT data set before it: I0000000 for OUT, then
    // I0000001 for IN.
    Ddcb instream("IN", 2, "JOB00001.S1.IN.I0000001");
    instream.text(48, "JES2", 4);
    instream.text(200, "JES2", 4);
    instream.set(60, {0xC0});
    instream.set(148, {0x80});
    instream.set(152, {0x48});
    instream.set(340, {0x20});
    instream.set(375, {0xC1});
    instream.set(386, {0x40});
    instream.set(32, {0x40});
    instream.text(344, "****", 4);
    instream.text(396, "****", 4);
    EXPECT_EQ(differences(instream.bytes, ddcb("DD000002")), "");

    // The temporary data set's system name, as the allocation reported it.
    std::string log = listing("jesmsglg");
    size_t at = log.find("DDNAME TMP, DSN=");
    ASSERT_NE(at, std::string::npos) << log;
    // 16 is the length of "DDNAME TMP, DSN=", so the name runs from there to the end of the line.
    // At 38 characters it leaves six blanks in the 44-byte field.
    std::string dsn = log.substr(at + 16, log.find('\n', at) - at - 16);
    EXPECT_EQ(dsn.size(), 38u) << dsn;
    Ddcb temporary("TMP", 3, dsn);
    temporary.set(388, {0x90});
    // 0x0050 is 80, the LRECL of the DD statement, high byte first.
    temporary.set(392, {0x00, 0x50});
    temporary.set(135, {0x01});
    temporary.set(142, {0x44});
    temporary.set(145, {0x01});
    temporary.set(340, {0x80});
    temporary.set(405, {0x01});
    temporary.set(152, {0x08});
    temporary.set(443, {0x80});
    temporary.set(151, {0x10});
    temporary.set(188, {0x04});
    // The name from DSN=&&WORK without its ampersands, padded to eight, in a field that stays
    // blank for the other DDs.
    temporary.text(218, "WORK", 8);
    temporary.set(375, {0xC1});
    temporary.set(31, {4});
    EXPECT_EQ(differences(temporary.bytes, ddcb("DD000003")), "");

    // A PATH DD has this fixed text in the data set name field; p.txt does not appear in the DDCB.
    Ddcb path("P", 4, "...PATH=.SPECIFIED...");
    path.set(135, {0x01});
    path.set(142, {0x44});
    path.set(145, {0x01});
    path.set(340, {0x80});
    path.set(405, {0x01});
    path.text(48, "SMS", 3);
    path.set(37, {0x10});
    path.set(177, {0x08});
    // Here and at 154 the constructor's nonzero byte is replaced, so these calls must come after
    // it; the explicit zero clears the 0x01 set at 150.
    path.set(150, {0x00});
    path.set(154, {0x01});
    // Replaces the first four of the 21 blanks at 156; the blanks from 160 to 176 remain part of
    // the expected image.
    path.set(156, {0x00, 0x40, 0x00, 0xFF});
    path.set(151, {0x08});
    path.set(188, {0x08});
    path.set(179, {0x80});
    path.set(60, {0xC0});
    EXPECT_EQ(differences(path.bytes, ddcb("DD000004")), "");
}

}  // namespace
