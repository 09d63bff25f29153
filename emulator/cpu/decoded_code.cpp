// Pre-decoded instructions per code page, their invalidation by stores, page release and flushes.
#include "emulator/cpu/decoded_code.h"

#include <cstring>

#include "emulator/cpu/run_loop.h"
#include "emulator/cpu/storage.h"
#include "runtime/mem.h"

// Every decoded entry lies in a line of its page's code_lines (of any generation), so clearing
// those lines empties a page.
static decoded_page *decoded_pool;  // emptied pages, every entry leave_block
static uint32_t decoded_generation = 1;
static decoded_page *decoded_pages[DECODED_PAGES_MAX];  // every one allocated
static uint32_t decoded_page_count, next_to_recycle;

// Clears the entries of the lines in `lines` (and the up to two instructions that start in the
// four bytes before each line and reach into it).
static void clear_lines(decoded_page *code, uint64_t lines) {
    while (lines) {
        unsigned line = unsigned(__builtin_ctzll(lines));
        lines &= lines - 1;
        unsigned first = line * 32, last = first + 32;
        first = first >= 2 ? first - 2 : 0;
        // The run loop may be in the middle of one of these: its following entry stays.
        for (unsigned i = first; i < last; i++) {
            set_leave_block(code->entries[i]);
            code->entries[i].image[7] = 0;
        }
    }
}

interpreter_exception_code leave_block(const decoded_instruction &) { return EXC_LEAVE_BLOCK; }
chain_result chained_leave_block(const decoded_instruction &entry, uint32_t count) {
    return {&entry, EXC_LEAVE_BLOCK, count};
}

// An entry that holds no instruction: it leaves the block, and knows its address.
static void set_up_empty(decoded_instruction &entry, addr_t address) {
    entry = decoded_instruction{};
    set_leave_block(entry);
    entry.branched_to = &entry;
    entry.address = address;
}

void set_up_line(decoded_page *code, uint32_t line) {
    const addr_t address = code->owner->address + line * 64;
    for (uint32_t i = 0; i < 32; i++) set_up_empty(code->entries[line * 32 + i], address + 2 * i);
    code->ready |= uint64_t(1) << line;
}

// The entry past the page's end, the one that a block reaches by going straight on.
static void set_up_end(decoded_page *code) {
    set_up_empty(code->entries[PAGE_SIZE / 2], code->owner->address + PAGE_SIZE);
}

decoded_page *decoded_code_of(page_block *page) {
    decoded_page *code = page->code;
    if (code) {
        if (code->generation != decoded_generation) {
            clear_lines(code, page->code_lines);
            page->code_lines = 0;
            code->generation = decoded_generation;
        }
        return code;
    }
    if (!decoded_pool) {
        if (decoded_page_count < DECODED_PAGES_MAX) {
            // Zero-filled: the host maps its pages as the lines are set up.
            code = static_cast<decoded_page *>(pvMemCalloc(1, sizeof(decoded_page)));
            decoded_pages[decoded_page_count++] = code;
            code->next_free = decoded_pool;
            decoded_pool = code;
        } else {
            // All in use (the pool is empty): take another page's. The run loop asks only on
            // entering a page, so no block runs from the page that loses them.
            decoded_page *victim = decoded_pages[next_to_recycle];
            next_to_recycle = (next_to_recycle + 1) % DECODED_PAGES_MAX;
            drop_decoded_code(victim->owner);
        }
    }
    code = decoded_pool;
    decoded_pool = code->next_free;
    code->next_free = nullptr;
    code->owner = page;
    code->generation = decoded_generation;
    // Entries are set up for this owner as the loop reaches their lines.
    code->ready = 0;
    set_up_end(code);
    page->code = code;
    page->code_lines = 0;
    return code;
}

bool decode_instruction_at(page_block *page, decoded_page *code, uint32_t offset) {
    const uint8_t *bytes = page->data + offset;
    const uint32_t length = instruction_length(bytes[0]);
    if (offset + length > PAGE_SIZE) return false;
    decoded_instruction &entry = *decoded_entry(code, offset);
    // The entry that follows is set up too: a block goes on there without asking.
    if (offset + length < PAGE_SIZE) decoded_entry(code, offset + length);
    decode_instruction(bytes, page->address + offset, entry);
    entry.following = &entry + length / 2;
    entry.branched_to = &entry;
    if (entry.flags() & DECODED_ENDS_BLOCK) set_leave_block(entry);
    page->code_lines |= code_line_mask(offset, length);
    note_code_lines(page);
    return true;
}

void invalidate_decoded_code(page_block *page, uint32_t offset, uint32_t length) {
    const uint64_t lines = page->code_lines & code_line_mask(offset, length);
    page->code_lines &= ~lines;
    if (page->code) clear_lines(page->code, lines);
}

void drop_decoded_code(page_block *page) {
    decoded_page *code = page->code;
    if (!code) return;
    clear_lines(code, page->code_lines);
    page->code = nullptr;
    page->code_lines = 0;
    code->owner = nullptr;
    code->next_free = decoded_pool;
    decoded_pool = code;
}

void flush_decoded_code() {
    if (++decoded_generation == 0) decoded_generation = 1;
}
