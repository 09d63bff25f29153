// Storage manager: the two GETMAIN regions (below 16 MB and 16 MB-2 GB), per-region free lists,
// subpool lists, the hash of allocated areas, page creation and removal, and loading storage
// from a host file. Only these routines (and the memory-object routines) create and drop pages;
// every dropped page goes back through free_page_block (the run loop forgets its cached page there).
#pragma once
#include <cstdint>
#include <cstdio>

#include "emulator/cpu/arch.h"
#include "emulator/cpu/storage.h"

// An element of the free lists and the allocated lists.
struct storage_area {
    storage_area *next, *prev;                        // free-list links
    storage_area *next_in_subpool, *prev_in_subpool;  // subpool's allocated list
    uint32_t address;
    uint32_t length;
    uint32_t subpool;  // 0-255
    uint32_t key;      // storage_key_byte with bit 0 cleared
};

struct area_hash_link {
    area_hash_link *next_in_bucket;
    area_hash_link *next, *prev;  // list of all allocated areas
    storage_area *area;
};

constexpr uint32_t AREA_HASH_BUCKETS = 1023;

// One GETMAIN region.
struct storage_region {
    uint64_t next_free;                   // high-water mark: nothing at or above it was handed out
    uint64_t limit;                       // an area never ends at or beyond it
    storage_area *free_head, *free_tail;  // free areas in ascending address order
};

struct storage_manager_state {
    storage_region below;  // 0 .. 16 MB
    storage_region above;  // 16 MB .. 2 GB
    storage_area *subpool_heads[256];
    area_hash_link *hash[AREA_HASH_BUCKETS];
    area_hash_link *allocated_head;
};
extern storage_manager_state storage_manager;

// GETMAIN. above 1 asks for the region above 16 MB (falling back to below). alignment a power of
// two (8 or 4096 in practice); key a storage_key_byte; subpool 0-255. Returns 1 with *address
// set (0 is a valid address), or 0 when nothing could be obtained (nothing is changed then).
int getmain_storage(uint32_t above, uint32_t alignment, uint64_t length, uint32_t key, uint32_t subpool,
                    uint32_t *address);
// FREEMAIN: 1 done, 0 not allocated or another subpool. Length 0: to the end of the area.
int freemain_storage(uint32_t address, uint64_t length, uint32_t subpool);
int free_entire_subpool(uint32_t subpool);
void add2subpool(storage_area *area);
void remove_from_subpool(storage_area *area);
// mode 0 insert, 1 find and remove, 2 find.
storage_area *find_allocated_area(storage_area *area, int mode);

// Create the missing pages of a range (existing pages stay; a differing subpool or key is warned
// about) and drop the pages wholly inside a range. Page 0 (low core) is never dropped.
void map_pages(uint64_t address, uint64_t length, uint8_t key, uint8_t subpool);
void unmap_pages(uint64_t address, uint64_t length);

// Record pools; blocks go back to per-type free lists and are reused.
page_block *alloc_page_block();  // cleared
void free_page_block(page_block *page);
storage_area *alloc_area_element();
void free_area_element(storage_area *area);
area_hash_link *alloc_hash_link();
void free_hash_link(area_hash_link *link);

// Creates the segment table (level 2). Called once before any GETMAIN.
void init_storage();
// Drops every page and area and empties the regions (a fresh machine; used by tests).
void reset_storage();

// Fill fill_length bytes at address with fill_byte, then read read_length bytes from the stream
// at file offset into the storage that follows. 1 done, 0 failed (address below 8192, missing
// page, seek failure or short read).
int load_storage_from_file(FILE *stream, uint64_t offset, uint64_t address, uint64_t fill_length, uint64_t read_length,
                           uint8_t fill_byte);
