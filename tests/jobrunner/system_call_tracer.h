// Holds a qjob that started under ptrace (stopped at its exec) at its system calls, so that a
// test can act at an exact point of its work: send it a signal after a given write, or make one
// write or open fail as a full disk would.
#pragma once

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace tracer {

// One stop at a system call's entry or exit; visit may change regs (they are written back).
struct SystemCallStop {
    pid_t pid;
    bool entry;
    user_regs_struct regs;
};

// Up to max bytes of the tracee's memory at address, to the first NUL when text is set.
inline std::string peek(pid_t pid, unsigned long address, size_t max, bool text) {
    std::string bytes;
    for (unsigned long at = address; bytes.size() < max; at += sizeof(long)) {
        errno = 0;
        long word = ptrace(PTRACE_PEEKDATA, pid, reinterpret_cast<void *>(at), nullptr);
        if (errno != 0) break;
        const char *part = reinterpret_cast<const char *>(&word);
        for (size_t i = 0; i < sizeof word && bytes.size() < max; i++) {
            if (text && part[i] == '\0') return bytes;
            bytes += part[i];
        }
    }
    return bytes;
}

// The path that the tracee's descriptor stands for.
inline std::string descriptor_path(pid_t pid, unsigned long fd) {
    char buffer[4096];
    std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

inline bool ends_with(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Runs the tracee system call by system call until visit returns true, then lets it go on
// untraced. False when it ended first (its wait status in status).
inline bool follow(pid_t pid, int &status, const std::function<bool(SystemCallStop &)> &visit) {
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return false;  // at its exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    bool entry = false;
    int signal = 0;
    for (;;) {
        ptrace(PTRACE_SYSCALL, pid, nullptr, signal);
        signal = 0;
        if (waitpid(pid, &status, 0) != pid || WIFEXITED(status) || WIFSIGNALED(status)) return false;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status);  // passed on
            continue;
        }
        entry = !entry;
        SystemCallStop stop{pid, entry, {}};
        ptrace(PTRACE_GETREGS, pid, nullptr, &stop.regs);
        user_regs_struct before = stop.regs;
        bool done = visit(stop);
        if (memcmp(&before, &stop.regs, sizeof before) != 0) ptrace(PTRACE_SETREGS, pid, nullptr, &stop.regs);
        if (done) {
            ptrace(PTRACE_DETACH, pid, nullptr, 0);
            return true;
        }
    }
}

// A visitor that makes the first call of this system call whose file (a written descriptor's
// path, or an opened path) ends in suffix fail with error, without running it.
class FailOnce {
public:
    FailOnce(long number, std::string suffix, int error) : number_(number), suffix_(std::move(suffix)), error_(error) {}

    bool operator()(SystemCallStop &stop) {
        if (stop.entry) {
            if (static_cast<long>(stop.regs.orig_rax) != number_ || !names_file(stop)) return false;
            stop.regs.orig_rax = static_cast<unsigned long long>(-1);  // no such call: skipped
            failing_ = true;
            return false;
        }
        if (!failing_) return false;
        stop.regs.rax = static_cast<unsigned long long>(-error_);
        return true;
    }

private:
    bool names_file(const SystemCallStop &stop) const {
        if (number_ == SYS_openat) return ends_with(peek(stop.pid, stop.regs.rsi, 4096, true), suffix_);
        return ends_with(descriptor_path(stop.pid, stop.regs.rdi), suffix_);
    }

    long number_;
    std::string suffix_;
    int error_;
    bool failing_ = false;
};

}  // namespace tracer
