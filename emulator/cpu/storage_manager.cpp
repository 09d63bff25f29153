// Storage manager: GETMAIN and FREEMAIN over two regions with free lists, allocated areas chained
// by page and counted by subpool; page creation and removal; record pools; loading storage from
// a host file.
#include "emulator/cpu/storage_manager.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "emulator/cpu/break_watch.h"
#include "emulator/cpu/memory_objects.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/run_loop.h"
#include "runtime/mem.h"

// Hands out and takes back emulated storage, keeping the allocation records apart from the pages
// that hold the bytes. getmain_storage carves an area from a region's free list, or pushes the
// region's next_free upward, then chains it as allocated and has map_pages create its pages.
// freemain_storage and free_entire_subpool unchain areas and pass them to release_area, which
// merges free neighbours and unmaps pages that became wholly free. Records are named by index into
// chunks, so one record type serves the free lists, the page chains and the record pool.
// init_storage must run before the first request; reset_storage discards everything and runs it
// again.
storage_manager_state storage_manager;

// The two regions meet here: below covers 0 up to 16 MB, above covers 16 MB up to 2 GB.
// area_at_or_below takes its search floor from this value, and release_area picks the region with
// the matching literal 0x00FFFFFF, so the three have to change together.
static constexpr uint64_t REGION_LIMIT_BELOW = 0x01000000;
static constexpr uint64_t REGION_LIMIT_ABOVE = 0x80000000;

// The size is cut to 32 bits, so a request has to stay below 4 GB.
static void *host_alloc(size_t size) { return pvMemAlloc(uint32_t(size)); }

// ---- Pools.

static page_block *page_pool;

// Blocks are taken from the host 16 at a time and chained into the pool. Clearing the whole block
// at hand-out makes a new page read as zeros, with no flags, watch pieces or decoded code left
// from its previous use; next_free has to be read before that.
page_block *alloc_page_block() {
    if (!page_pool) {
        page_block *blocks = static_cast<page_block *>(host_alloc(16 * sizeof(page_block)));
        for (int i = 0; i < 16; i++) {
            blocks[i].next_free = page_pool;
            page_pool = &blocks[i];
        }
    }
    page_block *page = page_pool;
    page_pool = page->next_free;
    std::memset(static_cast<void *>(page), 0, sizeof *page);
    return page;
}

// The block goes back to the pool, not to the host, and keeps its old bytes until alloc_page_block
// clears it. The caller has to drop the table's pointer to it, as unmap_pages does by nulling the
// slot.
void free_page_block(page_block *page) {
    // The debug points and the decoded code are reached through pointers in the block, so they are
    // dropped while it still holds them; the clearing at reuse would lose them.
    if (page->breaks || page->watches) drop_page_debug_points(page);
    forget_instruction_page();
    drop_decoded_code(page);
    page->next_free = page_pool;
    page_pool = page;
}

// Takes a returned record first and otherwise the next unused index. After reset_storage the
// indexes start at 1 again while the chunks stay, so no chunk is allocated until the old ones are
// used up.
uint32_t alloc_area_element() {
    storage_manager_state &m = storage_manager;
    uint32_t index = m.area_pool;
    if (index != NO_AREA) {
        m.area_pool = area_record(index).next;
    } else {
        if (m.areas_used == 0) m.areas_used = 1;  // index 0 names no area
        // Every index below 2^32 names a record; 2^32 areas of 8 bytes exceed every region.
        if (m.areas_used == 0xFFFFFFFFu) fatal_error("Too many storage areas");
        index = m.areas_used++;
        uint32_t chunk = index >> AREA_CHUNK_SHIFT;
        if (chunk >= m.area_chunk_count) {
            // Only the array of chunk pointers may move here; the records stay where they are.
            // Callers depend on that: getmain_storage and freemain_storage hold a reference to one
            // record while new_area creates others.
            m.area_chunks = static_cast<storage_area **>(
                pvMemGrow(m.area_chunks, m.area_chunk_count * uint32_t(sizeof(storage_area *)),
                          (chunk + 1) * uint32_t(sizeof(storage_area *))));
            m.area_chunks[chunk] = static_cast<storage_area *>(host_alloc(sizeof(storage_area) << AREA_CHUNK_SHIFT));
            m.area_chunk_count = chunk + 1;
        }
    }
    // Resets whatever the pool or an earlier run left in the record, including the next link that
    // chained it in the pool.
    area_record(index) = storage_area{};
    return index;
}

