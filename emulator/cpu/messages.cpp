// Emulator messages, the shared message buffer, console lines, debugger output and log file.
#include "emulator/cpu/messages.h"

#include "runtime/mem.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Sends text to standard error, the terminal, a console stream and an optional log file. The log
// moves between closed, open and failed: write_log opens it on demand through open_log, and a
// failed open is remembered so that it is reported once rather than for every line. The switch
// logging_on is separate from the stream and decides only whether dbg_output_line copies its text
// to the log.
std::FILE *console_stream = nullptr;

namespace {

char *buffer = nullptr;
uint32_t buffer_capacity = 0;

char *log_name = nullptr;
bool log_open_failed = false;
std::FILE *log_stream = nullptr;
bool logging_on = false;

const char dashes[] = "-------------------------------------------";  // 43

}  // namespace

void fatal_error(const char *text) {
    std::fprintf(stderr, "Fatal error: %s\n", text);
    std::exit(16);
}

void error(const char *text) { std::fprintf(stderr, "Error: %s\n", text); }

void warning(const char *text) { std::fprintf(stderr, "Warning: %s\n", text); }

char *message_buffer(const char *text, size_t extra) {
    // Summed in 64 bits so that a large extra plus the text length cannot wrap.
    uint64_t needed = uint64_t(extra) + (text ? std::strlen(text) : 0);
    if (needed > buffer_capacity || !buffer) {
        // Rounded up to a multiple of 256, so 300 bytes give 512; a request for 0 bytes still gets
        // 256. 0xFFFFFF00 is the largest such multiple that fits the 32-bit capacity.
        uint64_t size = (needed + 255) / 256 * 256;
        if (size == 0) size = 256;
        if (size > 0xFFFFFF00u) vMemOutOfHeap(0xFFFFFFFFu);
        vMemFree(buffer);
        buffer = static_cast<char *>(pvMemAlloc(uint32_t(size)));
        buffer_capacity = uint32_t(size);
    }
    return buffer;
}

int write_console_line(const char *line) {
    if (!console_stream) return -1;
    return std::fputs(line, console_stream) < 0 ? -1 : 0;
}

void dbg_output_line(int mode, const char *text) {
    if (mode == 3)
        std::fputs(text, stdout);
    else if (mode != 4)
        std::printf("%s\n", text);
    // Mode 4 silences only the terminal; its text still reaches the log, newline included.
    if (logging_on) {
        write_log(text);
        if (mode != 3) write_log("\n");
    }
}

const char *log_file_name() { return log_name ? log_name : "zem.log"; }

void set_log_file(const char *name) {
    // Closing the stream and clearing the failure flag lets the next write open a log under the
    // new name.
    vMemFree(log_name);
    close_log();
    log_name = pszMemDup(name);
    log_open_failed = false;
}

namespace {

// Opens the file with its heading lines, or returns null. A FIFO without a reader fails at once
// rather than blocking. follow_link 0: the name is the default one in the working directory, and
// a link planted there is not followed.
std::FILE *open_log_stream(const char *name, int append, int follow_link) {
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : O_TRUNC) | (follow_link ? 0 : O_NOFOLLOW);
    const int fd = open(name, flags, 0666);
    if (fd < 0) return nullptr;
    // Writes into a pipe wait for its reader like any other.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE *stream = fdopen(fd, append ? "a" : "w");
    if (!stream) {
        close(fd);
        return nullptr;
    }
    std::time_t now = std::time(nullptr);
    // ctime ends its text with a newline, so the second row of dashes starts its own line.
    std::fprintf(stream, "\n%s\nLog file opened on %s%s\n\n", dashes, std::ctime(&now), dashes);
    return stream;
}

}  // namespace

void open_log(int append) {
    if (log_stream || log_open_failed) return;
    log_stream = open_log_stream(log_file_name(), append, log_name != nullptr);
    if (!log_stream) {
        // The fixed text takes 26 characters and the terminating null one more, so 32 extra bytes
        // suffice beside the name.
        char *text = message_buffer(log_file_name(), 32);
        std::sprintf(text, "Unable to open logfile: '%s'", log_file_name());
        error(text);
        log_open_failed = true;
    }
}

int switch_log_file(const char *name, int append) {
    // The new file is opened before the current log is closed, so a failure returns with the
    // stream and name untouched.
    std::FILE *stream = open_log_stream(name, append, 1);
    if (!stream) return errno ? errno : EIO;
    close_log();
    vMemFree(log_name);
    log_name = pszMemDup(name);
    log_stream = stream;
    log_open_failed = false;
    return 0;
}

void write_log(const char *text) {
    // An open made here truncates the file. If it fails, the text is dropped.
    if (!log_stream) open_log(0);
    if (log_stream) std::fputs(text, log_stream);
}

void close_log() {
    if (log_stream) std::fclose(log_stream);
    log_stream = nullptr;
}

// Opens at once for appending, so earlier log contents are kept.
void log_on() {
    open_log(1);
    logging_on = true;
}

// Opens nothing itself: with no log open, the first write_log starts the file anew.
void log_new() { logging_on = true; }

void log_off() {
    logging_on = false;
    close_log();
}

bool logging_is_on() { return logging_on; }
