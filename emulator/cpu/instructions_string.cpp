// The interruptible storage-string instructions CHECKSUM, COMPARE LOGICAL STRING, MOVE STRING,
// SEARCH STRING, SEARCH STRING UNICODE and MOVE PAGE. Each does a fixed unit of work per execution,
// writes the updated addresses and lengths back and sets cc 3 while work remains. Operands are
// addressed by R1 and R2 (each its own access register); an operand piece never crosses a page, so
// a storage fault leaves the registers as they were.
#include <algorithm>
#include <cstring>

#include "emulator/cpu/decode.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/register_access.h"
#include "emulator/cpu/storage.h"
#include "runtime/big_endian.h"

namespace {

constexpr uint32_t CHECKSUM_BYTES = 1024;  // 256 additions
constexpr uint32_t COMPARE_PAIRS = 256;
constexpr uint32_t MOVE_BYTES = 256;
constexpr uint32_t SEARCH_PIECE = 256;  // SRST goes on into the next page after a shorter piece

addr_t advance(addr_t address, uint64_t n) { return (address + n) & cpu.psw.address_mask; }
uint32_t to_page_end(addr_t address) { return PAGE_SIZE - uint32_t(address & PAGE_OFFSET_MASK); }

// The ending or searched-for character of CLST, MVST and SRST: GR0 bits 56-63 with bits 32-55 zero.
bool ending_character(uint8_t *c) {
    if (low_word(0) > 0xFF) return false;
    *c = uint8_t(cpu.gr[0]);
    return true;
}

// ---- CHECKSUM: R1 the sum (bits 32-63), R2 pair the operand. Words are added with end-around
// carry; a last partial word is padded on the right with zeros and consumed like a whole one.

interpreter_exception_code op_cksm(const decoded_instruction &d) {
    auto [r1, r2] = rre_operands(d);
    if (r2 & 1) return EXC_SPECIFICATION;
    addr_t address = register_address(r2);
    uint64_t length = length_register(r2 + 1);
    if (length == 0) {
        cpu.psw.cc = 0;
        return EXC_NONE;
    }
    uint32_t n = uint32_t(std::min<uint64_t>(length, CHECKSUM_BYTES));
    uint8_t bytes[CHECKSUM_BYTES + 3] = {};
    if (interpreter_exception_code code = fetch_storage(address, r2, n, bytes)) return code;
    uint64_t sum = low_word(r1);
    for (uint32_t i = 0; i < n; i += 4) sum += load_be32(bytes + i);
    while (sum >> 32) sum = (sum & 0xFFFFFFFFu) + (sum >> 32);
    set_low_word(r1, uint32_t(sum));
    set_address_register(r2, advance(address, n));
    set_length_register(r2 + 1, length - n);
    cpu.psw.cc = length == n ? 0 : 3;
    return EXC_NONE;
}

// ---- COMPARE LOGICAL STRING: both strings end with the ending character. cc 0 equal (registers
// unchanged), 1 or 2 first string low or high (registers at the deciding pair), 3 after 256 pairs
// (registers at the 256th pair, which is compared again).

interpreter_exception_code op_clst(const decoded_instruction &d) {
    auto [r1, r2] = rre_operands(d);
    uint8_t end;
    if (!ending_character(&end)) return EXC_SPECIFICATION;
    addr_t a1 = register_address(r1), a2 = register_address(r2);
    uint8_t first[COMPARE_PAIRS], second[COMPARE_PAIRS];
    for (uint32_t compared = 0;;) {
        uint32_t n = std::min({to_page_end(a1), to_page_end(a2), COMPARE_PAIRS - compared});
        if (interpreter_exception_code code = fetch_storage(a1, r1, n, first)) return code;
        if (interpreter_exception_code code = fetch_storage(a2, r2, n, second)) return code;
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t x = first[i], y = second[i], cc;
            if (x == end && y == end) {
                cpu.psw.cc = 0;
                return EXC_NONE;
            }
            if (x == end)
                cc = 1;
            else if (y == end)
                cc = 2;
            else if (x != y)
                cc = x < y ? 1 : 2;
            else if (compared + i + 1 == COMPARE_PAIRS)
                cc = 3;
            else
                continue;
            set_address_register(r1, advance(a1, i));
            set_address_register(r2, advance(a2, i));
            cpu.psw.cc = cc;
            return EXC_NONE;
        }
        compared += n;
        a1 = advance(a1, n);
        a2 = advance(a2, n);
    }
}