// The record must already be out of its free list or page chain, because its next field becomes
// the pool link.
void free_area_element(uint32_t area) {
    area_record(area).next = storage_manager.area_pool;
    storage_manager.area_pool = area;
}

// ---- Pages.

// Slot of the page pointer for an address, growing the page array when create is set; null when
// the address lies in no segment.
static page_block **page_slot(uint64_t address, bool create) {
#if ARCH_LEVEL == 2
    if (address >= storage_limit) return nullptr;
    segment_table_entry &entry = segment_table[address >> 32];
    uint32_t index = uint32_t(address) >> 12;
    if (index >= entry.capacity) {
        if (!create) return nullptr;
        // Rounds up to a multiple of 512 pages, with at least 4608 pages (18 MB). Index 0x1234
        // (4660) gives 4608 + 512 = 5120 slots; the highest index, 0xFFFFF, gives 0x100000, the
        // whole 4 GB of the segment.
        uint32_t capacity = (index & ~511u) + 512;
        if (capacity < 4608) capacity = 4608;
        if (capacity > 0x100000) capacity = 0x100000;
        // The added slots are not set here, yet map_pages and find_page read them as null
        // pointers, so the grown part has to come back zeroed.
        entry.pages = static_cast<page_block **>(pvMemGrow(entry.pages, uint32_t(entry.capacity * sizeof(page_block *)),
                                                           uint32_t(capacity * sizeof(page_block *))));
        entry.capacity = capacity;
        entry.base = address & ~0xFFFFFFFFULL;
        // find_page compares an address with limit alone and never looks at capacity, so limit
        // must follow each growth or the new pages could not be found.
        entry.limit = entry.base + uint64_t(capacity) * PAGE_SIZE;
    }
    return &entry.pages[index];
#else
    uint32_t index = uint32_t(address >> 12);
    if (index >= page_table_capacity) {
        if (!create) return nullptr;
        uint32_t capacity = (index & ~511u) + 512;
        if (capacity < 4608) capacity = 4608;
        page_table =
            static_cast<page_block **>(pvMemGrow(page_table, uint32_t(page_table_capacity * sizeof(page_block *)),
                                                 uint32_t(capacity * sizeof(page_block *))));
        page_table_capacity = capacity;
        page_table_limit = addr_t(uint64_t(capacity) * PAGE_SIZE - 1) + 1;
    }
    return &page_table[index];
#endif
}

// Rounds outward, so a page touched by even one byte is created: address 0x10400 with length
// 0x1000 maps 0x10000 and 0x11000. Pages that exist are left as they are, contents included, so an
// area placed in a page already in use can hold old bytes, while a new page is zero.
void map_pages(uint64_t address, uint64_t length, uint8_t key, uint8_t subpool) {
    uint32_t flags = page_flags_for_key(key);
    uint64_t end = (address + length + PAGE_OFFSET_MASK) & ~uint64_t(PAGE_OFFSET_MASK);
    for (uint64_t at = address & ~uint64_t(PAGE_OFFSET_MASK); at < end; at += PAGE_SIZE) {
        page_block **slot = page_slot(at, true);
        if (!slot) {
            char text[80];
            std::snprintf(text, sizeof text, "No segment for page at %016" PRIX64, at);
            fatal_error(text);
        }
        page_block *page = *slot;
        if (page) {
            // The page-protection bit is left out of the comparison, so a page that differs only
            // there raises no warning. A real difference only warns: the existing page keeps its
            // own subpool, key and flags.
            if (page->subpool != subpool || ((page->key ^ key) & ~KEY_PAGE_PROTECTION)) {
                char *text = message_buffer(nullptr, 160);
                std::snprintf(text, 160,
                              "Page allocation (offset %08" PRIX64
                              ") has different subpool/key\n"
                              "     previous/new subpool=%u/%u key=%.2X/%.2X\n",
                              at, unsigned(page->subpool), unsigned(subpool), unsigned(page->key), unsigned(key));
                warning(text);
            }
            continue;
        }
        page = alloc_page_block();
        page->address = addr_t(at);
        page->key = key;
        page->flags = flags;
        page->subpool = subpool;
        *slot = page;
    }
}

