// Module maps: the storage extents, sections and symbols of every loaded module, kept
// while the emulator is not in batch mode. They name addresses (describe_address), resolve the
// debugger's symbolic names and list modules and sections.
#pragma once

#include "emulator/cpu/upcalls.h"  // describe_address, which the processor core calls

#include <cstdint>

// A module's storage extents, as the loader places them and the map keeps them. For a load, on
// input the count is the placement method (1 one area, 2 each extent separately); on output the
// number of extents.
struct load_extents {
    uint32_t count;
    struct {
        uint64_t length;
        uint64_t address;
    } extent[2];
};

struct map_symbol;
struct module_map;
struct po_symbol;

// Registers a map for the module at the load address (an existing one is replaced). name may
// be null (a module without a name).
void map_add_module(uint64_t load_address, const char *name, const load_extents *extents);
// Drops the map of the module at the load address.
void map_remove_module(uint64_t load_address);
// Hands a program object's symbol data over: 32-byte section and symbol records (big-endian)
// and the string table, whose ownership passes (it is freed when no map has that address).
void map_attach_symbol_data(uint64_t load_address, uint8_t *strings, uint32_t string_size, const uint8_t *sections,
                            uint32_t section_count, const uint8_t *symbols, uint32_t symbol_count);
// A section symbol (EBCDIC name of name_length bytes) of a module; symbol kinds 0, 4 and 5 are
// sections with storage.
void map_add_section(const uint8_t *name, uint32_t name_length, uint64_t module, uint32_t kind, uint64_t address,
                     uint32_t length);
// A label from a 40-byte debug record under its parent scope; returns the symbol (a scope
// label is its own parent).
map_symbol *map_add_label(const uint8_t *name, uint32_t name_length, uint64_t module, const uint8_t *record,
                          map_symbol *parent);

module_map *find_module_by_address(uint64_t identifier);
// The module of that name (compared in upper case; 1-8 characters), or null.
module_map *find_module_by_name(const char *name);

// Section kinds of map_find_dsect.
constexpr int MAP_FIND_SECTION = 1;
constexpr int MAP_FIND_LABEL = 2;
constexpr int MAP_FIND_SCOPE = 3;

// A program-object symbol by module (or none), section (qualifier, or none) and name (or none:
// the section's own symbol); names written exactly as given win over upper-case matches.
const po_symbol *map_find_symbol(const char *module, const char *qualifier, const char *name);
// An object-form section or label by name, under a parent scope when one is given.
map_symbol *map_find_dsect(const char *name, const char *parent, int mode);
bool map_is_dsect(const char *name);

// Resolves a symbolic name: "" for an absolute address, the DSECT's name when *address is an
// offset in that DSECT, null when the name is unknown. *length is the named area's size.
const char *map_resolve_name(const char *module, const char *qualifier, const char *name, uint64_t *address,
                             uint64_t *length);
// As map_resolve_name, with a one-line description of the symbol in *text (a shared buffer).
const char *map_describe_symbol(const char *module, const char *qualifier, const char *name, uint64_t *address,
                                const char **text);
// One line describing a program-object symbol (a shared buffer).
const char *map_format_symbol(const po_symbol *symbol);

// SHOW MAP: the modules, one module's sections, or one section's symbols, written through
// dbg_output_line. False (nothing written) when the module is not loaded.
bool show_map(const char *module, const char *section);
