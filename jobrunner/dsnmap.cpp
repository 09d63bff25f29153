// DSNMAP members and the data set name map they build.
#include "jobrunner/dsnmap.h"

#include "jobrunner/dsname.h"
#include "jobrunner/suffix_list.h"
#include "runtime/util.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>

namespace {

// Compares node addresses, not contents, so the pointer must come from config.dsnmap itself. The
// scan is linear, and a foreign pointer yields end(), which the callers pass straight to erase or
// splice; they therefore hand over only pointers held in config.catalogs.
std::list<DsnMapEntry>::iterator position_of(SystemConfig &config, const DsnMapEntry *entry) {
    for (auto it = config.dsnmap.begin(); it != config.dsnmap.end(); ++it)
        if (&*it == entry) return it;
    return config.dsnmap.end();
}

// Takes off one pair of apostrophes and leaves everything else alone. The size test keeps a lone
// apostrophe, which is both front and back of its text, from being treated as a pair.
std::string strip_quotes(const std::string &text) {
    if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') return text.substr(1, text.size() - 2);
    return text;
}

// "DSNMAP" for the first parameter of a statement, as many blanks for the others.
void list_parameter(const SystemConfig &config, const ParmlibStatement &st, size_t index) {
    // The listing is written only when the lowest bit of niptrace is on. Parameters count from 1
    // because entries[0] holds the statement type.
    if (!(config.niptrace & 1)) return;
    const std::string &type = st.entries[0].name;
    const ParmlibParameter &parameter = st.entries[index];
    std::string lead = index == 1 ? type : std::string(type.size(), ' ');
    fprintf(stderr, "%s(%u): %s %s(%s)\n", st.path.c_str(), parameter.line, lead.c_str(), parameter.name.c_str(),
            parameter.value.c_str());
}

// An empty text or -1 means that the attribute was not given, and such an attribute is left out.
// Zero is a given value, so BLKSIZE(0) is printed.
void print_attributes(int32_t lrecl, int32_t blksize, const std::string &dsorg, const std::string &filedata,
                      const std::string &recfm) {
    if (!dsorg.empty()) fprintf(stderr, "    DSORG(%s)\n", dsorg.c_str());
    if (!filedata.empty()) fprintf(stderr, "    FILEDATA(%s)\n", filedata.c_str());
    if (!recfm.empty()) fprintf(stderr, "    RECFM(%s)\n", recfm.c_str());
    if (blksize != -1) fprintf(stderr, "    BLKSIZE(%d)\n", blksize);
    if (lrecl != -1) fprintf(stderr, "    LRECL(%d)\n", lrecl);
}

}  // namespace

// The attributes structure is passed by value but consists of references, so the assignments at
// the end write into the caller's entry or record. Nothing is written until the value has passed
// both its check and the test for a repeated attribute. The callers treat each nonzero result as
// the end of the statement.
int set_data_set_attribute(SystemConfig &, ParmlibStatement &st, const ParmlibParameter &parameter,
                           DataSetAttributes attributes) {
    const std::string &type = st.entries[0].name;
    const std::string &name = parameter.name;
    const std::string &value = parameter.value;
    const char *path = st.path.c_str();
    uint32_t length = static_cast<uint32_t>(value.size());
    bool valid;
    bool already;
    // DSORG is an attribute of DSNMAP statements alone. For another statement type it falls
    // through to the later DSORG branch, which reports it as an invalid value instead of an
    // unknown parameter.
    if (name == "DSORG" && type == "DSNMAP") {
        valid = check_dsorg(value.c_str(), length) == 0;
        already = !attributes.dsorg.empty();
    } else if (name == "FILEDATA") {
        valid = check_filedata(value.c_str(), length) == 0;
        already = !attributes.filedata.empty();
    } else if (name == "BLKSIZE" || name == "LRECL") {
        // Zero is accepted, so the test is for a negative result, not for a false one. That is
        // also why -1 can mark a length as not yet given.
        valid = lStrParseDecimal(value.c_str(), length, 0, 32760) >= 0;
        already = (name == "BLKSIZE" ? attributes.blksize : attributes.lrecl) != -1;
    } else if (name == "RECFM") {
        valid = check_recfm(value.c_str(), length) == 0;
        already = !attributes.recfm.empty();
    } else if (name == "DSORG") {
        valid = false;
        already = false;
    } else {
        fprintf(stderr, "%s(%u): %s is invalid for statement %s.\n", path, parameter.line, name.c_str(), type.c_str());
        return 3;
    }
    // Validity is tested before repetition: a second LRECL with a bad value is reported as invalid
    // and gives 1, not 2.
    if (!valid) {
        fprintf(stderr, "%s(%u): %s %s(%s) is invalid.\n", path, parameter.line, type.c_str(), name.c_str(),
                value.c_str());
        return 1;
    }
    if (already) {
        fprintf(stderr, "%s(%u): %s %s is specified more than once.\n", path, parameter.line, type.c_str(),
                name.c_str());
        return 2;
    }
    if (name == "DSORG")
        attributes.dsorg = value;
    else if (name == "FILEDATA")
        attributes.filedata = value;
    else if (name == "RECFM")
        attributes.recfm = value;
    else if (name == "BLKSIZE")
        attributes.blksize = lStrParseDecimal(value.c_str(), length, 0, 32760);
    else
        attributes.lrecl = lStrParseDecimal(value.c_str(), length, 0, 32760);
    return 0;
}

