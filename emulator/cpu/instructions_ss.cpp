// The storage-to-storage instructions other than decimal arithmetic: moves, logical compare and
// logical operations on storage, translation, packing and unpacking, editing, LMD and TPROT.
#include <cstring>

#include "emulator/cpu/byte_translation.h"
#include "emulator/cpu/decode.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/operations.h"
#include "emulator/cpu/register_access.h"
#include "emulator/cpu/storage.h"

namespace {

// ---- Overlap tests on addresses cut by the addressing mode (ranges wrap at the mode's end)

addr_t cut(addr_t address) { return address & cpu.psw.address_mask; }

// Distance from `from` up to `to` in the addressing mode's range.
addr_t distance(addr_t from, addr_t to) { return (to - from) & cpu.psw.address_mask; }

// The destination starts inside the source, to its right: the byte-at-a-time rule matters.
bool starts_inside(addr_t destination, addr_t source, uint32_t length) {
    // The distance wraps, so a destination to the left of the source gives a very large value and
    // fails the test. Equal addresses (0) are left out as well, because each byte is then read
    // before it is replaced. With source 0x1000, destination 0x1001 and length 4, the distance is
    // 1 and the result is true.
    addr_t d = distance(source, destination);
    return d != 0 && d < length;
}

// One range overlaps the other when either start lies within the other range, so both directions
// are measured. For a = 100, la = 4 and b = 102, the distance from a to b is 2, which is below 4.
bool ranges_overlap(addr_t a, uint32_t la, addr_t b, uint32_t lb) { return distance(a, b) < la || distance(b, a) < lb; }

// An address placed in a register by TRT, TRTR and EDMK: the whole register in 64-bit mode;
// bits 32-63 in 31-bit mode; bits 40-63 in 24-bit mode with bits 32-39 unchanged.
void set_result_address(unsigned r, addr_t address) {
    address = cut(address);
    if (in_64bit_mode())
        set_register(r, address);
    else if (cpu.psw.amode & AMODE_31)
        set_low_word(r, uint32_t(address));
    else
        set_low_word(r, (low_word(r) & 0xFF000000u) | uint32_t(address & 0x00FFFFFF));
}

// ---- Moves

interpreter_exception_code op_mvc(const decoded_instruction &d) {
    ss_fields f = ss_operands(d);
    // The length code is one less than the byte count, so codes 0 to 255 mean 1 to 256 bytes; a
    // zero-length move cannot be expressed and the buffer holds the longest one.
    uint32_t n = f.l + 1u;
    uint8_t buffer[256];
    if (!starts_inside(cut(f.address1), cut(f.address2), n)) {
        // Forward in one page each: a host move gives the left-to-right result.
        if (const uint8_t *source = fetch_span(f.address2, f.b2, n)) {
            if (uint8_t *target = store_span(f.address1, f.b1, n)) {
                std::memmove(target, source, n);
                return EXC_NONE;
            }
        }
        // The whole source is fetched before the first store, so a fetch exception leaves the
        // destination unchanged, and a destination overlapping from the left still receives the
        // original source bytes.
        if (interpreter_exception_code code = fetch_storage(f.address2, f.b2, n, buffer)) return code;
        return store_storage(f.address1, f.b1, n, buffer);
    }
    // At distance 1, each source byte after the first is the destination byte just stored, so the
    // first byte spreads over the field: with 'A' at 100, a destination of 101 and n = 4, bytes
    // 101 to 104 all become 'A'.
    if (distance(cut(f.address2), cut(f.address1)) == 1) {
        // Propagation of the first source byte.
        uint8_t value;
        if (interpreter_exception_code code = fetch_byte(f.address2, f.b2, &value)) return code;
        std::memset(buffer, value, n);
        return store_storage(f.address1, f.b1, n, buffer);
    }
    // At a larger distance d the first d source bytes repeat through the destination. Each store
    // must precede the next fetch, since later source bytes are results of earlier steps.
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t value;
        if (interpreter_exception_code code = fetch_byte(f.address2 + i, f.b2, &value)) return code;
        if (interpreter_exception_code code = store_byte(f.address1 + i, f.b1, value)) return code;
    }
    return EXC_NONE;
}

