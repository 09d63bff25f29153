// Break and watch points: records on per-type free lists, a global list of each kind in order
// of creation, per-page lists for the run loop and the store routines, and the list of watch
// points triggered since the last report.
#include "emulator/cpu/break_watch.h"

#include <cinttypes>
#include <string>

#include "emulator/cpu/run_loop.h"
#include "emulator/cpu/storage.h"
#include "emulator/cpu/upcalls.h"
#include "runtime/mem.h"
#include "runtime/text_format.h"

// One record per break point, on two lists at once: the global list, which lookup by number and
// the listing follow, and the list of its page, which check_break walks. It must leave both before
// free_break takes it, because the pool reuses the next field as its own link.
struct break_point {
    break_point *next_on_page;
    break_point *next;  // global list, in order of creation
    page_block *page;
    char *comment;
    uint32_t offset;  // address AND 0xFFF
    uint32_t number;
    uint64_t address;
};

// Joins one watch point to one page that it covers. A watch that crosses a page boundary has
// several links: 4 bytes from 0x1FFE give offset 0xFFE with length 2 on the first page and offset
// 0 with length 2 on the next.
struct page_watch_link {
    watch_point *watch;
    page_watch_link *next_on_page;
    // Chain of the links of one watch point, headed by its links field; on a free link it chains
    // link_pool.
    page_watch_link *next_of_watch;
    page_block *page;
    uint32_t offset;  // in the page
    uint32_t length;  // in the page
};

// While changed_high is not 0 the record is on the triggered list and next_triggered belongs to
// that list; report_watches resets both.
struct watch_point {
    watch_point *next;            // global list, in order of creation
    watch_point *next_triggered;  // triggered list; also the free-list link
    page_watch_link *links;
    char *comment;
    uint32_t number;
    uint64_t address;
    uint64_t length;
    // Forms a half-open range with changed_high that spans the stores since the last report, so
    // untouched bytes between two stores count as changed too.
    uint64_t changed_low;   // first changed byte
    uint64_t changed_high;  // first byte after the changed range; 0: not triggered
};

namespace {

constexpr uint64_t ADDRESS_31 = 0x7FFFFFFF;
constexpr uint64_t MAX_WATCH_LENGTH = 0xFFFFFF;

break_point *break_head, *break_tail;
watch_point *watch_head, *watch_tail;
watch_point *triggered_head;
uint32_t break_counter, watch_counter;

break_point *break_pool;
watch_point *watch_pool;
page_watch_link *link_pool;

void print(const std::string &text) { dbg_print(text.c_str()); }
void print_error(const std::string &text) { dbg_print_error(text.c_str()); }
const char *plural(uint64_t n) { return n == 1 ? "" : "s"; }
std::string with_comment(const char *comment) { return comment ? format_text(" (%s)", comment) : std::string(); }

break_point *alloc_break() {
    // The pool link must be read before the record is cleared below; the clearing also gives raw
    // memory from pvMemAlloc its null links.
    break_point *b = break_pool;
    if (b)
        break_pool = b->next;
    else
        b = static_cast<break_point *>(pvMemAlloc(sizeof(break_point)));
    *b = break_point{};
    return b;
}

void free_break(break_point *b) {
    vMemFree(b->comment);
    b->next = break_pool;
    break_pool = b;
}

watch_point *alloc_watch() {
    watch_point *w = watch_pool;
    if (w)
        watch_pool = w->next_triggered;
    else
        w = static_cast<watch_point *>(pvMemAlloc(sizeof(watch_point)));
    *w = watch_point{};
    return w;
}

void free_watch(watch_point *w) {
    vMemFree(w->comment);
    w->next_triggered = watch_pool;
    watch_pool = w;
}

page_watch_link *alloc_page_watch_link() {
    page_watch_link *l = link_pool;
    if (l)
        link_pool = l->next_of_watch;
    else
        l = static_cast<page_watch_link *>(pvMemAlloc(sizeof(page_watch_link)));
    *l = page_watch_link{};
    return l;
}

void free_page_watch_link(page_watch_link *l) {
    l->next_of_watch = link_pool;
    link_pool = l;
}

char *copy_comment(const char *comment) { return comment ? pszMemDup(comment) : nullptr; }

}  // namespace

