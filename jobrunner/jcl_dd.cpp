// The DD statement processor: name and placement, the positional parameter, every keyword with
// its value rule, and the value checkers.
#include "jobrunner/jcl_dd.h"

#include <cstring>

#include "jobrunner/dsname.h"
#include "jobrunner/jcl_dd_rules.h"
#include "jobrunner/jcl_job_exec.h"
#include "runtime/mem.h"
#include "runtime/util.h"

namespace {

// The text is a slice of the statement and need not be terminated, so the lengths are compared
// first. That keeps memcmp inside both strings and stops a prefix from matching: "NE" is not
// "NEW".
bool is_word(const char *text, uint32_t length, const char *word) {
    return strlen(word) == length && memcmp(text, word, length) == 0;
}

// The match is exact and case-sensitive, and an empty text fails because no caller's list holds an
// empty word.
bool is_one_of(const char *text, uint32_t length, std::initializer_list<const char *> words) {
    for (const char *word : words)
        if (is_word(text, length, word)) return true;
    return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Characters of short names and unit names: upper-case letters, digits, '@', '$', '#'.
bool is_name_char(char c) { return (c >= 'A' && c <= 'Z') || is_digit(c) || c == '@' || c == '$' || c == '#'; }

// An empty name fails here, so callers that accept an omitted value must test for length zero
// before they call.
bool name_of_length(const char *text, uint32_t length, uint32_t maximum) {
    if (length < 1 || length > maximum) return false;
    for (uint32_t i = 0; i < length; i++)
        if (!is_name_char(text[i])) return false;
    return true;
}

// A number of exactly length digits within min..max, or -1.
int32_t digits_value(const char *text, uint32_t length, int32_t min, int32_t max) {
    // Letting nothing but digits through keeps signs and blanks away from the decimal parser.
    // Because the minimum is never negative, -1 can stand for every failure.
    if (length == 0) return -1;
    for (uint32_t i = 0; i < length; i++)
        if (!is_digit(text[i])) return -1;
    int32_t value = lStrParseDecimal(text, length, min, max);
    // Any result below min becomes -1, so callers with a minimum of 1 can still just test for a
    // negative value.
    return value < min ? -1 : value;
}

}  // namespace

// Value checkers --------------------------------------------------------------------------------

int check_short_name(const char *text, uint32_t length) { return name_of_length(text, length, 4) ? 0 : 1; }

// As in the other checkers, 0 means accepted and 1 refused, the reverse of the bool helpers
// further down. Callers therefore negate the result.
int check_yes_no(const char *text, uint32_t length) { return is_one_of(text, length, {"Y", "N", "NO", "YES"}) ? 0 : 1; }

// Takes yyddd or yyyy/ddd, told apart by length. "24060" is read as year 24 and day 060;
// "2024/060" gives year 2024 and day 060. The day is checked by range alone, 1 to 366, without
// regard to the year.
int check_expdt(const char *text, uint32_t length) {
    if (length == 5) return digits_value(text, 2, 0, 99) >= 0 && digits_value(text + 2, 3, 1, 366) >= 0 ? 0 : 1;
    // The slash must be at offset 4, so the year fills offsets 0 to 3 and the day offsets 5 to 7.
    if (length == 8 && text[4] == '/')
        return digits_value(text, 4, 1900, 2155) >= 0 && digits_value(text + 5, 3, 1, 366) >= 0 ? 0 : 1;
    return 1;
}

// The position selects the word list: 0 is the status, 1 the normal disposition and 2 the abnormal
// one. An empty value is refused, so disp() handles omitted subparameters before it calls.
int check_disp(const char *text, uint32_t length, int position) {
    if (position == 0) return is_one_of(text, length, {"NEW", "OLD", "SHR", "MOD"}) ? 0 : 1;
    // PASS is valid for the normal disposition alone; the remaining words are common to positions
    // 1 and 2.
    if (position == 1 && is_word(text, length, "PASS")) return 0;
    return is_one_of(text, length, {"KEEP", "CATLG", "UNCATLG", "DELETE"}) ? 0 : 1;
}

int check_dsntype(const char *text, uint32_t length) { return is_one_of(text, length, {"LIBRARY", "PDS"}) ? 0 : 1; }

int check_eropt(const char *text, uint32_t length) { return is_one_of(text, length, {"ABE", "ACC", "SKP"}) ? 0 : 1; }

// Accepts one to five letters when each is in the table and is allowed after every letter before
// it. In "BCT", C is among B's followers and T is among those of both B and C, so it passes. "AB"
// fails because B is not in "EFW".
int check_optcd(const char *text, uint32_t length) {
    // For each letter, the letters that may follow it anywhere later in the value.
    static const struct {
        char letter;
        // No letter lists itself, which is how a repeated letter such as "BB" is refused without a
        // separate test.
        const char *followers;
    } rules[] = {
        {'A', "EFW"}, {'R', "EFW"}, {'B', "CHQTWZ"}, {'C', "BHJQTWZ"}, {'E', "AFRW"},    {'F', "AERW"},
        {'H', "BZ"},  {'J', "C"},   {'Q', "BCT"},    {'T', "BCQWZ"},   {'W', "ABCEFRT"}, {'Z', "BCHT"},
    };
    // Returns null for a letter without a row. The loop below uses that as its test for an unknown
    // letter.
    auto followers = [&](char c) -> const char * {
        for (const auto &rule : rules)
            if (rule.letter == c) return rule.followers;
        return nullptr;
    };
    if (length < 1 || length > 5) return 1;
    for (uint32_t i = 0; i < length; i++) {
        // This must come before the inner loop. It guarantees that the row of every earlier letter
        // exists when strchr searches it, and that a zero byte never gets to match the terminator
        // of a follower string.
        if (!followers(text[i])) return 1;
        for (uint32_t j = 0; j < i; j++)
            if (!strchr(followers(text[j]), text[i])) return 1;
    }
    return 0;
}

namespace {

// Pairs a keyword value with the bits it contributes; one name may stand for several bits.
struct NamedBits {
    const char *name;
    uint32_t bits;
};

// The values are the usual POSIX permission bits in hexadecimal. The RWX names combine three
// others: SIRWXU is 0x1C0, which is 0x100 + 0x80 + 0x40.
const NamedBits pathmode_table[] = {
    {"SISUID", 0x800}, {"SISGID", 0x400}, {"SIRUSR", 0x100}, {"SIWUSR", 0x80}, {"SIXUSR", 0x40},
    {"SIRWXU", 0x1C0}, {"SIRGRP", 0x20},  {"SIWGRP", 0x10},  {"SIXGRP", 0x8},  {"SIRWXG", 0x38},
    {"SIROTH", 0x4},   {"SIWOTH", 0x2},   {"SIXOTH", 0x1},   {"SIRWXO", 0x7},
};

// Order matters: the three access modes must stay in the first three rows, because check_pathopts
// recognises them by index.
const NamedBits pathopts_table[] = {
    {"ORDWR", PATHOPTS_ORDWR},   {"ORDONLY", PATHOPTS_ORDONLY}, {"OWRONLY", PATHOPTS_OWRONLY},
    {"OCREAT", PATHOPTS_OCREAT}, {"OEXCL", PATHOPTS_OEXCL},     {"ONOCTTY", PATHOPTS_ONOCTTY},
    {"OTRUNC", PATHOPTS_OTRUNC}, {"OAPPEND", PATHOPTS_OAPPEND}, {"ONONBLOCK", PATHOPTS_ONONBLOCK},
};

}  // namespace

// ORs into bits instead of assigning, so a list of names builds up over several calls and a
// repeated name changes nothing. An unknown name leaves bits as they were.
int check_pathmode(const char *text, uint32_t length, uint32_t &bits) {
    for (const auto &entry : pathmode_table)
        if (is_word(text, length, entry.name)) {
            bits |= entry.bits;
            return 0;
        }
    return 1;
}

// Like check_pathmode this accumulates over calls, but it also looks at what earlier calls left in
// flags. The caller must therefore start a new list with flags at zero.
int check_pathopts(const char *text, uint32_t length, uint32_t &flags) {
    for (size_t i = 0; i < sizeof pathopts_table / sizeof pathopts_table[0]; i++)
        if (is_word(text, length, pathopts_table[i].name)) {
            bool access = i < 3;
            // An access mode is refused when flags already shares a bit with PATHOPTS_ORDWR, so
            // "ORDWR,ORDONLY" fails at its second name. The test has to precede the OR below, or a
            // first ORDWR would refuse itself.
            if (access && (flags & PATHOPTS_ORDWR)) return 1;
            flags |= pathopts_table[i].bits;
            return 0;
        }
    return 1;
}

int check_trtch(const char *text, uint32_t length) {
    return is_one_of(text, length, {"C", "E", "T", "ET", "COMP", "NOCOMP"}) ? 0 : 1;
}

// Yields a number and a unit letter. The number is not scaled: "80K" gives lrecl 80 with unit 'K',
// so a reader of the field has to look at both. On failure neither output is changed.
int check_lrecl(const char *text, uint32_t length, int32_t &lrecl, char &unit) {
    if (is_word(text, length, "X")) {
        // 32761 is also the highest plain number accepted below, so the unit 'X' is what tells the
        // two apart.
        lrecl = 32761;
        unit = 'X';
        return 0;
    }
    // The minimum length of 2 means at least one character precedes the K. A lone "K" falls
    // through to the plain number check and fails there.
    if (length >= 2 && text[length - 1] == 'K') {
        int32_t value = digits_value(text, length - 1, 0, 16383);
        if (value < 0) return 1;
        lrecl = value;
        unit = 'K';
        return 0;
    }
    // A plain number leaves unit as the caller set it.
    int32_t value = digits_value(text, length, 0, 32761);
    if (value < 0) return 1;
    lrecl = value;
    return 0;
}

// The DD statement ----------------------------------------------------------------------------

namespace {

// A plain item of a sublist: a value without keyword.
bool plain_item(const ParmNode &node) { return node.children < 0 && node.keyword_length == 0; }

// Copies a plain value into a field of size bytes (terminated).
bool copy_value(const ParmNode &node, char *out, uint32_t size) { return copy_node_value(node, out, size); }

// A node's value against a fixed word list; copied when it matches.
bool word_into(const ParmNode &node, std::initializer_list<const char *> words, char *out) {
    // A sublist has no value of its own to compare. The keyword part is not looked at here, so
    // callers working on sublist items test plain_item first.
    if (node.children >= 0) return false;
    for (const char *word : words)
        if (is_word(node.value, node.value_length, word)) {
            // The copy has no size argument: out must have room for the longest word in the list
            // plus the terminator.
            strcpy(out, word);
            return true;
        }
    return false;
}

// One character of a set.
bool char_into(const ParmNode &node, const char *set, char &out) {
    // The length test also refuses an empty value before its first character is read.
    if (node.children >= 0 || node.value_length != 1 || !strchr(set, node.value[0])) return false;
    out = node.value[0];
    return true;
}

// Stores the number only on success, so a field preset to -1 keeps its "not given" mark after a
// failure. The minimum must not be negative, since a negative result is the failure signal.
bool number_into(const ParmNode &node, int32_t min, int32_t max, int32_t &out) {
    int32_t value = node_number(node, min, max);
    if (value < 0) return false;
    out = value;
    return true;
}

// A name that passes the plain qualifier rule, into a 9-byte field.
bool qualifier_into(const ParmNode &node, char *out) {
    return node.children < 0 && !check_qualifier(node.value, node.value_length, QUALIFIER_PLAIN) &&
           copy_value(node, out, 9);
}

bool short_name_into(const ParmNode &node, char *out) {
    // Five bytes hold the four characters a short name may have and the terminator.
    return node.children < 0 && !check_short_name(node.value, node.value_length) && copy_value(node, out, 5);
}

// BURST and HOLD: Y, N, NO or YES, kept as the first letter.
bool yes_no_into(const ParmNode &node, char &out) {
    if (node.children >= 0 || check_yes_no(node.value, node.value_length)) return false;
    out = node.value[0];
    return true;
}

// A plain value that passes the checker, copied into a field of size bytes.
template <size_t N>
bool checked_into(const ParmNode &node, int (*check)(const char *, uint32_t), char (&out)[N]) {
    // The size is deduced from the array itself, so copy_value is given the true size of the
    // field. The checker runs first, and a refused value is never copied.
    return node.children < 0 && !check(node.value, node.value_length) && copy_value(node, out, N);
}

// The DD processor for one statement.
struct DdProcessor {
    // The members are initialised by position in process_dd_statement, so reordering or inserting
    // one means changing that initialiser too.
    JobContext &context;
    SystemConfig &config;
    JclStatement &statement;
    // Refers to the caller's block, which is filled in place. After a failure it may hold part of
    // a value, and the caller then discards it.
    DdBlock &dd;
    // Records which of the larger parameters were present, whatever their values;
    // complete_dd_statement receives it at the end.
    DdFlags flags{};
    // Nodes are addressed by index into this array, both for the top-level chain and for sublist
    // items.
    const ParmNode *nodes;

