// The debugger's input stack and output lines. Sources above the terminal stay on the stack
// across RUN and STEP: a command file or string that holds RUN goes on at the next stop.
#include "emulator/debugger/command_input.h"

#include <poll.h>
#include <signal.h>
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/upcalls.h"
#include "emulator/debugger/lexer.h"
#include "runtime/text_format.h"

uint32_t command_logging;

namespace {

constexpr int SOURCE_FILE = 1;
constexpr int SOURCE_STRING = 2;
constexpr int SOURCE_FRAME = 3;

// The alias expansions left to one line read from the terminal or a file, shared by the command
// strings pushed while it runs.
struct line_budget {
    uint32_t expansions_left = LINE_ALIAS_BUDGET;
};
using budget_ptr = std::shared_ptr<line_budget>;

struct input_source {
    int kind;
    std::FILE *stream;  // SOURCE_FILE
    bool terminal;      // the bottom source
    std::string text;   // SOURCE_STRING: the command; SOURCE_FILE: the name in messages
    frame_ptr frame;    // SOURCE_STRING: frame current when pushed; SOURCE_FRAME: its frame
    uint32_t line;      // SOURCE_FILE: lines read so far
    budget_ptr budget;  // SOURCE_STRING: the budget of the line it came from
};

std::vector<input_source> sources;  // back() is the top
std::vector<frame_ptr> frames;      // back() is the current frame
budget_ptr line_in_hand;            // the budget of the line being run; none between stops
std::string repeat_line;
bool echoed;
std::string origin_name;
uint32_t origin_line;
std::string directory;

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

void trim(std::string &line) {
    size_t end = line.size();
    while (end > 0 && is_blank(line[end - 1])) end--;
    size_t start = 0;
    while (start < end && is_blank(line[start])) start++;
    line = line.substr(start, end - start);
}

void take_origin(const param_frame *frame) {
    origin_name = frame ? frame->name : std::string();
    origin_line = frame ? frame->line : 0;
}

void pop_source() {
    input_source &top = sources.back();
    if (top.kind == SOURCE_FILE && !top.terminal && top.stream) std::fclose(top.stream);
    if (top.kind == SOURCE_FRAME && !frames.empty()) frames.pop_back();
    sources.pop_back();
}

// One character of the stream, EOF at its end; an interrupted read (a signal at the terminal)
// reads again. *error is set to the error number after a read error.
int next_char(std::FILE *stream, int *error) {
    for (;;) {
        errno = 0;
        int c = std::getc(stream);
        if (c != EOF) return c;
        if (!std::ferror(stream)) return EOF;
        if (errno == EINTR) {
            std::clearerr(stream);
            continue;
        }
        *error = errno ? errno : EIO;
        return EOF;
    }
}

constexpr int INTERRUPT_KEY = -2;

// Waits until the stream's descriptor has input, its end or an error; false when the interrupt
// key comes first. The key's handler restarts reads, but never a wait in ppoll, and the key is
// let through only inside the wait, so that it cannot slip in between the test and the wait.
// A stream without a descriptor does not wait.
bool wait_for_input(std::FILE *stream) {
    const int fd = fileno(stream);
    if (fd < 0) return !interrupt_key_pressed();
    sigset_t key, previous;
    sigemptyset(&key);
    sigaddset(&key, SIGINT);
    sigprocmask(SIG_BLOCK, &key, &previous);
    sigset_t during = previous;
    sigdelset(&during, SIGINT);
    bool ready = true;
    for (;;) {
        if (interrupt_key_pressed()) {
            ready = false;
            break;
        }
        pollfd wanted{fd, POLLIN, 0};
        if (ppoll(&wanted, 1, nullptr, &during) >= 0 || errno != EINTR) break;
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return ready;
}

// One character typed at the terminal, EOF at its end, or INTERRUPT_KEY.
int terminal_char(std::FILE *stream, int *error) {
    if (!wait_for_input(stream)) return INTERRUPT_KEY;
    return next_char(stream, error);
}

enum class line_read {
    line,
    end,          // end of the input, or a read error (reported)
    interrupted,  // the interrupt key at the terminal
};

// One line of a file source into line (characters up to the newline, at most
// COMMAND_LINE_MAX).
line_read read_file_line(input_source &source, std::string &line) {
    if (source.terminal) {
        const char *prompt = run_ctl.run_state > RUN_STEP ? "stop> "
                             : (cpu.psw.word0 & PSW_WAIT) ? "wait> "
#if ARCH_LEVEL == 2
                                                          : "zem2> ";
#elif ARCH_LEVEL == 1
                                                          : "zem1> ";
#else
                                                          : "zem0> ";
#endif
        dbg_output_line(3, prompt);
        std::fflush(stdout);
    }
    auto next = [&source](int *error) {
        return source.terminal ? terminal_char(source.stream, error) : next_char(source.stream, error);
    };
    line.clear();
    int error = 0;
    int c = next(&error);
    if (c == EOF && !error) return line_read::end;
    while (c != EOF && c != '\n' && c != INTERRUPT_KEY) {
        if (line.size() == COMMAND_LINE_MAX) {
            dbg_print("Command line overflow, remainder of line ignored.");
            while (c != EOF && c != '\n' && c != INTERRUPT_KEY) c = next(&error);
            break;
        }
        line += char(c);
        c = next(&error);
    }
    if (c == INTERRUPT_KEY) return line_read::interrupted;
    if (error) {
        dbg_printf("Error reading %s: %s", source.text.c_str(), std::strerror(error));
        return line_read::end;
    }
    return line_read::line;
}

// Takes the interrupt key: it ends what the debugger was doing, and every source above the
// terminal goes with it.
void take_interrupt_key() {
    run_ctl.interrupted = 0;
    while (sources.size() > 1) pop_source();
}

}  // namespace

// ---- Output.

void dbg_print(const char *text) { dbg_output_line(1, text); }

void dbg_print_error(const char *text) {
    if (!echoed) {
        echoed = true;
        const std::string &name = origin_name.empty() ? std::string("command") : origin_name;
        if (origin_line != 0)
            dbg_printf("\n%s(%u): %.*s", name.c_str(), origin_line, int(lex.line.size()), lex.line.c_str());
        else
            dbg_printf("\n%s: %.*s", name.c_str(), int(lex.line.size()), lex.line.c_str());
    }
    dbg_print(text);
}

std::string dbg_format(const char *pattern, ...) {
    va_list args;
    va_start(args, pattern);
    std::string text = format_text_v(pattern, args);
    va_end(args);
    return text;
}

void dbg_printf(const char *pattern, ...) {
    va_list args;
    va_start(args, pattern);
    std::string text = format_text_v(pattern, args);
    va_end(args);
    dbg_print(text.c_str());
}

void dbg_errorf(const char *pattern, ...) {
    va_list args;
    va_start(args, pattern);
    std::string text = format_text_v(pattern, args);
    va_end(args);
    dbg_print_error(text.c_str());
}

// ---- The input stack.

void input_start(std::FILE *terminal, const char *name) {
    while (!sources.empty()) pop_source();
    frames.clear();
    repeat_line.clear();
    line_in_hand = std::make_shared<line_budget>();
    sources.push_back({SOURCE_FILE, terminal, true, name, nullptr, 0, nullptr});
}

void push_param_frame(const frame_ptr &frame) {
    sources.push_back({SOURCE_FRAME, nullptr, false, std::string(), frame, 0, nullptr});
    frames.push_back(frame);
}

void push_command_file(std::FILE *stream, const std::string &name) {
    sources.push_back({SOURCE_FILE, stream, false, name, nullptr, 0, nullptr});
}

bool spend_alias_expansion() {
    if (!line_in_hand) line_in_hand = std::make_shared<line_budget>();  // a line not read through the stack
    if (line_in_hand->expansions_left == 0) return false;
    line_in_hand->expansions_left--;
    return true;
}

void drop_pending_strings_of_line() {
    // What this line pushed lies on top: its strings and the frame markers of its expansions.
    while (!sources.empty() && (sources.back().kind == SOURCE_FRAME ||
                                (sources.back().kind == SOURCE_STRING && sources.back().budget == line_in_hand)))
        pop_source();
}

void end_of_stop() { line_in_hand = nullptr; }

bool command_file_open(const std::string &name) {
    for (const input_source &s : sources)
        if (s.kind == SOURCE_FILE && !s.terminal && s.text == name) return true;
    return false;
}

frame_ptr current_frame() { return frames.empty() ? nullptr : frames.back(); }
const std::string &current_source_name() { return origin_name; }
uint32_t current_source_line() { return origin_line; }
void clear_echo() { echoed = false; }

int split_command_line(std::string &line) {
    if (line.size() >= 3 && line.compare(0, 3, "rem") == 0 && (line.size() == 3 || is_blank(line[3]))) {
        line.clear();
        return -1;
    }
    bool quoted = false;
    int result = -1;
    size_t cut = line.size();
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (line[i] == ';' && !quoted) {
            cut = i;
            result = (i + 1 < line.size() && line[i + 1] == ';') ? -1 : int(i);
            break;
        }
    }
    while (cut > 0 && is_blank(line[cut - 1])) cut--;
    line.resize(cut);
    return result;
}