// Rounds inward, the opposite of map_pages, so a page that only partly lies in the range survives
// for its other users: address 0x1800 with length 0x2000 removes just the page at 0x2000. A range
// without a whole page does nothing.
void unmap_pages(uint64_t address, uint64_t length) {
    uint64_t end = (address + length) & ~uint64_t(PAGE_OFFSET_MASK);
    uint64_t at = (address + PAGE_OFFSET_MASK) & ~uint64_t(PAGE_OFFSET_MASK);
    if (at == 0) at = PAGE_SIZE;  // low core stays
    for (; at < end; at += PAGE_SIZE) {
        page_block **slot = page_slot(at, false);
        if (slot && *slot) {
            free_page_block(*slot);
            *slot = nullptr;
        }
    }
}

// ---- Allocated areas: chained by the page of their first byte, counted by subpool.

// A record holds subpools 0-255 only: getmain_storage refuses any other before a record exists.
void add2subpool(const storage_area &area) {
    storage_manager_state &m = storage_manager;
    uint32_t page = area.address >> 12;
    // The first area of a subpool sets both bounds afresh, which discards the range left from an
    // earlier use of that subpool.
    if (m.subpool_areas[area.subpool]++ == 0) {
        m.subpool_first_page[area.subpool] = m.subpool_last_page[area.subpool] = page;
    } else {
        if (page < m.subpool_first_page[area.subpool]) m.subpool_first_page[area.subpool] = page;
        if (page > m.subpool_last_page[area.subpool]) m.subpool_last_page[area.subpool] = page;
    }
}

// The page bounds are not narrowed, so they may span more pages than the subpool still uses;
// free_entire_subpool needs them only to enclose every area.
void remove_from_subpool(const storage_area &area) { storage_manager.subpool_areas[area.subpool]--; }

// The chain head of the page that holds address, growing the page index when grow is set; null
// when the index does not reach that far.
static uint32_t *page_chain(uint32_t address, bool grow) {
    storage_manager_state &m = storage_manager;
    uint32_t page = address >> 12;
    if (page >= m.page_areas_capacity) {
        if (!grow) return nullptr;
        // Grows to a multiple of 1024 pages: page 5000 gives 5120 heads. New heads are read as
        // NO_AREA without being set here.
        uint32_t capacity = (page | 1023) + 1;
        m.page_areas = static_cast<uint32_t *>(pvMemGrow(
            m.page_areas, m.page_areas_capacity * uint32_t(sizeof(uint32_t)), capacity * uint32_t(sizeof(uint32_t))));
        m.page_areas_capacity = capacity;
    }
    return &m.page_areas[page];
}

// Takes an allocated area out of its page's chain and its subpool's count.
static void unlink_allocated(uint32_t area) {
    storage_area &record = area_record(area);
    // The area has to be in the chain: the count below drops whether or not the search finds it.
    // The head exists, since chaining the area grew the index far enough.
    for (uint32_t *at = page_chain(record.address, false); *at != NO_AREA; at = &area_record(*at).next)
        if (*at == area) {
            *at = record.next;
            break;
        }
    record.next = NO_AREA;
    remove_from_subpool(record);
}

// The allocated area with the highest start at or below address, searched back page by page to
// the start of the address's region (no area crosses a region's start).
static uint32_t area_at_or_below(uint32_t address) {
    const storage_manager_state &m = storage_manager;
    uint32_t floor = address >= REGION_LIMIT_BELOW ? uint32_t(REGION_LIMIT_BELOW >> 12) : 0;
    if (m.page_areas_capacity == 0) return NO_AREA;
    uint32_t page = address >> 12;
    // No allocated area starts beyond the index, so the search may begin at its last page.
    if (page >= m.page_areas_capacity) page = m.page_areas_capacity - 1;
    for (; page >= floor; page--) {
        uint32_t best = NO_AREA;
        for (uint32_t a = m.page_areas[page]; a != NO_AREA; a = area_record(a).next)
            if (area_record(a).address <= address &&
                (best == NO_AREA || area_record(a).address > area_record(best).address))
                best = a;
        // The test for page 0 ends the loop before the unsigned counter would wrap. Within one
        // page the chain is in no address order, so the whole chain is compared before the best
        // one is returned.
        if (best != NO_AREA || page == 0) return best;
    }
    return NO_AREA;
}

