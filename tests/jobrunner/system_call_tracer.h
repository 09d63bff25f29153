// Holds a qjob that started under ptrace (stopped at its exec) at its system calls, so that a
// test can act at an exact point of its work: send it a signal after a given write, or make one
// write or open fail as a full disk would; or holds a program that qjob starts at one of its
// system calls while the test acts.
#pragma once

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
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

// Runs the tracee, and every process it starts (each traced from its start), until the tracee
// ends; returns its wait status. hold sees each system-call stop of the started processes (not
// the tracee's own), may change its regs (they are written back) and may keep the process stopped
// there; release is then asked about it every millisecond, and the process goes on once it says
// so. Signals are passed on as they come.
inline int follow_family(pid_t pid, const std::function<bool(SystemCallStop &)> &hold,
                         const std::function<bool(pid_t)> &release) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return status;  // at its exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE |
               PTRACE_O_TRACEEXEC);
    std::set<pid_t> known{pid}, in_call, held;
    auto resume = [&](pid_t who, int signal) {
        ptrace(who == pid ? PTRACE_CONT : PTRACE_SYSCALL, who, nullptr, signal);
    };
    resume(pid, 0);
    for (;;) {
        for (auto it = held.begin(); it != held.end();) {
            if (!release(*it)) {
                ++it;
                continue;
            }
            resume(*it, 0);
            it = held.erase(it);
        }
        pid_t who = waitpid(-1, &status, __WALL | (held.empty() ? 0 : WNOHANG));
        if (who == 0) {
            usleep(1000);
            continue;
        }
        if (who < 0) {
            if (errno == EINTR) continue;
            return status;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (who == pid) return status;
            known.erase(who);
            in_call.erase(who);
            continue;
        }
        int signal = WSTOPSIG(status);
        if (!known.count(who)) {  // a new process's first stop
            known.insert(who);
            resume(who, 0);
        } else if (signal == (SIGTRAP | 0x80)) {
            bool entry = !in_call.count(who);
            if (entry)
                in_call.insert(who);
            else
                in_call.erase(who);
            SystemCallStop stop{who, entry, {}};
            ptrace(PTRACE_GETREGS, who, nullptr, &stop.regs);
            user_regs_struct before = stop.regs;
            bool keep = hold(stop);
            if (memcmp(&before, &stop.regs, sizeof before) != 0) ptrace(PTRACE_SETREGS, who, nullptr, &stop.regs);
            if (keep)
                held.insert(who);
            else
                resume(who, 0);
        } else if (signal == SIGTRAP && (status >> 16) != 0) {
            resume(who, 0);  // a fork, clone or exec
        } else {
            resume(who, signal);
        }
    }
}

// Whether a signal waits for the process (blocked or not yet delivered).
inline bool signal_pending(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    unsigned long long mask = 1ULL << (signal - 1);
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
            if (std::stoull(line.substr(7), nullptr, 16) & mask) return true;
    return false;
}

// A visitor that makes the first call of this system call whose file (a written descriptor's
// path, an opened path, or the new name of a link or rename) ends in suffix fail with error,
// without running it. It returns true at the end of that call.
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
        failing_ = false;
        failed_ = true;
        return true;
    }

    // Whether the call has been made to fail.
    bool failed() const { return failed_; }

private:
    bool names_file(const SystemCallStop &stop) const {
        if (failed_) return false;
        switch (number_) {
        case SYS_openat:
        case SYS_link:
        case SYS_rename: return ends_with(peek(stop.pid, stop.regs.rsi, 4096, true), suffix_);
        case SYS_linkat:
        case SYS_renameat:
        case SYS_renameat2: return ends_with(peek(stop.pid, stop.regs.r10, 4096, true), suffix_);
        default: return ends_with(descriptor_path(stop.pid, stop.regs.rdi), suffix_);
        }
    }

    long number_;
    std::string suffix_;
    int error_;
    bool failing_ = false;
    bool failed_ = false;
};

}  // namespace tracer
