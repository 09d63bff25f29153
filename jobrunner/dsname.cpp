// Data set name rules.  The national characters follow the selected code pages: they are what
// EBCDIC X'5B', X'7B' and X'7C' translate to, and count only when that lies below X'80'.
#include "jobrunner/dsname.h"

#include "runtime/codepage.h"

#include <cstring>
#include <initializer_list>

namespace {

// Under code pages 037 and 1047 these are $, # and @. The table is read on each call, so nothing
// here caches a page.
bool is_national(unsigned char c) {
    for (unsigned char e : {0x5B, 0x7B, 0x7C}) {
        unsigned char a = abCpEbcdicToAscii[e];
        if (a < 0x80 && a == c) return true;
    }
    return false;
}

// The character of EBCDIC X'C0' (a left brace with the default pages), when below X'80'.
bool is_c0_character(unsigned char c) {
    unsigned char a = abCpEbcdicToAscii[0xC0];
    return a < 0x80 && a == c;
}

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Accepts 0 alone, or a sign with one to three digits, such as +1 or -12. The caller must rule out
// a length of zero, since the first character is read unconditionally.
bool is_relative_generation(const char *text, uint32_t length) {
    if (length == 1) return text[0] == '0';
    if (text[0] != '+' && text[0] != '-') return false;
    if (length < 2 || length > 4) return false;
    for (uint32_t i = 1; i < length; i++)
        if (!is_digit(text[i])) return false;
    return true;
}

}  // namespace

// Returns 0 for a valid qualifier and 1 otherwise. Modes are compared by order, so the numeric
// order of the QUALIFIER_ constants decides which extra characters each one admits.
int check_qualifier(const char *text, uint32_t length, int mode) {
    if (length < 1 || length > 8) return 1;
    unsigned char first = static_cast<unsigned char>(text[0]);
    // The first character is stricter in every mode: in data set name mode A-1 passes, but 1A and
    // -A fail.
    if (is_digit(text[0]) || first == '-' || is_c0_character(first)) return 1;
    for (uint32_t i = 0; i < length; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (is_upper(c) || is_digit(c) || is_national(c)) continue;
        if (mode >= QUALIFIER_MEMBER && is_c0_character(c)) continue;
        if (mode >= QUALIFIER_DSNAME && c == '-') continue;
        return 1;
    }
    return 0;
}

int check_qualified_name(const char *text, uint32_t length, uint32_t max_qualifiers, int mode) {
    // Each qualifier takes up to eight characters and a period, less the last period: 2 qualifiers
    // allow 17 characters.
    if (length < 1 || length > 9 * max_qualifiers - 1) return 1;
    if (max_qualifiers < 2) return check_qualifier(text, length, mode);
    uint32_t start = 0;
    // Splits off at most max_qualifiers - 1 qualifiers. The rest is checked as one, so with a
    // maximum of 2, A.B.C fails on the period left in B.C.
    for (uint32_t count = 1; count < max_qualifiers; count++) {
        const void *dot = memchr(text + start, '.', length - start);
        if (!dot) break;
        uint32_t end = static_cast<uint32_t>(static_cast<const char *>(dot) - text);
        if (check_qualifier(text + start, end - start, mode) || end + 1 == length) return 1;
        start = end + 1;
    }
    return check_qualifier(text + start, length - start, mode);
}

// Returns -1 for a bad name, otherwise the member's length, or 0 when there is none or the name is
// a backward reference.
int check_dsname(const char *text, uint32_t length, bool member_allowed, bool temporary_allowed,
                 uint32_t referback_qualifiers) {
    if (referback_qualifiers != 0 && length >= 3 && text[0] == '*' && text[1] == '.')
        return check_qualified_name(text + 2, length - 2, referback_qualifiers, QUALIFIER_PLAIN) ? -1 : 0;

    int member_length = 0;
    if (member_allowed && length >= 4 && text[length - 1] == ')') {
        // Searches backwards for the last parenthesis. For A.B(MEM), length 8, open ends at 3,
        // mlen is 8 - 3 - 2 = 3, and the name is cut to A.B for the checks below.
        uint32_t open = length;
        while (open > 0 && text[open - 1] != '(') open--;
        if (open == 0) return -1;
        open--;  // position of '('
        const char *member = text + open + 1;
        uint32_t mlen = length - open - 2;
        if (mlen < 1 || mlen > 8) return -1;
        // A relative generation of a generation data group stands where a member may.
        if (!is_relative_generation(member, mlen) && check_qualifier(member, mlen, QUALIFIER_MEMBER)) return -1;
        if (open == 8 && memcmp(text, "NULLFILE", 8) == 0) return -1;
        member_length = static_cast<int>(mlen);
        length = open;
    }
    if (temporary_allowed && length >= 3 && text[0] == '&' && text[1] == '&')
        return check_qualifier(text + 2, length - 2, QUALIFIER_DSNAME) ? -1 : member_length;
    // The limit of 44 excludes the member. The qualifier count still matters: 22 one-letter
    // qualifiers need only 43 characters, yet fail.
    if (length > 44 || check_qualified_name(text, length, 21, QUALIFIER_DSNAME)) return -1;
    return member_length;
}

// Returns 0 for PS, PO, PSU and POU only; AM is refused here.
int check_dsorg(const char *text, uint32_t length) {
    if (length < 2 || length > 3 || text[0] != 'P' || (text[1] != 'S' && text[1] != 'O')) return 1;
    return length == 3 && text[2] != 'U' ? 1 : 0;
}

int check_filedata(const char *text, uint32_t length) {
    // Lengths are compared first, so a prefix such as TEX fails and memcmp stays within both
    // texts.
    for (const char *value : {"TEXT", "BINARY", "BINDER", "RECORD"})
        if (strlen(value) == length && memcmp(value, text, length) == 0) return 0;
    return 1;
}

int check_recfm(const char *text, uint32_t length) {
    // Letter order counts: FBA is listed, FAB is not.
    static const char *const accepted[] = {
        "F",    "V",    "U",    "D",    "FA",   "FM",   "FT",    "FB",   "FS",   "VA",   "VM",   "VT",
        "VB",   "VS",   "UA",   "UM",   "UT",   "DA",   "DB",    "DS",   "FTA",  "FTM",  "FBS",  "FBA",
        "FBM",  "FBT",  "FSA",  "FSM",  "VTA",  "VTM",  "VBS",   "VBA",  "VBM",  "VBT",  "VSA",  "VSM",
        "VST",  "UTA",  "UTM",  "DBS",  "DSA",  "DBA",  "FBTA",  "FBTM", "FBSA", "FBSM", "VBTA", "VBTM",
        "VBSA", "VBSM", "VSTA", "VSTM", "VBST", "DBSA", "VBSTA", "VBSTM"};
    if (length > 5) return 1;
    for (const char *value : accepted)
        if (strlen(value) == length && memcmp(value, text, length) == 0) return 0;
    return 1;
}
