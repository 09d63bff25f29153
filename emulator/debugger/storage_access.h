// The debugger's own access to emulated storage, for expressions, SET CHAR/HALF/WORD/DWORD, DUMP,
// DIS and the displays: keys are not checked, debug-protected pages are refused.
#pragma once

#include <cstdint>

// 0, 4 for a debug-protected page (with a message), or the storage routine's code for a missing
// page. Stores are not seen by watch points, and check every page before any byte changes.
int dbg_fetch(uint64_t address, uint32_t length, void *destination);
int dbg_store(uint64_t address, uint32_t length, const void *source);
