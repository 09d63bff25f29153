// Least bodies of the module maps until they land (the module maps replace this file): no map
// is kept and no symbol is registered, so no address is known by name.
#include "emulator/system/module_map.h"

#include "runtime/mem.h"

const char *describe_address(uint64_t) { return "???"; }

void map_add_module(uint64_t, const char *, const load_extents *) {}
void map_remove_module(uint64_t) {}
void map_attach_symbol_data(uint64_t, uint8_t *strings, uint32_t, const uint8_t *, uint32_t, const uint8_t *,
                            uint32_t) {
    vMemFree(strings);
}
void map_add_section(const uint8_t *, uint32_t, uint64_t, uint32_t, uint64_t, uint32_t) {}
map_symbol *map_add_label(const uint8_t *, uint32_t, uint64_t, const uint8_t *, map_symbol *) { return nullptr; }
