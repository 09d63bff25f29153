// qjob's start-up: banner, command line, debug selectors, the program's own file and the code
// pages; then the configuration, the job number and the JCL stage in their order.
#include "jobrunner/startup.h"

#include "jobrunner/configure.h"
#include "jobrunner/job_stage.h"
#include "runtime/codepage.h"
#include "runtime/io.h"
#include "runtime/mem.h"
#include "runtime/util.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// The option table accepts more than this text lists: -iotrace, -niptrace and -process work as
// well.
void print_usage() {
    fprintf(stderr,
            "Usage: qjob <jcl-file-name> [-scan]\n"
            "            [-debugall | -debug {*|step_number|step_name}]\n"
            "            [-nodebugall | -nodebug {*|step_number|step_name}]\n"
            "            [-load <suffix>] [-sysp <suffixes>]\n"
            "            [-parmlib <path>] [-parms <parms>]\n"
            "            [-archlvl {0|1|2}] [-clock {yyyy.ddd|yyyy.mm.dd}]\n");
}

// The range is checked after each digit, so the 64-bit total cannot overflow however long the text
// is: 4294967295 is taken and 4294967296 is refused at its last digit. Signs, blanks and empty
// text are refused, and value is left untouched on failure.
bool parse_unsigned(const char *text, uint32_t &value) {
    if (!*text) return false;
    uint64_t number = 0;
    for (const char *p = text; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        number = number * 10 + static_cast<uint64_t>(*p - '0');
        if (number > UINT32_MAX) return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
}

// The kind decides whether parse_command_line takes the next argument as a value: a Flag stands
// alone, the other three kinds use one up.
enum class OptionKind {
    Flag,
    Number,
    Debug,
    Text
};

struct OptionRow {
    const char *name;
    OptionKind kind;
};

// A new row needs its own branch in the code for its kind, because the last case there is a
// catch-all: an untested Text name would be stored as -archlvl, an untested Number as -process,
// and an untested Flag would act as -nodebugall.
const OptionRow options[] = {
    {"-scan", OptionKind::Flag},      {"-debugall", OptionKind::Flag},   {"-nodebugall", OptionKind::Flag},
    {"-iotrace", OptionKind::Number}, {"-niptrace", OptionKind::Number}, {"-process", OptionKind::Number},
    {"-debug", OptionKind::Debug},    {"-nodebug", OptionKind::Debug},   {"-load", OptionKind::Text},
    {"-parmlib", OptionKind::Text},   {"-parms", OptionKind::Text},      {"-sysp", OptionKind::Text},
    {"-clock", OptionKind::Text},     {"-archlvl", OptionKind::Text},
};

// The field and given-flag of a text option.
std::pair<std::string *, bool *> text_option(SystemConfig &config, const std::string &name) {
    if (name == "-load") return {&config.opt_load, &config.has_load};
    if (name == "-parmlib") return {&config.opt_parmlib, &config.has_parmlib};
    if (name == "-parms") return {&config.opt_parms, &config.has_parms};
    if (name == "-sysp") return {&config.opt_sysp, &config.has_sysp};
    if (name == "-clock") return {&config.opt_clock, &config.has_clock};
    return {&config.opt_archlvl, &config.has_archlvl};
}

// Lower-case letters pass because add_debug_selector folds them to upper case.
bool is_name_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' || c == '@' ||
           c == '#';
}

// Same host file (device and inode) as the running program.
bool is_running_program(const char *path) {
    // Comparing device and inode instead of text lets a symbolic link or another spelling of the
    // path match. If either stat fails the answer is no.
    struct stat candidate, running;
    return stat(path, &candidate) == 0 && stat("/proc/self/exe", &running) == 0 && candidate.st_dev == running.st_dev &&
           candidate.st_ino == running.st_ino;
}

}  // namespace

