// The cluster utility's command line and prompts: option parsing, the value parsers shared with
// the prompts, the action menu and the LOAD prompts.
#pragma once

#include <cstdint>

#include "vsamutil/clutil.h"

// Writes the prompt to standard output and reads one whole line (newline removed) into answer;
// a line longer than max_length is refused and the prompt written again. false at end of input,
// after an error that names the question left without an answer.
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
