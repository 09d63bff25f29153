// Emulated storage: 4096-byte pages with storage keys, found through the segment table, and the
// fetch and store routines that are the only way to read and write it. The aligned fetch/store
// fast paths are inline here; page-crossing, faulting and access-register cases go out of line.
#pragma once
#include <cstdint>

#include "emulator/cpu/arch.h"
#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/decoded_code.h"
#include "emulator/cpu/exception_codes.h"
#include "runtime/big_endian.h"

struct break_point;
struct page_watch_link;

constexpr uint32_t PAGE_SIZE = 4096;
constexpr uint32_t PAGE_OFFSET_MASK = 0xFFF;

// page_block::flags, derived from the key byte when the page is created.
constexpr uint32_t PAGE_STORE_PROTECTED = 0x02;  // against a PSW key of 8 or more
constexpr uint32_t PAGE_FETCH_PROTECTED = 0x04;  // against a PSW key of 8 or more
constexpr uint32_t PAGE_DEBUG_PROTECTED = 0x08;  // system page: not traced, not stopped in
constexpr uint32_t PAGE_READ_ONLY = 0x10;        // page protection, against every key

// storage_key_byte bits: key in bits 4-7 (only below 8 or not matters) and three flags.
constexpr uint8_t KEY_USER = 0x80;  // key 8-15
constexpr uint8_t KEY_FETCH_PROTECTION = 0x08;
constexpr uint8_t KEY_PAGE_PROTECTION = 0x04;
constexpr uint8_t KEY_SYSTEM_PAGE = 0x02;  // debug-protected system page

// One emulated page.
struct page_block {
    uint8_t data[PAGE_SIZE];   // the page's bytes
    page_block *next_free;     // link in the pool of free blocks
    addr_t address;            // first byte, a multiple of 4096
    break_point *breaks;       // break points on this page
    page_watch_link *watches;  // watch pieces; a store tests only this to report itself
    uint32_t flags;            // PAGE_* flags
    uint8_t subpool;           // GETMAIN subpool that created the page
    uint8_t key;               // storage_key_byte
    uint16_t fix_count;        // page-fix count
    decoded_page *code;        // its decoded instructions, or null
    uint64_t code_lines;       // 64-byte lines that hold decoded instructions; a store reports itself
};

// Every store into a page tells the decoded-code cache which bytes changed.
inline void note_code_store(page_block *page, uint32_t offset, uint32_t length) {
    if (__builtin_expect(page->code_lines != 0, 0) && (page->code_lines & code_line_mask(offset, length)))
        invalidate_decoded_code(page, offset, length);
}

// Page flags for a storage key byte.
inline uint32_t page_flags_for_key(uint8_t key) {
    uint32_t flags = 0;
    if (!(key & KEY_USER))
        flags |= (key & KEY_FETCH_PROTECTION) ? PAGE_STORE_PROTECTED | PAGE_FETCH_PROTECTED : PAGE_STORE_PROTECTED;
    if (key & KEY_SYSTEM_PAGE) flags |= PAGE_DEBUG_PROTECTED;
    if (key & KEY_PAGE_PROTECTION) flags |= PAGE_READ_ONLY;
    return flags;
}

#if ARCH_LEVEL == 2
// One entry per 4 GB of address space, indexed by the high 32 bits of the address.
struct segment_table_entry {
    page_block **pages;  // indexed by (address AND 0xFFFFFFFF) >> 12
    uint32_t capacity;   // slots in pages
    uint64_t limit;      // first address not covered by pages
    uint64_t base;       // first address covered
};
extern segment_table_entry *segment_table;
extern uint32_t segment_table_entries;  // entries allocated in segment_table
extern uint64_t storage_limit;          // first address not covered by segment_table

inline page_block *find_page(addr_t address) {
    if (address >= storage_limit) return nullptr;
    const segment_table_entry &entry = segment_table[address >> 32];
    if (address >= entry.limit) return nullptr;
    return entry.pages[uint32_t(address) >> 12];
}
#else
// Levels 1 and 0: one flat table of page pointers.
extern page_block **page_table;
extern uint32_t page_table_capacity;
extern addr_t page_table_limit;  // first address not covered

inline page_block *find_page(addr_t address) {
    if (address >= page_table_limit) return nullptr;
    return page_table[address >> 12];
}
#endif