// The first "*" settles the matter: while debug_all is set, later non-empty values are accepted
// without being checked or stored. On a return of 1 the new selector may already be in the list,
// so the caller has to give up the job, as parse_command_line does.
int add_debug_selector(const char *value, int sense, JobContext &job) {
    if (!*value) return 1;
    if (job.debug_all != 0) return 0;
    // A "*" also discards the selectors given before it.
    if (strcmp(value, "*") == 0) {
        job.selectors.clear();
        job.debug_all = sense;
        return 0;
    }
    // Inserting at the front keeps the newest selector first, so a later option stands ahead of an
    // earlier one.
    job.selectors.insert(job.selectors.begin(), DebugSelector{});
    DebugSelector &selector = job.selectors.front();
    selector.sense = static_cast<int8_t>(sense);
    // A leading digit makes the whole value a step number, so "12A" is invalid and not taken as a
    // name. The range is 1 to 255 because the number is kept in a uint8_t.
    if (value[0] >= '0' && value[0] <= '9') {
        uint32_t number = 0;
        for (const char *p = value; *p; p++) {
            if (*p < '0' || *p > '9') return 1;
            number = number * 10 + static_cast<uint32_t>(*p - '0');
            if (number > 255) return 1;
        }
        if (number == 0) return 1;
        selector.step_number = static_cast<uint8_t>(number);
        return 0;
    }
    size_t length = strlen(value);
    if (length > 8) return 1;
    for (size_t i = 0; i < length; i++) {
        if (!is_name_character(value[i])) return 1;
        char c = value[i];
        selector.step_name[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return 0;
}

// Errors are collected instead of ending the loop, so one run reports every bad argument before
// the usage text.
int parse_command_line(int argc, char **argv, JobContext &job, SystemConfig &config) {
    bool failed = false;
    bool have_jcl = false;
    for (int i = 1; i < argc; i++) {
        std::string argument = argv[i];
        // An empty argument is handled as a file name, while a lone "-" goes on to the option
        // table and is refused there.
        if (argument.empty() || argument[0] != '-') {
            if (have_jcl) {
                fprintf(stderr, "Only one JCL file name is allowed.\n");
                failed = true;
            } else if (eIoAccess(argv[i], R_OK, config.iotrace) != 0) {
                // The access check is repeated here to obtain an errno for the message.
                int error = access(argv[i], R_OK) == 0 ? 0 : errno;
                fprintf(stderr, "Cannot access JCL file %s: %s\n", argv[i], strerror(error));
                failed = true;
            } else {
                job.jcl_name = argument;
                // This is set for a readable file alone, so a name that failed the check does not
                // make the next one count as a second file.
                have_jcl = true;
            }
            continue;
        }
        const OptionRow *row = nullptr;
        for (const OptionRow &candidate : options)
            if (argument == candidate.name) row = &candidate;
        if (!row) {
            fprintf(stderr, "Invalid command line argument: %s\n", argv[i]);
            failed = true;
            continue;
        }
        if (row->kind == OptionKind::Flag) {
            // Both debug flags go through the "*" selector, so whichever of -debugall,
            // -nodebugall, "-debug *" or "-nodebug *" comes first wins.
            if (argument == "-scan")
                job.run_mode = RUN_SCAN_ONLY;
            else
                add_debug_selector("*", argument == "-debugall" ? 1 : -1, job);
            continue;
        }
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        i++;  // the value, or the argument that stood where it should be
        // A value cannot begin with "-". With "-load -scan" the value is reported missing and
        // -scan is passed over without being acted on. An empty value gets through here and is
        // left to the checks of each kind.
        if (!value || value[0] == '-') {
            fprintf(stderr, "Missing %s option value!\n", row->name);
            failed = true;
            continue;
        }
        switch (row->kind) {
        case OptionKind::Number: {
            uint32_t number = 0;
            if (!parse_unsigned(value, number)) {
                fprintf(stderr, "Invalid %s option: %s\n", row->name, value);
                failed = true;
            } else if (argument == "-iotrace") {
                // A repeated number option replaces the earlier value, whereas a repeated text
                // option is an error.
                config.iotrace = number;
            } else if (argument == "-niptrace") {
                config.niptrace = number;
            } else {
                config.process = number;
            }
            break;
        }
        case OptionKind::Debug:
            if (add_debug_selector(value, argument == "-debug" ? 1 : -1, job)) {
                fprintf(stderr, "Invalid %s option: %s\n", row->name, value);
                failed = true;
            }
            break;
        default: {
            auto [field, given] = text_option(config, argument);
            // The flag, not the text, records that the option was given, so an empty value counts
            // too.
            if (*given) {
                fprintf(stderr, "Multiple %s options!\n", row->name);
                failed = true;
            } else if (argument == "-archlvl" && (strlen(value) != 1 || value[0] < '0' || value[0] > '2')) {
                fprintf(stderr, "Invalid -archlvl option value!\n");
                failed = true;
            } else {
                *field = value;
                *given = true;
            }
            break;
        }
        }
    }
    if (failed) {
        print_usage();
        return 1;
    }
    // Without a file name the run goes on when standard input is a pipe or a file; jcl_name then
    // stays empty.
    if (!have_jcl && isatty(STDIN_FILENO)) {
        fprintf(stderr, "qjob: JCL file name not specified.\n");
        print_usage();
        return 1;
    }
    // This waits until the loop is done because it needs the JCL name and the trace level, which
    // may stand anywhere on the command line.
    config.program_path = find_program_path(argv[0], job.jcl_name, config.iotrace);
    job.niptrace = config.niptrace;
    job.iotrace = config.iotrace;
    return 0;
}

std::string find_program_path(const char *argument0, const std::string &jcl_name, uint32_t level) {
    // A JCL file started as a script ("#!/.../qjob") names the product's qjob; it is believed
    // only when it is the very program that runs.
    if (strcmp(argument0, "qjob") == 0 && !jcl_name.empty() && eIoAccess(jcl_name.c_str(), X_OK, level) == 0) {
        // Execute permission was required above because a file without it cannot have been started
        // as a script. If any check from here on fails, the ordinary search for argument0 below
        // decides.
        IoFile file{};
        file.name = jcl_name.c_str();
        file.mode = IO_MODE_READ;
        file.level = level ? level : 1;
        char line[256] = {};
        bool have_line = eIoOpen(&file) == IO_OK && eIoGets(&file, line, sizeof line) == IO_OK;
        eIoClose(&file, 0);
        if (have_line) {
            // The interpreter path ends at the first blank or tab: "#!/opt/bin/qjob -x" gives
            // "#!/opt/bin/qjob", and "/opt/bin/qjob" once the first two characters are dropped.
            std::string word(line, strcspn(line, " \t"));
            if (word.size() > 6 && word.compare(0, 2, "#!") == 0 && word.compare(word.size() - 5, 5, "/qjob") == 0) {
                std::string named = word.substr(2);
                const char *searched = pszIoSearchPath(named.c_str());
                std::string candidate = searched;
                // The search may hand back its own argument, which must not be freed; a different
                // pointer is freed once its text has been copied.
                if (searched != named.c_str()) vMemFree(searched);
                if (eIoAccess(candidate.c_str(), X_OK, level) == 0 && is_running_program(candidate.c_str()))
                    return candidate;
            }
        }
    }
    const char *searched = pszIoSearchPath(argument0);
    std::string path = searched;
    if (searched != argument0) vMemFree(searched);
    return path;
}

// When no pair comes back and there is no error, the CCSIDs in config keep their values.
int select_code_pages(SystemConfig &config) {
    CodePagePair *pair = nullptr;
    const char *error = pszCpInitialize(&pair);
    if (error) {
        fprintf(stderr, "Error: %s\n", error);
        return 1;
    }
    if (pair) {
        config.ascii_ccsid = pair->from ? pair->from->ccsid : 0;
        config.ebcdic_ccsid = pair->to ? pair->to->ccsid : 0;
        // Both pointers are taken out first because the pair cannot be read once it is closed.
        CodePage *from = pair->from;
        CodePage *to = pair->to;
        vCpClosePair(pair);
        vCpClose(from);
        vCpClose(to);
    }
    return 0;
}

namespace {

// The order matters: the command line supplies the options and trace levels for the later stages,
// and the job runs only after the configuration has succeeded. The clock is read once so that
// config and job carry the same start time.
int start_and_run(int argc, char **argv, SystemConfig &config, JobContext &job) {
    if (parse_command_line(argc, argv, job, config)) return 1;
    if (select_code_pages(config)) return 1;
    config.start_time = job.start_time = static_cast<uint32_t>(time(nullptr));
    if (configure_system(config)) return 1;
    return scan_and_run_job(config, job);
}

}  // namespace

int qjob_main(int argc, char **argv) {
    // The buffering has to be set before anything is written to stdout; each line then goes out as
    // it ends, even into a pipe or file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    fprintf(stderr, "QLC010I Varnix Operating System - version 3.0.09\n");
    SystemConfig config;
    JobContext job;
    config.program_name = "qjob";
    config.node_name = pszSysHostName();
    config.product_title = "Varnix Operating System";
    job.default_user = "USER";

    int status = start_and_run(argc, argv, config, job);

    job.selectors.clear();
    // Since start_and_run returns here on its own failures too, the pause also follows a bad
    // command line. A run ended by fail_qjob does not come back to it.
    if (config.process & 1) {
        fprintf(stderr, "\nPress ENTER to continue ... ");
        getchar();
    }
    return status;
}
