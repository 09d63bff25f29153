// Runs clutil in a scratch directory with a given standard input and collects its results.
#pragma once

#include <cstdint>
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
