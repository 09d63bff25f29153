// Heap allocation that never returns an empty result: failures go to the program's hook.
#include "runtime/mem.h"

#include <cstdlib>
#include <cstring>

void vMemFree(const void *block) { std::free(const_cast<void *>(block)); }

void *pvMemAlloc(uint32_t n) {
    // calloc(0) may give no block; one byte keeps "never empty" true.
    void *block = std::calloc(n ? n : 1, 1);
    if (!block) vMemOutOfHeap(n);
    return block;
}

void *pvMemCalloc(uint32_t count, uint32_t size) {
    uint64_t bytes = uint64_t(count) * size;
    if (bytes > UINT32_MAX) vMemOutOfHeap(uint32_t(bytes));
    return pvMemAlloc(uint32_t(bytes));
}

void *pvMemGrow(void *block, uint32_t old_size, uint32_t new_size) {
    if (new_size <= old_size && block) return block;
    if (!block || old_size == 0) {
        vMemFree(block);
        return pvMemAlloc(new_size);
    }
    auto *grown = static_cast<uint8_t *>(std::realloc(block, new_size));
    if (!grown) vMemOutOfHeap(new_size);
    std::memset(grown + old_size, 0, new_size - old_size);
    return grown;
}

char *pszMemDup(const char *text) {
    size_t length = std::strlen(text);
    if (length >= UINT32_MAX) vMemOutOfHeap(UINT32_MAX);
    auto *copy = static_cast<char *>(pvMemAlloc(uint32_t(length + 1)));
    std::memcpy(copy, text, length + 1);
    return copy;
}
