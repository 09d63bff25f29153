// The library members of the emulated system: LNKLST and LPALST (link and link-pack-area
// libraries), PROG (APF authorisation, REFRPROT), IEASVC (installation SVC routines) and
// BPXPRM (UNIX System Services root and home directories).
#include "jobrunner/libraries.h"

#include "jobrunner/dsname.h"
#include "jobrunner/dsnmap.h"
#include "jobrunner/parmlib_reader.h"
#include "jobrunner/suffix_list.h"
#include "jobrunner/symbols.h"
#include "runtime/util.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Checks that a library named in a member is a load library; the message, or the empty text.
const char *library_problem(SystemConfig &config, const std::string &name, DsnMapEntry *&entry) {
    // entry is set before any test, so it is null when the first message comes back and points at
    // the map entry otherwise; the null test has to stay ahead of the two attribute tests, which
    // read through it.
    entry = find_dsnmap_entry(config, name);
    if (!entry) return "No DSNMAP entry for";
    if (entry->dsorg != "PO") return "must have DSORG=PO";
    if (entry->filedata != "BINDER") return "must have FILEDATA=BINDER";
    return "";
}

// The first letter of the problem picks the word order: "No DSNMAP entry for X" against "DSNMAP
// entry for X must have DSORG=PO". A new message in library_problem that begins with N would be
// printed in the first form.
void report_library_problem(const std::string &path, uint32_t line, const char *problem, const std::string &name) {
    if (problem[0] == 'N')
        fprintf(stderr, "%s(%u): %s %s\n", path.c_str(), line, problem, name.c_str());
    else
        fprintf(stderr, "%s(%u): DSNMAP entry for %s %s\n", path.c_str(), line, name.c_str(), problem);
}

// The length bounds matter as much as the digits: process_svcparm_statement asks for 1 to 3 digits
// so that std::stoi can neither throw nor overflow.
bool all_digits(const std::string &text, size_t min, size_t max) {
    if (text.size() < min || text.size() > max) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The data set names of one LNKLST or LPALST line: 0, or 1 after the message.
int library_list_line(SystemConfig &config, const char *member_prefix, std::vector<DsnMapEntry *> &table,
                      bool authorise, const MemberLine &line, const std::string &path) {
    const std::string &text = line.text;
    size_t start = text.find_first_not_of(" \t");
    // Blank lines and lines whose first non-blank character is '*' add nothing and are no error.
    if (start == std::string::npos || text[start] == '*') return 0;
    // The list is one word. What follows the first blank is ignored as a remark, so a blank after
    // a comma also ends the list.
    size_t end = text.find_first_of(" \t", start);
    std::string list = text.substr(start, end == std::string::npos ? end : end - start);
    // The last name has no comma, so list.size() stands in for one, and pos then passes the end
    // and stops the loop. "A,,B" has size 4: A is read at 0, an empty name at 2 is skipped, B is
    // read at 3, and pos becomes 5.
    for (size_t pos = 0; pos <= list.size();) {
        size_t comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        std::string name = list.substr(pos, comma - pos);
        pos = comma + 1;
        if (name.empty()) continue;
        std::string dsname;
        // A negative result means failure, and dsname then holds the message text instead of a
        // name. The last argument limits the result to the 44 characters of a data set name.
        if (substitute_symbols(config, name.c_str(), static_cast<uint32_t>(name.size()), dsname, 44) < 0) {
            fprintf(stderr, "%s(%u): %s\n", path.c_str(), line.number, dsname.c_str());
            return 1;
        }
        // A name made up of symbols can turn out empty after substitution; it is skipped like an
        // empty place between commas.
        if (dsname.empty()) continue;
        DsnMapEntry *entry;
        const char *problem = library_problem(config, dsname, entry);
        if (*problem) {
            report_library_problem(path, line.number, problem, dsname);
            return 1;
        }
        // The flag goes on the shared map entry, ahead of the duplicate test, so a library that is
        // already in the table is still authorised. Every table that points at the same entry sees
        // the flag.
        if (authorise) entry->flags |= DSN_AUTHORISED;
        // One data set has one map entry, so comparing pointers finds repeats. The first position
        // is kept, and because this test comes before the limit, a repeated name in a full table
        // is no error.
        if (std::find(table.begin(), table.end(), entry) != table.end()) continue;
        // The 256th different library fails the read; the 255 before it stay in the table.
        if (table.size() >= 255) {
            fprintf(stderr, "%s(%u): More than 255 %s entries\n", path.c_str(), line.number, member_prefix);
            return 1;
        }
        // The table borrows pointers into the DSNMAP, so the map's entries must not move or be
        // removed while the table is in use.
        table.push_back(entry);
    }
    return 0;
}

}  // namespace

