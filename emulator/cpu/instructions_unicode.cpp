// Unicode conversion (CU12, CU14, CU21, CU24, CU41, CU42), COMPARE UNTIL SUBSTRING EQUAL and the
// extended translations TRE, TROO, TROT, TRTO and TRTT: interruptible instructions that do a
// fixed unit of work per execution and leave the registers at the rest, with cc 3, while work
// remains. Operands are even-odd register pairs (address, length); each operand is accessed
// through its own register number as access register.
#include <algorithm>

#include "emulator/cpu/decode.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/register_access.h"
#include "emulator/cpu/storage.h"
#include "runtime/big_endian.h"

namespace {

constexpr unsigned CHARACTERS_PER_EXECUTION = 256;
constexpr unsigned PAIRS_PER_EXECUTION = 256;

// Bit X'10' of the M3 field (instruction byte 2): the well-formedness checks of CU12, CU14, CU21
// and CU24; no test-character comparison for TROO, TROT, TRTO and TRTT.
bool m3_bit(const decoded_instruction &d) { return d.r3 & 1; }

addr_t advance(addr_t address, uint64_t n) { return (address + n) & cpu.psw.address_mask; }
uint32_t to_page_end(addr_t address) { return PAGE_SIZE - uint32_t(address & PAGE_OFFSET_MASK); }

// An operand in an even-odd pair: the address in R, its length in R+1.
struct register_pair {
    unsigned r;
    addr_t address;
    uint64_t length;

    explicit register_pair(unsigned reg) : r(reg), address(register_address(reg)), length(length_register(reg + 1)) {}
    void consume(uint64_t n) {
        address = advance(address, n);
        length -= n;
    }
    void write_back() const {
        set_address_register(r, address);
        set_length_register(r + 1, length);
    }
};

// ---- Unicode conversion

// One source character: its value, its size in the source, and whether it lies beyond the basic
// plane by its form (a four-byte UTF-8 sequence or a surrogate pair converts to a pair).
struct character {
    enum outcome_kind {
        complete,
        short_source,
        invalid
    } outcome;
    uint32_t value;
    unsigned size;
    bool supplementary;
};

// The source readers: the next character of a non-empty source, or a storage code.

interpreter_exception_code read_utf8(const register_pair &source, bool check, character *c) {
    uint8_t b[4];
    if (interpreter_exception_code code = fetch_byte(source.address, source.r, &b[0])) return code;
    if (b[0] < 0x80) {
        *c = {character::complete, b[0], 1, false};
        return EXC_NONE;
    }
    if (b[0] < (check ? 0xC2 : 0xC0) || b[0] > (check ? 0xF4 : 0xF7)) {
        c->outcome = character::invalid;
        return EXC_NONE;
    }
    unsigned size = b[0] < 0xE0 ? 2 : b[0] < 0xF0 ? 3 : 4;
    if (source.length < size) {
        c->outcome = character::short_source;
        return EXC_NONE;
    }
    if (interpreter_exception_code code = fetch_storage(advance(source.address, 1), source.r, size - 1, b + 1))
        return code;
    if (check) {
        bool bad = (b[0] == 0xE0 && b[1] <= 0x9F) || (b[0] == 0xED && b[1] > 0x9F) || (b[0] == 0xF0 && b[1] <= 0x8F) ||
                   (b[0] == 0xF4 && b[1] > 0x8F);
        for (unsigned i = 1; i < size; ++i) bad |= (b[i] & 0xC0) != 0x80;
        if (bad) {
            c->outcome = character::invalid;
            return EXC_NONE;
        }
    }
    uint32_t value = b[0] & (0x7Fu >> size);
    for (unsigned i = 1; i < size; ++i) value = (value << 6) | (b[i] & 0x3Fu);
    *c = {character::complete, value, size, size == 4};
    return EXC_NONE;
}

interpreter_exception_code read_utf16(const register_pair &source, bool check, character *c) {
    uint16_t unit, low;
    if (source.length < 2) {
        c->outcome = character::short_source;
        return EXC_NONE;
    }
    if (interpreter_exception_code code = fetch_halfword(source.address, source.r, &unit)) return code;
    if (unit < 0xD800 || unit > 0xDBFF) {
        *c = {character::complete, unit, 2, false};
        return EXC_NONE;
    }
    if (source.length < 4) {
        c->outcome = character::short_source;
        return EXC_NONE;
    }
    if (interpreter_exception_code code = fetch_halfword(advance(source.address, 2), source.r, &low)) return code;
    if (check && (low < 0xDC00 || low > 0xDFFF)) {
        c->outcome = character::invalid;
        return EXC_NONE;
    }
    *c = {character::complete, 0x10000 + ((unit & 0x3FFu) << 10) + (low & 0x3FFu), 4, true};
    return EXC_NONE;
}

// UTF-32 is always checked: above X'10FFFF' or a surrogate value is invalid.
interpreter_exception_code read_utf32(const register_pair &source, bool, character *c) {
    uint32_t value;
    if (source.length < 4) {
        c->outcome = character::short_source;
        return EXC_NONE;
    }
    if (interpreter_exception_code code = fetch_fullword(source.address, source.r, &value)) return code;
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        c->outcome = character::invalid;
        return EXC_NONE;
    }
    *c = {character::complete, value, 4, value > 0xFFFF};
    return EXC_NONE;
}