// The byte functions for MVN and MVZ: a = 0x12 and b = 0x34 give 0x14 from numerics and 0x32 from
// zones.
uint8_t numerics(uint8_t a, uint8_t b) { return uint8_t((a & 0xF0) | (b & 0x0F)); }
uint8_t zones(uint8_t a, uint8_t b) { return uint8_t((a & 0x0F) | (b & 0xF0)); }

bool any_nonzero(const uint8_t *bytes, uint32_t n) {
    uint8_t any = 0;
    for (uint32_t i = 0; i < n; ++i) any |= bytes[i];
    return any != 0;
}

// Tells storage_logical what it may do when both operands have the same address: clear is for XC,
// where x ^ x is 0; keep is for NC and OC, where x & x and x | x are x and just the cc depends on
// the data; combine has no shortcut.
enum class same_operand {
    combine,
    clear,
    keep
};

// NC, OC, XC, MVN, MVZ: first operand := combine(first, second), byte-at-a-time where the
// first operand starts inside the second.
template <uint8_t (*Combine)(uint8_t, uint8_t), bool SetsCc, same_operand Same>
interpreter_exception_code storage_logical(const decoded_instruction &d) {
    ss_fields f = ss_operands(d);
    uint32_t n = f.l + 1u;
    addr_t first = cut(f.address1), second = cut(f.address2);
    uint8_t a[256], b[256];
    // Clearing a field with itself needs no fetch, as the result is zero whatever the bytes hold.
    if (first == second && Same == same_operand::clear) {
        cpu.psw.cc = 0;
        if (uint8_t *target = store_span(f.address1, f.b1, n)) {
            std::memset(target, 0, n);
            return EXC_NONE;
        }
        return zero_storage(f.address1, f.b1, n);
    }
    if (!starts_inside(first, second, n)) {
        // In place in one page each: left to right, a result byte that lands in the second
        // operand lies behind the bytes still to be read, so the result is the byte-at-a-time one.
        if (const uint8_t *operand = fetch_span(f.address2, f.b2, n)) {
            if (uint8_t *target = store_span(f.address1, f.b1, n)) {
                uint8_t any = 0;
                // The inner assignment runs first, so the OR collects the result bytes, not the
                // old ones, and the cc needs no second pass.
                for (uint32_t i = 0; i < n; ++i) any |= target[i] = Combine(target[i], operand[i]);
                if (SetsCc) cpu.psw.cc = any != 0;
                return EXC_NONE;
            }
        }
    }
    // The bytes do not change, yet they are stored back so that a store exception is still
    // reported; the cc follows after the store has succeeded.
    if (first == second && Same == same_operand::keep) {
        if (interpreter_exception_code code = fetch_storage(f.address1, f.b1, n, a)) return code;
        if (interpreter_exception_code code = store_storage(f.address1, f.b1, n, a)) return code;
        cpu.psw.cc = any_nonzero(a, n);
        return EXC_NONE;
    }
    if (interpreter_exception_code code = fetch_storage(f.address2, f.b2, n, b)) return code;
    if (interpreter_exception_code code = fetch_storage(f.address1, f.b1, n, a)) return code;
    if (starts_inside(first, second, n)) {
        // The byte-at-a-time rule is played out in the buffers: result byte i has the same storage
        // address as second-operand byte i + shift, so it is copied there before that byte is
        // used. For XC with shift 1, first operand 01 02 and second 04 01: a[0] = 05, b[1] becomes
        // 05, and a[1] = 02 ^ 05 = 07; the stale 01 would give 03.
        uint32_t shift = uint32_t(distance(second, first));
        for (uint32_t i = 0; i < n; ++i) {
            a[i] = Combine(a[i], b[i]);
            if (i + shift < n) b[i + shift] = a[i];
        }
    } else {
        for (uint32_t i = 0; i < n; ++i) a[i] = Combine(a[i], b[i]);
    }
    // Results reach storage in one step at the end, and the cc is set afterwards, so an exception
    // on this path leaves the old cc in place.
    if (interpreter_exception_code code = store_storage(f.address1, f.b1, n, a)) return code;
    if (SetsCc) cpu.psw.cc = any_nonzero(a, n);
    return EXC_NONE;
}