namespace {

void push_pieces(const std::string &text, const frame_ptr &frame, const budget_ptr &budget) {
    size_t start = 0;
    while (start < text.size() && is_blank(text[start])) start++;
    std::string head = text.substr(start);
    const std::string whole = head;
    int cut = split_command_line(head);
    if (cut > 0) push_pieces(whole.substr(size_t(cut) + 1), frame, budget);
    if (!head.empty()) sources.push_back({SOURCE_STRING, nullptr, false, head, frame, 0, budget});
}

}  // namespace

void push_command_string(const std::string &text, const frame_ptr &frame) {
    // Pushed while a line runs, the pieces came from it; pushed from outside (ZEMXINIT, a load
    // event), they are a line of their own.
    push_pieces(text, frame, line_in_hand ? line_in_hand : std::make_shared<line_budget>());
}

void substitute_variables(std::string &line, const param_frame *frame) {
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] != '=') {
            i++;
            continue;
        }
        const size_t start = i;
        size_t end = i + 1;
        std::string text;
        if (end < line.size() && line[end] == '=') {
            end++;
            text = "=";
        } else if (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) {
            uint32_t n = 0;
            for (; end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])); end++)
                if (n <= 999) n = n * 10 + uint32_t(line[end] - '0');
            if (frame && n < frame->params.size()) text = frame->params[n];
        } else if (end < line.size() && std::isalpha(static_cast<unsigned char>(line[end]))) {
            size_t name_end = end;
            while (name_end < line.size() &&
                   (std::isalnum(static_cast<unsigned char>(line[name_end])) || line[name_end] == '_'))
                name_end++;
            const std::string name = line.substr(end, name_end - end);
            end = name_end;
            if (const char *value = std::getenv(name.c_str()))
                text = value;
            else if (!directory.empty() && strcasecmp(name.c_str(), "SYSDIR") == 0)
                text = directory;
        } else {
            i++;
            continue;
        }
        // Two equal signs stand for one, and scanning goes on after it; a '.' ends a reference.
        if (text != "=" && end < line.size() && line[end] == '.') end++;
        if (line.size() - (end - start) + text.size() > SUBSTITUTED_LINE_MAX) {
            dbg_print("Command line overflow during variable substitution.");
            break;
        }
        line.replace(start, end - start, text);
        echoed = false;
        i = start + text.size();
    }
}

