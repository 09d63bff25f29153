// Temporary product directories and runs of qjob in them.
#include "testkit/product/product_dir.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Builds a throwaway product tree under the temporary folder and runs qjob in it, with output
// captured in files. The constructor makes the tree and the destructor removes it; the setters
// change only later runs. start prepares arguments, environment and capture files, forks and
// returns at once; finish waits up to the time limit, and collect turns the wait status and files
// into a result and deletes the files. run is start followed by finish. A caller that waits for
// the process itself goes from start straight to collect.
extern "C" char **environ;

namespace testkit {

const char *const MINIMAL_IEASYM = "SYSDEF SYSNAME(TEST1)\n";
const char *const MINIMAL_DSNMAP = "SPOOL PATH(&SYSDIR/spool)\n";

namespace {

// A file that cannot be opened gives an empty string, not an exception.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ProductDir::ProductDir() {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qjob-product-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer with a terminating
    // zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    root_ = std::string(buffer.data()) + "/";
    dir_ = root_ + "product/";
    work_ = root_ + "work/";
    // The folders come first, because write() and link_program() do not create them.
    std::filesystem::create_directories(dir_ + "spool");
    std::filesystem::create_directories(work_);
    link_program("qjob", QJOB_BINARY);
    write("QJOB.ini", "* qjob configuration\n");
    write("LOAD00.ini", "* load member\n");
    write("IEASYM00.ini", MINIMAL_IEASYM);
    write("IEASYS00.ini", "");
    write("COMMND00.ini", "");
    write("DSNMAP00.ini", MINIMAL_DSNMAP);
    write("vosnip.nuc", "nucleus placeholder\n");
    write("vosnipcb.nuc", "nucleus placeholder\n");
}

ProductDir::~ProductDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string ProductDir::path(const std::string &name) const {
    return !name.empty() && name[0] == '/' ? name : dir_ + name;
}

void ProductDir::write(const std::string &name, const std::string &text) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path(name));
}

void ProductDir::remove(const std::string &name) const { std::filesystem::remove(path(name)); }

bool ProductDir::exists(const std::string &name) const {
    struct stat info;
    // lstat looks at the link itself, so a symbolic link whose target is gone still counts as
    // existing.
    return lstat(path(name).c_str(), &info) == 0;
}

std::string ProductDir::read(const std::string &name) const { return read_file(path(name)); }

std::string ProductDir::read_outside(const std::string &path) { return read_file(path); }

void ProductDir::make_dir(const std::string &name) const { std::filesystem::create_directories(path(name)); }

void ProductDir::link_program(const std::string &name, const std::string &target) const {
    // create_symlink fails when the name is taken. remove deletes an old link, not its target, and
    // does nothing when the name is free.
    std::filesystem::remove(path(name));
    std::filesystem::create_symlink(target, path(name));
}

void ProductDir::install_fake_emulator() const {
    for (const char *name : {"zem0", "zem1", "zem2"}) link_program(name, FAKE_EMULATOR_SCRIPT);
    make_dir("fake_emulator");
}

void ProductDir::run_as(unsigned uid, unsigned gid) {
    run_uid_ = uid;
    run_gid_ = gid;
    // The iterator below does not yield its starting folder, so the root is given away separately.
    // lchown changes a link and not its target, which leaves the built qjob with its owner. Files
    // the caller creates afterwards are not covered.
    if (lchown(root_.c_str(), uid, gid) != 0) throw std::runtime_error("cannot give " + root_ + " away");
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root_))
        if (lchown(entry.path().c_str(), uid, gid) != 0)
            throw std::runtime_error("cannot give " + entry.path().string() + " away");
}

RunResult ProductDir::run(const std::vector<std::string> &args, const std::map<std::string, std::string> &env,
                          const std::string &stdin_text, const std::string &argv0) const {
    return finish(start(args, env, stdin_text, argv0));
}

