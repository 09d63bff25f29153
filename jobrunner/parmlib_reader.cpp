// PARMLIB access: the concatenation, members opened as regular files only, their lines, and the
// statement reader. The statement reader works character by character over columns 1-71; the
// end of a line counts as a blank, and a statement ends where the next type word begins.
#include "jobrunner/parmlib_reader.h"

#include "runtime/mem.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// With tracing off (0) members still open at IO_TRACE_ERRORS, so a failed open or read prints its
// line instead of failing silently.
uint32_t open_level(const SystemConfig &config) { return config.iotrace ? config.iotrace : IO_TRACE_ERRORS; }

// A line in the file layer's form, through the program's trace hook.
void file_line(const char *format, const char *name, const char *text) {
    char line[4200];
    snprintf(line, sizeof line, format, name, text);
    vIoTraceWrite(line);
}

// Opens file.name for reading as the file layer does, but only a regular file: a link to a
// device or a FIFO would never end, or block the open itself.
int open_regular_file(IoFile &file) {
    int error = 0;
    file.stream = pIoOpenRegular(file.name, &error);
    if (!file.stream) {
        file.status = IO_ERROR;
        file.error_number = error;
        snprintf(file.failed_op, sizeof file.failed_op, "OPEN");
        if (file.level >= IO_TRACE_ERRORS) file_line("Error opening \"%s\": %s\n", file.name, pszIoOpenReason(error));
        return 1;
    }
    file.status = IO_OK;
    file.position = 0;
    if (file.level >= IO_TRACE_NOTES) file_line("File \"%s\" opened for %s.\n", file.name, "r");
    return 0;
}

}  // namespace

// The slash after "&SYSDIR" is dropped together with the word, so product_dir has to end in '/'
// itself: with "/q/", "&SYSDIR/parm" becomes "/q/parm". A longer word such as "&SYSDIRX" is
// returned unchanged.
std::string replace_sysdir(const SystemConfig &config, const std::string &text) {
    if (text == "&SYSDIR") return config.product_dir;
    if (text.size() > 7 && text.compare(0, 8, "&SYSDIR/") == 0) return config.product_dir + text.substr(8);
    return text;
}

std::string normalize_directory(const SystemConfig &config, const std::string &text) {
    std::string directory = text;
    // The quotes must go first, since replace_sysdir matches "&SYSDIR" only at the very start of
    // the text.
    if (directory.size() >= 3 && directory.front() == '\'' && directory.back() == '\'')
        directory = directory.substr(1, directory.size() - 2);
    directory = replace_sysdir(config, directory);
    if (directory.empty() || directory.back() != '/') directory += '/';
    return directory;
}

// Brings the text into the form directory/&M.suffix and splits it around "&M": "/u/parm" and
// "/u/parm/" both give prefix "/u/parm/" and suffix ".ini", while "&M.txt" gives "./" and ".txt".
// Config is changed only after the template has passed its checks, so an invalid text leaves the
// concatenation as it was.
int set_parmlib_path(SystemConfig &config, const char *text, uint32_t length, int mode) {
    if (length == 0) return 1;
    std::string path = replace_sysdir(config, std::string(text, length));
    size_t slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.empty())
        path += "&M.ini";
    else if (last.find('&') == std::string::npos)
        path += "/&M.ini";
    else if (slash == std::string::npos)
        path = "./" + path;
    // The branches above may have added a slash, so the last part is located again.
    slash = path.rfind('/');
    size_t amp = slash + 1;
    // The last part must be "&M" or "&m", alone or followed by a dot: "&M.ini" passes, "&MX.ini"
    // and "A&M.ini" do not. Indexing one past the last character is defined for std::string and
    // yields NUL, so a lone "&" is rejected too.
    if (path[amp] != '&' || (path[amp + 1] != 'M' && path[amp + 1] != 'm') ||
        (amp + 2 < path.size() && path[amp + 2] != '.'))
        return 1;

    DsnMapEntry library;
    library.path = path;
    library.prefix = path.substr(0, amp);
    library.suffix = path.substr(amp + 2);
    library.member_case = path[amp + 1] == 'M' ? 2 : 3;
    // Leaves room for an eight-character member name, so that the finished path and its terminator
    // fit the 4096-byte buffer in member_path.
    if (library.prefix.size() + library.suffix.size() + 8 > 4095) return 1;
    library.dsorg = "PO";
    library.filedata = "TEXT";
    library.recfm = 'F';
    library.lrecl = 80;
    library.blksize = 80;

    if (mode == 0 && !config.parmlib.empty()) {
        config.parmlib[0] = library;
        return 0;
    }
    // The limit of 11 libraries applies to appending only; replacing the first one above still
    // works when the list is full.
    if (config.parmlib.size() >= 11) return 1;
    config.parmlib.push_back(library);
    return 0;
}