    // The caller must have checked that n is below items(list).
    const ParmNode &item(uint32_t list, uint32_t n) const { return nodes[sublist_item(nodes, list, n)]; }
    // Negative for a plain value, otherwise the number of sublist items. The value methods use the
    // sign to choose between the simple and the parenthesised form.
    int32_t items(uint32_t index) const { return nodes[index].children; }

    // Applies the keyword node; false after setting the statement's error.
    bool keyword(uint32_t index, const char *prefix);

    // The value methods share one contract. False means the value is invalid, and keyword() then
    // writes the general message. A method that has set a more precise error itself returns true,
    // so that its message is not replaced.
    bool dcb(uint32_t index);
    bool chars(uint32_t index);
    bool copies(uint32_t index);
    bool dest(uint32_t index);
    bool disp(uint32_t index);
    bool dsname(uint32_t index);
    bool name_with_option(uint32_t index, char *name, std::initializer_list<const char *> options, char *option);
    bool flash(uint32_t index);
    bool modify(uint32_t index);
    bool path(uint32_t index);
    bool pathdisp(uint32_t index);
    bool named_flags(uint32_t index, int (*check)(const char *, uint32_t, uint32_t &), uint32_t &out);
    bool space(uint32_t index);
    bool sysout(uint32_t index);
    bool ucs(uint32_t index);
    bool unit(uint32_t index);
};

// One row per DD keyword: its name, bit, whether it may stand inside DCB=(...) and on DD * and
// DD DATA, and how its value is taken.
struct DdKeywordRow {
    const char *name;
    // Identifies the keyword in the dd.keywords bit set, which is what detects duplicates.
    DdKeyword keyword;
    // Looked at only when keyword() runs with a prefix, that is for the items of a DCB sublist.
    bool in_dcb;
    // Applies to DCB subparameters as well: after DD *, DCB=(LRECL=80) is accepted but
    // DCB=(RECFM=FB) is not.
    bool with_instream;
    // A plain function pointer, so the lambdas in the table cannot capture and get everything
    // through p. Simple rows use the node; rows that need sublist items pass on the index.
    bool (*value)(DdProcessor &p, const ParmNode &node, uint32_t index);
};

// Adding a keyword takes a row here and a DdKeyword bit of its own. Names must be unique and at
// most eight characters, since keyword() looks up nothing longer. KEYOFF and RKP have separate
// bits but store into the same field.
const DdKeywordRow dd_keywords[] = {
    {"ACCODE", DDK_ACCODE, false, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return qualifier_into(n, p.dd.accode); }},
    {"AVGREC", DDK_AVGREC, false, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return char_into(n, "UKM", p.dd.avgrec); }},
    {"BFALN", DDK_BFALN, true, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return char_into(n, "FD", p.dd.bfaln); }},
    {"BFTEK", DDK_BFTEK, true, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return char_into(n, "RSA", p.dd.bftek); }},
    {"BLKSIZE", DDK_BLKSIZE, true, true,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return number_into(n, 0, 32760, p.dd.blksize); }},
    {"BUFL", DDK_BUFL, true, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return number_into(n, 0, 32760, p.dd.bufl); }},
    {"BUFNO", DDK_BUFNO, true, true,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return number_into(n, 0, 255, p.dd.bufno); }},
    {"BUFOFF", DDK_BUFOFF, true, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) {
         // L is kept as 128, which lies outside the numeric range 0 to 99 and so cannot be
         // confused with a given length.
         if (!node_value_is(n, "L")) return number_into(n, 0, 99, p.dd.bufoff);
         p.dd.bufoff = 128;
         return true;
     }},
    {"BURST", DDK_BURST, false, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return yes_no_into(n, p.dd.burst); }},
    {"CCSID", DDK_CCSID, false, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return number_into(n, 1, 65535, p.dd.ccsid); }},
    {"CHARS", DDK_CHARS, false, false, [](DdProcessor &p, const ParmNode &, uint32_t i) { return p.chars(i); }},
    {"CHKPT", DDK_CHKPT, false, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return word_into(n, {"EOV"}, p.dd.chkpt); }},
    {"COPIES", DDK_COPIES, false, false, [](DdProcessor &p, const ParmNode &, uint32_t i) { return p.copies(i); }},
    {"DATACLAS", DDK_DATACLAS, false, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return qualifier_into(n, p.dd.dataclas); }},
    {"DCB", DDK_DCB, false, true, [](DdProcessor &p, const ParmNode &, uint32_t i) { return p.dcb(i); }},
    {"DEN", DDK_DEN, true, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return char_into(n, "1234", p.dd.den); }},
    {"DEST", DDK_DEST, false, false, [](DdProcessor &p, const ParmNode &, uint32_t i) { return p.dest(i); }},
    {"DIAGNS", DDK_DIAGNS, true, true,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return word_into(n, {"TRACE"}, p.dd.diagns); }},
    {"DISP", DDK_DISP, false, false,
     [](DdProcessor &p, const ParmNode &, uint32_t i) {
         p.flags.disp = true;
         return p.disp(i);
     }},
    {"DLM", DDK_DLM, false, true,
     [](DdProcessor &p, const ParmNode &n, uint32_t) {
         // Relies on the positional parameter having been handled already, because that is what
         // sets the kind to DD_INSTREAM.
         if (p.dd.kind != DD_INSTREAM || n.children >= 0 || n.value_length != 2) return false;
         // Exactly two bytes are copied and no terminator is added.
         memcpy(p.dd.dlm, n.value, 2);
         return true;
     }},
    {"DSNAME", DDK_DSNAME, false, true, [](DdProcessor &p, const ParmNode &, uint32_t i) { return p.dsname(i); }},
    {"DSNTYPE", DDK_DSNTYPE, false, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return checked_into(n, check_dsntype, p.dd.dsntype); }},
    {"DSORG", DDK_DSORG, true, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return checked_into(n, check_dsorg, p.dd.dsorg); }},
    {"EROPT", DDK_EROPT, true, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return checked_into(n, check_eropt, p.dd.eropt); }},
    {"EXPDT", DDK_EXPDT, false, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return checked_into(n, check_expdt, p.dd.expdt); }},
    {"FCB", DDK_FCB, false, false,
     [](DdProcessor &p, const ParmNode &, uint32_t i) {
         return p.name_with_option(i, p.dd.fcb, {"ALIGN", "VERIFY"}, p.dd.fcb_option);
     }},
    {"FILEDATA", DDK_FILEDATA, false, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return checked_into(n, check_filedata, p.dd.filedata); }},
    {"FLASH", DDK_FLASH, false, false, [](DdProcessor &p, const ParmNode &, uint32_t i) { return p.flash(i); }},
    {"FREE", DDK_FREE, false, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return word_into(n, {"END", "CLOSE"}, p.dd.free); }},
    {"HOLD", DDK_HOLD, false, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return yes_no_into(n, p.dd.hold); }},
    {"KEYLEN", DDK_KEYLEN, true, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return number_into(n, 0, 255, p.dd.keylen); }},
    {"KEYOFF", DDK_KEYOFF, false, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return number_into(n, 0, 32760, p.dd.keyoff); }},
    {"LIKE", DDK_LIKE, false, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) {
         // check_dsname reports success as zero or more, not just zero, so the test is for a
         // non-negative result.
         return n.children < 0 && check_dsname(n.value, n.value_length, false, false, 0) >= 0 &&
                copy_value(n, p.dd.like, sizeof p.dd.like);
     }},
    {"LRECL", DDK_LRECL, true, true,
     [](DdProcessor &p, const ParmNode &n, uint32_t) {
         return n.children < 0 && !check_lrecl(n.value, n.value_length, p.dd.lrecl, p.dd.lrecl_unit);
     }},
    {"MGMTCLAS", DDK_MGMTCLAS, false, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return qualifier_into(n, p.dd.mgmtclas); }},
    {"MODIFY", DDK_MODIFY, false, false, [](DdProcessor &p, const ParmNode &, uint32_t i) { return p.modify(i); }},
    {"NCP", DDK_NCP, true, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return number_into(n, 0, 99, p.dd.ncp); }},
    {"OPTCD", DDK_OPTCD, true, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return checked_into(n, check_optcd, p.dd.optcd); }},
    {"OUTLIM", DDK_OUTLIM, false, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return number_into(n, 0, 16777215, p.dd.outlim); }},
    {"PATH", DDK_PATH, false, false, [](DdProcessor &p, const ParmNode &, uint32_t i) { return p.path(i); }},
    {"PATHDISP", DDK_PATHDISP, false, false,
     [](DdProcessor &p, const ParmNode &, uint32_t i) { return p.pathdisp(i); }},
    {"PATHMODE", DDK_PATHMODE, false, false,
     [](DdProcessor &p, const ParmNode &, uint32_t i) { return p.named_flags(i, check_pathmode, p.dd.pathmode); }},
    {"PATHOPTS", DDK_PATHOPTS, false, false,
     [](DdProcessor &p, const ParmNode &, uint32_t i) { return p.named_flags(i, check_pathopts, p.dd.pathopts); }},
    {"PROTECT", DDK_PROTECT, false, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) {
         // There is no negative form: N and NO are refused, not stored.
         if (!node_value_is(n, "Y") && !node_value_is(n, "YES")) return false;
         p.dd.protect = 'Y';
         return true;
     }},
    {"PRTSP", DDK_PRTSP, true, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return char_into(n, "0123", p.dd.prtsp); }},
    {"RECFM", DDK_RECFM, true, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return checked_into(n, check_recfm, p.dd.recfm); }},
    {"REFDD", DDK_REFDD, false, true,
     [](DdProcessor &p, const ParmNode &n, uint32_t) {
         // Takes a backward reference such as *.STEP1.DD1. The minimum length leaves at least one
         // character after "*.", and only that remainder is checked as a name. The stored value
         // keeps the "*." prefix.
         return n.children < 0 && n.value_length >= 3 && n.value[0] == '*' && n.value[1] == '.' &&
                !check_qualified_name(n.value + 2, n.value_length - 2, 3, QUALIFIER_PLAIN) &&
                copy_value(n, p.dd.refdd, sizeof p.dd.refdd);
     }},
    {"RETPD", DDK_RETPD, false, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return number_into(n, 0, 9999, p.dd.retpd); }},
    {"RKP", DDK_RKP, true, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return number_into(n, 0, 32760, p.dd.keyoff); }},
    {"SEGMENT", DDK_SEGMENT, false, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return number_into(n, 0, 999999999, p.dd.segment); }},
    {"SPACE", DDK_SPACE, false, false,
     [](DdProcessor &p, const ParmNode &, uint32_t i) {
         // Set before the value is parsed, so the flag tells that SPACE was coded, not that it was
         // valid.
         p.flags.space = true;
         return p.space(i);
     }},
    {"SPIN", DDK_SPIN, false, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return word_into(n, {"NO", "UNALLOC"}, p.dd.spin); }},
    {"STACK", DDK_STACK, true, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return char_into(n, "12", p.dd.stack); }},
    {"STORCLAS", DDK_STORCLAS, false, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return qualifier_into(n, p.dd.storclas); }},
    {"SYSOUT", DDK_SYSOUT, false, false, [](DdProcessor &p, const ParmNode &, uint32_t i) { return p.sysout(i); }},
    {"TRTCH", DDK_TRTCH, true, false,
     [](DdProcessor &p, const ParmNode &n, uint32_t) { return checked_into(n, check_trtch, p.dd.trtch); }},
    {"UCS", DDK_UCS, false, false, [](DdProcessor &p, const ParmNode &, uint32_t i) { return p.ucs(i); }},
    {"UNIT", DDK_UNIT, true, false,
     [](DdProcessor &p, const ParmNode &, uint32_t i) {
         p.flags.unit = true;
         return p.unit(i);
     }},
};

