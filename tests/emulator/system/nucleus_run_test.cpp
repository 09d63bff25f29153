// End-to-end runs of the emulator under the stand-in nucleus: SWA files from swamake, the nucleus
// and guest programs assembled from their sources, the console lines and the exit status checked.
// The step ends are checked with zem2, zem1 and zem0: the nucleus's 16-byte and 8-byte PSW paths.
#include "runtime/big_endian.h"
#include "runtime/module_checks.h"
#include "testkit/process/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string nucleus_source = std::string(NUCLEUS_SOURCE_DIR) + "/";

struct Outcome {
    int status;
    std::string console;
    std::string errors;
};

std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class NucleusRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/zemnucXXXXXX";
        dir = mkdtemp(pattern);
        std::filesystem::create_directory(dir + "/lib");
        assemble(nucleus_source + "vosnip.s", dir + "/vosnip.nuc",
                 {"-f", "1", "-e", "NUCLEUS", "-a", "31", "-k", "0x20"});
        assemble(nucleus_source + "vosnipcb.s", dir + "/vosnipcb.nuc",
                 {"-f", "1", "-e", "NUCDATA", "-a", "31", "-k", "0x20"});
        assemble(std::string(MODULE_SOURCE_DIR) + "/hello.s", dir + "/lib/hello.pgm",
                 {"-f", "1", "-e", "HELLO", "-a", "31"});
        assemble(std::string(MODULE_SOURCE_DIR) + "/probe.s", dir + "/lib/probe.pgm",
                 {"-f", "1", "-e", "PROBE", "-a", "24"});
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir); }

    static void assemble(const std::string &source, const std::string &module, std::vector<std::string> options) {
        std::string object = module + ".o";
        ASSERT_EQ(testkit::run_command({.args = {S390_AS_PATH, "-m31", "-o", object, source}}).wait_status, 0)
            << source;
        options.insert(options.begin(), ELF2MOD_PATH);
        options.insert(options.end(), {"-o", module, object});
        ASSERT_EQ(testkit::run_command({.args = options}).wait_status, 0) << module;
    }

    // Runs one step: the program, its PARM text (none when null) and extra INIT lines, in the
    // emulator given.
    static Outcome run_step(const std::string &program, const char *parm, const std::string &init_extra = "",
                            const std::string &emulator = ZEM2_PATH) {
        std::string description = "group INIT\nNUCPROG C " + dir + "/vosnip.nuc\nNUCDATA C " + dir +
                                  "/vosnipcb.nuc\nDDS N 0\nLPACOUNT N 1\nLNKCOUNT N 1\n"
                                  "PDSPATH C " +
                                  dir + "/nolpa/\\0.lpa\\0" + dir +
                                  "/lib/\\0.pgm\\0\n"
                                  "PDSPARM B 0B0B\n" +
                                  init_extra + "end\ngroup STEP001\nPGM C " + program + "\n";
        if (parm) description += std::string("PARM C ") + parm + "\n";
        description += "DDS N 0\nDD1 N 1\nend\n";
        std::ofstream(dir + "/job.txt") << description;
        EXPECT_EQ(testkit::run_command({.args = {SWAMAKE_PATH, dir + "/job.txt", dir + "/job.swa"}}).wait_status, 0);
        // A run that never ends is cut off (status 124) rather than hanging the tests.
        testkit::CommandResult run = testkit::run_command(
            {.args = {"timeout", "60", emulator, "-w", "3", "-a", "STEP001", "-B", "-k", "job.swa"},
             .dir = dir,
             .files = {{3, "console"}, {2, "errors"}}});
        return {run.exit_code(), read_file(dir + "/console"), read_file(dir + "/errors")};
    }

    static std::string dir;
};

std::string NucleusRun::dir;

// "END: " line without its counts, and whether the three counts follow.
std::string end_code(const std::string &console) {
    size_t at = console.rfind("END: ");
    if (at == std::string::npos) return "";
    std::string line = console.substr(at + 5);
    std::istringstream words(line);
    std::string code;
    unsigned long long a, b, c;
    if (!(words >> code >> a >> b >> c)) return "no counts: " + line;
    return code;
}