// ---- MOVE STRING: R1 destination, R2 source, up to the ending character (moved too). cc 1 with
// R1 at the ending character in the destination; cc 3 after a piece of 256 bytes or up to the
// nearer page end, both registers advanced.

interpreter_exception_code op_mvst(const decoded_instruction &d) {
    auto [r1, r2] = rre_operands(d);
    uint8_t end;
    if (!ending_character(&end)) return EXC_SPECIFICATION;
    addr_t destination = register_address(r1), source = register_address(r2);
    uint32_t n = std::min({to_page_end(source), to_page_end(destination), MOVE_BYTES});
    uint8_t bytes[MOVE_BYTES];
    if (interpreter_exception_code code = fetch_storage(source, r2, n, bytes)) return code;
    if (const void *found = std::memchr(bytes, end, n)) {
        uint32_t i = uint32_t(static_cast<const uint8_t *>(found) - bytes);
        if (interpreter_exception_code code = store_storage(destination, r1, i + 1, bytes)) return code;
        set_address_register(r1, advance(destination, i));
        cpu.psw.cc = 1;
        return EXC_NONE;
    }
    if (interpreter_exception_code code = store_storage(destination, r1, n, bytes)) return code;
    set_address_register(r1, advance(destination, n));
    set_address_register(r2, advance(source, n));
    cpu.psw.cc = 3;
    return EXC_NONE;
}

// ---- SEARCH STRING and SEARCH STRING UNICODE: R2 the start, R1 the end (first byte not searched).
// cc 1 with R1 at the character found, cc 2 when the end is reached (registers unchanged), cc 3
// with R2 advanced after a unit of work.

// The piece searched next: from the start to its page end, or to the end address when that lies
// above the start within the piece.
uint32_t search_piece(addr_t start, addr_t end) {
    uint32_t n = to_page_end(start);
    return end > start && end - start < n ? uint32_t(end - start) : n;
}

interpreter_exception_code op_srst(const decoded_instruction &d) {
    auto [r1, r2] = rre_operands(d);
    uint8_t wanted;
    if (!ending_character(&wanted)) return EXC_SPECIFICATION;
    addr_t end = register_address(r1), start = register_address(r2);
    uint8_t bytes[PAGE_SIZE];
    while (start != end) {
        uint32_t n = search_piece(start, end);
        if (interpreter_exception_code code = fetch_storage(start, r2, n, bytes)) return code;
        if (const void *found = std::memchr(bytes, wanted, n)) {
            set_address_register(r1, advance(start, uint64_t(static_cast<const uint8_t *>(found) - bytes)));
            cpu.psw.cc = 1;
            return EXC_NONE;
        }
        start = advance(start, n);
        if (start != end && n >= SEARCH_PIECE) {
            set_address_register(r2, start);
            cpu.psw.cc = 3;
            return EXC_NONE;
        }
    }
    cpu.psw.cc = 2;
    return EXC_NONE;
}

// Two-byte characters at even offsets from the start; a character whose second byte lies past the
// piece takes it from the byte that follows. The search ends once the start reaches or passes the
// end: a start above the end searches its first piece only.
interpreter_exception_code op_srstu(const decoded_instruction &d) {
    auto [r1, r2] = rre_operands(d);
    if (low_word(0) > 0xFFFF) return EXC_SPECIFICATION;
    uint8_t high = uint8_t(cpu.gr[0] >> 8), low = uint8_t(cpu.gr[0]);
    addr_t end = register_address(r1), start = register_address(r2);
    uint8_t bytes[PAGE_SIZE + 1];
    while (start != end) {
        uint32_t n = search_piece(start, end);
        if (interpreter_exception_code code = fetch_storage(start, r2, n, bytes)) return code;
        uint32_t k = 0;
        for (; k < n; k += 2) {
            if (bytes[k] != high) continue;
            if (k + 1 == n) {
                if (interpreter_exception_code code = fetch_byte(advance(start, n), r2, &bytes[n])) return code;
            }
            if (bytes[k + 1] == low) {
                set_address_register(r1, advance(start, k));
                cpu.psw.cc = 1;
                return EXC_NONE;
            }
        }
        start = advance(start, k);
        if (start >= end) break;
        if (k >= 2 * SEARCH_PIECE) {
            set_address_register(r2, start);
            cpu.psw.cc = 3;
            return EXC_NONE;
        }
    }
    cpu.psw.cc = 2;
    return EXC_NONE;
}

