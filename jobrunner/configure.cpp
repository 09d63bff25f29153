// The configuration driver, the configuration member QJOB, the PARMLIB concatenation and LOADxx,
// with the helpers that the member readers share.
#include "jobrunner/configure.h"

#include "jobrunner/dsnmap.h"
#include "jobrunner/system_members.h"
#include "runtime/util.h"

#include <unistd.h>
#include <cinttypes>
#include <cstring>
#include <ctime>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

uint32_t open_level(const SystemConfig &config) { return config.iotrace ? config.iotrace : 1; }

void invalid_line(const SystemConfig &config, uint32_t line_number, const std::string &path, const std::string &line) {
    fprintf(stderr, "%s: line %u of %s is invalid: %s\n", config.program_name.c_str(), line_number, path.c_str(),
            line.c_str());
}

}  // namespace

std::string upper_case(std::string text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string replace_sysdir(const SystemConfig &config, const std::string &text) {
    if (text == "&SYSDIR") return config.product_dir;
    if (text.size() > 7 && text.compare(0, 8, "&SYSDIR/") == 0) return config.product_dir + text.substr(8);
    return text;
}

int read_member_line(IoFile &file, uint32_t max_chars, std::string &line) {
    char buffer[4096];
    uint32_t status = eIoGets(&file, buffer, sizeof buffer);
    if (status != IO_OK) return static_cast<int>(status);
    line = buffer;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line.size() > max_chars ? 3 : 0;
}

int for_each_member_line(IoFile &file, const MemberLineFunction &each_line) {
    uint32_t line_number = 0;
    std::string line;
    for (;;) {
        int status = read_member_line(file, MEMBER_LINE_MAX, line);
        if (status == IO_EOF) return 0;
        if (status == IO_ERROR) return 1;
        line_number++;
        if (each_line(line, line_number, status == 3)) return 1;
    }
}

std::string member_path(const DsnMapEntry &library, const std::string &member) {
    MemberPathTemplate path_template{library.prefix.c_str(), library.suffix.c_str(),
                                     static_cast<uint32_t>(library.prefix.size()),
                                     static_cast<uint32_t>(library.suffix.size()), library.member_case};
    char output[4096];
    vIoMemberPath(&path_template, member.c_str(), output, sizeof output);
    return output;
}

namespace {

const DsnMapEntry *deref(const DsnMapEntry *entry) { return entry; }
const DsnMapEntry *deref(const DsnMapEntry &entry) { return &entry; }

template <typename Library>
int find_member(uint32_t level, const std::string &member, Library &libraries, std::string *path) {
    int index = 0;
    for (auto &entry : libraries) {
        const DsnMapEntry &library = *deref(entry);
        std::string candidate = member_path(library, member);
        if (path) *path = candidate;
        if (!candidate.empty() && eIoAccess(candidate.c_str(), R_OK, level) == 0) return index;
        index++;
    }
    return -1;
}

}  // namespace

int find_parmlib_member(uint32_t level, const std::string &member, const std::vector<DsnMapEntry *> &libraries,
                        std::string *path) {
    return find_member(level, member, libraries, path);
}

int find_parmlib_member(uint32_t level, const std::string &member, std::vector<DsnMapEntry> &libraries,
                        std::string *path) {
    return find_member(level, member, libraries, path);
}

int open_parmlib_member(SystemConfig &config, const char *prefix, const char *suffix, std::string &path, IoFile &file) {
    std::string member = std::string(prefix) + (suffix ? suffix : "");
    find_parmlib_member(config.iotrace, member, config.parmlib, &path);
    file = IoFile{};
    file.name = path.c_str();
    file.mode = IO_MODE_READ;
    file.level = open_level(config);
    return static_cast<int>(eIoOpen(&file));
}

int set_parmlib_path(SystemConfig &config, const char *text, uint32_t length, int mode) {
    if (length == 0) return 1;
    std::string path = replace_sysdir(config, std::string(text, length));
    size_t slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.empty())
        path += "&M.ini";
    else if (last.find('&') == std::string::npos)
        path += "/&M.ini";
    else if (slash == std::string::npos)
        path = "./" + path;
    slash = path.rfind('/');
    size_t amp = slash + 1;
    if (path[amp] != '&' || (path[amp + 1] != 'M' && path[amp + 1] != 'm') ||
        (amp + 2 < path.size() && path[amp + 2] != '.'))
        return 1;

    DsnMapEntry library;
    library.path = path;
    library.prefix = path.substr(0, amp);
    library.suffix = path.substr(amp + 2);
    library.member_case = path[amp + 1] == 'M' ? 2 : 3;
    if (library.prefix.size() + library.suffix.size() + 8 > 4095) return 1;
    library.dsorg = "PO";
    library.filedata = "TEXT";
    library.recfm = 'F';
    library.lrecl = 80;
    library.blksize = 80;

    if (mode == 0 && !config.parmlib.empty()) {
        config.parmlib[0] = library;
        return 0;
    }
    if (config.parmlib.size() >= 11) return 1;
    config.parmlib.push_back(library);
    return 0;
}

