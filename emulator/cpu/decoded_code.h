// Pre-decoded instructions per code page: for every halfword of a page that holds code, the
// instruction found there, decoded once (decode.h) and reused by the run loop until something
// changes what it assumes. A store into a 64-byte line of a page that holds decoded instructions
// clears the entries whose bytes lie in that line (page_block::code_lines tells the store routines
// which lines to report); a released page drops its decoded instructions; flush_decoded_code
// drops all of them (new handler tables, storage changed behind the store routines' back).
//
// An entry that holds no instruction the block may run (never decoded, cleared, an instruction
// that must run on its own, and the entry past the page's end) has the handler leave_block, so
// that the run loop calls every entry's handler without looking at the entry first. Every entry
// that the loop may reach holds its address, decoded or not: the entries are set up 32 at a time
// (the halfwords of one 64-byte line) when the loop first enters one of them (decoded_entry) or
// decodes the instruction before them, so that a page's decoded code touches only the host pages
// its lines need. An entry assumes only its bytes and the handler tables. What the page and the
// PSW must be for it to run (the page present, its fetch protection against the PSW key, its
// debug protection, the page not the last of the addressing mode's range) is tested by the run
// loop whenever it enters a page.
#pragma once
#include <cstdint>

#include "emulator/cpu/arch.h"
#include "emulator/cpu/decode.h"

struct page_block;

struct decoded_page {
    decoded_page *next_free;
    page_block *owner;    // the page whose instructions these are; null in the pool
    uint32_t generation;  // flush_decoded_code generation the entries belong to
    uint64_t ready;       // the lines whose 32 entries are set up for the owner
    // By page offset / 2; the last one stands past the page's end and is never decoded.
    decoded_instruction entries[4096 / 2 + 1];
};

// Sets up the 32 entries of a line: empty (leave_block), each with its address.
void set_up_line(decoded_page *code, uint32_t line);

// The entry at an even page offset (below 4096), set up.
inline decoded_instruction *decoded_entry(decoded_page *code, uint32_t offset) {
    const uint32_t line = offset >> 6;
    if (__builtin_expect(!((code->ready >> line) & 1), 0)) set_up_line(code, line);
    return &code->entries[offset >> 1];
}

// The handler of an entry that the block may not run: EXC_LEAVE_BLOCK; its chained form
// (chained_leave_block, decode.h) ends the chain there. set_leave_block gives an entry both.
interpreter_exception_code leave_block(const decoded_instruction &);
inline void set_leave_block(decoded_instruction &entry) {
    entry.handler = leave_block;
    entry.chained = chained_leave_block;
}

// The page's decoded instructions, created empty on first use (or emptied when they belong to an
// earlier generation). At most DECODED_PAGES_MAX pages hold decoded instructions at a time; past
// that, another page's are dropped (round robin) to make room.
constexpr uint32_t DECODED_PAGES_MAX = 512;
decoded_page *decoded_code_of(page_block *page);

// Decodes the instruction at the page offset into its entry; false when it runs into the next
// page (such an instruction is fetched anew each time). An instruction that ends a block keeps
// leave_block as its entry's handler.
bool decode_instruction_at(page_block *page, decoded_page *code, uint32_t offset);

// Clears the decoded instructions whose bytes lie in the 64-byte lines of [offset, offset + length)
// of the page. Called by the store routines (through note_code_store) for lines in code_lines.
void invalidate_decoded_code(page_block *page, uint32_t offset, uint32_t length);

// The page block goes back to the pool: its decoded instructions go with it.
void drop_decoded_code(page_block *page);

// Every decoded instruction becomes invalid (lazily, page by page).
void flush_decoded_code();

// Mask of the 64-byte lines of a page that [offset, offset + length) touches (length >= 1).
inline uint64_t code_line_mask(uint32_t offset, uint32_t length) {
    uint32_t first = offset >> 6, last = (offset + length - 1) >> 6;
    uint64_t upto = last >= 63 ? ~uint64_t(0) : (uint64_t(2) << last) - 1;
    return upto & ~((uint64_t(1) << first) - 1);
}
