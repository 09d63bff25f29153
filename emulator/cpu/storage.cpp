// Emulated storage: the guarded and unchecked fetch and store routines (page-crossing and slow
// paths), low core, and the page queries and services.
#include "emulator/cpu/storage.h"

#include <cstdio>
#include <cstring>

#include "emulator/cpu/break_watch.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/storage_manager.h"

// Two tables, because the right to fetch from a page does not include the right to store there.
// The guarded walks fill them once their own tests have passed. Each slot is a copy of facts from
// a page block, so it goes stale when those facts change.
data_page_slot fetch_pages[DATA_PAGE_SLOTS];
data_page_slot store_pages[DATA_PAGE_SLOTS];

void forget_data_pages() {
    for (data_page_slot &slot : fetch_pages) slot = data_page_slot{};
    for (data_page_slot &slot : store_pages) slot = data_page_slot{};
}

// The slots of a page that a guarded access has just used: what the fast path may do there.
static void remember_for_fetch(page_block *page) {
    // The second value is a bias: adding a full emulated address to it gives the host byte. With a
    // page at 0x5000 and data at host 0x900000, the bias is 0x8FB000, and address 0x5123 leads to
    // 0x900123. The user-key bit enters the last value only for a fetch-protected page, the same
    // condition under which guarded_fetch refuses a user key.
    data_page_slot &slot = data_slot_of(fetch_pages, page->address);
    slot = {page->address, uintptr_t(page->data) - uintptr_t(page->address), 0,
            PSW_ACCESS_REGISTER_BIT | ((page->flags & PAGE_FETCH_PROTECTED) ? PSW_USER_KEY : 0)};
}
static void remember_for_store(page_block *page) {
    // Page 0 stays out because protection of its first 512 bytes hangs on a bit in control
    // register 0, which a slot does not record. Watched pages stay out so that their stores keep
    // reaching note_watched_store.
    if (page->address == 0 || (page->flags & PAGE_READ_ONLY) || page->watches) return;
    data_page_slot &slot = data_slot_of(store_pages, page->address);
    slot = {page->address, uintptr_t(page->data) - uintptr_t(page->address), page->code_lines,
            PSW_ACCESS_REGISTER_BIT | ((page->flags & PAGE_STORE_PROTECTED) ? PSW_USER_KEY : 0)};
}

// Refreshes the copy of code_lines held in the store slot. The tag test is needed because the slot
// may hold another page that shares its place.
void note_code_lines(const page_block *page) {
    data_page_slot &slot = data_slot_of(store_pages, page->address);
    if (slot.tag == page->address) slot.code_lines = page->code_lines;
}

#if ARCH_LEVEL == 2
segment_table_entry *segment_table;
uint32_t segment_table_entries;
// Exclusive upper bound; translation_exception_code also derives the region or ASCE-type code from
// its size.
uint64_t storage_limit;
#else
page_block **page_table;
uint32_t page_table_capacity;
addr_t page_table_limit;
#endif

// Protection works by key class, not by exact key: this one bit separates user keys from system
// keys.
static inline bool user_key() { return (cpu.psw.word0 & PSW_USER_KEY) != 0; }
// Testing only the first address of a piece is enough for the walks: a piece starting below 512 is
// refused whole, and one starting higher in page 0 never reaches back down.
static inline bool low_address_protected(addr_t address) {
    return address < 512 && (cpu.cr[0] & CR0_LOW_ADDRESS_PROTECTION);
}

// Records the fault of an access.
static inline void set_fault(addr_t address, unsigned ar) {
    cpu.psw.translation_exception_address = address;
#if ARCH_LEVEL == 0
    (void)ar;
#else
    // The register number is meaningful only in access-register mode; in the other modes the field
    // must be cleared, or a number from an earlier fault would remain.
    cpu.psw.exception_access_id = (cpu.psw.asc == 1) ? uint8_t(ar) : 0;
#endif
}

