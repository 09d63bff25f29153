// Statement reader of PARMLIB members.  It works character by character over columns 1-71; the
// end of a line counts as a blank.  A statement ends where the next type word begins.
#include "jobrunner/parmlib_reader.h"

#include "jobrunner/configure.h"

#include <cstdio>

namespace {

constexpr uint32_t COLUMNS = 71;
constexpr int END_OF_FILE = -1;
constexpr int READ_ERROR = -2;
constexpr int LINE_TOO_LONG = -3;
constexpr char LINE_END = '\n';
constexpr size_t MAX_TYPE_LENGTH = 10;

// Loads the next line when needed; the current character, LINE_END at the end of a line.
int current(ParmlibStatement &st) {
    if (st.at_eof) return END_OF_FILE;
    if (!st.have_line) {
        std::string text;
        int status = read_member_line(st.file, MEMBER_LINE_MAX, text);
        if (status == IO_EOF) {
            st.at_eof = true;
            return END_OF_FILE;
        }
        if (status == IO_ERROR) return READ_ERROR;
        st.line_number++;
        if (status == 3) return LINE_TOO_LONG;
        text.resize(COLUMNS, ' ');
        st.line = text;
        st.column = 0;
        st.have_line = true;
    }
    return st.column < COLUMNS ? static_cast<unsigned char>(st.line[st.column]) : LINE_END;
}

void advance(ParmlibStatement &st) {
    if (st.column < COLUMNS)
        st.column++;
    else
        st.have_line = false;
}

bool is_blank(int c) { return c == ' ' || c == LINE_END; }
bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }

int unexpected(ParmlibStatement &st, int c) {
    fprintf(stderr, "%s(%u): unexpected '%c' character.\n", st.path.c_str(), st.line_number, c == LINE_END ? ' ' : c);
    return 1;
}

int stream_problem(ParmlibStatement &st, int c, const char *eof_what) {
    if (c == LINE_TOO_LONG)
        fprintf(stderr, "%s(%u): line is too long.\n", st.path.c_str(), st.line_number);
    else if (c == END_OF_FILE)
        fprintf(stderr, "%s: EOF in %s.\n", st.path.c_str(), eof_what);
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

int read_value(ParmlibStatement &st, std::string &value) {
    bool quoted = false;
    for (;;) {
        int c = current(st);
        if (c < 0) return stream_problem(st, c, "parameter");
        if (c == LINE_END) {
            if (!quoted) return unexpected(st, c);
            advance(st);
            continue;
        }
        if (!quoted && c < '!') return unexpected(st, c);
        advance(st);
        if (c == '\'') {
            quoted = !quoted;
        } else if (c == ')' && !quoted) {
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

int open_parmlib_statements(SystemConfig &config, const char *prefix, const char *suffix, ParmlibStatement &statement) {
    statement = ParmlibStatement{};
    return open_parmlib_member(config, prefix, suffix, statement.path, statement.file) ? 1 : 0;
}

void close_parmlib_statements(ParmlibStatement &statement) { eIoClose(&statement.file, 0); }

int read_parmlib_statement(SystemConfig &, ParmlibStatement &st) {
    st.entries.clear();
    for (;;) {
        int c = current(st);
        if (c == END_OF_FILE) return -1;
        if (c < 0) return stream_problem(st, c, "");
        if (is_blank(c) || c == ',') {
            advance(st);
            continue;
        }
        if (c == '/') {
            advance(st);
            int next = current(st);
            if (next != '*') {
                fprintf(stderr, "%s(%u): unexpected '/' character.\n", st.path.c_str(), st.line_number);
                return 1;
            }
            advance(st);
            if (skip_comment(st)) return 1;
            continue;
        }

        uint32_t word_column = st.column;
        uint32_t word_line = st.line_number;
        std::string word;
        while (is_upper(c)) {
            word += static_cast<char>(c);
            advance(st);
            c = current(st);
        }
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
        if (st.entries.size() >= 101) {
            fprintf(stderr, "%s(%u): too many parameters.\n", st.path.c_str(), word_line);
            return 1;
        }
        ParmlibParameter parameter{word_line, word, ""};
        if (read_value(st, parameter.value)) return 1;
        st.entries.push_back(parameter);
    }
}