// The result writers: the character's bytes and their number.

unsigned write_utf8(const character &c, uint8_t *out) {
    uint32_t v = c.value;
    if (v < 0x80) {
        out[0] = uint8_t(v);
        return 1;
    }
    unsigned size = v < 0x800 ? 2 : v < 0x10000 ? 3 : 4;
    for (unsigned i = size - 1; i > 0; --i, v >>= 6) out[i] = uint8_t(0x80 | (v & 0x3F));
    out[0] = uint8_t((0xF00u >> size) | v);
    return size;
}

// A supplementary character becomes a surrogate pair: the plane minus one and the high bits of
// the rest in the high unit, the low ten bits in the low unit.
unsigned write_utf16(const character &c, uint8_t *out) {
    if (!c.supplementary) {
        store_be16(out, uint16_t(c.value));
        return 2;
    }
    uint32_t plane = ((c.value >> 16) - 1) & 0x0F;
    store_be16(out, uint16_t(0xD800 | (plane << 6) | ((c.value >> 10) & 0x3F)));
    store_be16(out + 2, uint16_t(0xDC00 | (c.value & 0x3FF)));
    return 4;
}

unsigned write_utf32(const character &c, uint8_t *out) {
    store_be32(out, c.value);
    return 4;
}

// R1 the destination pair, R2 the source pair. Every character converted is accounted for in the
// registers at once. Ends with cc 0 when the source is exhausted (also in the middle of a
// character), 1 when the destination is too small for the next result, 2 for an invalid
// character (the registers designate it, nothing of it stored), 3 after the unit of work.
template <auto Read, auto Write>
interpreter_exception_code convert_unicode(const decoded_instruction &d) {
    auto [r1, r2] = rre_operands(d);
    if ((r1 | r2) & 1) return EXC_SPECIFICATION;
    bool check = m3_bit(d);
    register_pair destination(r1), source(r2);
    for (unsigned n = 0; n < CHARACTERS_PER_EXECUTION; ++n) {
        character c;
        if (source.length == 0) break;
        if (interpreter_exception_code code = Read(source, check, &c)) return code;
        if (c.outcome != character::complete) {
            cpu.psw.cc = c.outcome == character::invalid ? 2 : 0;
            return EXC_NONE;
        }
        uint8_t result[4];
        unsigned size = Write(c, result);
        if (destination.length < size) {
            cpu.psw.cc = 1;
            return EXC_NONE;
        }
        if (interpreter_exception_code code = store_storage(destination.address, destination.r, size, result))
            return code;
        destination.consume(size);
        source.consume(c.size);
        destination.write_back();
        source.write_back();
    }
    cpu.psw.cc = source.length == 0 ? 0 : 3;
    return EXC_NONE;
}

// ---- COMPARE UNTIL SUBSTRING EQUAL: the substring length in GR0 bits 56-63, the pad byte (which
// stands for an exhausted operand) in GR1 bits 56-63.

// A length whose leftmost bit is one counts as 0, and its operand's registers stay as they are.
bool length_refused(uint64_t length) { return length >> (in_64bit_mode() ? 63 : 31); }

