// The cluster utility's command line, value parsers, prompts, menu and LOAD prompts.
#include "vsamutil/clutil_command.h"

#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/big_endian.h"
#include "runtime/mem.h"
#include "vsamutil/cluster_catalog.h"
#include "vsamutil/cluster_commit.h"
#include "vsamutil/cluster_define.h"
#include "vsamutil/cluster_load.h"
#include "vsamutil/clutil.h"

namespace {

bool all_digits(const char *text) {
    for (; *text; text++)
        if (!isdigit(uint8_t(*text))) return false;
    return true;
}

bool equals_upper(const char *text, const char *word) {
    for (; *text && *word; text++, word++)
        if (toupper(uint8_t(*text)) != *word) return false;
    return *text == 0 && *word == 0;
}

const char *const USAGE_TEXT =
    "Usage: clutil [{-delete|-del}] [{-define|-def}] [-load] [{-listcat|-listc}]\n"
    "               [-recorg {k|ksds|e|esds|r|rrds|v|vrrds}]\n"
    "               [-ave <average-record-length>] [-max <maximum-record-length>]\n"
    "               [-dci <data-control-interval-size>]\n"
    "               [-ici <index-control-interval-size>]\n"
    "               [-rkp <relative-key-position>] [{-keylen|-kl} <key-length>]\n"
    "               [-file <input-file-name>] [-recfm {t|f|v|vb|u}]\n"
    "               [-lrecl <record-length>]\n"
    "               [-dir <vsam-directory>] [<vsam-data-set-name>]\n";

// A directory text as the context keeps it: "." and "./" mean the current directory (empty);
// another non-empty text ends in '/'.
char *directory_text(const char *text) {
    size_t length = strlen(text);
    if (strcmp(text, ".") == 0 || strcmp(text, "./") == 0 || length == 0) return static_cast<char *>(pvMemAlloc(1));
    char *directory = static_cast<char *>(pvMemAlloc(uint32_t(length) + 2));
    memcpy(directory, text, length);
    if (directory[length - 1] != '/') directory[length] = '/';
    return directory;
}

void upper_case(char *text) {
    for (; *text; text++) *text = char(toupper(uint8_t(*text)));
}

}  // namespace

bool parse_decimal(const char *text, uint32_t max, uint32_t *value) {
    if (!*text || !all_digits(text)) return false;
    uint64_t result = 0;
    for (; *text; text++) {
        result = result * 10 + uint32_t(*text - '0');
        if (result > max) return false;
    }
    *value = uint32_t(result);
    return true;
}

uint8_t parse_recfm(const char *text) {
    size_t length = strlen(text);
    if (length < 1 || length > 4) return 0;
    if (equals_upper(text, "T") || equals_upper(text, "TEXT")) return 'T';
    if (equals_upper(text, "F")) return 'F';
    if (equals_upper(text, "V")) return 'V';
    if (equals_upper(text, "VB")) return 'B';
    if (equals_upper(text, "U")) return 'U';
    if (equals_upper(text, "MFV")) return 'M';
    return 0;
}

uint8_t parse_recorg(const char *text) {
    size_t length = strlen(text);
    if (length < 1 || length > 5) return 0;
    if (equals_upper(text, "K") || equals_upper(text, "KSDS")) return 'K';
    if (equals_upper(text, "E") || equals_upper(text, "ESDS")) return 'E';
    if (equals_upper(text, "R") || equals_upper(text, "RRDS")) return 'R';
    if (equals_upper(text, "V") || equals_upper(text, "VRRDS")) return 'V';
    return 0;
}

int32_t parse_rkp(const char *text) {
    uint32_t value;
    return parse_decimal(text, 32767, &value) ? int32_t(value) : -1;
}

uint32_t parse_key_length(const char *text) {
    uint32_t value;
    return parse_decimal(text, 255, &value) ? value : 0;
}

uint32_t parse_record_length(const char *text) {
    uint32_t value;
    return parse_decimal(text, 1048576, &value) ? value : 0;
}

uint32_t parse_ci_size(const char *text) {
    uint32_t value;
    if (!parse_decimal(text, 32768, &value) || value % 512 != 0) return 0;
    if (value > 8192 && value % 2048 != 0) return 0;
    return value;
}

