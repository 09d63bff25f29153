// Runs clutil in a scratch directory with a given standard input and collects its results.
#include "tests/vsamutil/clutil_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/big_endian.h"
#include "runtime/codepage.h"

extern char **environ;

const char *const kBanner = "QLC010I Varnix Operating System VSAM Utility - version 3.0.09\n";

void ClutilTest::SetUp() {
    char scratch[] = "/tmp/clutil_testXXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    dir = scratch;
}

void ClutilTest::TearDown() { std::filesystem::remove_all(dir); }

void ClutilTest::write_file(const std::string &name, const std::string &bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
}

std::string ClutilTest::read_file(const std::string &name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ClutilTest::exists(const std::string &name) const { return std::filesystem::exists(path(name)); }

RunResult ClutilTest::run(const std::vector<std::string> &args, const std::string &input,
                          const std::vector<std::string> &env) {
    write_file(".stdin", input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, path(".stdin").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, path(".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, path(".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char *> argv;
    std::string program = CLUTIL_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto &arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copies;
    for (char **e = environ; *e; e++)
        if (std::string(*e).rfind("CODEPAGE_", 0) != 0) env_copies.push_back(*e);
    env_copies.insert(env_copies.end(), env.begin(), env.end());
    std::vector<char *> envp;
    for (auto &e : env_copies) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid;
    RunResult result{};
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(".stdout");
    result.err = read_file(".stderr");
    std::filesystem::remove(path(".stdin"));
    std::filesystem::remove(path(".stdout"));
    std::filesystem::remove(path(".stderr"));
    return result;
}

std::string be16(uint32_t value) {
    uint8_t bytes[2];
    store_be16(bytes, uint16_t(value));
    return {bytes, bytes + 2};
}

std::string be32(uint32_t value) {
    uint8_t bytes[4];
    store_be32(bytes, value);
    return {bytes, bytes + 4};
}

std::string ebcdic(const std::string &text) {
    std::string out;
    for (unsigned char c : text) out += char(abCpAsciiToEbcdic[c]);
    return out;
}
