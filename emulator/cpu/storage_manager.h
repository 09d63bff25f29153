// Storage manager: the two GETMAIN regions (below 16 MB and 16 MB-2 GB), per-region free lists,
// the allocated areas chained by the page they start in, subpool counts, page creation and
// removal, and loading storage from a host file. Only these routines (and the memory-object
// routines) create and drop pages; every dropped page goes back through free_page_block (the run
// loop forgets its cached page there).
#pragma once
#include <cstdint>
#include <cstdio>

#include "emulator/cpu/arch.h"
#include "emulator/cpu/storage.h"

// An area of a free list or an allocated area: 16 host bytes, whatever the number of areas, so
// that the bookkeeping of even 8-byte areas stays in proportion to the storage they describe.
// Areas live in a table and are named by their index (0 names none); a record never moves.
struct storage_area {
    uint32_t address;
    uint32_t length;
    uint32_t next;    // free: the next free area of the region (address order); allocated: the next
                      // allocated area that starts in the same page
    uint8_t subpool;  // 0-255
    uint8_t key;      // storage_key_byte with bit 0 cleared
    uint16_t unused;
};

constexpr uint32_t NO_AREA = 0;
constexpr uint32_t AREA_CHUNK_SHIFT = 16;  // the table grows by 65536 records (1 MB) at a time
constexpr uint32_t AREA_CHUNK_MASK = (1u << AREA_CHUNK_SHIFT) - 1;

// One GETMAIN region.
struct storage_region {
    uint64_t next_free;             // high-water mark: nothing at or above it was handed out
    uint64_t limit;                 // an area never ends at or beyond it
    uint32_t free_head, free_tail;  // free areas in ascending address order
};

struct storage_manager_state {
    storage_region below;         // 0 .. 16 MB
    storage_region above;         // 16 MB .. 2 GB
    uint32_t subpool_areas[256];  // allocated areas of each subpool
    // The pages the subpool's areas start in lie within [first, last] (kept while it has areas).
    uint32_t subpool_first_page[256], subpool_last_page[256];
    // Allocated areas by the page of their first byte: page_areas[address >> 12] heads the chain.
    uint32_t *page_areas;
    uint32_t page_areas_capacity;  // pages covered by page_areas
    storage_area **area_chunks;    // the area table, in chunks of 1 << AREA_CHUNK_SHIFT records
    uint32_t area_chunk_count;
    uint32_t areas_used;  // records handed out so far (index 0 is never used)
    uint32_t area_pool;   // released records, chained through next
};
extern storage_manager_state storage_manager;

inline storage_area &area_record(uint32_t index) {
    return storage_manager.area_chunks[index >> AREA_CHUNK_SHIFT][index & AREA_CHUNK_MASK];
}

// GETMAIN. above 1 asks for the region above 16 MB (falling back to below). alignment a power of
// two (8 or 4096 in practice); key a storage_key_byte; subpool 0-255. Returns 1 with *address
// set (0 is a valid address), or 0 when nothing could be obtained (nothing is changed then).
int getmain_storage(uint32_t above, uint32_t alignment, uint64_t length, uint32_t key, uint32_t subpool,
                    uint32_t *address);
// FREEMAIN: 1 done, 0 not allocated or another subpool. Length 0: to the end of the area.
int freemain_storage(uint32_t address, uint64_t length, uint32_t subpool);
int free_entire_subpool(uint32_t subpool);
// Counts an area in or out of its subpool.
void add2subpool(const storage_area &area);
void remove_from_subpool(const storage_area &area);
// mode 0 inserts the area (by index) and returns it; modes 1 (find and remove) and 2 (find) look
// for the allocated area that starts at address with at least length bytes, else the one that
// holds [address, address + length); NO_AREA when there is none.
uint32_t find_allocated_area(uint32_t area, uint32_t address, uint64_t length, int mode);
// Calls visit for every allocated area of the subpool (in no particular order).
template <typename Visit>
void for_each_subpool_area(uint32_t subpool, Visit visit) {
    if (subpool > 255 || storage_manager.subpool_areas[subpool] == 0) return;
    for (uint32_t page = storage_manager.subpool_first_page[subpool];
         page <= storage_manager.subpool_last_page[subpool]; page++)
        for (uint32_t a = storage_manager.page_areas[page]; a != NO_AREA; a = area_record(a).next)
            if (area_record(a).subpool == subpool) visit(area_record(a));
}

// Create the missing pages of a range (existing pages stay; a differing subpool or key is warned
// about) and drop the pages wholly inside a range. Page 0 (low core) is never dropped.
void map_pages(uint64_t address, uint64_t length, uint8_t key, uint8_t subpool);
void unmap_pages(uint64_t address, uint64_t length);

// Record pools; blocks go back to per-type free lists and are reused.
page_block *alloc_page_block();  // cleared
void free_page_block(page_block *page);
uint32_t alloc_area_element();  // cleared record
void free_area_element(uint32_t area);

// Creates the segment table (level 2). Called once before any GETMAIN.
void init_storage();
// Drops every page and area and empties the regions (a fresh machine; used by tests).
void reset_storage();

// Fill fill_length bytes at address with fill_byte, then read read_length bytes from the stream
// at file offset into the storage that follows. 1 done, 0 failed (address below 8192, missing
// page, seek failure or short read).
int load_storage_from_file(FILE *stream, uint64_t offset, uint64_t address, uint64_t fill_length, uint64_t read_length,
                           uint8_t fill_byte);