// ---- Queries of the run loop and the store routines.

bool any_break_points() { return break_head != nullptr; }
bool any_watch_points() { return watch_head != nullptr; }
watch_point *triggered_watches() { return triggered_head; }

// Cheapest test first: no break point at all, then no page, then the records of that page.
// set_break allows one record per address, so the first offset match is the only one.
int check_break(addr_t address) {
    if (!break_head) return 0;
    const page_block *page = find_page(address);
    if (!page) return 0;
    const uint32_t offset = uint32_t(address & PAGE_OFFSET_MASK);
    for (const break_point *b = page->breaks; b; b = b->next_on_page) {
        if (b->offset != offset) continue;
        print(format_text("Break #%u at address 0x%08" PRIX64 ", %s%s ...", b->number, uint64_t(address),
                          describe_address(address), with_comment(b->comment).c_str()));
        return 1;
    }
    return 0;
}

// The links of this page find the watches that were hit; the changed range is then kept in
// absolute addresses, since it may grow over several pages of the same watch.
void note_watched_store(page_block *page, uint32_t offset, uint32_t length) {
    const uint64_t start = uint64_t(page->address) + offset, end = start + length;
    for (page_watch_link *l = page->watches; l; l = l->next_on_page) {
        if (!(l->offset < offset + length && l->offset + l->length > offset)) continue;
        watch_point *w = l->watch;
        // Clips the store to the watched range: with a watch of 4 bytes at 0x1FFE, a store of 4
        // bytes at 0x1FFC gives low 0x1FFE and high 0x2000, so 2 bytes changed.
        const uint64_t low = start > w->address ? start : w->address;
        const uint64_t high = end < w->address + w->length ? end : w->address + w->length;
        // changed_high serves as the flag because low can be 0 for a watch at address 0, whereas
        // high is at least 1. A watch already flagged has its range widened and is not pushed
        // again, which would corrupt the triggered list.
        if (w->changed_high != 0) {
            if (low < w->changed_low) w->changed_low = low;
            if (high > w->changed_high) w->changed_high = high;
        } else {
            w->changed_low = low;
            w->changed_high = high;
            w->next_triggered = triggered_head;
            triggered_head = w;
        }
    }
}

void report_watches(addr_t last_address) {
    if (!triggered_head) return;
    print(format_text("Watch triggered by instruction at 0x%08" PRIX64 ", %s ...", uint64_t(last_address),
                      describe_address(last_address)));
    while (watch_point *w = triggered_head) {
        triggered_head = w->next_triggered;
        w->next_triggered = nullptr;
        print(format_text("Watch #%u for range of %" PRIu64 " byte%s at 0x%08" PRIX64 ", %s%s", w->number, w->length,
                          plural(w->length), w->address, describe_address(w->address),
                          with_comment(w->comment).c_str()));
        const uint64_t changed = w->changed_high - w->changed_low;
        if (changed == 1)
            print(format_text("    1 byte changed at 0x%08" PRIX64 ", %s", w->changed_low,
                              describe_address(w->changed_low)));
        else
            print(format_text("    %" PRIu64 " bytes changed at 0x%08" PRIX64 ", %s", changed, w->changed_low,
                              describe_address(w->changed_low)));
        // Zero in changed_high marks the record as off the list, so the next store into the range
        // triggers it afresh.
        w->changed_low = w->changed_high = 0;
    }
}

// ---- Break points.

int set_break(uint64_t address, const char *comment) {
    // Drops the bits above the low 31, so 0x80001000 and 0x1000 name the same byte.
    address &= ADDRESS_31;
    page_block *page = find_page(addr_t(address));
    if (!page) {
        print_error(format_text("Invalid break address 0x%08" PRIX64, address));
        return 0;
    }
    if (page->flags & PAGE_DEBUG_PROTECTED) {
        print_error(format_text("Debug-protected storage at 0x%08" PRIX64, address));
        return 0;
    }
    const uint32_t offset = uint32_t(address & PAGE_OFFSET_MASK);
    for (const break_point *b = page->breaks; b; b = b->next_on_page)
        if (b->offset == offset) {
            print_error(format_text("Break point %u is already set at 0x%08" PRIX64, b->number, address));
            return 0;
        }
    break_point *b = alloc_break();
    b->number = ++break_counter;
    b->page = page;
    b->offset = offset;
    b->address = address;
    b->comment = copy_comment(comment);
    // The page list grows at the head, where order does not matter; the global list below grows at
    // the tail to keep the order of creation.
    b->next_on_page = page->breaks;
    page->breaks = b;
    if (break_tail)
        break_tail->next = b;
    else
        break_head = b;
    break_tail = b;
    print(format_text("Break point #%u set at address 0x%08" PRIX64 ", %s", b->number, address,
                      describe_address(address)));
    debug_hooks_changed();
    return 1;
}

