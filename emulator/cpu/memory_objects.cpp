// 64-bit memory objects: free ranges above 4 GB, object creation and detach, guard changes,
// page requests over range lists and the LIST work area.
#include "emulator/cpu/memory_objects.h"

#include <cstring>

#include "emulator/cpu/storage.h"
#include "emulator/cpu/storage_manager.h"
#include "runtime/big_endian.h"
#include "runtime/mem.h"

#if ARCH_LEVEL == 2

// Creates, resizes, lists and detaches storage objects above 4 GB, handing out addresses from a
// list of free ranges and mapping pages only for the part of an object outside its guard area.
// Creation takes the lowest range that fits, extends the segment table and maps the pages; detach
// gives back both addresses and pages. Guard changes and page requests look up their object in the
// same object list. init_memory_objects must run first, since free_ranges starts out empty.
// Creation, detach and guard changes advance memory_object_generation, by which a list continued
// over several calls notices them.
memory_object *memory_objects;
// Kept in ascending order of start with no two ranges touching; the first-fit search and the
// merging in release_segments both rely on this.
free_range *free_ranges;
uint32_t memory_object_generation;

namespace {

constexpr uint64_t four_gb = 0x100000000;
// Objects end below 1 PB: the segment table, 32 host bytes for every 4 GB it covers up to the
// highest object, stays within 8 MB however large the guard areas a caller asks for.
constexpr uint64_t object_address_limit = uint64_t{1} << 50;
constexpr uint64_t entry_slots = 0x100000;  // pages in one 4 GB segment-table entry
// Limits the segments outside the guard area; the guard itself does not count towards it.
constexpr uint32_t max_usable_segments = 256;
// Header layout: tag at 0, generation at 8, origin of the last object listed at 16, tag again at
// 24, return code at 32, entry count at 36.
constexpr uint32_t list_header_size = 40;
// Entry layout: key bits at 0, usable start at 4, usable end at 12; bytes 1-3 stay zero.
constexpr uint32_t list_entry_size = 20;
// "VOSV64WA" in EBCDIC: marks a LIST work area whose list is continued.
constexpr uint8_t list_tag[8] = {0xE5, 0xD6, 0xE2, 0xE5, 0xF6, 0xF4, 0xE6, 0xC1};

free_range *free_range_pool;
memory_object *memory_object_pool;

// A refusal is -1 with the reason set. A conditional request that cannot be met returns 0 with
// mo_conditional_failure instead, so callers must look at the reason even after 0.
int refuse(uint32_t &reason, uint32_t code) {
    reason = code;
    return -1;
}

memory_object *find_object(uint64_t origin) {
    for (memory_object *object = memory_objects; object; object = object->next)
        if (object->origin == origin) return object;
    return nullptr;
}

// The object whose extent holds [start, start + length), or none.
memory_object *object_holding(uint64_t start, uint64_t length) {
    for (memory_object *object = memory_objects; object; object = object->next) {
        // The extent includes the guard area, so a hit does not mean that pages exist. The tests
        // subtract instead of adding start and length, whose sum could wrap past 2^64.
        uint64_t size = object->segments * mo_segment_size;
        if (start >= object->origin && start - object->origin < size && length <= size - (start - object->origin))
            return object;
    }
    return nullptr;
}

// Grows the segment table so that it covers end, in steps of 16 entries (64 GB); the new
// entries cover their 4 GB with no pages yet.
void cover_addresses(uint64_t end) {
    if (end <= storage_limit) return;
    // Rounds up to a multiple of 16: an end of 0x100100000 touches entries 0 and 1, and (1 + 1 +
    // 15) / 16 * 16 gives 16 entries, a storage_limit of 64 GB.
    uint64_t entries = ((end - 1) / four_gb + 1 + 15) / 16 * 16;
    // The table may move here, so no reference to an entry may be held across this call.
    segment_table = static_cast<segment_table_entry *>(
        pvMemGrow(segment_table, uint32_t(segment_table_entries * sizeof(segment_table_entry)),
                  uint32_t(entries * sizeof(segment_table_entry))));
    for (uint64_t i = segment_table_entries; i < entries; i++)
        segment_table[i].base = segment_table[i].limit = i * four_gb;
    segment_table_entries = uint32_t(entries);
    storage_limit = entries * four_gb;
}

// Gives every segment-table entry that [start, end) touches a page array reaching end.
void provide_page_slots(uint64_t start, uint64_t end) {
    for (uint64_t base = start & ~(four_gb - 1); base < end; base += four_gb) {
        segment_table_entry &entry = segment_table[base / four_gb];
        // Slots count from the entry's 4 GB base, not from start. An end 3 MB above the base needs
        // 768 slots; an entry that the range runs right through gets all 0x100000.
        uint64_t slots = end - base >= four_gb ? entry_slots : (end - base + 4095) / 4096;
        // An array that is already long enough keeps its limit, so a lower object never shortens
        // what a higher one in the same 4 GB needs.
        if (slots <= entry.capacity) continue;
        entry.pages = static_cast<page_block **>(pvMemGrow(entry.pages, uint32_t(entry.capacity * sizeof(page_block *)),
                                                           uint32_t(slots * sizeof(page_block *))));
        entry.capacity = uint32_t(slots);
        entry.base = base;
        entry.limit = base + slots * 4096;
    }
}

// Creates the cleared pages of [start, end) with the object's key byte, subpool 0.
void create_pages(const memory_object &object, uint64_t start, uint64_t end) {
    // An object that is all guard has an empty usable part and gets no pages.
    if (start >= end) return;
    // The order matters: provide_page_slots indexes entries that cover_addresses must have made,
    // and map_pages comes once the slots are there.
    cover_addresses(end);
    provide_page_slots(start, end);
    map_pages(start, end - start, object.key, 0);
}

void drop_pages(uint64_t start, uint64_t end) {
    if (start < end) unmap_pages(start, end - start);
}

bool any_page_fixed(uint64_t start, uint64_t end) {
    for (uint64_t address = start; address < end; address += 4096) {
        page_block *page = find_page(address);
        if (page && page->fix_count != 0) return true;
    }
    return false;
}

// Gives an object's segments back to the free ranges, merging with its neighbours.
void release_segments(uint64_t origin, uint64_t segments) {
    free_range *before = nullptr, *after = free_ranges;
    // Ends with before and after as the free neighbours on either side of origin, either of which
    // may be missing.
    while (after && after->start < origin) {
        before = after;
        after = after->next;
    }
    uint64_t end = origin + segments * mo_segment_size;
    if (before && before->start + before->segments * mo_segment_size == origin) {
        before->segments += segments;
        // The freed piece may close the gap between two ranges: with 2 free segments below and 4
        // above, releasing the 3 between them leaves one range of 9, and the upper node goes back
        // to the pool.
        if (after && after->start == end) {
            before->segments += after->segments;
            before->next = after->next;
            free_range_node(after);
        }
        return;
    }
    if (after && after->start == end) {
        after->start = origin;
        after->segments += segments;
        return;
    }
    free_range *range = alloc_range_node();
    range->start = origin;
    range->segments = segments;
    range->next = after;
    if (before)
        before->next = range;
    else
        free_ranges = range;
}

// The object must be on the list, as the walk stops only when it finds it.
void unlink_object(memory_object *object) {
    memory_object **link = &memory_objects;
    while (*link != object) link = &(*link)->next;
    *link = object->next;
}

// Insertion sort that relinks the nodes in place. Objects do not overlap, so no two origins are
// equal.
void sort_objects_by_origin() {
    memory_object *sorted = nullptr;
    while (memory_objects) {
        memory_object *object = memory_objects;
        memory_objects = object->next;
        memory_object **link = &sorted;
        while (*link && (*link)->origin < object->origin) link = &(*link)->next;
        object->next = *link;
        *link = object;
    }
    memory_objects = sorted;
}

// A given key of 0 matches every object; otherwise only the high four bits of the byte are
// compared.
bool keys_differ(uint8_t given, const memory_object &object) {
    return given != 0 && (given & 0xF0) != (object.flags & mo_key_bits);
}

}  // namespace