// Mode 0 chains the given record by its own address, counts it in its subpool and ignores address
// and length. The other modes look for the area that holds the range and return NO_AREA when there
// is none; mode 1 also takes it out of its chain, mode 2 leaves it there.
uint32_t find_allocated_area(uint32_t area, uint32_t address, uint64_t length, int mode) {
    if (mode == 0) {
        storage_area &record = area_record(area);
        uint32_t *head = page_chain(record.address, true);
        record.next = *head;
        *head = area;
        add2subpool(record);
        return area;
    }
    uint32_t found = NO_AREA;
    // An area that starts exactly at the address is found in one chain. Only when that fails does
    // the page-by-page search run, for an address inside an area. A length of 0 matches whatever
    // the area's size.
    if (uint32_t *head = page_chain(address, false))
        for (uint32_t a = *head; a != NO_AREA && found == NO_AREA; a = area_record(a).next)
            if (area_record(a).address == address && area_record(a).length >= length) found = a;
    if (found == NO_AREA) {
        uint32_t below = area_at_or_below(address);
        if (below == NO_AREA) return NO_AREA;
        uint64_t start = area_record(below).address, end = start + area_record(below).length;
        if (!(start <= address && address < end && address + length <= end)) return NO_AREA;
        found = below;
    }
    if (mode == 1) unlink_allocated(found);
    return found;
}

// ---- Free lists: singly linked in address order; the caller passes the area before (NO_AREA
// at the head).

static void free_list_insert_after(storage_region &region, uint32_t after, uint32_t area) {
    // Binding the link by reference treats the head and a middle position alike. In an empty list
    // both after and free_tail are NO_AREA, so the tail test below also sets the tail for the
    // first entry.
    uint32_t &link = after != NO_AREA ? area_record(after).next : region.free_head;
    area_record(area).next = link;
    link = area;
    if (after == region.free_tail) region.free_tail = area;
}

static void free_list_remove(storage_region &region, uint32_t before, uint32_t area) {
    uint32_t &link = before != NO_AREA ? area_record(before).next : region.free_head;
    link = area_record(area).next;
    // When the last entry goes, the tail moves back to the one before, or to NO_AREA when the list
    // is now empty. A wrong before would cut the chain, as nothing checks it.
    if (region.free_tail == area) region.free_tail = before;
    area_record(area).next = NO_AREA;
}

static uint32_t new_area(uint64_t address, uint64_t length, uint32_t key, uint32_t subpool) {
    uint32_t area = alloc_area_element();
    storage_area &record = area_record(area);
    record.address = uint32_t(address);
    record.length = uint32_t(length);
    record.key = uint8_t(key);
    record.subpool = uint8_t(subpool);
    return area;
}

// ---- GETMAIN and FREEMAIN.

