// The module writer refuses what a load module cannot express.
#include "testkit/process/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The program's standard output and error together.
std::string run(const std::vector<std::string> &args, int &status) {
    // Merging error output into the captured output lets a caller search one string for a message,
    // whichever stream carried it.
    testkit::CommandResult result = testkit::run_command({.args = args, .capture_out = true, .err_to_out = true});
    status = result.exit_code();
    return result.out;
}

TEST(ModuleWriter, RefusesRelocationsItCannotExpress) {
    char pattern[] = "/tmp/modwriterXXXXXX";
    // mkdtemp replaces the X characters in pattern itself, which is why pattern is a writable
    // array and not a literal.
    std::string dir = mkdtemp(pattern);
    struct Case {
        const char *source;
        const char *message;
    };
    const Case cases[] = {
        {"badreloc.s", "cannot be expressed"},
        {"pcrel.s", "relocation type"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        int status;
        run({S390_AS_PATH, "-m31", "-o", dir + "/x.o", std::string(MODULE_SOURCE_DIR) + "/" + c.source}, status);
        // Assembly has to succeed first, so that the failure checked below comes from the module
        // writer and not from a missing object file.
        ASSERT_EQ(status, 0);
        for (const char *format : {"1", "2"}) {
            std::string out = run({ELF2MOD_PATH, "-f", format, "-o", dir + "/x.mod", dir + "/x.o"}, status);
            EXPECT_EQ(status, 1);
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
            // A refusal must leave no output behind. The same path serves both formats and both
            // sources, so a leftover module would also fail the later rounds.
            EXPECT_FALSE(std::filesystem::exists(dir + "/x.mod"));
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