std::string member_path(const DsnMapEntry &library, const std::string &member) {
    // The template borrows the library's string buffers, so it may be used only while library
    // exists and is unchanged.
    MemberPathTemplate path_template{library.prefix.c_str(), library.suffix.c_str(),
                                     static_cast<uint32_t>(library.prefix.size()),
                                     static_cast<uint32_t>(library.suffix.size()), library.member_case};
    char output[4096];
    vIoMemberPath(&path_template, member.c_str(), output, sizeof output);
    return output;
}

namespace {

// These two overloads let find_member walk a vector of pointers and a vector of entries with the
// same loop; a pointer in the list must not be null.
const DsnMapEntry &library_of(const DsnMapEntry *entry) { return *entry; }
const DsnMapEntry &library_of(const DsnMapEntry &entry) { return entry; }

template <typename Libraries>
int find_member(uint32_t level, const std::string &member, const Libraries &libraries, std::string *path, int mode) {
    int index = 0;
    for (const auto &entry : libraries) {
        std::string candidate = member_path(library_of(entry), member);
        // Stored before the test, so that after a miss the caller still has a path to name in its
        // error. An empty library list leaves path untouched.
        if (path) *path = candidate;
        // Libraries are tried in list order, so a member in an earlier library hides one of the
        // same name in a later one.
        if (!candidate.empty() && eIoAccess(candidate.c_str(), mode, level) == 0) return index;
        index++;
    }
    return -1;
}

}  // namespace

int find_parmlib_member(uint32_t level, const std::string &member, const std::vector<DsnMapEntry *> &libraries,
                        std::string *path, int mode) {
    return find_member(level, member, libraries, path, mode);
}

int find_parmlib_member(uint32_t level, const std::string &member, const std::vector<DsnMapEntry> &libraries,
                        std::string *path, int mode) {
    return find_member(level, member, libraries, path, mode);
}

int open_parmlib_member(SystemConfig &config, const char *prefix, const char *suffix, std::string &path, IoFile &file) {
    std::string member = std::string(prefix) + (suffix ? suffix : "");
    // The result is not needed here: when no library has the member, path holds the last
    // candidate, and opening it produces the error line.
    find_parmlib_member(config.iotrace, member, config.parmlib, &path);
    return open_parmlib_path(config, path, file);
}

int open_parmlib_path(SystemConfig &config, const std::string &path, IoFile &file) {
    file = IoFile{};
    // Only the pointer is kept, and later read errors print it, so path must not be modified
    // either while the file is in use.
    file.name = path.c_str();
    file.mode = IO_MODE_READ;
    file.level = open_level(config);
    return open_regular_file(file);
}

std::string MemberLine::shown() const {
    std::string out;
    // Messages are printed with %s, which would stop at a raw NUL and lose the rest of the line.
    for (char c : text) out += c == '\0' ? std::string("\\0") : std::string(1, c);
    return out;
}

const char *MemberLine::problem() const {
    // A line with both defects is reported for its NUL.
    if (has_nul) return "line holds a NUL character.";
    return too_long ? "line is too long." : "";
}

uint32_t read_member_line(IoFile &file, MemberLine &line) {
    line.text.clear();
    line.too_long = line.has_nul = false;
    // A long line is kept up to a bound, for its message; the rest of it is read and dropped.
    size_t length = 0;
    int c = EOF;
    int last = EOF;
    while ((c = getc(file.stream)) != EOF && c != '\n') {
        if (c == '\0') line.has_nul = true;
        if (line.text.size() < MEMBER_LINE_KEPT) line.text += static_cast<char>(c);
        last = c;
        length++;
    }
    // Must come before the end-of-file test: getc returns EOF for a read error as well, and a
    // partly read line is then not handed on.
    if (c == EOF && ferror(file.stream)) {
        file.status = IO_ERROR;
        file.error_number = errno;
        snprintf(file.failed_op, sizeof file.failed_op, "READ");
        if (file.level >= IO_TRACE_ERRORS) file_line("Error reading \"%s\": %s\n", file.name, strerror(errno));
        return IO_ERROR;
    }
    // EOF after some characters is a last line without a newline; it is returned as a normal line,
    // and the following call reports IO_EOF.
    if (c == EOF && length == 0) {
        file.status = IO_EOF;
        return IO_EOF;
    }
    // length counts the whole line, text only the kept part. For "AB\r" length goes from 3 to 2
    // and the resize cuts the text to "AB"; a line of 81 characters plus a carriage return
    // therefore still passes the length check.
    if (last == '\r') length--;
    if (line.text.size() > length) line.text.resize(length);
    line.too_long = length > MEMBER_LINE_MAX;
    // Counts on from the caller's value, so the caller must reuse the same MemberLine or carry the
    // number over, as current() does.
    line.number++;
    file.position++;
    file.status = IO_OK;
    return IO_OK;
}

