// Code pages from the catalogue, translation pairs between them, and the selection of the
// ASCII/EBCDIC pair from the code-page environment variables.
#include "runtime/codepage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/util.h"

namespace {

// Turns catalogue rows into usable code pages and joins two of them into byte-to-byte tables.
// find_row picks a row, pCpOpen expands it into a table to Unicode and its inverse, and
// pCpOpenPair carries each byte of one page through Unicode to the other, with map_equivalents
// filling in near matches afterwards. pszCpInitialize drives this chain from the environment and
// copies the result into the two global tables, which the in-place text functions read. A pair
// points to its pages without owning them, so closing the pair leaves them open.
constexpr uint16_t undefined_point = 0xFFFD;

// Code points that may stand for each other when a character has no exact counterpart: a
// count, then the members, group after group, ended by a count of 0.
constexpr uint16_t equivalence_groups[] = {
    4,      0x2022, 0x2219, 0x00B7, 0x0387, 4,      0x00B0, 0x00BA, 0x02DA, 0x2070, 2,      0x00AF, 0x203E,
    2,      0x0060, 0x0300, 3,      0x00B4, 0x0301, 0x0384, 2,      0x00B5, 0x03BC, 2,      0x00D0, 0x0110,
    2,      0x0021, 0x01C3, 2,      0x005C, 0x2216, 2,      0x007E, 0x223C, 2,      0x0394, 0x2206, 2,
    0x03B1, 0x237A, 2,      0x03B9, 0x2373, 2,      0x03C1, 0x2374, 2,      0x03C9, 0x2375, 0,
};

// With a charset the match is exact and has no fallback. Without one, a default row under the
// number wins over a row whose ccsid equals it. Within each pass the first matching catalogue row
// is taken, and null means that nothing matched.
const CodePageEntry *find_row(uint32_t number, uint32_t charset) {
    if (charset != 0) {
        for (uint32_t i = 0; i < ulCpCatalogueCount; i++) {
            if (aCpCatalogue[i].number == number && aCpCatalogue[i].charset == charset) {
                return &aCpCatalogue[i];
            }
        }
        return nullptr;
    }
    // These replacements apply to charset 0 alone and come before both passes, so a request for
    // 1200 opens whatever 1202 finds.
    if (number == 1200) number = 1202;
    if (number == 1232) number = 1234;
    for (uint32_t i = 0; i < ulCpCatalogueCount; i++) {
        if (aCpCatalogue[i].number == number && aCpCatalogue[i].charset == 0) return &aCpCatalogue[i];
    }
    // Rows without a ccsid hold 0 there; 0 names no page.
    if (number == 0) return nullptr;
    for (uint32_t i = 0; i < ulCpCatalogueCount; i++) {
        if (aCpCatalogue[i].ccsid == number) return &aCpCatalogue[i];
    }
    return nullptr;
}

// A code-page number from the environment: decimal digits only, 1-65535; else 0.
uint32_t environment_number(const char *name) {
    const char *value = std::getenv(name);
    if (!value || !*value) return 0;
    uint32_t number = 0;
    for (const char *c = value; *c; c++) {
        if (*c < '0' || *c > '9') return 0;
        // Testing the limit after each digit keeps long input from overflowing. "70000" passes
        // through 7000, exceeds the limit at 70000 and gives 0, while "01047" gives 1047.
        number = number * 10 + uint32_t(*c - '0');
        if (number > 65535) return 0;
    }
    return number;
}

// The second pass of a pair: a byte without an exact counterpart takes the first member of its
// equivalence group that the target page holds.
void map_equivalents(CodePagePair *pair) {
    const CodePage *from = pair->from;
    const CodePage *to = pair->to;
    for (uint32_t b = 0; b < 256; b++) {
        uint16_t u = from->to_unicode[b];
        if (u == undefined_point) continue;
        // A byte stays in this pass when its character lies beyond the target's table or was left
        // on the substitute. A byte whose exact counterpart is the substitute gets here too, but
        // changes only if its character is in a group.
        if (u <= to->highest && pair->forward[b] != to->substitute) continue;
        const uint16_t *group = equivalence_groups;
        while (*group) {
            uint16_t count = *group;
            const uint16_t *members = group + 1;
            bool holds = false;
            for (uint16_t i = 0; i < count; i++) holds = holds || members[i] == u;
            if (holds) {
                for (uint16_t i = 0; i < count; i++) {
                    uint16_t w = members[i];
                    // The bound must be tested before from_unicode is indexed, because that table
                    // ends at highest.
                    if (w == u || w > to->highest) continue;
                    uint8_t t = to->from_unicode[w];
                    // from_unicode gives the substitute for a character the page lacks, so mapping
                    // back is what proves that the page holds w.
                    if (to->to_unicode[t] == w) {
                        pair->forward[b] = t;
                        pair->backward[t] = uint8_t(b);
                        break;
                    }
                }
                // The search ends with the first group that contains the character, even if no
                // member of it was usable.
                break;
            }
            group = members + count;
        }
    }
}

}  // namespace

