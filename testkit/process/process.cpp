// Programs run by fork and exec: every descriptor and string the child needs is made before the
// fork, so that the child makes system calls only (other threads may hold library locks).
#include "testkit/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <tuple>
#include <utility>

// Runs one program and gathers its output and wait status. run_command settles the path,
// arguments, environment and descriptors in the parent, then forks; the child only rearranges
// descriptors, applies folder and limit, and execs. The parent closes its copies of the child's
// descriptors, drains the pipes to their ends and only then waits, since a child blocked on a full
// pipe would not exit. Failures in the parent throw with the text of errno, while those in the
// child show as status 127.
extern "C" char **environ;

namespace testkit {

// WEXITSTATUS has a meaning only after a normal exit. Its values run from 0 to 255, so -1 cannot
// be mistaken for one.
int CommandResult::exit_code() const { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

namespace {

// The reason comes from errno at the time of the call, so callers that clean up first save errno
// and put it back.
[[noreturn]] void fail(const std::string &what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// The program's path: a name without '/' from the first PATH folder that has it executable.
std::string program_path(const std::string &name) {
    if (name.find('/') != std::string::npos) return name;
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    // An empty entry stands for the current folder: with PATH "/a::/b" and the name "x" the
    // candidates are "/a/x", "./x" and "/b/x".
    for (size_t at = 0;;) {
        size_t end = folders.find(':', at);
        std::string folder = folders.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        // Nothing found is no error here: the bare name goes on to execve, whose failure the child
        // reports.
        if (end == std::string::npos) return name;
        at = end + 1;
    }
}

// "NAME=value" entries of our environment with the command's changes.
std::vector<std::string> environment(const std::map<std::string, std::optional<std::string>> &changes) {
    std::vector<std::string> entries;
    for (char **entry = environ; *entry; entry++) {
        const char *equals = std::strchr(*entry, '=');
        std::string name = equals ? std::string(*entry, size_t(equals - *entry)) : *entry;
        // Changed names are skipped whether they are set or removed; the loop below adds the set
        // ones, so no name ends up with both an old and a new value.
        if (!changes.count(name)) entries.push_back(*entry);
    }
    for (const auto &[name, value] : changes)
        if (value) entries.push_back(name + "=" + *value);
    return entries;
}

// Reads both pipes (-1: none) to their ends, or until reading fails, and closes them.
void drain(int out_pipe, int err_pipe, std::string &out, std::string &err) {
    // poll passes over negative descriptors, so -1 serves both for a pipe not wanted and for one
    // already at its end.
    pollfd fds[2] = {{out_pipe, POLLIN, 0}, {err_pipe, POLLIN, 0}};
    std::string *texts[2] = {&out, &err};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        bool failed = poll(fds, 2, -1) < 0 && errno != EINTR;
        for (int i = 0; i < 2; i++) {
            // Any event counts, not only POLLIN: a hang-up without data must also reach read,
            // which then returns 0 and closes the pipe.
            if (fds[i].fd < 0 || (!failed && !fds[i].revents)) continue;
            char buffer[4096];
            // A failed poll is handled like end of file on both pipes, so that the loop ends
            // instead of repeating the failure.
            ssize_t n = failed ? 0 : read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
}

}  // namespace

CommandResult run_command(const Command &command) {
    if (command.args.empty()) throw std::runtime_error("run_command: no program");
    if ((command.capture_out && command.files.count(1)) ||
        ((command.capture_err || command.err_to_out) && command.files.count(2)) ||
        (command.capture_err && command.err_to_out))
        throw std::runtime_error("run_command: a descriptor is both redirected and captured");

    const std::string program = program_path(command.args[0]);
    std::vector<std::string> args = command.args, env = environment(command.env);
    std::vector<char *> argv, envp;
    // The pointers lead into the strings of args and env, so neither vector may change from here
    // to the exec.
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    for (std::string &entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string cannot_run = "cannot run " + program + "\n";

    // (descriptor of ours, the program's descriptor), all close-on-exec on our side.
    std::vector<std::pair<int, int>> moves;
    auto close_moves = [&moves] {
        for (auto [ours, theirs] : moves) close(ours);
    };
    for (const auto &[target, name] : command.files) {
        std::string path = name.empty() || name[0] == '/' || command.dir.empty() ? name : command.dir + "/" + name;
        int fd = target == 0 ? open(path.c_str(), O_RDONLY | O_CLOEXEC)
                             : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            // The closes may overwrite errno, which fail() still needs.
            int error = errno;
            close_moves();
            errno = error;
            fail("cannot open " + path);
        }
        moves.push_back({fd, target});
    }
    int out_pipe = -1, err_pipe = -1;
    for (auto [wanted, target, read_end] :
         {std::tuple{command.capture_out, 1, &out_pipe}, std::tuple{command.capture_err, 2, &err_pipe}}) {
        if (!wanted) continue;
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            int error = errno;
            close_moves();
            if (out_pipe >= 0) close(out_pipe);
            errno = error;
            fail("pipe");
        }
        *read_end = ends[0];
        moves.push_back({ends[1], target});
    }
    // Starting at 2 keeps the moved descriptors clear of the standard ones too. With targets 1 and
    // 5 the result is 5, and sources at 5 or below are copied to 6 or above. Otherwise one dup2
    // could overwrite a source still to be moved, or a source equal to its target would keep
    // close-on-exec and vanish at the exec.
    int highest = 2;
    for (auto [ours, theirs] : moves) highest = std::max(highest, theirs);
    struct rlimit cpu_limit {};
    cpu_limit.rlim_cur = cpu_limit.rlim_max = command.cpu_seconds;

    pid_t child = fork();
    if (child == 0) {
        // Our descriptors first above every target, then onto the targets (dup2 drops
        // close-on-exec there).
        for (auto &[ours, theirs] : moves)
            if (ours <= highest && (ours = fcntl(ours, F_DUPFD_CLOEXEC, highest + 1)) < 0) _exit(127);
        for (auto [ours, theirs] : moves)
            if (dup2(ours, theirs) < 0) _exit(127);
        // This must follow the moves, so that descriptor 1 is already the file or pipe that
        // standard error is to share.
        if (command.err_to_out && dup2(1, 2) < 0) _exit(127);
        if (!command.dir.empty() && chdir(command.dir.c_str()) != 0) _exit(127);
        if (command.cpu_seconds && setrlimit(RLIMIT_CPU, &cpu_limit) != 0) _exit(127);
        execve(program.c_str(), argv.data(), envp.data());
        ssize_t ignored = write(2, cannot_run.data(), cannot_run.size());
        (void)ignored;
        // _exit leaves out exit handlers and the flushing of stdio buffers copied from the parent.
        _exit(127);
    }
    int fork_error = errno;
    // The write ends of the pipes must be closed on our side, or drain would never see their end.
    close_moves();
    CommandResult result;
    if (child < 0) {
        if (out_pipe >= 0) close(out_pipe);
        if (err_pipe >= 0) close(err_pipe);
        errno = fork_error;
        fail("fork");
    }
    drain(out_pipe, err_pipe, result.out, result.err);
    while (waitpid(child, &result.wait_status, 0) < 0)
        if (errno != EINTR) fail("waitpid");
    return result;
}

}  // namespace testkit