interpreter_exception_code op_clc(const decoded_instruction &d) {
    ss_fields f = ss_operands(d);
    uint32_t n = f.l + 1u;
    // The first operand's span is asked for when the second has one, so a non-null first means
    // both can be compared in host memory.
    const uint8_t *second = fetch_span(f.address2, f.b2, n),
                  *first = second ? fetch_span(f.address1, f.b1, n) : nullptr;
    if (first) {
        // memcmp compares bytes as unsigned values from the left, which is the order a logical
        // compare needs; just the sign of its result matters here.
        set_compare_cc(std::memcmp(first, second, n), 0);
        return EXC_NONE;
    }
    uint8_t a[256], b[256];
    // Both operands are fetched at full length before comparing, even if they differ in the first
    // byte.
    if (interpreter_exception_code code = fetch_storage(f.address2, f.b2, n, b)) return code;
    if (interpreter_exception_code code = fetch_storage(f.address1, f.b1, n, a)) return code;
    set_compare_cc(std::memcmp(a, b, n), 0);
    return EXC_NONE;
}

// MVO: right to left, the second operand's digits shifted one half-byte left of the first
// operand's sign.
interpreter_exception_code op_mvo(const decoded_instruction &d) {
    ss_fields f = ss_operands(d);
    // Each half of the length byte is a length code of its own, giving 1 to 16 bytes per operand;
    // 0x21 means l1 = 3 and l2 = 2.
    uint32_t l1 = (f.l >> 4) + 1u, l2 = (f.l & 15u) + 1u;
    addr_t end1 = f.address1 + (l1 - 1), end2 = f.address2 + (l2 - 1);
    uint8_t byte;
    if (interpreter_exception_code code = fetch_byte(end1, f.b1, &byte)) return code;
    // The carry starts as the sign digit and then holds the left digit of the source byte last
    // used. With first operand 00 00 0C and second 12 34, the stores are 4C, 23 and 01, giving 01
    // 23 4C.
    uint8_t carry = byte & 0x0F;
    for (uint32_t i = 0; i < l1; ++i) {
        // Once the second operand is used up, zeros are supplied on the left. If the first operand
        // is the shorter one, the loop ends with it and the remaining left digits are dropped.
        uint8_t source = 0;
        if (i < l2) {
            if (interpreter_exception_code code = fetch_byte(end2 - i, f.b2, &source)) return code;
        }
        if (interpreter_exception_code code = store_byte(end1 - i, f.b1, uint8_t((source << 4) | carry))) return code;
        carry = source >> 4;
    }
    return EXC_NONE;
}

// MVCIN: the second-operand address names the rightmost source byte.
interpreter_exception_code op_mvcin(const decoded_instruction &d) {
    ss_fields f = ss_operands(d);
    uint32_t n = f.l + 1u;
    uint8_t buffer[256];
    // Reading downward while filling the buffer upward reverses the bytes: 'ABC' with its last
    // byte at address2 is stored as 'CBA'. Everything is fetched before the store, so overlap does
    // not affect the bytes read.
    for (uint32_t i = 0; i < n; ++i)
        if (interpreter_exception_code code = fetch_byte(f.address2 - i, f.b2, &buffer[i])) return code;
    return store_storage(f.address1, f.b1, n, buffer);
}

// ---- Translation

// Index of the first (or, reverse, the last) of n argument bytes whose table byte is not zero; -1.
// The table holds the bytes of the arguments from `low` on (all 256 when whole).
long first_nonzero(const uint8_t *arguments, uint32_t n, const uint8_t *table, unsigned low, bool whole, bool reverse) {
    if (!reverse) {
        return whole ? first_nonzero_function(arguments, n, table) : first_nonzero_from(arguments, n, table, low);
    }
    // The index is unsigned, so it is tested before it is decremented; k runs from n - 1 down to 0
    // and the loop ends without using a wrapped value.
    for (uint32_t k = n; k-- > 0;)
        if (table[arguments[k] - low]) return long(k);
    return -1;
}

// Finds which part of a 256-byte table the arguments can reach. Callers pass at least one byte, so
// low <= high holds: arguments between 0xF0 and 0xF9 need no more than ten table bytes. That part
// may fit in one page, or avoid an overlap, where the whole table does not.
void argument_range(const uint8_t *bytes, uint32_t n, unsigned *low, unsigned *high) {
    unsigned lo = 255, hi = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (bytes[i] < lo) lo = bytes[i];
        if (bytes[i] > hi) hi = bytes[i];
    }
    *low = lo;
    *high = hi;
}

