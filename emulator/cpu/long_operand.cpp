// Long move and long compare: operands handled a page piece at a time through host buffers.
#include "emulator/cpu/long_operand.h"

#include <algorithm>
#include <cstring>

#include "emulator/cpu/register_access.h"
#include "emulator/cpu/storage.h"

namespace {

constexpr uint64_t UNIT_OF_EXECUTION = 0x1000000;  // 16 MB per operand and execution

uint64_t bytes_to_page_end(addr_t address) { return PAGE_SIZE - (address & PAGE_OFFSET_MASK); }

addr_t advance(addr_t address, int64_t count) { return (address + addr_t(count)) & cpu.psw.address_mask; }

// A buffer of the padding pattern, one byte longer than a page so that a piece may start at
// either byte of a two-byte pad.
struct pad_pattern {
    uint8_t bytes[PAGE_SIZE + 1];
    unsigned unit;

    pad_pattern(uint32_t pad, unsigned pad_unit) : unit(pad_unit) {
        uint8_t high = unit == 2 ? uint8_t(pad >> 8) : uint8_t(pad), low = uint8_t(pad);
        for (uint32_t i = 0; i <= PAGE_SIZE; ++i) bytes[i] = (i & 1) ? low : high;
    }
    // The pattern for a piece that starts with `remaining` bytes left in the operand: a two-byte
    // pad keeps in step with the operand's end, its high byte where an even count remains.
    const uint8_t *piece(uint64_t remaining) const { return bytes + (unit == 2 && (remaining & 1)); }
};

// Start of the unit holding byte `index` of a piece that began with `remaining` bytes left.
int64_t unit_start(uint64_t index, uint64_t remaining, unsigned unit) {
    return int64_t(index) - (unit == 2 ? int64_t((remaining - index) & 1) : 0);
}

uint64_t first_difference(const uint8_t *a, const uint8_t *b, uint64_t n) {
    uint64_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

}  // namespace

interpreter_exception_code move_long(unsigned r1, unsigned r2, uint64_t *l1, uint64_t *l2, uint32_t pad,
                                     unsigned unit) {
    addr_t a1 = register_address(r1), a2 = register_address(r2);
    uint64_t n1 = *l1, n2 = *l2, set_aside = 0;
    if (n1 > UNIT_OF_EXECUTION) {
        set_aside = n1 - UNIT_OF_EXECUTION;
        n1 = UNIT_OF_EXECUTION;
    }
    interpreter_exception_code code = EXC_NONE;
    uint8_t buffer[PAGE_SIZE];
    while (n1 != 0 && n2 != 0) {
        uint64_t n = std::min({bytes_to_page_end(a1), n1, n2});
        if ((code = fetch_storage(a2, r2, uint32_t(n), buffer)) != 0) break;
        if ((code = store_storage(a1, r1, n, buffer)) != 0) break;
        a1 = advance(a1, int64_t(n));
        a2 = advance(a2, int64_t(n));
        n1 -= n;
        n2 -= n;
    }
    if (code == 0 && n1 != 0) {
        // Padding, never beyond the first operand: each piece ends at the page end or the length.
        pad_pattern pattern(pad, unit);
        bool zero_pad = (unit == 2 ? pad & 0xFFFF : pad & 0xFF) == 0;
        while (n1 != 0) {
            uint64_t n = std::min(bytes_to_page_end(a1), n1);
            code = zero_pad ? zero_storage(a1, r1, n) : store_storage(a1, r1, n, pattern.piece(n1));
            if (code != 0) break;
            a1 = advance(a1, int64_t(n));
            n1 -= n;
        }
    }
    set_address_register(r1, a1);
    set_address_register(r2, a2);
    *l1 = n1 + set_aside;
    *l2 = n2;
    return code;
}

interpreter_exception_code compare_long(unsigned r1, unsigned r2, uint64_t *l1, uint64_t *l2, uint32_t pad,
                                        unsigned unit) {
    addr_t a1 = register_address(r1), a2 = register_address(r2);
    uint64_t n1 = *l1, n2 = *l2;
    uint64_t set_aside1 = n1 > UNIT_OF_EXECUTION ? n1 - UNIT_OF_EXECUTION : 0;
    uint64_t set_aside2 = n2 > UNIT_OF_EXECUTION ? n2 - UNIT_OF_EXECUTION : 0;
    n1 -= set_aside1;
    n2 -= set_aside2;
    interpreter_exception_code code = EXC_NONE;
    int result = 0;  // -1 first operand low, 1 high
    uint8_t first[PAGE_SIZE], second[PAGE_SIZE];

    while (n1 != 0 && n2 != 0 && result == 0) {
        uint64_t n = std::min({bytes_to_page_end(a1), bytes_to_page_end(a2), n1, n2});
        if ((code = fetch_storage(a1, r1, uint32_t(n), first)) != 0) break;
        if ((code = fetch_storage(a2, r2, uint32_t(n), second)) != 0) break;
        int64_t step = int64_t(n);
        uint64_t i = first_difference(first, second, n);
        if (i < n) {
            result = first[i] < second[i] ? -1 : 1;
            step = unit_start(i, n1, unit);
        }
        a1 = advance(a1, step);
        a2 = advance(a2, step);
        n1 -= uint64_t(step);
        n2 -= uint64_t(step);
    }

    if (code == 0 && result == 0 && (n1 != 0 || n2 != 0)) {
        // The longer operand against the padding.
        bool first_longer = n1 != 0;
        unsigned r = first_longer ? r1 : r2;
        addr_t &a = first_longer ? a1 : a2;
        uint64_t &n_left = first_longer ? n1 : n2;
        pad_pattern pattern(pad, unit);
        while (n_left != 0 && result == 0) {
            uint64_t n = std::min(bytes_to_page_end(a), n_left);
            if ((code = fetch_storage(a, r, uint32_t(n), first)) != 0) break;
            const uint8_t *pads = pattern.piece(n_left);
            int64_t step = int64_t(n);
            uint64_t i = first_difference(first, pads, n);
            if (i < n) {
                bool operand_low = first[i] < pads[i];
                result = (operand_low == first_longer) ? -1 : 1;
                step = unit_start(i, n_left, unit);
            }
            a = advance(a, step);
            n_left -= uint64_t(step);
        }
    }

    set_address_register(r1, a1);
    set_address_register(r2, a2);
    *l1 = n1 + set_aside1;
    *l2 = n2 + set_aside2;
    if (code == 0) cpu.psw.cc = result < 0 ? 1 : result > 0 ? 2 : (set_aside1 | set_aside2) ? 3 : 0;
    return code;
}