interpreter_exception_code op_cuse(const decoded_instruction &d) {
    auto [r1, r2] = rre_operands(d);
    if ((r1 | r2) & 1) return EXC_SPECIFICATION;
    unsigned substring = uint8_t(cpu.gr[0]);
    uint8_t pad = uint8_t(cpu.gr[1]);
    register_pair first(r1), second(r2);
    bool keep1 = length_refused(first.length), keep2 = length_refused(second.length);
    uint64_t length1 = keep1 ? 0 : first.length, length2 = keep2 ? 0 : second.length;
    if (substring == 0) {
        cpu.psw.cc = 0;
        return EXC_NONE;
    }
    if (length1 == 0 && length2 == 0) {
        cpu.psw.cc = 2;
        return EXC_NONE;
    }
    // Compare pairs until an equal run of the substring's length; `skipped` counts the bytes
    // before the current equal run.
    uint64_t position = 0, skipped = 0;
    unsigned run = 0;
    bool last_equal = false, exhausted = false;
    for (unsigned pairs = 1;; ++pairs) {
        uint8_t a = pad, b = pad;
        if (position < length1) {
            if (interpreter_exception_code code = fetch_byte(advance(first.address, position), r1, &a)) return code;
        }
        if (position < length2) {
            if (interpreter_exception_code code = fetch_byte(advance(second.address, position), r2, &b)) return code;
        }
        ++run;
        last_equal = a == b;
        if (!last_equal) {
            skipped += run;
            run = 0;
        }
        if (run == substring || pairs == PAIRS_PER_EXECUTION) break;
        ++position;
        if (position >= length1 && position >= length2) {
            exhausted = true;
            break;
        }
    }
    if (!keep1) {
        first.consume(std::min(skipped, length1));
        first.write_back();
    }
    if (!keep2) {
        second.consume(std::min(skipped, length2));
        second.write_back();
    }
    cpu.psw.cc = run == substring ? 0 : !exhausted ? 3 : last_equal ? 1 : 2;
    return EXC_NONE;
}

// ---- TRANSLATE EXTENDED: R1 pair the string and its length, R2 the 256-byte table, the test
// byte in GR0 bits 56-63. One page piece of the string per execution.

interpreter_exception_code op_tre(const decoded_instruction &d) {
    auto [r1, r2] = rre_operands(d);
    if (r1 & 1) return EXC_SPECIFICATION;
    register_pair string(r1);
    if (string.length == 0) {
        cpu.psw.cc = 0;
        return EXC_NONE;
    }
    uint8_t test = uint8_t(cpu.gr[0]);
    uint32_t n = uint32_t(std::min<uint64_t>(to_page_end(string.address), string.length));
    uint8_t bytes[PAGE_SIZE];
    if (interpreter_exception_code code = fetch_storage(string.address, r1, n, bytes)) return code;
    uint32_t translated = 0;
    if (bytes[0] != test) {
        uint8_t table[256];
        if (interpreter_exception_code code = fetch_storage(cpu.gr[r2], r2, sizeof table, table)) return code;
        while (translated < n && bytes[translated] != test) {
            bytes[translated] = table[bytes[translated]];
            ++translated;
        }
        if (interpreter_exception_code code = store_storage(string.address, r1, translated, bytes)) return code;
        string.consume(translated);
        string.write_back();
    }
    cpu.psw.cc = translated < n ? 1 : string.length == 0 ? 0 : 3;
    return EXC_NONE;
}

// ---- TRANSLATE ONE/TWO TO ONE/TWO: R1 pair the destination and the source length, R2 the
// source, GR1 the table (low three bits ignored), GR0 the test character. A piece per execution
// in which neither the source nor the result crosses its page, at least one character.

// The tables indexed by two-byte characters (64 K entries) are read a page at a time, each page
// when an entry in it is first needed.
template <unsigned EntrySize>
struct paged_table {
    addr_t base;
    addr_t loaded = 1;  // an odd value names no page
    uint8_t page[PAGE_SIZE];

    explicit paged_table(addr_t table) : base(advance(table, 0)) {}

    interpreter_exception_code entry(uint32_t index, uint32_t *value) {
        addr_t at = advance(base, uint64_t(index) * EntrySize);
        addr_t start = at & ~addr_t(PAGE_OFFSET_MASK);
        if (start != loaded) {
            if (interpreter_exception_code code = fetch_storage(start, 1, PAGE_SIZE, page)) return code;
            loaded = start;
        }
        const uint8_t *p = page + (at & PAGE_OFFSET_MASK);
        *value = EntrySize == 1 ? *p : load_be16(p);
        return EXC_NONE;
    }
};

// The tables indexed by one-byte characters (256 entries) are read whole.
template <unsigned EntrySize>
struct whole_table {
    addr_t base;
    bool loaded = false;
    uint8_t bytes[256 * EntrySize];