// The step-end tests run in each emulator (the parameter is its level, not its path, so that
// the tests' names do not change with the build folder).
class NucleusRunAtLevel : public NucleusRun, public ::testing::WithParamInterface<char> {
protected:
    static Outcome run_step(const std::string &program, const char *parm) {
        const char *const emulators[] = {ZEM0_PATH, ZEM1_PATH, ZEM2_PATH};
        return NucleusRun::run_step(program, parm, "", emulators[GetParam() - '0']);
    }
};

INSTANTIATE_TEST_SUITE_P(Levels, NucleusRunAtLevel, ::testing::Values('2', '1', '0'),
                         [](const ::testing::TestParamInfo<char> &info) { return std::string("Level") + info.param; });

TEST_P(NucleusRunAtLevel, HelloWorldEndsWithItsReturnCode) {
    Outcome o = run_step("HELLO", nullptr);
    EXPECT_EQ(o.status, 4) << o.errors;
    EXPECT_EQ(o.console.rfind("WTO: HELLO WORLD\nEND: 4 ", 0), 0u) << o.console;
    EXPECT_EQ(end_code(o.console), "4");
    EXPECT_EQ(o.console.back(), '\n');
}

TEST_P(NucleusRunAtLevel, StepEndsByProgramChecksAbendsAndMissingPrograms) {
    struct Case {
        const char *program;
        const char *parm;
        const char *end;
    } cases[] = {
        {"NOSUCH", nullptr, "S806-4"},  // not in any link-list library
        {"PROBE", "C", "S0C4-4"},       // store into low core in problem state
        {"PROBE", "X", "S0C1-1"},       // X'0000'
        {"PROBE", "A", "U064-0"},       // ABEND 100
        {"PROBE", "B", "S0C4-16"},      // WTO of a text outside storage: the program's fault
    };
    for (const Case &c : cases) {
        Outcome o = run_step(c.program, c.parm);
        EXPECT_EQ(o.status, 255) << c.end;
        EXPECT_EQ(end_code(o.console), c.end) << o.console << o.errors;
    }
}

TEST_P(NucleusRunAtLevel, ParmTextReachesTheProgram) {
    Outcome o = run_step("PROBE", "WELCOME, 24-BIT");
    EXPECT_EQ(o.status, 0) << o.errors;
    EXPECT_EQ(o.console.rfind("WTO: WELCOME, 24-BIT\nEND: 0 ", 0), 0u) << o.console;
    Outcome none = run_step("PROBE", nullptr);
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(end_code(none.console), "0");
}

// A nucleus whose entry point lies outside the module is refused before anything runs (it
// once started on new PSWs of zeros and looped through program interruptions for ever).
TEST_F(NucleusRun, NucleusWithEntryOutsideTheModuleIsFatal) {
    std::ifstream in(dir + "/vosnip.nuc", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    ASSERT_GT(bytes.size(), 44u);
    std::filesystem::rename(dir + "/vosnip.nuc", dir + "/vosnip.keep");
    store_be32(bytes.data() + 32, 0x100000);  // 1 MB into a module of a few KB
    store_be32(bytes.data() + 36, module_crc(bytes.data(), 36));
    std::ofstream(dir + "/vosnip.nuc", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    Outcome o = run_step("HELLO", nullptr);
    std::filesystem::rename(dir + "/vosnip.keep", dir + "/vosnip.nuc");
    EXPECT_EQ(o.status, 16);
    EXPECT_EQ(o.console, "");
    EXPECT_NE(o.errors.find("Error: Invalid entry point in module.\n"), std::string::npos) << o.errors;
    EXPECT_NE(o.errors.find("Fatal error: Can't load " + dir + "/vosnip.nuc: RC=1"), std::string::npos) << o.errors;
}

TEST_F(NucleusRun, MissingNucleusIsFatalWithoutConsoleLine) {
    Outcome o = run_step("HELLO", nullptr, "");
    ASSERT_EQ(o.status, 4);
    std::filesystem::rename(dir + "/vosnipcb.nuc", dir + "/vosnipcb.keep");
    Outcome missing = run_step("HELLO", nullptr);
    std::filesystem::rename(dir + "/vosnipcb.keep", dir + "/vosnipcb.nuc");
    EXPECT_EQ(missing.status, 16);
    EXPECT_EQ(missing.console, "");
    EXPECT_NE(missing.errors.find("Fatal error: Can't open " + dir + "/vosnipcb.nuc: No such file or directory"),
              std::string::npos)
        << missing.errors;
}

}  // namespace
