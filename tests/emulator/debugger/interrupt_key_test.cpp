// The interrupt key: zem2 runs a looping program on a pseudo-terminal; the key (the terminal's
// interrupt character, which sends SIGINT) stops it at the debugger prompt, and QUIT ends the
// step without a completion line.
#include "guest_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace {

class InterruptKey : public ::testing::Test {
protected:
    static void TearDownTestSuite() { guest::remove_work_dir(); }

    void SetUp() override {
        const std::string dir = guest::work_dir();
        int console = open((dir + "/pty_console").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(console, 0);
        child = forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(console, 3);
            if (chdir(dir.c_str()) != 0) _exit(127);
            unsetenv("ZEMXINIT");
            execl(ZEM2_PATH, ZEM2_PATH, "-w", "3", "-a", "STEP001", "-v", "-k", "LOOPER.swa", (char *)nullptr);
            _exit(127);
        }
        close(console);
    }

    void TearDown() override {
        if (child > 0 && waitpid(child, nullptr, WNOHANG) == 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (master >= 0) close(master);
    }

    // Reads the terminal until the text has appeared after the position `from` of everything
    // read; false after 20 seconds or at the end of the output.
    bool wait_for(const std::string &text, size_t from = 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (screen.find(text, from) == std::string::npos) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) continue;
            char buffer[512];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) return false;
            screen.append(buffer, size_t(n));
        }
        return true;
    }

    void type(const std::string &text) { ASSERT_EQ(write(master, text.data(), text.size()), ssize_t(text.size())); }

    int master = -1;
    pid_t child = -1;
    std::string screen;
};

TEST_F(InterruptKey, StopsALoopingProgramAtThePromptAndQuitEndsTheStep) {
    ASSERT_TRUE(wait_for("zem2> ")) << screen;
    type("set trace off\nrun\n");
    // The program loops; give it time to run, then press the interrupt key.
    usleep(300 * 1000);
    size_t before = screen.size();
    type(std::string(1, char(3)));
    ASSERT_TRUE(wait_for("Interrupted at address 0x", before)) << screen;
    size_t report = screen.find("Interrupted at address 0x", before);
    ASSERT_TRUE(wait_for("zem2> ", report)) << screen;
    EXPECT_NE(screen.find(", TEXT+00", report), std::string::npos) << screen;
    type("quit\n");
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        char buffer[512];
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) > 0 && read(master, buffer, sizeof buffer) <= 0) usleep(10 * 1000);
    }
    ASSERT_EQ(done, child) << screen;
    child = -1;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    // QUIT ends the run without an END line: the job runner ends such a step with S222.
    EXPECT_EQ(guest::read_file(guest::work_dir() + "/pty_console").find("END: "), std::string::npos);
}

}  // namespace
