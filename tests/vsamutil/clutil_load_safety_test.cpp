// A LOAD replaces all three files of a cluster or none: injected failures, kills at every step
// of the switch, interruptions during the load, and links planted at its temporary names.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "runtime/mem.h"
#include "tests/vsamutil/cluster_files.h"
#include "tests/vsamutil/clutil_run.h"
#include "vsamutil/cluster_catalog.h"
#include "vsamutil/cluster_load.h"

namespace {

using Snapshot = std::map<std::string, std::string>;

// KSDS K: keys of 10 bytes, records up to 100, 4 of them in a 512-byte data CI.
const std::vector<std::string> kDefine = {"-def", "-dir", ".",  "-recorg", "k",   "-max", "100", "-rkp",
                                          "0",    "-kl",  "10", "-dci",    "512", "-ici", "512", "K"};

std::string records(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; i++) {
        char line[64];
        snprintf(line, sizeof line, "KEY%07d record %d\n", i, i);
        text += line;
    }
    return text;
}

class ClutilSafety : public ClutilTest {
protected:
    std::vector<std::string> load_args(const std::string &file) {
        return {"-load", "-dir", ".", "-file", file, "-recfm", "t", "K"};
    }
    // A fresh cluster K: defined, and loaded with two records when loaded is set.
    void fresh_cluster(bool loaded) {
        for (const auto &[name, bytes] : entries("K.")) std::filesystem::remove_all(path(name));
        ASSERT_EQ(run(kDefine).status, 0);
        if (!loaded) return;
        write_file("earlier.txt", records(1, 2));
        ASSERT_EQ(run(load_args("earlier.txt")).status, 0);
    }
    void restore(const Snapshot &snapshot) {
        for (const auto &[name, bytes] : entries("K.")) std::filesystem::remove_all(path(name));
        for (const auto &[name, bytes] : snapshot) write_file(name, bytes);
    }
    // Loads new.txt into K in this process, through the given switch operations.
    int load_here(const switch_operations *operations) {
        UtilityContext context{};
        context.dsname = pszMemDup("K");
        context.directory = pszMemDup((dir + "/").c_str());
        VsamCluster cluster;
        int rc = 20;
        std::string input = path("new.txt");
        LoadParms load{input.c_str(), 0, 'T'};
        if (read_cluster_catalog(&context, &cluster) == 2) rc = load_cluster(&context, &load, &cluster, operations);
        free_cluster_info(&cluster);
        vMemFree(context.dsname);
        vMemFree(context.directory);
        return rc;
    }
    // Starts a LOAD of K from the FIFO in.fifo, feeds it records and returns once the new data
    // file has a few control intervals; the FIFO stays open (writer), so the LOAD waits for more.
    pid_t start_fed_load(int *writer) {
        pid_t pid = start(load_args("in.fifo"));
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((*writer = open(path("in.fifo").c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
               std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(*writer, 0);
        if (*writer < 0) return pid;
        fcntl(*writer, F_SETFL, 0);
        std::string text = records(100, 1000);
        EXPECT_EQ(write(*writer, text.data(), text.size()), ssize_t(text.size()));
        auto data_size = [&] {
            std::error_code error;
            auto size = std::filesystem::file_size(path("K.D.VSM.tmp"), error);
            return error ? 0 : size;
        };
        while (data_size() < 8 * 512 && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(data_size(), 8u * 512);
        return pid;
    }
};

TEST_F(ClutilSafety, InjectedFailuresLeaveTheEarlierClusterAsItWas) {
    write_file("new.txt", records(10, 3));  // one data CI and one index CI of 512 bytes
    struct Injection {
        const char *what;
        std::function<void()> plant;
        uint64_t file_size_limit;  // between the component files (512) and the information file (926)
        std::string message;
    } injections[] = {
        {"a directory at the information file's temporary name",
         [&] { std::filesystem::create_directory(path("K.CAT.tmp")); }, 0,
         "Error creating \"K.CAT.tmp\": File exists\n"},
        {"a write failure on the information file", [] {}, 700, "Error writing \"K.CAT.tmp\": File too large\n"},
    };
    for (bool loaded : {true, false}) {
        for (const auto &injection : injections) {
            fresh_cluster(loaded);
            injection.plant();
            Snapshot before = entries("K.");
            RunResult r = finish(start(load_args("new.txt"), "", {}, injection.file_size_limit));
            EXPECT_EQ(r.err, kBanner + injection.message) << injection.what;
            EXPECT_EQ(r.out, "Load of VSAM file K failed.\n") << injection.what;
            EXPECT_EQ(r.status, 20) << injection.what;
            EXPECT_EQ(entries("K."), before) << injection.what << (loaded ? ", reload" : ", first load");
        }
    }
}

// Switch operations of the tests: the link may be missing (a file system without hard links),
// the rename of one temporary may fail, and the process may be killed after a given step.
struct Switch {
    bool no_links = false;
    std::string failing_rename;  // ending of the temporary whose rename fails
    int kill_after = 0;          // steps (links and renames) before a SIGKILL; 0 never
    int steps = 0;
} test_switch;

void step_done() {
    if (++test_switch.steps == test_switch.kill_after) kill(getpid(), SIGKILL);
}

int test_link(const char *from, const char *to) {
    int result = -1;
    if (test_switch.no_links)
        errno = EPERM;
    else
        result = link(from, to);
    step_done();
    return result;
}

int test_rename(const char *from, const char *to) {
    const std::string &ending = test_switch.failing_rename;
    std::string name = from;
    int result = -1;
    if (!ending.empty() && name.size() >= ending.size() &&
        name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
        errno = EIO;
    else
        result = rename(from, to);
    step_done();
    return result;
}

const switch_operations kTestSwitch = {test_link, test_rename};

TEST_F(ClutilSafety, AFailedSwitchPutsEveryFileBack) {
    write_file("new.txt", records(10, 9));
    struct Case {
        const char *what;
        bool no_links;
        std::string failing_rename;
        int rc;
    } cases[] = {
        {"the index rename fails", false, ".I.VSM.tmp", 20},
        {"the information file's rename fails", false, ".CAT.tmp", 20},
        {"no hard links, the index rename fails", true, ".I.VSM.tmp", 20},
        {"no hard links", true, "", 0},
    };
    for (bool loaded : {true, false}) {
        for (const auto &c : cases) {
            fresh_cluster(loaded);
            Snapshot before = entries("K.");
            test_switch = {c.no_links, c.failing_rename, 0, 0};
            testing::internal::CaptureStdout();
            EXPECT_EQ(load_here(&kTestSwitch), c.rc) << c.what;
            std::string out = testing::internal::GetCapturedStdout();
            Snapshot after = entries("K.");
            if (c.rc != 0) {
                EXPECT_EQ(out, "Load of VSAM file K failed.\n") << c.what;
                EXPECT_EQ(after, before) << c.what << (loaded ? ", reload" : ", first load");
            } else {
                EXPECT_EQ(out, "VSAM file K successfully loaded with 9 records from \"" + path("new.txt") + "\".\n");
                EXPECT_EQ(after.size(), 3u);
                EXPECT_EQ(ci_records(after["K.D.VSM"].substr(0, 512))[0].substr(0, 10), ebcdic("KEY0000010"));
            }
        }
    }
}

// The command after the kill, LOAD or LISTCAT, first completes or undoes the switch: it sees the
// cluster as it was, or as the killed LOAD left it when its last step, the information file's
// rename, was done; never new data beside the old information.
TEST_F(ClutilSafety, AKillAtAnyStepOfTheSwitchIsFinishedByTheNextCommand) {
    write_file("new.txt", records(10, 9));
    write_file("empty.txt", "");
    const std::vector<std::string> listcat = {"-listc", "-dir", ".", "K"};
    for (bool no_links : {false, true}) {
        for (bool loaded : {true, false}) {
            fresh_cluster(loaded);
            Snapshot old_cluster = entries("K.");
            std::string old_listing = run(listcat).out;
            test_switch = {no_links, "", 0, 0};
            testing::internal::CaptureStdout();
            ASSERT_EQ(load_here(&kTestSwitch), 0);
            testing::internal::GetCapturedStdout();
            Snapshot new_cluster = entries("K.");
            std::string new_listing = run(listcat).out;
            ASSERT_NE(new_listing, old_listing);
            // A backup of each earlier file (a link, or a failed link and a rename), then 3 renames.
            int steps = test_switch.steps;
            ASSERT_EQ(steps, (loaded ? 3 : 1) * (no_links ? 2 : 1) + 3);
            for (bool next_is_listcat : {false, true}) {
                for (int kill_after = 1; kill_after <= steps; kill_after++) {
                    restore(old_cluster);
                    test_switch = {no_links, "", kill_after, 0};
                    pid_t pid = fork();
                    if (pid == 0) _exit(load_here(&kTestSwitch));
                    int status = 0;
                    ASSERT_EQ(waitpid(pid, &status, 0), pid);
                    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << kill_after;
                    bool switched = kill_after == steps;
                    std::string what = std::string(next_is_listcat ? "LISTCAT" : "LOAD") + " after a kill at step " +
                                       std::to_string(kill_after) + (no_links ? " without links" : "") +
                                       (loaded ? ", reload" : ", first load");
                    if (next_is_listcat) {
                        RunResult r = run(listcat);
                        EXPECT_EQ(r.status, 0) << r.err;
                        EXPECT_EQ(r.out, switched ? new_listing : old_listing) << what;
                    } else {
                        RunResult r = run(load_args("empty.txt"));  // refused: its input is empty
                        EXPECT_EQ(r.status, 8) << r.err;
                    }
                    EXPECT_EQ(entries("K."), switched ? new_cluster : old_cluster) << what;
                }
            }
        }
    }
}

TEST_F(ClutilSafety, AKilledLoadIsClearedByDelete) {
    fresh_cluster(true);
    ASSERT_EQ(mkfifo(path("in.fifo").c_str(), 0600), 0);
    int writer = -1;
    pid_t pid = start_fed_load(&writer);
    kill(pid, SIGKILL);
    RunResult r = finish(pid);
    close(writer);
    EXPECT_EQ(r.status, 128 + SIGKILL);
    EXPECT_TRUE(exists("K.D.VSM.tmp") && exists("K.I.VSM.tmp"));
    r = run({"-del", "-dir", ".", "K"});
    EXPECT_EQ(r.out, "VSAM file K has been deleted.\n");
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(entries("K."), Snapshot());
}

TEST_F(ClutilSafety, AnInterruptedLoadRemovesItsTemporaries) {
    ASSERT_EQ(mkfifo(path("in.fifo").c_str(), 0600), 0);
    for (int signal_number : {SIGINT, SIGTERM}) {
        fresh_cluster(true);
        Snapshot before = entries("K.");
        int writer = -1;
        pid_t pid = start_fed_load(&writer);
        kill(pid, signal_number);
        RunResult r = finish(pid);
        close(writer);
        EXPECT_EQ(r.status, 128 + signal_number);
        EXPECT_EQ(entries("K."), before) << signal_number;
    }
}

TEST_F(ClutilSafety, LinksPlantedAtTheTemporaryNamesAreNotFollowed) {
    fresh_cluster(true);
    write_file("victim", "keep");
    for (const char *name : {"K.D.VSM.tmp", "K.CAT.tmp"}) std::filesystem::create_symlink("victim", path(name));
    std::filesystem::create_symlink("created", path("K.I.VSM.tmp"));
    write_file("new.txt", records(10, 9));
    RunResult r = run(load_args("new.txt"));
    EXPECT_EQ(r.out, "VSAM file K successfully loaded with 9 records from \"new.txt\".\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file("victim"), "keep");
    EXPECT_FALSE(exists("created"));
    Snapshot after = entries("K.");
    EXPECT_EQ(after.size(), 3u);
    EXPECT_EQ(ci_records(after["K.D.VSM"].substr(0, 512))[8].substr(0, 10), ebcdic("KEY0000018"));

    // DEFINE writes its information file the same way.
    std::filesystem::create_symlink("victim", path("D2.CAT.tmp"));
    r = run({"-def", "-dir", ".", "-recorg", "e", "-max", "80", "-dci", "512", "D2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file("victim"), "keep");
    EXPECT_EQ(entries("D2.").size(), 1u);
}

}  // namespace
