// Files the debugger opens by name that are no regular files: CALL files (also from ZEMXINIT,
// where the job runner's COMMND members arrive), help files and the log. A command or help file
// that is a device, a FIFO, a directory or a link to one is refused at once with the reason; a
// log FIFO without a reader fails at once, one with a reader takes the log; the default log is
// not written through a link planted in the working directory.
#include "guest_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace {

class HostileFiles : public ::testing::Test {
public:
    enum Kind {
        DEVICE,       // /dev/zero itself
        DEVICE_LINK,  // a link to /dev/zero
        FIFO,         // without a writer or a reader
        DIRECTORY,
        MISSING,
    };

protected:
    static void TearDownTestSuite() { guest::remove_work_dir(); }

    void TearDown() override {
        for (const std::string &path : made) std::filesystem::remove_all(path);
    }

    // The path of a file of that kind in the work folder (or /dev/zero).
    std::string make(Kind kind, const std::string &name) {
        if (kind == DEVICE) return "/dev/zero";
        const std::string path = guest::work_dir() + "/" + name;
        std::filesystem::remove_all(path);
        made.push_back(path);
        switch (kind) {
        case DEVICE_LINK: std::filesystem::create_symlink("/dev/zero", path); break;
        case FIFO: EXPECT_EQ(mkfifo(path.c_str(), 0600), 0); break;
        case DIRECTORY: std::filesystem::create_directory(path); break;
        default: break;
        }
        return path;
    }

    // A DBGPROG session that stops at the start and quits after the commands.
    static guest::Outcome session(const std::string &commands, const char *zemxinit = nullptr) {
        return guest::run("DBGPROG", "-v -k", "set trace off\n" + commands + "show \"next\"\nquit\n", zemxinit);
    }

    std::vector<std::string> made;
};

struct Row {
    const char *what;
    HostileFiles::Kind kind;
    const char *reason;
};

const Row rows[] = {
    {"the device itself", HostileFiles::DEVICE, "not a regular file"},
    {"a link to a device", HostileFiles::DEVICE_LINK, "not a regular file"},
    {"a FIFO", HostileFiles::FIFO, "not a regular file"},
    {"a directory", HostileFiles::DIRECTORY, "not a regular file"},
    {"a missing file", HostileFiles::MISSING, "No such file or directory"},
};

TEST_F(HostileFiles, CommandAndHelpFilesAreRefusedWithTheReason) {
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const std::string path = make(row.kind, "file");
        guest::Outcome o =
            session("call \"" + path + "\"\nset alias h \"rem\" \"help of h\" \"" + path + "\"\nhelp h\n");
        EXPECT_EQ(o.status, 255) << o.errors;
        EXPECT_NE(o.out.find("zem2> Can't open file \"" + path + "\" for call: " + row.reason + ".\n"),
                  std::string::npos)
            << o.out;
        // (SET ALIAS itself refuses a help file that it cannot access.)
        if (row.kind != MISSING) {
            EXPECT_NE(
                o.out.find("zem2> Help file \"" + path + "\" could not be opened: " + row.reason + "\nzem2> next\n"),
                std::string::npos)
                << o.out;
        }
    }
    // As the job runner hands a COMMND member over: a CALL in ZEMXINIT, echoed with its source.
    const std::string path = make(DEVICE_LINK, "COMMND00.txt");
    guest::Outcome o = session("", ("call \"" + path + "\"").c_str());
    EXPECT_EQ(o.status, 255) << o.errors;
    EXPECT_NE(o.out.find("\ncommand: call \"" + path + "\"\nCan't open file \"" + path +
                         "\" for call: not a regular file.\n"),
              std::string::npos)
        << o.out;
    // A link to a regular file is a command file like any other.
    std::ofstream(guest::work_dir() + "/real_calls") << "show \"called\"\n";
    made.push_back(guest::work_dir() + "/real_calls");
    std::filesystem::create_symlink(guest::work_dir() + "/real_calls", make(MISSING, "linked_calls"));
    o = session("call \"" + guest::work_dir() + "/linked_calls\"\n");
    EXPECT_NE(o.out.find("zem2> called\nzem2> next\n"), std::string::npos) << o.out;
}

// A FIFO without a reader is refused at once, whether named before logging starts or while it
// runs; with a reader the log goes into it.
TEST_F(HostileFiles, LogFifoNeedsAReader) {
    const std::string fifo = make(FIFO, "log.fifo");
    guest::Outcome o = session("set log file \"" + fifo + "\"\nset log on\n");
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.errors, "Error: Unable to open logfile: '" + fifo + "'\n");
    o = session("set log on\nset log file \"" + fifo + "\"\n");
    EXPECT_NE(o.out.find("Unable to open logfile: '" + fifo + "': No such device or address\nzem2> next\n"),
              std::string::npos)
        << o.out;
    made.push_back(guest::work_dir() + "/zem.log");

    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    o = session("set log file \"" + fifo + "\"\nset log on\nshow \"into the pipe\"\n");
    EXPECT_EQ(o.errors, "");
    char buffer[4096];
    const ssize_t n = read(reader, buffer, sizeof buffer);
    close(reader);
    ASSERT_GT(n, 0);
    const std::string logged(buffer, size_t(n));
    EXPECT_NE(logged.find("Log file opened on "), std::string::npos) << logged;
    EXPECT_NE(logged.find("into the pipe\n"), std::string::npos) << logged;
}

// zem.log in the working directory is not opened through a link planted there; a name the user
// types is opened as given, link or not.
TEST_F(HostileFiles, DefaultLogDoesNotFollowAPlantedLink) {
    const std::string target = guest::work_dir() + "/precious";
    made.push_back(target);
    std::ofstream(target) << "kept\n";
    std::filesystem::create_symlink(target, make(MISSING, "zem.log"));
    guest::Outcome o = session("set log new\nshow \"logged\"\n");
    EXPECT_EQ(o.errors, "Error: Unable to open logfile: 'zem.log'\n");
    EXPECT_EQ(guest::read_file(target), "kept\n");
    o = session("set log file \"zem.log\"\nset log on\nshow \"logged\"\n");
    EXPECT_EQ(o.errors, "");
    const std::string logged = guest::read_file(target);
    EXPECT_EQ(logged.rfind("kept\n", 0), 0u) << logged;
    EXPECT_NE(logged.find("logged\n"), std::string::npos) << logged;
}

}  // namespace
