// System symbols: the built-in symbols, the IEASYM members with their SYSDEF statements, and
// symbol substitution in PARMLIB values.
#include "jobrunner/symbols.h"

#include "jobrunner/suffix_list.h"
#include "runtime/util.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// Builds the table of system symbols in config.symbols and expands "&NAME" references in text
// against it. read_ieasym drives the work: it fills in the built-in symbols, then passes the
// parameters of the SYSDEF statements to process_sysdef_parameter, and at the end insists on a
// SYSNAME and derives a missing SYSCLONE. Definitions take effect as they are read, so a SYMDEF or
// SYSCLONE value can refer just to symbols that already have their value. Built-in entries fill
// the front of the table and SYMDEF entries follow them, and that position is what tells the two
// apart.
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Accepts 1 to max characters out of A-Z and 0-9; a leading digit passes, an empty text does not.
bool is_name(const std::string &text, size_t max) {
    if (text.empty() || text.size() > max) return false;
    for (char c : text)
        if (!is_upper(c) && !is_digit(c)) return false;
    return true;
}

// The result points into config.symbols, so it must not be kept across a push_back to that table.
const SymbolEntry *find_symbol(const SystemConfig &config, const std::string &name) {
    for (const SymbolEntry &symbol : config.symbols)
        if (symbol.name == name) return &symbol;
    return nullptr;
}

const std::string &sysname_value(const SystemConfig &config) {
    // Gives the returned reference an empty string to bind to that outlives the call when there is
    // no SYSNAME entry.
    static const std::string none;
    const SymbolEntry *sysname = find_symbol(config, "SYSNAME");
    return sysname ? sysname->value : none;
}

// A substring bracket right after a symbol name: "()", "(s)", "(s:n)", "(-s)" or "(-s:n)".
// Returns the characters it takes, 0 when the text there is no such bracket.
size_t apply_substring(const char *text, size_t length, std::string &value) {
    if (length < 2 || text[0] != '(') return 0;
    if (text[1] == ')') return 2;
    size_t pos = 1;
    bool from_end = false;
    if (text[pos] == '-') {
        from_end = true;
        pos++;
    }
    // Start and length are one digit each. "(12)" is therefore no bracket: the result is 0, value
    // stays unchanged, and the caller goes on to copy those characters as plain text.
    if (pos >= length || !is_digit(text[pos])) return 0;
    int start = text[pos++] - '0';
    int count = -1;
    if (pos < length && text[pos] == ':') {
        pos++;
        if (pos >= length || !is_digit(text[pos])) return 0;
        count = text[pos++] - '0';
        // A length of 0 is taken as 1, just as a start of 0 below is taken as position 1.
        if (count == 0) count = 1;
    }
    if (pos >= length || text[pos] != ')') return 0;
    pos++;
    size_t first;
    // With the value "PROD1", "(-2)" starts at index 5 - 2 = 3 and leaves "D1", while "(2:3)"
    // starts at index 1 and leaves "ROD". A count from the end that is larger than the value
    // starts at its first character.
    if (from_end)
        first = static_cast<size_t>(start) >= value.size() ? 0 : value.size() - start;
    else
        first = start == 0 ? 0 : static_cast<size_t>(start - 1);
    // A start behind the value, such as "(8)" on "PROD1", gives an empty text; substr would throw
    // for an index beyond the size.
    if (first >= value.size())
        value.clear();
    else
        value = value.substr(first, count < 0 ? std::string::npos : static_cast<size_t>(count));
    return pos;
}

}  // namespace

