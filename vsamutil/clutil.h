// The cluster utility's run context, the DEFINE and LOAD parameters, and the prompts.
#pragma once

#include <cstdint>

struct UtilityContext {
    const char *program_path;   // the program's own file, found along PATH
    const char *product_title;  // "Varnix Operating System"
    int32_t trace_level;        // -iotrace
    char *dsname;               // upper case, owned
    char *directory;            // ends in '/', or empty for the current directory; owned
    uint32_t action;            // 0 menu, 1 DEFINE, 2 LOAD, 3 DEFINE then LOAD, 4 DELETE, 7 LISTCAT
    uint32_t listcat;           // LISTCAT after the action
};

struct DefineParms {
    uint32_t data_ci_size;    // 0 = not given
    uint32_t index_ci_size;   // 0 = not given
    uint32_t average_length;  // 0 = not given
    uint32_t maximum_length;  // 0 = not given
    int32_t rkp;              // -1 = not given
    uint32_t key_length;      // 0 = not given
    uint8_t organisation;     // 'K', 'E', 'R', 'V'; 0 = not given
    uint8_t delete_first;     // delete before define
};

struct LoadParms {
    const char *path;  // input file; none = not given
    uint32_t lrecl;    // 0 = not given
    uint8_t recfm;     // 'T', 'F', 'V', 'B', 'U', 'M'; 0 = not given
};

// Return codes of the actions; the exit status is the highest.
enum : int {
    RC_OK = 0,
    RC_KEPT = 4,
    RC_MISSING = 8,
    RC_MISFIT = 16,
    RC_ERROR = 20
};

// Prompt answer sizes.
constexpr uint32_t kNameAnswer = 63;
constexpr uint32_t kPathAnswer = 4094;
constexpr uint32_t kShortAnswer = 7;

// Writes the prompt to standard output and reads one whole line (newline removed) into answer;
// a line longer than max_length is refused and the prompt written again. false at end of input.
bool read_answer(const char *prompt, char *answer, uint32_t max_length);

// Value parsers of the options and prompts.
uint8_t parse_recfm(const char *text);
uint8_t parse_recorg(const char *text);
int32_t parse_rkp(const char *text);
uint32_t parse_key_length(const char *text);
uint32_t parse_record_length(const char *text);
uint32_t parse_ci_size(const char *text);
int check_vsam_name(const char *name);
// Parses all-decimal text of at most max; false when it is empty, not decimal or above max.
bool parse_decimal(const char *text, uint32_t max, uint32_t *value);

int parse_vsam_options(int argc, char **argv, UtilityContext *context, DefineParms *define, LoadParms *load);
int prompt_action(UtilityContext *context, DefineParms *define, LoadParms *load);
int prompt_load(UtilityContext *context, LoadParms *load);
int prompt_define(UtilityContext *context, DefineParms *define);
