// Reading the stand-ins' response file and writing their print file.
#include "standins/utilities/response_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fstream>

namespace {

// Splits a line into words; a double-quoted word keeps its blanks.
std::vector<std::string> split_words(const std::string &line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') i++;
        if (i >= line.size()) break;
        std::string word;
        if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) end = line.size();
            word = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            size_t end = line.find(' ', i);
            if (end == std::string::npos) end = line.size();
            word = line.substr(i, end - i);
            i = end;
        }
        words.push_back(word);
    }
    return words;
}

}  // namespace

bool read_response_file(int argc, char **argv, const char *program, std::vector<ResponseOption> &options) {
    if (argc != 2 || strncmp(argv[1], "-@", 2) != 0) {
        fprintf(stderr, "Usage: %s -@response-file\n", program);
        return false;
    }
    std::ifstream in(argv[1] + 2);
    if (!in) {
        fprintf(stderr, "%s: cannot read %s\n", program, argv[1] + 2);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        ResponseOption option;
        if (line[0] == '-') {
            size_t end = line.find(' ');
            option.name = line.substr(0, end);
            if (option.name.size() > 1 && option.name.back() == '+') {
                option.append = true;
                option.name.pop_back();
            }
            if (end != std::string::npos) option.values = split_words(line.substr(end + 1));
        } else {
            option.values = split_words(line);
        }
        options.push_back(option);
    }
    return true;
}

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
    } else if (!S_ISREG(info.st_mode)) {
        error = "not a regular file";
    } else {
        char buffer[65536];
        ssize_t count;
        while ((count = read(fd, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR))
            if (count > 0) bytes.append(buffer, static_cast<size_t>(count));
        if (count < 0) error = strerror(errno);
    }
    if (fd >= 0) close(fd);
    return bytes;
}

bool replace_file(const std::string &path, const std::string &bytes, std::string &error) {
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = strerror(errno);
        return false;
    }
    // The new file gets the mode a plain create would give it.
    errno = 0;
    mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        ssize_t count = write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR) continue;
        ok = count > 0;
        if (ok) done += static_cast<size_t>(count);
    }
    if (ok) ok = fsync(fd) == 0;
    if (!ok) error = strerror(errno ? errno : EIO);
    if (close(fd) != 0 && ok) {
        ok = false;
        error = strerror(errno);
    }
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = strerror(errno);
    }
    if (!ok) unlink(temporary.c_str());
    return ok;
}

bool file_is_there(const std::string &path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

PrintFile::~PrintFile() {
    if (file_ && file_ != stdout) fclose(file_);
}

void PrintFile::open(const std::string &path, bool append) { file_ = fopen(path.c_str(), append ? "a" : "w"); }

void PrintFile::line(const char *format, ...) {
    FILE *out = file_ ? file_ : stdout;
    va_list args;
    va_start(args, format);
    vfprintf(out, format, args);
    va_end(args);
    fputc('\n', out);
}
