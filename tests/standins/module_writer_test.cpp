// The module writer refuses what a load module cannot express.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string run(const std::string &command, int &status) {
    std::string output;
    std::FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

TEST(ModuleWriter, RefusesRelocationsItCannotExpress) {
    char pattern[] = "/tmp/modwriterXXXXXX";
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
        run(std::string(S390_AS_PATH) + " -m31 -o " + dir + "/x.o " + MODULE_SOURCE_DIR + "/" + c.source, status);
        ASSERT_EQ(status, 0);
        for (const char *format : {"1", "2"}) {
            std::string out =
                run(std::string(ELF2MOD_PATH) + " -f " + format + " -o " + dir + "/x.mod " + dir + "/x.o", status);
            EXPECT_EQ(status, 1);
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
            EXPECT_FALSE(std::filesystem::exists(dir + "/x.mod"));
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