void init_memory_objects() {
    // The objects' pages went with the storage they lived in; only the records are returned.
    while (memory_object *object = memory_objects) {
        memory_objects = object->next;
        free_memory_object(object);
    }
    while (free_range *range = free_ranges) {
        free_ranges = range->next;
        free_range_node(range);
    }
    free_ranges = alloc_range_node();
    free_ranges->start = four_gb;
    // This range reaches well past object_address_limit; iarv64_getstorage applies that limit when
    // it chooses a place.
    free_ranges->segments = 0x00000FFFFFFFF000;
    memory_object_generation = 0;
}

// A low guard lies before the usable part, a high guard after it. With 8 segments and a guard of
// 3, the usable part is segments 3-7 for a low guard and 0-4 for a high one. guard_start is kept
// up to date only for a high guard.
uint64_t memory_object_usable_start(const memory_object &object) {
    if (object.flags & mo_guard_high) return object.origin;
    return object.origin + uint64_t{object.guard} * mo_segment_size;
}

uint64_t memory_object_usable_end(const memory_object &object) {
    if (object.flags & mo_guard_high) return object.guard_start;
    return object.origin + object.segments * mo_segment_size;
}

int iarv64_getstorage(uint32_t &reason, uint64_t &origin, const uint64_t *token, uint64_t segments, uint32_t guard,
                      uint8_t key, bool conditional, bool authorized_control, bool guard_high, bool attribute) {
    reason = 0;
    // An object of no segments could never be listed, detached or reused sensibly.
    if (segments == 0) return refuse(reason, 0x1600);
    // Must come before the next test, where segments - guard would otherwise wrap.
    if (guard > segments) return refuse(reason, 0x4200);
    if (segments - guard > max_usable_segments) {
        if (conditional) return reason = mo_conditional_failure, 0;
        return refuse(reason, 0x1600);
    }
    free_range *before = nullptr, *range = free_ranges;
    // First fit from the lowest address. If this range would take the object past the limit, so
    // would any later one, so the search need not go on.
    while (range && range->segments < segments) {
        before = range;
        range = range->next;
    }
    if (!range || range->start + segments * mo_segment_size > object_address_limit) {
        if (conditional) return reason = mo_conditional_failure, 0;
        return refuse(reason, 0x1700);
    }
    uint64_t start = range->start;
    // An exact fit removes the range, so no empty range stays on the list; otherwise the object
    // takes the low end and the order by start is unchanged.
    if (range->segments == segments) {
        if (before)
            before->next = range->next;
        else
            free_ranges = range->next;
        free_range_node(range);
    } else {
        range->start += segments * mo_segment_size;
        range->segments -= segments;
    }

    memory_object *object = alloc_memory_object();
    object->origin = start;
    object->segments = segments;
    object->guard = guard;
    // With 10 segments and a high guard of 4, the guard starts 6 segments above the origin.
    object->guard_start = guard_high ? start + (segments - guard) * mo_segment_size : start;
    object->key = key;
    object->flags = key & mo_key_bits;
    if (authorized_control) object->flags |= mo_authorized_control;
    if (attribute) object->flags |= mo_attribute;
    if (guard_high) object->flags |= mo_guard_high;
    if (token)
        object->token = *token;
    else
        object->flags |= mo_no_token;
    object->next = memory_objects;
    memory_objects = object;

    // The segment table is extended over the whole object, guard included, while pages are made
    // for the usable part only.
    cover_addresses(start + segments * mo_segment_size);
    create_pages(*object, memory_object_usable_start(*object), memory_object_usable_end(*object));
    memory_object_generation++;
    origin = start;
    return 0;
}

