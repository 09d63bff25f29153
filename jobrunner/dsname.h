// Checks of qualifiers, data set names, member names and data set attribute values.
#pragma once

#include <cstdint>

// Modes of check_qualifier: which characters beyond letters, digits and national characters.
constexpr int QUALIFIER_PLAIN = 0;   // nothing more
constexpr int QUALIFIER_MEMBER = 1;  // also the character of EBCDIC X'C0'
constexpr int QUALIFIER_DSNAME = 2;  // also the X'C0' character and '-'

int check_qualifier(const char *text, uint32_t length, int mode);
int check_qualified_name(const char *text, uint32_t length, uint32_t max_qualifiers, int mode);
// The member (or relative generation) length, 0 without one, -1 when the name is invalid.
int check_dsname(const char *text, uint32_t length, bool member_allowed, bool temporary_allowed,
                 uint32_t referback_qualifiers);
int check_dsorg(const char *text, uint32_t length);
int check_filedata(const char *text, uint32_t length);
int check_recfm(const char *text, uint32_t length);