// Works in one pass over text. Inserted values are not scanned again, so an "&" inside a symbol's
// value is copied as it is. The result is built aside and stored in out at the end, so after a
// failure out holds just the message.
int substitute_symbols(const SystemConfig &config, const char *text, uint32_t length, std::string &out,
                       uint32_t out_max) {
    std::string result;
    auto fail = [&](const std::string &message) {
        out = message;
        return -1;
    };
    for (uint32_t i = 0; i < length;) {
        char c = text[i];
        if (c == '&' && i + 1 < length && is_upper(text[i + 1])) {
            // Up to 9 characters are taken although the names defined here have at most 8: a
            // longer run then fails the lookup instead of matching on its first 8 characters.
            uint32_t start = i + 1, end = start;
            while (end < length && end - start < 9 && (is_upper(text[end]) || is_digit(text[end]))) end++;
            std::string name(text + start, end - start);
            const SymbolEntry *symbol = find_symbol(config, name);
            // Both names are in the table with empty values from the start. Until SYSNAME is set,
            // a reference to them counts as undefined instead of silently vanishing; a SYSCLONE
            // with a value of its own can be used without SYSNAME.
            if (symbol && (name == "SYSNAME" || name == "SYSCLONE") && symbol->value.empty() &&
                sysname_value(config).empty())
                symbol = nullptr;
            if (!symbol) return fail("symbol &" + name + " is not defined.");
            std::string value = symbol->value;
            // SYSCLONE not given yet: its value is the last two characters of SYSNAME, "D1" for
            // "PRD1", the same rule that read_ieasym applies for good at its end.
            if (name == "SYSCLONE" && value.empty()) {
                const std::string &sysname = sysname_value(config);
                value = sysname.size() > 2 ? sysname.substr(sysname.size() - 2) : sysname;
            }
            i = end;
            i += static_cast<uint32_t>(apply_substring(text + i, length - i, value));
            // One period ends the reference and is dropped, so with SYSNAME PRD1 the text
            // "&SYSNAME..LIB" becomes "PRD1.LIB".
            if (i < length && text[i] == '.') i++;
            result += value;
        } else if (c == '&' || c == '\'') {
            // An apostrophe, or an "&" with no upper-case letter behind it, must be doubled; the
            // pair yields one character.
            if (i + 1 >= length || text[i + 1] != c) {
                char message[64];
                snprintf(message, sizeof message, "unexpected \"%c\" character.", c);
                return fail(message);
            }
            result += c;
            i += 2;
        } else {
            result += c;
            i++;
        }
        // Checked after every piece, so exactly out_max characters still pass.
        if (result.size() > out_max) return fail("expression value is too long.");
    }
    out = result;
    return static_cast<int>(out.size());
}