int getmain_storage(uint32_t above, uint32_t alignment, uint64_t length, uint32_t key, uint32_t subpool,
                    uint32_t *address) {
    // The rounding below works with a mask, which is only valid for an alignment that is a power
    // of two.
    if (subpool > 255 || length == 0 || alignment == 0 || (alignment & (alignment - 1))) return 0;
    // Bit 0 is dropped, so keys that differ only there share free areas, and no page created here
    // gets key 1, the value get_storage_key returns for no page.
    key &= 0xFEu;
    const uint64_t align_mask = uint64_t(alignment) - 1;
    storage_region *region = above ? &storage_manager.above : &storage_manager.below;
    for (;;) {
        // First fit in address order, matching key and subpool exactly. The list is singly linked,
        // so the walk also notes the entry before the tail; that is needed only when nothing fits,
        // and then the walk has reached the tail.
        uint32_t fit = NO_AREA, fit_before = NO_AREA, before = NO_AREA, tail_before = NO_AREA;
        uint64_t pad = 0;
        for (uint32_t f = region->free_head; f != NO_AREA; before = f, f = area_record(f).next) {
            const storage_area &r = area_record(f);
            // Bytes lost to reach the alignment: a free area at 0x5008 with alignment 0x1000 gives
            // 0x6000 - 0x5008 = 0xFF8, and the area must hold those as well as the length.
            uint64_t p = ((r.address + align_mask) & ~align_mask) - r.address;
            if (r.key == key && r.subpool == subpool && r.length >= length + p) {
                fit = f;
                fit_before = before;
                pad = p;
                break;
            }
            if (f == region->free_tail) tail_before = before;
        }
        if (fit == NO_AREA) {
            uint64_t next = region->next_free;
            uint32_t tail = region->free_tail;
            // A tail that ends exactly at next_free can be extended, which avoids stranding its
            // bytes. Tail 0x5800 with length 0x800, next_free 0x6000 and a request of 0x1000 on 8:
            // end becomes 0x7000, the tail grows to 0x1800, the request gets 0x5800 and 0x800
            // bytes from 0x6800 stay free.
            bool joined = tail != NO_AREA && area_record(tail).key == key && area_record(tail).subpool == subpool &&
                          uint64_t(area_record(tail).address) + area_record(tail).length == next;
            uint64_t start = joined ? area_record(tail).address : next;
            uint64_t end =
                (length + ((start + align_mask) & ~align_mask) + PAGE_OFFSET_MASK) & ~uint64_t(PAGE_OFFSET_MASK);
            // The end is a page boundary and must stay below the limit, so the last page of a
            // region is never handed out and no area reaches into the next region.
            if (end < region->limit) {
                if (joined) {
                    area_record(tail).length = uint32_t(end - area_record(tail).address);
                    fit = tail;
                    fit_before = tail_before;
                } else {
                    fit_before = tail;
                    fit = new_area(next, end - next, key, subpool);
                    free_list_insert_after(*region, tail, fit);
                }
                // Stays on a page boundary, and a tail is extended only for the same key and
                // subpool, so the areas of one page all share both.
                region->next_free = end;
                pad = ((area_record(fit).address + align_mask) & ~align_mask) - area_record(fit).address;
            } else if (region == &storage_manager.above) {
                // A request for above falls back to below and searches again from its free list; a
                // request for below never moves up.
                region = &storage_manager.below;
                continue;
            } else {
                return 0;
            }
        }
        // Carve the fit: a pad area before it and the rest after it stay free in its place.
        uint32_t place = fit_before;
        // The record itself becomes the allocated area. Its place in the list is taken by up to
        // two new records, inserted in address order: the pad first, then the rest after it.
        free_list_remove(*region, fit_before, fit);
        storage_area &carved = area_record(fit);
        if (pad) {
            uint32_t pad_area = new_area(carved.address, pad, key, subpool);
            free_list_insert_after(*region, place, pad_area);
            place = pad_area;
            carved.address += uint32_t(pad);
            carved.length -= uint32_t(pad);
        }
        if (carved.length > length) {
            uint32_t rest = new_area(uint64_t(carved.address) + length, carved.length - length, key, subpool);
            free_list_insert_after(*region, place, rest);
        }
        carved.length = uint32_t(length);
        // Chained only now, since the chain is chosen by the final address, after the pad has
        // moved it.
        find_allocated_area(fit, 0, 0, 0);
        map_pages(carved.address, length, uint8_t(key), uint8_t(subpool));
        *address = carved.address;
        return 1;
    }
}