// Table order is search-list order: suffixes as given, then lines, then names within a line, all
// appended to what the table already holds. Reading stops with 1 at the first bad line, and names
// added before it are not taken out again.
int read_library_list(SystemConfig &config, const char *member_prefix, const std::string &suffixes,
                      std::vector<DsnMapEntry *> &table, bool authorise) {
    for (const std::string &suffix : split_suffixes(suffixes)) {
        int result = for_each_member_line(
            config, member_prefix, suffix.c_str(), [&](const MemberLine &line, const std::string &path) {
                // A line that is not usable stops the read with its own message before its text is
                // looked at.
                if (!line.usable()) {
                    fprintf(stderr, "%s(%u): %s\n", path.c_str(), line.number, line.problem());
                    return 1;
                }
                return library_list_line(config, member_prefix, table, authorise, line, path);
            });
        if (result) return 1;
    }
    return 0;
}

// The (AUTH) mark reflects the entry flags at the time of the call, from either source. An APF
// mark that read_prog sets later does not show in a list printed earlier.
void print_library_list(const char *title, const std::vector<DsnMapEntry *> &table) {
    fprintf(stderr, "\n%s:\n", title);
    for (const DsnMapEntry *entry : table)
        fprintf(stderr, "    %s%s\n", entry->dsn.c_str(), entry->flags & (DSN_APF | DSN_AUTHORISED) ? " (AUTH)" : "");
}

// lnkauth decides whether being in this list is enough to authorise a library; when it is 0, a
// library here needs an APF statement in a PROG member to be marked.
int read_lnklst(SystemConfig &config) {
    if (read_library_list(config, "LNKLST", config.lnk_suffixes, config.lnk, config.lnkauth != 0)) return 1;
    if (config.niptrace & 1) print_library_list("LNKLST", config.lnk);
    return 0;
}

// Membership here does not authorise a library, though one authorised through another member still
// prints as (AUTH). config.lpa has to be filled before read_ieasvc, which looks up the SVC modules
// in it.
int read_lpalst(SystemConfig &config) {
    if (read_library_list(config, "LPALST", config.lpa_suffixes, config.lpa, false)) return 1;
    if (config.niptrace & 1) print_library_list("LPALST", config.lpa);
    return 0;
}

