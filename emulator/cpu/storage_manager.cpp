// Storage manager: GETMAIN and FREEMAIN over two regions with free lists, subpool lists and a hash
// of allocated areas; page creation and removal; record pools; loading storage from a host file.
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

storage_manager_state storage_manager;

static constexpr uint64_t REGION_LIMIT_BELOW = 0x01000000;
static constexpr uint64_t REGION_LIMIT_ABOVE = 0x80000000;

static void *host_alloc(size_t size) { return pvMemAlloc(uint32_t(size)); }

// ---- Pools.

static page_block *page_pool;
static storage_area *area_pool;
static area_hash_link *link_pool;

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

void free_page_block(page_block *page) {
    forget_instruction_page();
    drop_decoded_code(page);
    page->next_free = page_pool;
    page_pool = page;
}

storage_area *alloc_area_element() {
    if (!area_pool) {
        storage_area *areas = static_cast<storage_area *>(host_alloc(64 * sizeof(storage_area)));
        for (int i = 0; i < 64; i++) {
            areas[i].next = area_pool;
            area_pool = &areas[i];
        }
    }
    storage_area *area = area_pool;
    area_pool = area->next;
    *area = storage_area{};
    return area;
}

void free_area_element(storage_area *area) {
    area->next = area_pool;
    area_pool = area;
}

area_hash_link *alloc_hash_link() {
    if (!link_pool) {
        area_hash_link *links = static_cast<area_hash_link *>(host_alloc(64 * sizeof(area_hash_link)));
        for (int i = 0; i < 64; i++) {
            links[i].next = link_pool;
            link_pool = &links[i];
        }
    }
    area_hash_link *link = link_pool;
    link_pool = link->next;
    *link = area_hash_link{};
    return link;
}

