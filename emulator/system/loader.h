// Program loader: reads load-module files (object form, formats 0 and 1, and program
// objects, format 2), places them into emulated storage, relocates them, registers their
// symbols and returns entry point and attributes. All numbers in a module are big-endian.
#pragma once

#include <cstdint>
#include <cstdio>

#include "emulator/maps/module_map.h"  // load_extents: the placement and result extents

constexpr uint32_t MODULE_MAGIC = 0xF3F9F040;  // "390 " in EBCDIC
constexpr uint32_t MODULE_HEADER_BUFFER = 256;

// Attributes of a module, from its header (and, in the object form, its section headers).
struct module_info {
    uint64_t size;  // object form: highest end of a loaded section, rounded up to 8
    uint32_t entry_offset;
    uint32_t authorization;
    uint32_t key_code;      // key/subpool code
    uint32_t symbol_count;  // object form
    int amode;              // 24, 31, 64, or -1 for any
    int rmode;              // 24, or -1 for any
    bool flag_a;
    bool page_boundary;
    bool flag_b;
};

// The caller record of a load: bytes 8-15 the EBCDIC member name, blank-padded; on success
// +36 the extent count and +40.. lengths and addresses (big-endian words).
constexpr uint32_t LOAD_CALLER_RECORD_SIZE = 56;
using load_caller_record = uint8_t[LOAD_CALLER_RECORD_SIZE];

// Placement flags of load_module.
constexpr uint32_t LOAD_KEY_BY_CODE_0 = 0x01;  // key 0, subpool 252 for key/subpool code bit 0x20
constexpr uint32_t LOAD_KEY_BY_CODE_4 = 0x02;  // read-only key 0, subpool 252 for code bit 0x40
constexpr uint32_t LOAD_LPA = 0x04;            // link-pack-area module: key 0, read-only, subpool 241

// Loads a module from the stream. Returns 1, or 0 with the reason in *entry (1 in general,
// 3 when storage could not be obtained). Optional outputs may be null. *placement carries
// the placement flags in and the module's key/subpool code out.
int load_module(std::FILE *stream, uint64_t *entry, uint64_t *load_address, uint64_t *length, int *amode,
                uint32_t *authorization, uint32_t *placement, uint32_t *flag_a, uint32_t *flag_b,
                load_caller_record *caller);

// Loads a module at an address whose pages exist, without symbols or name. 1 or 0.
int load_module_at(std::FILE *stream, uint64_t address, uint64_t *entry, uint64_t *length);

// The module's partitioned-data-set directory entry; returns its length, 0 on failure.
uint32_t build_directory_entry(std::FILE *stream, uint8_t (&buffer)[MODULE_HEADER_BUFFER]);

// 0 for a valid header (read into the buffer), 1 otherwise.
int read_module_header(std::FILE *stream, uint8_t (&header)[MODULE_HEADER_BUFFER]);
// 1 with the module's attributes, 0 on failure.
int get_module_info(std::FILE *stream, const uint8_t (&header)[MODULE_HEADER_BUFFER], module_info *info);