namespace {

// Entry 0 is the statement's own name and its parameters start at 1. Libraries are marked in the
// DSNMAP here; the APF table itself is built from those marks once the members have been read.
int process_prog_statement(SystemConfig &config, ParmlibStatement &st) {
    const std::string &type = st.entries[0].name;
    bool apf = type == "APF";
    if (!apf && type != "REFRPROT" && type != "NOREFRPROT") return invalid_statement_type(st);
    if (type == "REFRPROT") config.refrprot = 1;
    for (size_t i = 1; i < st.entries.size(); i++) {
        const ParmlibParameter &parameter = st.entries[i];
        const std::string &name = parameter.name;
        // The two REFRPROT forms take no parameters, so the first one found there is an error; APF
        // accepts four spellings of the same library parameter.
        if (!apf || (name != "DSNAME" && name != "DSN" && name != "LIBRARY" && name != "LIB")) {
            fprintf(stderr, "%s(%u): %s is invalid for statement %s.\n", st.path.c_str(), parameter.line, name.c_str(),
                    type.c_str());
            return 1;
        }
        std::string dsname;
        if (substitute_symbols(config, parameter.value.c_str(), static_cast<uint32_t>(parameter.value.size()), dsname,
                               44) < 0) {
            fprintf(stderr, "%s(%u): %s\n", st.path.c_str(), parameter.line, dsname.c_str());
            return 1;
        }
        if (dsname.empty()) continue;
        DsnMapEntry *entry;
        const char *problem = library_problem(config, dsname, entry);
        if (*problem) {
            report_library_problem(st.path, parameter.line, problem, dsname);
            return 1;
        }
        // Setting a flag makes repeats harmless: a library named in several statements still gives
        // one APF table item.
        entry->flags |= DSN_APF;
    }
    return 0;
}

// Turns the DSN_APF marks into one byte string: a zero prefix, then for each library six volume
// characters, the name without padding and a zero byte. The count is kept apart in apf_count.
void build_apf_table(SystemConfig &config) {
    std::vector<std::string> work;
    for (const DsnMapEntry &entry : config.dsnmap)
        if (entry.flags & DSN_APF) {
            std::string item = "SYSRES" + entry.dsn;
            // Padding to 51 gives every item the 50 bytes that the sort compares: 6 for the volume
            // and 44 for the name. As a blank sorts before a period, SYS1.LIB comes ahead of
            // SYS1.LIB.A.
            item.resize(51, ' ');
            work.push_back(item);
        }
    std::sort(work.begin(), work.end(),
              [](const std::string &a, const std::string &b) { return memcmp(a.data(), b.data(), 50) < 0; });
    config.apf_count = static_cast<uint32_t>(work.size());
    config.apf_table.clear();
    // With no libraries the table is two zero bytes and has no items, not the three-byte prefix
    // used below, so a reader must go by apf_count before stepping to offset 3.
    if (work.empty()) {
        config.apf_table.assign(2, 0);
        return;
    }
    config.apf_table.assign(3, 0);
    for (const std::string &item : work) {
        // The padding served the sort and is dropped again, which makes items differ in length.
        // SYS1.LINKLIB takes 6 + 12 + 1 = 19 bytes, so when it is first, at offset 3, the next
        // item starts at 22.
        std::string name = item.substr(6);
        name.erase(name.find_last_not_of(' ') + 1);
        config.apf_table.insert(config.apf_table.end(), item.begin(), item.begin() + 6);
        config.apf_table.insert(config.apf_table.end(), name.begin(), name.end());
        config.apf_table.push_back(0);
    }
}

}  // namespace

int read_prog(SystemConfig &config) {
    for (const std::string &suffix : split_suffixes(config.prog_suffixes))
        if (for_each_parmlib_statement(config, "PROG", suffix.c_str(),
                                       [&](ParmlibStatement &st) { return process_prog_statement(config, st); }))
            return 1;
    // Built after the last member, and also when there are no suffixes, so a successful call
    // always leaves a well-formed table.
    build_apf_table(config);
    if (config.niptrace & 1) {
        fprintf(stderr, "\nAPF Table:\n");
        // The walk mirrors build_apf_table: skip the three-byte prefix, then step over six volume
        // characters, the name and its zero byte. strlen depends on that zero byte, so both places
        // must change together.
        size_t pos = 3;
        for (uint32_t i = 0; i < config.apf_count; i++) {
            const char *item = reinterpret_cast<const char *>(config.apf_table.data()) + pos;
            int length = static_cast<int>(strlen(item + 6));
            fprintf(stderr, "    %.6s %.*s\n", item, length, item + 6);
            pos += 6 + length + 1;
        }
    }
    return 0;
}

