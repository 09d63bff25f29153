// System parameters: the IEASYS members, the -sysp and -parms options, and the COMMND members
// that give the emulator's initial debugger commands.
#include "jobrunner/ieasys.h"

#include "jobrunner/parmlib_reader.h"
#include "jobrunner/suffix_list.h"
#include "jobrunner/symbols.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Changes the letters a to z only, independent of the locale. It works on its own copy, so the
// caller's text keeps its spelling for messages.
std::string upper_case(std::string text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The values that BCP= accepts. The comparison is exact, so lower case is refused. The fourth
// character has a use of its own: read_ieasys derives the DFP value from it.
const char *const bcp_fmids[] = {"JBB1326", "JBB1327", "JBB1328", "JBB1329", "JBB2110", "JBB2133", "JBB2214", "JBB2216",
                                 "JBB2220", "HBB3310", "JBB3311", "JBB3313", "HBB4410", "HBB4420", "JBB4422", "HBB4430",
                                 "HBB5510", "HBB5520", "JBB5522", "HBB6601", "JBB6602", "HBB6603", "JBB6604", "HBB6605",
                                 "HBB6606", "JBB6607", "HBB6608", "JBB6609", "HBB7703", "HBB7705", "HBB7706", "HBB7707",
                                 "HBB7708", "HBB7709", "HBB7720", "HBB7730", "HBB7740", "HBB7750"};
const char *const dfp_fmids[] = {"HDP1110", "HDP2210", "HDP2230", "HDP2232", "HDP2240", "HDP3310", "JDP3311",
                                 "HDP3320", "JDP3321", "JDZ1110", "HDZ11B0", "HDZ11C0", "HDZ11D0", "HDZ11E0"};

template <size_t N>
bool in_list(const char *const (&list)[N], const std::string &value) {
    for (const char *item : list)
        if (value == item) return true;
    return false;
}

// The suffix-list parameters of IEASYS and the fields they set.
std::string *suffix_field(SystemConfig &config, const std::string &name) {
    // Pointers to members let one table serve any SystemConfig. A new suffix-list parameter needs
    // just a row here, as apply_parameter asks this table before it reports a name as unknown.
    static const struct {
        const char *name;
        std::string SystemConfig::*field;
    } lists[] = {
        {"CMD", &SystemConfig::cmd_suffixes},   {"DSNMAP", &SystemConfig::dsnmap_suffixes},
        {"LNK", &SystemConfig::lnk_suffixes},   {"LPA", &SystemConfig::lpa_suffixes},
        {"OMVS", &SystemConfig::omvs_suffixes}, {"PROG", &SystemConfig::prog_suffixes},
        {"SVC", &SystemConfig::svc_suffixes},
    };
    for (const auto &list : lists)
        if (name == list.name) return &(config.*list.field);
    return nullptr;
}

// Checks and applies one parameter; the error message, or the empty text.
std::string apply_parameter(SystemConfig &config, const std::string &parameter) {
    // Only the first equals sign separates, so a value may contain others. Without one, substr(0,
    // npos) takes the whole text as the name and the value is empty.
    size_t equals = parameter.find('=');
    std::string name = upper_case(parameter.substr(0, equals));
    std::string value = equals == std::string::npos ? "" : parameter.substr(equals + 1);
    // "CMD=" is refused here for its empty value, while a bare "CMD" goes on and is judged by the
    // branch for its name. The name is limited to 8 characters.
    if (name.empty() || name.size() > 8 || (equals != std::string::npos && value.empty())) return ".";
    if (value.find('&') != std::string::npos) {
        std::string substituted;
        // On failure the output text holds the error message instead of the value, so it is
        // returned as this function's message.
        if (substitute_symbols(config, value.c_str(), static_cast<uint32_t>(value.size()), substituted, 255) < 0)
            return substituted;
        if (substituted.empty()) return ".";
        value = substituted;
    } else if (value.size() > 254) {
        return ".";
    }

    if (name == "BCP") {
        if (!in_list(bcp_fmids, value)) return "unrecognized BCP FMID.";
        config.bcp_fmid = value;
    } else if (name == "DFP") {
        if (!in_list(dfp_fmids, value)) return "unrecognized DFP FMID.";
        config.dfp_fmid = value;
    } else if (std::string *field = suffix_field(config, name)) {
        // A nonzero result means that the list was refused.
        if (set_suffix_list(*field, value)) return name + " suffix list is invalid.";
    } else if (name == "LNKAUTH") {
        // lnkauth is 1 for LNKLST and 0 for APFTAB; read_ieasys starts with 1.
        if (value == "LNKLST")
            config.lnkauth = 1;
        else if (value == "APFTAB")
            config.lnkauth = 0;
        else
            return "LNKAUTH value is invalid.";
    } else if (name == "TRACE") {
        if (parse_trace_value(config, value)) return "TRACE value is invalid.";
    } else {
        return "is not a recognized IEASYS parameter.";
    }
    return "";
}

// An empty path stands for the -parms option, which has no line to name, so the line number is
// then ignored.
void report(const SystemConfig &config, const std::string &path, uint32_t line_number, const std::string &parameter,
            const std::string &message) {
    if (path.empty())
        fprintf(stderr, "%s: -parms option is invalid: \"", config.program_name.c_str());
    else
        fprintf(stderr, "%s: line %u of %s is invalid: \"", config.program_name.c_str(), line_number, path.c_str());
    fprintf(stderr, "%s\" %s\n", parameter.c_str(), message.c_str());
}

}  // namespace

