// SWA file format: item headers, the in-storage item tree with its writer, and checked
// decoding of levels for every reader. Headers are little-endian, 'N' values big-endian.
#pragma once

#include <cstdint>

constexpr uint32_t SWA_HEADER_SIZE = 24;           // one item header
constexpr uint32_t SWA_CODEPAGE_BLOCK_SIZE = 512;  // the two translation tables at the head
constexpr uint32_t SWA_NAME_MAX = 10;              // longest item name

// Item types.
constexpr char SWA_GROUP = 'K';
constexpr char SWA_NUMBER = 'N';
constexpr char SWA_CHARS = 'C';
constexpr char SWA_BYTES = 'B';

// One item header as it stands in the file, decoded.
struct swa_header {
    uint8_t name_length;
    char name[SWA_NAME_MAX + 1];  // terminated
    char type;
    uint32_t offset;  // of the data, from the first header of the item's level
    uint32_t size;    // data bytes
    uint32_t count;   // child count of a group, 0 otherwise
};

void swa_encode_header(uint8_t *out, const swa_header &header);
void swa_decode_header(const uint8_t *in, swa_header &header);

// A level in storage: `count` headers at `base`, followed by their data, `size` bytes in all.
struct swa_level {
    const uint8_t *base;
    uint32_t size;
    uint32_t count;
};

// Checks every header of a level against the level's bytes: the header array fits, each
// name is 1-10 characters, the type is known, each item's data lies inside the level, a
// number is 4 bytes and a group's headers fit inside its data. Returns 1 when all hold.
int swa_level_valid(const swa_level &level);

// The header of item `index` of a checked level; for a group `child` receives its own level,
// for other types `child` holds the item's data (base, size, count 0).
void swa_level_item(const swa_level &level, uint32_t index, swa_header &header, swa_level &child);

// The position of the root level in a whole file: after the code-page block when byte 0 is 0,
// else at 0. Returns 0 when the file is too short to hold the root header, else 1; `level`
// is the root level (one header "SWA" of type 'K' expected; checked by swa_root_valid).
int swa_file_root(const uint8_t *file, uint64_t file_size, swa_level &level, int &has_codepages);
int swa_root_valid(const swa_level &root);

// Big-endian value of a 4-byte 'N' item's data.
int32_t swa_number_value(const uint8_t *data);

// In-storage item of the writer. Names are terminated texts of at most 10 characters; the
// data of 'C' and 'B' items is referenced, not owned; a group owns its children array,
// which is freed when the group is written (or by swa_free_items).
struct SwaItem {
    char name[SWA_NAME_MAX + 1];
    char type;
    const uint8_t *data;  // 'C' and 'B'
    SwaItem *children;    // 'K'
    uint32_t size;        // data size; a group's is set by swa_compute_sizes
    uint32_t count;       // 'K' child count; 'N' the value
};

// Makes `item` a group with n zeroed children and returns the children array.
SwaItem *swa_new_group(SwaItem *item, const char *name, uint32_t n);
void swa_set_number(SwaItem *item, const char *name, int32_t value);
void swa_set_binary(SwaItem *item, const char *name, const void *data, uint32_t size);
void swa_set_chars(SwaItem *item, const char *name, const void *data, uint32_t size);
void swa_set_string(SwaItem *item, const char *name, const char *text);

// 24 x count + the sizes of the items; sets every group's size on the way (depth first).
uint32_t swa_compute_sizes(SwaItem *items, uint32_t count);

// Receives the file's bytes in order; returns 0 when they were written, nonzero on failure.
using swa_sink = int (*)(void *context, const void *data, uint32_t size);

// Writes one level (headers, then the data of each item in order; groups recursively) and
// frees the children arrays of the groups written. Sizes must have been computed.
// Returns 0, or nonzero as soon as the sink fails (the rest of the tree is then freed).
int swa_write_items(SwaItem *items, uint32_t count, swa_sink sink, void *context);

// Frees the children arrays below the items (not the items array itself).
void swa_free_items(SwaItem *items, uint32_t count);

struct IoFile;
// A sink that writes through the traced file layer; the context is the IoFile.
int swa_io_sink(void *context, const void *data, uint32_t size);
