// Member lists of host directories: qualifying file names, EBCDIC sort order.
#include "emulator/system/member_list.h"

#include "runtime/codepage.h"
#include "runtime/mem.h"
#include "runtime/util.h"

#include <dirent.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Turns the files of a host directory into a list of member names. paszIoGetMembers walks the
// directory and offers its regular files to vIoAddMember, which filters, upper-cases and
// deduplicates a name and grows the list through the caller's pointers. List, count and capacity
// must start together at null, 0 and 0. Sorting is a separate step, and its comparison goes by
// EBCDIC codes.
constexpr uint32_t LIST_STEP = 28;

// The characters are found by translating their EBCDIC codes, so the accepted ASCII characters
// follow the code page in the table.
bool is_national(char c) {
    return c == char(abCpEbcdicToAscii[0x5B]) || c == char(abCpEbcdicToAscii[0x7B]) ||
           c == char(abCpEbcdicToAscii[0x7C]);
}

bool digit_like(char c) { return (c >= '0' && c <= '9') || c == char(abCpEbcdicToAscii[0xC0]); }

int compare_entries(const void *a, const void *b) {
    return lIoCompareMembers(static_cast<const char *>(a), static_cast<const char *>(b));
}

// With b given, the arguments go out as a, n, b, so such a format needs a string, a number and a
// string in that order.
void trace(const char *format, const char *a, const char *b = nullptr, int n = 0) {
    if (b)
        std::snprintf(szTraceLine, sizeof szTraceLine, format, a, n, b);
    else
        std::snprintf(szTraceLine, sizeof szTraceLine, format, a);
    vIoTraceWrite(szTraceLine);
}

}  // namespace

void vIoAddMember(const MemberPathTemplate *path_template, const char *entry_name, member_name **list, uint32_t *count,
                  uint32_t *capacity) {
    if (entry_name[0] == 0 || entry_name[0] == '.') return;
    char name[9] = {};
    uint32_t length = 0;
    const char *p = entry_name;
    for (; *p && *p != '.'; p++) {
        char c = *p;
        uint8_t byte = uint8_t(c);
        bool ok;
        if (byte <= 0x20 || byte >= 0x80)
            ok = false;
        else if (c >= 'A' && c <= 'Z')
            ok = path_template->member_case != 3;
        else if (c >= 'a' && c <= 'z') {
            ok = path_template->member_case != 2;
            c = char(c - 'a' + 'A');
        } else if (digit_like(c))
            ok = length > 0;
        else
            ok = is_national(c);
        // The length test comes before the store, so a ninth character rejects the name and
        // name[8] stays NUL.
        if (!ok || length == 8) return;
        name[length++] = c;
    }
    if (length == 0) return;
    const char *suffix = path_template->suffix ? path_template->suffix : "";
    // p stands at the first dot or at the end, and the whole rest must equal the suffix. With
    // suffix ".lpa", "abc.lpa" gives ABC, but "abc.x.lpa" is refused.
    if (std::strlen(p) != path_template->suffix_length || std::memcmp(p, suffix, path_template->suffix_length) != 0)
        return;
    // A name met twice (abc.lpa beside ABC.lpa) is listed once.
    for (uint32_t i = 0; i < *count; i++)
        if (std::memcmp((*list)[i], name, sizeof name) == 0) return;
    // The first member finds count and capacity both 0 and gets room for 28 names of 9 bytes, 252
    // bytes. Growing may move the list, hence the pointer to the caller's pointer.
    if (*count == *capacity) {
        *list = static_cast<member_name *>(
            pvMemGrow(*list, *capacity * sizeof(member_name), (*capacity + LIST_STEP) * sizeof(member_name)));
        *capacity += LIST_STEP;
    }
    std::memcpy((*list)[(*count)++], name, sizeof name);
}

member_name *paszIoGetMembers(const MemberPathTemplate *path_template, uint32_t trace_level, uint32_t *count) {
    *count = 0;
    const char *prefix = path_template->prefix ? path_template->prefix : "";
    // Trailing slashes are dropped but a lone "/" is kept, so "/a/b//" becomes "/a/b" and the root
    // stays the root. An empty prefix means the current directory.
    size_t length = path_template->prefix ? path_template->prefix_length : 0;
    while (length > 1 && prefix[length - 1] == '/') length--;
    const std::string directory = length ? std::string(prefix, length) : std::string(".");
    DIR *dir = opendir(directory.c_str());
    if (!dir) {
        // Saved first, because later library calls may change errno.
        int error_number = errno;
        if (trace_level >= 1)
            trace("opendir(%s): %d %s\n", directory.c_str(), std::strerror(error_number), error_number);
        return nullptr;
    }
    if (trace_level > 2) trace("opendir(%s): OK\n", directory.c_str());
    member_name *list = nullptr;
    uint32_t capacity = 0;
    while (struct dirent *entry = readdir(dir)) {
        if (trace_level > 2) {
            std::snprintf(szTraceLine, sizeof szTraceLine, "readdir(%s): \"%s\"\n", directory.c_str(), entry->d_name);
            vIoTraceWrite(szTraceLine);
        }
        // Only regular files are members (a directory named like a member is not).
        std::string path = directory + "/" + entry->d_name;
        struct stat info;
        // stat follows symbolic links, so a link to a regular file counts. An entry that cannot be
        // examined is skipped without ending the listing.
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        vIoAddMember(path_template, entry->d_name, &list, count, &capacity);
    }
    closedir(dir);
    if (trace_level > 2) trace("readdir(%s): no more files\n", directory.c_str());
    if (trace_level > 3) {
        std::snprintf(szTraceLine, sizeof szTraceLine, "paszIoGetMembers: %u members\n", *count);
        vIoTraceWrite(szTraceLine);
        for (uint32_t i = 0; i < *count; i++) trace("    %s\n", list[i]);
    }
    if (*count == 0) {
        vMemFree(list);
        return nullptr;
    }
    return list;
}

// Both names must be NUL-terminated, as nothing else bounds the loop. AB sorts before A1, since B
// is C2 and 1 is F1 in EBCDIC, the reverse of ASCII. A name that is the start of a longer one
// comes first.
int32_t lIoCompareMembers(const char *first, const char *second) {
    for (uint32_t i = 0;; i++) {
        uint8_t a = uint8_t(first[i]), b = uint8_t(second[i]);
        if (a == 0 || b == 0) return a == b ? 0 : a == 0 ? -1 : 1;
        uint8_t ea = abCpAsciiToEbcdic[a], eb = abCpAsciiToEbcdic[b];
        if (ea != eb) return ea < eb ? -1 : 1;
    }
}

// The count test also lets the null list of an empty directory through untouched.
void vIoSortMembers(member_name *list, uint32_t count) {
    if (count > 1) std::qsort(list, count, sizeof(member_name), compare_entries);
}
