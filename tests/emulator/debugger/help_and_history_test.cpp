// HELP's paging and the bounds of the instruction-history ring, in-process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "emulator/cpu/cpu_state.h"
#include "emulator/debugger/command_input.h"
#include "emulator/debugger/help.h"
#include "emulator/debugger/instruction_trace.h"
#include "emulator/debugger/prompt.h"
#include "runtime/mem.h"

namespace {

TEST(Help, ALongFilePausesBeforeEveryTwentiethLine) {
    char pattern[] = "/tmp/zemhelpXXXXXX";
    // mkstemp rewrites the pattern in place with a unique name; only that name is needed, so the
    // descriptor is closed and the file is reopened by name.
    int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream file(pattern);
        for (int i = 1; i <= 45; i++) file << "line " << i << "   \n";
        file << std::string(100, 'x') << "\n";
    }
    // The topic is registered in upper case while the commands below type it in lower case, so the
    // lookup must also bridge the case.
    add_help_topic("LONG TOPIC", pattern);
    // The pauses read the terminal: here a file with two empty lines.
    std::string answers = std::string(pattern) + ".in";
    // One empty line answers each of the two pauses. The temporary stream closes at the end of the
    // statement, so the text is on disk before stdin is reopened on it.
    std::ofstream(answers) << "\n\n";
    ASSERT_NE(std::freopen(answers.c_str(), "r", stdin), nullptr);
    clear_echo();
    ::testing::internal::CaptureStdout();
    execute_command("help long topic");
    std::string out = ::testing::internal::GetCapturedStdout();
    size_t first = out.find("    line 20\nPress ENTER to continue ...     line 21\n");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_NE(out.find("    line 40\nPress ENTER to continue ...     line 41\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Press ENTER", out.find("line 41")), std::string::npos) << out;
    // A line longer than 76 characters comes in two pieces; trailing blanks are dropped.
    EXPECT_NE(out.find("    " + std::string(76, 'x') + "\n    " + std::string(24, 'x') + "\n"), std::string::npos);
    EXPECT_NE(out.find("    line 45\n"), std::string::npos);
    // At the end of the terminal's input the paging stops at its first pause.
    std::ofstream(answers) << "";
    ASSERT_NE(std::freopen(answers.c_str(), "r", stdin), nullptr);
    clear_echo();
    ::testing::internal::CaptureStdout();
    execute_command("help long topic");
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.ends_with("\n    line 20\nPress ENTER to continue ... ")) << out;
    remove_help_topic("LONG TOPIC");
    clear_echo();
    ::testing::internal::CaptureStdout();
    execute_command("help long topic");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "\ncommand: help long topic\nNo help information found for \"LONG TOPIC\"\n");
    std::remove(pattern);
    std::remove(answers.c_str());
}

TEST(InstructionHistory, NothingIsAllocatedInBatchModeAndTheSizeIsBounded) {
    run_ctl = run_control{};
    run_ctl.batch = 1;
    itrace_alloc(100000000);
    EXPECT_EQ(run_ctl.itrace_ring, nullptr);
    run_ctl.batch = 0;
    ::testing::internal::CaptureStderr();
    // The return value is the number of entries granted, which the caller must use instead of its
    // request.
    EXPECT_EQ(itrace_alloc(100000000), ITRACE_MAX_ENTRIES);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Warning: Instruction history of 100000000 entries is above the maximum; 1000000 are kept.\n");
    EXPECT_NE(run_ctl.itrace_ring, nullptr);
    EXPECT_EQ(run_ctl.itrace_size, ITRACE_MAX_ENTRIES);
    // A request for zero entries is raised to one, the lower bound.
    EXPECT_EQ(itrace_alloc(0), 1);
    EXPECT_EQ(run_ctl.itrace_size, 1);
    // The ring is freed before the reset, which would otherwise overwrite the pointer to it; the
    // reset then leaves no dangling pointer in the shared run_ctl.
    vMemFree(run_ctl.itrace_ring);
    run_ctl = run_control{};
}

}  // namespace