// Used at two levels: process_dd_statement calls it with an empty prefix, and dcb() calls it again
// for each subparameter with "DCB=". The prefix decides which rows are eligible and how the
// messages read.
bool DdProcessor::keyword(uint32_t index, const char *prefix) {
    const ParmNode &node = nodes[index];
    const char *keyword = node.keyword;
    int keyword_length = static_cast<int>(node.keyword_length);
    // The short form is replaced by the full name before the lookup, so DSN and DSNAME share one
    // row and one bit. Coding both is then caught as a duplicate, and messages show the full name.
    if (node_keyword_is(node, "DSN"))
        keyword = "DSNAME", keyword_length = 6;
    else if (node_keyword_is(node, "VOL"))
        keyword = "VOLUME", keyword_length = 6;

    const DdKeywordRow *row = nullptr;
    if (keyword_length <= 8)
        for (const auto &candidate : dd_keywords)
            if (is_word(keyword, static_cast<uint32_t>(keyword_length), candidate.name)) row = &candidate;
    // The keyword is printed with a precision because its length comes from the node; at most 20
    // characters of it reach the message.
    int shown = keyword_length < 20 ? keyword_length : 20;
    // Inside DCB, a keyword that is valid only on the statement itself, such as DISP, is reported
    // as unidentified too.
    if (!row || (*prefix && !row->in_dcb)) {
        if (*prefix)
            set_statement_error_f(statement, "QEF630I UNIDENTIFIED KEYWORD %.*s IN THE %s FIELD", shown, keyword,
                                  prefix);
        else
            set_statement_error_f(statement, "QEF630I UNIDENTIFIED KEYWORD %.*s ON THE DD STATEMENT", shown, keyword);
        return false;
    }
    // One set of bits serves both levels. With LRECL=80,DCB=(LRECL=80) the first sets the LRECL
    // bit, and the second then fails with "Key word DCB=LRECL is specified more than once."
    if (dd.keywords & dd_keyword_bit(row->keyword)) {
        set_statement_error_f(statement, "Key word %s%s is specified more than once.", prefix, row->name);
        return false;
    }
    dd.keywords |= dd_keyword_bit(row->keyword);
    // Depends on the kind set from the positional parameter, which comes first on the statement.
    // Here dd.positional is "*" or "DATA" and completes the message.
    if (dd.kind == DD_INSTREAM && !row->with_instream) {
        set_statement_error_f(statement, "Key word %s%s is not allowed with %s.", prefix, row->name, dd.positional);
        return false;
    }
    if (!row->value(*this, node, index)) {
        set_statement_error_f(statement, "%s%s value is invalid.", prefix, row->name);
        return false;
    }
    // A value method may return true after setting its own error, as dcb() and sysout() do; this
    // turns that into a failure for the caller.
    return !statement.error;
}

