// Hostile lengths and counts from the nucleus and its modules: one row each, every one ending in a
// clear result (a refusal, a program interruption, an unanswered request, a failing GETMAIN)
// within a time bound and a bound on the host memory it may take.
#include "emulator/cpu/memory_objects.h"
#include "emulator/system/host_files.h"
#include "emulator/system/loader.h"
#include "emulator/system/system_init.h"
#include "runtime/big_endian.h"
#include "testkit/process/process.h"
#include "tests/emulator/system/service_fixture.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Resident and peak resident memory of this process in KB, from /proc/self/status.
uint64_t status_kb(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
    return 0;
}

// Runs the action and returns how far the peak resident memory rose above the resident memory
// before it, in MB. The peak is reset first (where the kernel lets a process do that); otherwise
// the current resident memory afterwards stands for it.
uint64_t peak_growth_mb(const std::function<void()> &action) {
    bool reset = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5");
    uint64_t before = status_kb("VmRSS:");
    action();
    uint64_t after = reset ? status_kb("VmHWM:") : status_kb("VmRSS:");
    return after > before ? (after - before) / 1024 : 0;
}

class HostileValueTest : public HostServiceTest {
protected:
    // Assembles a guest module from its source with extra assembler and module-writer options.
    void assemble(const std::string &source, const std::string &module, std::vector<std::string> as_options,
                  std::vector<std::string> options) {
        as_options.insert(as_options.begin(), {S390_AS_PATH, "-m31"});
        as_options.insert(as_options.end(), {"-o", module + ".o", source});
        ASSERT_EQ(testkit::run_command({.args = as_options}).wait_status, 0) << source;
        options.insert(options.begin(), ELF2MOD_PATH);
        options.insert(options.end(), {"-o", module, module + ".o"});
        ASSERT_EQ(testkit::run_command({.args = options}).wait_status, 0) << module;
    }
    // Writes an SWA file whose nucleus is the hostile request nucleus assembled with the symbols
    // given, named after the SWA file.
    void prepare_start_up(const std::string &name, const std::vector<std::string> &symbols) {
        assemble(std::string(MODULE_SOURCE_DIR) + "/hostreq.s", dir + "/" + name + ".nuc", symbols,
                 {"-f", "1", "-e", "HOSTREQ", "-a", "31", "-k", "0x20"});
        if (!std::filesystem::exists(dir + "/vosnipcb.nuc"))
            assemble(std::string(NUCLEUS_SOURCE_DIR) + "/vosnipcb.s", dir + "/vosnipcb.nuc", {},
                     {"-f", "1", "-e", "NUCDATA", "-a", "31", "-k", "0x20"});
        std::ofstream(dir + "/" + name + ".txt") << "group INIT\nNUCPROG C " + dir + "/" + name + ".nuc\nNUCDATA C " +
                                                        dir +
                                                        "/vosnipcb.nuc\nNUM N 7\nBYT B 0102\nend\n"
                                                        "group STEP001\nPGM C HELLO\nend\n";
        ASSERT_EQ(testkit::run_command({.args = {SWAMAKE_PATH, dir + "/" + name + ".txt", dir + "/" + name + ".swa"}})
                      .wait_status,
                  0);
    }
    // System initialisation from an SWA file that prepare_start_up wrote.
    void start_up(const std::string &name) { init_system((dir + "/" + name + ".swa").c_str(), "STEP001"); }
    // The nucleus's 16-byte area of the requests, found through the table in its header.
    std::vector<uint8_t> nucleus_area() {
        addr_t entry = addr_t(cpu.psw.address - 16);
        addr_t table = peek32(entry + 12);
        return peek(peek32(table + 4 + 8), 16);  // the first request's area
    }
};

struct HostileRow {
    const char *what;
    std::function<void()> action;
};

