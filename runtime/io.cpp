// Traced host-file input and output: every operation records its outcome in the IoFile and,
// by the file's trace level, writes trace or error lines through vIoTraceWrite.
#include "runtime/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/mem.h"
#include "runtime/util.h"

namespace {

// Formats one line into the trace-line buffer and hands it on. A line too long for the buffer
// is cut and still ends in a newline.
[[gnu::format(printf, 1, 2)]] void trace(const char *format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int length = std::vsnprintf(szTraceLine, sizeof szTraceLine, format, arguments);
    va_end(arguments);
    if (length < 0) return;
    if (size_t(length) >= sizeof szTraceLine) szTraceLine[sizeof szTraceLine - 2] = '\n';
    vIoTraceWrite(szTraceLine);
}

// Callers store the error number here before they trace, because writing the trace line may change
// errno; their messages then use the stored value. The operation name is cut to fit its field.
void set_failure(IoFile *file, int error_number, const char *operation) {
    file->status = IO_ERROR;
    file->error_number = error_number;
    std::snprintf(file->failed_op, sizeof file->failed_op, "%s", operation);
}

// Opens the exclusive-create mode: a new file only, never through a symbolic link; its
// permissions are those of any file the user creates (the umask decides).
FILE *open_exclusive(const char *path, const char *mode_text) {
    int descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (descriptor < 0) return nullptr;
    FILE *stream = fdopen(descriptor, mode_text);
    if (!stream) {
        // close may overwrite errno, which eIoOpen reads as soon as this returns.
        int error_number = errno;
        close(descriptor);
        errno = error_number;
    }
    return stream;
}

// EBCDIC bytes shown in the character column of an EBCDIC dump (code page 1047 graphics of the
// invariant set); every other byte shows as a blank.
struct dump_range {
    uint8_t first;
    const char *characters;
};

// Each entry covers consecutive bytes from first onwards, one per character: 0x81 with "abcdefghi"
// fills 0x81 to 0x89.
constexpr dump_range dump_ranges[] = {
    {0x40, " "},         {0x4B, ".<(+|&"},    {0x5A, "!$*);^-/"},   {0x6B, ",%_>?"},      {0x79, "`:#@'=\""},
    {0x81, "abcdefghi"}, {0x91, "jklmnopqr"}, {0xA1, "~stuvwxyz"},  {0xC0, "{ABCDEFGHI"}, {0xD0, "}JKLMNOPQR"},
    {0xE0, "\\"},        {0xE2, "STUVWXYZ"},  {0xF0, "0123456789"},
};

// Expands the ranges into a 256-entry lookup at compile time. Blanks are laid down first, so bytes
// outside the ranges keep one.
struct dump_characters {
    char characters[256];
    constexpr dump_characters() : characters() {
        for (char &c : characters) c = ' ';
        for (const dump_range &range : dump_ranges) {
            for (int i = 0; range.characters[i]; i++) characters[range.first + i] = range.characters[i];
        }
    }
};

constexpr dump_characters dump_table;

}  // namespace

// Builds the fopen mode text from mode and binary, then opens the file. The longest text, "rb+",
// fills mode_text together with its terminator. A mode value not named in the switch opens for
// reading. On failure the stream is null, and status, error number and operation tell why.
uint32_t eIoOpen(IoFile *file) {
    char mode_text[4] = "r";
    size_t end = 1;
    if (file->binary) {
        mode_text[end++] = 'b';
    } else {
        // A text file is dumped with ASCII characters; a binary file keeps the dump mode it came
        // with.
        file->dump_mode = ' ';
    }
    bool create = false;
    switch (file->mode) {
    // Update needs an existing file and keeps its contents, unlike the write modes below.
    case IO_MODE_UPDATE: mode_text[end++] = '+'; break;
    case IO_MODE_APPEND: mode_text[0] = 'a'; break;
    case IO_MODE_WRITE:
    case IO_MODE_CREATE_EXCLUSIVE:
        mode_text[0] = 'w';
        create = true;
        break;
    default: break;
    }
    mode_text[end] = '\0';
    errno = 0;
    file->stream = file->mode == IO_MODE_CREATE_EXCLUSIVE ? open_exclusive(file->name, mode_text)
                                                          : std::fopen(file->name, mode_text);
    if (!file->stream) {
        set_failure(file, errno, create ? "CREAT" : "OPEN");
        if (file->level >= IO_TRACE_ERRORS) {
            trace(create ? "Error creating \"%s\": %s\n" : "Error opening \"%s\": %s\n", file->name,
                  std::strerror(file->error_number));
        }
        return file->status;
    }
    file->status = IO_OK;
    file->position = 0;
    if (file->level >= IO_TRACE_NOTES) trace("File \"%s\" opened for %s.\n", file->name, mode_text);
    return file->status;
}

