// Sessions of zem2 under the stand-in nucleus for the debugger tests: a work folder with one SWA
// file per guest program (DBGPROG, LOOPER), zem2 run with its console stream in a file and
// standard input from a text, and the transcript of standard output from the first prompt on.
#pragma once

#include "testkit/process/process.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace guest {

inline std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    int status;           // exit status, -1 when zem2 did not exit normally
    std::string out;      // standard output
    std::string console;  // the -w stream
    std::string errors;   // standard error
};

inline std::string &work_dir_name() {
    static std::string dir;
    return dir;
}

// The work folder, made when first needed.
inline const std::string &work_dir() {
    std::string &dir = work_dir_name();
    if (dir.empty()) {
        char pattern[] = "/tmp/zemdbgXXXXXX";
        dir = mkdtemp(pattern);
        for (const char *program : {"DBGPROG", "LOOPER"}) {
            std::string description =
                std::string("group INIT\nNUCPROG C ") + NUCLEUS_BUILD_DIR + "/vosnip.nuc\nNUCDATA C " +
                NUCLEUS_BUILD_DIR + "/vosnipcb.nuc\nDDS N 0\nLPACOUNT N 1\nLNKCOUNT N 1\nPDSPATH C " + dir +
                "/nolpa/\\0.lpa\\0" + MODULE_DIR + "/\\0.pgm\\0\nPDSPARM B 0B0B\nend\ngroup STEP001\nPGM C " + program +
                "\nDDS N 0\nDD1 N 1\nend\n";
            std::string stem = dir + "/" + program;
            std::ofstream(stem + ".txt") << description;
            if (testkit::run_command({.args = {SWAMAKE_PATH, stem + ".txt", stem + ".swa"}}).wait_status != 0)
                ADD_FAILURE() << "swamake " << stem;
        }
    }
    return dir;
}

inline void remove_work_dir() {
    if (!work_dir_name().empty()) std::filesystem::remove_all(work_dir_name());
    work_dir_name().clear();
}

// Runs the emulator (zem2 unless named) on the program's SWA file with the options (blank-separated
// words: "-v -k" ...), standard input from input; ZEMXINIT is set when zemxinit is not null, else
// removed. A run that spins is ended after a minute of CPU time, one that blocks after five
// minutes (status -1).
inline Outcome run(const std::string &program, const std::string &options, const std::string &input,
                   const char *zemxinit = nullptr, const char *emulator = ZEM2_PATH) {
    const std::string &dir = work_dir();
    std::ofstream(dir + "/stdin") << input;
    std::vector<std::string> args{"timeout", "-s", "KILL", "300", emulator, "-w", "3", "-a", "STEP001"};
    std::istringstream words(options);
    for (std::string word; words >> word;) args.push_back(word);
    args.push_back(program + ".swa");
    testkit::CommandResult run =
        testkit::run_command({.args = args,
                              .dir = dir,
                              .env = {{"ZEMXINIT", zemxinit ? std::optional<std::string>(zemxinit) : std::nullopt}},
                              .files = {{0, "stdin"}, {1, "stdout"}, {3, "console"}, {2, "errors"}},
                              .cpu_seconds = 60});
    return {run.exit_code(), read_file(dir + "/stdout"), read_file(dir + "/console"), read_file(dir + "/errors")};
}

// Standard output from the first prompt on: under -v the program's first instruction is traced
// before the debugger first stops.
inline std::string from_first_prompt(const std::string &out) {
    size_t at = out.find("zem2> ");
    return at == std::string::npos ? out : out.substr(at);
}

}  // namespace guest