// Builds the entry in a local variable and hands it to add_dsnmap_entry only after all the checks,
// so a statement in error leaves the map as it was. DSN and PATH are both required, once each and
// in either order.
int process_dsnmap_statement(SystemConfig &config, ParmlibStatement &st) {
    const char *path = st.path.c_str();
    uint32_t line = st.entries[0].line;
    DsnMapEntry entry;
    bool have_dsn = false, have_path = false;
    for (size_t i = 1; i < st.entries.size(); i++) {
        list_parameter(config, st, i);
        const ParmlibParameter &parameter = st.entries[i];
        if (parameter.name == "DSN") {
            if (have_dsn) {
                fprintf(stderr, "%s(%u): DSNMAP DSN parameter is specified more than once.\n", path, parameter.line);
                return 1;
            }
            // The two false arguments and the zero refuse a member name, a temporary name and a
            // referback, so a DSN here must be a plain data set name.
            if (check_dsname(parameter.value.c_str(), static_cast<uint32_t>(parameter.value.size()), false, false, 0) !=
                0) {
                fprintf(stderr, "%s(%u): invalid DSNMAP DSN: %s\n", path, parameter.line, parameter.value.c_str());
                return 1;
            }
            entry.dsn = parameter.value;
            have_dsn = true;
        } else if (parameter.name == "PATH") {
            if (have_path) {
                fprintf(stderr, "%s(%u): DSNMAP PATH parameter is specified more than once.\n", path, parameter.line);
                return 1;
            }
            // The apostrophes go first, so that replace_sysdir sees the bare path.
            std::string value = replace_sysdir(config, strip_quotes(parameter.value));
            // Only the last component of the path is examined for the member pattern. For
            // /u/lib/&M.pgm the last slash is at 6, so last is 7; without a slash the component
            // starts at 0.
            size_t slash = value.rfind('/');
            size_t last = slash == std::string::npos ? 0 : slash + 1;
            if (value.find('&', last) != std::string::npos) {
                // The pattern must open the component and be &M or &m, followed by a period or by
                // the end of the path: &m and &m.pgm pass, while x&m and &mx are refused. Reading
                // value[last + 1] is within bounds even for a lone & at the end, since a
                // std::string yields a null character at its size.
                if (value[last] != '&' || (value[last + 1] != 'M' && value[last + 1] != 'm') ||
                    (last + 2 < value.size() && value[last + 2] != '.')) {
                    fprintf(stderr, "%s(%u): invalid DSNMAP PATH: %s\n", path, parameter.line, parameter.value.c_str());
                    return 1;
                }
                // Gives a bare pattern a directory part: &m.pgm becomes ./&m.pgm and last moves
                // from 0 to 2, so the prefix is "./" and not empty.
                if (slash == std::string::npos) {
                    value = "./" + value;
                    last += 2;
                }
                // The prefix keeps its slash and the suffix keeps its period, with the two pattern
                // characters dropped between them: /u/lib/&M.pgm gives /u/lib/ and .pgm.
                entry.prefix = value.substr(0, last);
                entry.suffix = value.substr(last + 2);
                // Records which letter was written, 2 for M and 3 for m. Any nonzero value also
                // marks the entry as a library in the checks below.
                entry.member_case = value[last + 1] == 'M' ? 2 : 3;
            } else {
                // Without a pattern the path names one file: the prefix is the whole path, the
                // suffix stays empty and member_case is 0.
                entry.prefix = value;
                entry.member_case = 0;
            }
            entry.path = value;
            have_path = true;
        } else if (set_data_set_attribute(config, st, parameter,
                                          {entry.lrecl, entry.blksize, entry.dsorg, entry.filedata, entry.recfm})) {
            return 1;
        }
    }
    if (!have_dsn) {
        fprintf(stderr, "%s(%u): DSNMAP DSN parameter is required.\n", path, line);
        return 1;
    }
    if (!have_path) {
        fprintf(stderr, "%s(%u): DSNMAP PATH parameter is required.\n", path, line);
        return 1;
    }
    // DSORG can be checked only now, because PATH may follow it in the statement.
    bool library = entry.member_case != 0;
    // A member pattern goes with PO, a single file with a DSORG whose second letter is S.
    // DSORG(PS) with /u/lib/&m is refused, and so is DSORG(PO) with /u/data.
    bool consistent =
        library ? (entry.dsorg.empty() || entry.dsorg == "PO") : (entry.dsorg.empty() || entry.dsorg[1] == 'S');
    if (!consistent) {
        fprintf(stderr, "%s(%u): DSORG(%s) is inconsistent with PATH(%s).\n", path, line, entry.dsorg.c_str(),
                entry.path.c_str());
        return 1;
    }
    // After this the entry has a DSORG in every case, which add_system_libraries relies on when it
    // requires PO.
    if (entry.dsorg.empty()) entry.dsorg = library ? "PO" : "PS";

    add_dsnmap_entry(config, entry);
    return 0;
}

