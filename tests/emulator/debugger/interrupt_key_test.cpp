// The interrupt key: zem2 runs a looping program on a pseudo-terminal; the key (the terminal's
// interrupt character, which sends SIGINT) stops it at the debugger prompt, and QUIT ends the
// step without a completion line. At the prompt the key ends the command that runs (a CALL file,
// HELP's paging) and drops what is pending, back to the prompt.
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

    void SetUp() override { start(); }

    void start() {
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
    void press_interrupt_key() { type(std::string(1, char(3))); }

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
    press_interrupt_key();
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

// At an idle prompt the key is taken there: a new prompt, and the next RUN is not stopped by it.
TEST_F(InterruptKey, AtTheIdlePromptGivesANewPrompt) {
    ASSERT_TRUE(wait_for("zem2> ")) << screen;
    size_t before = screen.size();
    type("set trace off\n");
    ASSERT_TRUE(wait_for("zem2> ", before)) << screen;
    before = screen.size();
    press_interrupt_key();
    ASSERT_TRUE(wait_for("zem2> ", before)) << screen;
    before = screen.size();
    type("show \"typed\"\nstep\nshow \"stepped\"\n");
    ASSERT_TRUE(wait_for("stepped\r\n", before)) << screen;
    EXPECT_EQ(screen.find("Interrupted", before), std::string::npos) << screen;
    EXPECT_NE(screen.find("typed\r\n", before), std::string::npos) << screen;
}

// HELP waits at its page break; the key ends the paging and drops the rest of the line.
TEST_F(InterruptKey, EndsHelpPagingAndDropsTheRestOfTheLine) {
    const std::string help = guest::work_dir() + "/long_help.txt";
    {
        std::ofstream file(help);
        for (int i = 1; i <= 45; i++) file << "help line " << i << "\n";
    }
    ASSERT_TRUE(wait_for("zem2> ")) << screen;
    type("set alias long \"rem\" \"a long help\" \"" + help + "\"\n");
    type("help long;show \"pending\"\n");
    ASSERT_TRUE(wait_for("Press ENTER to continue ... ")) << screen;
    size_t before = screen.size();
    press_interrupt_key();
    ASSERT_TRUE(wait_for("zem2> ", before)) << screen;
    before = screen.size();
    type("show \"typed\"\n");
    ASSERT_TRUE(wait_for("typed\r\n", before)) << screen;
    EXPECT_EQ(screen.find("help line 21"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("pending\r\n"), std::string::npos) << screen;
}

// A long CALL file: the key ends it where it is; its remaining lines are not run.
TEST_F(InterruptKey, EndsACallFileWhereItIs) {
    const std::string calls = guest::work_dir() + "/long_calls.txt";
    {
        std::ofstream file(calls);
        for (int i = 0; i < 400000; i++) file << "show \"called\"\n";
        file << "show \"end of file\"\n";
    }
    ASSERT_TRUE(wait_for("zem2> ")) << screen;
    type("call \"" + calls + "\"\n");
    ASSERT_TRUE(wait_for("called\r\ncalled\r\n")) << screen;
    const size_t before = screen.size();
    press_interrupt_key();
    ASSERT_TRUE(wait_for("zem2> ", before)) << screen;
    const size_t prompt = screen.find("zem2> ", before);
    type("show \"typed\"\n");
    ASSERT_TRUE(wait_for("typed\r\n", prompt)) << screen;
    EXPECT_EQ(screen.find("end of file"), std::string::npos) << screen.substr(screen.size() - 200);
}

}  // namespace