int iarv64_detach(uint32_t &reason, const uint64_t *token, uint64_t origin, bool token_flag, bool match_by_token,
                  bool unauthorized_caller) {
    reason = 0;
    if (!match_by_token && (origin == 0 || origin % mo_segment_size != 0)) return refuse(reason, 0x4000);
    // First pass: find the matches and every refusal, so that a refusal detaches nothing.
    uint32_t matches = 0, detachable = 0;
    for (memory_object *object = memory_objects; object; object = object->next) {
        bool has_token = !(object->flags & mo_no_token);
        if (match_by_token) {
            // A null token matches nothing, so no object is counted and the second pass, which
            // reads *token, is not reached.
            if (!token || !has_token || object->token != *token) continue;
        } else {
            if (object->origin != origin) continue;
            if (token && !has_token) return refuse(reason, 0x3E00);
            if (token && object->token != *token) return refuse(reason, 0x3D00);
        }
        matches++;
        if (object->flags & mo_authorized_control) {
            if (unauthorized_caller) {
                // With token_flag set, an unauthorized caller's protected objects are passed over
                // instead of refusing the whole request; the second pass must skip the same ones.
                if (match_by_token && token_flag) continue;
                return refuse(reason, 0x4300);
            }
            // Only these objects need the test, because iarv64_page_request fixes pages in no
            // others.
            if (any_page_fixed(memory_object_usable_start(*object), memory_object_usable_end(*object)))
                return refuse(reason, 0xFA00);
        }
        detachable++;
    }
    if (match_by_token && !token_flag) {
        if (matches == 0) return refuse(reason, 0x3B00);
        if (detachable == 0) return refuse(reason, 0x3C00);
    }
    if (!match_by_token && matches == 0) return refuse(reason, 0x3F00);
    if (detachable == 0) {
        reason = mo_conditional_failure;
        return 0;
    }
    // Second pass: detach what the first pass accepted.
    for (memory_object *object = memory_objects, *next; object; object = next) {
        // Saved first, since free_memory_object reuses next to link the record into the pool.
        next = object->next;
        bool has_token = !(object->flags & mo_no_token);
        if (match_by_token ? (!has_token || object->token != *token) : object->origin != origin) continue;
        if ((object->flags & mo_authorized_control) && unauthorized_caller) continue;
        unlink_object(object);
        release_segments(object->origin, object->segments);
        drop_pages(memory_object_usable_start(*object), memory_object_usable_end(*object));
        free_memory_object(object);
    }
    memory_object_generation++;
    return 0;
}

