// Module maps: the storage extents, sections and symbols of every loaded module, kept
// while the emulator is not in batch mode.
#pragma once

#include "emulator/cpu/upcalls.h"  // describe_address, which the processor core calls
#include "emulator/system/loader.h"

#include <cstdint>

struct map_symbol;

// Registers a map for the module at the load address (an existing one is replaced).
void map_add_module(uint64_t load_address, const char *name, const load_extents *extents);
// Drops the map of the module at the load address.
void map_remove_module(uint64_t load_address);
// Hands a program object's symbol data over; the string table's ownership passes.
void map_attach_symbol_data(uint64_t load_address, uint8_t *strings, uint32_t string_size, const uint8_t *sections,
                            uint32_t section_count, const uint8_t *symbols, uint32_t symbol_count);
// A section symbol (EBCDIC name of 8 bytes or a terminated string-table text) of a module.
void map_add_section(const uint8_t *name, uint32_t name_length, uint64_t module, uint32_t kind, uint64_t address,
                     uint32_t length);
// A label from a 40-byte debug record under its parent scope; returns the symbol.
map_symbol *map_add_label(const uint8_t *name, uint32_t name_length, uint64_t module, const uint8_t *record,
                          map_symbol *parent);