int for_each_member_line(SystemConfig &config, const char *prefix, const char *suffix,
                         const MemberLineFunction &each_line) {
    std::string path;
    IoFile file;
    if (open_parmlib_member(config, prefix, suffix, path, file)) return 1;
    // Declared outside the loop so that the line numbers run on from one read to the next.
    MemberLine line;
    int result = 0;
    for (;;) {
        uint32_t status = read_member_line(file, line);
        if (status == IO_EOF) break;
        if (status != IO_OK || each_line(line, path)) {
            result = 1;
            break;
        }
    }
    eIoClose(&file, 0);
    return result;
}

namespace {

constexpr uint32_t COLUMNS = 71;
// The special results are negative, so a single c < 0 test catches them; real characters are
// returned as unsigned values and cannot collide with them.
constexpr int END_OF_FILE = -1;
constexpr int READ_ERROR = -2;
constexpr int BAD_LINE = -3;
// Cannot be mistaken for member text, because read_member_line strips the newline.
constexpr char LINE_END = '\n';
constexpr size_t MAX_TYPE_LENGTH = 10;

// Loads the next line when needed; the current character, LINE_END at the end of a line.
int current(ParmlibStatement &st) {
    if (st.at_eof) return END_OF_FILE;
    if (!st.have_line) {
        MemberLine line;
        line.number = st.line_number;
        uint32_t status = read_member_line(st.file, line);
        if (status == IO_EOF) {
            st.at_eof = true;
            return END_OF_FILE;
        }
        if (status != IO_OK) return READ_ERROR;
        st.line_number = line.number;
        if (!line.usable()) {
            fprintf(stderr, "%s(%u): %s\n", st.path.c_str(), st.line_number, line.problem());
            return BAD_LINE;
        }
        st.line = line.text;
        // Pads a short line and also cuts a long one, so whatever stands from column 72 on is
        // ignored.
        st.line.resize(COLUMNS, ' ');
        st.column = 0;
        st.have_line = true;
    }
    // The cast keeps bytes above 127 from turning negative and being taken for one of the special
    // results.
    return st.column < COLUMNS ? static_cast<unsigned char>(st.line[st.column]) : LINE_END;
}

void advance(ParmlibStatement &st) {
    // Moving off column index 70 gives 71, where current() reports LINE_END; only the next advance
    // drops the line. The following line is thus loaded no earlier than the next current() call,
    // which the rewind in read_parmlib_statement relies on.
    if (st.column < COLUMNS)
        st.column++;
    else
        st.have_line = false;
}

bool is_blank(int c) { return c == ' ' || c == LINE_END; }
bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }

int unexpected(ParmlibStatement &st, int c) {
    // The line end is shown as a blank so that the message stays on one line.
    fprintf(stderr, "%s(%u): unexpected '%c' character.\n", st.path.c_str(), st.line_number, c == LINE_END ? ' ' : c);
    return 1;
}

// End of file where the statement cannot end; unusable lines and read errors are reported.
int stream_problem(ParmlibStatement &st, int c, const char *eof_what) {
    if (c == END_OF_FILE) fprintf(stderr, "%s: EOF in %s.\n", st.path.c_str(), eof_what);
    return 1;
}

// Skips a comment whose "/*" has been read.  A '*' takes the character after it along, so
// "**/" does not end the comment.
int skip_comment(ParmlibStatement &st) {
    for (;;) {
        int c = current(st);
        if (c < 0) return stream_problem(st, c, "comment");
        advance(st);
        if (c != '*') continue;
        c = current(st);
        if (c < 0) return stream_problem(st, c, "comment");
        advance(st);
        if (c == '/') return 0;
    }
}

// Collects a value up to its closing parenthesis; the caller has already consumed the '('. Quotes
// are kept and count towards the 256 characters, and a doubled quote inside a string toggles
// twice, leaving the string open. Parentheses do not nest: an unquoted ')' ends the value, and
// "()" gives an empty one.
int read_value(ParmlibStatement &st, std::string &value) {
    bool quoted = false;
    for (;;) {
        int c = current(st);
        if (c < 0) return stream_problem(st, c, "parameter");
        if (c == LINE_END) {
            if (!quoted) return unexpected(st, c);
            // A quoted value continues in column 1 of the next line. The line end is not stored,
            // but the blanks that pad the line to column 71 are.
            advance(st);
            continue;
        }
        // Outside quotes a blank or control character is an error.
        if (!quoted && c < '!') return unexpected(st, c);
        advance(st);
        if (c == '\'') {
            quoted = !quoted;
        } else if (c == ')' && !quoted) {
            // Only looked at, not consumed. A separator has to follow, so "A(1)B(2)" is rejected
            // at the 'B'.
            int next = current(st);
            if (next >= 0 && next != LINE_END && next != ' ' && next != ',' && next != '/') return unexpected(st, next);
            return 0;
        }
        value += static_cast<char>(c);
        if (value.size() > 256) {
            fprintf(stderr, "%s(%u): parameter value is too long.\n", st.path.c_str(), st.line_number);
            return 1;
        }
    }
}

}  // namespace

