// Runs clutil in a scratch directory with a given standard input and collects its results.
#include "tests/vsamutil/clutil_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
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

// mkdtemp rewrites the XXXXXX in place, so the template is a writable local array; dir is set only
// once the directory exists.
void ClutilTest::SetUp() {
    char scratch[] = "/tmp/clutil_testXXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    dir = scratch;
}

void ClutilTest::TearDown() { std::filesystem::remove_all(dir); }

void ClutilTest::write_file(const std::string &name, const std::string &bytes) const {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so start() can write .stdin and fork right after.
    std::ofstream(path(name), std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string; a test that must tell missing from empty
// needs exists().
std::string ClutilTest::read_file(const std::string &name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ClutilTest::exists(const std::string &name) const { return std::filesystem::exists(path(name)); }

RunResult ClutilTest::run(const std::vector<std::string> &args, const std::string &input,
                          const std::vector<std::string> &env) {
    return finish(start(args, input, env));
}

// Returns without waiting, so a test can act on the running child before passing the pid to
// finish(). Runs must not overlap within a test, because the .stdin, .stdout and .stderr names are
// fixed.
pid_t ClutilTest::start(const std::vector<std::string> &args, const std::string &input,
                        const std::vector<std::string> &env, uint64_t file_size_limit) {
    write_file(".stdin", input);
    // Everything the child needs is made before the fork.
    std::string program = CLUTIL_PATH;
    // argv and envp hold pointers into copies and env_copies, so neither vector may change once
    // its pointers are taken.
    std::vector<std::string> copies = args;
    std::vector<char *> argv = {program.data()};
    for (auto &arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copies;
    // Inherited CODEPAGE_ variables are dropped so the caller's shell cannot alter the results; a
    // test can still pass its own through env.
    for (char **e = environ; *e; e++)
        if (std::string(*e).rfind("CODEPAGE_", 0) != 0) env_copies.push_back(*e);
    env_copies.insert(env_copies.end(), env.begin(), env.end());
    std::vector<char *> envp;
    for (auto &e : env_copies) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string in = path(".stdin"), out = path(".stdout"), err = path(".stderr");
    pid_t pid = fork();
    if (pid == 0) {
        int fds[3] = {open(in.c_str(), O_RDONLY), open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                      open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
        // Setup failures leave with 126 and a failed execve with 127. _exit skips the exit
        // handlers and stdio buffers copied from the test process.
        for (int i = 0; i < 3; i++)
            if (fds[i] < 0 || dup2(fds[i], i) < 0) _exit(126);
        if (chdir(dir.c_str()) != 0) _exit(126);
        // SIGINT and SIGTERM as an interactive shell would give them.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        if (file_size_limit) {
            rlimit limit = {file_size_limit, file_size_limit};
            // An ignored signal stays ignored across execve, so a write beyond the limit fails
            // with EFBIG instead of killing the child.
            signal(SIGXFSZ, SIG_IGN);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    EXPECT_GT(pid, 0);
    return pid;
}

RunResult ClutilTest::finish(pid_t pid) {
    int status = 0;
    RunResult result{};
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    // Death by a signal is reported as a shell does: SIGTERM, 15, gives 143.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_file(".stdout");
    result.err = read_file(".stderr");
    // The capture files go so that entries() with an empty prefix does not list them.
    std::filesystem::remove(path(".stdin"));
    std::filesystem::remove(path(".stdout"));
    std::filesystem::remove(path(".stderr"));
    return result;
}

std::map<std::string, std::string> ClutilTest::entries(const std::string &prefix) const {
    std::map<std::string, std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        // Links are tested first because is_directory() follows them.
        if (entry.is_symlink())
            found[name] = "link to " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            found[name] = "directory";
        else
            found[name] = read_file(name);
    }
    return found;
}

std::string be16(uint32_t value) {
    uint8_t bytes[2];
    // Only the low 16 bits are kept: 19 gives X'0013', 65537 gives X'0001'.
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
    // The unsigned loop variable keeps bytes from X'80' up from becoming negative indexes.
    for (unsigned char c : text) out += char(abCpAsciiToEbcdic[c]);
    return out;
}
