// Module maps: one map per loaded module with its extents, and two kinds of symbol data beside
// each other: object-form modules register sections and labels one by one while they load,
// program objects hand over their binder's section and symbol records whole. Symbols are found
// through two hash tables keyed by the upper-case name.
#include "emulator/maps/module_map.h"

#include "emulator/cpu/messages.h"
#include "runtime/big_endian.h"
#include "runtime/codepage.h"
#include "runtime/mem.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// An object-form section or label.
struct map_symbol {
    std::string name;    // as given, ASCII
    // Lookups hash this form, so two spellings that differ in case share a bucket; the name itself
    // is then compared to prefer the exact spelling.
    std::string upper;   // upper-case form, the hash key
    uint8_t record[40];  // the debug record (labels)
    map_symbol *parent;  // scope; a scope label is its own parent
    // Doubly linked, so a symbol leaves its chain without a search. The head of a bucket has a
    // null bucket_prev.
    map_symbol *bucket_next, *bucket_prev;
    // The chain from module_map::symbols, through which the module owns its symbols and deletes
    // them.
    map_symbol *module_next;
    uint64_t module;
    uint64_t address;  // labels: the offset from the debug record
    uint32_t length;
    uint16_t bucket;
    uint8_t kind;  // SYMBOL_SECTION or SYMBOL_LABEL
    uint8_t type;  // sections: the symbol kind; labels: the debug record's kind byte
};

// A program-object symbol record, built from the binder's 32-byte record.
struct po_symbol {
    std::string name, upper;
    // Back pointer to the owning map; the section index below has meaning only in that map's
    // po_sections.
    module_map *module;
    uint32_t section;  // index of its section record
    uint32_t offset, duplication, length;
    int16_t scale;
    uint8_t type, flags;
    // These point at elements inside the owning map's po_symbols vector, not at separate
    // allocations, so moving the vector's elements would break the chains.
    po_symbol *bucket_next, *bucket_prev;
};

namespace {

// Both hash tables have this size. As it is not a power of two, the remainder depends on more than
// the last few characters' bits.
constexpr uint32_t BUCKETS = 1031;
constexpr uint8_t SYMBOL_SECTION = 1;
constexpr uint8_t SYMBOL_LABEL = 2;
constexpr uint8_t PO_DSECT = 2;  // section-record kind and symbol type of a DSECT

struct section_node {
    uint64_t address;
    uint32_t length;
    // Not owned: the symbol belongs to the module's symbols chain and is deleted there.
    map_symbol *symbol;
};

struct po_section {
    uint64_t address;
    // own_symbol is the index in po_symbols of the symbol that names the section; the section's
    // symbols are the symbol_count entries from there on.
    uint32_t length, own_symbol, symbol_count;
    uint8_t kind;  // 0, 1 placed in an extent; 2 a DSECT
};

}  // namespace

struct module_map {
    // The list is kept in ascending order of the first extent's address.
    module_map *next;
    map_symbol *symbols = nullptr;
    std::vector<section_node> sections;  // by address
    // Decides which of the two section lists describe_address searches.
    bool program_object = false;
    std::vector<po_section> po_sections;
    std::vector<po_symbol> po_symbols;  // never resized once linked into the hash
    // The load address, compared for equality as the module's key; it is not used to test whether
    // an address lies inside.
    uint64_t identifier = 0;
    load_extents extents{};
    char name[9] = {};
};

