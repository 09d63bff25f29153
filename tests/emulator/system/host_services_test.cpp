// Host services called directly as the E503 instruction would: host files in text mode and as
// streams and descriptors, the error-text area, member lists, console lines, END, GETMAIN and
// FREEMAIN with their abend codes, and page services.
#include "emulator/cpu/clock.h"
#include "emulator/system/console_services.h"
#include "emulator/system/host_files.h"
#include "emulator/system/storage_services.h"
#include "tests/emulator/cpu/lstack_builder.h"
#include "tests/emulator/system/service_fixture.h"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST_F(HostServiceTest, ProblemStateAndUnknownServicesAreOperationExceptions) {
    set_psw(0x1000, AMODE_31, 8, PSW_PROBLEM_STATE);
    EXPECT_EQ(call(4, 0, 0, 0), EXC_OPERATION);
    set_psw(0x1000);
    EXPECT_EQ(call(1, 0, 0, 0), EXC_OPERATION);
    EXPECT_EQ(call(200, 0, 0, 0), EXC_OPERATION);
}

// E503 is the system's row: it reaches the services in the supervisor state; the processor
// core alone does not know it.
TEST_F(HostServiceTest, TheInstructionIsTheSystemsRow) {
    add_page(0x1000);
    load(0x1000, "E503 0000 2067");  // service 103 (text mode) on file number 999: cc 1
    auto execute = [] {
        cpu.gr[2] = 999;
        cpu.psw.cc = 0;
        run_ctl.run_state = RUN_RUNNING;
        run(1);
        return ended_by() == PSW_CLASS_PROGRAM ? int(program_code()) : 0;
    };
    set_psw(0x1000);
    EXPECT_EQ(execute(), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
    set_psw(0x1000, AMODE_31, 8, PSW_PROBLEM_STATE);
    EXPECT_EQ(execute(), EXC_OPERATION);
    const uint8_t bytes[6] = {0xE5, 0x03, 0x00, 0x00, 0x20, 0x67};
    EXPECT_EQ(instruction_mnemonic(bytes).format, FMT_SS1);

    build_instruction_tables();
    set_psw(0x1000);
    EXPECT_EQ(execute(), EXC_OPERATION);
    EXPECT_EQ(instruction_mnemonic(bytes).format, 0);
}

// The instruction E503 reaches the host-service call through the instruction table.
TEST_F(HostServiceTest, InstructionE503ReachesTheServices) {
    load(0x1000, "E503 6000 0000");  // service 0
    auto execute = [](uint32_t word0_bits) {
        poke32(LC_PROGRAM_ID, 0);
        run_ctl.run_state = RUN_RUNNING;
        set_psw(0x1000, AMODE_31, 0, word0_bits);
        run(1);
        return ended_by() == PSW_CLASS_PROGRAM ? program_code() : 0;
    };
    EXPECT_EQ(execute(PSW_PROBLEM_STATE), EXC_OPERATION);  // a host service in the problem state
    EXPECT_EQ(execute(0), EXC_OPERATION);                  // service 0 is no service
}

TEST_F(HostServiceTest, TextModeReadsLinesPaddedWithBlanks) {
    std::ofstream(dir + "/in.txt", std::ios::binary) << "ABC\r\n\nLONGERLINE\nX\rYZ\x1a";
    uint32_t file = open(dir + "/in.txt", 0x22);  // 0x20 is ignored: "rb"
    cpu.gr[2] = file;
    ASSERT_EQ(call(103, 0, 2, 0), 0);
    ASSERT_EQ(cpu.psw.cc, 0);
    struct Line {
        uint8_t cc;
        uint32_t count;
        std::string buffer;
    } expected[] = {
        {0, 3, "ABC       "}, {0, 1, "          "}, {0, 10, "LONGERLINE"},  // exactly the buffer: its line end goes too
        {0, 1, "X         "},                                               // a lone carriage return ends a line
        {0, 2, "YZ        "},                                               // the end-of-file mark is dropped
    };
    for (const Line &line : expected) {
        uint32_t count;
        EXPECT_EQ(read(file, 10, &count), line.cc);
        EXPECT_EQ(count, line.count);
        EXPECT_EQ(ascii(peek(BUFFER, 10)), line.buffer);
    }
    uint32_t count = 99;
    EXPECT_EQ(read(file, 10, &count), 2);
    EXPECT_EQ(count, 0u);
}

TEST_F(HostServiceTest, TextModeWriteBlanksControlsAndDropsTrailingBlanks) {
    uint32_t file = open(dir + "/out.txt", 0x91);  // "wb"
    cpu.gr[2] = file;
    ASSERT_EQ(call(103, 0, 2, 0), 0);
    std::vector<uint8_t> text = ebcdic("AB");
    text.insert(text.end(), {0x15, 0x05, 0xC3, 0x40, 0x40, 0x40});  // NL, tab, C, blanks
    poke(BUFFER, text);
    cpu.gr[9] = BUFFER;
    cpu.gr[3] = uint32_t(text.size());
    ASSERT_EQ(call(5, 9, 2, 3), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    EXPECT_EQ(cpu.gr[3], 6u);
    cpu.gr[2] = file;
    ASSERT_EQ(call(20, 0, 2, 3), 0);
    EXPECT_EQ(read_file(dir + "/out.txt"), "AB \tC\n");
}

TEST_F(HostServiceTest, StreamsAndDescriptorsMoveDataInPieces) {
    std::string data(200000, 'x');
    for (size_t i = 0; i < data.size(); i++) data[i] = char('a' + i % 26);
    std::ofstream(dir + "/big", std::ios::binary) << data;
    add_pages(LARGE, 0x40000);
    uint32_t stream = open(dir + "/big", 0x02);
    cpu.gr[9] = LARGE;
    cpu.gr[2] = stream;
    cpu.gr[3] = 250000;
    ASSERT_EQ(call(4, 9, 2, 3), 0);
    EXPECT_EQ(cpu.psw.cc, 2);  // fewer than asked: end of file
    EXPECT_EQ(cpu.gr[3], 200000u);
    std::vector<uint8_t> back = peek(LARGE + 199990, 10);
    EXPECT_EQ(std::string(back.begin(), back.end()), data.substr(199990));

    // Writes through a stream: every byte arrives.
    uint32_t out = open(dir + "/copy", 0x91);
    cpu.gr[9] = LARGE;
    cpu.gr[2] = out;
    cpu.gr[3] = 200000;
    ASSERT_EQ(call(5, 9, 2, 3), 0);
    EXPECT_EQ(cpu.gr[3], 200000u);
    cpu.gr[2] = out;
    ASSERT_EQ(call(20, 0, 2, 3), 0);
    EXPECT_TRUE(read_file(dir + "/copy") == data);

    // A descriptor (read with create): a short read is not the end; a read of nothing is.
    uint32_t descriptor = open(dir + "/big", 0x82);
    uint32_t count;
    EXPECT_EQ(read(descriptor, 150000, &count, LARGE), 0);
    EXPECT_GT(count, 0u);
    uint32_t total = count;
    while (total < data.size()) {
        ASSERT_EQ(read(descriptor, 150000, &count, LARGE), 0);
        total += count;
    }
    EXPECT_EQ(read(descriptor, 10, &count), 2);
    EXPECT_EQ(count, 0u);

    // Seek from the end and tell.
    cpu.gr[1] = stream;
    cpu.gr[2] = uint32_t(-10);
    cpu.gr[3] = 2;
    ASSERT_EQ(call(109, 1, 2, 3), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    EXPECT_EQ(cpu.gr[3], 199990u);
    cpu.gr[3] = 3;
    ASSERT_EQ(call(109, 1, 2, 3), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(error_text(3).first, 121);  // EINVAL
}

TEST_F(HostServiceTest, FailuresComeBackWithTheErrorTextArea) {
    cpu.gr[2] = 700;
    ASSERT_EQ(call(20, 0, 2, 3), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
    auto bad = error_text(3);
    EXPECT_EQ(bad.first, 113);
    EXPECT_EQ(bad.second, std::strerror(EBADF));
    addr_t area = addr_t(cpu.gr[3]);
    EXPECT_LT(area, 0x1000000u);
    EXPECT_EQ(get_storage_key(area, 0), 0x88);

    std::vector<uint8_t> path = ebcdic(dir + "/missing/file");
    path.push_back(0);
    poke(PATH, path);
    cpu.gr[9] = PATH;
    cpu.gr[2] = 0x02;
    ASSERT_EQ(call(19, 9, 2, 3), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(error_text(3).first, 129);  // ENOENT, in the same area
    EXPECT_EQ(addr_t(cpu.gr[3]), area);

    // A path without its end within the limit is refused, not cut.
    std::vector<uint8_t> long_path(5000, 0x81);
    long_path.push_back(0);
    poke(PATH, long_path);
    cpu.gr[9] = PATH;
    ASSERT_EQ(call(19, 9, 2, 3), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(error_text(3).first, 126);

    // Reading a closed number: CC 3 with the EBADF text.
    uint32_t count;
    EXPECT_EQ(read(50, 10, &count), 3);
    EXPECT_EQ(error_text(3).first, 113);
}

TEST_F(HostServiceTest, ClosingStandardNumbersKeepsTheEmulatorsStreams) {
    for (uint32_t number : {0u, 1u, 2u}) {
        cpu.gr[2] = number;
        ASSERT_EQ(call(20, 0, 2, 3), 0);
        EXPECT_EQ(cpu.psw.cc, 0);
        EXPECT_NE(fcntl(int(number), F_GETFD), -1) << number;
    }
    cpu.gr[2] = 1;
    ASSERT_EQ(call(20, 0, 2, 3), 0);
    EXPECT_EQ(cpu.psw.cc, 1);  // the slot is free now
    EXPECT_EQ(open(dir + "/new", 0x91), 0u);
}

TEST_F(HostServiceTest, MemberListsComeInEbcdicOrder) {
    for (const char *name : {"ABC.pgm", "A2.pgm", "AB.pgm", "A.pgm", "LONGNAMES.pgm", "XY.txt"})
        std::ofstream(dir + "/" + name) << "x";
    std::vector<uint8_t> prefix = ebcdic(dir + "/");
    prefix.push_back(0);
    std::vector<uint8_t> suffix = ebcdic(".pgm");
    suffix.push_back(0);
    poke(PATH, prefix);
    poke(PATH + 0x800, suffix);
    cpu.gr[4] = PATH;
    cpu.gr[5] = PATH + 0x800;
    cpu.gr[1] = 2;
    ASSERT_EQ(call(122, 1, 4, 5), 0);
    ASSERT_EQ(cpu.psw.cc, 0);
    ASSERT_EQ(cpu.gr[5], 4u);
    addr_t list = addr_t(cpu.gr[4]);
    EXPECT_GE(list, 0x1000000u);
    EXPECT_EQ(ascii(peek(list, 32)), "A       AB      ABC     A2      ");

    std::filesystem::create_directory(dir + "/empty");
    prefix = ebcdic(dir + "/empty/");
    prefix.push_back(0);
    poke(PATH, prefix);
    cpu.gr[4] = PATH;
    cpu.gr[5] = PATH + 0x800;
    ASSERT_EQ(call(122, 1, 4, 5), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(cpu.gr[4], 0u);
    EXPECT_EQ(cpu.gr[5], 0u);
}

// Console lines go to a scratch file in place of the emulator's console stream, which is put
// back afterwards: the test binary's own standard streams are never closed.
class ConsoleServiceTest : public HostServiceTest {
protected:
    void SetUp() override {
        HostServiceTest::SetUp();
        saved_console = console_stream;
        console_stream = std::tmpfile();
    }
    void TearDown() override {
        std::fclose(console_stream);
        console_stream = saved_console;
        HostServiceTest::TearDown();
    }
    std::FILE *saved_console = nullptr;
    interpreter_exception_code line(const std::vector<uint8_t> &text, uint32_t flags) {
        poke(BUFFER, text);
        cpu.gr[9] = BUFFER;
        cpu.gr[2] = uint32_t(text.size());
        cpu.gr[3] = flags;
        return call(35, 9, 2, 3);
    }
    interpreter_exception_code end(uint8_t byte4) {
        uint8_t bytes[6] = {0xE5, 0x03, 0, 0, byte4, 13};
        return call_bytes(bytes);
    }
};

TEST_F(ConsoleServiceTest, ConsoleLinesByKindAndFlags) {
    EXPECT_EQ(line(ebcdic("HELLO"), 3), 0);
    EXPECT_EQ(line(ebcdic("NOTE"), 0x00070301), 0);
    EXPECT_EQ(line(ebcdic("LOGGED"), 2), 0);
    std::vector<uint8_t> cut = ebcdic("123456789");
    cut.push_back(0);
    cut.push_back(0xC1);
    EXPECT_EQ(line(cut, 0), 0);
    EXPECT_EQ(line(std::vector<uint8_t>(200, 0xC2), 3), 0);
    std::vector<uint8_t> forged = ebcdic("A");
    forged.push_back(0x15);  // a line feed: no program may start a console line of its own
    std::vector<uint8_t> end_text = ebcdic("END: 0 1 2 3");
    forged.insert(forged.end(), end_text.begin(), end_text.end());
    EXPECT_EQ(line(forged, 3), 0);
    EXPECT_EQ(line(ebcdic("X"), 5), EXC_SPECIFICATION);
    EXPECT_EQ(console(), "WTO: HELLO\nCON:*07 NOTE\nLOG: LOGGED\nTSO: 123456789\nWTO: " + std::string(128, 'B') +
                             "\nWTO: A END: 0 1 2 3\n");
}

TEST_F(ConsoleServiceTest, EndLinesOfEverySubCode) {
    run_ctl.instructions = 5;
    run_ctl.protected_instructions = 6;
    run_ctl.startup_instructions = 7;
    cpu.gr[15] = 0x1004;
    EXPECT_EQ(end(0x00), EXC_END_RUN);
    EXPECT_EQ(run_ctl.ended_normally, 1u);
    EXPECT_EQ(run_ctl.return_code, 4u);
    cpu.gr[1] = 0x840C4000;
    cpu.gr[15] = 0x10;
    EXPECT_EQ(end(0x01), EXC_END_RUN);
    EXPECT_EQ(run_ctl.ended_normally, 0u);
    EXPECT_EQ(run_ctl.return_code, 0x0C4u);
    cpu.gr[1] = 0x80000FA0;
    EXPECT_EQ(end(0x01), EXC_END_RUN);
    EXPECT_EQ(end(0x04), EXC_OPERATION);
    EXPECT_EQ(end(0x12), EXC_OPERATION);
    EXPECT_EQ(console(), "END: 4 5 6 7\nEND: S0C4-16 5 6 7\nEND: UFA0-0 5 6 7\n");

    // Sub-code 3: the program starts; the counts so far become the start-up count.
    EXPECT_EQ(end(0x03), 0);
    EXPECT_EQ(run_ctl.startup_instructions, 11u);
    EXPECT_EQ(run_ctl.instructions, 0u);
    EXPECT_EQ(run_ctl.protected_instructions, 0u);
}

TEST_F(ConsoleServiceTest, WaitStateReportShowsTheProgramCheck) {
    poke(LC_PROGRAM_ID, {0, 0x06, 0x00, 0x11});
    poke(LC_DATA_EXCEPTION_CODE, {0, 0, 0, 0});
    poke64(LC_TRANSLATION_EXCEPTION_ID, 0x12345000);
    poke(LC_OLD_PSW + 16 * PSW_CLASS_PROGRAM, {0x07, 0x0D, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x20, 0x06});
    for (int r = 0; r < 16; r++) cpu.gr[r] = uint64_t(r) << 32 | uint64_t(r);
    cpu.cr[0] = 0x00040000;
    EXPECT_EQ(end(0x02), EXC_END_RUN);
    EXPECT_EQ(run_ctl.ended_normally, 0u);
    std::string text = console();
    EXPECT_EQ(text.rfind("WTO: Program check 0011  ILC 6  DXC 00000000  TEA 00000000 12345000\n"
                         "WTO: PSW 070D0000 80000000 00000000 00012006\n"
                         "WTO: GR00-03: 0000000000000000 0000000100000001 0000000200000002 0000000300000003\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("WTO: CR00-03: 0000000000040000 0000000000000000"), std::string::npos);
    EXPECT_NE(text.find("\nEND: W0D1 0 0 0\n"), std::string::npos) << text;
}

// ---- GETMAIN and FREEMAIN.

struct StorageCase {
    const char *what;
    uint32_t gr15, gr0, gr1, ar1, ar15;
    uint8_t cc;
    uint32_t out1, out15;  // for CC 2; for CC 1 only out15 counts
};

class StorageServiceTest : public HostServiceTest {
protected:
    interpreter_exception_code request(uint32_t gr15, uint32_t gr0, uint32_t gr1) {
        cpu.gr[15] = gr15;
        cpu.gr[0] = gr0;
        cpu.gr[1] = gr1;
        return call(120, 0, 0, 0);
    }
};

TEST_F(StorageServiceTest, GetmainRoundsAndKeys) {
    ASSERT_EQ(request(0x00000000, 100, 0), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    EXPECT_EQ(cpu.gr[15], 0u);
    EXPECT_EQ(cpu.gr[0], 104u);
    addr_t small = addr_t(cpu.gr[1]);
    EXPECT_EQ(get_storage_key(small, 0), 0x88);
    EXPECT_LT(small, 0x1000000u);

    // Above 16 MB, subpool 230 with key 2 from the request: key byte 0x20.
    ASSERT_EQ(request(0x0020E630 | 0x00010000 | 0x08000000, 8192, 0), 0);
    EXPECT_EQ(cpu.gr[15], 20u);  // cleared, with the return code asked for
    EXPECT_GE(cpu.gr[1], 0x1000000u);
    EXPECT_EQ(get_storage_key(addr_t(cpu.gr[1]), 0), 0x20);

    // Page boundary; then a variable request that gets its maximum.
    ASSERT_EQ(request(0x00000004, 10, 0), 0);
    EXPECT_EQ(cpu.gr[1] % 4096, 0u);
    ASSERT_EQ(request(0x00000008, 4096, 16), 0);
    EXPECT_EQ(cpu.gr[0], 4096u);

    // A maximum of 0 answers before anything is obtained.
    cpu.gr[1] = 0x1234;
    ASSERT_EQ(request(0x00000000, 0, 0x1234), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    EXPECT_EQ(cpu.gr[15], 0u);
    EXPECT_EQ(cpu.gr[1], 0u);

    // FREEMAIN of the first area, then once more: the second is refused (conditional).
    ASSERT_EQ(request(0x00000001, 100, small), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    ASSERT_EQ(request(0x00000001, 100, small), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(cpu.gr[15], 4u);
}

TEST_F(StorageServiceTest, AbendCodesOfRefusedRequests) {
    ASSERT_EQ(request(0, 4096, 0), 0);
    uint32_t area = uint32_t(cpu.gr[1]);
    const StorageCase cases[] = {
        {"ALET above 2", 0x00000080, 8, 0, 3, 0, 2, 0xB78, 0x30},
        {"subpool 128", 0x00008000, 8, 0, 0, 0, 2, 0xB78, 0x04},
        {"FREEMAIN not aligned", 0x00000001, 8, 0x1004, 0, 0, 2, 0x978, 0x08},
        {"FREEMAIN below 8192", 0x00000001, 8, 0x1000, 0, 0, 1, 0, 4},
        {"FREEMAIN below 8192, unconditional", 0x00000003, 8, 0x1000, 0, 0, 2, 0x378, 0x24},
        {"FREEMAIN negative length", 0x00000001, 0x80000000, area, 0, 0, 2, 0x878, 0x18},
        {"FREEMAIN other subpool", 0x00000503, 8, area, 0, 0, 2, 0x378, 0x14},
        {"FREEMAIN subpool with length", 0x00000503, 8, 0, 0, 0, 2, 0x378, 0x1C},
        {"FREEMAIN whole subpool 130", 0x00008201, 0, 0, 0, 0, 2, 0x478, 0x04},
        {"GETMAIN negative", 0x00000000, 0x80000000, 0, 0, 0, 2, 0x878, 0x14},
        {"GETMAIN location 0x20", 0x00000020, 8, 0, 0, 0, 1, 0, 4},
        {"GETMAIN too much", 0x00000000, 0x7FFFFFF0, 0, 0, 0, 1, 0, 4},
        {"GETMAIN too much, unconditional", 0x00000002, 0x7FFFFFF0, 0, 0, 0, 2, 0x878, 0x10},
        {"AR15 alignment, variable", 0x20000008, 8, 8, 0, 0x00000C01, 2, 0xB78, 0x64},
        {"AR15 alignment, page", 0x20000004, 8, 0, 0, 0x00000C01, 2, 0xB78, 0x6C},
        {"AR15 boundary shorter", 0x20000000, 8192, 0, 0, 0x000C0002, 2, 0xB78, 0x60},
        {"AR15 alignment power", 0x20000002, 8, 0, 0, 0x00001801, 2, 0x878, 0x10},
    };
    for (const StorageCase &c : cases) {
        cpu.ar[1] = c.ar1;
        cpu.ar[15] = c.ar15;
        ASSERT_EQ(request(c.gr15, c.gr0, c.gr1), 0) << c.what;
        EXPECT_EQ(cpu.psw.cc, c.cc) << c.what;
        if (c.cc == 2) {
            EXPECT_EQ(uint32_t(cpu.gr[1]), c.out1) << c.what;
        }
        EXPECT_EQ(uint32_t(cpu.gr[15]), c.out15) << c.what;
    }
    // An alignment from AR15 within its limits is honoured.
    cpu.ar[15] = 0x00000D01;  // 8192
    ASSERT_EQ(request(0x20000000, 16, 0), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    EXPECT_EQ(cpu.gr[1] % 8192, 0u);
}

TEST_F(StorageServiceTest, PageServicesFixCountsAndRefusals) {
    ASSERT_EQ(request(0x00000004, 8192, 0), 0);
    uint32_t first = uint32_t(cpu.gr[1]);
    auto pgser = [&](uint32_t function, uint32_t from, uint32_t to, uint32_t gr0 = 0) {
        cpu.gr[0] = gr0;
        cpu.gr[1] = from;
        cpu.gr[15] = to;
        cpu.gr[14] = function << 16;
        EXPECT_EQ(call(138, 0, 0, 0), 0);
        return cpu.psw.cc;
    };
    EXPECT_EQ(pgser(1, first + 10, first + 5000), 0);
    EXPECT_EQ(find_page(first)->fix_count, 1);
    EXPECT_EQ(find_page(first + 4096)->fix_count, 1);
    // A range running into a missing page changes nothing.
    EXPECT_EQ(pgser(1, first, first + 3 * 4096), 2);
    EXPECT_EQ(cpu.gr[0], 0x35000301u);
    EXPECT_EQ(cpu.gr[1], 0x8418A000u);
    EXPECT_EQ(cpu.gr[15], 16u);
    EXPECT_EQ(find_page(first)->fix_count, 1);
    EXPECT_EQ(pgser(2, first, first + 4095), 0);
    EXPECT_EQ(find_page(first)->fix_count, 0);
    EXPECT_EQ(pgser(9, first, first), 2);
    EXPECT_EQ(cpu.gr[0], 0x6A000A01u);
    EXPECT_EQ(pgser(1, first + 8, first), 2);
    EXPECT_EQ(cpu.gr[0], 0x0B000101u);
    EXPECT_EQ(pgser(7, 0x1000, first), 2);
    EXPECT_EQ(cpu.gr[0], 0x00070200u);
    // Protection with a key that differs from the pages' key 8.
    EXPECT_EQ(pgser(7, first, first, 0x00000100), 2);
    EXPECT_EQ(cpu.gr[0], 0x00070100u);
    EXPECT_EQ(pgser(7, first, first, 0x00000800), 0);
    EXPECT_NE(find_page(first)->flags & PAGE_READ_ONLY, 0u);
    // Release of a protected page is refused; after unprotecting it clears the page.
    poke32(first + 4096, 0xDEADBEEF);
    EXPECT_EQ(pgser(6, first, first + 4096), 2);
    EXPECT_EQ(cpu.gr[0], 0x00000800u);
    EXPECT_EQ(cpu.gr[15], 4u);
    EXPECT_EQ(pgser(8, first, first), 0);
    EXPECT_EQ(pgser(6, first, first + 4096), 0);
    EXPECT_EQ(peek32(first + 4096), 0u);
}

// ---- Linkage-stack services.

TEST_F(ConsoleServiceTest, ProgramCheckEntryStackedRegistersAndEndFromTheStack) {
    add_pages(0x20000, 0x2000, 0x00);
    make_lstack_current(build_lstack_section(0x20000, 2048));
    uint64_t descriptor_before = cpu.cr[15];
    for (int r = 0; r < 16; r++) cpu.gr[r] = uint64_t(0x10 + r) << 32 | uint64_t(r);
    // A page-translation exception (17) of a 4-byte instruction.
    poke(LC_PROGRAM_ID, {0, 0x04, 0x00, 0x11});
    poke(LC_EXCEPTION_ACCESS_ID, {0x05});
    poke64(LC_TRANSLATION_EXCEPTION_ID, 0x7654000);
    poke(LC_OLD_PSW + 16 * PSW_CLASS_PROGRAM, {0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x30, 0x00});
    uint8_t bytes[6] = {0xE5, 0x03, 0x45, 0x60, 0xE2, 255};  // kind 2; GR4, GR5, GR6 receive results
    ASSERT_EQ(call_bytes(bytes), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    uint64_t entry = uint32_t(cpu.gr[5]);
    EXPECT_EQ(uint32_t(cpu.gr[4]), uint32_t(descriptor_before));
    EXPECT_EQ(entry, cpu.cr[15] - lstack_descriptor_offset);
    EXPECT_EQ(uint32_t(cpu.gr[6]), entry + 136);
    EXPECT_EQ(peek32(entry + 144), 0x05040011u);  // access id in the first byte
    EXPECT_EQ(peek64(entry + 152), 0x7654000u);   // translation-exception address
    EXPECT_EQ(peek64(entry + 168), 0x3004u);      // past the instruction
    EXPECT_EQ(peek32(entry + lstack_pc_number_offset), 0xFFFD7u);

    // High halves of GR14, 15, 0, 1 as stacked.
    cpu.gr[9] = BUFFER;
    ASSERT_EQ(call(242, 9, 14, 1), 0);
    EXPECT_EQ(peek32(BUFFER), 0x1Eu);
    EXPECT_EQ(peek32(BUFFER + 4), 0x1Fu);
    EXPECT_EQ(peek32(BUFFER + 8), 0x10u);
    EXPECT_EQ(peek32(BUFFER + 12), 0x11u);
    // Low halves changed through the entry: the END from the stack then sees GR15 = 7.
    poke32(BUFFER, 7);
    ASSERT_EQ(call(245, 9, 15, 15), 0);
    cpu.gr[15] = 0;
    EXPECT_EQ(end(0x10), EXC_END_RUN);
    EXPECT_EQ(cpu.cr[15], descriptor_before);
    EXPECT_EQ(cpu.gr[3], uint64_t(0x13) << 32 | 3);
    EXPECT_EQ(cpu.psw.address, 0x3004u);
    EXPECT_EQ(console().substr(0, 8), "END: 7 0");
    // Nothing stacked any more: END from the stack is an operation exception.
    EXPECT_EQ(end(0x10), EXC_OPERATION);
}

TEST_F(StorageServiceTest, MemoryObjectsThroughTheParameterList) {
    std::vector<uint8_t> list(88, 0);
    list[1] = 1;   // get storage
    list[15] = 2;  // 2 MB
    poke(BUFFER, list);
    cpu.gr[0] = 0;
    cpu.gr[1] = BUFFER;
    ASSERT_EQ(call(10, 0, 0, 0), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    EXPECT_EQ(cpu.gr[15], 0u);
    uint64_t origin = peek64(BUFFER + 40);
    EXPECT_GE(origin, 0x100000000ull);
    EXPECT_NE(find_page(origin + 0x1FF000), nullptr);
    // Detach it; a second detach fails with a reason; an unknown request is 0x4F00.
    list[1] = 3;
    poke(BUFFER, list);
    poke64(BUFFER + 56, origin);
    ASSERT_EQ(call(10, 0, 0, 0), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    EXPECT_EQ(find_page(origin), nullptr);
    ASSERT_EQ(call(10, 0, 0, 0), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_NE(cpu.gr[15], 0u);
    list[1] = 2;
    poke(BUFFER, list);
    ASSERT_EQ(call(10, 0, 0, 0), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(cpu.gr[15], 0x4F00u);
}

}  // namespace

namespace {

// SIGNAL PROCESSOR order 7 on the operator-command ring (empty without the debugger).
TEST_F(HostServiceTest, SignalProcessorOrder7) {
    load(0x1000, "AE24 0007");  // SIGP 2,4,7 (parameter list at GR3)
    auto sigp = [](uint32_t code, uint32_t request, uint32_t slot) {
        poke32(PATH, code);
        poke32(PATH + 4, request);
        poke32(PATH + 8, slot);
        poke32(PATH + 12, BUFFER);
        cpu.gr[3] = PATH;
        cpu.gr[4] = 0;
        cpu.gr[2] = 0x55;
        set_psw(0x1000);
        run(1);
        return cpu.psw.cc;
    };
    EXPECT_EQ(sigp(17, 3, 5), 2);  // an empty slot
    EXPECT_EQ(cpu.gr[2], 0x55u);
    EXPECT_EQ(sigp(17, 2, 5), 1);    // freed
    EXPECT_EQ(sigp(17, 3, 600), 0);  // beyond the ring: ignored
    EXPECT_EQ(sigp(17, 1, 5), 0);
    EXPECT_EQ(sigp(25, 3, 5), 0);
    // Another CPU address or order is an operation exception; the problem state a privileged one.
    cpu.gr[4] = 1;
    set_psw(0x1000);
    run(1);
    EXPECT_EQ(program_code(), EXC_OPERATION);
    cpu.gr[4] = 0;
    run_ctl.run_state = RUN_RUNNING;
    set_psw(0x1000, AMODE_31, 0, PSW_PROBLEM_STATE);
    run(1);
    EXPECT_EQ(program_code(), EXC_PRIVILEGED_OPERATION);
}

}  // namespace

// ---- Program fetch, TIME, remove and rename, terminal lines and the storage trace.

namespace {

std::string module_path(const char *name) { return std::string(MODULE_DIR) + "/" + name + ".mod"; }

// The machine as zem2 has it after start-up: the two low areas, so that modules land above them.
class ProgramFetchTest : public HostServiceTest {
protected:
    // LOAD (service 8) of the open file with the options, the request record at BUFFER.
    interpreter_exception_code load(uint32_t file, uint32_t options) {
        cpu.gr[9] = BUFFER;
        cpu.gr[2] = file;
        cpu.gr[3] = options;
        testing::internal::CaptureStderr();
        interpreter_exception_code code = call(8, 9, 2, 3);
        messages = testing::internal::GetCapturedStderr();
        return code;
    }
    // A request record naming the module, with the extent-list address at +20 and flags at +26.
    void request_record(uint32_t extent_list, uint8_t flags) {
        std::vector<uint8_t> record(40, 0);
        std::vector<uint8_t> name = ebcdic("ANYMOD  ");
        std::copy(name.begin(), name.end(), record.begin() + 8);
        record[20] = uint8_t(extent_list >> 24);
        record[21] = uint8_t(extent_list >> 16);
        record[22] = uint8_t(extent_list >> 8);
        record[23] = uint8_t(extent_list);
        record[26] = flags;
        poke(BUFFER, record);
    }
    std::string messages;
};

TEST_F(ProgramFetchTest, LoadFillsTheRegistersAndTheRequestRecord) {
    uint32_t file = open(module_path("anymod"), 0x02);
    request_record(PATH, 0);
    ASSERT_EQ(load(file, 0x04 | 0x01), 0) << messages;
    ASSERT_EQ(cpu.psw.cc, 0) << messages;
    addr_t address = addr_t(cpu.gr[0]);
    EXPECT_NE(address, 0u);
    EXPECT_EQ(cpu.gr[1], address);  // entry point: the module's start
    EXPECT_EQ(cpu.gr[15], 32u);
    // AMODE any counts as 0; key/subpool code 0x20; flag A.
    EXPECT_EQ(cpu.gr[14], 0x00012000u);
    // Option 0x01 with code bit 0x20: key 0, subpool 252.
    EXPECT_EQ(get_storage_key(address, 0), 0x00);
    EXPECT_EQ(get_page_subpool(address), 252u);
    EXPECT_EQ(peek32(BUFFER + 16), address | 0x80000000u);
    EXPECT_EQ(peek8(BUFFER + 28), 0x01 | 0x20);  // no flag B; code bit 0x20
    EXPECT_EQ(peek8(BUFFER + 29), 0x08);         // AMODE any
    EXPECT_EQ(peek8(BUFFER + 30), 0x00);
    // The extent list: its length, one extent, the last length marked, the address.
    EXPECT_EQ(peek32(PATH), 16u);
    EXPECT_EQ(peek32(PATH + 4), 1u);
    EXPECT_EQ(peek32(PATH + 8), 32u | 0x80000000u);
    EXPECT_EQ(peek32(PATH + 12), address);

    // A 40-byte record takes length and load address instead.
    std::rewind(host_file_stream(file));
    request_record(0, 0x08);
    poke32(PATH, 0xEEEEEEEE);
    ASSERT_EQ(load(file, 0x04), 0);
    ASSERT_EQ(cpu.psw.cc, 0);
    addr_t second = addr_t(cpu.gr[0]);
    EXPECT_NE(second, address);
    EXPECT_EQ(peek32(BUFFER + 32), 32u);
    EXPECT_EQ(peek32(BUFFER + 36), second);
    EXPECT_EQ(peek8(BUFFER + 29), 0x08);
    EXPECT_EQ(peek32(PATH), 0xEEEEEEEEu);  // no extent list for this form

    // At an address whose pages exist: GR14 0.
    add_pages(0x300000, 0x1000);
    ASSERT_EQ(load(file, 0x300000), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    EXPECT_EQ(cpu.gr[0], 0x300000u);
    EXPECT_EQ(cpu.gr[1], 0x300000u);
    EXPECT_EQ(cpu.gr[14], 0u);
    EXPECT_EQ(peek32(0x300000), 0x0DC058F0u);
}

TEST_F(ProgramFetchTest, LoadFailures) {
    ASSERT_EQ(load(77, 0), 0);  // no such file
    EXPECT_EQ(cpu.psw.cc, 1);
    std::ofstream(dir + "/text") << "not a module";
    uint32_t text = open(dir + "/text", 0x02);
    ASSERT_EQ(load(text, 0), 0);
    EXPECT_EQ(cpu.psw.cc, 2);
    EXPECT_EQ(cpu.gr[1], 1u);  // the loader's reason code
    EXPECT_EQ(messages, "Error: Can't load program - invalid header.\n");
    // A descriptor is no stream: nothing to load from.
    uint32_t descriptor = open(module_path("anymod"), 0x82);
    ASSERT_EQ(load(descriptor, 0), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
    // A request record outside storage is a program interruption.
    uint32_t file = open(module_path("anymod"), 0x02);
    cpu.gr[9] = 0x7F000000;
    cpu.gr[2] = file;
    cpu.gr[3] = 0x04;
    EXPECT_EQ(call(8, 9, 2, 3), EXC_PAGE_TRANSLATION);
}

TEST_F(ProgramFetchTest, DeleteKeepsTheStorageAndAnswersByAddress) {
    uint32_t file = open(module_path("anymod"), 0x02);
    ASSERT_EQ(load(file, 0), 0);
    ASSERT_EQ(cpu.psw.cc, 0);
    addr_t address = addr_t(cpu.gr[0]);
    cpu.gr[2] = address;
    cpu.psw.cc = 3;
    ASSERT_EQ(call(9, 0, 2, 0), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    EXPECT_EQ(peek32(address), 0x0DC058F0u);  // the module's storage is not released
    cpu.gr[2] = 0;
    ASSERT_EQ(call(9, 0, 2, 0), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
}

TEST_F(ProgramFetchTest, BldlStoresTheDirectoryEntryAfter13Bytes) {
    poke(BUFFER, std::vector<uint8_t>(64, 0xAA));
    uint32_t file = open(module_path("auth2"), 0x02);
    auto bldl = [&](uint32_t length) {
        cpu.gr[9] = BUFFER;
        cpu.gr[2] = file;
        cpu.gr[3] = length;
        EXPECT_EQ(call(18, 9, 2, 3), 0);
        return cpu.psw.cc;
    };
    EXPECT_EQ(bldl(13 + 40), 0);
    const std::vector<uint8_t> entry = {12,   0, 0, 0, 0, 0, 0,    0,    0,    0xDA, 0xEE, 0, 0,
                                        0x20, 0, 0, 0, 0, 0, 0xAC, 0x12, 0x80, 1,    2,    0};
    EXPECT_EQ(peek(BUFFER, 13), std::vector<uint8_t>(13, 0xAA));  // the caller's part
    EXPECT_EQ(peek(BUFFER + 13, 25), entry);
    EXPECT_EQ(peek8(BUFFER + 13 + 25), 0xAA);
    // A buffer of 14 bytes takes one byte of the entry; 13 is too short.
    poke(BUFFER, std::vector<uint8_t>(64, 0xAA));
    EXPECT_EQ(bldl(14), 0);
    EXPECT_EQ(peek8(BUFFER + 13), 12);
    EXPECT_EQ(peek8(BUFFER + 14), 0xAA);
    EXPECT_EQ(bldl(13), 1);
    std::ofstream(dir + "/text") << "not a module";
    file = open(dir + "/text", 0x02);
    testing::internal::CaptureStderr();
    EXPECT_EQ(bldl(40), 2);
    testing::internal::GetCapturedStderr();
    file = 99;
    EXPECT_EQ(bldl(40), 1);
}

// 2026-02-14 14:03:07.25 UTC.
int fixed_clock(int64_t *seconds, int64_t *microseconds) {
    *seconds = 1771077787;
    *microseconds = 250000;
    return 0;
}

TEST_F(HostServiceTest, TimeStoresTimeAndDateAtTheOperand) {
    clock_set_source(fixed_clock);
    poke(BUFFER, std::vector<uint8_t>(16, 0xAA));
    cpu.gr[9] = BUFFER - 0x100;
    cpu.gr[2] = 0x0381;  // UTC, date as YYYYMMDD, time in hundredths
    ASSERT_EQ(call_at(11, 9, 0x100, 2, 0), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    EXPECT_EQ(peek32(BUFFER), 5058725u);
    EXPECT_EQ(peek32(BUFFER + 4), 0u);
    EXPECT_EQ(peek32(BUFFER + 8), 0x20260214u);
    EXPECT_EQ(peek8(BUFFER + 12), 0xAA);
    cpu.gr[2] = 0x0010;
    EXPECT_EQ(call_at(11, 9, 0x100, 2, 0), EXC_OPERATION);
    cpu.gr[2] = 0x0381;
    cpu.gr[9] = 0x7F000000;
    EXPECT_EQ(call_at(11, 9, 0, 2, 0), EXC_PAGE_TRANSLATION);
}

TEST_F(HostServiceTest, RemoveAndRename) {
    auto path_at = [](addr_t address, const std::string &path) {
        std::vector<uint8_t> text = ebcdic(path);
        text.push_back(0);
        poke(address, text);
    };
    std::ofstream(dir + "/old") << "data";
    path_at(PATH, dir + "/old");
    path_at(PATH + 0x800, dir + "/new");
    cpu.gr[9] = PATH;
    cpu.gr[2] = PATH + 0x800;
    cpu.gr[3] = 0x5555;
    ASSERT_EQ(call(30, 9, 2, 3), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    EXPECT_EQ(cpu.gr[3], 0x5555u);  // unchanged on success
    EXPECT_FALSE(std::filesystem::exists(dir + "/old"));
    EXPECT_EQ(read_file(dir + "/new"), "data");
    // Renaming what is gone fails with its error text.
    ASSERT_EQ(call(30, 9, 2, 3), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(error_text(3).first, 129);  // ENOENT

    path_at(PATH, dir + "/new");
    cpu.gr[3] = 0x5555;
    ASSERT_EQ(call(29, 9, 0, 3), 0);
    EXPECT_EQ(cpu.psw.cc, 0);
    EXPECT_EQ(cpu.gr[3], 0x5555u);
    EXPECT_FALSE(std::filesystem::exists(dir + "/new"));
    ASSERT_EQ(call(29, 9, 0, 3), 0);
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(error_text(3).first, 129);
    // A path outside storage is a program interruption.
    cpu.gr[9] = 0x7F000000;
    EXPECT_EQ(call(29, 9, 0, 3), EXC_PAGE_TRANSLATION);
}

TEST_F(HostServiceTest, MemberListKeyFollowsSystemDebug) {
    std::ofstream(dir + "/ABC.pgm") << "x";
    std::vector<uint8_t> prefix = ebcdic(dir + "/");
    prefix.push_back(0);
    std::vector<uint8_t> suffix = ebcdic(".pgm");
    suffix.push_back(0);
    poke(PATH, prefix);
    poke(PATH + 0x800, suffix);
    for (uint32_t system_debug : {0u, 1u}) {
        run_ctl.system_debug = system_debug;
        cpu.gr[4] = PATH;
        cpu.gr[5] = PATH + 0x800;
        cpu.gr[1] = 0;
        ASSERT_EQ(call(122, 1, 4, 5), 0);
        ASSERT_EQ(cpu.psw.cc, 0);
        addr_t list = addr_t(cpu.gr[4]);
        EXPECT_EQ(get_storage_key(list, 0), system_debug ? 0x08 : 0x0A);
        EXPECT_EQ(get_page_subpool(list), 231u);
    }
}

TEST_F(ConsoleServiceTest, TerminalLinesStayOffTheConsoleStream) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(line(ebcdic("TO THE TERMINAL"), 4), 0);
    EXPECT_EQ(line(ebcdic("TO THE OPERATOR"), 0x103), 0);  // kinds 0-3 take the marker
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "TO THE TERMINAL\n");
    EXPECT_EQ(console(), "WTO:*TO THE OPERATOR\n");
    // A text that cannot be fetched writes nothing.
    cpu.gr[9] = 0x7F000000;
    cpu.gr[2] = 10;
    cpu.gr[3] = 3;
    EXPECT_EQ(call(35, 9, 2, 3), EXC_PAGE_TRANSLATION);
    EXPECT_EQ(console(), "WTO:*TO THE OPERATOR\n");
}

TEST_F(StorageServiceTest, StorageTraceLines) {
    run_ctl.storage_trace = 1;
    testing::internal::CaptureStdout();
    ASSERT_EQ(request(0x00000000, 100, 0), 0);
    addr_t area = addr_t(cpu.gr[1]);
    ASSERT_EQ(request(0x00000001, 100, area), 0);
    ASSERT_EQ(request(0x00040000, 16, 0), 0);  // a system request: not traced without -K
    cpu.ar[15] = cpu.ar[0] = cpu.ar[1] = 0;
    ASSERT_EQ(request(0x000B0000, 0x7FFFFFF0, 0), 0);  // too much: the failure report
    run_ctl.system_debug = 1;
    ASSERT_EQ(request(0x00040000, 16, 0), 0);  // -K: traced, with the key byte
    std::string out = testing::internal::GetCapturedStdout();
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "Storage at %08X for  104 bytes in subpool 0 allocated\n"
                  "Storage at %08X for  104 bytes in subpool 0 released\n"
                  "Storage allocation failed; ABEND S878-10\n"
                  "GR15: 00000000  GR0: 7FFFFFF0  GR1: 00000000\n"
                  "AR15: 00000000  AR0: 00000000  AR1: 00000000\n"
                  "Storage at %08X for   16 bytes in subpool 0/88 allocated\n",
                  uint32_t(area), uint32_t(area), uint32_t(cpu.gr[1]));
    EXPECT_EQ(out, expected);

    // Memory objects are traced in megabytes.
    run_ctl.system_debug = 0;
    testing::internal::CaptureStdout();
    std::vector<uint8_t> list(88, 0);
    list[1] = 1;
    list[15] = 2;
    poke(BUFFER, list);
    cpu.gr[0] = 0;
    cpu.gr[1] = BUFFER;
    ASSERT_EQ(call(10, 0, 0, 0), 0);
    std::snprintf(expected, sizeof expected, "Storage at %08llX for 2 Megabytes allocated\n",
                  static_cast<unsigned long long>(peek64(BUFFER + 40)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

}  // namespace
