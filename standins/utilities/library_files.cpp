// Reading the stand-ins' inputs and putting their members in place.
#include "standins/utilities/library_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// The largest input read: far above any object or card deck, far below what would exhaust the
// host's memory when a huge (or sparse) file is named.
constexpr off_t INPUT_LIMIT = off_t(64) << 20;

bool is_null_device(const struct stat &info) {
    struct stat null_device;
    return S_ISCHR(info.st_mode) && stat("/dev/null", &null_device) == 0 && info.st_rdev == null_device.st_rdev;
}

// While a member is written and put in place, the signals that cancel a job are held (qjob passes
// a cancel on to the program, and the terminal's interrupt key reaches it directly), and a write
// beyond the file-size limit fails with EFBIG instead of ending the program: either would leave
// the temporary file behind. A signal held meanwhile takes effect when the guard ends.
class WriteGuard {
public:
    WriteGuard() {
        sigset_t held;
        sigemptyset(&held);
        for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, number);
        sigprocmask(SIG_BLOCK, &held, &before_);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGXFSZ, &ignore, &file_size_);
    }
    ~WriteGuard() {
        sigaction(SIGXFSZ, &file_size_, nullptr);
        sigprocmask(SIG_SETMASK, &before_, nullptr);
    }
    WriteGuard(const WriteGuard &) = delete;
    WriteGuard &operator=(const WriteGuard &) = delete;

private:
    sigset_t before_;
    struct sigaction file_size_ {};
};

// The permission bits of a new member. A replaced member's bits are kept, with its owner and
// group where the user may set them; when the group cannot be kept, the user's group gets no
// more than others had. A new member gets what a plain create gives.
mode_t new_member_mode(int fd, const struct stat *old) {
    if (!old) {
        mode_t mask = umask(0);
        umask(mask);
        return 0666 & ~mask;
    }
    mode_t mode = old->st_mode & 0777;
    if (fchown(fd, old->st_uid, old->st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), old->st_gid) != 0)
        mode &= ~(070 & ~((mode & 07) << 3));
    return mode;
}

bool write_all(int fd, const std::string &bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t count = write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            if (count == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(count);
    }
    return true;
}

std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string read_input_file(const std::string &path, std::string &error) {
    std::string bytes;
    error.clear();
    // Non-blocking, so that a FIFO does not wait for a writer before it is refused.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0) {
        error = strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        error = strerror(EISDIR);
    } else if (is_null_device(info)) {
        // A DUMMY input: nothing to read.
    } else if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
    } else if (info.st_size > INPUT_LIMIT) {
        error = strerror(EFBIG);
    } else {
        char buffer[65536];
        ssize_t count;
        while ((count = read(fd, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
            if (count > 0) bytes.append(buffer, static_cast<size_t>(count));
            if (bytes.size() > size_t(INPUT_LIMIT)) break;  // it grew while read
        }
        if (count < 0) error = strerror(errno);
        if (bytes.size() > size_t(INPUT_LIMIT)) error = strerror(EFBIG);
    }
    if (fd >= 0) close(fd);
    return bytes;
}

bool member_is_there(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

PutResult put_member(const std::string &path, const std::string &bytes, Placement placement, std::string &error) {
    struct stat old;
    bool replacing = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // A member the user may not write stays as it is, as it would under a write in place.
    if (replacing && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        error = strerror(errno);
        return PutResult::Failed;
    }
    WriteGuard guard;
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot create a file in " + folder_of(path) + ": " + strerror(errno);
        return PutResult::Failed;
    }
    bool ok =
        fchmod(fd, new_member_mode(fd, replacing ? &old : nullptr)) == 0 && write_all(fd, bytes) && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    PutResult result = PutResult::Written;
    bool temporary_left = true;
    if (ok && placement == Placement::AddOnly) {
        // A hard link takes the name only while it is free; a link that leads nowhere gives way.
        if (link(temporary.c_str(), path.c_str()) != 0) {
            saved = errno;
            if (saved == EEXIST && member_is_there(path)) {
                result = PutResult::NameTaken;
            } else if (saved == EEXIST && rename(temporary.c_str(), path.c_str()) == 0) {
                temporary_left = false;
            } else {
                ok = false;
                if (saved == EEXIST) saved = errno;
            }
        }
    } else if (ok) {
        ok = rename(temporary.c_str(), path.c_str()) == 0;
        saved = errno;
        temporary_left = !ok;
    }
    if (temporary_left) unlink(temporary.c_str());
    if (!ok) {
        error = strerror(saved ? saved : EIO);
        return PutResult::Failed;
    }
    return result;
}
