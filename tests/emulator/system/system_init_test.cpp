// System initialisation in process: an SWA file from swamake, a request-table nucleus and the
// stand-in nucleus's data module, then the answers, the low core, the PARM area, the DD chain,
// the system symbols and the link pack area checked in emulated storage.
#include "emulator/system/system_init.h"
#include "emulator/cpu/clock.h"
#include "emulator/system/host_services.h"
#include "runtime/codepage.h"
#include "testkit/process/process.h"
#include "tests/emulator/cpu/bare_machine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string hex_of(const std::vector<uint8_t> &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string ascii(const std::vector<uint8_t> &bytes) {
    std::string out;
    for (uint8_t b : bytes) out.push_back(char(abCpEbcdicToAscii[b]));
    return out;
}

class SystemInitTest : public BareMachine {
protected:
    void SetUp() override {
        BareMachine::SetUp();
        reset_host_services();
        uint32_t low;
        ASSERT_TRUE(getmain_storage(0, 8, 8192, 0x00, 0, &low));
        char pattern[] = "/tmp/zeminitXXXXXX";
        dir = mkdtemp(pattern);
        std::filesystem::create_directory(dir + "/lpa");
        assemble(std::string(MODULE_SOURCE_DIR) + "/reqnuc.s", dir + "/reqnuc.nuc",
                 {"-f", "1", "-e", "REQNUC", "-a", "31", "-k", "0x20"});
        assemble(std::string(NUCLEUS_SOURCE_DIR) + "/vosnipcb.s", dir + "/vosnipcb.nuc",
                 {"-f", "1", "-e", "NUCDATA", "-a", "31", "-k", "0x20"});
        assemble(std::string(MODULE_SOURCE_DIR) + "/hello.s", dir + "/lpa/hello.lpa",
                 {"-f", "1", "-e", "HELLO", "-a", "any"});
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
        BareMachine::TearDown();
    }
    // The source assembled and written as a module with the module writer's options.
    void assemble(const std::string &source, const std::string &module, std::vector<std::string> options) {
        ASSERT_EQ(testkit::run_command({.args = {S390_AS_PATH, "-m31", "-o", module + ".o", source}}).wait_status, 0)
            << source;
        options.insert(options.begin(), ELF2MOD_PATH);
        options.insert(options.end(), {"-o", module, module + ".o"});
        ASSERT_EQ(testkit::run_command({.args = options}).wait_status, 0) << module;
    }
    void make_swa(const std::string &parm) {
        std::vector<uint8_t> ddcb1(464, 0), ddcb2(464, 0);
        const char name[] = "SYSIN   ";
        for (int i = 0; i < 8; i++) ddcb1[218 + i] = abCpAsciiToEbcdic[uint8_t(name[i])];
        ddcb2[387] = 8;  // a VSAM DD: its AMPB is copied
        std::string lpat = std::string("LPAT") + "\\0\\0\\0\\0\\0" + "SYS1.LPALIB" + std::string(34, ' ');
        std::string text = "group INIT\nNUCPROG C " + dir + "/reqnuc.nuc\nNUCDATA C " + dir + "/vosnipcb.nuc\n" +
                           "JOBNAME C LONGER\nNEG N -2\nDDS N 1\nSYMCOUNT N 2\nSYMCHARS N 16\n"
                           "SYMN000 C SYSNAME\nSYMV000 C SYS1\nSYMN001 C EMPTY\n"
                           "LPACOUNT N 1\nLPAT C " +
                           lpat + "\nPDSPATH C " + dir +
                           "/lpa/\\0.lpa\\0\n"
                           "PDSPARM B 0F\nend\n"
                           "group DD000001\nDDCB B " +
                           hex_of(ddcb1) +
                           "\nDDIB B 0102030405060708\nend\n"
                           "group DD000002\nDDCB B " +
                           hex_of(ddcb2) +
                           "\nAMPB B AABBCC\nend\n"
                           "group STEP001\nPGM C HELLO\nPARM C " +
                           parm + "\nDDS N 1\nDD1 N 2\nend\n";
        std::ofstream(dir + "/job.txt") << text;
        ASSERT_EQ(testkit::run_command({.args = {SWAMAKE_PATH, dir + "/job.txt", dir + "/job.swa"}}).wait_status, 0);
    }
    // Request entry i of the table: area and length.
    uint32_t area(int i) { return peek32(table + 4 + 16 * i + 8); }
    uint32_t length(int i) { return peek32(table + 4 + 16 * i + 12); }
    std::string dir;
    addr_t table = 0;
};