// Walks the global list with the predecessor in hand, since the list is singly linked. An unknown
// number changes nothing and gives 0, with a message only if verbose.
int delete_break(uint32_t number, bool verbose) {
    break_point *before = nullptr, *b = break_head;
    while (b && b->number != number) {
        before = b;
        b = b->next;
    }
    if (!b) {
        if (verbose) print_error(format_text("Break point #%u not set.", number));
        return 0;
    }
    (before ? before->next : break_head) = b->next;
    // When the last record goes, the tail moves back to its predecessor, or to null together with
    // break_head when the list becomes empty.
    if (break_tail == b) break_tail = before;
    // Walks the link fields themselves, so the first record needs no special case. The loop has no
    // null test: it relies on every live record being on the list of its page.
    break_point **on_page = &b->page->breaks;
    while (*on_page != b) on_page = &(*on_page)->next_on_page;
    *on_page = b->next_on_page;
    free_break(b);
    if (verbose) print(format_text("Break point #%u deleted.", number));
    debug_hooks_changed();
    return 1;
}

void delete_all_breaks(bool verbose) {
    if (!break_head && verbose) print("No active break points.");
    while (break_head) delete_break(break_head->number, verbose);
}

uint32_t delete_breaks_between(uint32_t first, uint32_t last) {
    uint32_t deleted = 0;
    for (break_point *b = break_head; b;) {
        // Taken first, because delete_break hands b to the pool, which overwrites b->next.
        break_point *next = b->next;
        if (b->number >= first && b->number <= last) deleted += uint32_t(delete_break(b->number, true));
        b = next;
    }
    return deleted;
}

void list_breaks() {
    if (!break_head) print("No active break points.");
    for (const break_point *b = break_head; b; b = b->next)
        print(format_text("%u : 0x%08" PRIX64 " %s%s", b->number, b->address, describe_address(b->address),
                          with_comment(b->comment).c_str()));
}

// ---- Watch points.

int set_watch(uint64_t address, uint64_t length, const char *comment) {
    address &= ADDRESS_31;
    // The length is bounded before the sum is formed, so address + length cannot wrap.
    if (length < 1 || length > MAX_WATCH_LENGTH || address + length >= 0x80000000ULL) {
        print_error("Invalid watch size.");
        return 0;
    }
    // Ranges are half-open, so 4 bytes at 0x1000 and another watch at 0x1004 are neighbours and
    // both allowed. Refusing overlaps keeps each byte in at most one watch.
    for (const watch_point *w = watch_head; w; w = w->next)
        if (w->address < address + length && address < w->address + w->length) {
            print_error(format_text("Watch point #%u (0x%08" PRIX64 ",%" PRIu64 ") already covers that range.",
                                    w->number, w->address, w->length));
            return 0;
        }
    const uint64_t end = address + length;
    // Checks every page before anything is allocated, so a refusal leaves no half-built watch and
    // uses up no number. Each step goes to the start of the next page: from 0x1FFE to 0x2000.
    for (uint64_t at = address; at < end; at = (at | PAGE_OFFSET_MASK) + 1) {
        const page_block *page = find_page(addr_t(at));
        if (!page) {
            print_error(format_text("Invalid watch address 0x%08" PRIX64, at));
            return 0;
        }
        if (page->flags & PAGE_DEBUG_PROTECTED) {
            print_error(format_text("Debug-protected storage at 0x%08" PRIX64, at));
            return 0;
        }
    }
    watch_point *w = alloc_watch();
    w->number = ++watch_counter;
    w->address = address;
    w->length = length;
    w->comment = copy_comment(comment);
    if (watch_tail)
        watch_tail->next = w;
    else
        watch_head = w;
    watch_tail = w;
    // Second walk over the same pages, now creating the links; find_page is not tested again
    // because the first walk found each page. A piece ends at the page boundary or at the end of
    // the watch, whichever comes first.
    for (uint64_t at = address; at < end;) {
        const uint64_t piece_end = (at | PAGE_OFFSET_MASK) + 1 < end ? (at | PAGE_OFFSET_MASK) + 1 : end;
        page_block *page = find_page(addr_t(at));
        page_watch_link *l = alloc_page_watch_link();
        l->watch = w;
        l->page = page;
        l->offset = uint32_t(at & PAGE_OFFSET_MASK);
        l->length = uint32_t(piece_end - at);
        l->next_on_page = page->watches;
        page->watches = l;
        l->next_of_watch = w->links;
        w->links = l;
        at = piece_end;
    }
    forget_data_pages();  // stores into these pages now report themselves
    print(format_text("Watch point #%u set for %" PRIu64 " byte%s at address 0x%08" PRIX64 ", %s", w->number, length,
                      plural(length), address, describe_address(address)));
    debug_hooks_changed();
    return 1;
}