interpreter_exception_code access_register_test(unsigned ar) {
#if ARCH_LEVEL == 0
    (void)ar;
    return 0;
#else
    // Register 0 is never looked at: it counts as ALET 0 whatever it contains.
    if (cpu.psw.asc != 1 || ar == 0) return 0;
    uint32_t alet = cpu.ar[ar & 15];
    if (alet <= 2) return 0;
    cpu.psw.exception_access_id = uint8_t(ar);
    // ALETs 0 to 2 have passed by now. A value such as 0x00010005 gives the ALEN translation code,
    // and anything from 0x04000000 up gives the ALET specification code.
    return alet >= 0x04000000 ? EXC_ALET_SPECIFICATION : EXC_ALEN_TRANSLATION;
#endif
}

// True when the ALET named by ar is valid (queries, which answer for themselves).
static bool alet_valid(unsigned ar) {
#if ARCH_LEVEL == 0
    (void)ar;
    return true;
#else
    // Same rule as access_register_test, but a query must leave the exception fields of the PSW
    // untouched.
    return cpu.psw.asc != 1 || ar == 0 || cpu.ar[ar & 15] <= 2;
#endif
}

// The fetch walk shared by fetch_storage and check_fetch_access: destination null makes every test
// and copies nothing.
static interpreter_exception_code guarded_fetch(addr_t address, unsigned ar, uint64_t length, uint8_t *destination) {
    // The ALET is tested before the loop, so a bad one is reported even for length 0.
    if (interpreter_exception_code code = access_register_test(ar)) return code;
    const addr_t mask = cpu.psw.address_mask;
    addr_t cut = address & mask;
    while (length > 0) {
        page_block *page = find_page(cut);
        if (!page) {
            set_fault(cut, ar);
            return EXC_PAGE_TRANSLATION;
        }
        if ((page->flags & PAGE_FETCH_PROTECTED) && user_key()) {
            set_fault(cut, ar);
            return EXC_PROTECTION;
        }
        // Remembered even when nothing is copied, since the page has passed the same tests either
        // way.
        remember_for_fetch(page);
        uint32_t offset = uint32_t(cut & PAGE_OFFSET_MASK);
        // Cuts the access at the page end. With 4096-byte pages, address 0x1FFE and length 4 give
        // offset 0xFFE and two pieces of 2 bytes.
        uint32_t piece = PAGE_SIZE - offset < length ? PAGE_SIZE - offset : uint32_t(length);
        if (destination) {
            // Pieces are copied as the walk goes, so a fault on a later page leaves the earlier
            // ones in the destination.
            std::memcpy(destination, page->data + offset, piece);
            destination += piece;
        }
        length -= piece;
        // Masking again wraps the operand at the top of the addressing mode: under a 24-bit mask,
        // the byte after 0xFFFFFF is at 0.
        cut = (cut + piece) & mask;
    }
    return 0;
}

interpreter_exception_code fetch_storage(addr_t address, unsigned ar, uint32_t length, void *destination) {
    return guarded_fetch(address, ar, length, static_cast<uint8_t *>(destination));
}

// The tests of fetch_storage, page by page, without copying anything.
interpreter_exception_code check_fetch_access(addr_t address, unsigned ar, uint64_t length) {
    return guarded_fetch(address, ar, length, nullptr);
}

