// Heap allocation that never returns an empty result, and the two hooks every program defines.
#pragma once

#include <cstdint>

// Frees a block from the functions below (or from the standard string duplication); an empty
// pointer is allowed.
void vMemFree(const void *block);

// A zeroed block of n bytes.
void *pvMemAlloc(uint32_t n);

// A zeroed block of count x size bytes. A product that does not fit 32 bits is never allocated:
// the hook receives the 32-bit product instead.
void *pvMemCalloc(uint32_t count, uint32_t size);

// new_size <= old_size: the same block, unchanged. Otherwise the block resized with the bytes
// from old_size to new_size zeroed; no block (or old_size 0) gives a fresh zeroed block.
void *pvMemGrow(void *block, uint32_t old_size, uint32_t new_size);

// A new block holding a copy of the text with its terminator.
char *pszMemDup(const char *text);

// Program hooks: each program defines these two once.
// Receives one finished trace or error line (ending in a newline); must not keep the pointer.
void vIoTraceWrite(const char *line);
// Called when an allocation fails, with the number of bytes that could not be obtained.
[[noreturn]] void vMemOutOfHeap(uint32_t bytes);