// Every item must be a keyword, and each goes back through keyword(), so subparameters fill the
// same fields as their statement-level forms.
bool DdProcessor::dcb(uint32_t index) {
    flags.dcb = true;
    int32_t count = items(index);
    // Refuses a plain value, whose count is negative, as well as an empty sublist.
    if (count < 1) return false;
    for (int32_t i = 0; i < count; i++) {
        uint32_t entry = sublist_item(nodes, index, static_cast<uint32_t>(i));
        if (nodes[entry].keyword_length == 0) return false;
        if (!keyword(entry, "DCB=")) return true;  // the item's own error stands
    }
    return true;
}

bool DdProcessor::chars(uint32_t index) {
    if (items(index) < 0) {
        if (!short_name_into(nodes[index], dd.chars[0])) return false;
        dd.chars_count = 1;
        return true;
    }
    int32_t count = items(index);
    // The upper limit also bounds the index into dd.chars in the loop.
    if (count < 1 || count > 4) return false;
    for (int32_t i = 0; i < count; i++) {
        const ParmNode &name = item(index, static_cast<uint32_t>(i));
        if (!plain_item(name) || !short_name_into(name, dd.chars[i])) return false;
    }
    // The count is stored only after every name has passed, so it never covers a name that was
    // refused.
    dd.chars_count = static_cast<uint32_t>(count);
    return true;
}