int check_vsam_name(const char *name) {
    size_t length = strlen(name);
    if (length < 1 || length > 42) return 0;
    size_t qualifier = 0;
    for (size_t i = 0; i < length; i++) {
        char c = name[i];
        if (c == '.') {
            if (qualifier == 0) return 0;  // first character, or after another '.'
            qualifier = 0;
        } else if (isalpha(uint8_t(c)) || isdigit(uint8_t(c))) {
            if (qualifier == 0 && isdigit(uint8_t(c))) return 0;
            if (++qualifier > 8) return 0;
        } else {
            return 0;
        }
    }
    return qualifier > 0;  // a name ending in '.' is invalid
}

namespace {

// The question a prompt asks, without its choices, default and question mark: what is missing
// when the input ends ("Record length of \"x\" [80] (1-80)? " asks for 'Record length of "x"').
std::string prompt_question(const char *prompt) {
    std::string text = prompt;
    size_t mark = text.rfind('?');
    if (mark != std::string::npos) text.erase(mark);
    for (;;) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (text.empty() || (text.back() != ')' && text.back() != ']')) break;
        size_t open = text.rfind(text.back() == ')' ? " (" : " [");
        if (open == std::string::npos) break;
        text.erase(open);
    }
    return text;
}

}  // namespace

bool read_answer(const char *prompt, char *answer, uint32_t max_length) {
    char *line = nullptr;
    size_t capacity = 0;
    for (;;) {
        fputs(prompt, stdout);
        ssize_t length = getline(&line, &capacity, stdin);
        if (length < 0) {
            free(line);
            // Without an answer the run cannot go on: the input ran out (or a file or pipe
            // gave fewer answers than questions).
            fprintf(stderr, "Error: %s: no answer at end of input.\n", prompt_question(prompt).c_str());
            return false;
        }
        if (length > 0 && line[length - 1] == '\n') line[--length] = 0;
        if (size_t(length) <= max_length && !memchr(line, 0, size_t(length))) {
            memcpy(answer, line, size_t(length) + 1);
            free(line);
            return true;
        }
    }
}