// Reads one host line and removes its newline. The buffer needs at least two bytes, one for a
// character and one for the terminator; with less, fgets could make no progress.
uint32_t eIoGets(IoFile *file, char *buffer, uint32_t size) {
    if (size < 2 || !file->stream) {
        set_failure(file, size < 2 ? EINVAL : EBADF, "READ");
        if (file->level >= IO_TRACE_ERRORS) {
            trace("Error reading \"%s\": %s\n", file->name, std::strerror(file->error_number));
        }
        return file->status;
    }
    file->status = IO_OK;
    int fgets_size = size > INT_MAX ? INT_MAX : int(size);
    if (std::fgets(buffer, fgets_size, file->stream)) {
        size_t length = std::strlen(buffer);
        // A full buffer without a newline means that the line goes on. With size 5, "abc" and its
        // newline just fit, while "abcdefg" leaves "abcd" and the loop below reads away "efg" and
        // the newline. As the size is at least 2, a length that passes the first test is above 0,
        // so length - 1 is a valid index.
        if (length > size_t(fgets_size) - 2 && buffer[length - 1] != '\n') {
            // The host line is longer than the buffer: drop the rest of it.
            int c;
            do {
                c = std::getc(file->stream);
            } while (c != EOF && c != '\n');
        } else if (length > 0 && buffer[length - 1] == '\n') {
            buffer[--length] = '\0';
        }
        // Reading counts lines in position, whereas eIoSeek and eIoTell store a byte offset there.
        file->position++;
        // Only the exact level reports the length; from the data level up the line itself is shown
        // instead.
        if (file->level == IO_TRACE_CALLS) {
            trace("fgets(%p,%d,\"%s\"): %zu characters\n", static_cast<void *>(buffer), fgets_size, file->name, length);
        } else if (file->level >= IO_TRACE_DATA) {
            trace("fgets(%p,%d,\"%s\"): \"%s\"\n", static_cast<void *>(buffer), fgets_size, file->name, buffer);
        }
        return file->status;
    }
    // fgets returns null both at the end of the file and on a read error, and ferror tells the two
    // apart.
    if (std::ferror(file->stream)) {
        set_failure(file, errno, "READ");
        if (file->level >= IO_TRACE_ERRORS) {
            trace("Error reading \"%s\": %s\n", file->name, std::strerror(file->error_number));
        }
        return file->status;
    }
    // The end of the file sets failed_op but leaves error_number at its former value.
    file->status = IO_EOF;
    std::snprintf(file->failed_op, sizeof file->failed_op, "READ");
    if (file->level >= IO_TRACE_CALLS) {
        trace("fgets(%p,%d,\"%s\"): EOF\n", static_cast<void *>(buffer), fgets_size, file->name);
    }
    return file->status;
}

// Returns the number of whole items written, 0 without a stream. Since stdio buffers output, a
// full count does not prove that the data reached the file; a late error can still appear in
// eIoClose.
uint32_t ulIoWrite(IoFile *file, const void *data, uint32_t item_size, uint32_t count) {
    if (!file->stream) {
        set_failure(file, EBADF, "WRIT");
        if (file->level >= IO_TRACE_ERRORS) {
            trace("Error writing \"%s\": %s\n", file->name, std::strerror(file->error_number));
        }
        return 0;
    }
    file->status = IO_OK;
    // Cleared so that a short write that sets no errno is recorded as EIO instead of a stale
    // number.
    errno = 0;
    size_t written = std::fwrite(data, item_size, count, file->stream);
    if (written == count) {
        if (file->level >= IO_TRACE_CALLS) {
            trace("fwrite(%p,%" PRIu32 ",%zu,\"%s\")\n", data, item_size, written, file->name);
        }
    } else {
        set_failure(file, errno ? errno : EIO, "WRIT");
        if (file->level >= IO_TRACE_ERRORS) {
            trace("Error writing \"%s\": %s\n", file->name, std::strerror(file->error_number));
        }
    }
    if (file->level >= IO_TRACE_DATA) {
        // The product is formed in 64 bits and then limited, so large item sizes and counts cannot
        // wrap to a small dump length. The dump shows the data handed in, even after a short
        // write.
        uint64_t bytes = uint64_t(item_size) * count;
        vIoDump(file->dump_mode, data, bytes > UINT32_MAX ? UINT32_MAX : uint32_t(bytes));
    }
    return uint32_t(written);
}

