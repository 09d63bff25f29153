// Member lists of host directories that stand for partitioned data sets: each regular file
// whose name is a member name of 1-8 characters followed by the library's suffix.
#pragma once

#include "runtime/io.h"

#include <cstdint>

// One member entry: the name in ASCII upper case, NUL-terminated and NUL-padded.
using member_name = char[9];

// Lists the directory of the template's prefix in the host's order; the caller frees the
// list with vMemFree. Returns none (count 0) when the directory holds no members or cannot
// be opened.
member_name *paszIoGetMembers(const MemberPathTemplate *path_template, uint32_t trace_level, uint32_t *count);

// Appends the member of a directory entry name when the name qualifies and is not listed yet.
void vIoAddMember(const MemberPathTemplate *path_template, const char *entry_name, member_name **list, uint32_t *count,
                  uint32_t *capacity);

// Sorts a list by EBCDIC order of the names.
void vIoSortMembers(member_name *list, uint32_t count);
int32_t lIoCompareMembers(const char *first, const char *second);