int parse_vsam_options(int argc, char **argv, UtilityContext *context, DefineParms *define, LoadParms *load) {
    uint32_t action = 0, listcat = 0;
    int errors = 0;
    const char *name = nullptr;
    bool have_file = false, have_dir = false, have_recorg = false, have_recfm = false, have_rkp = false,
         have_keylen = false, have_dci = false, have_ici = false, have_ave = false, have_max = false,
         have_lrecl = false;

    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (arg[0] != '-') {
            if (name) {
                fprintf(stderr, "Only one VSAM data set name is allowed.\n");
                errors++;
            } else {
                name = arg;
            }
            continue;
        }
        if (!strcmp(arg, "-define") || !strcmp(arg, "-def")) {
            if (action == 4) {
                action = 1;
                define->delete_first = 1;
            } else if (action == 2 || action == 3) {
                action = 3;
            } else {
                action = 1;
            }
            continue;
        }
        if (!strcmp(arg, "-load")) {
            if (action == 4) {
                fprintf(stderr, "-delete with -load requires -define!\n");
                errors++;
            } else if (action == 1 || action == 3) {
                action = 3;
            } else {
                action = 2;
            }
            continue;
        }
        if (!strcmp(arg, "-delete") || !strcmp(arg, "-del")) {
            if (action == 1 || action == 3) {
                define->delete_first = 1;
            } else if (action == 2) {
                fprintf(stderr, "-delete with -load requires -define!\n");
                errors++;
            } else {
                action = 4;
            }
            continue;
        }
        if (!strcmp(arg, "-listcat") || !strcmp(arg, "-listc")) {
            listcat = 1;
            if (action == 0) action = 7;
            continue;
        }

        // Options with a value.
        struct value_option {
            const char *names[2];
            const char *title;
            bool *given;  // none: may be given twice
        };
        const value_option options[] = {
            {{"-iotrace", nullptr}, "-iotrace", nullptr},  {{"-file", nullptr}, "-file", &have_file},
            {{"-dir", nullptr}, "-dir", &have_dir},        {{"-recorg", nullptr}, "-recorg", &have_recorg},
            {{"-recfm", nullptr}, "-recfm", &have_recfm},  {{"-rkp", nullptr}, "-rkp", &have_rkp},
            {{"-keylen", "-kl"}, "-keylen", &have_keylen}, {{"-dci", nullptr}, "-dci", &have_dci},
            {{"-ici", nullptr}, "-ici", &have_ici},        {{"-ave", nullptr}, "-ave", &have_ave},
            {{"-max", nullptr}, "-max", &have_max},        {{"-lrecl", nullptr}, "-lrecl", &have_lrecl},
        };
        const value_option *option = nullptr;
        for (const value_option &candidate : options)
            if (!strcmp(arg, candidate.names[0]) || (candidate.names[1] && !strcmp(arg, candidate.names[1])))
                option = &candidate;
        if (!option) {
            fprintf(stderr, "Invalid command line argument: %s\n", arg);
            errors++;
            continue;
        }
        if (i + 1 >= argc || argv[i + 1][0] == '-') {
            fprintf(stderr, "Missing %s option value!\n", option->title);
            errors++;
            continue;
        }
        const char *value = argv[++i];
        const char *title = option->title;
        if (!strcmp(title, "-iotrace")) {
            uint32_t level = 0;
            context->trace_level = parse_decimal(value, 0x7FFFFFFF, &level) ? int32_t(level) : 0;
            continue;
        }
        if (*option->given) {
            fprintf(stderr, "More than one %s option!\n", title);
            errors++;
            continue;
        }
        *option->given = true;
        bool refused = false;
        if (!strcmp(title, "-file")) {
            load->path = value;
        } else if (!strcmp(title, "-dir")) {
            vMemFree(context->directory);
            context->directory = directory_text(value);
        } else if (!strcmp(title, "-recorg")) {
            refused = (define->organisation = parse_recorg(value)) == 0;
        } else if (!strcmp(title, "-recfm")) {
            refused = (load->recfm = parse_recfm(value)) == 0;
        } else if (!strcmp(title, "-rkp")) {
            refused = (define->rkp = parse_rkp(value)) < 0;
        } else if (!strcmp(title, "-keylen")) {
            refused = (define->key_length = parse_key_length(value)) == 0;
        } else if (!strcmp(title, "-dci")) {
            refused = (define->data_ci_size = parse_ci_size(value)) == 0;
        } else if (!strcmp(title, "-ici")) {
            refused = (define->index_ci_size = parse_ci_size(value)) == 0;
        } else if (!strcmp(title, "-ave")) {
            refused = (define->average_length = parse_record_length(value)) == 0;
        } else if (!strcmp(title, "-max")) {
            refused = (define->maximum_length = parse_record_length(value)) == 0;
        } else if (!strcmp(title, "-lrecl")) {
            refused = (load->lrecl = parse_record_length(value)) == 0;
        }
        if (refused) {
            fprintf(stderr, "Invalid %s option!\n", title);
            errors++;
        }
    }

    // The data set name, from the command line or the prompt.
    char answer[PATH_ANSWER + 1];
    if (name) {
        if (!check_vsam_name(name)) {
            fprintf(stderr, "Invalid VSAM data set name: '%s'\n", name);
            errors++;
        } else {
            context->dsname = pszMemDup(name);
        }
    } else if (!errors) {
        do {
            if (!read_answer("VSAM Data Set Name? ", answer, NAME_ANSWER)) return 1;
        } while (!check_vsam_name(answer));
        context->dsname = pszMemDup(answer);
    }
    if (context->dsname) upper_case(context->dsname);

    if (!have_dir && !errors) {
        if (!read_answer("VSAM file directory [.]? ", answer, PATH_ANSWER)) return 1;
        context->directory = directory_text(answer[0] ? answer : ".");
    }
    if (!context->directory) context->directory = directory_text(".");

    if (load->lrecl) {
        if (!define->average_length) define->average_length = load->lrecl;
        if (!define->maximum_length) define->maximum_length = load->lrecl;
    } else if (define->average_length && !define->maximum_length) {
        define->maximum_length = define->average_length;
    } else if (define->maximum_length && !define->average_length) {
        define->average_length = define->maximum_length;
    }

    if (errors) {
        fputs(USAGE_TEXT, stderr);
        return 1;
    }
    context->action = action;
    context->listcat = listcat;
    return 0;
}