int delete_watch(uint32_t number, bool verbose) {
    watch_point *before = nullptr, *w = watch_head;
    while (w && w->number != number) {
        before = w;
        w = w->next;
    }
    if (!w) {
        if (verbose) print_error(format_text("Watch point #%u not set.", number));
        return 0;
    }
    (before ? before->next : watch_head) = w->next;
    if (watch_tail == w) watch_tail = before;
    // A triggered watch that has not been reported yet must leave the triggered list here, because
    // free_watch reuses next_triggered for the pool.
    if (w->changed_high != 0) {
        watch_point **t = &triggered_head;
        while (*t && *t != w) t = &(*t)->next_triggered;
        if (*t) *t = w->next_triggered;
    }
    while (page_watch_link *l = w->links) {
        // Advanced before the link is freed, since free_page_watch_link overwrites next_of_watch.
        w->links = l->next_of_watch;
        page_watch_link **on_page = &l->page->watches;
        while (*on_page != l) on_page = &(*on_page)->next_on_page;
        *on_page = l->next_on_page;
        free_page_watch_link(l);
    }
    free_watch(w);
    if (verbose) print(format_text("Watch point #%u deleted.", number));
    debug_hooks_changed();
    return 1;
}

void delete_all_watches(bool verbose) {
    if (!watch_head && verbose) print("No active watch points.");
    while (watch_head) delete_watch(watch_head->number, verbose);
}

uint32_t delete_watches_between(uint32_t first, uint32_t last) {
    uint32_t deleted = 0;
    for (watch_point *w = watch_head; w;) {
        watch_point *next = w->next;
        if (w->number >= first && w->number <= last) deleted += uint32_t(delete_watch(w->number, true));
        w = next;
    }
    return deleted;
}

void list_watches() {
    if (!watch_head) print("No active watch points.");
    for (const watch_point *w = watch_head; w; w = w->next)
        print(format_text("%u : %4" PRIu64 " byte%c at 0x%08" PRIX64 ", %s%s", w->number, w->length,
                          w->length == 1 ? ' ' : 's', w->address, describe_address(w->address),
                          with_comment(w->comment).c_str()));
}

// ---- Pages that go away.

void drop_page_debug_points(page_block *page) {
    while (page->breaks) {
        // Copied out because the record is already in the pool when the message is printed.
        const uint32_t number = page->breaks->number;
        delete_break(number, false);
        print(format_text("Break point #%u deleted: its page at 0x%08" PRIX64 " was freed.", number,
                          uint64_t(page->address)));
    }
    // Deleting a watch removes its links from all the pages it covers, so a watch that spans
    // several pages goes entirely when one of them is freed.
    while (page->watches) {
        const uint32_t number = page->watches->watch->number;
        delete_watch(number, false);
        print(format_text("Watch point #%u deleted: its page at 0x%08" PRIX64 " was freed.", number,
                          uint64_t(page->address)));
    }
}