std::string read_command_line() {
    echoed = false;
    for (;;) {
        if (interrupt_key_pressed()) take_interrupt_key();
        if (sources.empty()) {
            origin_name.clear();
            origin_line = 0;
            return "quit";
        }
        input_source &top = sources.back();
        if (top.kind == SOURCE_FRAME) {
            pop_source();
            continue;
        }
        if (top.kind == SOURCE_STRING) {
            std::string line = top.text;
            frame_ptr frame = top.frame;
            line_in_hand = top.budget;
            pop_source();
            take_origin(frame.get());
            if (frame && line.find('=') != std::string::npos) substitute_variables(line, frame.get());
            return line;
        }
        std::string line;
        const line_read read = read_file_line(top, line);
        if (read == line_read::interrupted) {
            // At the prompt: a new one on a line of its own.
            take_interrupt_key();
            std::fputc('\n', stdout);
            continue;
        }
        if (read == line_read::end) {
            pop_source();
            continue;
        }
        trim(line);
        line_in_hand = std::make_shared<line_budget>();
        if (!top.terminal) {
            top.line++;
            if (!frames.empty()) frames.back()->line = top.line;
        } else {
            echoed = true;
            if (line.empty())
                line = repeat_line;
            else
                repeat_line = line;
            if (command_logging != 0) {
                write_log(line.c_str());
                write_log("\n");
            }
        }
        const std::string whole = line;
        int cut = split_command_line(line);
        frame_ptr frame = current_frame();
        if (cut > 0) push_command_string(whole.substr(size_t(cut) + 1), frame);
        take_origin(frame.get());
        if (frame && line.find('=') != std::string::npos) substitute_variables(line, frame.get());
        return line;
    }
}

// ---- Small services.

void set_program_directory(const std::string &dir) { directory = dir; }
const std::string &program_directory() { return directory; }

bool press_enter_pause() {
    dbg_output_line(3, "Press ENTER to continue ... ");
    std::fflush(stdout);
    int c, error = 0;
    do c = terminal_char(stdin, &error);
    while (c != '\n' && c != EOF && c != INTERRUPT_KEY);
    // The interrupt key ends the line that ENTER would have ended.
    if (c == INTERRUPT_KEY) std::fputc('\n', stdout);
    if (command_logging != 0) write_log("\n");
    return c == '\n';
}

bool interrupt_key_pressed() { return run_ctl.interrupted != 0; }