TEST_F(HostileValueTest, ClearResultsWithinTimeAndMemory) {
    prepare_start_up("areas", {});
    prepare_start_up("count", {"--defsym", "COUNT=0xFFFFFFFF"});
    const HostileRow rows[] = {
        {"a module whose entry point lies outside it is refused",
         [] {
             std::ifstream in(std::string(MODULE_DIR) + "/objmod0.mod", std::ios::binary);
             std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
             store_be32(bytes.data() + 32, 0x1000);  // entry offset; the module is 32 bytes
             std::FILE *file = std::tmpfile();
             std::fwrite(bytes.data(), 1, bytes.size(), file);
             std::rewind(file);
             uint64_t entry = 0;
             testing::internal::CaptureStderr();
             EXPECT_EQ(
                 load_module(file, &entry, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
             EXPECT_EQ(testing::internal::GetCapturedStderr(),
                       "Error: Invalid entry point in module.\nError: Can't get module information.\n");
             EXPECT_EQ(entry, 1u);
             std::fclose(file);
         }},
        {"a page-request range count of X'FFFFFFFF' ends at the first unreadable range",
         [this] {
             std::vector<uint8_t> list(88, 0);
             list[1] = 1;  // get 1 MB
             list[15] = 1;
             poke(BUFFER, list);
             cpu.gr[0] = 0;
             cpu.gr[1] = BUFFER;
             ASSERT_EQ(call(10, 0, 0, 0), 0);
             uint64_t origin = peek64(BUFFER + 40);
             poke32(addr_t(origin), 0x12345678);
             // Discard requests for the object's first page, the list running off the user pages.
             for (addr_t at = WORK + 0x3000; at < WORK + 0x4000; at += 16) {
                 poke64(at, origin);
                 poke64(at + 8, 1);
             }
             list[1] = 7;
             store_be64(list.data() + 48, WORK + 0x3000);
             store_be32(list.data() + 76, 0xFFFFFFFF);
             poke(BUFFER, list);
             EXPECT_EQ(call(10, 0, 0, 0), EXC_PAGE_TRANSLATION);
             EXPECT_EQ(peek32(addr_t(origin)), 0x12345678u);  // nothing was discarded
         }},
        {"memory objects with huge guard areas end where the address space for them ends",
         [this] {
             std::vector<uint8_t> list(88, 0);
             list[1] = 1;
             cpu.gr[0] = 0;
             cpu.gr[1] = BUFFER;
             auto get = [&](uint32_t guard) {
                 store_be64(list.data() + 8, uint64_t(guard) + 1);  // one usable megabyte
                 store_be32(list.data() + 64, guard);
                 poke(BUFFER, list);
                 EXPECT_EQ(call(10, 0, 0, 0), 0);
                 return cpu.psw.cc;
             };
             EXPECT_EQ(get(0xFFFFFFFF), 1);
             EXPECT_EQ(cpu.gr[15], 0x1700u);
             int objects = 0;
             while (objects < 100 && get(0x10000000) == 0) objects++;  // 256 TB each
             EXPECT_EQ(objects, 3);
             EXPECT_EQ(cpu.gr[15], 0x1700u);
         }},
        {"a text-mode read of X'7FFFFFF0' bytes is a program interruption that reads nothing",
         [this] {
             std::ofstream(dir + "/lines.txt") << "ABC\nDEF\n";
             uint32_t file = open(dir + "/lines.txt", 0x02);
             cpu.gr[2] = file;
             ASSERT_EQ(call(103, 0, 2, 0), 0);
             uint32_t count = 0;
             cpu.gr[9] = BUFFER;
             cpu.gr[2] = file;
             cpu.gr[3] = 0x7FFFFFF0;
             EXPECT_EQ(call(4, 9, 2, 3), EXC_PAGE_TRANSLATION);
             EXPECT_EQ(read(file, 8, &count), 0);
             EXPECT_EQ(ascii(peek(BUFFER, 8)), "ABC     ");  // the line is still there
         }},
        {"start-up areas of X'7FFFFFF0' bytes leave the requests unanswered",
         [this] {
             start_up("areas");
             EXPECT_EQ(nucleus_area(), std::vector<uint8_t>(16, 0xEE));
         }},
        {"a 128 KB write whose second half cannot be fetched writes nothing",
         [this] {
             add_pages(LARGE, 0x10000);
             uint32_t file = open(dir + "/out.bin", 0x91);
             cpu.gr[9] = LARGE;
             cpu.gr[2] = file;
             cpu.gr[3] = 0x20000;
             EXPECT_EQ(call(5, 9, 2, 3), EXC_PAGE_TRANSLATION);
             EXPECT_EQ(cpu.psw.translation_exception_address, LARGE + 0x10000);
             cpu.gr[2] = file;
             ASSERT_EQ(call(20, 0, 2, 3), 0);
             EXPECT_EQ(std::filesystem::file_size(dir + "/out.bin"), 0u);
         }},
        {"a start-up request table count of X'FFFFFFFF' ends at the first entry outside storage",
         [this] {
             start_up("count");
             EXPECT_EQ(nucleus_area(), std::vector<uint8_t>(16, 0xEE));
         }},
        {"millions of 8-byte GETMAINs cost host memory in proportion to the storage",
         [] {
             uint32_t address, areas = 0;
             while (getmain_storage(0, 8, 8, 0x80, 0, &address)) areas++;
             EXPECT_GT(areas, 1800000u);  // below 16 MB, until the region is full
             // 16 host bytes for each area, one page block for each 4 KB obtained.
             EXPECT_EQ(storage_manager.below.next_free, 0x00FFF000u);
         }},
    };
    for (const HostileRow &row : rows) {
        SCOPED_TRACE(row.what);
        // CPU time, so that a busy machine does not make a row look slow.
        std::clock_t start = std::clock();
        uint64_t growth = peak_growth_mb(row.action);
        double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
        EXPECT_LT(seconds, 20.0);
        // Emulated storage of 16 MB at most in any row, its pages and their bookkeeping.
        EXPECT_LT(growth, 80u);
    }
}

using HostileValueDeathTest = HostileValueTest;

// A nucleus whose PSW block lies outside storage would start on new PSWs of zeros and loop
// through program interruptions: start-up refuses it.
TEST_F(HostileValueDeathTest, NucleusPswBlockOutsideStorageIsFatal) {
    prepare_start_up("nopsws", {"--defsym", "NOPSWS=1"});
    EXPECT_EXIT(start_up("nopsws"), testing::ExitedWithCode(16),
                "Fatal error: Invalid nucleus program header in .*/nopsws.nuc");
}

}  // namespace
