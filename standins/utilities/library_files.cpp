// Reading the stand-ins' inputs and putting their members in place.
#include "standins/utilities/library_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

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

// The access ACL of a file holds its named users and groups and, as its mask, the group bits of
// its mode. It is copied as the kernel keeps it (the extended attribute), so that no ACL library
// is needed.
constexpr const char ACCESS_ACL[] = "system.posix_acl_access";

bool no_acl_error(int error) { return error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP; }

// The access ACL of the file at path (not following a link) into acl, empty when it has none or
// its file system has no ACLs. Reading it needs no read permission on the file.
bool read_access_acl(const std::string &path, std::string &acl) {
    for (;;) {
        acl.clear();
        ssize_t size = lgetxattr(path.c_str(), ACCESS_ACL, nullptr, 0);
        if (size < 0) return no_acl_error(errno);
        acl.resize(static_cast<size_t>(size));
        size = lgetxattr(path.c_str(), ACCESS_ACL, acl.data(), acl.size());
        if (size >= 0) {
            acl.resize(static_cast<size_t>(size));
            return true;
        }
        if (errno != ERANGE) {  // ERANGE: it grew meanwhile
            acl.clear();
            return no_acl_error(errno);
        }
    }
}

// What a replaced member had: its status and access ACL.
struct OldMember {
    struct stat info;
    std::string acl;
};

// Reads what a new member keeps of the regular file under the name: replacing false when no
// regular file is there (nothing, a symbolic link, a folder...). False with errno when it is
// there but its ACL cannot be read.
bool read_old_member(const std::string &path, bool &replacing, OldMember &old) {
    replacing = lstat(path.c_str(), &old.info) == 0 && S_ISREG(old.info.st_mode);
    if (!replacing || read_access_acl(path, old.acl)) return true;
    if (errno != ENOENT) return false;
    replacing = false;  // gone meanwhile: a new member
    return true;
}

// Gives the new member the replaced one's owner, group, permission bits and access ACL. Where the
// user may not give it the old group, it goes to the user's own group, which gets no more than
// others had, and the ACL is not copied: its group entry and mask would then grant another group
// what they granted the old one.
bool keep_old_attributes(int fd, const OldMember &old) {
    mode_t mode = old.info.st_mode & 0777;
    bool group_kept =
        fchown(fd, old.info.st_uid, old.info.st_gid) == 0 || fchown(fd, static_cast<uid_t>(-1), old.info.st_gid) == 0;
    if (!group_kept) mode &= ~(070 & ~((mode & 07) << 3));
    // Setting the ACL sets the permission bits too; setting the bits first would give the owning
    // group the mask's bits for a moment.
    if (group_kept && !old.acl.empty()) return fsetxattr(fd, ACCESS_ACL, old.acl.data(), old.acl.size(), 0) == 0;
    // The temporary file may have taken the folder's default ACL; without it, it stays private.
    if (fremovexattr(fd, ACCESS_ACL) != 0 && !no_acl_error(errno)) return false;
    return fchmod(fd, mode) == 0;
}

// Creates a file of a unique name beside path: private (0600) for a replaced member, whose
// attributes are set before its text is written; with 0666 for a new member, so that the kernel
// applies the umask or the folder's default ACL as to any plain create.
int create_beside(const std::string &path, mode_t mode, std::string &temporary) {
    static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 1000; attempt++) {
        uint64_t bits = 0;
        if (getrandom(&bits, sizeof bits, 0) != sizeof bits) bits = uint64_t(getpid()) * 7919 + uint64_t(attempt);
        temporary = path + ".";
        for (int i = 0; i < 6; i++, bits /= 62) temporary += LETTERS[bits % 62];
        int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Puts the new member under the name only while no member is there. A hard link does that in
// one step; where the file system refuses hard links, a rename that refuses to replace; where
// that is refused too, a look and a plain rename. A symbolic link that leads nowhere gives way.
// temporary_left tells whether the temporary file still has to be removed.
PutResult add_under_name(const std::string &temporary, const std::string &path, bool &temporary_left, int &error) {
    temporary_left = true;
    if (linkat(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), 0) == 0) return PutResult::Written;
    error = errno;
    if (error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK) {
        // Through syscall: the call may lack a wrapper in the C library.
        if (syscall(SYS_renameat2, AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
            temporary_left = false;
            return PutResult::Written;
        }
        error = errno;
        if (error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP) error = EEXIST;
    }
    if (error != EEXIST) return PutResult::Failed;
    if (member_is_there(path)) return PutResult::NameTaken;
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
        return PutResult::Failed;
    }
    temporary_left = false;
    return PutResult::Written;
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
    bool replacing = false;
    OldMember old;
    if (!read_old_member(path, replacing, old)) {
        error = strerror(errno);
        return PutResult::Failed;
    }
    // A member the user may not write stays as it is, as it would under a write in place.
    if (replacing && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        error = strerror(errno);
        return PutResult::Failed;
    }
    WriteGuard guard;
    std::string temporary;
    int fd = create_beside(path, replacing ? 0600 : 0666, temporary);
    if (fd < 0) {
        error = "cannot create a file in " + folder_of(path) + ": " + strerror(errno);
        return PutResult::Failed;
    }
    bool ok = (!replacing || keep_old_attributes(fd, old)) && write_all(fd, bytes) && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    PutResult result = PutResult::Failed;
    bool temporary_left = true;
    if (ok && placement == Placement::AddOnly) {
        result = add_under_name(temporary, path, temporary_left, saved);
    } else if (ok && rename(temporary.c_str(), path.c_str()) == 0) {
        result = PutResult::Written;
        temporary_left = false;
    } else if (ok) {
        saved = errno;
    }
    if (temporary_left) unlink(temporary.c_str());
    if (result == PutResult::Failed) error = strerror(saved ? saved : EIO);
    return result;
}