uint32_t eIoPuts(IoFile *file, const char *text) {
    size_t length = std::strlen(text);
    // fwrite returns 0 for an item of size 0, which ulIoWrite would take for a short write of one
    // item. Without a stream the call goes on, so that ulIoWrite records the failure.
    if (length == 0 && file->stream) {
        file->status = IO_OK;
        return file->status;
    }
    if (length > UINT32_MAX) length = UINT32_MAX;
    // The text goes out as a single item, so a partial write counts as 0 of 1 and sets the error
    // status.
    ulIoWrite(file, text, uint32_t(length), 1);
    return file->status;
}

uint32_t eIoSeek(IoFile *file, int64_t offset, int origin) {
    errno = 0;
    if (!file->stream || fseeko(file->stream, off_t(offset), origin) != 0) {
        // A missing stream never reached fseeko, so errno says nothing about it and EBADF stands
        // in.
        set_failure(file, file->stream ? errno : EBADF, "SEEK");
        if (file->level >= IO_TRACE_ERRORS) {
            trace("fseeko64(\"%s\",%" PRId64 ",%d): %s\n", file->name, offset, origin,
                  std::strerror(file->error_number));
        }
        return file->status;
    }
    file->status = IO_OK;
    if (file->level >= IO_TRACE_CALLS) {
        trace("fseeko64(\"%s\",%" PRId64 ",%d)\n", file->name, offset, origin);
    }
    // An absolute seek already knows its new offset. For the other origins eIoTell has to ask the
    // stream, and a failure there is recorded as TELL, not SEEK.
    if (origin == SEEK_SET) {
        file->position = uint64_t(offset);
        return file->status;
    }
    return eIoTell(file);
}

uint32_t eIoTell(IoFile *file) {
    // A missing stream is given the same -1 that ftello returns on failure, so one path handles
    // both.
    off_t offset = file->stream ? ftello(file->stream) : -1;
    if (offset == -1) {
        set_failure(file, file->stream ? errno : EBADF, "TELL");
        if (file->level >= IO_TRACE_ERRORS) {
            trace("ftello64(\"%s\"): %s\n", file->name, std::strerror(file->error_number));
        }
        return file->status;
    }
    file->status = IO_OK;
    file->position = uint64_t(offset);
    if (file->level >= IO_TRACE_CALLS) {
        trace("ftello64(\"%s\"): %" PRId64 "\n", file->name, int64_t(offset));
    }
    return file->status;
}

// Without a stream nothing happens and the earlier status comes back, so closing after a failed
// open still returns that error. Otherwise the result covers the close and, if requested, the
// removal.
uint32_t eIoClose(IoFile *file, int remove) {
    if (!file->stream) return file->status;
    int result = std::fclose(file->stream);
    int error_number = errno;
    // The stream is gone even when the close failed; it must never be closed twice.
    file->stream = nullptr;
    if (result != 0) {
        set_failure(file, error_number, "CLOS");
        if (file->level >= IO_TRACE_ERRORS) {
            trace("Error closing \"%s\": %s\n", file->name, std::strerror(file->error_number));
        }
        return file->status;
    }
    file->status = IO_OK;
    if (file->level >= IO_TRACE_NOTES) trace("File \"%s\" closed.\n", file->name);
    // Removal is reached only after a successful close; when the close fails, the file stays on
    // disk.
    if (remove == 1) {
        if (std::remove(file->name) != 0) {
            set_failure(file, errno, "REMOV");
            if (file->level >= IO_TRACE_ERRORS) {
                trace("Error removing \"%s\": %s\n", file->name, std::strerror(file->error_number));
            }
        } else if (file->level >= IO_TRACE_NOTES) {
            trace("File \"%s\" removed.\n", file->name);
        }
    }
    return file->status;
}

// Works on a bare path, so the outcome is found only in the return value and the trace, not in an
// IoFile.
uint32_t eIoRemove(const char *path, uint32_t level) {
    if (std::remove(path) != 0) {
        if (level >= IO_TRACE_ERRORS) trace("Error removing \"%s\": %s\n", path, std::strerror(errno));
        return IO_ERROR;
    }
    if (level >= IO_TRACE_NOTES) trace("File \"%s\" removed.\n", path);
    return IO_OK;
}

