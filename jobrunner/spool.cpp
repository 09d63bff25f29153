// Spool file names, spool files, and the job number.  The job-number file is read and
// rewritten under an exclusive lock so that job runners starting together get different
// numbers.
#include "jobrunner/spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/mem.h"

size_t make_spool_file_name(const SystemConfig &config, const JobContext &job, bool listing, const char *step_name,
                            const char *procstep_name, const char *dd_name, const char *listing_name, std::string &path,
                            std::string *name) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "JOB%.5u", job.job_number);
    std::string text = buffer;
    if (step_name) {
        text += '.';
        text += step_name;
        if (procstep_name && *procstep_name) {
            text += '.';
            text += procstep_name;
        }
        if (dd_name && *dd_name) {
            text += '.';
            text += dd_name;
        }
    }
    text += '.';
    if (listing) {
        text += listing_name ? listing_name : "";
    } else {
        snprintf(buffer, sizeof buffer, "I%.7u", job.dd_count);
        text += buffer;
    }
    if (name) *name = text;
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    path = config.spool_dir + text + (listing ? ".lst" : ".tmp");
    return path.size();
}

namespace {

void file_error(const char *what, const std::string &path, const char *reason) {
    fprintf(stderr, "Error %s \"%s\": %s\n", what, path.c_str(), reason);
}

// The number in the first line: leading blanks and a sign allowed, the whole line used.
uint32_t number_after(const char *line) {
    char *end = nullptr;
    errno = 0;
    long long value = strtoll(line, &end, 10);
    if (end == line || *end != '\0' || errno != 0 || value <= 0 || value >= 9999) return 1;
    return static_cast<uint32_t>(value + 1);
}

// Whether a job of this number still has a listing in the spool directory.
bool listings_exist(const SystemConfig &config, uint32_t number) {
    JobContext job;
    job.job_number = number;
    for (const char *listing : {"JESJCL", "JESYSMSG", "JESMSGLG"}) {
        std::string path;
        make_spool_file_name(config, job, true, nullptr, nullptr, nullptr, listing, path, nullptr);
        struct stat info;
        if (lstat(path.c_str(), &info) == 0) return true;
    }
    return false;
}

constexpr uint32_t LAST_JOB_NUMBER = 9999;

// The number file: opened, or created when missing, never through a link; -1 after the error.
int open_number_file(const std::string &path, uint32_t iotrace) {
    bool created = false;
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        // Created only when missing; the umask decides who else may use the spool.
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST) fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            file_error("creating", path, strerror(errno));
            return -1;
        }
    } else if (fd < 0) {
        file_error("opening", path, strerror(errno));
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        file_error("opening", path, "not a regular file");
        close(fd);
        return -1;
    }
    if (iotrace >= 2) fprintf(stderr, "File \"%s\" opened for %s.\n", path.c_str(), created ? "w" : "r+");
    return fd;
}

}  // namespace

uint32_t next_job_number(SystemConfig &config, uint32_t niptrace) {
    const char *file_name = "jesjobno.ini";
    if (config.spool_dir.size() >= 4083) {
        fprintf(stderr, "qjob: could not access file %s%s\n", config.spool_dir.c_str(), file_name);
        return 0;
    }
    std::string path = config.spool_dir + file_name;
    int fd = open_number_file(path, config.iotrace);
    if (fd < 0) return 0;
    if (flock(fd, LOCK_EX) != 0) {
        file_error("locking", path, strerror(errno));
        close(fd);
        return 0;
    }

    char line[16];
    ssize_t got;
    do got = pread(fd, line, sizeof line - 1, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        file_error("reading", path, strerror(errno));
        close(fd);
        return 0;
    }
    line[got] = '\0';
    line[strcspn(line, "\n")] = '\0';
    uint32_t number = number_after(line);

    // A number whose listings are still there belongs to a job that has not been cleared away.
    uint32_t tried = 0;
    while (listings_exist(config, number)) {
        if (++tried == LAST_JOB_NUMBER) {
            fprintf(stderr, "qjob: no job number is free: listings of jobs 1 to %u are in %s\n", LAST_JOB_NUMBER,
                    config.spool_dir.c_str());
            close(fd);
            return 0;
        }
        number = number % LAST_JOB_NUMBER + 1;
    }

    char text[16];
    int length = snprintf(text, sizeof text, "%u\n", number);
    ssize_t written;
    do written = pwrite(fd, text, static_cast<size_t>(length), 0);
    while (written < 0 && errno == EINTR);
    if (written != length) {
        file_error("writing", path, strerror(written < 0 ? errno : ENOSPC));
        close(fd);
        return 0;
    }
    // The file holds the number alone: nothing of a longer earlier text stays behind it.
    if (ftruncate(fd, length) != 0) {
        file_error("writing", path, strerror(errno));
        close(fd);
        return 0;
    }
    // Closing drops the lock; a failed close may mean the number was not saved.
    if (close(fd) != 0) {
        file_error("closing", path, strerror(errno));
        return 0;
    }
    if (config.iotrace >= 2) fprintf(stderr, "File \"%s\" closed.\n", path.c_str());
    if (niptrace) fprintf(stderr, "Job number: %u\n", number);
    return number;
}

int create_spool_file(IoFile &file, bool private_file) {
    unlink(file.name);  // a leftover, or a link planted under the job's name
    file.stream = nullptr;
    int fd = open(file.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, private_file ? 0600 : 0666);
    if (fd >= 0) {
        file.stream = fdopen(fd, file.binary ? "wb" : "w");
        if (!file.stream) {
            int error = errno;
            close(fd);
            errno = error;
        }
    }
    char line[4200];
    if (!file.stream) {
        file.status = IO_ERROR;
        file.error_number = errno;
        snprintf(file.failed_op, sizeof file.failed_op, "CREAT");
        if (file.level >= IO_TRACE_ERRORS) {
            snprintf(line, sizeof line, "Error creating \"%s\": %s\n", file.name, strerror(file.error_number));
            vIoTraceWrite(line);
        }
        return 1;
    }
    file.status = IO_OK;
    file.position = 0;
    if (file.level >= IO_TRACE_NOTES) {
        snprintf(line, sizeof line, "File \"%s\" opened for %s.\n", file.name, file.binary ? "wb" : "w");
        vIoTraceWrite(line);
    }
    return 0;
}