// The store walk shared by store_storage, zero_storage and check_store_access: source null stores
// zeros; write false makes every test and stores nothing.
static interpreter_exception_code guarded_store(addr_t address, unsigned ar, uint64_t length, const uint8_t *source,
                                                bool write = true) {
    if (interpreter_exception_code code = access_register_test(ar)) return code;
    const addr_t mask = cpu.psw.address_mask;
    addr_t cut = address & mask;
    while (length > 0) {
        page_block *page = find_page(cut);
        if (!page) {
            set_fault(cut, ar);
            return EXC_PAGE_TRANSLATION;
        }
        // Low-address and read-only protection hold for every key; only store protection depends
        // on the user key. A missing page is reported ahead of any of these.
        if (low_address_protected(cut) || (page->flags & PAGE_READ_ONLY) ||
            ((page->flags & PAGE_STORE_PROTECTED) && user_key())) {
            set_fault(cut, ar);
            return EXC_PROTECTION;
        }
        uint32_t offset = uint32_t(cut & PAGE_OFFSET_MASK);
        uint32_t piece = PAGE_SIZE - offset < length ? PAGE_SIZE - offset : uint32_t(length);
        // Pages before a faulting one have already been changed. A caller that needs all or
        // nothing runs check_store_access over the range first.
        if (write) {
            if (source) {
                std::memcpy(page->data + offset, source, piece);
                source += piece;
            } else {
                std::memset(page->data + offset, 0, piece);
            }
            // Runs before remember_for_store, so that the slot copies code_lines as it stands
            // after this call.
            note_code_store(page, offset, piece);
            if (page->watches) note_watched_store(page, offset, piece);
            remember_for_store(page);
        }
        length -= piece;
        cut = (cut + piece) & mask;
    }
    return 0;
}

interpreter_exception_code store_storage(addr_t address, unsigned ar, uint64_t length, const void *source) {
    return guarded_store(address, ar, length, static_cast<const uint8_t *>(source));
}

interpreter_exception_code zero_storage(addr_t address, unsigned ar, uint64_t length) {
    return guarded_store(address, ar, length, nullptr);
}

interpreter_exception_code check_store_access(addr_t address, unsigned ar, uint64_t length) {
    return guarded_store(address, ar, length, nullptr, false);
}

template <typename T>
interpreter_exception_code fetch_value_slow(addr_t address, unsigned ar, T *out) {
    uint8_t bytes[sizeof(T)];
    interpreter_exception_code code = fetch_storage(address, ar, sizeof(T), bytes);
    // The value is assembled in a local buffer, so a fault on the second page of a crossing
    // operand leaves *out unchanged.
    if (code == 0) *out = load_be<T>(bytes);
    return code;
}

template <typename T>
interpreter_exception_code store_value_slow(addr_t address, unsigned ar, T value) {
    uint8_t bytes[sizeof(T)];
    store_be<T>(bytes, value);
    return guarded_store(address, ar, sizeof(T), bytes);
}

// The template bodies are in this source file, so each width used elsewhere must be instantiated
// here or the link fails.
template interpreter_exception_code fetch_value_slow<uint8_t>(addr_t, unsigned, uint8_t *);
template interpreter_exception_code fetch_value_slow<uint16_t>(addr_t, unsigned, uint16_t *);
template interpreter_exception_code fetch_value_slow<uint32_t>(addr_t, unsigned, uint32_t *);
template interpreter_exception_code fetch_value_slow<uint64_t>(addr_t, unsigned, uint64_t *);
template interpreter_exception_code store_value_slow<uint8_t>(addr_t, unsigned, uint8_t);
template interpreter_exception_code store_value_slow<uint16_t>(addr_t, unsigned, uint16_t);
template interpreter_exception_code store_value_slow<uint32_t>(addr_t, unsigned, uint32_t);
template interpreter_exception_code store_value_slow<uint64_t>(addr_t, unsigned, uint64_t);

// Works without ALET, key or fetch-protection tests and does not wrap the address to the
// addressing mode. The linkage-stack instructions read their entries this way.
interpreter_exception_code fetch_real(addr_t address, uint32_t length, void *destination) {
    uint8_t *out = static_cast<uint8_t *>(destination);
    while (length > 0) {
        page_block *page = find_page(address);
        if (!page) {
            set_fault(address, 0);
            cpu.psw.exception_access_id = 0;
            return EXC_PAGE_TRANSLATION;
        }
        uint32_t offset = uint32_t(address & PAGE_OFFSET_MASK);
        uint32_t piece = PAGE_SIZE - offset < length ? PAGE_SIZE - offset : length;
        std::memcpy(out, page->data + offset, piece);
        out += piece;
        length -= piece;
        address += piece;
    }
    return 0;
}

