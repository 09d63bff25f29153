// The product directory, the configuration member QJOB and the LOADxx member with the options
// that override them.
#include "jobrunner/load_member.h"

#include "jobrunner/parmlib_reader.h"
#include "jobrunner/suffix_list.h"
#include "runtime/util.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Changes the letters a to z and nothing else, whatever the locale. Keywords go through it but
// their values do not, so values are compared as typed.
std::string upper_case(std::string text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Returns 1 in every case, so that a line handler can report a bad line and stop the reading in
// one return statement.
int invalid_line(const SystemConfig &config, const MemberLine &line, const std::string &path) {
    fprintf(stderr, "%s: line %u of %s is invalid: %s\n", config.program_name.c_str(), line.number, path.c_str(),
            line.shown().c_str());
    return 1;
}

// Leading white space skipped; true for an empty line or a comment ('*').
bool skip_to_text(const std::string &text, size_t &pos) {
    // pos is left at the first character of the text, where the callers start to look for the
    // keyword.
    pos = 0;
    while (pos < text.size() && is_blank(text[pos])) pos++;
    return pos == text.size() || text[pos] == '*';
}

// A line KEY=VALUE of the configuration member: 0 applied, 1 invalid.
int configuration_line(SystemConfig &config, const std::string &text, size_t pos) {
    // No blanks are allowed around '=': in "LOAD = 00" the key would contain a blank and is
    // refused. After the value a blank starts a remark, so "LOAD=00 test" is accepted.
    size_t equals = text.find('=', pos);
    if (equals == std::string::npos) return 1;
    std::string key = text.substr(pos, equals - pos);
    size_t end = text.find_first_of(" \t", equals + 1);
    std::string value = text.substr(equals + 1, end == std::string::npos ? std::string::npos : end - equals - 1);
    // Seven characters is the length of PARMLIB, the longest key known here.
    if (key.empty() || key.size() > 7 || key.find_first_of(" \t") != std::string::npos || value.empty()) return 1;
    key = upper_case(key);
    if (key == "LOAD") return set_load_suffix(config, value.c_str(), static_cast<uint32_t>(value.size()));
    if (key == "PARMLIB") return set_parmlib_path(config, value.c_str(), static_cast<uint32_t>(value.size()), 0);
    return 1;
}

}  // namespace

int set_load_suffix(SystemConfig &config, const char *text, uint32_t length) {
    if (length != 2) return 1;
    // Both characters are checked before anything is stored, so a refused suffix leaves the
    // earlier one in place. Lower-case letters are refused, not converted.
    for (uint32_t i = 0; i < 2; i++)
        if (!is_upper(text[i]) && !is_digit(text[i])) return 1;
    config.load_suffix.assign(text, 2);
    return 0;
}

// Accepts yyyy.ddd or yyyy.mm.dd and turns the date into an offset in seconds from the host clock.
// The configuration changes only after the whole text has passed, so a bad value keeps the
// previous clock.
int parse_clock_value(SystemConfig &config, const char *text) {
    auto digits = [&](const char *p, int count, int &value) {
        value = 0;
        // Stops at the first character that is not a digit, the terminating zero included, so a
        // short text is not read past its end. The tests of text[4], rest[2] and rest[5] depend on
        // this and must stay behind their digits call.
        for (int i = 0; i < count; i++) {
            if (!is_digit(p[i])) return false;
            value = value * 10 + (p[i] - '0');
        }
        return true;
    };
    int year = 0, day_of_year = 0;
    if (!digits(text, 4, year) || year < 1980 || year > 2037 || text[4] != '.') return 1;
    // Division by 4 is enough within 1980 to 2037, because 2000 was a leap year.
    bool leap = year % 4 == 0;
    const char *rest = text + 5;
    int value = 0;
    // Three digits and then the end mean a day of the year. "2024.02.29" fails this at the period
    // in "02." and goes on to the month form.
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
        // The table counts the days before each month of a common year, and a leap year adds one
        // from March on: 2024.02.29 gives 29 + 31 = 60, 2024.03.01 gives 1 + 59 + 1 = 61.
        day_of_year = day + before_month[month - 1] + (leap && month > 2 ? 1 : 0);
    }
    // Days since 1 January 1970, with (year - 1969) / 4 counting the leap days of earlier years.
    // 1970 day 1 gives 1 + 0 + 719050 - 719051 = 0; 2024 day 60 gives 60 + 13 + 738760 - 719051 =
    // 19782.
    int64_t days = day_of_year + (year - 1969) / 4 + 365 * static_cast<int64_t>(year) - 719051;
    int64_t now = static_cast<int64_t>(time(nullptr));
    int64_t time_of_day = now % 86400;
    // The date moves but the present UTC time of day stays, so the offset is a whole number of
    // days. The year limits keep it within 32 bits as long as the host clock is between 1980 and
    // 2037 too.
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