interpreter_exception_code op_tr(const decoded_instruction &d) {
    ss_fields f = ss_operands(d);
    uint32_t n = f.l + 1u;
    addr_t first = cut(f.address1), table = cut(f.address2);
    uint8_t arguments[256], part[256];
    if (const uint8_t *in_place = fetch_span(f.address1, f.b1, n)) {
        // Operand and the used part of the table in one page each, apart: translate in place.
        // A whole table in one page apart from the operand needs no look at the arguments first.
        if (const uint8_t *whole = fetch_span(f.address2, f.b2, 256); whole && !ranges_overlap(first, n, table, 256)) {
            uint8_t *target = store_span(f.address1, f.b1, n);
            if (target) {
                translate_bytes(target, n, whole);
                return EXC_NONE;
            }
        }
        // The whole table was not usable, so the test is repeated on the part the arguments
        // select. Arguments are read through in_place before anything is stored.
        unsigned low, high;
        argument_range(in_place, n, &low, &high);
        const uint8_t *used = fetch_span(f.address2 + low, f.b2, high - low + 1);
        if (used && !ranges_overlap(first, n, cut(table + low), high - low + 1)) {
            if (uint8_t *target = store_span(f.address1, f.b1, n)) {
                // The used pointer begins at table entry low, so low is subtracted from every
                // argument; the range computed above keeps the index within the span.
                for (uint32_t i = 0; i < n; ++i) target[i] = used[target[i] - low];
                return EXC_NONE;
            }
        }
    }
    if (interpreter_exception_code code = fetch_storage(f.address1, f.b1, n, arguments)) return code;
    unsigned low, high;
    argument_range(arguments, n, &low, &high);
    if (ranges_overlap(first, n, cut(table + low), high - low + 1)) {
        // The result changes the table as it goes: byte by byte.
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t argument, value;
            // No operand byte is altered before its own turn, so the arguments still match the
            // range found above, but table entries may already have been replaced by earlier
            // results and must be read from storage each time.
            if (interpreter_exception_code code = fetch_byte(f.address1 + i, f.b1, &argument)) return code;
            if (interpreter_exception_code code = fetch_byte(f.address2 + argument, f.b2, &value)) return code;
            if (interpreter_exception_code code = store_byte(f.address1 + i, f.b1, value)) return code;
        }
        return EXC_NONE;
    }
    // Just entries low to high are fetched, so an inaccessible page holding unused table entries
    // causes no exception.
    if (interpreter_exception_code code = fetch_storage(f.address2 + low, f.b2, high - low + 1, part)) return code;
    for (uint32_t i = 0; i < n; ++i) arguments[i] = part[arguments[i] - low];
    return store_storage(f.address1, f.b1, n, arguments);
}

// TRT and TRTR: the operand runs from `start` for n bytes, scanned forward or backward. Returns
// the code of the slow path; sets the cc and registers 1 and 2.
interpreter_exception_code translate_and_test(addr_t start, unsigned b1, addr_t table, unsigned b2, uint32_t n,
                                              bool reverse) {
    uint8_t argument_buffer[256], part_buffer[256];
    // Three ways lead to the result: a span or buffer of the arguments with the whole table, the
    // same with just the used part of the table, or a bytewise scan when a block fetch fails.
    const uint8_t *arguments = fetch_span(start, b1, n), *part = nullptr;
    long found = -1;
    uint8_t function = 0;
    unsigned low = 0, high = 0;
    bool fast = true, whole = false;
    if (arguments) {
        // A whole table in one page: scan at once.
        if ((part = fetch_span(table, b2, 256))) whole = true;
    }
    if (!part && !arguments) {
        // A failed block fetch is not reported here. The scan may stop before the inaccessible
        // byte, so failure merely clears fast and leaves the decision to the bytewise loop.
        fast = fetch_storage(start, b1, n, argument_buffer) == 0;
        arguments = argument_buffer;
    }
    if (fast && !part) {
        argument_range(arguments, n, &low, &high);
        part = fetch_span(table + low, b2, high - low + 1);
        if (!part) {
            fast = fetch_storage(table + low, b2, high - low + 1, part_buffer) == 0;
            part = part_buffer;
        }
    }
    if (fast) {
        found = first_nonzero(arguments, n, part, low, whole, reverse);
        // With a whole table low is still 0, so the same subtraction serves both kinds of table.
        if (found >= 0) function = part[arguments[found] - low];
    } else {
        // Bytes are fetched in scan order, and an exception is returned just when the scan gets
        // that far. If the first nonzero function byte is at offset 10 and storage becomes
        // inaccessible at offset 50, the instruction completes normally.
        for (uint32_t k = 0; k < n; ++k) {
            uint32_t i = reverse ? n - 1 - k : k;
            uint8_t argument, v;
            if (interpreter_exception_code code = fetch_byte(start + i, b1, &argument)) return code;
            if (interpreter_exception_code code = fetch_byte(table + argument, b2, &v)) return code;
            if (v) {
                found = long(i);
                function = v;
                break;
            }
        }
    }
    // With no nonzero function byte, registers 1 and 2 keep their contents.
    if (found < 0) {
        cpu.psw.cc = 0;
        return EXC_NONE;
    }
    set_result_address(1, start + addr_t(found));
    // The function byte replaces the lowest eight bits of register 2; the other bits of the low
    // word are kept.
    set_low_word(2, (low_word(2) & 0xFFFFFF00u) | function);
    // Last is meant in scan direction: for n = 5, offset 4 gives cc 2 going forward and offset 0
    // gives cc 2 going backward. A hit anywhere earlier gives cc 1.
    bool last = reverse ? found == 0 : uint32_t(found) == n - 1;
    cpu.psw.cc = last ? 2 : 1;
    return EXC_NONE;
}