FILE *pIoOpenRegular(const char *path, int *error) {
    // Opening a FIFO for reading would normally wait for a writer; O_NONBLOCK makes the open
    // return at once, so that the type can be checked. The check uses the descriptor, so it
    // applies to the very file that was opened.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    struct stat info {};
    *error = fstat(fd, &info) != 0 ? errno : !S_ISREG(info.st_mode) ? EINVAL : 0;
    FILE *stream = nullptr;
    if (*error == 0) {
        // Reads of a regular file never wait; the flag only guarded the open.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        stream = fdopen(fd, "r");
        if (!stream) *error = errno;
    }
    // After a successful fdopen the stream owns the descriptor and fclose will release it. On the
    // other paths it must be closed here, after the error number has been saved.
    if (!stream) close(fd);
    return stream;
}

// Meant for the numbers pIoOpenRegular stores, where EINVAL marks a file of another type; the
// system's own text for it would not say so.
const char *pszIoOpenReason(int error) { return error == EINVAL ? "not a regular file" : std::strerror(error); }

// A failed check is traced at the level of notes, not of errors, so at the errors level it leaves
// no line.
uint32_t eIoAccess(const char *path, int access_mode, uint32_t level) {
    if (access(path, access_mode) != 0) {
        if (level >= IO_TRACE_NOTES) trace("access(%s,%d): %s\n", path, access_mode, std::strerror(errno));
        return IO_ERROR;
    }
    if (level >= IO_TRACE_NOTES) trace("access(%s,%d): 0\n", path, access_mode);
    return IO_OK;
}

