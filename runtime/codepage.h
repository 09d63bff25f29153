// Code-page catalogue and the ASCII/EBCDIC translation pair selected by the code-page environment
// variables (CODEPAGE_ASCII, CODEPAGE_EBCDIC, CODEPAGE_TERMINAL, CODEPAGE_REPORT).
#pragma once

#include <cstdint>

#include "runtime/codepage_tables.h"

struct CodePageNumbers {
    uint32_t ascii;
    uint32_t ebcdic;
    uint32_t terminal;
    uint32_t report;
};

// A code page built from one row (one allocation, freed by vCpClose).
struct CodePage {
    uint16_t *to_unicode;   // 256 entries, U+FFFD where the row's mask marks a position
    uint8_t *from_unicode;  // highest + 1 entries: the page's byte, or the substitute
    uint32_t highest;       // largest code point in to_unicode other than U+FFFD
    uint32_t kind;
    uint16_t number;
    uint16_t charset;
    uint16_t ccsid;
    uint16_t euro;
    uint32_t substitute;  // X'1A' ASCII and special, X'3F' EBCDIC, U+FFFD Unicode
    uint8_t carriage_return;
    uint8_t line_feed;
    uint8_t next_line;
    uint8_t tab;
    const char *description;
    const CodePageEntry *entry;
};

// A translation between two pages (one allocation, freed by vCpClosePair; the pages stay open).
// Pairs with a Unicode side have no tables (forward and backward empty).
struct CodePagePair {
    CodePage *from;
    CodePage *to;
    uint8_t *forward;   // byte of from -> byte of to
    uint8_t *backward;  // byte of to -> byte of from
    uint8_t forward_table[256];
    uint8_t backward_table[256];
};

// Selects the pair from the environment. Success: the empty pointer; with pair given, the
// translation tables are replaced and the caller owns *pair and its two pages. Failure: the
// error text in szMsgBuffer, tables unchanged.
const char *pszCpInitialize(CodePagePair **pair);
// Fills the four numbers from the environment (with their defaults); returns the ASCII number.
uint32_t ulCpGetEnvironment(CodePageNumbers *numbers);
// Kind of the number's catalogue row; CP_KIND_SPECIAL when the number is not catalogued.
uint32_t eCpGetKind(uint32_t number);
// charset 0: the number's default row (or the row with that ccsid); else the exact row.
CodePage *pCpOpen(uint32_t number, uint32_t charset);
CodePagePair *pCpOpenPair(CodePage *from, CodePage *to);
void vCpClose(CodePage *page);
void vCpClosePair(CodePagePair *pair);
// Translate a terminated text in place through the current tables (nothing for none).
void vCpTextToEbcdic(char *text);
void vCpTextToAscii(char *text);