interpreter_exception_code op_trt(const decoded_instruction &d) {
    ss_fields f = ss_operands(d);
    return translate_and_test(f.address1, f.b1, f.address2, f.b2, f.l + 1u, false);
}

// TRTR: the first-operand address names the rightmost byte.
interpreter_exception_code op_trtr(const decoded_instruction &d) {
    ss_fields f = ss_operands(d);
    // The scan routine wants the lowest address and counts offsets from there: a rightmost byte at
    // 0x1004 with length code 4 gives start 0x1000.
    return translate_and_test(f.address1 - f.l, f.b1, f.address2, f.b2, f.l + 1u, true);
}

// ---- Packing and unpacking

interpreter_exception_code op_pack(const decoded_instruction &d) {
    ss_fields f = ss_operands(d);
    uint32_t l1 = (f.l >> 4) + 1u, l2 = (f.l & 15u) + 1u;
    addr_t end1 = f.address1 + (l1 - 1);
    uint8_t byte;
    if (interpreter_exception_code code = fetch_byte(f.address2 + (l2 - 1), f.b2, &byte)) return code;
    // The rightmost byte has its halves exchanged, turning the zone into the sign: C4 becomes 4C.
    // For source F1 F2 F3 C4 and l1 = 3, the loop then stores 23 and 01, giving 01 23 4C.
    if (interpreter_exception_code code = store_byte(end1, f.b1, uint8_t((byte << 4) | (byte >> 4)))) return code;
    int next = int(l2) - 2;  // the next unused source byte from the right
    for (uint32_t i = 1; i < l1; ++i) {
        // When the source runs out, the l1 - i leftmost result bytes are still open and are
        // cleared together; l1 = 3 with l2 = 1 clears two bytes at address1.
        if (next < 0) return zero_storage(f.address1, f.b1, l1 - i);
        uint8_t result;
        // Two source bytes supply one result byte, the left one giving the high digit; their zones
        // are dropped. A single leftover byte gives a result with a zero high digit.
        if (next >= 1) {
            uint8_t pair[2];
            if (interpreter_exception_code code = fetch_storage(f.address2 + addr_t(next - 1), f.b2, 2, pair))
                return code;
            result = uint8_t((pair[0] << 4) | (pair[1] & 0x0F));
        } else {
            if (interpreter_exception_code code = fetch_byte(f.address2, f.b2, &byte)) return code;
            result = byte & 0x0F;
        }
        next -= 2;
        if (interpreter_exception_code code = store_byte(end1 - i, f.b1, result)) return code;
    }
    return EXC_NONE;
}