int iarv64_changeguard(uint32_t &reason, uint64_t origin, uint32_t segments, uint8_t key, bool conditional,
                       bool to_guard) {
    reason = 0;
    if (origin < four_gb || origin % mo_segment_size != 0) return refuse(reason, 0x4000);
    memory_object *object = find_object(origin);
    if (!object) return refuse(reason, 0x3F00);
    if (keys_differ(key, *object)) return refuse(reason, 0x4300);
    // Changing nothing succeeds, but only after origin and key have been checked, and it leaves
    // the generation alone.
    if (segments == 0) return 0;
    bool high = object->flags & mo_guard_high;
    uint64_t size = uint64_t{segments} * mo_segment_size;
    if (!to_guard) {
        if (segments > object->guard) return refuse(reason, 0x4200);
        // The usable part after the change: of 300 segments with 100 guard, 56 more may be opened
        // (256), but 57 are refused.
        if (object->segments - object->guard + segments > max_usable_segments) {
            if (conditional) return reason = mo_conditional_failure, 0;
            return refuse(reason, 0x1600);
        }
        uint64_t start;
        if (high) {
            // The usable part grows into the guard from their common border. With 10 segments and
            // a high guard of 4, opening 2 maps segments 6 and 7 and moves guard_start up to 8;
            // with a low guard it maps segments 2 and 3.
            start = object->guard_start;
            object->guard_start += size;
        } else {
            start = object->origin + uint64_t{object->guard} * mo_segment_size - size;
        }
        object->guard -= segments;
        create_pages(*object, start, start + size);
    } else {
        if (uint64_t{object->guard} + segments > 0xFFFFFFFF) return refuse(reason, 0x1700);
        if (uint64_t{object->guard} + segments > object->segments) return refuse(reason, 0x4200);
        // The new guard segments come from the usable side of the border. With 10 segments and a
        // guard of 4, adding 2 drops segments 4 and 5 for a high guard, and also 4 and 5 for a low
        // one.
        uint64_t start = high ? object->guard_start - size : object->origin + uint64_t{object->guard} * mo_segment_size;
        // Tested before anything is dropped, so a refusal leaves the object unchanged. Dropped
        // contents are lost: opening the segments again gives cleared pages.
        if (any_page_fixed(start, start + size)) return refuse(reason, 0xFA00);
        drop_pages(start, start + size);
        object->guard += segments;
        if (high) object->guard_start -= size;
    }
    memory_object_generation++;
    return 0;
}