int parse_ieasys_parameters(SystemConfig &config, const std::string &text, const std::string &path,
                            uint32_t line_number) {
    // Splits the text at commas outside parentheses and applies each parameter at once, so those
    // before an error have already taken effect. "CMD=(00,01),,LNK=02" gives CMD=(00,01) and
    // LNK=02: the comma inside the parentheses is at depth 1, and the empty place is skipped.
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ',') {
            pos++;
            continue;
        }
        size_t start = pos;
        int depth = 0;
        for (; pos < text.size(); pos++) {
            char c = text[pos];
            if (c == '(') {
                depth++;
            } else if (c == ')') {
                // Tested before the decrement, so depth cannot become negative. The message shows
                // the parameter up to and including this parenthesis.
                if (depth == 0) {
                    report(config, path, line_number, text.substr(start, pos + 1 - start), "unbalanced ')'.");
                    return 1;
                }
                depth--;
            } else if (c == ',' && depth == 0) {
                // Leaves pos on the comma, which the outer loop then skips.
                break;
            }
        }
        std::string parameter = text.substr(start, pos - start);
        // With a parenthesis still open no later comma could end the parameter, so it has run to
        // the end of the text.
        if (depth > 0) {
            report(config, path, line_number, parameter, "unbalanced '('.");
            return 1;
        }
        std::string message = apply_parameter(config, parameter);
        if (!message.empty()) {
            report(config, path, line_number, parameter, message);
            return 1;
        }
    }
    return 0;
}

// Every line is parsed by itself, so a parenthesis opened on one line must be closed on the same
// line.
int read_ieasys_member(SystemConfig &config, const std::string &suffix) {
    return for_each_member_line(config, "IEASYS", suffix.c_str(), [&](const MemberLine &line, const std::string &path) {
        if (!line.usable()) {
            fprintf(stderr, "%s: line %u of %s is invalid: %s\n", config.program_name.c_str(), line.number,
                    path.c_str(), line.shown().c_str());
            return 1;
        }
        size_t start = line.text.find_first_not_of(" \t");
        // Blank lines and lines whose first visible character is an asterisk are comments.
        if (start == std::string::npos || line.text[start] == '*') return 0;
        // Only the first word of a line counts and the rest is a remark. In "  CMD=01  text" start
        // is 2 and end is 8, which leaves CMD=01. A parameter list therefore cannot contain
        // blanks.
        size_t end = line.text.find_first_of(" \t", start);
        std::string text = line.text.substr(start, end == std::string::npos ? end : end - start);
        return parse_ieasys_parameters(config, text, path, line.number);
    });
}