interpreter_exception_code op_unpk(const decoded_instruction &d) {
    ss_fields f = ss_operands(d);
    uint32_t l1 = (f.l >> 4) + 1u, l2 = (f.l & 15u) + 1u;
    addr_t end1 = f.address1 + (l1 - 1), end2 = f.address2 + (l2 - 1);
    uint8_t byte;
    if (interpreter_exception_code code = fetch_byte(end2, f.b2, &byte)) return code;
    if (interpreter_exception_code code = store_byte(end1, f.b1, uint8_t((byte << 4) | (byte >> 4)))) return code;
    uint32_t used = 1;            // source bytes taken
    uint32_t remaining = l1 - 1;  // result bytes still to store, left of end1
    // Each source byte yields two zoned digits, placed from the right. Source 01 23 4C with l1 = 5
    // first stores C4 at offset 4, then F2 F3 at offsets 2 and 3, then F0 F1 at offsets 0 and 1. A
    // used-up source supplies zero digits, stored as F0.
    while (remaining > 0) {
        byte = 0;
        if (used < l2) {
            if (interpreter_exception_code code = fetch_byte(end2 - used, f.b2, &byte)) return code;
        }
        ++used;
        uint8_t zoned[2] = {uint8_t(0xF0 | (byte >> 4)), uint8_t(0xF0 | (byte & 0x0F))};
        addr_t right = f.address1 + (remaining - 1);
        // With one place left, just the right digit fits and the left digit of this source byte is
        // dropped.
        if (remaining == 1) return store_byte(right, f.b1, zoned[1]);
        if (interpreter_exception_code code = store_storage(right - 1, f.b1, 2, zoned)) return code;
        remaining -= 2;
    }
    return EXC_NONE;
}

// PKA (unit 1) and PKU (unit 2): the length field gives the source; the result is 16 bytes.
template <unsigned Unit>
interpreter_exception_code pack_characters(const decoded_instruction &d) {
    ss_fields f = ss_operands(d);
    // PKA takes up to 32 bytes; PKU takes up to 64, and its length code must be odd so that the
    // byte count is even. The test comes before any storage access and keeps n within the source
    // buffer.
    if (Unit == 1 ? f.l > 31 : (f.l >= 64 || !(f.l & 1))) return EXC_SPECIFICATION;
    uint32_t n = f.l + 1u, digits = n / Unit;
    uint8_t source[64];
    if (interpreter_exception_code code = fetch_storage(f.address2, f.b2, n, source)) return code;
    uint8_t nibbles[32] = {};
    nibbles[31] = 0x0C;
    // Digits are placed from the right, next to the sign in nibble 31. Unused positions stay zero,
    // and the limit of 31 drops the leftmost of 32 characters. PKA of F1 F2 F3 fills nibbles 28 to
    // 30, so the result ends in 12 3C. For PKU the second byte of each character is used.
    for (uint32_t k = 0; k < digits && k < 31; ++k)
        nibbles[30 - k] = source[(digits - 1 - k) * Unit + (Unit - 1)] & 0x0F;
    uint8_t result[16];
    for (int i = 0; i < 16; ++i) result[i] = uint8_t((nibbles[2 * i] << 4) | nibbles[2 * i + 1]);
    return store_storage(f.address1, f.b1, 16, result);
}

// UNPKA (unit 1) and UNPKU (unit 2): the length field gives the result.
template <unsigned Unit>
interpreter_exception_code unpack_characters(const decoded_instruction &d) {
    ss_fields f = ss_operands(d);
    if (Unit == 1 ? f.l > 31 : (f.l >= 64 || !(f.l & 1))) return EXC_SPECIFICATION;
    uint32_t n = f.l + 1u;
    uint8_t source[16];
    if (interpreter_exception_code code = fetch_storage(f.address2, f.b2, 16, source)) return code;
    uint8_t text[64];
    for (int k = 0; k < 32; ++k) {
        // The 31 packed digits go to positions 1 to 31, and position 0 is a supplied zero: k = 1
        // takes the left half of source[0], k = 2 its right half, k = 31 the left half of
        // source[15]. The sign half is not unpacked.
        uint8_t digit = k == 0 ? 0 : uint8_t((k & 1) ? source[(k - 1) / 2] >> 4 : source[(k - 1) / 2] & 0x0F);
        if (Unit == 1) {
            text[k] = uint8_t(0x30 + digit);
        } else {
            text[2 * k] = 0;
            text[2 * k + 1] = uint8_t(0x30 + digit);
        }
    }
    // All 32 characters are built and the rightmost n bytes stored, so a short result loses digits
    // on the left: UNPKA with n = 3 stores positions 29 to 31.
    if (interpreter_exception_code code = store_storage(f.address1, f.b1, n, text + 32 * Unit - n)) return code;
    uint8_t sign = source[15] & 0x0F;
    // Sign codes B and D give cc 1, the other codes from A up give cc 0, and a decimal digit in
    // the sign position gives cc 3.
    cpu.psw.cc = (sign == 0xB || sign == 0xD) ? 1 : sign >= 0xA ? 0 : 3;
    return EXC_NONE;
}

