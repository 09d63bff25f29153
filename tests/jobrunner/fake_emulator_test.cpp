// The stand-in emulator that later job-runner tests start in place of zem0/zem1/zem2: what it
// records and what it writes on its -w descriptor.
#include "testkit/product/product_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct EmulatorRun {
    // The exit status, or -1 when the child did not exit by itself, as after a signal.
    int status = -1;
    std::string console;  // what arrived on the pipe
};

// Starts the product's zem2 as the job driver does: -w <pipe> -a <group> -t 0 -B -k <swa>.
EmulatorRun start_emulator(const testkit::ProductDir &product, const std::string &group, const std::string &swa) {
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    std::string program = product.dir() + "zem2";
    // execv keeps the write end open under the same number, so -w can name it as text.
    std::string fd_text = std::to_string(pipe_fds[1]);
    std::vector<std::string> args{program, "-w", fd_text, "-a", group, "-t", "0", "-B", "-k", swa};
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(pipe_fds[0]);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails: the child must end here and not go on as a second copy of
        // the tests. The caller then sees status 127.
        _exit(127);
    }
    // read reports the end only when no write end is open, so the parent's own copy must go first
    // or the loop below would never finish.
    close(pipe_fds[1]);
    EmulatorRun run;
    char buffer[256];
    ssize_t got;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0) run.console.append(buffer, static_cast<size_t>(got));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(FakeEmulator, RecordsItsRunAndWritesTheScriptedConsole) {
    testkit::ProductDir product;
    product.install_fake_emulator();
    std::string control = product.fake_emulator_dir();
    product.write(control + "console.STEP002", "WTO: HELLO\nCON: THERE\n");
    // This text replaces the first END field for STEP002 only: END: 0 1 2 3 becomes END: S0C4-17 1
    // 2 3.
    product.write(control + "end.STEP002", "S0C4-17\n");
    product.write(control + "exit.STEP002", "255\n");
    product.write(product.spool_dir() + "job.swa", "SWA bytes");

    setenv("ZEMXINIT", "call \"x\"", 1);
    EmulatorRun first = start_emulator(product, "STEP001", product.spool_dir() + "job.swa");
    unsetenv("ZEMXINIT");
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.console, "END: 0 1 2 3\n");
    EXPECT_EQ(product.read(control + "run.1.zemxinit"), "call \"x\"\n");
    EXPECT_EQ(product.read(control + "run.1.swa"), "SWA bytes");
    std::string args = product.read(control + "run.1.args");
    // The match starts after the descriptor's number and stops before the SWA path, since both can
    // vary.
    EXPECT_NE(args.find("\n-a\nSTEP001\n-t\n0\n-B\n-k\n"), std::string::npos) << args;

    EmulatorRun second = start_emulator(product, "STEP002", product.spool_dir() + "job.swa");
    EXPECT_EQ(second.status, 255);
    EXPECT_EQ(second.console, "WTO: HELLO\nCON: THERE\nEND: S0C4-17 1 2 3\n");
    EXPECT_EQ(product.read(control + "run.2.zemxinit"), "(unset)\n");

    // The presence of this empty file drops the END line, and STEP003 has no console script, so
    // nothing arrives.
    product.write(control + "noend", "");
    EmulatorRun third = start_emulator(product, "STEP003", product.spool_dir() + "job.swa");
    EXPECT_EQ(third.console, "");
    EXPECT_TRUE(product.exists(control + "run.3.args"));
}

}  // namespace