int iarv64_check_range(uint32_t &reason, uint32_t request, uint8_t key, const mo_page_range &range) {
    reason = 0;
    uint64_t start = range.start & ~uint64_t{4095}, pages = range.pages;
    // The largest count allowed is 2^52 - 1, so that pages * 4096 still fits in 64 bits.
    if (pages > (~uint64_t{0} >> 12)) return refuse(reason, 0x4500);
    memory_object *object = object_holding(start, pages * 4096);
    if (!object) return refuse(reason, 0x4500);
    if (request == mo_page_fix && !(object->flags & mo_authorized_control)) return refuse(reason, 0x4400);
    if (keys_differ(key, *object)) return refuse(reason, 0x4300);
    // Guard addresses pass object_holding but have no pages, so they are refused here unless only
    // the extent was asked about.
    if (request != mo_page_check_extent)
        for (uint64_t p = 0; p < pages; p++)
            if (!find_page(start + p * 4096)) return refuse(reason, 0x4500);
    return 0;
}

// The range must have passed iarv64_check_range with the same request, as each page is used
// without a null test. A refusal stops at that page, and changes to earlier pages stay.
int iarv64_apply_range(uint32_t &reason, uint32_t request, const mo_page_range &range) {
    reason = 0;
    if (request != mo_page_fix && request != mo_page_unfix && request != mo_page_discard) return 0;
    uint64_t start = range.start & ~uint64_t{4095};
    for (uint64_t p = 0; p < range.pages; p++) {
        page_block *page = find_page(start + p * 4096);
        if (request == mo_page_fix) {
            if (page->fix_count == 65535) return refuse(reason, 0x1B00);
            page->fix_count++;
        } else if (request == mo_page_unfix) {
            if (page->fix_count == 0) return refuse(reason, 0x5000);
            page->fix_count--;
        } else {
            if (page->fix_count != 0) return refuse(reason, 0xFA00);
            std::memset(page->data, 0, sizeof page->data);
            // The memset writes the page directly instead of through store_storage, so the store
            // is reported here for the whole page.
            note_code_store(page, 0, PAGE_SIZE);
        }
    }
    return 0;
}

int iarv64_page_request(uint32_t &reason, uint32_t request, uint8_t key, uint32_t range_count,
                        const mo_page_range *ranges) {
    reason = 0;
    // Every range is checked before any page changes.
    for (uint32_t i = 0; i < range_count; i++)
        if (iarv64_check_range(reason, request, key, ranges[i]) != 0) return -1;
    // A page named by two ranges is handled twice: fixing adds 2 to its count, and unfixing needs
    // a count of at least 2.
    for (uint32_t i = 0; i < range_count; i++)
        if (iarv64_apply_range(reason, request, ranges[i]) != 0) return -1;
    return 0;
}