// ---- Editing

template <bool Mark>
interpreter_exception_code edit(const decoded_instruction &d) {
    ss_fields f = ss_operands(d);
    uint32_t n = f.l + 1u;
    uint8_t fill;
    if (interpreter_exception_code code = fetch_byte(f.address1, f.b1, &fill)) return code;
    bool significance = false, digit_waiting = false, field_nonzero = false, marked = false, processed = false;
    uint8_t waiting = 0;
    addr_t source = f.address2, mark = 0;
    // The first pattern byte is the fill byte. If it is also a digit selector (0x20) or
    // significance starter (0x21), it takes part in editing; otherwise it stays as it is and work
    // starts at the second byte.
    for (uint32_t i = (fill == 0x20 || fill == 0x21) ? 0 : 1; i < n; ++i) {
        addr_t at = f.address1 + i;
        uint8_t pattern;
        if (interpreter_exception_code code = fetch_byte(at, f.b1, &pattern)) return code;
        processed = true;
        if (pattern == 0x20 || pattern == 0x21) {
            uint8_t digit, source_byte = 0;
            // One source byte serves two digit positions: its left half is used at once and its
            // right half waits for the next selector. The source is therefore read just when a
            // selector needs a new byte.
            bool fetched = !digit_waiting;
            if (fetched) {
                if (interpreter_exception_code code = fetch_byte(source++, f.b2, &source_byte)) return code;
                digit = source_byte >> 4;
            } else {
                digit = waiting;
            }
            // This can fail just for a left half, since a right half is kept waiting when it is
            // below 10 and is otherwise taken as a sign.
            if (digit > 9) return EXC_DATA_GENERAL;
            if (digit != 0) {
                field_nonzero = true;
                if (interpreter_exception_code code = store_byte(at, f.b1, uint8_t(0xF0 | digit))) return code;
                if (!significance) {
                    significance = true;
                    if (!marked) {
                        marked = true;
                        mark = at;
                    }
                }
            } else {
                if (interpreter_exception_code code = store_byte(at, f.b1, significance ? 0xF0 : fill)) return code;
                // Significance begins after the starter's own position. Pattern 40 20 21 20 with
                // source 00 0C becomes 40 40 40 F0: the starter's zero still shows the fill byte,
                // the zero after it is printed, and the cc is 0.
                if (pattern == 0x21) significance = true;
            }
            digit_waiting = false;
            if (fetched) {
                uint8_t low = source_byte & 0x0F;
                if (low < 10) {
                    waiting = low;
                    digit_waiting = true;
                } else if (low != 0xB && low != 0xD) {
                    significance = false;
                }
            }
        } else if (pattern == 0x22) {
            if (fill != 0x22) {
                if (interpreter_exception_code code = store_byte(at, f.b1, fill)) return code;
            }
            significance = false;
            field_nonzero = false;
        } else if (!significance && pattern != fill) {
            if (interpreter_exception_code code = store_byte(at, f.b1, fill)) return code;
        }
    }
    // A nonzero last field gives cc 1 if significance is still on at the end, as after a minus
    // sign, and cc 2 if it is off.
    cpu.psw.cc = (!processed || !field_nonzero) ? 0 : significance ? 1 : 2;
    if (Mark && marked) set_result_address(1, mark);
    return EXC_NONE;
}

// ---- LOAD MULTIPLE DISJOINT: bits 0-31 from the second operand, bits 32-63 from the fourth.