// Accepts n, (n), (n,(g1,...)) and (,(g1,...)), with one to eight group values.
bool DdProcessor::copies(uint32_t index) {
    if (items(index) < 0) return number_into(nodes[index], 0, 255, dd.copies);
    int32_t count = items(index);
    if (count < 1 || count > 2) return false;
    const ParmNode &first = item(index, 0);
    if (!plain_item(first)) return false;
    // An omitted number counts as one copy, as in COPIES=(,(3,2)).
    if (first.value_length == 0)
        dd.copies = 1;
    else if (!number_into(first, 0, 255, dd.copies))
        return false;
    if (count == 2) {
        // The index is kept instead of a reference, because item() needs it to reach the values of
        // the inner list.
        uint32_t groups = sublist_item(nodes, index, 1);
        int32_t group_count = nodes[groups].children;
        if (nodes[groups].keyword_length > 0 || group_count < 1 || group_count > 8) return false;
        uint32_t sum = 0;
        for (int32_t i = 0; i < group_count; i++) {
            const ParmNode &group = item(groups, static_cast<uint32_t>(i));
            int32_t value;
            if (!plain_item(group) || !number_into(group, 0, 255, value)) return false;
            dd.copies_groups[i] = static_cast<uint32_t>(value);
            sum += static_cast<uint32_t>(value);
        }
        // The limit applies to the total as well as to each group: (100,100,50) adds up to 250 and
        // passes, while (100,100,100) gives 300 and fails.
        if (sum > 255) return false;
        dd.copies_group_count = static_cast<uint32_t>(group_count);
    }
    return true;
}

// A single value is the node; the parenthesised form must have exactly two items, and neither may
// be empty.
bool DdProcessor::dest(uint32_t index) {
    if (items(index) < 0) return qualifier_into(nodes[index], dd.dest_node);
    if (items(index) != 2) return false;
    const ParmNode &node = item(index, 0);
    const ParmNode &user = item(index, 1);
    return plain_item(node) && plain_item(user) && qualifier_into(node, dd.dest_node) &&
           qualifier_into(user, dd.dest_user);
}

// The three subparameters are positional, and one that is omitted leaves its field empty. The
// index in fields is also the position that check_disp uses to pick its word list.
bool DdProcessor::disp(uint32_t index) {
    char *fields[3] = {dd.disp_status, dd.disp_normal, dd.disp_abnormal};
    auto one = [&](const ParmNode &node, int position) {
        if (node.children >= 0) return false;
        if (node.value_length == 0) return true;
        // The sizes fit the longest words with a terminator: three letters for the status and
        // seven, UNCATLG, for the others.
        return !check_disp(node.value, node.value_length, position) &&
               copy_value(node, fields[position], position == 0 ? 4 : 8);
    };
    if (items(index) < 0) return nodes[index].value_length > 0 && one(nodes[index], 0);
    int32_t count = items(index);
    if (count < 1 || count > 3) return false;
    for (int32_t i = 0; i < count; i++) {
        const ParmNode &entry = item(index, static_cast<uint32_t>(i));
        // The lambda tests for a nested list but not for a keyword, so that test is made here.
        if (entry.keyword_length > 0 || !one(entry, i)) return false;
    }
    // At least one part must be given: DISP=(,CATLG) passes with an empty status, while DISP=(,,)
    // is refused.
    return dd.disp_status[0] || dd.disp_normal[0] || dd.disp_abnormal[0];
}