// Collects one or more EXT parameters and the attributes they share into one record. The record
// joins config.dsattr only when the whole statement is good.
int process_dsattr_statement(SystemConfig &config, ParmlibStatement &st) {
    const char *path = st.path.c_str();
    DsAttr record;
    for (size_t i = 1; i < st.entries.size(); i++) {
        list_parameter(config, st, i);
        const ParmlibParameter &parameter = st.entries[i];
        if (parameter.name == "EXT") {
            const std::string &ext = parameter.value;
            // A period is refused because find_dsattr compares with the text after the last period
            // of a path, so EXT(tar.gz) could not match.
            if (ext.empty() || ext.size() > 255 || ext.find('.') != std::string::npos) {
                fprintf(stderr, "%s(%u): DSATTR EXT(%s) is invalid.\n", path, parameter.line, ext.c_str());
                return 1;
            }
            record.extensions.push_back(ext);
        } else if (set_data_set_attribute(
                       config, st, parameter,
                       {record.lrecl, record.blksize, record.dsorg, record.filedata, record.recfm})) {
            return 1;
        }
    }
    if (record.extensions.empty()) {
        fprintf(stderr, "%s(%u): At least one DSATTR EXT parameter is required.\n", path, st.entries[0].line);
        return 1;
    }
    // Put in front because find_dsattr stops at the first match: a later statement for the same
    // extension wins. It wins as a whole record; attributes it leaves out are not taken from the
    // older one.
    config.dsattr.push_front(record);
    return 0;
}

// Each CATALOG statement replaces the directories of earlier ones. The new list is checked
// completely before the old entries are removed, so a wrong parameter leaves the former catalogs
// in place.
int process_catalog_statement(SystemConfig &config, ParmlibStatement &st) {
    const char *path = st.path.c_str();
    if (st.entries.size() < 2) {
        fprintf(stderr, "%s(%u): DSNMAP CATALOG: missing PATH parameters.\n", path, st.entries[0].line);
        return 1;
    }
    std::vector<std::string> directories;
    for (size_t i = 1; i < st.entries.size(); i++) {
        list_parameter(config, st, i);
        const ParmlibParameter &parameter = st.entries[i];
        if (parameter.name != "PATH") {
            fprintf(stderr, "%s(%u): invalid CATALOG parameter name: %s\n", path, parameter.line,
                    parameter.name.c_str());
            return 1;
        }
        const std::string &value = parameter.value;
        std::string directory;
        // The current directory is kept as an empty text, so that "", "." and "./" count as the
        // same directory and a file name can be appended to it directly.
        if (!value.empty() && value != "." && value != "./") directory = normalize_directory(config, value);
        bool seen = false;
        // Repeated directories are compared after normalizing and dropped; the first occurrence
        // keeps its place, which is also its place in the search order.
        for (const std::string &earlier : directories) seen = seen || earlier == directory;
        if (!seen) directories.push_back(directory);
    }
    // The pointers are needed to find the nodes, so the erasing comes before the clearing. Once
    // erased, the nodes are gone and the pointers in config.catalogs must not be used.
    for (DsnMapEntry *old : config.catalogs) config.dsnmap.erase(position_of(config, old));
    config.catalogs.clear();
    for (const std::string &directory : directories) {
        // The DSN stays empty, which is what marks an entry as a catalog throughout this code.
        DsnMapEntry entry;
        entry.path = directory;
        entry.prefix = directory;
        entry.dsorg = "AM";
        config.dsnmap.push_back(entry);
        // The address stays good as the map grows, because a std::list does not move its elements.
        config.catalogs.push_back(&config.dsnmap.back());
    }
    return 0;
}