namespace {

module_map *maps;
map_symbol *symbol_buckets[BUCKETS];
po_symbol *po_buckets[BUCKETS];

// The section that describe_address found last.
struct {
    // The range is half open, start included and end not. The name is a copy, so it does not
    // depend on the symbol it came from, and removing a module clears valid.
    bool valid;
    uint64_t start, end;
    std::string name;
} described;

// A returned text lasts until the next call of either function; a caller that needs two at once
// must copy the first.
std::string shared_text;  // map_format_symbol, map_describe_symbol

// Each character shifts the hash four bits, so in 32 bits the last eight characters decide it.
// "AB" gives 0x41, then 0x410 ^ 0x42 = 0x452 = 1106, and bucket 1106 % 1031 = 75. The loop
// variable is unsigned char so that bytes above 0x7F are not sign-extended into the upper bits.
uint32_t bucket_of(const std::string &upper) {
    uint32_t h = 0;
    for (unsigned char c : upper) h = (h << 4) ^ c;
    return h % BUCKETS;
}

// Folds the ASCII letters a to z alone, independent of the locale; the length stays the same. A
// null pointer must not be passed where a C string converts to the argument.
std::string upper_case(const std::string &text) {
    std::string upper = text;
    for (char &c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return upper;
}

// Folds the first argument only; the second must already be in upper case.
bool same_upper(const char *a, const std::string &upper_b) { return upper_case(a) == upper_b; }

// The input is counted, not terminated, and blanks used as padding are kept. The caller decides
// whether to strip them.
std::string ascii_name(const uint8_t *name, uint32_t length) {
    std::string text(length, ' ');
    for (uint32_t i = 0; i < length; i++) text[i] = char(abCpEbcdicToAscii[name[i]]);
    return text;
}

// A text that is empty or all blanks gives an empty string.
std::string without_trailing_blanks(const std::string &text) {
    size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Comparing the distance from the start with the length avoids forming address + length, which
// could wrap at the top of the address space. An extent of length 0 contains nothing. The test
// against 2 keeps the index within the array whatever count says.
bool contains(const load_extents &extents, uint64_t address) {
    for (uint32_t i = 0; i < extents.count && i < 2; i++)
        if (address >= extents.extent[i].address && address - extents.extent[i].address < extents.extent[i].length)
            return true;
    return false;
}

// A section has no name of its own, so the name comes from its own symbol. An index beyond the
// table yields a static empty string, which keeps the returned reference valid.
const std::string &po_section_name(const module_map &map, const po_section &section) {
    static const std::string none;
    return section.own_symbol < map.po_symbols.size() ? map.po_symbols[section.own_symbol].name : none;
}

// Takes the map's program-object symbols out of the hash, then empties both tables. It must run
// before the vectors are resized or destroyed, since the buckets point into them.
void unlink_po_symbols(module_map &map) {
    for (po_symbol &s : map.po_symbols) {
        // A null bucket_prev means either the head of a bucket or a symbol that was never linked.
        // Comparing with the head tells them apart; without it an unlinked symbol would replace
        // the head with its null bucket_next and drop the whole chain.
        if (s.bucket_prev)
            s.bucket_prev->bucket_next = s.bucket_next;
        else if (po_buckets[bucket_of(s.upper)] == &s)
            po_buckets[bucket_of(s.upper)] = s.bucket_next;
        if (s.bucket_next) s.bucket_next->bucket_prev = s.bucket_prev;
    }
    // Cleared after the loop, because neighbours in a chain can be elements of this same vector.
    map.po_symbols.clear();
    map.po_sections.clear();
}

// Here a null bucket_prev does mean the head, as add_symbol links each symbol it creates. The
// module chain and the memory are left to the caller.
void unlink_symbol(map_symbol *s) {
    if (s->bucket_prev)
        s->bucket_prev->bucket_next = s->bucket_next;
    else
        symbol_buckets[s->bucket] = s->bucket_next;
    if (s->bucket_next) s->bucket_next->bucket_prev = s->bucket_prev;
}

// Creates a symbol in the hash and in its module's chain, or returns the existing one for a label
// registered again. The result is null when no module has that load address, so the module has to
// be added first. A nonnull record must have 40 readable bytes.
map_symbol *add_symbol(const uint8_t *name, uint32_t name_length, uint64_t module, uint8_t kind, uint8_t type,
                       uint64_t address, uint32_t length, const uint8_t *record, map_symbol *parent) {
    module_map *map = find_module_by_address(module);
    if (!map) return nullptr;
    std::string text = ascii_name(name, name_length);
    // Section names keep their padding, and map_find_dsect pads its key to match; labels are
    // stored without it.
    if (kind == SYMBOL_LABEL) text = without_trailing_blanks(text);
    std::string upper = upper_case(text);
    uint32_t bucket = bucket_of(upper);
    // Types 0x10 to 0x3F are CSECT, DSECT and COM labels, which open a scope for other labels.
    const bool scope =
        kind == SYMBOL_LABEL && ((type & 0xF0) == 0x10 || (type & 0xF0) == 0x20 || (type & 0xF0) == 0x30);
    // A label counts as the same when name, module, type, address, length and parent agree. A
    // scope label is its own parent, so it is compared with itself instead of with the argument.
    // Sections are not checked for duplicates.
    if (kind == SYMBOL_LABEL) {
        for (map_symbol *s = symbol_buckets[bucket]; s; s = s->bucket_next)
            if (s->kind == SYMBOL_LABEL && s->name == text && s->module == module && s->type == type &&
                s->address == address && s->length == length && s->parent == (scope ? s : parent))
                return s;
    }
    // The braces zero the record and the links, so bucket_prev is null as the head of a chain
    // requires.
    map_symbol *s = new map_symbol{};
    s->name = text;
    s->upper = upper;
    if (record) std::memcpy(s->record, record, 40);
    s->parent = scope ? s : parent;
    s->module = module;
    s->address = address;
    s->length = length;
    s->bucket = uint16_t(bucket);
    s->kind = kind;
    s->type = type;
    // Inserted at the front, so among equal matches the symbol registered last is found first.
    s->bucket_next = symbol_buckets[bucket];
    if (s->bucket_next) s->bucket_next->bucket_prev = s;
    symbol_buckets[bucket] = s;
    s->module_next = map->symbols;
    map->symbols = s;
    return s;
}

// A name of the string table: the reference points at the entry's length.
std::string table_name(const uint8_t *strings, uint32_t size, uint32_t offset) {
    // The sums are made in 64 bits: an offset of 0xFFFFFFFF plus 2 would wrap to 1 in 32 bits and
    // pass the test. A reference that does not fit in the table gives an empty name.
    if (uint64_t(offset) + 2 > size) return std::string();
    uint32_t length = load_be16(strings + offset);
    if (uint64_t(offset) + 2 + length > size) return std::string();
    return std::string(reinterpret_cast<const char *>(strings + offset + 2), length);
}

}  // namespace

// ---- Modules.

module_map *find_module_by_address(uint64_t identifier) {
    for (module_map *m = maps; m; m = m->next)
        if (m->identifier == identifier) return m;
    return nullptr;
}

// Accepts 1 to 8 characters, so unnamed modules cannot match. Only the argument is folded; stored
// names are compared as they stand. When names repeat, the module with the lowest first extent
// wins.
module_map *find_module_by_name(const char *name) {
    size_t length = name ? std::strlen(name) : 0;
    if (length < 1 || length > 8) return nullptr;
    std::string upper = upper_case(name);
    for (module_map *m = maps; m; m = m->next)
        if (upper == m->name) return m;
    return nullptr;
}

// A module already known under this load address is removed first, with its symbols, so the
// identifier stays unique. The extents are copied, and extents must not be null.
void map_add_module(uint64_t load_address, const char *name, const load_extents *extents) {
    map_remove_module(load_address);
    module_map *map = new module_map{};
    map->identifier = load_address;
    map->extents = *extents;
    if (map->extents.count > 2) map->extents.count = 2;
    // Longer names are cut to 8 characters and the terminator is kept.
    if (name) std::snprintf(map->name, sizeof map->name, "%s", name);
    const uint64_t start = map->extents.count ? map->extents.extent[0].address : 0;
    // Walks the links instead of the nodes, so inserting before the first module needs no special
    // case. The new map goes after those with an equal start address.
    module_map **at = &maps;
    while (*at && !((*at)->extents.count && (*at)->extents.extent[0].address > start)) at = &(*at)->next;
    map->next = *at;
    *at = map;
}

void map_remove_module(uint64_t load_address) {
    module_map **at = &maps;
    while (*at && (*at)->identifier != load_address) at = &(*at)->next;
    module_map *map = *at;
    if (!map) return;
    *at = map->next;
    // Both kinds of symbols must leave the hash tables before their memory goes, or the buckets
    // would keep dangling pointers.
    unlink_po_symbols(*map);
    while (map_symbol *s = map->symbols) {
        // The next link is read before the symbol is deleted.
        map->symbols = s->module_next;
        unlink_symbol(s);
        delete s;
    }
    delete map;
    // The remembered section may belong to the module just removed.
    described.valid = false;
}

void map_attach_symbol_data(uint64_t load_address, uint8_t *strings, uint32_t string_size, const uint8_t *sections,
                            uint32_t section_count, const uint8_t *symbols, uint32_t symbol_count) {
    // The function takes over strings and frees it on both paths. The section and symbol records
    // are only read, and everything needed from them is copied.
    module_map *map = find_module_by_address(load_address);
    if (!map) {
        vMemFree(strings);
        return;
    }
    // The entries {length, text, X'00'} start at byte 3; their texts become ASCII.
    for (uint64_t at = 3; at + 2 <= string_size;) {
        uint32_t length = load_be16(strings + at);
        // A zero length or an entry that would pass the end of the table stops the conversion.
        if (length == 0 || at + 2 + length > string_size) break;
        // Only the text bytes change; the big-endian lengths stay intact for table_name to read
        // below.
        for (uint32_t i = 0; i < length; i++) strings[at + 2 + i] = abCpEbcdicToAscii[strings[at + 2 + i]];
        // An entry with a two-byte text at 3 takes 2 + 2 + 1 bytes, so the next begins at 8.
        at += 2 + uint64_t(length) + 1;
    }
    // Symbol data attached earlier must leave the hash before the vectors are filled anew.
    unlink_po_symbols(*map);
    map->program_object = true;
    map->po_sections.resize(section_count);
    for (uint32_t i = 0; i < section_count; i++) {
        const uint8_t *r = sections + 32 * uint64_t(i);
        po_section &s = map->po_sections[i];
        s.kind = r[28];
        s.length = load_be32(r + 12);
        s.own_symbol = load_be32(r + 16);
        s.symbol_count = load_be32(r + 20);
        uint32_t extent = r[25];
        s.address = load_be32(r + 4);
        // A placed section's record holds an offset in its extent: offset 0x100 in an extent at
        // 0x20000 becomes 0x20100. A DSECT has no place in storage, so its value stays as
        // recorded.
        if (s.kind <= 1 && extent < map->extents.count) s.address += map->extents.extent[extent].address;
    }
    // Sized once, before any element is linked, so the addresses put in the buckets stay valid.
    map->po_symbols.resize(symbol_count);
    for (uint32_t i = 0; i < symbol_count; i++) {
        const uint8_t *r = symbols + 32 * uint64_t(i);
        po_symbol &s = map->po_symbols[i];
        s.name = table_name(strings, string_size, load_be32(r));
        // The upper-case form comes from the table and is not computed here. Lookups hash
        // upper_case(name), so a symbol is found only when both forms agree.
        s.upper = table_name(strings, string_size, load_be32(r + 4));
        s.module = map;
        s.offset = load_be32(r + 12);
        s.section = load_be32(r + 16);
        // The cast restores the sign: X'FFFE' is a scale of -2.
        s.scale = int16_t(load_be16(r + 20));
        s.type = r[22];
        s.flags = r[23];
        s.duplication = load_be32(r + 24);
        s.length = load_be32(r + 28);
    }
    // The names are copies by now, so the table is no longer needed.
    vMemFree(strings);
    for (po_symbol &s : map->po_symbols) {
        // Lookups index po_sections by the section number without a test, so a symbol with a
        // number out of range must not enter the hash. One without a name could not be asked for.
        if (s.upper.empty() || s.section >= section_count) continue;
        po_symbol *&head = po_buckets[bucket_of(s.upper)];
        s.bucket_next = head;
        if (head) head->bucket_prev = &s;
        head = &s;
    }
}

void map_add_section(const uint8_t *name, uint32_t name_length, uint64_t module, uint32_t kind, uint64_t address,
                     uint32_t length) {
    map_symbol *s =
        add_symbol(name, name_length, module, SYMBOL_SECTION, uint8_t(kind), address, length, nullptr, nullptr);
    // Kinds 0 and 4 are CSECTs and 5 is COM, which occupy storage and go into the address list.
    // Other kinds are described as ENTRY and can be found by name only.
    if (!s || !(kind == 0 || kind == 4 || kind == 5)) return;
    module_map *map = find_module_by_address(module);
    // Inserting after equal addresses keeps the order of registration among them.
    auto at = map->sections.begin();
    while (at != map->sections.end() && at->address <= address) ++at;
    map->sections.insert(at, section_node{address, length, s});
}

map_symbol *map_add_label(const uint8_t *name, uint32_t name_length, uint64_t module, const uint8_t *record,
                          map_symbol *parent) {
    // The debug record supplies the type at byte 3, the offset at 4 and the length at 20, so
    // record must not be null.
    return add_symbol(name, name_length, module, SYMBOL_LABEL, record[3], load_be32(record + 4), load_be32(record + 20),
                      record, parent);
}

// ---- Naming an address.

const char *describe_address(uint64_t address) {
    // A few buffers in turn, so that two descriptions can stand in one line.
    static char texts[4][160];
    // Each call takes the next buffer, so a returned text is overwritten by the fourth call after
    // it.
    static unsigned next;
    char *text = texts[next++ % 4];
    // Repeated questions about one section are answered from the last result without searching the
    // maps.
    if (!(described.valid && address >= described.start && address < described.end)) {
        // Reset first, so that after the search valid tells whether a section was found.
        described.valid = false;
        module_map *map = maps;
        while (map && !contains(map->extents, address)) map = map->next;
        if (!map) return "???";
        if (map->program_object) {
            for (const po_section &s : map->po_sections) {
                // The search ends at the first DSECT, so a placed section is found only if it
                // stands before the DSECTs in the table.
                if (s.kind == PO_DSECT) break;
                if (address >= s.address && address - s.address < s.length) {
                    described = {true, s.address, s.address + s.length, po_section_name(*map, s)};
                    break;
                }
            }
        } else {
            for (const section_node &s : map->sections)
                if (address >= s.address && address - s.address < s.length) {
                    described = {true, s.address, s.address + s.length, without_trailing_blanks(s.symbol->name)};
                    break;
                }
        }
        if (!described.valid) return "???";
    }
    // For a section MAIN at 0x1000, address 0x1234 gives "MAIN+0234". With 140 characters of name,
    // a plus sign and at most 16 digits, the text fits the buffer.
    std::snprintf(text, sizeof texts[0], "%.140s+%04" PRIX64, described.name.c_str(), address - described.start);
    return text;
}

// ---- Finding symbols.

const po_symbol *map_find_symbol(const char *module, const char *qualifier, const char *name) {
    module_map *in = nullptr;
    if (module && !(in = find_module_by_name(module))) return nullptr;
    // A qualifier alone asks for the symbol that has the section's name within that section.
    if (!name) name = qualifier;
    if (!name) return nullptr;
    const std::string upper = upper_case(name);
    const std::string qualifier_upper = qualifier ? upper_case(qualifier) : std::string();
    const po_symbol *best = nullptr;
    int best_level = 0;
    for (const po_symbol *s = po_buckets[bucket_of(upper)]; s; s = s->bucket_next) {
        if (s->upper != upper || (in && s->module != in)) continue;
        const std::string &section = po_section_name(*s->module, s->module->po_sections[s->section]);
        // The qualifier must match at least without regard to case; its exact spelling only
        // affects the ranking.
        if (qualifier && upper_case(section) != qualifier_upper) continue;
        const bool name_exact = s->name == name;
        const bool qualifier_exact = !qualifier || section == qualifier;
        if (name_exact && qualifier_exact) return s;
        // Asked for Main and x, MAIN.x ranks 3, Main.X ranks 2 and MAIN.X ranks 1; Main.x has
        // already been returned. Only a higher rank replaces the best, so the first of equals in
        // the chain stays.
        int level = name_exact ? 3 : qualifier_exact ? 2 : 1;
        if (level > best_level) {
            best = s;
            best_level = level;
        }
    }
    return best;
}

// Finds an object-form symbol: a section, a label, or a label that opens a scope, as mode says.
// The exact spelling is preferred to one that differs in case. The name must not be null.
map_symbol *map_find_dsect(const char *name, const char *parent, int mode) {
    std::string key = name;
    // Section names were stored with their padding, so a shorter key is filled to 8 characters;
    // otherwise neither the hash nor the comparison would match.
    if (mode == MAP_FIND_SECTION && key.size() < 8) key.resize(8, ' ');
    const std::string upper = upper_case(key);
    map_symbol *scope = nullptr;
    if (parent) {
        if (mode == MAP_FIND_SECTION) {
            // A section has no enclosing scope, so its qualifier can only be its own name.
            if (!same_upper(parent, upper_case(name))) return nullptr;
        } else if (!(scope = map_find_dsect(parent, nullptr, MAP_FIND_SCOPE))) {
            return nullptr;
        }
    }
    auto fits = [&](const map_symbol *s) {
        if (s->kind != (mode == MAP_FIND_SECTION ? SYMBOL_SECTION : SYMBOL_LABEL)) return false;
        if (mode == MAP_FIND_SCOPE && !((s->type & 0xF0) >= 0x10 && (s->type & 0xF0) <= 0x30)) return false;
        // A scope label is its own parent and therefore passes when it is qualified by itself.
        return !scope || s->parent == scope;
    };
    // Both passes walk the same bucket, since the hash is of the upper-case form. The exact pass
    // must finish before the second one accepts another spelling.
    for (map_symbol *s = symbol_buckets[bucket_of(upper)]; s; s = s->bucket_next)
        if (fits(s) && s->name == key) return s;
    for (map_symbol *s = symbol_buckets[bucket_of(upper)]; s; s = s->bucket_next)
        if (fits(s) && s->upper == upper) return s;
    return nullptr;
}

// Program-object symbols are asked first by type; after that the object-form scope label of this
// name must have the DSECT type, 0x2n.
bool map_is_dsect(const char *name) {
    const std::string upper = upper_case(name);
    for (const po_symbol *s = po_buckets[bucket_of(upper)]; s; s = s->bucket_next)
        if (s->upper == upper && s->type == PO_DSECT) return true;
    map_symbol *scope = map_find_dsect(name, nullptr, MAP_FIND_SCOPE);
    return scope && (scope->type & 0xF0) == 0x20;
}

namespace {

// The object-form label or section that a name stands for, with its address: "" absolute, the
// DSECT's name when the address is an offset in it.
const char *resolve_object_form(const char *qualifier, const char *name, map_symbol **found, uint64_t *address) {
    // With the qualifier standing in for the name, the label search finds the scope label itself,
    // which is its own parent.
    const char *n = name ? name : qualifier;
    if (!n) return nullptr;
    if (map_symbol *label = map_find_dsect(n, qualifier, MAP_FIND_LABEL)) {
        *found = label;
        *address = label->address;
        if (!label->parent) return "";
        // A section named like the parent places the label: offset 0x24 in a section at 0x8000
        // gives 0x8024.
        if (map_symbol *section = map_find_dsect(label->parent->name.c_str(), nullptr, MAP_FIND_SECTION)) {
            *address += section->address;
            return "";
        }
        // No section has the parent's name, so the address stays an offset. The returned pointer
        // is into the parent symbol and lasts as long as it does.
        return label->parent->name.c_str();
    }
    if (map_symbol *section = map_find_dsect(n, qualifier, MAP_FIND_SECTION)) {
        *found = section;
        *address = section->address;
        return "";
    }
    return nullptr;
}

const po_section &section_of(const po_symbol *s) { return s->module->po_sections[s->section]; }

// Returns "" for an absolute address, or the DSECT's name when the address is relative to it. That
// pointer is into the map's symbol table and ends with it.
const char *resolve_po(const po_symbol *s, uint64_t *address) {
    const po_section &section = section_of(s);
    *address = section.address + s->offset;
    return section.kind == PO_DSECT ? po_section_name(*s->module, section).c_str() : "";
}

const char *plural(uint64_t n) { return n == 1 ? "" : "s"; }

}  // namespace

// Program-object symbols take precedence. The object-form search takes no module, so it is tried
// only when none was given. On a null result the outputs must not be used.
const char *map_resolve_name(const char *module, const char *qualifier, const char *name, uint64_t *address,
                             uint64_t *length) {
    if (const po_symbol *s = map_find_symbol(module, qualifier, name)) {
        *length = s->length;
        return resolve_po(s, address);
    }
    if (module) return nullptr;
    map_symbol *found = nullptr;
    const char *result = resolve_object_form(qualifier, name, &found, address);
    if (result) *length = found->length;
    return result;
}

const char *map_format_symbol(const po_symbol *s) {
    char text[200];
    const po_section &section = section_of(s);
    int n = std::snprintf(text, sizeof text, "%.60s+%04lX %-8.60s ", po_section_name(*s->module, section).c_str(),
                          (unsigned long)s->offset, s->name.c_str());
    // The names are limited to 60 characters and the offset to 8 digits, so n is at most 131 and
    // there is room for the rest.
    char *rest = text + n;
    size_t room = sizeof text - size_t(n);
    const unsigned long length = s->length;
    switch (s->type) {
    case 0x40: std::snprintf(rest, room, "padding (%lu byte%s)", length, plural(length)); break;
    case 0x00: std::snprintf(rest, room, "CSECT (%lu byte%s)", length, plural(length)); break;
    case 0x01: std::snprintf(rest, room, "COM (%lu byte%s)", length, plural(length)); break;
    case 0x02: std::snprintf(rest, room, "DSECT"); break;
    case 0x83: std::snprintf(rest, room, "CCW"); break;
    case 0x85: std::snprintf(rest, room, "EQU *"); break;
    case 0x89: std::snprintf(rest, room, "Instruction"); break;
    case 0x95: std::snprintf(rest, room, "ENTRY"); break;
    default: {
        // Other types are the EBCDIC letter of a constant: type X'C6', length 4 and duplication 3
        // give "DC 3FL4". A duplication of 1 and a scale of 0 are left out.
        std::string dc = "DC ";
        if (s->duplication != 1) dc += std::to_string(s->duplication);
        dc += char(abCpEbcdicToAscii[s->type]);
        dc += 'L';
        dc += std::to_string(s->length);
        if (s->scale != 0) {
            dc += 'S';
            dc += std::to_string(s->scale);
        }
        std::snprintf(rest, room, "%s", dc.c_str());
    }
    }
    shared_text = text;
    return shared_text.c_str();
}

namespace {

std::string describe_label(const map_symbol *s) {
    char text[200];
    if (s->parent)
        std::snprintf(text, sizeof text, "%.60s+%04" PRIX64 " %-8.60s ", s->parent->name.c_str(), s->address,
                      s->name.c_str());
    else
        std::snprintf(text, sizeof text, "%.60s ", s->name.c_str());
    // Copied here because text is used again below for the type.
    std::string line = text;
    const uint8_t *r = s->record;
    if (s->type & 0x80) {
        line += "DC ";
        uint32_t duplication = load_be32(r + 24);
        if (duplication != 1) line += std::to_string(duplication);
        static const char letters[] = "CXB?FHEDAYSVPZL";
        // The record's code is four times the index of the letter: 16 gives F. Multiples of 4 up
        // to 56 reach the 15 letters; other codes show a question mark.
        line += (r[16] % 4 == 0 && r[16] < 57) ? letters[r[16] / 4] : '?';
        line += 'L';
        line += std::to_string(load_be32(r + 20));
        if (uint32_t scale = load_be32(r + 28)) {
            line += 'S';
            line += std::to_string(scale);
        }
        return line;
    }
    switch (s->type >> 4) {
    case 0: std::snprintf(text, sizeof text, "padding (%lu bytes)", (unsigned long)s->length); break;
    case 1: std::snprintf(text, sizeof text, "CSECT"); break;
    case 2: std::snprintf(text, sizeof text, "DSECT"); break;
    case 3: std::snprintf(text, sizeof text, "COM"); break;
    case 4: std::snprintf(text, sizeof text, "Instruction"); break;
    case 5: std::snprintf(text, sizeof text, "CCW"); break;
    case 6: std::snprintf(text, sizeof text, "EQU "); break;
    default: std::snprintf(text, sizeof text, "<unknown %u>", unsigned(s->type)); break;
    }
    return line + text;
}

std::string describe_section(const map_symbol *s) {
    char text[200];
    const std::string name = without_trailing_blanks(s->name);
    if (s->type == 0 || s->type == 4)
        std::snprintf(text, sizeof text, "%.100s CSECT (0x%04lX bytes)", name.c_str(), (unsigned long)s->length);
    else if (s->type == 5)
        std::snprintf(text, sizeof text, "%.100s COM (0x%04lX bytes)", name.c_str(), (unsigned long)s->length);
    else
        std::snprintf(text, sizeof text, "%.100s ENTRY", name.c_str());
    return text;
}

}  // namespace

const char *map_describe_symbol(const char *module, const char *qualifier, const char *name, uint64_t *address,
                                const char **text) {
    if (const po_symbol *s = map_find_symbol(module, qualifier, name)) {
        *text = map_format_symbol(s);
        return resolve_po(s, address);
    }
    if (module) return nullptr;
    map_symbol *found = nullptr;
    const char *result = resolve_object_form(qualifier, name, &found, address);
    if (!result) return nullptr;
    // The text goes into the shared buffer, while the returned name points into the symbol and is
    // not overwritten by it.
    shared_text = found->kind == SYMBOL_LABEL ? describe_label(found) : describe_section(found);
    *text = shared_text.c_str();
    return result;
}

// ---- SHOW MAP.

bool show_map(const char *module, const char *section) {
    char line[200];
    if (!module) {
        // Unnamed modules are left out of the list, so maps that are all unnamed count as no
        // information.
        bool named = false;
        for (module_map *m = maps; m && !named; m = m->next) named = m->name[0] != 0;
        if (!named) {
            dbg_output_line(1, "Load module map information is not available.");
            return true;
        }
        dbg_output_line(1, "Module      Address     Size");
        for (module_map *m = maps; m; m = m->next) {
            if (!m->name[0]) continue;
            std::snprintf(line, sizeof line, "%-8s    %08" PRIX64 "    %08" PRIX64, m->name,
                          m->extents.extent[0].address, m->extents.extent[0].length);
            dbg_output_line(1, line);
            if (m->extents.count == 2) {
                std::snprintf(line, sizeof line, "            %08" PRIX64 "    %08" PRIX64,
                              m->extents.extent[1].address, m->extents.extent[1].length);
                dbg_output_line(1, line);
            }
        }
        return true;
    }
    module_map *map = find_module_by_name(module);
    // An unknown module is the one case that returns false; where only details are lacking, a
    // message is printed and the result is true.
    if (!map) return false;
    if (section) {
        // Passing no name makes the lookup use the section's name for both, which finds a symbol
        // through which its section record is reached.
        const po_symbol *own = map_find_symbol(module, section, nullptr);
        if (!own) {
            std::snprintf(line, sizeof line, "Symbol map for %.60s.%.60s is not available.", module, section);
            dbg_output_line(1, line);
            return true;
        }
        const po_section &s = section_of(own);
        // The end is computed in 64 bits so that it cannot wrap, and the size of the table limits
        // a count that is too large.
        for (uint64_t i = s.own_symbol; i < uint64_t(s.own_symbol) + s.symbol_count && i < map->po_symbols.size(); i++)
            dbg_output_line(1, map_format_symbol(&map->po_symbols[i]));
        return true;
    }
    bool any_dsect = false, any_section = !map->sections.empty();
    // The conditional selects which of the two flags is set.
    for (const po_section &s : map->po_sections) (s.kind == PO_DSECT ? any_dsect : any_section) = true;
    if (!any_section && !any_dsect) {
        std::snprintf(line, sizeof line, "Section map for module '%.60s' is not available.", module);
        dbg_output_line(1, line);
        return true;
    }
    dbg_output_line(1, "Address     Size        Section Name");
    auto section_line = [&](uint64_t address, uint64_t length, const std::string &name) {
        std::snprintf(line, sizeof line, "%08" PRIX64 "    %08" PRIX64 "    %.100s", address, length, name.c_str());
        dbg_output_line(1, line);
    };
    for (const section_node &s : map->sections)
        section_line(s.address, s.length, without_trailing_blanks(s.symbol->name));
    for (const po_section &s : map->po_sections)
        if (s.kind != PO_DSECT) section_line(s.address, s.length, po_section_name(*map, s));
    if (any_dsect) {
        dbg_output_line(1, "DSECTs:");
        for (const po_section &s : map->po_sections)
            if (s.kind == PO_DSECT) dbg_output_line(1, po_section_name(*map, s).c_str());
    }
    return true;
}