// Settles which members to read, then applies the sources in rising priority: built-in values,
// member 00, the listed members, and -parms last. For BCP, DFP, LNKAUTH and TRACE the last one
// given wins. The first error ends the reading.
int read_ieasys(SystemConfig &config) {
    std::string list;
    if (config.has_sysp) {
        list = config.opt_sysp;
        bool valid = true;
        // Parentheses around the list are optional but must come in a pair: (01,02) becomes 01,02.
        // The size test refuses a single "(".
        if (!list.empty() && list.front() == '(') {
            valid = list.size() >= 2 && list.back() == ')';
            if (valid) list = list.substr(1, list.size() - 2);
        }
        if (!valid || check_suffix_list(list.c_str(), static_cast<uint32_t>(list.size()))) {
            fprintf(stderr, "%s: -sysp value is invalid: %s\n", config.program_name.c_str(), config.opt_sysp.c_str());
            return 1;
        }
    } else {
        list = config.sysparm_suffixes;
        // The ieasym_sysparm suffixes go behind the others, so their members are read later: 01
        // and 02 give 01,02. A -sysp option replaces both lists.
        if (!config.ieasym_sysparm.empty())
            list = list.empty() ? config.ieasym_sysparm : list + "," + config.ieasym_sysparm;
    }
    config.sysparm_suffixes = list;

    // Set before any member is read, because each TRACE or LNKAUTH found later overwrites them.
    config.lnkauth = 1;
    config.trace_first = 32;
    config.trace_second = 0;
    if (read_ieasys_member(config, "00")) return 1;
    for (const std::string &suffix : split_suffixes(list))
        if (read_ieasys_member(config, suffix)) return 1;
    if (config.has_parms && parse_ieasys_parameters(config, config.opt_parms, "", 0)) return 1;

    // These defaults wait until every source has been read, since an empty text is what shows that
    // nothing was given.
    if (config.dsnmap_suffixes.empty()) config.dsnmap_suffixes = "00";
    if (config.cmd_suffixes.empty()) config.cmd_suffixes = "00";
    if (config.bcp_fmid.empty()) config.bcp_fmid = "JBB1326";
    // When the fourth character is 7, as in HBB7703, the DFP value follows BCP even if DFP= was
    // given. The default on the next line then has no effect, and BCP must be settled first.
    if (config.bcp_fmid[3] == '7') config.dfp_fmid = config.bcp_fmid;
    if (config.dfp_fmid.empty()) config.dfp_fmid = "HDP1110";

    if (config.niptrace & 1)
        fprintf(stderr,
                "\nBCP=%s\nDFP=%s\nCMD=(%s)\nDSNMAP=(%s)\nLNK=(%s)\nLNKAUTH=%s\nLPA=(%s)\n"
                "OMVS=(%s)\nPROG=(%s)\nSVC=(%s)\nVAL=(%s)\nTRACE=(%u,%u)\n\n",
                config.bcp_fmid.c_str(), config.dfp_fmid.c_str(), config.cmd_suffixes.c_str(),
                config.dsnmap_suffixes.c_str(), config.lnk_suffixes.c_str(), config.lnkauth ? "LNKLST" : "APFTAB",
                config.lpa_suffixes.c_str(), config.omvs_suffixes.c_str(), config.prog_suffixes.c_str(),
                config.svc_suffixes.c_str(), config.val_suffixes.c_str(), config.trace_first, config.trace_second);
    return 0;
}

// Builds the debugger commands from all the COMMND members, or none at all. A bad member does not
// stop the loop, so one run reports every member that is missing or cannot be opened.
int read_commnd(SystemConfig &config) {
    int result = 0;
    std::string commands;
    for (const std::string &suffix : split_suffixes(config.cmd_suffixes)) {
        std::string member = "COMMND" + suffix;
        std::string path;
        // Looked up as every member is; one that is there but cannot be read is found too, so that
        // its open below names the reason.
        if (find_parmlib_member(config.iotrace, member, config.parmlib, &path) < 0 &&
            find_parmlib_member(config.iotrace, member, config.parmlib, &path, F_OK) < 0) {
            fprintf(stderr, "PARMLIB member %s not found.\n", member.c_str());
            result = 1;
            continue;
        }
        // The debugger reads the member as a command file: it is opened here as every other member
        // is, so that one that cannot be read, or is no regular file, is refused with the reason;
        // the other suffixes are still looked up.
        IoFile file;
        if (open_parmlib_path(config, path, file)) {
            result = 1;
            continue;
        }
        // The open served as a test only; the debugger gets the path, not this file.
        eIoClose(&file, 0);
        // After a failure no more commands are collected, as the text will not be used. Two good
        // members give: call "/p/COMMND00";call "/p/COMMND01".
        if (result == 0) {
            if (!commands.empty()) commands += ';';
            commands += "call \"" + path + "\"";
        }
    }
    if (result) return 1;
    config.zemxinit = commands;
    if ((config.niptrace & 1) && !commands.empty())
        fprintf(stderr, "Initial DebuggerCommand=%s\n\n", config.zemxinit.c_str());
    return 0;
}

// Accepts one number or a pair in parentheses and stores both values only when the whole text
// fits, so a bad value leaves the former setting. "32" gives 32 and 32, "(32,0)" gives 32 and 0.
int parse_trace_value(SystemConfig &config, const std::string &text) {
    auto number = [&](size_t &pos, uint32_t &value) {
        size_t start = pos;
        while (pos < text.size() && is_digit(text[pos]) && pos - start < 4) pos++;
        // The scan takes up to four digits so that a number that is too long is noticed and
        // refused, instead of being cut after three. At most 999 reaches stoul, which therefore
        // cannot overflow.
        size_t digits = pos - start;
        if (digits < 1 || digits > 3) return false;
        value = static_cast<uint32_t>(std::stoul(text.substr(start, digits)));
        return true;
    };
    uint32_t first = 0, second = 0;
    size_t pos = 0;
    if (!text.empty() && text[0] == '(') {
        pos = 1;
        if (!number(pos, first) || pos >= text.size() || text[pos] != ',') return 1;
        pos++;
        if (!number(pos, second) || pos >= text.size() || text[pos] != ')') return 1;
        pos++;
    } else {
        if (!number(pos, first)) return 1;
        second = first;
    }
    // Refuses text left over after the number or the closing parenthesis, such as "32x" or
    // "(1,2)3".
    if (pos != text.size()) return 1;
    config.trace_first = first;
    config.trace_second = second;
    return 0;
}