int iarv64_list(uint32_t &return_code, bool all, bool attribute_wanted, uint32_t area_length, uint32_t area_address) {
    return_code = 0;
    // The area must hold the header and at least one entry, or a continued list could never
    // make progress.
    if (area_length < list_header_size + list_entry_size) return refuse(return_code, 0x3100);
    uint64_t area_end = uint64_t{area_address} + area_length;
    // Each page the area touches must exist and be fixed. An area of 60 bytes at 0x1FF0 ends at
    // 0x202C, so pages 0x1000 and 0x2000 are both tested.
    for (uint64_t address = area_address & ~uint64_t{4095}; address < area_end; address += 4096) {
        page_block *page = find_page(address);
        if (!page || page->fix_count == 0) return refuse(return_code, 0x3100);
    }
    uint8_t header[list_header_size] = {};
    if (!memory_objects) {
        return_code = 8;
        store_be32(header + 32, return_code);
        if (store_storage(area_address, 0, list_header_size, header)) return refuse(return_code, 0x3100);
        return 0;
    }
    // Continuation goes by origin, so the list must be in ascending order, while iarv64_getstorage
    // adds new objects at its head.
    sort_objects_by_origin();
    if (fetch_storage(area_address, 0, list_header_size, header)) return refuse(return_code, 0x3100);
    // The area still holds the header of the previous call; both tags must be present for it to
    // count as a continuation.
    bool continued = std::memcmp(header, list_tag, 8) == 0 && std::memcmp(header + 24, list_tag, 8) == 0;
    uint64_t after = load_be64(header + 16);
    // Tells the caller that objects changed between the parts of the list, which goes on all the
    // same.
    if (continued && load_be64(header + 8) != memory_object_generation) return_code |= 2;

    // An area of 4096 bytes has room for (4096 - 40) / 20 = 202 entries.
    uint32_t room = (area_length - list_header_size) / list_entry_size, count = 0;
    uint64_t last_origin = after;
    bool more = false;
    for (memory_object *object = memory_objects; object; object = object->next) {
        // Comparing origins instead of keeping a pointer lets the list resume even if the last
        // object listed has since been detached.
        if (continued && object->origin <= after) continue;
        uint64_t start = memory_object_usable_start(*object), end = memory_object_usable_end(*object);
        if (start >= end) continue;
        if (!all && bool(object->flags & mo_attribute) != attribute_wanted) continue;
        // Reached only for an object that would be listed, so a list that exactly fills the area
        // is not marked as continued.
        if (count == room) {
            more = true;
            break;
        }
        uint8_t entry[list_entry_size] = {};
        entry[0] = uint8_t(object->flags & mo_key_bits);
        store_be64(entry + 4, start);
        store_be64(entry + 12, end);
        uint64_t at = uint64_t{area_address} + list_header_size + count * list_entry_size;
        if (store_storage(at, 0, list_entry_size, entry)) return refuse(return_code, 0x3100);
        last_origin = object->origin;
        count++;
    }
    // Clearing the tags makes the next call with this area start from the beginning unless more
    // objects remain.
    std::memset(header, 0, sizeof header);
    if (more) {
        // Combines with the 2 set above: 6 means that more objects remain and that the objects
        // changed since the previous part.
        return_code |= 4;
        std::memcpy(header, list_tag, 8);
        std::memcpy(header + 24, list_tag, 8);
        store_be64(header + 16, last_origin);
    }
    store_be64(header + 8, memory_object_generation);
    store_be32(header + 32, return_code);
    store_be32(header + 36, count);
    if (store_storage(area_address, 0, list_header_size, header)) return refuse(return_code, 0x3100);
    return 0;
}

// Reuses a pooled node before allocating one and clears it either way, so the caller starts with a
// null next.
free_range *alloc_range_node() {
    free_range *node = free_range_pool;
    if (node)
        free_range_pool = node->next;
    else
        node = static_cast<free_range *>(pvMemAlloc(sizeof(free_range)));
    *node = free_range{};
    return node;
}

// Overwrites next, so the node must already be unlinked and its successor read.
void free_range_node(free_range *node) {
    node->next = free_range_pool;
    free_range_pool = node;
}

memory_object *alloc_memory_object() {
    memory_object *object = memory_object_pool;
    if (object)
        memory_object_pool = object->next;
    else
        object = static_cast<memory_object *>(pvMemAlloc(sizeof(memory_object)));
    *object = memory_object{};
    return object;
}

void free_memory_object(memory_object *object) {
    object->next = memory_object_pool;
    memory_object_pool = object;
}

#endif  // ARCH_LEVEL == 2