void free_hash_link(area_hash_link *link) {
    link->next = link_pool;
    link_pool = link;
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
        uint32_t capacity = (index & ~511u) + 512;
        if (capacity < 4608) capacity = 4608;
        if (capacity > 0x100000) capacity = 0x100000;
        entry.pages = static_cast<page_block **>(pvMemGrow(entry.pages, uint32_t(entry.capacity * sizeof(page_block *)),
                                                           uint32_t(capacity * sizeof(page_block *))));
        entry.capacity = capacity;
        entry.base = address & ~0xFFFFFFFFULL;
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

// ---- Allocated areas: hash, list of all, subpool lists.

void add2subpool(storage_area *area) {
    if (area->subpool > 255) fatal_error("Invalid subpool ID to add2subpool()");
    storage_area *&head = storage_manager.subpool_heads[area->subpool];
    area->prev_in_subpool = nullptr;
    area->next_in_subpool = head;
    if (head) head->prev_in_subpool = area;
    head = area;
}

void remove_from_subpool(storage_area *area) {
    if (area->subpool > 255) fatal_error("Invalid subpool ID to remove_from_subpool()");
    if (area->prev_in_subpool)
        area->prev_in_subpool->next_in_subpool = area->next_in_subpool;
    else
        storage_manager.subpool_heads[area->subpool] = area->next_in_subpool;
    if (area->next_in_subpool) area->next_in_subpool->prev_in_subpool = area->prev_in_subpool;
    area->next_in_subpool = area->prev_in_subpool = nullptr;
}

static uint32_t bucket_of(uint32_t address) { return (address >> 3) % AREA_HASH_BUCKETS; }

static area_hash_link **find_in_bucket(uint32_t address, uint64_t length) {
    for (area_hash_link **at = &storage_manager.hash[bucket_of(address)]; *at; at = &(*at)->next_in_bucket)
        if ((*at)->area->address == address && (*at)->area->length >= length) return at;
    return nullptr;
}

storage_area *find_allocated_area(storage_area *area, int mode) {
    if (mode == 0) {
        area_hash_link *link = alloc_hash_link();
        link->area = area;
        area_hash_link *&bucket = storage_manager.hash[bucket_of(area->address)];
        link->next_in_bucket = bucket;
        bucket = link;
        link->prev = nullptr;
        link->next = storage_manager.allocated_head;
        if (link->next) link->next->prev = link;
        storage_manager.allocated_head = link;
        add2subpool(area);
        return area;
    }
    area_hash_link **at = find_in_bucket(area->address, area->length);
    if (!at) {
        uint64_t start = area->address, end = start + area->length;
        for (area_hash_link *link = storage_manager.allocated_head; link; link = link->next) {
            uint64_t a = link->area->address, e = a + link->area->length;
            if (a <= start && start < e && end <= e) {
                at = find_in_bucket(link->area->address, link->area->length);
                break;
            }
        }
        if (!at) return nullptr;
    }
    area_hash_link *link = *at;
    storage_area *found = link->area;
    if (mode == 1) {
        *at = link->next_in_bucket;
        if (link->prev)
            link->prev->next = link->next;
        else
            storage_manager.allocated_head = link->next;
        if (link->next) link->next->prev = link->prev;
        remove_from_subpool(found);
        free_hash_link(link);
    }
    return found;
}

// ---- Free lists.

static void free_list_insert_after(storage_region &region, storage_area *after, storage_area *area) {
    area->prev = after;
    area->next = after ? after->next : region.free_head;
    if (area->next)
        area->next->prev = area;
    else
        region.free_tail = area;
    if (after)
        after->next = area;
    else
        region.free_head = area;
}

static void free_list_remove(storage_region &region, storage_area *area) {
    if (area->prev)
        area->prev->next = area->next;
    else
        region.free_head = area->next;
    if (area->next)
        area->next->prev = area->prev;
    else
        region.free_tail = area->prev;
    area->next = area->prev = nullptr;
}

static storage_area *new_area(uint64_t address, uint64_t length, uint32_t key, uint32_t subpool) {
    storage_area *area = alloc_area_element();
    area->address = uint32_t(address);
    area->length = uint32_t(length);
    area->key = key;
    area->subpool = subpool;
    return area;
}

// ---- GETMAIN and FREEMAIN.

int getmain_storage(uint32_t above, uint32_t alignment, uint64_t length, uint32_t key, uint32_t subpool,
                    uint32_t *address) {
    if (subpool > 255 || length == 0 || alignment == 0 || (alignment & (alignment - 1))) return 0;
    key &= ~1u;
    const uint64_t align_mask = uint64_t(alignment) - 1;
    storage_region *region = above ? &storage_manager.above : &storage_manager.below;
    for (;;) {
        storage_area *fit = nullptr;
        uint64_t pad = 0;
        for (storage_area *f = region->free_head; f; f = f->next) {
            uint64_t p = ((f->address + align_mask) & ~align_mask) - f->address;
            if (f->key == key && f->subpool == subpool && f->length >= length + p) {
                fit = f;
                pad = p;
                break;
            }
        }
        if (!fit) {
            uint64_t next = region->next_free;
            storage_area *tail = region->free_tail;
            bool joined =
                tail && tail->key == key && tail->subpool == subpool && uint64_t(tail->address) + tail->length == next;
            uint64_t start = joined ? tail->address : next;
            uint64_t end =
                (length + ((start + align_mask) & ~align_mask) + PAGE_OFFSET_MASK) & ~uint64_t(PAGE_OFFSET_MASK);
            if (end < region->limit) {
                if (joined) {
                    tail->length = uint32_t(end - tail->address);
                    fit = tail;
                } else {
                    fit = new_area(next, end - next, key, subpool);
                    free_list_insert_after(*region, region->free_tail, fit);
                }
                region->next_free = end;
                pad = ((fit->address + align_mask) & ~align_mask) - fit->address;
            } else if (region == &storage_manager.above) {
                region = &storage_manager.below;
                continue;
            } else {
                return 0;
            }
        }
        // Carve the fit: a pad area before it and the rest after it stay free in its place.
        storage_area *place = fit->prev;
        free_list_remove(*region, fit);
        if (pad) {
            storage_area *pad_area = new_area(fit->address, pad, key, subpool);
            free_list_insert_after(*region, place, pad_area);
            place = pad_area;
            fit->address += uint32_t(pad);
            fit->length -= uint32_t(pad);
        }
        if (fit->length > length) {
            storage_area *rest = new_area(uint64_t(fit->address) + length, fit->length - length, key, subpool);
            free_list_insert_after(*region, place, rest);
        }
        fit->length = uint32_t(length);
        find_allocated_area(fit, 0);
        map_pages(fit->address, length, uint8_t(key), uint8_t(subpool));
        *address = fit->address;
        return 1;
    }
}

int freemain_storage(uint32_t address, uint64_t length, uint32_t subpool) {
    storage_area probe{};
    probe.address = address;
    probe.length = uint32_t(length > 0xFFFFFFFFu ? 0xFFFFFFFFu : length);
    if (length > 0x100000000ULL) return 0;
    storage_area *area = find_allocated_area(&probe, 1);
    if (!area) return 0;
    uint64_t area_end = uint64_t(area->address) + area->length;
    if (area->subpool != subpool || address < area->address || uint64_t(address) + length > area_end) {
        find_allocated_area(area, 0);
        return 0;
    }
    if (length == 0) length = area_end - address;
    if (length == 0) {
        find_allocated_area(area, 0);
        return 0;
    }
    if (address > area->address)
        find_allocated_area(new_area(area->address, address - area->address, area->key, area->subpool), 0);
    if (uint64_t(address) + length < area_end)
        find_allocated_area(
            new_area(uint64_t(address) + length, area_end - (address + length), area->key, area->subpool), 0);
    area->address = address;
    area->length = uint32_t(length);

    storage_region &region = address > 0x00FFFFFF ? storage_manager.above : storage_manager.below;
    storage_area *p = nullptr;
    for (storage_area *f = region.free_head; f && f->address <= area->address; f = f->next) p = f;
    storage_area *q = p ? p->next : region.free_head;
    if (q && uint64_t(area->address) + area->length == q->address && q->key == area->key &&
        q->subpool == area->subpool) {
        area->length += q->length;
        free_list_remove(region, q);
        free_area_element(q);
    }
    if (p && uint64_t(p->address) + p->length == area->address && p->key == area->key && p->subpool == area->subpool) {
        p->length += area->length;
        unmap_pages(p->address, p->length);
        free_area_element(area);
        return 1;
    }
    unmap_pages(area->address, area->length);
    free_list_insert_after(region, p, area);
    return 1;
}

int free_entire_subpool(uint32_t subpool) {
    if (subpool > 255) {
        warning("Invalid subpool ID to free_entire_subpool()");
        return 0;
    }
    storage_area *area = storage_manager.subpool_heads[subpool];
    while (area) {
        storage_area *next = area->next_in_subpool;
        freemain_storage(area->address, area->length, subpool);
        area = next;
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
    for (storage_region *region : {&storage_manager.below, &storage_manager.above})
        while (storage_area *f = region->free_head) {
            free_list_remove(*region, f);
            free_area_element(f);
        }
    while (area_hash_link *link = storage_manager.allocated_head) {
        storage_area probe = *link->area;
        storage_area *area = find_allocated_area(&probe, 1);
        free_area_element(area);
    }
    storage_manager = storage_manager_state{};
    init_storage();
}

// ---- Loading from a host file.

int load_storage_from_file(FILE *stream, uint64_t offset, uint64_t address, uint64_t fill_length, uint64_t read_length,
                           uint8_t fill_byte) {
    if (address < 8192) return 0;
    while (fill_length > 0) {
        page_block *page = find_page(addr_t(address));
        if (!page) return 0;
        uint32_t at = uint32_t(address & PAGE_OFFSET_MASK);
        uint32_t piece = uint32_t(PAGE_SIZE - at < fill_length ? PAGE_SIZE - at : fill_length);
        std::memset(page->data + at, fill_byte, piece);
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
        note_code_store(page, at, piece);
        if (read != piece) return 0;
        if (page->watches) note_watched_store(page, at, piece);
        address += piece;
        read_length -= piece;
    }
    return 1;
}