int prompt_action(UtilityContext *context, DefineParms *define, LoadParms *load) {
    int rc = RC_OK;
    char prompt[128], answer[SHORT_ANSWER + 1];
    snprintf(prompt, sizeof prompt, "What do you want to do with %s (def|load|del|listc|quit) ? \n", context->dsname);
    for (;;) {
        if (!read_answer(prompt, answer, SHORT_ANSWER)) return RC_ERROR;
        upper_case(answer);
        int result;
        if (!strcmp(answer, "QUIT") || !strcmp(answer, "Q"))
            return rc;
        else if (!strcmp(answer, "DEF"))
            result = prompt_define(context, define);
        else if (!strcmp(answer, "LOAD"))
            result = prompt_load(context, load);
        else if (!strcmp(answer, "DEL"))
            result = delete_cluster(context);
        else if (!strcmp(answer, "LISTC"))
            result = list_cluster(context);
        else
            continue;
        if (result > rc) rc = result;
    }
}

int prompt_load(UtilityContext *context, LoadParms *load) {
    VsamCluster cluster;
    int32_t found = open_cluster(context, &cluster);
    if (found == 0) {
        fprintf(stderr, "VSAM file %s cannot be loaded because it does not exist.\n", context->dsname);
        return RC_MISSING;
    }
    if (found < 0) return RC_ERROR;
    if (cluster.organisation == 'L') {
        fprintf(stderr, "VSAM file %s cannot be loaded because it is a linear data set.\n", context->dsname);
        free_cluster_info(&cluster);
        return RC_MISSING;
    }

    LoadParms parms = *load;
    char *path = nullptr;
    int rc = RC_OK;
    char prompt[4200];
    char *answer = static_cast<char *>(pvMemAlloc(PATH_ANSWER + 1));
    if (!parms.path) {
        for (;;) {
            if (!read_answer("Input file path name? ", answer, PATH_ANSWER)) {
                rc = RC_ERROR;
                break;
            }
            if (!answer[0]) continue;
            errno = 0;
            if (eIoAccess(answer, R_OK, uint32_t(context->trace_level)) == 0) break;
            fprintf(stderr, "Cannot access \"%s\": %s\n", answer, strerror(errno));
        }
        if (rc == RC_OK) parms.path = path = pszMemDup(answer);
    }
    if (rc == RC_OK && !parms.recfm) {
        snprintf(prompt, sizeof prompt, "Record format of \"%s\" (t|text|f|v|vb|u)? ", parms.path);
        do {
            if (!read_answer(prompt, answer, SHORT_ANSWER)) {
                rc = RC_ERROR;
                break;
            }
        } while (!(parms.recfm = parse_recfm(answer)));
    }
    if (rc == RC_OK) {
        const uint8_t *amdsb = cluster.component[0].amdsb;
        uint32_t maxlrecl = load_be32(amdsb + AMDSB_MAXLRECL);
        // A VRRDS's maximum counts the record number that LOAD puts before each record.
        if (cluster.organisation == 'V' && maxlrecl > 4) maxlrecl -= 4;
        if (parms.recfm == 'F') {
            if (!load->lrecl) {
                if (cluster.organisation == 'R') {
                    parms.lrecl = maxlrecl;
                } else {
                    snprintf(prompt, sizeof prompt, "Record length of \"%s\" [%lu] (1-%lu)? ", parms.path,
                             (unsigned long)maxlrecl, (unsigned long)maxlrecl);
                    for (;;) {
                        if (!read_answer(prompt, answer, SHORT_ANSWER)) {
                            rc = RC_ERROR;
                            break;
                        }
                        uint32_t value = maxlrecl;
                        if (!answer[0] || (parse_decimal(answer, maxlrecl, &value) && value >= 1)) {
                            parms.lrecl = value;
                            break;
                        }
                    }
                }
            }
        } else if (parms.recfm == 'T') {
            if (!load->lrecl) parms.lrecl = cluster.organisation == 'R' ? maxlrecl : 0;
        } else {
            parms.lrecl = 0;
        }
    }
    vMemFree(answer);
    if (rc == RC_OK) rc = load_cluster(context, &parms, &cluster);
    free_cluster_info(&cluster);
    vMemFree(path);
    return rc;
}
