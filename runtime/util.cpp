// Small helpers: bounded decimal parsing, the cached host name, cached broken-down times and
// big-endian stores; also the library's shared message and trace-line buffers.
#include "runtime/util.h"

#include "runtime/big_endian.h"

#include <sys/utsname.h>

#include <cstring>

char szMsgBuffer[4096];
char szTraceLine[4096];

// A result below min means failure. Bad text and values above max give min - 1, while a value
// under min comes back as it is: "-5" with min 0 gives -5.
int32_t lStrParseDecimal(const char *text, uint32_t length, int32_t min, int32_t max) {
    const int32_t invalid = int32_t(int64_t(min) - 1);
    if (length == 0) return invalid;
    uint32_t index = 0;
    bool negative = text[0] == '-';
    if (negative) {
        index = 1;
        if (length == 1) return invalid;
    }
    int64_t magnitude = 0;
    for (; index < length; index++) {
        char c = text[index];
        if (c < '0' || c > '9') return invalid;
        magnitude = magnitude * 10 + (c - '0');
        // Tested after each digit, so a long run of digits stops here before the 64-bit magnitude
        // can overflow.
        if (magnitude > INT32_MAX) return invalid;
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value > max) return invalid;
    return int32_t(value);
}

const char *pszSysHostName() {
    static const char *host_name;
    if (host_name) return host_name;
    struct utsname names;
    if (uname(&names) != 0) {
        // The failure is cached as well: later calls return the empty text without asking the
        // system again.
        host_name = "";
        return host_name;
    }
    host_name = pszSysHostNameOf(names.nodename);
    if (!host_name) host_name = "";
    return host_name;
}

// Cuts at the first dot, so "alpha.beta" gives "alpha". The result is a new heap text the caller
// frees, or null when memory runs out.
char *pszSysHostNameOf(const char *node_name) { return strndup(node_name, std::strcspn(node_name, ".")); }

namespace {

// One cached conversion: the sum it was made for and the record, valid once converted.
struct time_cache {
    bool valid;
    int64_t sum;
    struct tm result;
};

// The sum alone is the key, so time 100 with offset 60 and time 160 with offset 0 share a record;
// local and UTC results therefore need separate caches. The returned pointer leads into the cache,
// and the next call with another sum overwrites it. A failed conversion is cached as an all-zero
// record.
struct tm *convert_cached(time_cache &cache, int64_t time, int32_t offset, bool local) {
    int64_t sum = time + offset;
    if (cache.valid && cache.sum == sum) return &cache.result;
    time_t host_time = time_t(sum);
    struct tm result {};
    if (!(local ? localtime_r(&host_time, &result) : gmtime_r(&host_time, &result))) result = {};
    cache.result = result;
    cache.sum = sum;
    cache.valid = true;
    return &cache.result;
}

time_cache local_cache;
time_cache utc_cache;

}  // namespace

struct tm *ptmTmLocal(int64_t time, int32_t offset) {
    return convert_cached(local_cache, time, offset, true);
}

struct tm *ptmTmUtc(int64_t time, int32_t offset) {
    return convert_cached(utc_cache, time, offset, false);
}

void vBinPut16(uint8_t *destination, uint32_t value) { store_be16(destination, uint16_t(value)); }

// The top byte of value is dropped: 0x12345678 is stored as 34 56 78.
void vBinPut24(uint8_t *destination, uint32_t value) {
    destination[0] = uint8_t(value >> 16);
    store_be16(destination + 1, uint16_t(value));
}

void vBinPut32(uint8_t *destination, uint32_t value) { store_be32(destination, value); }