namespace {

void set_builtin_symbols(SystemConfig &config) {
    static const char *const weekdays[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    // Both results are copied at once, so the second call cannot disturb the first.
    struct tm local = *ptmTmLocal(config.start_time, config.clock_offset);
    struct tm utc = *ptmTmUtc(config.start_time, config.clock_offset);
    // Room for any int, so that no field is ever cut (the normal values have 2 to 4 digits).
    struct Times {
        char yr4[12], yr2[4], mon[12], day[12], jday[12], wday[4], hr[12], min[12], sec[12], ymd[28], hms[36];
    } plain{}, universal{};
    auto format = [&](const struct tm &t, Times &v) {
        snprintf(v.yr4, sizeof v.yr4, "%.4d", t.tm_year + 1900);
        // The last two characters of the four-digit year, "25" for "2025"; the precision of 4
        // guarantees there are enough characters to step back over.
        snprintf(v.yr2, sizeof v.yr2, "%s", v.yr4 + strlen(v.yr4) - 2);
        snprintf(v.mon, sizeof v.mon, "%.2d", t.tm_mon + 1);
        snprintf(v.day, sizeof v.day, "%.2d", t.tm_mday);
        snprintf(v.jday, sizeof v.jday, "%.2d", t.tm_yday + 1);
        snprintf(v.wday, sizeof v.wday, "%s", weekdays[t.tm_wday % 7]);
        snprintf(v.hr, sizeof v.hr, "%.2d", t.tm_hour);
        snprintf(v.min, sizeof v.min, "%.2d", t.tm_min);
        snprintf(v.sec, sizeof v.sec, "%.2d", t.tm_sec);
        snprintf(v.ymd, sizeof v.ymd, "%s%s%s", v.yr2, v.mon, v.day);
        snprintf(v.hms, sizeof v.hms, "%s%s%s", v.hr, v.min, v.sec);
    };
    format(local, plain);
    format(utc, universal);
    std::string volume = config.volumes.empty() ? "SYSRES" : config.volumes[0].serial;
    // Replaces the whole table, so this must run before the first SYMDEF. The number of entries
    // has to agree with BUILTIN_SYMBOL_COUNT, because process_symdef protects that many from the
    // front and looks for SYMDEF entries behind them.
    config.symbols = {
        {"SYSNAME", ""},       {"SYSCLONE", ""},           {"SYSPLEX", config.sysplex}, {"SYSR1", volume},
        {"YYMMDD", plain.ymd}, {"LYYMMDD", universal.ymd}, {"HHMMSS", plain.hms},       {"LHHMMSS", universal.hms},
        {"YR4", plain.yr4},    {"LYR4", universal.yr4},    {"YR2", plain.yr2},          {"LYR2", universal.yr2},
        {"MON", plain.mon},    {"LMON", universal.mon},    {"DAY", plain.day},          {"LDAY", universal.day},
        {"JDAY", plain.jday},  {"LJDAY", universal.jday},  {"WDAY", plain.wday},        {"LWDAY", universal.wday},
        {"HR", plain.hr},      {"LHR", universal.hr},      {"MIN", plain.min},          {"LMIN", universal.min},
        {"SEC", plain.sec},    {"LSEC", universal.sec},    {"JOBNAME", "#MASTER#"},
    };
}

SymbolEntry &symbol_named(SystemConfig &config, const char *name) {
    for (SymbolEntry &symbol : config.symbols)
        if (symbol.name == name) return symbol;
    // An unknown name yields the first entry, so the table must not be empty; the callers here ask
    // for SYSNAME and SYSCLONE, which set_builtin_symbols puts in. The reference is lost when the
    // table grows.
    return config.symbols[0];
}

// Takes a parameter of the form &NAME='value' or &NAME.='value' and adds or replaces that symbol.
// Returns 0, or 1 after a message, with the table unchanged.
int process_symdef(SystemConfig &config, ParmlibStatement &st, const ParmlibParameter &parameter) {
    const std::string &text = parameter.value;
    const char *path = st.path.c_str();
    auto bad_name = [&] {
        fprintf(stderr, "%s(%u): invalid SYMDEF symbol name: %s\n", path, parameter.line, text.c_str());
        return 1;
    };
    if (text.empty() || text[0] != '&') return bad_name();
    size_t end = 1;
    while (end < text.size() && (is_upper(text[end]) || is_digit(text[end]))) end++;
    std::string name = text.substr(1, end - 1);
    if (end < text.size() && text[end] == '.') end++;
    if (end >= text.size() || text[end] != '=' || !is_name(name, 8)) return bad_name();
    // Built-in symbols cannot be redefined by SYMDEF; such a name is reported like a malformed
    // one.
    for (size_t i = 0; i < BUILTIN_SYMBOL_COUNT && i < config.symbols.size(); i++)
        if (config.symbols[i].name == name) return bad_name();
    std::string quoted = text.substr(end + 1);
    auto bad_value = [&](const std::string &what) {
        fprintf(stderr, "%s(%u): invalid SYMDEF symbol value: %s\n", path, parameter.line, what.c_str());
        return 1;
    };
    // The size test keeps a lone apostrophe, which is both first and last character, from passing
    // as a quoted value.
    if (quoted.size() < 2 || quoted.front() != '\'' || quoted.back() != '\'') return bad_value(quoted);
    std::string value;
    // The text between the quotes may use symbols itself. The value may be as long as the name
    // with its "&": &HLQ can hold 4 characters. On failure value carries the error text, which is
    // what gets printed.
    if (substitute_symbols(config, quoted.c_str() + 1, static_cast<uint32_t>(quoted.size() - 2), value,
                           static_cast<uint32_t>(name.size() + 1)) < 0)
        return bad_value(value);

    // A repeated SYMDEF overwrites the earlier value in place, so the last one wins and takes no
    // further room under the limit below.
    for (size_t i = BUILTIN_SYMBOL_COUNT; i < config.symbols.size(); i++)
        if (config.symbols[i].name == name) {
            config.symbols[i].value = value;
            return 0;
        }
    if (config.symbols.size() >= BUILTIN_SYMBOL_COUNT + MAX_SYMDEF_SYMBOLS) {
        fprintf(stderr, "%s(%u): more than %d SYMDEF symbols.\n", path, parameter.line,
                static_cast<int>(MAX_SYMDEF_SYMBOLS));
        return 1;
    }
    config.symbols.push_back(SymbolEntry{name, value});
    return 0;
}

}  // namespace

int process_sysdef_parameter(SystemConfig &config, ParmlibStatement &st, const ParmlibParameter &parameter) {
    const char *path = st.path.c_str();
    const std::string &value = parameter.value;
    if (config.niptrace & 1)
        fprintf(stderr, "%s(%u): SYSDEF %s(%s)\n", path, parameter.line, parameter.name.c_str(), value.c_str());
    if (parameter.name == "SYSPARM") {
        if (check_suffix_list(value.c_str(), static_cast<uint32_t>(value.size()))) {
            fprintf(stderr, "%s(%u): invalid SYSPARM value: %s\n", path, parameter.line, value.c_str());
            return 1;
        }
        config.ieasym_sysparm = value;
        return 0;
    }
    if (parameter.name == "SYSNAME") {
        if (!is_name(value, 8)) {
            fprintf(stderr, "%s(%u): invalid SYSNAME value: %s\n", path, parameter.line, value.c_str());
            return 1;
        }
        symbol_named(config, "SYSNAME").value = value;
        return 0;
    }
    if (parameter.name == "SYSCLONE") {
        // The value may be an expression: "&SYSNAME(3:2)" gives "D1" for PRD1, provided SYSNAME
        // was set earlier. An empty result is accepted and leaves SYSCLONE to be derived from
        // SYSNAME.
        std::string clone;
        bool valid = substitute_symbols(config, value.c_str(), static_cast<uint32_t>(value.size()), clone, 2) >= 0;
        if (!valid || (!clone.empty() && !is_name(clone, 2))) {
            // After a failed substitution clone holds the error text; otherwise the message shows
            // the value as written.
            fprintf(stderr, "%s(%u): invalid SYSCLONE value: %s\n", path, parameter.line,
                    valid ? value.c_str() : clone.c_str());
            return 1;
        }
        symbol_named(config, "SYSCLONE").value = clone;
        return 0;
    }
    if (parameter.name == "SYMDEF") return process_symdef(config, st, parameter);
    fprintf(stderr, "%s(%u): invalid SYSDEF parameter name: %s\n", path, parameter.line, parameter.name.c_str());
    return 1;
}

int read_ieasym(SystemConfig &config) {
    set_builtin_symbols(config);
    for (const std::string &suffix : split_suffixes(config.ieasym_suffixes)) {
        int result = for_each_parmlib_statement(config, "IEASYM", suffix.c_str(), [&](ParmlibStatement &st) {
            // Entry 0 is the statement's own name, and its parameters start at entry 1.
            if (st.entries[0].name != "SYSDEF") return invalid_statement_type(st);
            for (size_t i = 1; i < st.entries.size(); i++)
                if (process_sysdef_parameter(config, st, st.entries[i])) return 1;
            return 0;
        });
        if (result) return 1;
    }

    // Checked after the last member, since any of them may set SYSNAME. The references taken from
    // here on stay valid because no symbol is added any more.
    SymbolEntry &sysname = symbol_named(config, "SYSNAME");
    if (sysname.value.empty()) {
        fprintf(stderr, "%s: SYSNAME is not set.\n", config.program_name.c_str());
        return 1;
    }
    SymbolEntry &sysclone = symbol_named(config, "SYSCLONE");
    if (sysclone.value.empty())
        sysclone.value = sysname.value.size() > 2 ? sysname.value.substr(sysname.value.size() - 2) : sysname.value;
    if (config.niptrace & 1) {
        fprintf(stderr, "\nSYSPARM=%s\nSymbols:\n", config.ieasym_sysparm.c_str());
        for (const SymbolEntry &symbol : config.symbols)
            fprintf(stderr, "  %s=%s\n", symbol.name.c_str(), symbol.value.c_str());
        fprintf(stderr, "\n");
    }
    return 0;
}