namespace {

// Shared by SPOOL and TEMP, with field a reference to the setting itself. A later PATH replaces an
// earlier one, and an empty PATH clears the setting, which read_dsnmap then treats as not given.
int process_directory_statement(SystemConfig &config, ParmlibStatement &st, const ParmlibParameter &parameter,
                                const char *type, std::string &field) {
    if (parameter.name != "PATH") {
        fprintf(stderr, "%s(%u): invalid %s parameter name: %s\n", st.path.c_str(), parameter.line, type,
                parameter.name.c_str());
        return 1;
    }
    field = parameter.value.empty() ? "" : normalize_directory(config, parameter.value);
    if (config.niptrace & 1)
        fprintf(stderr, "%s(%u): %s %s(%s)\n", st.path.c_str(), parameter.line, type, parameter.name.c_str(),
                parameter.value.c_str());
    return 0;
}

}  // namespace

int process_spool_statement(SystemConfig &config, ParmlibStatement &st, const ParmlibParameter &parameter) {
    return process_directory_statement(config, st, parameter, "SPOOL", config.spool_dir);
}

int process_temp_statement(SystemConfig &config, ParmlibStatement &st, const ParmlibParameter &parameter) {
    return process_directory_statement(config, st, parameter, "TEMP", config.temp_dir);
}

// Matches the extension exactly, including upper and lower case. The result points into
// config.dsattr and is null when nothing matches.
const DsAttr *find_dsattr(const SystemConfig &config, const std::string &path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos) return nullptr;
    std::string extension = path.substr(dot + 1);
    // A slash means that the period was in a directory name: /u/a.b/file yields "b/file", which is
    // no extension. An & means that the member pattern follows the period, so the extension is not
    // fixed. /u/lib/&m.pgm passes with "pgm".
    if (extension.empty() || extension.find_first_of("/&") != std::string::npos) return nullptr;
    for (const DsAttr &record : config.dsattr)
        for (const std::string &candidate : record.extensions)
            if (candidate == extension) return &record;
    return nullptr;
}

// Fills only what a DSNMAP statement left open, so explicit attributes win. It runs after all
// members are read, which lets a DSATTR statement serve DSNMAP statements that came before it.
void apply_dsattr_defaults(SystemConfig &config) {
    for (DsnMapEntry &entry : config.dsnmap) {
        // Catalog directories have no DSN and take no attributes from an extension.
        if (entry.dsn.empty()) continue;
        const DsAttr *record = find_dsattr(config, entry.path);
        if (!record) continue;
        if (entry.filedata.empty()) entry.filedata = record->filedata;
        if (entry.recfm.empty()) entry.recfm = record->recfm;
        if (entry.lrecl == -1) entry.lrecl = record->lrecl;
        if (entry.blksize == -1) entry.blksize = record->blksize;
    }
}