// Returns the allocated area (already out of its chain) to its region's free list, merged with
// free neighbours of the same key and subpool, and drops the pages that became wholly free.
static void release_area(uint32_t area) {
    storage_area &record = area_record(area);
    // Must agree with the limits the regions were given, or the area would join the wrong free
    // list.
    storage_region &region = record.address > 0x00FFFFFF ? storage_manager.above : storage_manager.below;
    uint32_t p = NO_AREA;
    for (uint32_t f = region.free_head; f != NO_AREA && area_record(f).address <= record.address;
         f = area_record(f).next)
        p = f;
    // p is the last free area at or before the record and q the one after it; these are the only
    // two that can touch it, as the list is in address order.
    uint32_t q = p != NO_AREA ? area_record(p).next : region.free_head;
    if (q != NO_AREA && uint64_t(record.address) + record.length == area_record(q).address &&
        area_record(q).key == record.key && area_record(q).subpool == record.subpool) {
        // The following neighbour is absorbed first, so that a merge with the previous one below
        // takes in all three at once.
        record.length += area_record(q).length;
        free_list_remove(region, p, q);
        free_area_element(q);
    }
    if (p != NO_AREA) {
        storage_area &previous = area_record(p);
        if (uint64_t(previous.address) + previous.length == record.address && previous.key == record.key &&
            previous.subpool == record.subpool) {
            previous.length += record.length;
            // Covers the whole merged area, because a page shared by two pieces becomes free only
            // with the second. With 0x1000-0x17FF already free and 0x1800-0x1FFF freed now,
            // neither piece holds a whole page, but together they release the one at 0x1000. Pages
            // removed earlier are skipped.
            unmap_pages(previous.address, previous.length);
            free_area_element(area);
            return;
        }
    }
    unmap_pages(record.address, record.length);
    free_list_insert_after(region, p, area);
}

// Frees all or part of one allocated area; a length of 0 means from the address to the area's end.
// Returns 0, with nothing changed, when no single area holds the range or the subpool differs.
int freemain_storage(uint32_t address, uint64_t length, uint32_t subpool) {
    if (length > 0x100000000ULL) return 0;
    // Mode 2 leaves the area chained, so a refusal by the tests below needs no undoing.
    uint32_t area = find_allocated_area(NO_AREA, address, length, 2);
    if (area == NO_AREA) return 0;
    storage_area &record = area_record(area);
    uint64_t area_end = uint64_t(record.address) + record.length;
    if (record.subpool != subpool || address < record.address || uint64_t(address) + length > area_end) return 0;
    if (length == 0) length = area_end - address;
    if (length == 0) return 0;
    unlink_allocated(area);
    // The parts before and after the range go back as allocated areas with records of their own,
    // and the old record shrinks to the middle. Freeing 0x200 bytes at 0x10400 in an area at
    // 0x10000 of 0x1000 leaves 0x10000 with 0x400 and 0x10600 with 0xA00.
    if (address > record.address)
        find_allocated_area(new_area(record.address, address - record.address, record.key, record.subpool), 0, 0, 0);
    if (uint64_t(address) + length < area_end)
        find_allocated_area(
            new_area(uint64_t(address) + length, area_end - (address + length), record.key, record.subpool), 0, 0, 0);
    record.address = address;
    record.length = uint32_t(length);
    release_area(area);
    return 1;
}

int free_entire_subpool(uint32_t subpool) {
    if (subpool > 255) {
        warning("Invalid subpool ID to free_entire_subpool()");
        return 0;
    }
    storage_manager_state &m = storage_manager;
    // The walk ends as soon as the count reaches 0, so an unused subpool costs nothing and still
    // returns 1.
    for (uint32_t page = m.subpool_first_page[subpool];
         m.subpool_areas[subpool] != 0 && page <= m.subpool_last_page[subpool]; page++) {
        // The pointer to the link stays valid across release_area, which changes free lists and
        // pages but no page chain. After a removal it already refers to the next entry, so it
        // advances only past areas of other subpools.
        for (uint32_t *at = &m.page_areas[page]; *at != NO_AREA;) {
            uint32_t area = *at;
            if (area_record(area).subpool != subpool) {
                at = &area_record(area).next;
                continue;
            }
            *at = area_record(area).next;
            area_record(area).next = NO_AREA;
            remove_from_subpool(area_record(area));
            release_area(area);
        }
    }
    return 1;
}

// ---- Start-up and reset.