uint32_t eCpGetKind(uint32_t number) {
    const CodePageEntry *row = find_row(number, 0);
    return row ? row->kind : CP_KIND_SPECIAL;
}

uint32_t ulCpGetEnvironment(CodePageNumbers *numbers) {
    uint32_t ascii = environment_number("CODEPAGE_ASCII");
    uint32_t ebcdic = environment_number("CODEPAGE_EBCDIC");
    uint32_t terminal = environment_number("CODEPAGE_TERMINAL");
    uint32_t report = environment_number("CODEPAGE_REPORT");
    // The ASCII number must be settled first, because the terminal and report numbers fall back to
    // it. An unset, malformed or uncatalogued value, or one of the wrong kind, gives the default.
    numbers->ascii = ascii && eCpGetKind(ascii) == CP_KIND_ASCII ? ascii : 819;
    numbers->ebcdic = ebcdic && eCpGetKind(ebcdic) == CP_KIND_EBCDIC ? ebcdic : 1047;
    numbers->terminal = terminal && eCpGetKind(terminal) == CP_KIND_ASCII ? terminal : numbers->ascii;
    // The comparison lets Unicode, ASCII and EBCDIC pages through; special and uncatalogued
    // numbers fall back.
    numbers->report = report && eCpGetKind(report) <= CP_KIND_EBCDIC ? report : numbers->ascii;
    return numbers->ascii;
}

CodePage *pCpOpen(uint32_t number, uint32_t charset) {
    const CodePageEntry *row = find_row(number, charset);
    if (!row) return nullptr;
    uint16_t points[256];
    uint32_t highest = row->euro;
    size_t size = sizeof(CodePage);
    if (row->kind != CP_KIND_UNICODE) {
        for (uint32_t p = 0; p < 256; p++) {
            // Positions the charset lacks are marked in a local copy, so both tables built below
            // leave them out and the catalogue stays unchanged.
            points[p] = row->unmapped && row->unmapped[p] ? undefined_point : row->to_unicode[p];
            if (points[p] != undefined_point && points[p] > highest) highest = points[p];
        }
        // One block holds the structure, 256 code points and one byte for each code point from 0
        // to highest. With a highest of 0x00FF that is 512 + 256 bytes after the structure.
        size += sizeof points + highest + 1;
    }
    auto *page = static_cast<CodePage *>(std::calloc(1, size));
    if (!page) return nullptr;
    page->kind = row->kind;
    page->number = row->number;
    page->charset = row->charset;
    page->ccsid = row->ccsid;
    page->euro = row->euro;
    page->description = row->description;
    page->entry = row;
    page->carriage_return = 0x0D;
    if (row->kind == CP_KIND_UNICODE) {
        // No tables: every code point exists.
        page->highest = 0x10FFFF;
        page->substitute = undefined_point;
        page->line_feed = 0x0A;
        page->next_line = 0x85;
        page->tab = 0x09;
        return page;
    }
    page->to_unicode = reinterpret_cast<uint16_t *>(page + 1);
    // The 16-bit table comes first, where it is aligned directly behind the structure; the byte
    // table may start at any address.
    page->from_unicode = reinterpret_cast<uint8_t *>(page->to_unicode + 256);
    std::memcpy(page->to_unicode, points, sizeof points);
    page->highest = highest;
    if (row->kind == CP_KIND_EBCDIC) {
        page->substitute = 0x3F;
        page->line_feed = 0x25;
        page->next_line = 0x15;
        page->tab = 0x05;
    } else {
        page->substitute = 0x1A;
        page->line_feed = 0x0A;
        // A next_line of 0 means that the page has no such control at X'85'.
        page->next_line = points[0x85] == 0x85 ? 0x85 : 0;
        page->tab = 0x09;
    }
    // The substitutes must go in before the real positions. The zeros from calloc would otherwise
    // turn each missing character into X'00'.
    std::memset(page->from_unicode, int(page->substitute), highest + 1);
    for (uint32_t p = 0; p < 256; p++) {
        // When two positions share a code point, the higher byte wins.
        if (points[p] != undefined_point) page->from_unicode[points[p]] = uint8_t(p);
    }
    return page;
}