StartedRun ProductDir::start(const std::vector<std::string> &args, const std::map<std::string, std::string> &env,
                             const std::string &stdin_text, const std::string &argv0) const {
    // Each run has its own capture files, so that runs may go in parallel threads.
    static std::atomic<unsigned> run_count{0};
    // The counter is shared by all ProductDir objects: the first run in the process gets "run1.",
    // the next "run2.", whichever directory it belongs to.
    std::string stem = root_ + "run" + std::to_string(++run_count) + ".";
    std::string in_path = stem + "stdin", out_path = stem + "stdout", err_path = stem + "stderr";
    if (stdin_path_.empty()) {
        std::ofstream in(in_path, std::ios::binary | std::ios::trunc);
        in << stdin_text;
    } else {
        in_path = stdin_path_;
    }
    std::string program = dir_ + "qjob";
    // argv0 changes only what qjob sees as its argument 0; execve below still takes the path in
    // program.
    std::vector<std::string> argv_text{argv0.empty() ? program : argv0};
    argv_text.insert(argv_text.end(), args.begin(), args.end());

    // The environment: ours without the variables that change qjob's behaviour, then env.
    std::map<std::string, std::string> variables;
    for (char **entry = environ; *entry; entry++) {
        std::string text = *entry;
        size_t equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    // These are dropped before env is applied, so that a test can still set any of them.
    for (const char *name :
         {"CODEPAGE_ASCII", "CODEPAGE_EBCDIC", "CODEPAGE_TERMINAL", "CODEPAGE_REPORT", "ZEMXINIT", "FAKE_EMULATOR_DIR"})
        variables.erase(name);
    for (const auto &[name, value] : env) {
        if (value.empty())
            variables.erase(name);
        else
            variables[name] = value;
    }
    std::vector<std::string> env_text;
    for (const auto &[name, value] : variables) env_text.push_back(name + "=" + value);
    // The pointers lead into argv_text and env_text, which must stay unchanged until the exec.
    std::vector<char *> argv, envp;
    for (std::string &text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);
    for (std::string &text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);

    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = file_size_limit_ ? file_size_limit_ : RLIM_INFINITY;
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // Only system calls from here on: other threads may hold library locks.
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The files are opened and the work folder entered before the change of user below, so
        // they are reached with the caller's rights. Status 125 marks a failed preparation, 126 a
        // qjob that could not be reached or executed.
        if (in < 0 || out < 0 || err < 0 || chdir(work_.c_str()) != 0) _exit(125);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        close(in);
        close(out);
        close(err);
        if (file_size_limit_) {
            // A write beyond the limit fails with EFBIG instead of ending the program.
            struct sigaction ignore {};
            // An ignored signal stays ignored across execve, so qjob inherits this. SIG_DFL is set
            // explicitly because the test process may itself be ignoring the signal.
            ignore.sa_handler = file_size_signal_ignored_ ? SIG_IGN : SIG_DFL;
            sigaction(SIGXFSZ, &ignore, nullptr);
            // The limit also holds for the captured output, since standard output and error are
            // regular files.
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (run_uid_ >= 0) {
            gid_t gid = static_cast<gid_t>(run_gid_);
            // The order matters: once setuid has given up root, the process may no longer change
            // its groups.
            if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(static_cast<uid_t>(run_uid_)) != 0) _exit(125);
            // access checks with the real user id, which setuid has just changed, so the answer is
            // for the new user.
            if (access(program.c_str(), X_OK) != 0) {
                ssize_t ignored = ::write(2, OUT_OF_REACH, strlen(OUT_OF_REACH));
                (void)ignored;
                _exit(126);
            }
        }
        // The request must come before execve, which then stops the child with SIGTRAP for the
        // parent to wait on.
        if (traced_) ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(126);
    }
    // The child is still running or not yet waited for. The caller has to pass this to finish, or
    // wait itself and call collect; otherwise the ended process and its capture files stay behind.
    return StartedRun{child, stem};
}

RunResult ProductDir::finish(const StartedRun &started) const {
    int wait_status = 0;
    // The limit counts from this call, so time spent between start and finish is not included.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_);
    for (;;) {
        pid_t got = waitpid(started.pid, &wait_status, WNOHANG);
        if (got == started.pid || (got < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(started.pid, SIGKILL);
            // The killed child still has to be waited for, to obtain its status and release its
            // pid. The pid cannot pass to another process before that, so the kill above hits the
            // right one even if qjob has just ended.
            while (waitpid(started.pid, &wait_status, 0) < 0 && errno == EINTR) {}
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return collect(started, wait_status);
}

RunResult ProductDir::collect(const StartedRun &started, int wait_status) const {
    RunResult result;
    // An exit with 3 gives 3; an end by SIGTERM (15) gives 128 + 15 = 143.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    std::string in_path = started.stem + "stdin", out_path = started.stem + "stdout",
                err_path = started.stem + "stderr";
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    // The input path is rebuilt from the stem, so a path given to set_stdin_path is not deleted;
    // the unlink then merely finds no file.
    for (const std::string &path : {in_path, out_path, err_path}) unlink(path.c_str());
    return result;
}

}  // namespace testkit