namespace {

// Parameters may come in any order, so the loop checks them one at a time, and the rules that join
// them (required values, ESR limits, default entry point) wait until it has ended.
int process_svcparm_statement(SystemConfig &config, ParmlibStatement &st) {
    if (st.entries[0].name != "SVCPARM") return invalid_statement_type(st);
    const char *path = st.path.c_str();
    uint32_t line = st.entries[0].line;
    // -1 marks a number that was not given, because 0 is a valid SVC and ESR number; type uses a
    // zero byte in the same way.
    int svc = -1, esr = -1;
    char type = 0;
    std::string entry_point;
    uint8_t flags = 0;
    std::vector<std::string> seen;
    for (size_t i = 1; i < st.entries.size(); i++) {
        const ParmlibParameter &parameter = st.entries[i];
        const std::string &name = parameter.name;
        const std::string &value = parameter.value;
        bool known = name == "SVC" || name == "TYPE" || name == "EP" || name == "ESR" || name == "APF" ||
                     name == "AR" || name == "NPRMPT";
        if (!known) {
            fprintf(stderr, "%s(%u): %s is not a valid SVCPARM parameter.\n", path, parameter.line, name.c_str());
            return 1;
        }
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
            fprintf(stderr, "%s(%u): SVCPARM %s specified more than once.\n", path, parameter.line, name.c_str());
            return 1;
        }
        seen.push_back(name);
        bool valid = true;
        if (name == "SVC" || name == "ESR") {
            // The digit test must come first: it keeps std::stoi from text it cannot convert.
            // "255" passes, "256" fails on the range and "0255" on its length.
            valid = all_digits(value, 1, 3) && std::stoi(value) <= 255;
            if (valid) (name == "SVC" ? svc : esr) = std::stoi(value);
        } else if (name == "TYPE") {
            // Types 0 to 4 and 6 are accepted. strchr also finds the string's terminating zero, so
            // a zero character has to be ruled out separately.
            valid = value.size() == 1 && strchr("012346", value[0]) && value[0] != '\0';
            if (valid) type = value[0];
        } else if (name == "EP") {
            // An entry point is a module name: it must be a valid qualifier.
            valid = check_qualifier(value.c_str(), static_cast<uint32_t>(value.size()), QUALIFIER_PLAIN) == 0;
            if (valid) entry_point = value;
        } else {
            valid = value == "YES" || value == "NO";
            // What is left here is APF, AR or NPRMPT, as other names were refused above. NO is
            // accepted and leaves the flag clear, the same as leaving the parameter out.
            uint8_t flag = name == "APF" ? SVC_APF : name == "AR" ? SVC_AR : SVC_NPRMPT;
            if (valid && value == "YES") flags |= flag;
        }
        if (!valid) {
            fprintf(stderr, "%s(%u): SVCPARM %s value is invalid.\n", path, parameter.line, name.c_str());
            return 1;
        }
    }
    if (svc < 0) {
        fprintf(stderr, "%s(%u) SVC parameter is missing from SVCPARM statement.\n", path, line);
        return 1;
    }
    if (!type) {
        fprintf(stderr, "%s(%u) TYPE parameter is missing from SVCPARM statement.\n", path, line);
        return 1;
    }
    // Four SVC numbers are split further by an ESR code, each with its own highest code. The
    // others get -1, which means that they take no ESR.
    int esr_limit = svc == 109 ? 255 : svc == 116 ? 14 : svc == 122 ? 16 : svc == 137 ? 5 : -1;
    if (esr_limit >= 0 && esr < 0) {
        fprintf(stderr, "%s(%u) ESR parameter is required for SVC(%d)\n", path, line, svc);
        return 1;
    }
    // With the limit at -1 this refuses any ESR on an ordinary SVC, even ESR 0; for SVC 116 it
    // lets 14 through and refuses 15.
    if (esr >= 0 && esr > esr_limit) {
        fprintf(stderr, "%s(%u) ESR(%d) is not valid for SVC(%d)\n", path, line, esr, svc);
        return 1;
    }
    if (esr >= 0) flags |= SVC_ESR;
    // The default module name pads the number to three digits and depends on the kind of routine:
    // ESR 5 gives IGX00005, SVC 200 gives IGC00200 for type 3 or 4, and IGC200 for the other
    // types.
    if (entry_point.empty()) {
        char name[16];
        if (esr >= 0)
            snprintf(name, sizeof name, "IGX00%.3d", esr);
        else if (type == '3' || type == '4')
            snprintf(name, sizeof name, "IGC00%.3d", svc);
        else
            snprintf(name, sizeof name, "IGC%.3d", svc);
        entry_point = name;
    }
    // A missing ESR is stored as 0; SVC_ESR in flags is what tells it from a real ESR 0.
    uint8_t esr_number = static_cast<uint8_t>(esr < 0 ? 0 : esr);
    // The first definition of an SVC and ESR pair wins. A later one is dropped without a message,
    // and since this comes before the LPA search, its module need not exist.
    for (const SvcEntry &old : config.svc_table)
        if (old.svc == svc && old.esr == esr_number) return 0;
    if (find_parmlib_member(config.iotrace, entry_point, config.lpa, nullptr) < 0) {
        fprintf(stderr, "%s(%u) Module %s not found in the LPA\n", path, line, entry_point.c_str());
        return 1;
    }
    // The narrowing casts lose nothing, as both numbers were checked to be at most 255.
    config.svc_table.push_back(SvcEntry{static_cast<uint8_t>(svc), esr_number, type, flags, entry_point});
    return 0;
}

}  // namespace

