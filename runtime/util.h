// Small helpers of the runtime library: decimal parsing, host name, time caches, big-endian
// stores, and the library's shared text buffers.
#pragma once

#include <cstdint>
#include <ctime>

// Message buffer: code-page errors and the job runner's own messages are formatted here; the
// next message overwrites it.
extern char szMsgBuffer[4096];
// Trace-line buffer: every trace and error line of the traced file layer is formatted here
// before it is handed to vIoTraceWrite.
extern char szTraceLine[4096];

// The value of exactly length characters (an optional leading '-' then decimal digits; the text
// need not be terminated). Not a number, a magnitude above 2147483647, or a value above max
// yields min - 1; a value below min is returned as it is, so callers treat every result below
// min as invalid. min must be above INT32_MIN.
int32_t lStrParseDecimal(const char *text, uint32_t length, int32_t min, int32_t max);

// The host's node name up to its first '.', kept for later calls; the empty text when the host
// cannot tell it. Never freed.
const char *pszSysHostName();
// The host name within a node name: a copy (strdup) of the text before its first '.', or null
// when no copy could be made.
char *pszSysHostNameOf(const char *node_name);

// Local and UTC broken-down time of time + offset seconds. Each returns its own static record,
// kept until a call with another sum; copy it to keep it across the next call.
struct tm *ptmTmLocal(int64_t time, int32_t offset);
struct tm *ptmTmUtc(int64_t time, int32_t offset);

// Big-endian stores of the low 16, 24 or 32 bits of value.
void vBinPut16(uint8_t *destination, uint32_t value);
void vBinPut24(uint8_t *destination, uint32_t value);
void vBinPut32(uint8_t *destination, uint32_t value);
