// Spool file names and the job number.  The job-number file is read and rewritten under an
// exclusive lock so that job runners starting together get different numbers.
#include "jobrunner/spool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

void file_error(const char *what, const std::string &path, int error) {
    fprintf(stderr, "Error %s \"%s\": %s\n", what, path.c_str(), strerror(error));
}

// The number in the first line: leading blanks and a sign allowed, the whole line used.
uint32_t number_after(const char *line) {
    char *end = nullptr;
    errno = 0;
    long long value = strtoll(line, &end, 10);
    if (end == line || *end != '\0' || errno != 0 || value <= 0 || value >= 9999) return 1;
    return static_cast<uint32_t>(value + 1);
}

}  // namespace

uint32_t next_job_number(SystemConfig &config, uint32_t niptrace) {
    const char *file_name = "jesjobno.ini";
    if (config.spool_dir.size() >= 4083) {
        fprintf(stderr, "qjob: could not access file %s%s\n", config.spool_dir.c_str(), file_name);
        return 0;
    }
    std::string path = config.spool_dir + file_name;

    // Created only when missing; an existing file is never truncated or replaced.
    bool created = false;
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST) fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            file_error("creating", path, errno);
            return 0;
        }
    } else if (fd < 0) {
        file_error("opening", path, errno);
        return 0;
    }
    if (config.iotrace >= 2) fprintf(stderr, "File \"%s\" opened for %s.\n", path.c_str(), created ? "w" : "r+");
    if (flock(fd, LOCK_EX) != 0) {
        file_error("locking", path, errno);
        close(fd);
        return 0;
    }

    char line[16];
    ssize_t got;
    do got = pread(fd, line, sizeof line - 1, 0);
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        file_error("reading", path, errno);
        close(fd);
        return 0;
    }
    line[got] = '\0';
    line[strcspn(line, "\n")] = '\0';
    uint32_t number = number_after(line);

    char text[16];
    int length = snprintf(text, sizeof text, "%u\n", number);
    ssize_t written;
    do written = pwrite(fd, text, static_cast<size_t>(length), 0);
    while (written < 0 && errno == EINTR);
    if (written != length) {
        file_error("writing", path, written < 0 ? errno : ENOSPC);
        close(fd);
        return 0;
    }
    // Closing drops the lock; a failed close may mean the number was not saved.
    if (close(fd) != 0) {
        file_error("closing", path, errno);
        return 0;
    }
    if (config.iotrace >= 2) fprintf(stderr, "File \"%s\" closed.\n", path.c_str());
    if (niptrace) fprintf(stderr, "Job number: %u\n", number);
    return number;
}