// ---- MOVE PAGE: R1 and R2 name the destination and source pages. GR0 bits 52 and 53 replace
// the PSW key by GR0 bits 56-59 for the fetch or the store; bit 55 asks for cc 1 (destination
// page missing) or cc 2 (source page missing) in place of a translation exception.

constexpr uint32_t MVPG_RESERVED = 0xF000;         // GR0 bits 48-51
constexpr uint32_t MVPG_SOURCE_KEY = 0x0800;       // bit 52
constexpr uint32_t MVPG_DESTINATION_KEY = 0x0400;  // bit 53
constexpr uint32_t MVPG_CC_OPTION = 0x0100;        // bit 55

// Runs an access with the PSW key replaced by `key` when `replace`.
template <typename Access>
interpreter_exception_code with_key(bool replace, uint32_t key, Access access) {
    if (!replace) return access();
    uint32_t saved = cpu.psw.word0;
    cpu.psw.word0 = (saved & ~PSW_KEY_MASK) | (key << 20);
    interpreter_exception_code code = access();
    cpu.psw.word0 = saved;
    return code;
}

interpreter_exception_code op_mvpg(const decoded_instruction &d) {
    auto [r1, r2] = rre_operands(d);
    uint32_t options = low_word(0);
    if ((options & MVPG_RESERVED) ||
        (options & (MVPG_SOURCE_KEY | MVPG_DESTINATION_KEY)) == (MVPG_SOURCE_KEY | MVPG_DESTINATION_KEY))
        return EXC_SPECIFICATION;
    bool source_key = options & MVPG_SOURCE_KEY, destination_key = options & MVPG_DESTINATION_KEY;
    uint32_t key = (options >> 4) & 0x0F;
    if ((source_key || destination_key) && problem_state() && !(uint32_t(cpu.cr[3]) & (0x80000000u >> key)))
        return EXC_PRIVILEGED_OPERATION;
    addr_t destination = register_address(r1) & ~addr_t(PAGE_OFFSET_MASK);
    addr_t source = register_address(r2) & ~addr_t(PAGE_OFFSET_MASK);
    if (options & MVPG_CC_OPTION) {
        if (test_storage_key(source, r2, 0) == 3) {
            cpu.psw.cc = 2;
            return EXC_NONE;
        }
        if (test_storage_key(destination, r1, 0) == 3) {
            cpu.psw.cc = 1;
            return EXC_NONE;
        }
    }
    uint8_t page[PAGE_SIZE];
    if (interpreter_exception_code code =
            with_key(source_key, key, [&] { return fetch_storage(source, r2, PAGE_SIZE, page); }))
        return code;
    if (interpreter_exception_code code =
            with_key(destination_key, key, [&] { return store_storage(destination, r1, PAGE_SIZE, page); }))
        return code;
    cpu.psw.cc = 0;
    return EXC_NONE;
}

const instruction_row rows[] = {
    {0xB241, "CKSM", LEVELS_ALL, {FMT_RRE, op_cksm}}, {0xB254, "MVPG", LEVELS_ALL, {FMT_RRE, op_mvpg}},
    {0xB255, "MVST", LEVELS_ALL, {FMT_RRE, op_mvst}}, {0xB25D, "CLST", LEVELS_ALL, {FMT_RRE, op_clst}},
    {0xB25E, "SRST", LEVELS_ALL, {FMT_RRE, op_srst}}, {0xB9BE, "SRSTU", LEVELS_ALL, {FMT_RRE, op_srstu}},
};

}  // namespace

extern const instruction_group string_instructions{rows};