// The directory keeps its final slash: /opt/q/bin/qjob gives /opt/q/bin/. This has to run before
// read_configuration and read_load_member, which both start from product_dir.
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

// Later settings override earlier ones: the product directory serves as the first PARMLIB so that
// QJOB can be found, then the lines of QJOB apply, then the options.
int read_configuration(SystemConfig &config) {
    set_parmlib_path(config, config.product_dir.c_str(), static_cast<uint32_t>(config.product_dir.size()), 0);
    int result = for_each_member_line(config, "QJOB", nullptr, [&](const MemberLine &line, const std::string &path) {
        size_t pos;
        // skip_to_text sets pos only for a usable line. The next condition tests usable() first
        // again, so that pos is not read while unset.
        if (line.usable() && skip_to_text(line.text, pos)) return 0;
        if (!line.usable() || configuration_line(config, line.text, pos)) return invalid_line(config, line, path);
        return 0;
    });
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
    // Applies when neither QJOB nor the -load option gave a suffix.
    if (config.load_suffix.empty()) config.load_suffix = "00";
    if (config.niptrace & 1)
        fprintf(stderr, "\nLOAD=%s\nPARMLIB=%s\n\n", config.load_suffix.c_str(), config.parmlib[0].path.c_str());
    return 0;
}

namespace {

// CPUID: positions 1-8 hexadecimal, 9-12 decimal, 13-15 letters, digits or '_', 16 and later
// letters; 15 or 18 characters with '0' third.
bool set_cpuid(SystemConfig &config, const std::string &value) {
    // Counts how many leading characters fit their positions. A blank fits nowhere, so the count
    // stops at a remark; a value that is too long or breaks off early gives a count other than 15
    // or 18 and is refused.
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
    // The value replaces the whole field: a 15-character one ends in "QVX".
    memcpy(config.cpuid, value.data(), length);
    // Both forms fill all 18 characters, so nothing of an earlier value remains. No terminating
    // zero is written here; the one behind the default value from read_load_member has to stay.
    if (length == 15) memcpy(config.cpuid + 15, "QVX", 3);
    // An underscore in positions 13 to 15 stands for a blank, which could not be typed because it
    // would end the value.
    for (int i = 12; i < 15; i++)
        if (config.cpuid[i] == '_') config.cpuid[i] = ' ';
    return true;
}

// The value of a LOADxx keyword ends at the first blank.
std::string first_word(const std::string &text) {
    size_t end = text.find_first_of(" \t");
    return end == std::string::npos ? text : text.substr(0, end);
}

// One to eight capital letters or digits, starting with a letter; the empty test comes first
// because value[0] is looked at.
bool valid_sysplex(const std::string &value) {
    if (value.empty() || value.size() > 8 || !is_upper(value[0])) return false;
    for (char c : value)
        if (!is_upper(c) && !is_digit(c)) return false;
    return true;
}

void print_clock_dates(const SystemConfig &config) {
    // Both times come from start_time with the same offset. tm_year counts from 1900 and tm_yday
    // from 0, so 124 and 59 print as 2024.060.
    struct tm utc = *ptmTmUtc(config.start_time, config.clock_offset);
    struct tm local = *ptmTmLocal(config.start_time, config.clock_offset);
    printf("QEA888I   UTC DATE=%d.%.3d,CLOCK=%.2d.%.2d.%.2d\n", utc.tm_year + 1900, utc.tm_yday + 1, utc.tm_hour,
           utc.tm_min, utc.tm_sec);
    printf("        LOCAL DATE=%d.%.3d,CLOCK=%.2d.%.2d.%.2d\n", local.tm_year + 1900, local.tm_yday + 1, local.tm_hour,
           local.tm_min, local.tm_sec);
}

// Remembers which keywords the member gave, so that read_load_member can fill in defaults after
// the last line without overwriting them.
struct LoadState {
    bool have_ieasym = false;
    bool have_sysplex = false;
};

// A LOADxx keyword and its value: 0 applied, 1 invalid.
int load_keyword(SystemConfig &config, LoadState &state, const std::string &keyword, const std::string &value) {
    // All keywords but CPUID take the first word, which drops a remark; set_cpuid gets the whole
    // value and finds its end itself.
    std::string word = first_word(value);
    if (keyword == "IEASYM") {
        if (set_suffix_list(config.ieasym_suffixes, word)) return 1;
        state.have_ieasym = true;
    } else if (keyword == "SYSPARM") {
        return set_suffix_list(config.sysparm_suffixes, word);
    } else if (keyword == "ARCHLVL") {
        if (word.size() != 1 || word[0] < '0' || word[0] > '2') return 1;
        // The level is kept as the character '0', '1' or '2', not as a number.
        config.archlvl = word[0];
    } else if (keyword == "CLOCK") {
        return parse_clock_value(config, word.c_str());
    } else if (keyword == "CPUID") {
        return set_cpuid(config, value) ? 0 : 1;
    } else if (keyword == "PARMLIB") {
        return set_parmlib_path(config, word.c_str(), static_cast<uint32_t>(word.size()), 1);
    } else if (keyword == "SYSPLEX") {
        if (!valid_sysplex(word)) return 1;
        config.sysplex = word;
        state.have_sysplex = true;
    } else {
        // An unknown keyword makes the line invalid and so ends the reading; it is not skipped.
        return 1;
    }
    return 0;
}

}  // namespace