    explicit whole_table(addr_t table) : base(table) {}

    interpreter_exception_code entry(uint32_t index, uint32_t *value) {
        if (!loaded) {
            if (interpreter_exception_code code = fetch_storage(base, 1, sizeof bytes, bytes)) return code;
            loaded = true;
        }
        const uint8_t *p = bytes + index * EntrySize;
        *value = EntrySize == 1 ? *p : load_be16(p);
        return EXC_NONE;
    }
};

template <unsigned SourceSize, unsigned ResultSize>
interpreter_exception_code translate_one_two(const decoded_instruction &d) {
    auto [r1, r2] = rre_operands(d);
    if (r1 & 1) return EXC_SPECIFICATION;
    register_pair destination(r1);
    uint64_t length = destination.length;
    if (length == 0) {
        cpu.psw.cc = 0;
        return EXC_NONE;
    }
    if (SourceSize == 2 && (length & 1)) return EXC_SPECIFICATION;
    addr_t source = register_address(r2);
    uint32_t test = ResultSize == 1 ? uint8_t(cpu.gr[0]) : uint16_t(cpu.gr[0]);
    bool compare = !m3_bit(d);
    uint64_t count = std::min({uint64_t(to_page_end(source) / SourceSize),
                               uint64_t(to_page_end(destination.address) / ResultSize), length / SourceSize});
    count = std::max<uint64_t>(count, 1);
    uint8_t characters[PAGE_SIZE], results[PAGE_SIZE + 2];
    if (interpreter_exception_code code = fetch_storage(source, r2, uint32_t(count * SourceSize), characters))
        return code;
    addr_t table_address = addr_t(cpu.gr[1]) & ~addr_t(7);
    std::conditional_t<SourceSize == 1, whole_table<ResultSize>, paged_table<ResultSize>> table(table_address);
    uint64_t done = 0;
    bool stopped = false;
    for (; done < count; ++done) {
        uint32_t index = SourceSize == 1 ? characters[done] : load_be16(characters + 2 * done), value;
        if (interpreter_exception_code code = table.entry(index, &value)) return code;
        if (compare && value == test) {
            stopped = true;
            break;
        }
        if (ResultSize == 1)
            results[done] = uint8_t(value);
        else
            store_be16(results + 2 * done, uint16_t(value));
    }
    if (done != 0) {
        if (interpreter_exception_code code = store_storage(destination.address, r1, done * ResultSize, results))
            return code;
        set_address_register(r1, advance(destination.address, done * ResultSize));
        set_length_register(r1 + 1, length - done * SourceSize);
        set_address_register(r2, advance(source, done * SourceSize));
    }
    cpu.psw.cc = stopped ? 1 : length == done * SourceSize ? 0 : 3;
    return EXC_NONE;
}

const instruction_row rows[] = {
    {0xB2A5, "TRE", LEVELS_ALL, {FMT_RRE, op_tre}},
    {0xB2A6, "CU21", LEVELS_ALL, {FMT_RRF, convert_unicode<read_utf16, write_utf8>}},
    {0xB2A7, "CU12", LEVELS_ALL, {FMT_RRF, convert_unicode<read_utf8, write_utf16>}},
    {0xB257, "CUSE", LEVELS_ALL, {FMT_RRE, op_cuse}},
    {0xB990, "TRTT", LEVELS_ALL, {FMT_RRF, translate_one_two<2, 2>}},
    {0xB991, "TRTO", LEVELS_ALL, {FMT_RRF, translate_one_two<2, 1>}},
    {0xB992, "TROT", LEVELS_ALL, {FMT_RRF, translate_one_two<1, 2>}},
    {0xB993, "TROO", LEVELS_ALL, {FMT_RRF, translate_one_two<1, 1>}},
    {0xB9B0, "CU14", LEVELS_ALL, {FMT_RRF, convert_unicode<read_utf8, write_utf32>}},
    {0xB9B1, "CU24", LEVELS_ALL, {FMT_RRF, convert_unicode<read_utf16, write_utf32>}},
    {0xB9B2, "CU41", LEVELS_ALL, {FMT_RRE, convert_unicode<read_utf32, write_utf8>}},
    {0xB9B3, "CU42", LEVELS_ALL, {FMT_RRE, convert_unicode<read_utf32, write_utf16>}},
};

}  // namespace

extern const instruction_group unicode_instructions{rows};