int read_ieasvc(SystemConfig &config) {
    for (const std::string &suffix : split_suffixes(config.svc_suffixes))
        if (for_each_parmlib_statement(config, "IEASVC", suffix.c_str(),
                                       [&](ParmlibStatement &st) { return process_svcparm_statement(config, st); }))
            return 1;
    // Sorting waits for the last member because the statements look for duplicates by a plain
    // search and append. Afterwards the table is in SVC order, with the ESR codes of one SVC side
    // by side and ascending.
    std::stable_sort(config.svc_table.begin(), config.svc_table.end(), [](const SvcEntry &a, const SvcEntry &b) {
        return a.svc != b.svc ? a.svc < b.svc : a.esr < b.esr;
    });
    if ((config.niptrace & 1) && !config.svc_table.empty()) {
        fprintf(stderr, "\nSVC Table:\n");
        for (const SvcEntry &entry : config.svc_table) {
            if (entry.flags & SVC_ESR)
                fprintf(stderr, "    SVC(%u) TYPE(%c) FLAGS(%.2X) EP(%s)  ESR(%u)\n", entry.svc, entry.type,
                        entry.flags, entry.entry_point.c_str(), entry.esr);
            else
                fprintf(stderr, "    SVC(%u) TYPE(%c) FLAGS(%.2X) EP(%s)\n", entry.svc, entry.type, entry.flags,
                        entry.entry_point.c_str());
        }
    }
    return 0;
}