CodePagePair *pCpOpenPair(CodePage *from, CodePage *to) {
    if (!from || !to || !from->entry || !to->entry) return nullptr;
    auto *pair = static_cast<CodePagePair *>(std::calloc(1, sizeof(CodePagePair)));
    if (!pair) return nullptr;
    pair->from = from;
    pair->to = to;
    // calloc has left forward and backward null, which marks a pair without tables.
    if (from->kind == CP_KIND_UNICODE || to->kind == CP_KIND_UNICODE) return pair;
    pair->forward = pair->forward_table;
    pair->backward = pair->backward_table;
    std::memset(pair->forward, int(to->substitute), 256);
    std::memset(pair->backward, int(from->substitute), 256);
    bool second_pass = false;
    for (uint32_t b = 0; b < 256; b++) {
        uint16_t u = from->to_unicode[b];
        if (u == undefined_point) continue;
        // from_unicode has no entry beyond highest, so the character cannot be looked up here and
        // is left to the second pass.
        if (u > to->highest) {
            second_pass = true;
            continue;
        }
        uint8_t t = to->from_unicode[u];
        // The way back through to_unicode tells an exact match from the substitute. If the target
        // lacks U+00B7, t is the substitute and found is some other character, so the byte waits
        // for the second pass.
        uint16_t found = to->to_unicode[t];
        if (found == u) {
            pair->forward[b] = t;
            pair->backward[t] = uint8_t(b);
        } else if (found != undefined_point) {
            second_pass = true;
        }
    }
    if (second_pass) map_equivalents(pair);
    return pair;
}

// The tables lie in the page's own block, so one free releases them all. Null is accepted, which
// the error paths of pszCpInitialize rely on.
void vCpClose(CodePage *page) { std::free(page); }

void vCpClosePair(CodePagePair *pair) { std::free(pair); }

const char *pszCpInitialize(CodePagePair **pair_result) {
    CodePageNumbers numbers{};
    ulCpGetEnvironment(&numbers);
    CodePage *ascii = pCpOpen(numbers.ascii, 0);
    if (!ascii || ascii->kind != CP_KIND_ASCII) {
        vCpClose(ascii);
        std::snprintf(szMsgBuffer, sizeof szMsgBuffer, "%u is not a valid %s code page number.", numbers.ascii,
                      "ASCII");
        return szMsgBuffer;
    }
    CodePage *ebcdic = pCpOpen(numbers.ebcdic, 0);
    if (!ebcdic || ebcdic->kind != CP_KIND_EBCDIC) {
        vCpClose(ebcdic);
        vCpClose(ascii);
        std::snprintf(szMsgBuffer, sizeof szMsgBuffer, "%u is not a valid %s code page number.", numbers.ebcdic,
                      "EBCDIC");
        return szMsgBuffer;
    }
    CodePagePair *pair = pCpOpenPair(ascii, ebcdic);
    // The three national characters of EBCDIC and the letter a must reach the ASCII page.
    bool compatible = pair && pair->backward && pair->backward[0x5B] != 0x1A && pair->backward[0x7B] != 0x1A &&
                      pair->backward[0x7C] != 0x1A && pair->backward[0x81] == 'a';
    if (!compatible) {
        std::snprintf(szMsgBuffer, sizeof szMsgBuffer, "ASCII code page %u and EBCDIC code page %u are incompatible.",
                      numbers.ascii, numbers.ebcdic);
    }
    // Without pair_result the call is only a check: pair and pages are released and the global
    // tables stay as they were.
    if (!compatible || !pair_result) {
        vCpClosePair(pair);
        vCpClose(ebcdic);
        vCpClose(ascii);
        return compatible ? nullptr : szMsgBuffer;
    }
    // The copy comes after all the checks, so a failed selection leaves the former tables in
    // force.
    std::memcpy(abCpAsciiToEbcdic, pair->forward, 256);
    std::memcpy(abCpEbcdicToAscii, pair->backward, 256);
    *pair_result = pair;
    return nullptr;
}

void vCpTextToEbcdic(char *text) {
    if (!text) return;
    // The terminator ends the loop and is not translated. A second call on the same text would
    // translate the translated bytes again.
    for (auto *c = reinterpret_cast<unsigned char *>(text); *c; c++) *c = abCpAsciiToEbcdic[*c];
}

void vCpTextToAscii(char *text) {
    if (!text) return;
    for (auto *c = reinterpret_cast<unsigned char *>(text); *c; c++) *c = abCpEbcdicToAscii[*c];
}