interpreter_exception_code op_lmd(const decoded_instruction &d) {
    ss_fields f = ss_operands(d);
    unsigned r1 = f.l >> 4, r3 = f.l & 15u;
    // The register range wraps from 15 to 0: r1 = 14 and r3 = 1 give (1 - 14) & 15 = 3, so four
    // registers, 14, 15, 0 and 1. The largest count, 16, fills each 64-byte buffer.
    unsigned count = ((r3 - r1) & 15u) + 1;
    uint8_t high[64], low[64];
    // Both lists are fetched before any register changes, so an exception on the second leaves all
    // registers as they were, and a base register may itself be among those loaded.
    if (interpreter_exception_code code = fetch_storage(f.address1, f.b1, 4 * count, high)) return code;
    if (interpreter_exception_code code = fetch_storage(f.address2, f.b2, 4 * count, low)) return code;
    for (unsigned k = 0; k < count; ++k) {
        unsigned r = (r1 + k) & 15u;
        set_high_word(r, load_be32(high + 4 * k));
        set_low_word(r, load_be32(low + 4 * k));
    }
    return EXC_NONE;
}

// ---- TEST PROTECTION (E501): the key is bits 56-59 of the second-operand address (D2 plus bits
// 32-63 of B2).

interpreter_exception_code op_tprot(const decoded_instruction &d) {
    if (problem_state()) return EXC_PRIVILEGED_OPERATION;
    ss_fields f = ss_operands(d);
    // The key is taken from the sum itself, without cutting it to the addressing mode. A base
    // field of 0 means no base, not register 0.
    uint32_t second = uint32_t(d.d2) + (f.b2 ? low_word(f.b2) : 0u);
    cpu.psw.cc = uint8_t(test_storage_key(cut(f.address1), f.b1, second & 0xF0));
    return EXC_NONE;
}

// Handlers listed under FMT_SS2 split the length byte into two length codes. op_lmd, though under
// FMT_SS1, splits the same byte into two register numbers.
const instruction_row rows[] = {
    {0xD0, "TRTR", LEVELS_ALL, {FMT_SS1, op_trtr}},
    {0xD1, "MVN", LEVELS_ALL, {FMT_SS1, storage_logical<numerics, false, same_operand::combine>}},
    {0xD2, "MVC", LEVELS_ALL, {FMT_SS1, op_mvc}},
    {0xD3, "MVZ", LEVELS_ALL, {FMT_SS1, storage_logical<zones, false, same_operand::combine>}},
    {0xD4, "NC", LEVELS_ALL, {FMT_SS1, storage_logical<combine<bit_op::and_op, uint8_t>, true, same_operand::keep>}},
    {0xD5, "CLC", LEVELS_ALL, {FMT_SS1, op_clc}},
    {0xD6, "OC", LEVELS_ALL, {FMT_SS1, storage_logical<combine<bit_op::or_op, uint8_t>, true, same_operand::keep>}},
    {0xD7, "XC", LEVELS_ALL, {FMT_SS1, storage_logical<combine<bit_op::xor_op, uint8_t>, true, same_operand::clear>}},
    {0xDC, "TR", LEVELS_ALL, {FMT_SS1, op_tr}},
    {0xDD, "TRT", LEVELS_ALL, {FMT_SS1, op_trt}},
    {0xDE, "ED", LEVELS_ALL, {FMT_SS1, edit<false>}},
    {0xDF, "EDMK", LEVELS_ALL, {FMT_SS1, edit<true>}},
    {0xE1, "PKU", LEVELS_ALL, {FMT_SS1, pack_characters<2>}},
    {0xE2, "UNPKU", LEVELS_ALL, {FMT_SS1, unpack_characters<2>}},
    {0xE501, "TPROT", LEVELS_ALL, {FMT_SS1, op_tprot}},
    {0xE50E, "MVCSK", LEVELS_ALL, {FMT_SS1}},
    {0xE50F, "MVCDK", LEVELS_ALL, {FMT_SS1}},
    {0xE8, "MVCIN", LEVELS_ALL, {FMT_SS1, op_mvcin}},
    {0xE9, "PKA", LEVELS_ALL, {FMT_SS1, pack_characters<1>}},
    {0xEA, "UNPKA", LEVELS_ALL, {FMT_SS1, unpack_characters<1>}},
    {0xEF, "LMD", LEVEL_2, {FMT_SS1, op_lmd}},
    {0xF1, "MVO", LEVELS_ALL, {FMT_SS2, op_mvo}},
    {0xF2, "PACK", LEVELS_ALL, {FMT_SS2, op_pack}},
    {0xF3, "UNPK", LEVELS_ALL, {FMT_SS2, op_unpk}},
};

}  // namespace

// A const object at namespace scope has internal linkage by default; extern makes the group
// visible to other translation units, while the table itself stays private to this one.
extern const instruction_group ss_instructions{rows};