namespace {

// Lives across all BPXPRM members of one read, so a ROOT statement in any one of them satisfies
// the check at the end.
struct BpxprmState {
    bool have_root = false;
};

int process_bpxprm_statement(SystemConfig &config, ParmlibStatement &st, BpxprmState &state) {
    const std::string &type = st.entries[0].name;
    const char *path = st.path.c_str();
    uint32_t line = st.entries[0].line;
    if (type != "ROOT" && type != "USER") return invalid_statement_type(st);
    bool root = type == "ROOT";
    std::string root_path, user_name, home;
    bool have_path = false, have_name = false, have_home = false;
    for (size_t i = 1; i < st.entries.size(); i++) {
        const ParmlibParameter &parameter = st.entries[i];
        const std::string &name = parameter.name;
        const std::string &value = parameter.value;
        // Picks the "already seen" flag that belongs to this parameter in this kind of statement.
        // Null means that the statement does not take it, as with PATH in USER or HOME in ROOT;
        // the same flags later show what is missing.
        bool *have = root && name == "PATH"    ? &have_path
                     : !root && name == "NAME" ? &have_name
                     : !root && name == "HOME" ? &have_home
                                               : nullptr;
        if (!have) {
            fprintf(stderr, "%s(%u): %s is not a valid %s parameter.\n", path, parameter.line, name.c_str(),
                    type.c_str());
            return 1;
        }
        if (*have) {
            fprintf(stderr, "%s(%u): %s %s specified more than once.\n", path, parameter.line, type.c_str(),
                    name.c_str());
            return 1;
        }
        *have = true;
        bool valid;
        if (name == "PATH") {
            // An empty pair of quotes counts as no path.
            valid = !value.empty() && value != "''";
            if (valid) root_path = normalize_directory(config, value);
        } else if (name == "NAME") {
            // Either '*' or 1 to 8 characters starting with a capital letter; the characters after
            // the first are not checked here.
            valid = value == "*" || (!value.empty() && value.size() <= 8 && value[0] >= 'A' && value[0] <= 'Z');
            user_name = value;
        } else {
            std::string text = value;
            // One pair of enclosing quotes is removed; the size test keeps a single quote
            // character from being taken as both ends.
            if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') text = text.substr(1, text.size() - 2);
            // The path must be absolute as written, before symbols are replaced, so a value that
            // starts with a symbol is refused. The result must be positive, since home.back()
            // below needs text to look at.
            valid = !text.empty() && text[0] == '/' &&
                    substitute_symbols(config, text.c_str(), static_cast<uint32_t>(text.size()), home, 4095) > 0;
            // The stored home ends in a slash whichever way it was written: /u/ann becomes
            // /u/ann/.
            if (valid && home.back() != '/') home += '/';
        }
        if (!valid) {
            fprintf(stderr, "%s(%u): %s %s value is invalid.\n", path, parameter.line, type.c_str(), name.c_str());
            return 1;
        }
    }
    if (root) {
        if (!have_path) {
            fprintf(stderr, "%s(%u) PATH parameter is missing from ROOT statement.\n", path, line);
            return 1;
        }
        // A later ROOT statement replaces the path of an earlier one.
        config.root_dir = root_path;
        state.have_root = true;
        return 0;
    }
    if (!have_name) {
        fprintf(stderr, "%s(%u) NAME parameter is missing from USER statement.\n", path, line);
        return 1;
    }
    if (!have_home) {
        fprintf(stderr, "%s(%u) HOME parameter is missing from USER statement.\n", path, line);
        return 1;
    }
    // A user named again keeps one entry and takes the newer home. NAME(*) finds the entry that
    // read_bpxprm put in beforehand.
    auto user =
        std::find_if(config.users.begin(), config.users.end(), [&](const UserHome &u) { return u.name == user_name; });
    if (user == config.users.end()) {
        // New users go to the front, which keeps '*' last, so a search from the front meets a
        // user's own entry before the general one.
        config.users.push_front(UserHome{user_name, "", false});
        user = config.users.begin();
    }
    user->home = home;
    user->has_home = true;
    return 0;
}

}  // namespace

int read_bpxprm(SystemConfig &config) {
    // The list restarts with '*' alone and without a home, so even the early return below leaves
    // that entry to fall back on.
    config.users.clear();
    config.users.push_back(UserHome{"*", "", false});
    // The length test protects the index. The members are read when the fourth character of
    // bcp_fmid sorts after '5' and suffixes are set; otherwise this succeeds without needing a
    // ROOT.
    if (config.bcp_fmid.size() < 4 || config.bcp_fmid[3] <= '5' || config.omvs_suffixes.empty()) return 0;
    BpxprmState state;
    for (const std::string &suffix : split_suffixes(config.omvs_suffixes))
        if (for_each_parmlib_statement(config, "BPXPRM", suffix.c_str(), [&](ParmlibStatement &st) {
                return process_bpxprm_statement(config, st, state);
            }))
            return 1;
    // Checked once over all members together, so a member that holds nothing but USER statements
    // is fine.
    if (!state.have_root) {
        fprintf(stderr, "%s: ROOT PATH is not set in BPXPRM members.\n", config.program_name.c_str());
        return 1;
    }
    if (config.niptrace & 1) {
        fprintf(stderr, "\nBPXPRM: ROOT PATH(%s)\n", config.root_dir.c_str());
        for (const UserHome &user : config.users)
            fprintf(stderr, "    USER NAME(%s) HOME(%s)\n", user.name.c_str(),
                    user.has_home ? user.home.c_str() : "/home/&SYSUID");
    }
    return 0;
}