void init_storage() {
#if ARCH_LEVEL == 2
    if (!segment_table) {
        segment_table = static_cast<segment_table_entry *>(host_alloc(sizeof(segment_table_entry)));
        segment_table_entries = 1;
        storage_limit = 0x100000000ULL;
    }
    init_memory_objects();
#endif
    // A limit of 0 marks regions not yet set up, so a repeated call leaves existing allocations
    // alone.
    if (storage_manager.below.limit == 0) {
        storage_manager.below.next_free = 0;
        storage_manager.below.limit = REGION_LIMIT_BELOW;
        storage_manager.above.next_free = REGION_LIMIT_BELOW;
        storage_manager.above.limit = REGION_LIMIT_ABOVE;
    }
}

// Returns storage to its start-up state: the page arrays and the segment table go too, so that
// table sizes and limits grown earlier do not carry over.
void reset_storage() {
#if ARCH_LEVEL == 2
    for (uint32_t s = 0; s < segment_table_entries; s++) {
        segment_table_entry &entry = segment_table[s];
        // Page blocks go back to their pool before the array that names them is freed.
        for (uint32_t i = 0; i < entry.capacity; i++)
            if (entry.pages[i]) free_page_block(entry.pages[i]);
        vMemFree(entry.pages);
    }
    vMemFree(segment_table);
    segment_table = nullptr;
    segment_table_entries = 0;
    storage_limit = 0;
#else
    for (uint32_t i = 0; i < page_table_capacity; i++)
        if (page_table[i]) free_page_block(page_table[i]);
    vMemFree(page_table);
    page_table = nullptr;
    page_table_capacity = 0;
    page_table_limit = 0;
#endif
    forget_instruction_page();
    // Every area record goes back to the table for reuse; the table itself is kept.
    storage_area **chunks = storage_manager.area_chunks;
    // The chunk pointers and their count are saved across the reset below, which would otherwise
    // lose the chunks. The record pool and the used count do start again from nothing.
    uint32_t chunk_count = storage_manager.area_chunk_count;
    vMemFree(storage_manager.page_areas);
    storage_manager = storage_manager_state{};
    storage_manager.area_chunks = chunks;
    storage_manager.area_chunk_count = chunk_count;
    init_storage();
}

// ---- Loading from a host file.

int load_storage_from_file(FILE *stream, uint64_t offset, uint64_t address, uint64_t fill_length, uint64_t read_length,
                           uint8_t fill_byte) {
    // Writes straight into the pages, past keys and protection, and refuses the first two pages.
    // The fill comes first and the file's bytes follow directly after it. The pages must already
    // exist: a missing one returns 0 and leaves earlier pieces written.
    if (address < 8192) return 0;
    while (fill_length > 0) {
        page_block *page = find_page(addr_t(address));
        if (!page) return 0;
        uint32_t at = uint32_t(address & PAGE_OFFSET_MASK);
        // Each piece ends at the page end or with the length: 0x300 bytes at 0x5F00 go as 0x100
        // and then 0x200.
        uint32_t piece = uint32_t(PAGE_SIZE - at < fill_length ? PAGE_SIZE - at : fill_length);
        std::memset(page->data + at, fill_byte, piece);
        // The store routines are bypassed, so decoded instructions and watch pieces have to be
        // told of the change here.
        note_code_store(page, at, piece);
        if (page->watches) note_watched_store(page, at, piece);
        address += piece;
        fill_length -= piece;
    }
    if (read_length == 0) return 1;
    if (fseeko(stream, off_t(offset), SEEK_SET) != 0) return 0;
    while (read_length > 0) {
        page_block *page = find_page(addr_t(address));
        if (!page) return 0;
        uint32_t at = uint32_t(address & PAGE_OFFSET_MASK);
        uint32_t piece = uint32_t(PAGE_SIZE - at < read_length ? PAGE_SIZE - at : read_length);
        size_t read = std::fread(page->data + at, 1, piece, stream);
        // Comes before the test for a short read, since even a partial read may have overwritten
        // bytes that were already decoded.
        note_code_store(page, at, piece);
        if (read != piece) return 0;
        if (page->watches) note_watched_store(page, at, piece);
        address += piece;
        read_length -= piece;
    }
    return 1;
}
