// The generated code-page data (codepage_tables.cpp, made by tools/gen-codepage-tables): the
// catalogue of code pages and the initial translation pair.
#pragma once

#include <cstdint>

// The translation pair of every program. Initially 819 <-> 1047 with the line ends exchanged
// (ASCII X'0A' <-> EBCDIC X'15', ASCII X'85' <-> EBCDIC X'25'); a successful pszCpInitialize
// replaces them with the selected pair.
extern uint8_t abCpAsciiToEbcdic[256];
extern uint8_t abCpEbcdicToAscii[256];

// The kind of a catalogued page.
enum code_page_kind : uint32_t {
    CP_KIND_UNICODE = 0,
    CP_KIND_ASCII = 1,
    CP_KIND_EBCDIC = 2,
    CP_KIND_SPECIAL = 3,
};

// One catalogue row.
struct CodePageEntry {
    uint16_t number;             // code page identifier
    uint16_t charset;            // graphic character set identifier, 0 for the page's default row
    uint16_t ccsid;              // coded character set identifier, 0 when none
    uint16_t euro;               // byte position of the euro sign in the euro variant, 0 when none
    uint32_t kind;               // code_page_kind
    const uint16_t *to_unicode;  // 256 UCS-2 code points (U+FFFD undefined), none for Unicode rows
    const uint8_t *unmapped;     // 256-byte mask: nonzero where this charset lacks the position
    const char *description;
};

extern const CodePageEntry aCpCatalogue[];
extern const uint32_t ulCpCatalogueCount;