// Splits a value such as A.B(MEM) into dd.dsn and dd.member.
bool DdProcessor::dsname(uint32_t index) {
    const ParmNode &node = nodes[index];
    if (node.children >= 0) return false;
    // The result is negative for an invalid name, zero without a parenthesised part, and otherwise
    // the length of the text inside the parentheses.
    int member = check_dsname(node.value, node.value_length, true, true, 3);
    if (member < 0) return false;
    // The 2 accounts for the parentheses. For A.B(MEM) the length is 8 and member is 3, so the
    // name has 8 - 3 - 2 = 3 characters and the member text starts at offset 4.
    uint32_t name_length = member > 0 ? node.value_length - static_cast<uint32_t>(member) - 2 : node.value_length;
    if (name_length >= sizeof dd.dsn) return false;
    memcpy(dd.dsn, node.value, name_length);
    dd.dsn[name_length] = 0;
    if (member > 0) {
        memcpy(dd.member, node.value + name_length + 1, static_cast<size_t>(member));
        dd.member[member] = 0;
    }
    return true;
}

// name, or (name[,option]) with the option one of the words.
bool DdProcessor::name_with_option(uint32_t index, char *name, std::initializer_list<const char *> options,
                                   char *option) {
    if (items(index) < 0) return short_name_into(nodes[index], name);
    int32_t count = items(index);
    if (count < 1 || count > 2) return false;
    const ParmNode &first = item(index, 0);
    if (!plain_item(first) || !short_name_into(first, name)) return false;
    if (count == 2) {
        const ParmNode &second = item(index, 1);
        if (!plain_item(second)) return false;
        // An empty option, as in (name,), is accepted and leaves the field untouched.
        if (second.value_length > 0 && !word_into(second, options, option)) return false;
    }
    return true;
}

bool DdProcessor::flash(uint32_t index) {
    if (items(index) < 0) return short_name_into(nodes[index], dd.flash);
    int32_t count = items(index);
    if (count < 1 || count > 2) return false;
    const ParmNode &first = item(index, 0);
    if (!plain_item(first) || !short_name_into(first, dd.flash)) return false;
    if (count == 2) {
        const ParmNode &second = item(index, 1);
        if (!plain_item(second)) return false;
        // An omitted count keeps the preset -1, which distinguishes it from a coded 0.
        if (second.value_length > 0 && !number_into(second, 0, 255, dd.flash_count)) return false;
    }
    return true;
}

bool DdProcessor::modify(uint32_t index) {
    if (items(index) < 0) return short_name_into(nodes[index], dd.modify);
    int32_t count = items(index);
    if (count < 1 || count > 2) return false;
    const ParmNode &first = item(index, 0);
    if (!plain_item(first) || !short_name_into(first, dd.modify)) return false;
    if (count == 2) {
        const ParmNode &second = item(index, 1);
        if (!plain_item(second)) return false;
        // The second item is a single digit kept as a character; when omitted, the field stays as
        // it was.
        if (second.value_length > 0 && !char_into(second, "1234", dd.modify_trc)) return false;
    }
    return true;
}

bool DdProcessor::path(uint32_t index) {
    const ParmNode &node = nodes[index];
    if (node.children >= 0) return false;
    const char *text = node.value;
    uint32_t length = node.value_length;
    // The node's value still has its apostrophes, so the pointer moves past the first one and the
    // length drops by two: '/u/x' goes from 6 characters to 4.
    if (length >= 2 && text[0] == '\'') {
        text++;
        length -= 2;
    }
    // Checked after stripping, so an empty quoted value is refused as well. The limit of 255
    // leaves room for the terminator in the buffer, and any apostrophe still inside the path is an
    // error.
    if (length == 0 || length > 255 || memchr(text, '\'', length)) return false;
    char buffer[256];
    memcpy(buffer, text, length);
    buffer[length] = 0;
    // The node's text is not terminated at the right place, hence the buffer. The copy belongs to
    // dd from here on. The duplicate check in keyword() keeps a second PATH from overwriting the
    // pointer and losing the first copy.
    dd.path = pszMemDup(buffer);
    return true;
}

bool DdProcessor::pathdisp(uint32_t index) {
    auto one = [](const ParmNode &node, char *out) { return word_into(node, {"KEEP", "DELETE"}, out); };
    if (items(index) < 0) {
        if (!one(nodes[index], dd.pathdisp_normal)) return false;
        // A single value applies to both outcomes: PATHDISP=DELETE deletes after normal and after
        // abnormal end.
        strcpy(dd.pathdisp_abnormal, dd.pathdisp_normal);
        return true;
    }
    int32_t count = items(index);
    if (count < 1 || count > 2) return false;
    const ParmNode &normal = item(index, 0);
    if (!plain_item(normal)) return false;
    // An omitted normal disposition becomes KEEP, so (,DELETE) results in KEEP and DELETE.
    if (normal.value_length == 0)
        strcpy(dd.pathdisp_normal, "KEEP");
    else if (!one(normal, dd.pathdisp_normal))
        return false;
    if (count == 2) {
        const ParmNode &abnormal = item(index, 1);
        if (!plain_item(abnormal)) return false;
        if (abnormal.value_length > 0 && !one(abnormal, dd.pathdisp_abnormal)) return false;
    }
    // Runs after the normal disposition is settled, so (DELETE) and (DELETE,) both end with DELETE
    // in the two fields.
    if (!dd.pathdisp_abnormal[0]) strcpy(dd.pathdisp_abnormal, dd.pathdisp_normal);
    return true;
}

// A name from a table, or a sublist of names; each name's bits are ORed into out.
bool DdProcessor::named_flags(uint32_t index, int (*check)(const char *, uint32_t, uint32_t &), uint32_t &out) {
    // The checker ORs into out, so bits from names before a bad one remain there; the statement is
    // refused in that case.
    if (items(index) < 0) return !check(nodes[index].value, nodes[index].value_length, out);
    int32_t count = items(index);
    if (count < 1) return false;
    for (int32_t i = 0; i < count; i++) {
        const ParmNode &name = item(index, static_cast<uint32_t>(i));
        if (!plain_item(name) || check(name.value, name.value_length, out)) return false;
    }
    return true;
}