// Makes sure the three system libraries are in the map, completes their attributes and enters them
// in the lists that use them. A definition from a DSNMAP member is kept and only completed. It
// must run after apply_dsattr_defaults, as the values set here would otherwise block the DSATTR
// defaults.
int add_system_libraries(SystemConfig &config) {
    static const struct {
        const char *dsn;
        const char *extension;
    } libraries[] = {{"SYS1.NUCLEUS", "nuc"}, {"SYS1.LPALIB", "lpa"}, {"SYS1.LINKLIB", "pgm"}};
    for (const auto &library : libraries) {
        auto found = config.dsnmap_index.find(library.dsn);
        DsnMapEntry *entry = found == config.dsnmap_index.end() ? nullptr : found->second;
        // With a product_dir of /opt/run/, the nucleus gets the path /opt/run/&m.nuc, the prefix
        // /opt/run/ and the suffix .nuc, the same split that process_dsnmap_statement makes.
        if (!entry) {
            DsnMapEntry made;
            made.dsn = library.dsn;
            made.path = config.product_dir + "&m." + library.extension;
            made.prefix = config.product_dir;
            made.suffix = std::string(".") + library.extension;
            made.member_case = 3;
            made.dsorg = "PO";
            config.dsnmap.push_front(made);
            entry = &config.dsnmap.front();
            // Indexed at once, so that find_dsnmap_entry finds the new entry like one read from a
            // member.
            config.dsnmap_index[entry->dsn] = entry;
        }
        // A FILEDATA taken over from a DSATTR record counts here as well, so a record for the
        // library's extension can make the definition invalid.
        if (entry->dsorg != "PO" || (!entry->filedata.empty() && entry->filedata != "BINDER")) {
            fprintf(stderr, "Invalid DSNMAP definition for %s\n", library.dsn);
            return 1;
        }
        entry->flags |= DSN_AUTHORISED;
        if (entry->recfm.empty()) entry->recfm = 'U';
        if (entry->filedata.empty()) entry->filedata = "BINDER";
        // Both lengths end up equal and positive. LRECL wins when both are given: LRECL(4096) with
        // BLKSIZE(32760) gives 4096 twice. Zero counts like -1, so with no positive length both
        // become 18000.
        if (entry->lrecl > 0)
            entry->blksize = entry->lrecl;
        else if (entry->blksize > 0)
            entry->lrecl = entry->blksize;
        else
            entry->lrecl = entry->blksize = 18000;

        if (entry->dsn == "SYS1.NUCLEUS") {
            config.nucleus_library = entry;
            // Both members must be readable, or startup ends here. Index 6 tells them apart: it is
            // the terminating null of VOSNIP, whose file goes to nucprog, and the C of VOSNIPCB,
            // whose file goes to nucdata.
            for (const char *member : {"VOSNIP", "VOSNIPCB"}) {
                std::string member_file = member_path(*entry, member);
                if (eIoAccess(member_file.c_str(), R_OK, config.iotrace) != 0) {
                    fprintf(stderr, "%s member %s not found.\n", library.dsn, member);
                    return 1;
                }
                (member[6] ? config.nucdata : config.nucprog) = member_file;
            }
        } else if (entry->dsn == "SYS1.LPALIB") {
            // Goes ahead of whatever the list already holds, as SYS1.LINKLIB does in its own list
            // below.
            config.lpa.insert(config.lpa.begin(), entry);
        } else {
            // Reached for SYS1.LINKLIB, the one remaining row of the table; a new row would also
            // land here unless it gets a branch of its own.
            entry->flags |= DSN_APF;
            config.lnk.insert(config.lnk.begin(), entry);
        }
    }
    return 0;
}

DsnMapEntry *find_dsnmap_entry(SystemConfig &config, const std::string &dsname) {
    // Entries with a DSN come before the CATALOG directories, so the index is asked first.
    auto found = config.dsnmap_index.find(dsname);
    // A name that is both mapped and present in a catalog resolves to its DSNMAP entry, without
    // touching the file system.
    if (found != config.dsnmap_index.end()) return found->second;
    // Catalogs are tried in the order of their PATH parameters. For the directory /c/ and the name
    // A.B the file is /c/A.B.CAT, and the first readable one decides. The result is the
    // directory's entry, whose own DSN is empty.
    for (DsnMapEntry *catalog : config.catalogs) {
        std::string information = catalog->path + dsname + ".CAT";
        if (eIoAccess(information.c_str(), R_OK, config.iotrace) == 0) return catalog;
    }
    return nullptr;
}

void add_dsnmap_entry(SystemConfig &config, const DsnMapEntry &entry) {
    // Kept out of the index, which is keyed by DSN; config.catalogs is how such an entry is
    // reached.
    if (entry.dsn.empty()) {
        config.dsnmap.push_back(entry);
        config.catalogs.push_back(&config.dsnmap.back());
        return;
    }
    // A new definition of a name replaces the old one whole, in its place.
    auto found = config.dsnmap_index.find(entry.dsn);
    // Assigning into the existing node keeps its address, so pointers already held to the entry
    // stay valid and see the new definition.
    if (found != config.dsnmap_index.end()) {
        *found->second = entry;
        return;
    }
    config.dsnmap.push_back(entry);
    config.dsnmap_index[entry.dsn] = &config.dsnmap.back();
}

