// The debugger's lexer: every command reads its operands as tokens of the current command line.
// Numbers are read in base 10 or 16 (SET BASE), registers as .Rn, .ARn, .CRn, .FRn and .FPC,
// strings in double quotes; in the default mode identifiers that are sub-keywords of SET, SHOW
// and DROP come back as keyword tokens.
#pragma once

#include <cstdint>
#include <string>

#include "emulator/cpu/arch.h"

enum token_kind : int {
    TOKEN_INVALID = 0,  // an unknown character (consumed), or a bad number or register
    TOKEN_COLON = 2,
    TOKEN_KEYWORD = 3,  // a sub-keyword (default mode only); its position is lex.keyword
    TOKEN_IDENTIFIER = 4,
    TOKEN_END_OF_INPUT = 5,  // the character X'FF'
    TOKEN_INTEGER = 6,
    TOKEN_FLOAT = 7,
    TOKEN_COMMA = 8,
    TOKEN_QUESTION = 9,
    TOKEN_STAR = 10,
    TOKEN_LEFT_PAREN = 11,
    TOKEN_RIGHT_PAREN = 12,
    TOKEN_LEFT_BRACKET = 13,
    TOKEN_RIGHT_BRACKET = 14,
    TOKEN_LEFT_BRACE = 15,
    TOKEN_RIGHT_BRACE = 16,
    TOKEN_PLUS = 17,
    TOKEN_MINUS = 18,
    TOKEN_END_OF_LINE = 19,
    TOKEN_DOT = 20,  // '.' not followed by a register
    TOKEN_GR = 21,
    TOKEN_AR = 22,
    TOKEN_CR = 23,
    TOKEN_FR = 24,
    TOKEN_FPC = 25,
    TOKEN_STRING = 26,
    TOKEN_SEMICOLON = 27,
};

// Lexer modes.
constexpr int MODE_PLAIN = 1;
constexpr int MODE_STAR = 2;         // an identifier may end in '*'
constexpr int MODE_NO_REGISTER = 3;  // a '.' is never a register prefix
constexpr int MODE_KEYWORD = 4;      // the default: identifiers are looked up as sub-keywords
constexpr int MODE_REST = 5;         // the rest of the line is one text, unless it is quoted

constexpr size_t LEXER_LINE_MAX = 1024;

struct lexer_state {
    std::string line;  // the command line (at most LEXER_LINE_MAX characters)
    size_t cursor = 0;
    int token = TOKEN_END_OF_LINE;  // kind of the last token read
    int base = 10;
    std::string identifier;
    int keyword = 0;          // the keyword of the last keyword token
    std::string text;         // string value (TOKEN_STRING)
    uint64_t integer = 0;     // TOKEN_INTEGER
    std::string number_text;  // the text of the number read last
    uint8_t hfp[8], bfp[8];   // TOKEN_FLOAT as HFP and BFP long images
    bool hfp_out_of_range = false, bfp_out_of_range = false;
    int reg = 0;              // register number of a register token
    char size_letter = 0;     // .Rn, .CRn: 'H', 'L' or 0; .FRn: 'E', 'D' or 'L'
    char radix_letter = 'H';  // .FRn: 'H' or 'B'
};
extern lexer_state lex;

// The words that the default mode reads as keyword tokens (lex.keyword): the operand words of the
// commands and the objects of SET, SHOW and DROP. DWORD is a word of level 2 only; at the other
// levels it is an identifier.
enum keyword : int {
    SUB_CC = 1,
    SUB_DO,
    SUB_ON,
    SUB_DIS,
    SUB_EQU,
    SUB_LOG,
    SUB_MAP,
    SUB_NEW,
    SUB_OFF,
    SUB_PSW,
    SUB_BASE,
    SUB_CHAR,
    SUB_EDIT,
    SUB_FILE,
    SUB_HALF,
    SUB_LOAD,
    SUB_MASK,
    SUB_REGS,
    SUB_WORD,
    SUB_ALIAS,
    SUB_AMODE,
    SUB_AREGS,
    SUB_BREAK,
    SUB_CREGS,
    SUB_DWORD,
    SUB_EVENT,
    SUB_FREGS,
    SUB_TRACE,
    SUB_USING,
    SUB_WATCH,
    SUB_ITRACE,
    SUB_SYMBOL,
    SUB_ADDRESS,
    SUB_DYNAMIC,
    SUB_STGTRACE,
};
// The keyword's word ("PSW").
const char *keyword_name(int keyword);

// Whether the identifier (lower-case letters taken as upper case) is the upper-case word, or a
// prefix of it at least `shortest` characters long.
bool names_word(const std::string &identifier, const char *word, size_t shortest);

// Makes the line (cut to LEXER_LINE_MAX) the current command line, cursor at its start.
void lexer_set_line(const std::string &line);
// Reads one token in the default mode, or in the given mode.
int next_token();
int next_token_in_mode(int mode);
// Moves to the end of the line and reads the end-of-line token.
void skip_line();
// Whether the last token stands at the end of the line.
inline bool at_end_of_line() { return lex.token == TOKEN_END_OF_LINE; }

// Converts the number text of a floating-point constant into lex.hfp and lex.bfp, setting the
// out-of-range flags.
void parse_float_constant();