// ---- Guarded routines: address cut by the addressing mode, access-register mode, key-controlled
// and page protection, low-address protection. ar is the access-register number (normally the
// operand's base-register field). Results 0, 4, 17, 40, 41; an out-parameter is written only on
// success. A failing multi-page store leaves the earlier page pieces stored.
interpreter_exception_code fetch_storage(addr_t address, unsigned ar, uint32_t length, void *destination);
interpreter_exception_code store_storage(addr_t address, unsigned ar, uint64_t length, const void *source);
interpreter_exception_code zero_storage(addr_t address, unsigned ar, uint64_t length);
// The tests of a store (access register, page, protection) without storing: 0, 4, 17, 40, 41.
interpreter_exception_code check_store_access(addr_t address, unsigned ar, uint64_t length);
// The tests of a fetch, page by page, without copying: 0, 4, 17, 40, 41.
interpreter_exception_code check_fetch_access(addr_t address, unsigned ar, uint64_t length);

// Out-of-line paths of the value fetches and stores below (T: uint8_t to uint64_t).
template <typename T>
interpreter_exception_code fetch_value_slow(addr_t address, unsigned ar, T *out);
template <typename T>
interpreter_exception_code store_value_slow(addr_t address, unsigned ar, T value);

// ---- The fast path: the pages of recent data accesses, a direct-mapped cache by page number,
// one for fetches and one for stores. A slot holds a page that the access may use as it is: its
// bytes, and the PSW word-0 bits that send an access to the guarded routines anyway (the key
// check folded in: a page protected against a key of 8 or more refuses PSW_USER_KEY; every slot
// refuses access-register mode, whose ASC bit 0x4000 home mode shares). A page enters the store
// cache only when nothing else stands in the way of a store: not read-only, no watch pieces, not
// the low-core page (low-address protection); the store slot keeps a copy of the page's
// code_lines. The guarded routines fill the slots; forget_data_pages empties them whenever a page
// block is released or a page's protection or watch pieces change.
constexpr unsigned DATA_PAGE_SLOTS = 64;
constexpr uint32_t PSW_ACCESS_REGISTER_BIT = 0x00004000;  // ASC 01 (access-register mode) and 11
struct data_page_slot {
    addr_t tag = 1;           // the page address; 1 (odd) when empty
    uintptr_t host = 0;       // the host address of the page's byte 0, less the page address
    uint64_t code_lines = 0;  // stores: the page's code_lines when filled, or more
    uint32_t refuse = 0;      // word0 bits that refuse the access
};
extern data_page_slot fetch_pages[DATA_PAGE_SLOTS];
extern data_page_slot store_pages[DATA_PAGE_SLOTS];
void forget_data_pages();
// The page's code_lines grew: its store slot follows.
void note_code_lines(const page_block *page);

[[gnu::always_inline]] inline data_page_slot &data_slot_of(data_page_slot *slots, addr_t cut) {
    return slots[(cut >> 12) & (DATA_PAGE_SLOTS - 1)];
}
[[gnu::always_inline]] inline uint8_t *host_byte(const data_page_slot &slot, addr_t cut) {
    return reinterpret_cast<uint8_t *>(slot.host + cut);
}

// The slot of a page that a fetch of n bytes at the address (not yet cut) may read in line, when
// the bytes lie in the page; else null.
inline const data_page_slot *fetch_slot(addr_t address, uint32_t n, addr_t *cut_out) {
    const addr_t cut = address & cpu.psw.address_mask;
    const data_page_slot &slot = data_slot_of(fetch_pages, cut);
    if (slot.tag != (cut & ~addr_t(PAGE_OFFSET_MASK)) || (cpu.psw.word0 & slot.refuse) ||
        (cut & PAGE_OFFSET_MASK) + n > PAGE_SIZE)
        return nullptr;
    *cut_out = cut;
    return &slot;
}

// The same for a store of n bytes, which must not touch a line of decoded code.
inline const data_page_slot *store_slot(addr_t address, uint32_t n, addr_t *cut_out) {
    const addr_t cut = address & cpu.psw.address_mask;
    const data_page_slot &slot = data_slot_of(store_pages, cut);
    const uint32_t offset = uint32_t(cut & PAGE_OFFSET_MASK);
    if (slot.tag != (cut & ~addr_t(PAGE_OFFSET_MASK)) || (cpu.psw.word0 & slot.refuse) || offset + n > PAGE_SIZE ||
        (slot.code_lines & code_line_mask(offset, n)))
        return nullptr;
    *cut_out = cut;
    return &slot;
}

// An aligned value of T's width that the fast path serves in line: true and *out when served.
template <typename T>
[[gnu::always_inline]] inline bool fetch_fast(addr_t address, T *out) {
    const addr_t cut = address & cpu.psw.address_mask;
    const data_page_slot &slot = data_slot_of(fetch_pages, cut);
    if ((cut & (sizeof(T) - 1)) || slot.tag != (cut & ~addr_t(PAGE_OFFSET_MASK)) || (cpu.psw.word0 & slot.refuse))
        return false;
    *out = load_be<T>(host_byte(slot, cut));
    return true;
}

