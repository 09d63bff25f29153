// The debugger's lexer. Reading past the end of the line yields a newline and the cursor stays at
// the end; X'FF' is the end-of-input character.
#include "emulator/debugger/lexer.h"

#include <cstring>
#include <iterator>

#include "emulator/cpu/cpu_state.h"
#include "emulator/debugger/command_input.h"
#include "emulator/debugger/startup.h"
#include "runtime/codepage.h"

// Splits a debugger command line into tokens, one per call. lexer_set_line() stores the line and,
// the first time, builds the character table; next_token_in_mode() then skips blanks and picks a
// reader by the first character. All of them share lex: the kind goes to lex.token and the value
// to the field for that kind, where it stays until a later token overwrites it. Callers that need
// a value after reading on must copy it first. The mode matters because the same characters can be
// a keyword, a name, a register or plain text.
lexer_state lex;

namespace {

// One word of the default mode; levels is a mask of the architecture levels that know it, tested
// against THIS_LEVEL in find_keyword().
struct keyword_row {
    const char *word;
    uint8_t levels;
};

// By keyword, from SUB_CC on.
constexpr keyword_row keyword_rows[] = {
    {"CC", LEVELS_ALL},      {"DO", LEVELS_ALL},      {"ON", LEVELS_ALL},       {"DIS", LEVELS_ALL},
    {"EQU", LEVELS_ALL},     {"LOG", LEVELS_ALL},     {"MAP", LEVELS_ALL},      {"NEW", LEVELS_ALL},
    {"OFF", LEVELS_ALL},     {"PSW", LEVELS_ALL},     {"BASE", LEVELS_ALL},     {"CHAR", LEVELS_ALL},
    {"EDIT", LEVELS_ALL},    {"FILE", LEVELS_ALL},    {"HALF", LEVELS_ALL},     {"LOAD", LEVELS_ALL},
    {"MASK", LEVELS_ALL},    {"REGS", LEVELS_ALL},    {"WORD", LEVELS_ALL},     {"ALIAS", LEVELS_ALL},
    {"AMODE", LEVELS_ALL},   {"AREGS", LEVELS_ALL},   {"BREAK", LEVELS_ALL},    {"CREGS", LEVELS_ALL},
    {"DWORD", LEVEL_2},      {"EVENT", LEVELS_ALL},   {"FREGS", LEVELS_ALL},    {"TRACE", LEVELS_ALL},
    {"USING", LEVELS_ALL},   {"WATCH", LEVELS_ALL},   {"ITRACE", LEVELS_ALL},   {"SYMBOL", LEVELS_ALL},
    {"ADDRESS", LEVELS_ALL}, {"DYNAMIC", LEVELS_ALL}, {"STGTRACE", LEVELS_ALL},
};
// This checks only the number of rows. Their order must follow the enum by hand, since a keyword's
// row is found at keyword - 1: SUB_PSW is 10 and PSW is the tenth row.
static_assert(std::size(keyword_rows) == SUB_STGTRACE);

}  // namespace

// The keyword must lie in SUB_CC to SUB_STGTRACE; 0, the value for no keyword, would index before
// the table.
const char *keyword_name(int keyword) { return keyword_rows[keyword - 1].word; }

namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

}  // namespace

bool names_word(const std::string &identifier, const char *word, size_t shortest) {
    const size_t length = identifier.size();
    // The upper bound keeps the loop inside the word. With shortest 2, "itr" names ITRACE, while
    // "i" and "itracex" do not.
    if (length < shortest || length > std::strlen(word)) return false;
    for (size_t i = 0; i < length; i++)
        if (upper(identifier[i]) != word[i]) return false;
    return true;
}