interpreter_exception_code store_real(addr_t address, uint32_t length, const void *source) {
    const uint8_t *in = static_cast<const uint8_t *>(source);
    while (length > 0) {
        page_block *page = find_page(address);
        // Low-address protection is the one protection that still applies here; keys and read-only
        // pages are not tested.
        if (!page || low_address_protected(address)) {
            cpu.psw.translation_exception_address = address;
            cpu.psw.exception_access_id = 0;
            return page ? EXC_PROTECTION : EXC_PAGE_TRANSLATION;
        }
        uint32_t offset = uint32_t(address & PAGE_OFFSET_MASK);
        uint32_t piece = PAGE_SIZE - offset < length ? PAGE_SIZE - offset : length;
        std::memcpy(page->data + offset, in, piece);
        note_code_store(page, offset, piece);
        if (page->watches) note_watched_store(page, offset, piece);
        in += piece;
        length -= piece;
        address += piece;
    }
    return 0;
}

// Needs only that the pages exist: no protection applies, and watch points are not notified of the
// change.
interpreter_exception_code store_debugger(addr_t address, uint32_t length, const void *source) {
    const uint8_t *in = static_cast<const uint8_t *>(source);
    // Every page must exist before any byte changes: a failed store alters nothing.
    addr_t at = address;
    for (uint64_t left = length; left > 0;) {
        if (!find_page(at)) {
            cpu.psw.translation_exception_address = at;
            cpu.psw.exception_access_id = 0;
            return EXC_PAGE_TRANSLATION;
        }
        uint64_t piece = PAGE_SIZE - (at & PAGE_OFFSET_MASK);
        // Leaves before stepping past the last page of the range, so a page the store does not
        // touch is never demanded. For 0x1FF0 and length 0x20, the first piece is 0x10 and the
        // check ends at 0x2000.
        if (piece >= left) break;
        left -= piece;
        at += addr_t(piece);
    }
    while (length > 0) {
        page_block *page = find_page(address);
        if (!page) {
            cpu.psw.translation_exception_address = address;
            cpu.psw.exception_access_id = 0;
            return EXC_PAGE_TRANSLATION;
        }
        uint32_t offset = uint32_t(address & PAGE_OFFSET_MASK);
        uint32_t piece = PAGE_SIZE - offset < length ? PAGE_SIZE - offset : length;
        std::memcpy(page->data + offset, in, piece);
        note_code_store(page, offset, piece);
        in += piece;
        length -= piece;
        address += piece;
    }
    return 0;
}

void store_low_core(uint32_t offset, uint32_t length, const void *source) {
    page_block *page = find_page(0);
    // The sum is taken in 64 bits because a huge length could wrap in 32 and pass. Offset 504 with
    // length 8 just fits. Low-address protection is not tested, as these are the emulator's own
    // stores.
    if (offset >= 512 || uint64_t(offset) + length > 512 || !page) {
        char text[80];
        std::snprintf(text, sizeof text, "Store into low memory at 0x%08X for %u bytes failed!", offset, length);
        fatal_error(text);
    }
    std::memcpy(page->data + offset, source, length);
    if (length) note_code_store(page, offset, length);
    if (page->watches) note_watched_store(page, offset, length);
}

uint8_t get_storage_key(addr_t address, unsigned ar) {
    // The value 1 answers for both an invalid ALET and a missing page.
    if (!alet_valid(ar)) return 1;
    page_block *page = find_page(address);
    return page ? page->key : 1;
}

uint32_t get_page_subpool(addr_t address) {
    page_block *page = find_page(address);
    // 256 lies just beyond the subpool numbers 0 to 255, so it marks a missing page.
    return page ? page->subpool : 256;
}