TEST_F(SystemInitTest, AnswersEveryRequestKind) {
    make_swa(std::string(100, 'P'));
    run_ctl.system_debug = 1;  // -K: the debug-protection bit of request keys is cleared
    init_system((dir + "/job.swa").c_str(), "STEP001");
    addr_t entry = addr_t(cpu.psw.address - 16);
    EXPECT_EQ(cpu.psw.amode, AMODE_31);
    table = peek32(entry + 12);
    EXPECT_EQ(peek32(peek32(entry)), 0x12345678u);  // the patch word

    EXPECT_EQ(ascii(peek(area(0), 8)), "HELLO   ");
    EXPECT_EQ(peek32(area(1)), 0xFFFFFFFFu);
    EXPECT_EQ(peek16(area(2)), 0xFFFEu);
    EXPECT_EQ(peek64(area(3)), 0xFFFFFFFFFFFFFFFEull);
    EXPECT_EQ(length(4), 36u);
    EXPECT_EQ(get_storage_key(area(4), 0), 0x80);
    EXPECT_EQ(int32_t(peek32(area(5))), clock_host_tz_offset());

    // System symbols: the header counts what was built.
    addr_t symbols = area(6);
    EXPECT_EQ(length(6), 60u);
    EXPECT_EQ(peek32(symbols), 60u);
    EXPECT_EQ(peek8(symbols + 4), 0x42);
    EXPECT_EQ(peek16(symbols + 6), 2u);
    EXPECT_EQ(peek32(symbols + 8), 32u);  // name offset from the first entry
    EXPECT_EQ(peek32(symbols + 12), 9u);  // "&SYSNAME."
    EXPECT_EQ(ascii(peek(symbols + 8 + 32, 13)), "&SYSNAME.SYS1");
    EXPECT_EQ(peek32(symbols + 8 + 16 + 4), 0u);  // EMPTY has no value

    // The DD chain: two blocks below 16 MB, linked both ways, with their copies.
    addr_t first = area(7);
    EXPECT_EQ(length(7), 2u);
    EXPECT_LT(first, 0x1000000u);
    addr_t second = first + 464;
    EXPECT_EQ(peek32(first + 4), second);
    EXPECT_EQ(peek32(second + 8), first);
    EXPECT_EQ(peek32(first + 244), first);
    EXPECT_EQ(peek32(first + 248), second + 96);
    EXPECT_EQ(peek32(first + 64), first + 96);
    EXPECT_EQ(peek32(first + 20) & 0xFFFFFF, first + 80);
    EXPECT_EQ(peek64(peek32(first + 236)), 0x0102030405060708ull);
    addr_t name_block = peek32(first + 28);
    EXPECT_EQ(peek8(name_block), 7);
    EXPECT_EQ(ascii(peek(name_block + 1, 7)), "&&SYSIN");
    EXPECT_EQ(peek8(name_block + 8), 0);
    EXPECT_EQ(peek16(peek32(second + 375) & 0xFFFFFF), 0xAABBu);

    EXPECT_EQ(length(8), 1u);
    EXPECT_EQ(peek8(area(8)), 0x0F);
    EXPECT_NE(area(9), 0u);  // 'N' without an area gets one
    EXPECT_EQ(peek32(area(9)), 0xFFFFFFFEu);

    // The link pack area: one module, then the closing entry.
    addr_t info = area(10);
    EXPECT_EQ(peek32(info), 1u);
    addr_t directory = peek32(info + 4);
    EXPECT_EQ(ascii(peek(directory + 8, 8)), "HELLO   ");
    EXPECT_EQ(peek8(directory + 25), 1);
    EXPECT_EQ(peek8(directory + 26), 8);
    EXPECT_EQ(peek8(directory + 29), 0x08 | 0x02);  // AMODE any, authorised library
    EXPECT_NE(peek32(directory + 16) & 0x80000000u, 0u);
    EXPECT_EQ(peek64(directory + 40 + 8), 0xFFFFFFFFFFFFFFFFull);
    addr_t lpat = peek32(info + 12);
    EXPECT_EQ(peek32(lpat + 4), 1u);
    EXPECT_EQ(peek8(lpat + 8), 11);                  // "SYS1.LPALIB"
    EXPECT_EQ(peek32(table + 4 + 16 * 11 + 8), 0u);  // kind 7 skipped

    // The second module, the facility list and the control registers.
    EXPECT_EQ(cpu.cr[0], 0x00040000u);
    EXPECT_EQ(hex_of(peek(200, 8)), "E100BED380400000");
    EXPECT_EQ(peek8(163), 1);

    // The PARM area of a 100-character text.
    addr_t parm = addr_t(cpu.gr[3]);
    EXPECT_EQ(cpu.gr[2], parm + 144);
    EXPECT_EQ(peek32(parm + 144), (parm + 150) | 0x80000000u);
    EXPECT_EQ(peek16(parm + 150), 100u);
    EXPECT_EQ(ascii(peek(parm + 152, 3)), "PPP");
    EXPECT_EQ(get_storage_key(parm, 0), 0x88);
}

}  // namespace