// Prints the map in list order. When read_dsnmap calls it the catalogs have been moved to the end,
// so they appear after the named data sets.
void print_dsnmap(const SystemConfig &config) {
    fprintf(stderr, "\nTEMP=%s\nSPOOL=%s\n", config.temp_dir.c_str(), config.spool_dir.c_str());
    fprintf(stderr, "DSATTR:\n");
    for (const DsAttr &record : config.dsattr) {
        for (const std::string &extension : record.extensions)
            fprintf(stderr, "  EXT(%.*s)\n", static_cast<int>(extension.size()), extension.c_str());
        print_attributes(record.lrecl, record.blksize, record.dsorg, record.filedata, record.recfm);
    }
    fprintf(stderr, "DSNMAP:\n");
    for (const DsnMapEntry &entry : config.dsnmap) {
        if (entry.dsn.empty())
            fprintf(stderr, "  CATALOG\n");
        else
            fprintf(stderr, "  DSN(%s)\n", entry.dsn.c_str());
        fprintf(stderr, "    PATH(%s)\n", entry.path.c_str());
        print_attributes(entry.lrecl, entry.blksize, entry.dsorg, entry.filedata, entry.recfm);
    }
    fprintf(stderr, "\n");
}

namespace {

// A DSNMAP member statement by its type; SPOOL and TEMP take their parameters one at a time.
int process_member_statement(SystemConfig &config, ParmlibStatement &st) {
    using Whole = int (*)(SystemConfig &, ParmlibStatement &);
    using Each = int (*)(SystemConfig &, ParmlibStatement &, const ParmlibParameter &);
    // Each row fills exactly one of the two function pointers, and the loop below uses that to
    // choose between one call for the statement and one call for each parameter.
    static const struct {
        const char *type;
        Whole whole;
        Each each;
    } statements[] = {
        {"DSNMAP", process_dsnmap_statement, nullptr},   {"DSATTR", process_dsattr_statement, nullptr},
        {"CATALOG", process_catalog_statement, nullptr}, {"SPOOL", nullptr, process_spool_statement},
        {"TEMP", nullptr, process_temp_statement},
    };
    for (const auto &statement : statements) {
        if (st.entries[0].name != statement.type) continue;
        if (statement.whole) return statement.whole(config, st);
        // Parameters before a bad one have already taken effect. With no parameters the loop does
        // nothing and the statement is accepted.
        for (size_t i = 1; i < st.entries.size(); i++)
            if (statement.each(config, st, st.entries[i])) return 1;
        return 0;
    }
    return invalid_statement_type(st);
}

}  // namespace

// Reads the members in suffix order, so later statements override earlier ones, then settles the
// directories, defaults and system libraries. It needs dsnmap_suffixes, which read_ieasys sets to
// 00 when no other value was given.
int read_dsnmap(SystemConfig &config) {
    for (const std::string &suffix : split_suffixes(config.dsnmap_suffixes))
        if (for_each_parmlib_statement(config, "DSNMAP", suffix.c_str(),
                                       [&](ParmlibStatement &st) { return process_member_statement(config, st); }))
            return 1;

    if (config.spool_dir.empty()) {
        fprintf(stderr, "%s: SPOOL path is not set in DSNMAP members.\n", config.program_name.c_str());
        return 1;
    }
    if (config.temp_dir.empty()) {
        const char *tmpdir = getenv("TMPDIR");
        // An unset and an empty TMPDIR are treated alike. The slash added below turns /var/tmp
        // into /var/tmp/, so a file name can be appended directly.
        config.temp_dir = tmpdir && *tmpdir ? tmpdir : "/tmp/";
        if (config.temp_dir.back() != '/') config.temp_dir += '/';
    }
    apply_dsattr_defaults(config);
    if (add_system_libraries(config)) return 1;

    // Without a CATALOG statement one entry with an empty path is made, so clusters are looked for
    // in the current directory.
    if (config.catalogs.empty()) {
        DsnMapEntry entry;
        entry.dsorg = "AM";
        config.dsnmap.push_back(entry);
        config.catalogs.push_back(&config.dsnmap.back());
    }
    // Moves the catalogs behind all named entries while keeping their order: catalog 1, data set,
    // catalog 2 becomes data set, catalog 1, catalog 2. Splicing relinks the nodes without copying
    // them, so the pointers in config.catalogs and the index stay valid.
    for (DsnMapEntry *catalog : config.catalogs)
        config.dsnmap.splice(config.dsnmap.end(), config.dsnmap, position_of(config, catalog));

    if (config.niptrace & 1) print_dsnmap(config);
    return 0;
}
