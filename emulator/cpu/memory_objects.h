// 64-bit memory objects above 4 GB: the free address ranges, creating and detaching objects,
// guard conversion, page fix, unfix and discard over range lists, and the LIST work area.
#pragma once

#include <cstdint>

// Memory-object flags: the storage key in 0x00F0, then the attributes.
inline constexpr uint32_t mo_key_bits = 0x00F0;
inline constexpr uint32_t mo_no_token = 0x0100;
inline constexpr uint32_t mo_authorized_control = 0x0200;
inline constexpr uint32_t mo_attribute = 0x0400;
inline constexpr uint32_t mo_guard_high = 0x0800;

inline constexpr uint64_t mo_segment_size = 0x100000;  // one megabyte

struct memory_object {
    memory_object *next;  // newest first, or by origin after a LIST
    uint64_t origin;
    uint64_t segments;     // total size in megabytes, guard included
    uint64_t guard_start;  // first address of the guard area
    uint32_t guard;        // guard segments
    uint32_t flags;
    uint64_t token;  // valid when mo_no_token is clear
    uint8_t key;     // the storage-key byte given at creation (key and fetch protection)
};

struct free_range {
    free_range *next;  // ascending address order
    uint64_t start;
    uint64_t segments;
};

// The object list, the free-range list and the generation number.
extern memory_object *memory_objects;
extern free_range *free_ranges;
extern uint32_t memory_object_generation;

// Sets up the one free range from 4 GB; called by init_storage.
void init_memory_objects();

// The usable part [start, end) of an object (empty when it is all guard).
uint64_t memory_object_usable_start(const memory_object &object);
uint64_t memory_object_usable_end(const memory_object &object);

// Results of the routines below: 0, or -1 with reason holding (reason code << 8). A
// conditional request that cannot be met returns 0 with reason 8 (the return code).
inline constexpr uint32_t mo_conditional_failure = 8;

int iarv64_getstorage(uint32_t &reason, uint64_t &origin, const uint64_t *token, uint64_t segments, uint32_t guard,
                      uint8_t key, bool conditional, bool authorized_control, bool guard_high, bool attribute);
int iarv64_detach(uint32_t &reason, const uint64_t *token, uint64_t origin, bool token_flag, bool match_by_token,
                  bool unauthorized_caller);
int iarv64_changeguard(uint32_t &reason, uint64_t origin, uint32_t segments, uint8_t key, bool conditional,
                       bool to_guard);

// Page requests over a list of ranges (start address and page count).
enum : uint32_t {
    mo_page_fix = 4,
    mo_page_unfix = 5,
    mo_page_check_extent = 6,
    mo_page_discard = 7,
    mo_page_check = 8,
};
struct mo_page_range {
    uint64_t start;
    uint64_t pages;
};
int iarv64_page_request(uint32_t &reason, uint32_t request, uint8_t key, uint32_t range_count,
                        const mo_page_range *ranges);
// The two halves of a page request for one range at a time, for callers that fetch their ranges
// one by one: every range must pass the check before the first is applied.
int iarv64_check_range(uint32_t &reason, uint32_t request, uint8_t key, const mo_page_range &range);
int iarv64_apply_range(uint32_t &reason, uint32_t request, const mo_page_range &range);

// Lists the objects into the work area (below 4 GB); return_code gets 0, 4 (more to come),
// 2 (objects changed since the previous call of a continued list) and 8 (no objects), or the
// reason for result -1.
int iarv64_list(uint32_t &return_code, bool all, bool attribute_wanted, uint32_t area_length, uint32_t area_address);

// Record pools.
free_range *alloc_range_node();
void free_range_node(free_range *node);
memory_object *alloc_memory_object();
void free_memory_object(memory_object *object);