// TPROT. Keys fall into two classes, system (0-7) and user (8-15), as for the access routines:
// a key refused access is a user key meeting a system page.
uint32_t test_storage_key(addr_t address, unsigned ar, uint32_t key) {
    if (!alet_valid(ar)) return 3;
    page_block *page = find_page(address);
    if (!page) return 3;
    // Results are 0 for fetch and store, 1 for fetch only, 2 for neither and 3 for no translation.
    // Key 0x80 on a system page gives 2 if the page is fetch-protected, otherwise 1.
    if ((key & 0x80) && !(page->key & KEY_USER)) return (page->key & KEY_FETCH_PROTECTION) ? 2 : 1;
    if (page->key & KEY_PAGE_PROTECTION) return 1;
    if (low_address_protected(address)) return 1;
    return 0;
}

uint32_t is_debug_protected(addr_t address) {
    page_block *page = find_page(address);
    // Yields the flag bit itself, so callers should test for nonzero rather than for 1.
    return page ? (page->flags & PAGE_DEBUG_PROTECTED) : 0;
}

interpreter_exception_code translation_exception_code(addr_t address) {
    if (uint64_t(address) < 0x80000000ULL) {
        const storage_region &region = address < 0x01000000 ? storage_manager.below : storage_manager.above;
        // Rounds the region's used end up to a 1 MiB segment. With next_free at 0x234000, end is
        // 0x300000: a missing page at 0x2FF000 is a page fault, one at 0x300000 a segment fault.
        uint64_t end = (region.next_free + 0xFFFFF) & ~uint64_t(0xFFFFF);
        return address >= end ? EXC_SEGMENT_TRANSLATION : EXC_PAGE_TRANSLATION;
    }
#if ARCH_LEVEL == 2
    const uint64_t limit = storage_limit;
    if (limit == 0x100000000ULL) return EXC_ASCE_TYPE;
    // The tests go from the highest range down, and each asks whether the limit reaches that range
    // at all. For address 2^50, a limit of 2^43 gives the region-second code, while a limit of
    // 2^42 gives ASCE type.
    if (address > (1ULL << 53)) return limit <= (1ULL << 53) ? EXC_ASCE_TYPE : EXC_REGION_FIRST_TRANSLATION;
    if (address > (1ULL << 42)) return limit <= (1ULL << 42) ? EXC_ASCE_TYPE : EXC_REGION_SECOND_TRANSLATION;
    if (address < 0x100000000ULL || address >= limit) return EXC_REGION_THIRD_TRANSLATION;
#endif
    return EXC_SEGMENT_TRANSLATION;
}

int32_t adjust_fix_count(int32_t delta, addr_t address, unsigned ar) {
    if (!alet_valid(ar)) return -1;
    page_block *page = find_page(address);
    if (!page) return -1;
    int32_t count = int32_t(page->fix_count) + delta;
    // Clamping keeps the count within its 16 bits: 2 with delta -5 becomes 0. A valid result is
    // thus never negative, which leaves -1 free to mean failure.
    if (count < 0) count = 0;
    if (count > 65535) count = 65535;
    page->fix_count = uint16_t(count);
    return count;
}

uint32_t release_page(addr_t address, unsigned ar) {
    // An invalid ALET implies a nonzero ar, so this return cannot be confused with the 0 for
    // success. A missing page also returns 0.
    if (!alet_valid(ar)) return ar;
    page_block *page = find_page(address);
    if (page) {
        // The page stays allocated with its key, flags and fix count; only its contents go to
        // zero.
        std::memset(page->data, 0, PAGE_SIZE);
        note_code_store(page, 0, PAGE_SIZE);
    }
    return 0;
}

void set_page_protection(uint32_t on, addr_t address, unsigned ar) {
    if (!alet_valid(ar)) return;
    page_block *page = find_page(address);
    if (!page) return;
    // Both records must change together: test_storage_key reads the key, while guarded_store reads
    // the flags.
    if (on) {
        page->key |= KEY_PAGE_PROTECTION;
        page->flags |= PAGE_READ_ONLY;
    } else {
        page->key &= uint8_t(~KEY_PAGE_PROTECTION);
        page->flags &= ~PAGE_READ_ONLY;
    }
    // A store slot made while the page was writable carries no read-only mark, so it must go
    // before the new protection can take effect.
    forget_data_pages();
}