template <typename T>
[[gnu::always_inline]] inline bool store_fast(addr_t address, T value) {
    const addr_t cut = address & cpu.psw.address_mask;
    const data_page_slot &slot = data_slot_of(store_pages, cut);
    if ((cut & (sizeof(T) - 1)) || slot.tag != (cut & ~addr_t(PAGE_OFFSET_MASK)) || (cpu.psw.word0 & slot.refuse) ||
        ((slot.code_lines >> ((cut >> 6) & 63)) & 1))
        return false;
    store_be<T>(host_byte(slot, cut), value);
    return true;
}

// A value of T's width: aligned accesses of cached pages in line, all else out of line.
template <typename T>
inline interpreter_exception_code fetch_value(addr_t address, unsigned ar, T *out) {
    if (fetch_fast(address, out)) return 0;
    return fetch_value_slow(address, ar, out);
}

template <typename T>
inline interpreter_exception_code store_value(addr_t address, unsigned ar, T value) {
    if (store_fast(address, value)) return 0;
    return store_value_slow(address, ar, value);
}

// ---- Operands inside one page, for the storage-to-storage instructions: a pointer to the
// operand's bytes in the page when the whole operand lies in one page and the access would
// succeed without anything to report, else null (take the guarded routines). A store span is
// also fetchable.
inline const uint8_t *fetch_span(addr_t address, unsigned ar, uint32_t length) {
    (void)ar;  // access-register mode never takes the fast path
    addr_t cut;
    const data_page_slot *slot = fetch_slot(address, length, &cut);
    return slot ? host_byte(*slot, cut) : nullptr;
}

inline uint8_t *store_span(addr_t address, unsigned ar, uint32_t length) {
    (void)ar;
    addr_t cut;
    const data_page_slot *slot = store_slot(address, length, &cut);
    return slot ? host_byte(*slot, cut) : nullptr;
}

inline interpreter_exception_code fetch_byte(addr_t address, unsigned ar, uint8_t *out) {
    return fetch_value(address, ar, out);
}
inline interpreter_exception_code fetch_halfword(addr_t address, unsigned ar, uint16_t *out) {
    return fetch_value(address, ar, out);
}
inline interpreter_exception_code fetch_fullword(addr_t address, unsigned ar, uint32_t *out) {
    return fetch_value(address, ar, out);
}
inline interpreter_exception_code fetch_doubleword(addr_t address, unsigned ar, uint64_t *out) {
    return fetch_value(address, ar, out);
}
inline interpreter_exception_code store_byte(addr_t address, unsigned ar, uint8_t value) {
    return store_value(address, ar, value);
}
inline interpreter_exception_code store_halfword(addr_t address, unsigned ar, uint16_t value) {
    return store_value(address, ar, value);
}
inline interpreter_exception_code store_fullword(addr_t address, unsigned ar, uint32_t value) {
    return store_value(address, ar, value);
}
inline interpreter_exception_code store_doubleword(addr_t address, unsigned ar, uint64_t value) {
    return store_value(address, ar, value);
}

// ---- Unchecked routines (services, loader, debugger, interruptions).
// fetch_real: no cut, no ALET, no key test; 0 or 17.
interpreter_exception_code fetch_real(addr_t address, uint32_t length, void *destination);
// store_real: no cut, no ALET, no key or read-only test; low-address protection applies; 0, 4, 17.
interpreter_exception_code store_real(addr_t address, uint32_t length, const void *source);
// store_debugger: the debugger's own stores: no cut, no ALET, no key, read-only or low-address
// test, and no watch point sees them; 0 or 17.
interpreter_exception_code store_debugger(addr_t address, uint32_t length, const void *source);
// store_low_core: bytes into absolute 0-511 without tests; ends the emulator when outside the
// window or without page 0.
void store_low_core(uint32_t offset, uint32_t length, const void *source);

// ---- Queries and page services.
uint8_t get_storage_key(addr_t address, unsigned ar);                   // key byte; 1 when no page / bad ALET
uint32_t get_page_subpool(addr_t address);                              // 256 when no page
uint32_t test_storage_key(addr_t address, unsigned ar, uint32_t key);   // TPROT: cc 0-3
uint32_t is_debug_protected(addr_t address);                            // the page's 0x08 flag
interpreter_exception_code translation_exception_code(addr_t address);  // 16, 17 or 56-59
int32_t adjust_fix_count(int32_t delta, addr_t address, unsigned ar);   // new count, -1 no page
uint32_t release_page(addr_t address, unsigned ar);                     // clears the page; ar when ALET bad
void set_page_protection(uint32_t on, addr_t address, unsigned ar);

// Access-register test of the guarded routines: 0 when the access may go on, else 40 or 41 with
// exception_access_id set.
interpreter_exception_code access_register_test(unsigned ar);
