// The debugger's storage access: every page of the range is tested for debug protection first.
#include "emulator/debugger/storage_access.h"

#include <cinttypes>

#include "emulator/cpu/storage.h"
#include "emulator/debugger/command_input.h"

namespace {

// The first debug-protected page of the range, reported; false when there is none.
bool protected_range(uint64_t address, uint32_t length, const char *what) {
    if (length == 0) return false;
    const uint64_t last = address + length - 1;
    for (uint64_t page = address & ~uint64_t(PAGE_OFFSET_MASK);; page += PAGE_SIZE) {
        if (is_debug_protected(addr_t(page))) {
            dbg_errorf("Debug-protected %s at 0x%08" PRIX64 "\n", what, address);
            return true;
        }
        if (page >= (last & ~uint64_t(PAGE_OFFSET_MASK))) return false;
    }
}

}  // namespace

int dbg_fetch(uint64_t address, uint32_t length, void *destination) {
    if (protected_range(address, length, "fetch")) return 4;
    return int(fetch_real(addr_t(address), length, destination));
}

int dbg_store(uint64_t address, uint32_t length, const void *source) {
    if (protected_range(address, length, "store")) return 4;
    return int(store_debugger(addr_t(address), length, source));
}
