// Runs clutil in a scratch directory with a given standard input and collects its results.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

struct RunResult {
    std::string out;
    std::string err;
    int status;
};

// The banner clutil writes first on standard error.
extern const char *const kBanner;

class ClutilTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs clutil with the arguments in the scratch directory.
    // env: extra NAME=value entries (the CODEPAGE_ variables of the caller are dropped).
    RunResult run(const std::vector<std::string> &args, const std::string &input = "",
                  const std::vector<std::string> &env = {});
    // Starts clutil the same way without waiting for it. file_size_limit: when not 0, the
    // largest file it may write (RLIMIT_FSIZE, with SIGXFSZ ignored, so a longer write fails).
    pid_t start(const std::vector<std::string> &args, const std::string &input = "",
                const std::vector<std::string> &env = {}, uint64_t file_size_limit = 0);
    // Waits for a started clutil; a status above 128 is 128 + the signal that ended it.
    RunResult finish(pid_t pid);
    // Every entry of the scratch directory whose name begins with prefix: a file's bytes,
    // "link to " and a link's target, or "directory".
    std::map<std::string, std::string> entries(const std::string &prefix) const;
    std::string path(const std::string &name) const { return dir + "/" + name; }
    void write_file(const std::string &name, const std::string &bytes) const;
    std::string read_file(const std::string &name) const;
    bool exists(const std::string &name) const;

    std::string dir;
};

// Big-endian helpers for building input files.
std::string be16(uint32_t value);
std::string be32(uint32_t value);
// ASCII text to EBCDIC through the default translation tables.
std::string ebcdic(const std::string &text);