int set_load_suffix(SystemConfig &config, const char *text, uint32_t length) {
    if (length != 2) return 1;
    for (uint32_t i = 0; i < 2; i++)
        if (!is_upper(text[i]) && !is_digit(text[i])) return 1;
    config.load_suffix.assign(text, 2);
    return 0;
}

int check_suffix_list(const char *text, uint32_t length) {
    if (length < 2 || (length - 2) % 3 != 0) return 1;
    for (uint32_t i = 0; i < length; i++) {
        char c = text[i];
        if (i % 3 == 2) {
            if (c != ',') return 1;
        } else if (!is_upper(c) && !is_digit(c)) {
            return 1;
        }
    }
    return 0;
}

int set_suffix_list(std::string &field, const std::string &text) {
    std::string list = text;
    if (text.size() >= 2 && text.front() == '(' && text.back() == ')')
        list = text.substr(1, text.size() - 2);
    else if (text.size() != 2)
        return 1;
    if (check_suffix_list(list.c_str(), static_cast<uint32_t>(list.size()))) return 1;
    field = list;
    return 0;
}

int parse_trace_value(SystemConfig &config, const std::string &text) {
    auto number = [&](size_t &pos, uint32_t &value) {
        size_t start = pos;
        while (pos < text.size() && is_digit(text[pos]) && pos - start < 4) pos++;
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
    if (pos != text.size()) return 1;
    config.trace_first = first;
    config.trace_second = second;
    return 0;
}

int parse_clock_value(SystemConfig &config, const char *text) {
    auto digits = [&](const char *p, int count, int &value) {
        value = 0;
        for (int i = 0; i < count; i++) {
            if (!is_digit(p[i])) return false;
            value = value * 10 + (p[i] - '0');
        }
        return true;
    };
    int year = 0, day_of_year = 0;
    if (!digits(text, 4, year) || year < 1980 || year > 2037 || text[4] != '.') return 1;
    bool leap = year % 4 == 0;
    const char *rest = text + 5;
    int value = 0;
    if (digits(rest, 3, value) && rest[3] == '\0') {
        if (value < 1 || value > (leap ? 366 : 365)) return 1;
        day_of_year = value;
    } else {
        static const int before_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
        int month = 0, day = 0;
        if (!digits(rest, 2, month) || rest[2] != '.' || !digits(rest + 3, 2, day) || rest[5] != '\0' || month < 1 ||
            month > 12 || day < 1)
            return 1;
        int limit = 31;
        if (month == 4 || month == 6 || month == 9 || month == 11)
            limit = 30;
        else if (month == 2)
            limit = leap ? 29 : 28;
        if (day > limit) return 1;
        day_of_year = day + before_month[month - 1] + (leap && month > 2 ? 1 : 0);
    }
    int64_t days = day_of_year + (year - 1969) / 4 + 365 * static_cast<int64_t>(year) - 719051;
    int64_t now = static_cast<int64_t>(time(nullptr));
    int64_t time_of_day = now % 86400;
    int64_t target = days * 86400 + time_of_day;
    config.clock_offset = static_cast<int32_t>(target - now);
    config.clock_text = text;
    if (config.niptrace & 1) {
        fprintf(stderr, "CLOCK=%d.%.3d.%.2d.%.2d.%.2d\n", year, day_of_year, static_cast<int>(time_of_day / 3600),
                static_cast<int>(time_of_day / 60 % 60), static_cast<int>(time_of_day % 60));
        fprintf(stderr, " days=%" PRId64 "\n", days);
        fprintf(stderr, "  set=%" PRId64 " now=%" PRId64 " diff=%" PRId32 "\n", target, now, config.clock_offset);
    }
    return 0;
}

int set_product_directory(SystemConfig &config) {
    size_t slash = config.program_path.rfind('/');
    if (slash == std::string::npos) {
        fprintf(stderr, "%s: product directory could not be determined!\n", config.program_name.c_str());
        return 1;
    }
    config.product_dir = config.program_path.substr(0, slash + 1);
    if (config.niptrace & 1)
        fprintf(stderr, "Program path: %s\nProduct Directory: %s\n\n", config.program_path.c_str(),
                config.product_dir.c_str());
    return 0;
}

int read_configuration(SystemConfig &config) {
    set_parmlib_path(config, config.product_dir.c_str(), static_cast<uint32_t>(config.product_dir.size()), 0);
    std::string path;
    IoFile file;
    if (open_parmlib_member(config, "QJOB", nullptr, path, file) != 0) return 1;

    int result = for_each_member_line(file, [&](const std::string &line, uint32_t line_number, bool too_long) {
        bool valid = !too_long;
        size_t pos = 0;
        while (pos < line.size() && is_blank(line[pos])) pos++;
        if (valid && (pos == line.size() || line[pos] == '*')) return 0;
        size_t equals = line.find('=', pos);
        std::string key, value;
        if (valid && equals != std::string::npos) {
            key = line.substr(pos, equals - pos);
            size_t end = line.find_first_of(" \t", equals + 1);
            value = line.substr(equals + 1, end == std::string::npos ? std::string::npos : end - equals - 1);
        }
        valid = valid && equals != std::string::npos && !key.empty() && key.size() <= 7 &&
                key.find_first_of(" \t") == std::string::npos && !value.empty();
        if (valid) {
            key = upper_case(key);
            if (key == "LOAD")
                valid = set_load_suffix(config, value.c_str(), static_cast<uint32_t>(value.size())) == 0;
            else if (key == "PARMLIB")
                valid = set_parmlib_path(config, value.c_str(), static_cast<uint32_t>(value.size()), 0) == 0;
            else
                valid = false;
        }
        if (!valid) {
            invalid_line(config, line_number, path, line);
            return 1;
        }
        return 0;
    });
    eIoClose(&file, 0);
    if (result) return 1;

    if (config.has_load &&
        set_load_suffix(config, config.opt_load.c_str(), static_cast<uint32_t>(config.opt_load.size()))) {
        fprintf(stderr, "%s: invalid -load option value \"%s\"\n", config.program_name.c_str(),
                config.opt_load.c_str());
        return 1;
    }
    if (config.has_parmlib &&
        set_parmlib_path(config, config.opt_parmlib.c_str(), static_cast<uint32_t>(config.opt_parmlib.size()), 0)) {
        fprintf(stderr, "%s: invalid -parmlib option value \"%s\"\n", config.program_name.c_str(),
                config.opt_parmlib.c_str());
        return 1;
    }
    if (config.load_suffix.empty()) config.load_suffix = "00";
    if (config.niptrace & 1)
        fprintf(stderr, "\nLOAD=%s\nPARMLIB=%s\n\n", config.load_suffix.c_str(), config.parmlib[0].path.c_str());
    return 0;
}

namespace {

// CPUID: positions 1-8 hexadecimal, 9-12 decimal, 13-15 letters, digits or '_', 16 and later
// letters; 15 or 18 characters with '0' third.
bool set_cpuid(SystemConfig &config, const std::string &value) {
    size_t length = 0;
    for (; length < value.size(); length++) {
        char c = value[length];
        bool fits;
        if (length < 8)
            fits = is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        else if (length < 12)
            fits = is_digit(c);
        else if (length < 15)
            fits = is_upper(c) || is_digit(c) || c == '_';
        else
            fits = is_upper(c);
        if (!fits) break;
    }
    if ((length != 15 && length != 18) || value[2] != '0') return false;
    memcpy(config.cpuid, value.data(), length);
    for (int i = 12; i < 15; i++)
        if (config.cpuid[i] == '_') config.cpuid[i] = ' ';
    return true;
}

// The value of a LOADxx keyword ends at the first blank.
std::string first_word(const std::string &text) {
    size_t end = text.find_first_of(" \t");
    return end == std::string::npos ? text : text.substr(0, end);
}

bool valid_sysplex(const std::string &value) {
    if (value.empty() || value.size() > 8 || !is_upper(value[0])) return false;
    for (char c : value)
        if (!is_upper(c) && !is_digit(c)) return false;
    return true;
}

void print_clock_dates(const SystemConfig &config) {
    struct tm utc = *ptmTmUtc(config.start_time, config.clock_offset);
    struct tm local = *ptmTmLocal(config.start_time, config.clock_offset);
    printf("QEA888I   UTC DATE=%d.%.3d,CLOCK=%.2d.%.2d.%.2d\n", utc.tm_year + 1900, utc.tm_yday + 1, utc.tm_hour,
           utc.tm_min, utc.tm_sec);
    printf("        LOCAL DATE=%d.%.3d,CLOCK=%.2d.%.2d.%.2d\n", local.tm_year + 1900, local.tm_yday + 1, local.tm_hour,
           local.tm_min, local.tm_sec);
}

}  // namespace

int read_load_member(SystemConfig &config) {
    snprintf(config.cpuid, sizeof config.cpuid, "1F0%.5u9672RA2QVX", config.cpu_serial % 100000);
    config.archlvl = '0';
    config.volumes.clear();
    config.volumes.push_back(VolumeEntry{config.product_dir, "SYSRES", "3390-2", "S", 256});

    std::string path;
    IoFile file;
    if (open_parmlib_member(config, "LOAD", config.load_suffix.c_str(), path, file) != 0) return 1;

    bool have_ieasym = false, have_sysplex = false;
    int result = for_each_member_line(file, [&](const std::string &line, uint32_t line_number, bool too_long) {
        bool valid = !too_long;
        size_t pos = 0;
        while (pos < line.size() && is_blank(line[pos])) pos++;
        if (valid && (pos == line.size() || line[pos] == '*')) return 0;
        size_t word_end = line.find_first_of(" \t", pos);
        std::string keyword, value;
        if (word_end != std::string::npos) {
            keyword = upper_case(line.substr(pos, word_end - pos));
            size_t value_start = line.find_first_not_of(" \t", word_end);
            if (value_start != std::string::npos) value = line.substr(value_start);
        }
        valid = valid && !keyword.empty() && keyword.size() <= 7 && !value.empty();
        if (valid) {
            std::string word = first_word(value);
            if (keyword == "IEASYM") {
                valid = set_suffix_list(config.ieasym_suffixes, word) == 0;
                have_ieasym = have_ieasym || valid;
            } else if (keyword == "SYSPARM") {
                valid = set_suffix_list(config.sysparm_suffixes, word) == 0;
            } else if (keyword == "ARCHLVL") {
                valid = word.size() == 1 && word[0] >= '0' && word[0] <= '2';
                if (valid) config.archlvl = word[0];
            } else if (keyword == "CLOCK") {
                valid = parse_clock_value(config, word.c_str()) == 0;
            } else if (keyword == "CPUID") {
                valid = set_cpuid(config, value);
            } else if (keyword == "PARMLIB") {
                valid = set_parmlib_path(config, word.c_str(), static_cast<uint32_t>(word.size()), 1) == 0;
            } else if (keyword == "SYSPLEX") {
                valid = valid_sysplex(word);
                if (valid) {
                    config.sysplex = word;
                    have_sysplex = true;
                }
            } else {
                valid = false;
            }
        }
        if (!valid) {
            invalid_line(config, line_number, path, line);
            return 1;
        }
        return 0;
    });
    eIoClose(&file, 0);
    if (result) return 1;

    if (config.has_clock && parse_clock_value(config, config.opt_clock.c_str())) {
        fprintf(stderr, "%s: -clock value is invalid: %s\n", config.program_name.c_str(), config.opt_clock.c_str());
        return 1;
    }
    if (config.has_archlvl) config.archlvl = config.opt_archlvl[0];
    if (!have_ieasym) config.ieasym_suffixes = "00";
    if (!have_sysplex) config.sysplex = "LOCAL";
    config.master_catalog = "SYS1.MASTER.CATALOG";

    if (config.niptrace & 1)
        fprintf(stderr,
                "\nIEASYM=%s\nSYSPARM=%s\nSYSPLEX=%s\nCLOCK=%s\nCPUID=%s\nARCHLVL=%c\n"
                "Time offset is %" PRId32 " seconds\n\n",
                config.ieasym_suffixes.c_str(), config.sysparm_suffixes.c_str(), config.sysplex.c_str(),
                config.clock_text.c_str(), config.cpuid, config.archlvl ? config.archlvl : ' ', config.clock_offset);
    if (config.clock_offset != 0) print_clock_dates(config);
    return 0;
}

int configure_system(SystemConfig &config) {
    memcpy(config.jes_name, "JES2", 4);
    if (set_product_directory(config) || read_configuration(config) || read_load_member(config) ||
        read_ieasym(config) || read_ieasys(config) || read_bpxprm(config) || read_commnd(config) ||
        read_dsnmap(config) || read_prog(config) || read_lnklst(config) || read_lpalst(config) || read_ieasvc(config))
        return 1;
    return 0;
}