namespace {

// Cast to char so that it equals a character of the line whether char is signed or not.
constexpr char END_OF_INPUT = char(0xFF);
constexpr uint8_t CLASS_DIGIT = 2;
constexpr uint8_t CLASS_IDENTIFIER = 3;

// Characters in neither class hold 0, and so does the whole table until init_char_classes() has
// run.
uint8_t char_class[256];
bool classes_built;

// The newline past the end belongs to no class and is no digit, so the reading loops stop there
// without testing the length themselves.
char current() { return lex.cursor < lex.line.size() ? lex.line[lex.cursor] : '\n'; }
char peek(size_t ahead) { return lex.cursor + ahead < lex.line.size() ? lex.line[lex.cursor + ahead] : '\n'; }
void advance() {
    if (lex.cursor < lex.line.size()) lex.cursor++;
}
// The cast keeps characters above X'7F' from becoming negative indexes where char is signed.
uint8_t class_of(char c) { return char_class[static_cast<unsigned char>(c)]; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// Expects a hexadecimal digit. Clearing bit X'20' folds lower case to upper: 'a' (X'61') becomes
// 'A' (X'41') and gives 10.
int digit_value(char c) { return is_digit(c) ? c - '0' : (c & ~0x20) - 'A' + 10; }

// The keyword the identifier names at this level (lower-case letters taken as upper case), or 0.
int find_keyword(const std::string &identifier) {
    for (int keyword = SUB_CC; keyword <= SUB_STGTRACE; keyword++) {
        const keyword_row &row = keyword_rows[keyword - 1];
        // Passing the full word length as the shortest rules out abbreviations: ITR is an
        // identifier, not ITRACE.
        if ((row.levels & THIS_LEVEL) && names_word(identifier, row.word, std::strlen(row.word))) return keyword;
    }
    return 0;
}

bool afp_registers() { return (cpu.cr[0] & CR0_AFP_REGISTERS) != 0; }

int read_rest_of_line() {
    size_t end = lex.line.size();
    while (end > lex.cursor && (lex.line[end - 1] == ' ' || lex.line[end - 1] == '\t')) end--;
    std::string text = lex.line.substr(lex.cursor, end - lex.cursor);
    // The cursor goes to the very end, past the trimmed blanks, so the next read yields the
    // end-of-line token.
    lex.cursor = lex.line.size();
    if (text.size() > LEXER_LINE_MAX) {
        text.resize(LEXER_LINE_MAX);
        dbg_print_error("Command truncated.");
    }
    if (text.empty()) return TOKEN_END_OF_LINE;
    // Standing alone, X'FF' signals the end of input; within longer text it stays an ordinary
    // character.
    if (text == std::string(1, END_OF_INPUT)) return TOKEN_END_OF_INPUT;
    lex.text = text;
    return TOKEN_STRING;
}

int read_identifier(int mode) {
    size_t start = lex.cursor;
    while (class_of(current()) == CLASS_DIGIT || class_of(current()) == CLASS_IDENTIFIER) advance();
    // In this mode ABC* is one identifier; in the others the star is left as a token of its own.
    if (mode == MODE_STAR && current() == '*') advance();
    // Set before the keyword lookup, so the spelling is available for keyword tokens too.
    lex.identifier = lex.line.substr(start, lex.cursor - start);
    if (mode == MODE_KEYWORD) {
        if (int keyword = find_keyword(lex.identifier)) {
            lex.keyword = keyword;
            return TOKEN_KEYWORD;
        }
    }
    return TOKEN_IDENTIFIER;
}

// The prefixes 0x and 0t override lex.base for one number: 0x10 is 16 and 0t10 is 10 under either
// base. A number must start with a decimal digit, because read_token() takes a leading letter as
// an identifier; in base 16, FF is an identifier and 0FF is 255.
int read_number() {
    int base = lex.base;
    if (current() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
        advance();
        advance();
        base = 16;
        if (!is_hex_digit(current())) {
            dbg_print_error("expected hexadecimal digit after 0x");
            return TOKEN_INVALID;
        }
    } else if (current() == '0' && (peek(1) == 't' || peek(1) == 'T')) {
        advance();
        advance();
        base = 10;
        if (!is_digit(current())) {
            dbg_print_error("expected decimal digit after 0t");
            return TOKEN_INVALID;
        }
    }
    lex.number_text.clear();
    bool floating = false;
    // Base 16 has no fraction or exponent, as E is a digit there: 1E5 is an integer in base 16 and
    // a floating-point constant in base 10.
    if (base == 16) {
        while (is_hex_digit(current())) {
            lex.number_text += current();
            advance();
        }
    } else {
        while (is_digit(current())) {
            lex.number_text += current();
            advance();
        }
        if (current() == '.') {
            floating = true;
            lex.number_text += '.';
            advance();
            while (is_digit(current())) {
                lex.number_text += current();
                advance();
            }
        }
        // An exponent: the letter, an optional sign and at least one digit.
        size_t sign = (peek(1) == '+' || peek(1) == '-') ? 1 : 0;
        // Looks ahead before consuming anything, so 5E+ gives the integer 5 and leaves E and + as
        // further tokens.
        if ((current() == 'E' || current() == 'e') && is_digit(peek(1 + sign))) {
            floating = true;
            for (size_t i = 0; i < 1 + sign; i++) {
                lex.number_text += current();
                advance();
            }
            while (is_digit(current())) {
                lex.number_text += current();
                advance();
            }
        }
    }
    if (floating) {
        // Works from lex.number_text, which must be complete by now.
        parse_float_constant();
        return TOKEN_FLOAT;
    }
    uint64_t value = 0;
    bool overflow = false;
    for (char c : lex.number_text) {
        uint64_t digit = uint64_t(digit_value(c));
        // Tests for overflow before multiplying. In base 10, 18446744073709551615 still passes; a
        // final 6 lowers the limit to 1844674407370955160, which the digits before it exceed by
        // one.
        if (value > (UINT64_MAX - digit) / uint64_t(base)) overflow = true;
        value = value * uint64_t(base) + digit;
    }
    // The wrapped value is replaced by the maximum, and the token still counts as an integer, so
    // the command goes on after the warning.
    if (overflow) {
        value = UINT64_MAX;
        dbg_print_error("warning - constant value too large to represent, truncated to 0xFFFFFFFF FFFFFFFF");
    }
    lex.integer = value;
    return TOKEN_INTEGER;
}

int read_string() {
    advance();  // the opening quote
    std::string text;
    bool truncated = false;
    for (;;) {
        // Tests the cursor, not the newline that current() returns at the end. An unclosed string
        // is reported but still returned with the text read so far.
        if (lex.cursor >= lex.line.size()) {
            dbg_print_error("Missing closing quote.");
            break;
        }
        char c = current();
        advance();
        if (c == '"') {
            // Two quotes in a row stand for one: "a""b" reads as a"b.
            if (current() != '"') break;
            advance();
        }
        // Excess characters are dropped but still read, so that the closing quote is found and the
        // next token starts after it.
        if (text.size() < LEXER_LINE_MAX)
            text += c;
        else
            truncated = true;
    }
    if (truncated) dbg_print_error("String value truncated.");
    lex.text = text;
    return TOKEN_STRING;
}

// After '.': a register, or a plain '.'.
int read_register() {
    char letter = upper(current());
    int kind;
    switch (letter) {
    case 'R': kind = TOKEN_GR; break;
    case 'A': kind = TOKEN_AR; break;
    case 'C': kind = TOKEN_CR; break;
    case 'F': kind = TOKEN_FR; break;
    // Nothing after the dot has been consumed, so .X gives a dot and then the identifier X.
    default: return TOKEN_DOT;
    }
    advance();
    // The R is optional after A, C and F: .F0 and .FR0 are the same register.
    if (kind != TOKEN_GR && upper(current()) == 'R') advance();
    lex.size_letter = 0;
    if (kind == TOKEN_FR) {
        // Defaults for a register written without suffix letters; the loop further down overrides
        // them.
        lex.size_letter = 'D';
        lex.radix_letter = 'H';
        // FPC is recognized only while the AFP-register control in CR0 is on; otherwise the P
        // fails the digit test below.
        if (afp_registers() && upper(current()) == 'P') {
            advance();
            if (upper(current()) != 'C') return TOKEN_INVALID;
            advance();
            return TOKEN_FPC;
        }
    }
    if (!is_digit(current())) {
        dbg_print_error("expected a register number in register specification");
        return TOKEN_INVALID;
    }
    int number = current() - '0';
    advance();
    // At most two digits belong to the register: .R123 is register 12 followed by the number 3.
    if (is_digit(current())) {
        number = number * 10 + (current() - '0');
        advance();
    }
    if (number > 15) {
        dbg_errorf("Invalid register number: %d", number);
        return TOKEN_INVALID;
    }
    lex.reg = number;
    if (kind == TOKEN_GR || kind == TOKEN_CR) {
#if ARCH_LEVEL == 2
        char half = upper(current());
        if (half == 'H' || half == 'L') {
            lex.size_letter = half;
            advance();
        }
#endif
        return kind;
    }
    if (kind == TOKEN_FR) {
        // Up to two suffix letters in either order, so .F0BE and .F0EB both mean radix B and size
        // E.
        for (int i = 0; i < 2; i++) {
            char c = upper(current());
            if (c == 'B' || c == 'H')
                lex.radix_letter = c;
            else if (c == 'D' || c == 'E' || c == 'L')
                lex.size_letter = c;
            else
                break;
            advance();
        }
        // An extended (L) operand occupies registers n and n+2, so bit 2 of n must be off: 0, 1,
        // 4, 5, 8, 9, 12 and 13 qualify. Without the AFP registers only 0, 2, 4 and 6 exist, and L
        // is left with 0 and 4.
        bool fits = afp_registers()
                        ? (lex.size_letter != 'L' || !(number & 2))
                        : (lex.size_letter == 'L' ? (number == 0 || number == 4) : number % 2 == 0 && number <= 6);
        if (!fits) {
            dbg_errorf("Invalid floating point register number: %d", number);
            return TOKEN_INVALID;
        }
    }
    return kind;
}

int read_token(int mode) {
    while (current() == ' ' || current() == '\t') advance();
    // Quoted text falls through to read_string(), which ends at the closing quote and lets more
    // tokens follow.
    if (mode == MODE_REST && current() != '"') return read_rest_of_line();
    const char c = current();
    if (class_of(c) == CLASS_IDENTIFIER) return read_identifier(mode);
    if (is_digit(c)) return read_number();
    if (c == '"') return read_string();
    if (c == '.') {
        advance();
        if (mode == MODE_NO_REGISTER) return TOKEN_DOT;
        return read_register();
    }
    // The cursor test separates the end of the line from a newline character stored in it, which
    // is consumed below as an invalid token.
    if (c == '\n' && lex.cursor >= lex.line.size()) return TOKEN_END_OF_LINE;
    // Not consumed, so each further read at this position reports the end of input again.
    if (c == END_OF_INPUT) return TOKEN_END_OF_INPUT;
    // Moving on before the switch means that even an unknown character is passed, and a caller
    // that keeps reading reaches the end.
    advance();
    switch (c) {
    case ':': return TOKEN_COLON;
    case ',': return TOKEN_COMMA;
    case '?': return TOKEN_QUESTION;
    case '*': return TOKEN_STAR;
    case '(': return TOKEN_LEFT_PAREN;
    case ')': return TOKEN_RIGHT_PAREN;
    case '[': return TOKEN_LEFT_BRACKET;
    case ']': return TOKEN_RIGHT_BRACKET;
#if ARCH_LEVEL == 2
    case '{': return TOKEN_LEFT_BRACE;
    case '}': return TOKEN_RIGHT_BRACE;
#endif
    case '+': return TOKEN_PLUS;
    case '-': return TOKEN_MINUS;
    case ';': return TOKEN_SEMICOLON;
    default: return TOKEN_INVALID;
    }
}

}  // namespace

void init_char_classes() {
    std::memset(char_class, 0, sizeof char_class);
    for (int c = 'A'; c <= 'Z'; c++) char_class[c] = char_class[c - 'A' + 'a'] = CLASS_IDENTIFIER;
    for (int c = '0'; c <= '9'; c++) char_class[c] = CLASS_DIGIT;
    // Given as EBCDIC codes and translated, so the characters accepted follow the code page table;
    // a later change to that table counts only once this runs again.
    for (uint8_t national : {0x5B, 0x7B, 0x7C, 0x6D}) char_class[abCpEbcdicToAscii[national]] = CLASS_IDENTIFIER;
    classes_built = true;
}

void lexer_set_line(const std::string &line) {
    if (!classes_built) init_char_classes();
    lex.line = line.size() > LEXER_LINE_MAX ? line.substr(0, LEXER_LINE_MAX) : line;
    lex.cursor = 0;
    // at_end_of_line() is therefore true until the first token is read. The value fields keep what
    // the previous line left in them.
    lex.token = TOKEN_END_OF_LINE;
}

int next_token() { return next_token_in_mode(MODE_KEYWORD); }

int next_token_in_mode(int mode) {
    lex.token = read_token(mode);
    return lex.token;
}

// Reading once at the end sets lex.token, so later tests see the line as used up.
void skip_line() {
    lex.cursor = lex.line.size();
    next_token();
}