// Reads (unit,quantities,RLSE,type,ROUND), where each part may be omitted by position. A plain
// value has a negative count and is refused at once.
bool DdProcessor::space(uint32_t index) {
    int32_t count = items(index);
    if (count < 1 || count > 5) return false;
    // Becomes true with the first part that has a value, so a list of nothing but commas can be
    // refused at the end.
    bool given = false;
    const ParmNode &unit_item = item(index, 0);
    if (!plain_item(unit_item)) return false;
    if (unit_item.value_length > 0) {
        given = true;
        // The words are tried first; anything else must be a number, which is kept as a block
        // length.
        if (!word_into(unit_item, {"TRK", "CYL"}, dd.space_unit) && !number_into(unit_item, 0, 65535, dd.space_blklen))
            return false;
    }
    if (count >= 2) {
        uint32_t quantities = sublist_item(nodes, index, 1);
        const ParmNode &node = nodes[quantities];
        if (node.keyword_length > 0) return false;
        int32_t *fields[3] = {&dd.space_primary, &dd.space_secondary, &dd.space_directory};
        auto quantity = [&](const ParmNode &value, int32_t *field) {
            if (!plain_item(value)) return false;
            // An omitted quantity is valid and leaves the field at -1, distinct from a coded 0.
            if (value.value_length == 0) return true;
            given = true;
            return number_into(value, 0, 65535, *field);
        };
        // The primary quantity may stand without inner parentheses: (TRK,5) and (TRK,(5)) set the
        // same field.
        if (node.children < 0) {
            if (!quantity(node, fields[0])) return false;
        } else {
            if (node.children > 3) return false;
            for (int32_t i = 0; i < node.children; i++)
                if (!quantity(item(quantities, static_cast<uint32_t>(i)), fields[i])) return false;
        }
    }
    struct Option {
        std::initializer_list<const char *> words;
        char *field;
    };
    // The rows follow the order of the third to fifth subparameters. Item i uses row i - 2, and
    // the limit of five items keeps that within the array.
    const Option options[3] = {
        {{"RLSE"}, dd.space_rlse}, {{"CONTIG", "MXIG", "ALX"}, dd.space_type}, {{"ROUND"}, dd.space_round}};
    for (int32_t i = 2; i < count; i++) {
        const ParmNode &option = item(index, static_cast<uint32_t>(i));
        if (!plain_item(option)) return false;
        if (option.value_length == 0) continue;
        given = true;
        if (!word_into(option, options[i - 2].words, options[i - 2].field)) return false;
    }
    // A block length of 0 counts as given, because -1 is the mark for an omitted one.
    bool has_unit = dd.space_unit[0] || dd.space_blklen >= 0;
    // Nonzero primary or secondary space needs a unit, so (,5) fails. A directory quantity alone,
    // as in (,(,,10)), passes without one.
    if (!has_unit && (dd.space_primary > 0 || dd.space_secondary > 0)) return false;
    return given;
}

bool DdProcessor::sysout(uint32_t index) {
    if (statement.label_length == 0) {
        set_statement_error(statement, "Name field is required.");
        // Returning true keeps this message; with false, keyword() would replace it with the
        // general one.
        return true;
    }
    // The class is one character: a letter, a digit or an asterisk. It may be empty only inside a
    // list, as in SYSOUT=(,WRITER).
    auto class_into = [&](const ParmNode &node, bool empty_allowed) {
        if (node.children >= 0) return false;
        if (node.value_length == 0) return empty_allowed;
        char c = node.value[0];
        if (node.value_length != 1 || !(c == '*' || (c >= 'A' && c <= 'Z') || is_digit(c))) return false;
        dd.sysout_class = c;
        return true;
    };
    if (items(index) < 0) {
        if (!class_into(nodes[index], false)) return false;
    } else {
        int32_t count = items(index);
        if (count < 1 || count > 3) return false;
        const ParmNode &class_node = item(index, 0);
        if (!plain_item(class_node) || !class_into(class_node, true)) return false;
        if (count >= 2) {
            const ParmNode &writer = item(index, 1);
            if (!plain_item(writer) || (writer.value_length > 0 && !qualifier_into(writer, dd.sysout_writer)))
                return false;
        }
        if (count == 3) {
            const ParmNode &form = item(index, 2);
            if (!plain_item(form) || (form.value_length > 0 && !short_name_into(form, dd.sysout_form))) return false;
        }
    }
    // Both an omitted class and the asterisk resolve to the job's message class. This has to wait
    // until the list has been read; the job pointer was checked at the start of
    // process_dd_statement.
    if (dd.sysout_class == 0 || dd.sysout_class == '*') dd.sysout_class = context.job->msgclass;
    // This cannot overwrite DD_INSTREAM, since the SYSOUT row is not allowed with in-stream data
    // and keyword() stops before reaching this method.
    dd.kind = DD_SYSOUT;
    return true;
}

// The name is required in both forms; FOLD and VERIFY are positional, so (name,,VERIFY) leaves the
// fold field empty.
bool DdProcessor::ucs(uint32_t index) {
    if (items(index) < 0) return short_name_into(nodes[index], dd.ucs);
    int32_t count = items(index);
    if (count < 1 || count > 3) return false;
    const ParmNode &name = item(index, 0);
    if (!plain_item(name) || !short_name_into(name, dd.ucs)) return false;
    if (count >= 2) {
        const ParmNode &fold = item(index, 1);
        if (!plain_item(fold) || (fold.value_length > 0 && !word_into(fold, {"FOLD"}, dd.ucs_fold))) return false;
    }
    if (count == 3) {
        const ParmNode &verify = item(index, 2);
        if (!plain_item(verify) || (verify.value_length > 0 && !word_into(verify, {"VERIFY"}, dd.ucs_verify)))
            return false;
    }
    return true;
}

bool DdProcessor::unit(uint32_t index) {
    // The device name: 1-8 upper-case letters, digits, '@', '$' or '#', in both forms.
    auto name_into = [&](const ParmNode &node) {
        return node.children < 0 && name_of_length(node.value, node.value_length, 8) &&
               copy_value(node, dd.unit_name, sizeof dd.unit_name);
    };
    if (items(index) < 0) return name_into(nodes[index]);
    int32_t count = items(index);
    if (count < 1 || count > 3) return false;
    const ParmNode &first = item(index, 0);
    // A keyword as first item selects the affinity form. It must be AFF and the only item, so it
    // cannot be combined with a device name, a count or DEFER.
    if (first.keyword_length > 0) {
        return count == 1 && node_keyword_is(first, "AFF") && first.children < 0 && qualifier_into(first, dd.unit_aff);
    }
    bool given = false;
    if (!plain_item(first)) return false;
    if (first.value_length > 0) {
        if (!name_into(first)) return false;
        given = true;
    }
    if (count >= 2) {
        const ParmNode &units = item(index, 1);
        if (!plain_item(units)) return false;
        if (units.value_length > 0) {
            // The count is P or a number from 1 to 59, and it is stored as text so that both kinds
            // fit one field.
            if (!node_value_is(units, "P") && node_number(units, 1, 59) < 0) return false;
            copy_value(units, dd.unit_count, sizeof dd.unit_count);
            given = true;
        }
    }
    if (count == 3) {
        const ParmNode &defer = item(index, 2);
        if (!plain_item(defer)) return false;
        if (defer.value_length > 0) {
            if (!word_into(defer, {"DEFER"}, dd.unit_defer)) return false;
            given = true;
        }
    }
    // Any single part is enough: (,2) is valid without a device name, while (,,) is refused.
    return given;
}

}  // namespace