// Collects one statement and leaves the position in st for the next call. What follows a word
// decides its role: a blank or line end makes it a statement type, a '(' makes it a parameter
// name, so "X (1)" does not read as a parameter.
int read_parmlib_statement(ParmlibStatement &st) {
    st.entries.clear();
    for (;;) {
        int c = current(st);
        if (c == END_OF_FILE) return -1;
        if (c < 0) return 1;
        if (is_blank(c) || c == ',') {
            advance(st);
            continue;
        }
        if (c == '/') {
            advance(st);
            int next = current(st);
            if (next != '*') {
                if (next == BAD_LINE || next == READ_ERROR) return 1;
                fprintf(stderr, "%s(%u): unexpected '/' character.\n", st.path.c_str(), st.line_number);
                return 1;
            }
            advance(st);
            if (skip_comment(st)) return 1;
            continue;
        }

        // Remembered in case this word turns out to be the type of the next statement.
        uint32_t word_column = st.column;
        uint32_t word_line = st.line_number;
        std::string word;
        while (is_upper(c)) {
            word += static_cast<char>(c);
            advance(st);
            c = current(st);
        }
        if (c == BAD_LINE || c == READ_ERROR) return 1;
        if (word.empty()) return unexpected(st, c);
        // Parameter names have at most 8 letters; statement types up to 10, so that the
        // longest type, NOREFRPROT, can be written.
        if (word.size() > MAX_TYPE_LENGTH || (word.size() >= 9 && c != ' ' && c != LINE_END)) {
            fprintf(stderr, "%s(%u): invalid identifier.\n", st.path.c_str(), st.line_number);
            return 1;
        }
        if (c == ' ' || c == LINE_END) {
            if (!st.entries.empty()) {
                if (st.type_line == word_line) {
                    fprintf(stderr, "%s(%u): invalid parameter.\n", st.path.c_str(), st.line_number);
                    return 1;
                }
                // Resetting the column is enough: a word ends at the latest at the line end, so
                // its line is still loaded.
                st.column = word_column;  // the next call starts at this type word
                return 0;
            }
            st.type_line = word_line;
            st.entries.push_back(ParmlibParameter{word_line, word, ""});
            continue;
        }
        if (c != '(') return unexpected(st, c);
        advance(st);
        if (st.entries.empty()) {
            fprintf(stderr, "%s(%u): missing statement type.\n", st.path.c_str(), word_line);
            return 1;
        }
        // Entry 0 is the type, so this allows 100 parameters.
        if (st.entries.size() >= 101) {
            fprintf(stderr, "%s(%u): too many parameters.\n", st.path.c_str(), word_line);
            return 1;
        }
        // Messages refer to the line where the name began, since a quoted value may have moved
        // line_number on.
        ParmlibParameter parameter{word_line, word, ""};
        if (read_value(st, parameter.value)) return 1;
        st.entries.push_back(parameter);
    }
}

int for_each_parmlib_statement(SystemConfig &config, const char *prefix, const char *suffix,
                               const ParmlibStatementFunction &each_statement) {
    ParmlibStatement st;
    if (open_parmlib_member(config, prefix, suffix, st.path, st.file)) return 1;
    int result = 0;
    for (;;) {
        int status = read_parmlib_statement(st);
        // The last statement arrives together with status -1, so it is handed over before the loop
        // ends; the entries test skips the call when only blanks, commas or comments were left.
        // After an error the partly read entries are not passed on.
        if (status == 1 || (!st.entries.empty() && each_statement(st))) {
            result = 1;
            break;
        }
        if (status == -1) break;
    }
    eIoClose(&st.file, 0);
    return result;
}

int invalid_statement_type(const ParmlibStatement &st) {
    // Needs at least one entry. The type's own line is used because line_number may already be at
    // the next statement's type word.
    fprintf(stderr, "%s(%u): invalid statement type %s\n", st.path.c_str(), st.entries[0].line,
            st.entries[0].name.c_str());
    return 1;
}