// Joins prefix, member and suffix into output. Any refusal leaves an empty string, which is the
// only sign of failure. Case 0 gives the prefix alone and ignores the member, 2 folds the member
// to upper case, 3 to lower case, and other values copy it as it is.
void vIoMemberPath(const MemberPathTemplate *path_template, const char *member, char *output, uint32_t output_size) {
    if (output_size == 0) return;
    output[0] = '\0';
    uint64_t prefix_length = path_template->prefix_length;
    if (path_template->member_case == 0) {
        // Equality is refused too, because the terminator needs a byte of its own.
        if (prefix_length >= output_size) return;
        std::memcpy(output, path_template->prefix, prefix_length);
        output[prefix_length] = '\0';
        return;
    }
    // A member name stays one plain name inside the library directory.
    size_t member_length = strnlen(member, 9);
    // The length tests come first for a reason: the name was scanned for at most 9 bytes, so
    // strchr and strcmp run only once a terminator is known to lie within the first 9.
    if (member_length == 0 || member_length > 8 || std::strchr(member, '/') || std::strcmp(member, ".") == 0 ||
        std::strcmp(member, "..") == 0) {
        return;
    }
    uint64_t suffix_length = path_template->suffix_length;
    // With a prefix of 10, a member of 8 and a suffix of 4, the output must have at least 23
    // bytes: 22 characters and the terminator.
    if (prefix_length + member_length + suffix_length >= output_size) return;
    char *out = output;
    std::memcpy(out, path_template->prefix, prefix_length);
    out += prefix_length;
    for (size_t i = 0; i < member_length; i++) {
        unsigned char c = static_cast<unsigned char>(member[i]);
        // Only the letters a to z are folded, independent of the locale; other bytes pass
        // unchanged.
        if (path_template->member_case == 2 && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
        if (path_template->member_case == 3 && c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
        *out++ = char(c);
    }
    if (suffix_length) {
        std::memcpy(out, path_template->suffix, suffix_length);
        out += suffix_length;
    }
    *out = '\0';
}

namespace {

// Drops "./" components and resolves "../" against what is already built. Returns false when
// a "../" finds nothing to remove (the candidate is then used unnormalised).
bool normalise_path(const std::string &candidate, std::string &result) {
    // The result starts at the root and scanning starts at index 1, so the candidate must begin
    // with a slash. "/a/./b/../c" grows to "/a/", skips the dot, becomes "/a/b/", falls back to
    // "/a/" and ends as "/a/c".
    result.assign(1, '/');
    size_t index = 1;
    while (index < candidate.size()) {
        size_t slash = candidate.find('/', index);
        bool followed = slash != std::string::npos;
        size_t end = followed ? slash : candidate.size();
        std::string_view component(candidate.data() + index, end - index);
        // The two special names count only when a slash follows. As the last component they are
        // copied like any other name.
        if (followed && component == ".") {
            // dropped
        } else if (followed && component == "..") {
            // The shortest result with a component to remove is "/a/", three characters long.
            if (result.size() < 3) return false;
            // The search starts before the trailing slash and finds the one ahead of the last
            // component. Keeping that slash lets the next component be appended directly.
            size_t previous = result.rfind('/', result.size() - 2);
            if (previous == std::string::npos) return false;
            result.resize(previous + 1);
        } else {
            result.append(component);
            if (followed) result.push_back('/');
        }
        index = followed ? end + 1 : end;
    }
    return true;
}

// Returns the name pointer itself when the text is the same or memory runs out, otherwise a strdup
// copy. A caller that wants to free the result must first compare it with the name it passed.
const char *duplicate_or(const char *name, const std::string &text) {
    if (text == name) return name;
    char *copy = strdup(text.c_str());
    return copy ? copy : name;
}

}  // namespace

// Finds the absolute path of a program. A name with a slash skips PATH and is not checked for
// existence; a plain name takes the first PATH directory where access allows execution. If none
// does, the name comes back unchanged.
const char *pszIoSearchPath(const char *name) {
    std::string candidate;
    if (std::strchr(name, '/')) {
        candidate = name;
    } else {
        const char *path = std::getenv("PATH");
        if (!path) return name;
        bool found = false;
        while (*path && !found) {
            const char *colon = std::strchr(path, ':');
            size_t length = colon ? size_t(colon - path) : std::strlen(path);
            // Empty PATH elements are skipped, so they do not stand for the current directory
            // here.
            if (length > 0) {
                candidate.assign(path, length);
                if (candidate.back() != '/') candidate.push_back('/');
                candidate.append(name);
                found = access(candidate.c_str(), X_OK) == 0;
            }
            path += length;
            if (*path == ':') path++;
        }
        if (!found) return name;
    }
    // A relative name or PATH element is completed with the current directory: "./tool" in /work
    // becomes "/work/./tool" and is then normalised to "/work/tool".
    if (candidate[0] != '/') {
        char directory[4096];
        if (!getcwd(directory, sizeof directory)) return duplicate_or(name, candidate);
        candidate = std::string(directory) + "/" + candidate;
    }
    std::string result;
    if (!normalise_path(candidate, result)) return duplicate_or(name, candidate);
    return duplicate_or(name, result);
}

// Writes the lines whatever the trace level, so the caller decides whether to dump. Mode 0 gives
// hex alone, a blank adds ASCII characters, and other values add the EBCDIC ones. Data beyond the
// limit is not shown.
void vIoDump(uint8_t dump_mode, const void *data, uint32_t length) {
    constexpr uint32_t most = 16777216;
    if (length > most) length = most;
    const auto *bytes = static_cast<const uint8_t *>(data);
    // The width is chosen so that the last offset fits: 65536 bytes end at FFFF, 1048576 at FFFFF,
    // and the upper limit at FFFFFF.
    int digits = length <= 65536 ? 4 : length <= 1048576 ? 5 : 6;
    uint32_t per_line = dump_mode == 0 ? 32 : 16;
    char line[160];
    for (uint32_t offset = 0; offset < length; offset += per_line) {
        uint32_t count = length - offset < per_line ? length - offset : per_line;
        int used = std::snprintf(line, sizeof line, "+%.*X", digits, offset);
        for (uint32_t i = 0; i < count; i++) {
            // A blank precedes each group of four bytes, which makes nine columns per group.
            if (i % 4 == 0) line[used++] = ' ';
            used += std::snprintf(line + used, sizeof line - used, "%.2X", bytes[offset + i]);
        }
        if (dump_mode != 0) {
            // One blank after a full line's hex area (16 bytes: 4 groups of 9), then the characters.
            int column = 1 + digits + 36 + 1;
            while (used < column) line[used++] = ' ';
            line[used++] = '|';
            // The loop runs over 16 columns even on a short last line, so the closing bar stays
            // aligned.
            for (uint32_t i = 0; i < 16; i++) {
                char shown = ' ';
                if (i < count) {
                    uint8_t byte = bytes[offset + i];
                    if (dump_mode == ' ') {
                        if (byte >= 0x20 && byte < 0x7F) shown = char(byte);
                    } else {
                        shown = dump_table.characters[byte];
                    }
                }
                line[used++] = shown;
            }
            line[used++] = '|';
        }
        line[used++] = '\n';
        line[used] = '\0';
        trace("%s", line);
    }
}