// Checks the placement and the name, fills a local block from the parameter chain, and passes it
// to complete_dd_statement. The first error ends the work, and no block is handed on in that case.
void process_dd_statement(JobContext &context, SystemConfig &config, JclStatement &statement) {
    if (statement.parm_length == 0) return set_statement_error(statement, "Parameter field is required.");
    if (!context.job) return set_statement_error(statement, "QEF606I MISPLACED DD STATEMENT");

    // Before the first EXEC statement the DD belongs to the job, which restricts both its name and
    // its positional parameter.
    const bool job_level = context.current_exec == nullptr;
    char name[9] = {};
    // A DD without a name continues the one before it, so the job or the current step must already
    // have a DD.
    if (statement.label_length == 0) {
        if (job_level) {
            if (context.job->dd_count == 0) return set_statement_error(statement, "QEF606I MISPLACED DD STATEMENT");
        } else if (static_cast<StepBlock *>(context.current_exec->block)->dd_count == 0) {
            return set_statement_error(statement, "QEF617I NO NAME ON FIRST DD STATEMENT AFTER EXEC STATEMENT");
        }
    } else {
        const char *label = statement_label(statement);
        // The name must pass before it is copied into the nine-byte array, whose zero fill
        // supplies the terminator that the strcmp calls need.
        if (check_qualifier(label, statement.label_length, QUALIFIER_PLAIN))
            return set_statement_error(statement, "Invalid name field.");
        memcpy(name, label, statement.label_length);
        if (strcmp(name, "JOBCAT") == 0 || strcmp(name, "STEPCAT") == 0)
            return set_statement_error_f(statement, "%s is not supported.", name);
        // JOBLIB is the only name accepted before the first step, and the next test refuses it
        // after one.
        if (job_level && strcmp(name, "JOBLIB") != 0)
            return set_statement_error(statement, "QEF606I MISPLACED DD STATEMENT");
        if (!job_level && strcmp(name, "JOBLIB") == 0)
            return set_statement_error(statement, "QEF636I MISPLACED JOBLIB DD STATEMENT");
        if (context.dd_names.count(name)) return set_statement_error(statement, "Duplicate DD name");
    }

    DdBlock dd{};
    // These numbers start at -1 for "not given", because 0 is a value that can be coded, for
    // example BUFNO=0. A new numeric field with that property must be preset here too.
    dd.outlim = dd.segment = dd.space_blklen = -1;
    dd.space_primary = dd.space_secondary = dd.space_directory = -1;
    dd.blksize = dd.bufl = dd.bufno = dd.bufoff = dd.ccsid = dd.copies = dd.flash_count = -1;
    dd.keylen = dd.keyoff = dd.lrecl = dd.ncp = dd.retpd = -1;
    memcpy(dd.name, name, sizeof name);
    memcpy(dd.ddname, name, sizeof name);

    // The empty braces are the flags; the processor holds references to the local block and to the
    // statement, so it must not outlive this call.
    DdProcessor processor{context, config, statement, dd, {}, statement.parms};
    const ParmNode *nodes = statement.parms;
    bool ok = true;
    // Follows the top-level chain through next; sublist items are reached from the value methods.
    // The ordinal counts all parameters, keywords included, so 0 is the one place where a
    // positional parameter is valid.
    for (uint32_t index = 0, ordinal = 0; ok; index = nodes[index].next, ordinal++) {
        const ParmNode &node = nodes[index];
        if (node.keyword_length > 0) {
            ok = processor.keyword(index, "");
        } else if (ordinal == 0) {
            // None of the four positional words is recognised at job level, where each ends in the
            // message for an unidentified parameter.
            if (!job_level && node_value_is(node, "*"))
                strcpy(dd.positional, "*"), dd.kind = DD_INSTREAM;
            else if (!job_level && node_value_is(node, "DATA"))
                strcpy(dd.positional, "DATA"), dd.kind = DD_INSTREAM;
            else if (!job_level && node_value_is(node, "DUMMY"))
                strcpy(dd.positional, "DUMMY"), processor.flags.dummy = true;
            else if (!job_level && node_value_is(node, "DYNAM")) {
                // DYNAM is handled only as the first parameter, so having no successor means it is
                // the sole one. Nothing has been allocated by then, and the early return leaves
                // nothing to free.
                if (node.next != 0)
                    return set_statement_error(statement, "No other parameters are allowed  with DYNAM.");
                if (statement.label_length == 0) return set_statement_error(statement, "Label field is required.");
                return;  // accepted and ignored: no block
            } else {
                // The value is cut to 20 characters for the message, as keyword() does with names.
                int shown = static_cast<int>(node.value_length < 20 ? node.value_length : 20);
                set_statement_error_f(statement, "QEF643I UNIDENTIFIED POSITIONAL PARAMETER %.*s ON THE DD STATEMENT",
                                      shown, node.value);
                ok = false;
            }
        } else if (ordinal == 1) {
            set_statement_error(statement, "QEF640I EXCESSIVE NUMBER OF POSITIONAL PARAMETERS ON THE DD STATEMENT");
            ok = false;
        } else {
            set_statement_error(statement, "Positional parameters must precede key word parameters.");
            ok = false;
        }
        // Node 0 is the head of the chain, so a next of 0 marks its end. Without this break the
        // loop would start over at the first parameter.
        if (nodes[index].next == 0) break;
    }
    // The PATH copy is the one thing allocated in this function's block. It is released here
    // because a refused statement does not reach complete_dd_statement.
    if (!ok || statement.error) {
        vMemFree(dd.path);
        return;
    }
    // Past this call dd.path is not freed here, so the copy must be kept or released by
    // complete_dd_statement.
    complete_dd_statement(context, config, statement, dd, processor.flags);
}

// Accepts null. The path is released first because its pointer is stored in the block itself.
void free_dd_block(DdBlock *dd) {
    if (!dd) return;
    vMemFree(dd->path);
    vMemFree(dd);
}

// Deletes the files behind in-stream data. A file named by PATH is never touched, because that
// keyword is refused on an in-stream DD. The blocks and their path strings stay allocated for
// free_dd_block.
void remove_instream_files(JobContext &context) {
    for (JclStatement *statement = context.elements; statement; statement = statement->next) {
        // The type is tested before the cast, since block is an untyped pointer and other
        // statements keep other structures there. A DD without a block, such as DYNAM, is passed
        // over.
        if (statement->type != JCL_DD || !statement->block) continue;
        auto *dd = static_cast<DdBlock *>(statement->block);
        if (dd->kind == DD_INSTREAM && dd->path) eIoRemove(dd->path, context.iotrace);
    }
}
