// The cluster utility's run context, the DEFINE and LOAD parameters, the actions' return codes
// and the prompt answer sizes, shared by every part of clutil.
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
constexpr uint32_t NAME_ANSWER = 63;
constexpr uint32_t PATH_ANSWER = 4094;
constexpr uint32_t SHORT_ANSWER = 7;