int read_load_member(SystemConfig &config) {
    // Defaults come first so that the member's lines can replace them. The remainder keeps the
    // serial to five digits and the text to 18 characters: serial 1234567 becomes 34567 and gives
    // 1F0345679672RA2QVX.
    snprintf(config.cpuid, sizeof config.cpuid, "1F0%.5u9672RA2QVX", config.cpu_serial % 100000);
    config.archlvl = '0';
    config.volumes.clear();
    // The volume list starts over with SYSRES at the product directory, which must therefore be
    // known by now.
    config.volumes.push_back(VolumeEntry{config.product_dir, "SYSRES", "3390-2", "S", 256});

    LoadState state;
    int result = for_each_member_line(
        config, "LOAD", config.load_suffix.c_str(), [&](const MemberLine &line, const std::string &path) {
            size_t pos;
            if (line.usable() && skip_to_text(line.text, pos)) return 0;
            if (!line.usable()) return invalid_line(config, line, path);
            const std::string &text = line.text;
            size_t word_end = text.find_first_of(" \t", pos);
            std::string keyword, value;
            // A keyword with nothing after it leaves both strings empty and is refused by the test
            // below.
            if (word_end != std::string::npos) {
                keyword = upper_case(text.substr(pos, word_end - pos));
                size_t value_start = text.find_first_not_of(" \t", word_end);
                if (value_start != std::string::npos) value = text.substr(value_start);
            }
            // load_keyword is called last in the condition, so it sees a keyword of 1 to 7
            // characters and a value that is not empty.
            if (keyword.empty() || keyword.size() > 7 || value.empty() || load_keyword(config, state, keyword, value))
                return invalid_line(config, line, path);
            return 0;
        });
    if (result) return 1;

    // Options are applied after the member and so win over its CLOCK and ARCHLVL lines. A bad
    // CLOCK line in the member has already failed the read, even if -clock is given.
    if (config.has_clock && parse_clock_value(config, config.opt_clock.c_str())) {
        fprintf(stderr, "%s: -clock value is invalid: %s\n", config.program_name.c_str(), config.opt_clock.c_str());
        return 1;
    }
    if (config.has_archlvl) config.archlvl = config.opt_archlvl[0];
    if (!state.have_ieasym) config.ieasym_suffixes = "00";
    if (!state.have_sysplex) config.sysplex = "LOCAL";
    config.master_catalog = "SYS1.MASTER.CATALOG";

    if (config.niptrace & 1)
        fprintf(stderr,
                "\nIEASYM=%s\nSYSPARM=%s\nSYSPLEX=%s\nCLOCK=%s\nCPUID=%s\nARCHLVL=%c\n"
                "Time offset is %" PRId32 " seconds\n\n",
                config.ieasym_suffixes.c_str(), config.sysparm_suffixes.c_str(), config.sysplex.c_str(),
                config.clock_text.c_str(), config.cpuid, config.archlvl ? config.archlvl : ' ', config.clock_offset);
    // Printed without tracing as well, whenever the clock is shifted; a CLOCK of today's UTC date
    // gives offset 0 and prints nothing.
    if (config.clock_offset != 0) print_clock_dates(config);
    return 0;
}
