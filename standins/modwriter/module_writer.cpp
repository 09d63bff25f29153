// Writers of object-form modules and program objects from an assembled ELF object.
#include "standins/modwriter/module_writer.h"

#include "runtime/big_endian.h"
#include "runtime/codepage.h"
#include "runtime/module_checks.h"
#include "runtime/util.h"

#include <algorithm>
#include <cstring>

namespace {

// Builds both module forms from a parsed ELF object. Each writer first has place_sections give the
// allocated sections their offsets, then has resolve_relocations compute each field's value and
// pass it to a callback, which stores it in the form's own way and records what must be relocated.
// The object form then emits a header, strings, sections and debug records in sequence, while the
// program object fills a 256-byte header and a table area whose sizes are computed beforehand.
// Sections are known by their index in the Layout, so that order must not change once relocations
// have been resolved.
void put16(std::vector<uint8_t> &b, size_t at, uint32_t v) { store_be16(b.data() + at, uint16_t(v)); }

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) { store_be32(b.data() + at, v); }

// Stores the low length bytes of v in big-endian order: 0x1234 with length 4 gives 00 00 12 34.
// The length must not exceed 8, the width of v.
void put_bytes(std::vector<uint8_t> &b, size_t at, uint64_t v, uint32_t length) {
    for (uint32_t i = 0; i < length; i++) b[at + length - 1 - i] = uint8_t(v >> (8 * i));
}

// Grows the vector first, because put32 writes only into bytes that already exist.
void append32(std::vector<uint8_t> &b, uint32_t v) {
    b.resize(b.size() + 4);
    put32(b, b.size() - 4, v);
}

// Rounds up to a multiple: 13 with alignment 8 gives 20 / 8 * 8 = 16. The alignment must not be
// zero.
uint32_t align_up(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// An allocated ELF section as it is placed in the module.
struct Placed {
    uint32_t elf_index = 0;
    std::string name;
    std::vector<uint8_t> text;
    bool has_text = true;  // false for NOBITS
    uint32_t offset = 0;   // object form: in the module; program object: in its extent
    uint32_t extent = 0;
    // A place in the section to relocate at load time. The offset counts from the start of the
    // section, and a negative length means subtract.
    struct Fixup {
        uint32_t offset;
        int32_t length;
    };
    std::vector<Fixup> fixups;
};

struct Layout {
    std::vector<Placed> sections;
    std::vector<int> by_elf;  // ELF section index -> index in sections, -1 when not placed
};

// Chooses the sections to load, groups them by extent and assigns their offsets. Fails when
// nothing is left to load or when an allocated section is neither PROGBITS nor NOBITS.
bool place_sections(const ElfObject &object, const ModuleOptions &options, Layout &layout, std::string &error) {
    layout.by_elf.assign(object.sections.size(), -1);
    for (uint32_t i = 0; i < object.sections.size(); i++) {
        const ElfSection &s = object.sections[i];
        // Empty sections are left out too, so a symbol in one of them counts as not loaded.
        if (!(s.flags & ELF_SHF_ALLOC) || s.size == 0) continue;
        if (s.type != ELF_SHT_PROGBITS && s.type != ELF_SHT_NOBITS) {
            error = "section " + s.name + " has a type that cannot be loaded";
            return false;
        }
        Placed p;
        p.elf_index = i;
        p.name = s.name;
        // NOBITS text is zero-filled below, so both kinds have a text of the section's full size;
        // has_text lets the program object leave those zeros out of the file.
        p.has_text = s.type == ELF_SHT_PROGBITS;
        if (p.has_text)
            p.text.assign(object.bytes.begin() + s.offset, object.bytes.begin() + s.offset + s.size);
        else
            p.text.assign(s.size, 0);
        p.extent = std::find(options.extent1_sections.begin(), options.extent1_sections.end(), s.name) !=
                           options.extent1_sections.end()
                       ? 1
                       : 0;
        layout.by_elf[i] = int(layout.sections.size());
        layout.sections.push_back(std::move(p));
    }
    if (layout.sections.empty()) {
        error = "no allocated section with contents";
        return false;
    }
    // Program objects keep the sections of each extent together, extent 0 first.
    std::stable_sort(layout.sections.begin(), layout.sections.end(),
                     [](const Placed &a, const Placed &b) { return a.extent < b.extent; });
    // The sort may have moved sections, so the map is rebuilt; find_label and the relocations
    // would otherwise reach the wrong section. Being stable, the sort keeps the ELF order within
    // an extent.
    for (uint32_t k = 0; k < layout.sections.size(); k++) layout.by_elf[layout.sections[k].elf_index] = int(k);
    // Each extent counts its offsets from 0.
    uint32_t position[2] = {0, 0};
    for (Placed &p : layout.sections) {
        // At least 8, which also covers an ELF alignment of 0. After a 13-byte section at offset
        // 0, the next one with alignment 4 starts at 16.
        uint32_t alignment = std::max<uint32_t>(object.sections[p.elf_index].align, 8);
        p.offset = align_up(position[p.extent], alignment);
        position[p.extent] = p.offset + uint32_t(p.text.size());
    }
    return true;
}

// Finds a named symbol that lies in a placed section: the section index and the offset.
bool find_label(const ElfObject &object, const Layout &layout, const std::string &name, int &section, uint32_t &offset,
                std::string &error) {
    // The first symbol with the name decides, even if a later one of the same name lies in a
    // loaded section.
    for (const ElfSymbol &sym : object.symbols) {
        if (sym.name != name || sym.type == ELF_STT_SECTION || sym.type == ELF_STT_FILE) continue;
        // The size test also catches reserved indexes such as the absolute one, which name no
        // section and would run past by_elf.
        if (sym.section == 0 || sym.section >= layout.by_elf.size() || layout.by_elf[sym.section] < 0) {
            error = "symbol " + name + " is not in a loaded section";
            return false;
        }
        section = layout.by_elf[sym.section];
        // In a relocatable object a symbol's value is already its offset within its section.
        offset = sym.value;
        return true;
    }
    error = "symbol " + name + " not found";
    return false;
}

// Resolves every relocation into its field: the field gets the target's offset from the
// start of its section plus the addend; `target` receives the placed section, or -1 for an
// absolute value (nothing to relocate).
template <typename Each>
bool resolve_relocations(const ElfObject &object, Layout &layout, std::string &error, Each each) {
    for (const ElfRelocation &r : object.relocations) {
        int at = layout.by_elf[r.section];
        // An allocated but empty section was not placed, so it has no text to change.
        if (at < 0) continue;
        uint32_t length;
        if (r.type == ELF_R_390_32)
            length = 4;
        else if (r.type == ELF_R_390_64)
            length = 8;
        else {
            error = "relocation type " + std::to_string(r.type) + " in " + object.sections[r.section].name +
                    " cannot be expressed";
            return false;
        }
        Placed &p = layout.sections[at];
        // The sum is made in 64 bits so that an offset near the 32-bit limit cannot wrap and pass.
        if (uint64_t(r.offset) + length > p.text.size()) {
            error = "relocation outside its section";
            return false;
        }
        const ElfSymbol &sym = object.symbols[r.symbol];
        int target;
        uint64_t value;
        // Must come before the range test, which would reject the absolute index 0xFFF1 as an
        // unknown section.
        if (sym.section == ELF_SHN_ABS) {
            target = -1;
            // The sum is signed, so value 0 with addend -4 ends as FFFFFFFC in a 4-byte field and
            // sign-extended in an 8-byte one.
            value = uint64_t(int64_t(sym.value) + r.addend);
        } else if (sym.section == 0 || sym.section >= layout.by_elf.size() || layout.by_elf[sym.section] < 0) {
            error = "relocation against " + (sym.name.empty() ? std::string("an unloaded section") : sym.name) +
                    " cannot be expressed";
            return false;
        } else {
            target = layout.by_elf[sym.section];
            value = uint64_t(int64_t(sym.value) + r.addend);
        }
        // The value is relative to the target section; the callback decides whether to add that
        // section's offset, writes the field and may stop the run by returning false.
        if (!each(p, r.offset, length, target, value)) return false;
    }
    return true;
}

// A name field of a symbol record: inline EBCDIC, blank-padded, or a string-table offset.
void put_name(std::vector<uint8_t> &record, size_t at, const std::string &name, std::vector<uint8_t> &strings) {
    // Up to 8 characters stay in the record: "MAIN" is four EBCDIC bytes and four blanks (0x40). A
    // longer name leaves a zero word, then its offset in strings, where it is appended with a
    // terminating zero. The string table is therefore complete only after the last call.
    if (name.size() <= 8) {
        for (uint32_t i = 0; i < 8; i++) record[at + i] = i < name.size() ? abCpAsciiToEbcdic[uint8_t(name[i])] : 0x40;
    } else {
        put32(record, at, 0);
        put32(record, at + 4, uint32_t(strings.size()));
        for (char c : name) strings.push_back(abCpAsciiToEbcdic[uint8_t(c)]);
        strings.push_back(0);
    }
}

// Drops leading dots and converts to upper case, so ".text" becomes "TEXT"; a name made only of
// dots becomes "SECTION".
std::string section_symbol_name(const std::string &name) {
    std::string s = name;
    while (!s.empty() && s[0] == '.') s.erase(0, 1);
    for (char &c : s) c = char(std::toupper(uint8_t(c)));
    return s.empty() ? std::string("SECTION") : s;
}

}  // namespace

// Builds format 0 or 1. Symbols and debug records are prepared before the header, because their
// long names add to the string table whose size the header states. The relative address constants
// in the options are not used here.
bool write_object_module(const ElfObject &object, const ModuleOptions &options, std::vector<uint8_t> &out,
                         std::string &error) {
    if (options.format > 1) {
        error = "object form is format 0 or 1";
        return false;
    }
    if (options.amode == 64) {
        error = "the object form has no AMODE 64";
        return false;
    }
    Layout layout;
    if (!place_sections(object, options, layout, error)) return false;
    bool ok = resolve_relocations(object, layout, error,
                                  [&](Placed &p, uint32_t offset, uint32_t length, int target, uint64_t value) {
                                      if (target >= 0) {
                                          // A field in this form holds an offset from the start of
                                          // the module: symbol value 0x10 plus addend 4, in a
                                          // section placed at 0x100, gives 0x114. The fixup marks
                                          // it for relocation; an absolute value gets none.
                                          value += layout.sections[target].offset;
                                          p.fixups.push_back({offset, int32_t(length)});
                                      }
                                      put_bytes(p.text, offset, value, length);
                                      return true;
                                  });
    if (!ok) return false;
    // These requests only add a fixup; the bytes already at the label stay as they are.
    for (const ExtraFixup &f : options.fixups) {
        int section;
        uint32_t offset;
        if (!find_label(object, layout, f.label, section, offset, error)) return false;
        // The sign means add or subtract, so the size checks use the magnitude while the signed
        // length is stored.
        uint32_t length = uint32_t(f.length < 0 ? -f.length : f.length);
        if (length < 1 || length > 8 || offset + length > layout.sections[section].text.size()) {
            error = "fixup at " + f.label + " does not fit its section";
            return false;
        }
        layout.sections[section].fixups.push_back({offset, f.length});
    }
    // Without an entry symbol the entry point is offset 0 of the module.
    uint32_t entry = 0;
    if (!options.entry.empty()) {
        int section;
        uint32_t offset;
        if (!find_label(object, layout, options.entry, section, offset, error)) return false;
        entry = layout.sections[section].offset + offset;
    }

    // Symbol records and the string table.
    std::vector<uint8_t> strings;
    // One list of 24-byte records per placed section, because the records are written right after
    // that section's text.
    std::vector<std::vector<uint8_t>> symbols(layout.sections.size());
    for (uint32_t k = 0; k < layout.sections.size(); k++) {
        std::vector<uint8_t> record(24, 0);
        // The list begins with a record for the section itself; its words at 8 and 12 stay zero,
        // while a label's record has 1 and the label's offset there.
        put_name(record, 0, section_symbol_name(layout.sections[k].name), strings);
        symbols[k].insert(symbols[k].end(), record.begin(), record.end());
    }
    for (const ElfSymbol &sym : object.symbols) {
        if (sym.name.empty() || sym.type == ELF_STT_SECTION || sym.type == ELF_STT_FILE) continue;
        // Names starting with .L are the assembler's local labels and are not passed on.
        if (sym.name.rfind(".L", 0) == 0) continue;
        if (sym.section == 0 || sym.section >= layout.by_elf.size() || layout.by_elf[sym.section] < 0) continue;
        std::vector<uint8_t> record(24, 0);
        put_name(record, 0, sym.name, strings);
        put32(record, 8, 1);
        put32(record, 12, sym.value);
        std::vector<uint8_t> &list = symbols[layout.by_elf[sym.section]];
        list.insert(list.end(), record.begin(), record.end());
    }

    // Debug records: each scope at the top level, its members after it.
    std::vector<uint8_t> debug;
    // Appends one 40-byte record. The type becomes four times its position in letters: C is 0, X
    // is 4, F is 16. A character not in the list is treated as X.
    auto debug_record = [&](uint32_t kind, const std::string &name, uint32_t offset, uint32_t length, char type) {
        std::vector<uint8_t> record(40, 0);
        put32(record, 0, kind);
        put32(record, 4, offset);
        put_name(record, 8, name, strings);
        static const char letters[] = "CXB?FHEDAYSVPZL";
        const char *letter = std::strchr(letters, type);
        record[16] = uint8_t(letter ? 4 * (letter - letters) : 4);
        put32(record, 20, length);
        put32(record, 24, 1);
        debug.insert(debug.end(), record.begin(), record.end());
    };
    uint32_t debug_count = 0;
    for (const DebugScope &scope : options.debug_scopes) {
        uint32_t size = 0;
        // A scope extends to the end of its furthest member: members at 0 of length 4 and at 8 of
        // length 2 give 10.
        for (const DebugScope::Member &m : scope.members) size = std::max(size, m.offset + m.length);
        debug_record(scope.dsect ? 0x28 : 0x18, scope.name, 0, size, 'X');
        for (const DebugScope::Member &m : scope.members)
            debug_record(scope.dsect ? 0x80 : 0x40, m.name, m.offset, m.length, m.type);
        // The scope's own record is counted with its members.
        debug_count += 1 + uint32_t(scope.members.size());
    }

    uint32_t header_size = options.format == 1 ? 44 : 40;
    out.assign(header_size, 0);
    put32(out, 0, 0xF3F9F040);
    put32(out, 4, options.format);
    // AMODE fills the two low bits and RMODE 24 adds 4: AMODE 31 with RMODE 24 and key code 0x80
    // gives 0x86. The mask on the key code keeps it out of the bits used by the other options.
    uint32_t attributes = options.amode == -1 ? 3 : options.amode == 31 ? 2 : 1;
    if (options.rmode == 24) attributes |= 0x4;
    attributes |= options.key_code & 0xF0;
    if (options.flag_a) attributes |= 0x100;
    if (options.page_boundary) attributes |= 0x400;
    if (options.flag_b) attributes |= 0x800;
    put32(out, 8, attributes);
    put32(out, 12, options.authorization);
    put32(out, 20, uint32_t(strings.size()));
    put32(out, 24, uint32_t(layout.sections.size()));
    put32(out, 28, debug_count);
    put32(out, 32, entry);
    // The check value covers the first 36 bytes, so it has to be computed after all the words
    // before it are set.
    if (options.format == 1) put32(out, 36, module_crc(out.data(), 36));
    out.insert(out.end(), strings.begin(), strings.end());
    // Each section is written as its record, text, symbols and fixups, with no padding between
    // them. The counts and the length in the record are what tell a reader where each part ends.
    for (uint32_t k = 0; k < layout.sections.size(); k++) {
        const Placed &p = layout.sections[k];
        size_t at = out.size();
        // Format 1 has one more word for the text's check value, hence 32 bytes rather than 28.
        out.resize(at + (options.format == 1 ? 32 : 28), 0);
        put32(out, at, 1);
        put32(out, at + 8, uint32_t(p.text.size()));
        put32(out, at + 12, p.offset);
        put32(out, at + 16, uint32_t(symbols[k].size() / 24));
        put32(out, at + 20, uint32_t(p.fixups.size()));
        // Covers the text as written, with its relocated fields already stored; the symbols and
        // fixups are outside it.
        if (options.format == 1) put32(out, at + 24, module_crc(p.text.data(), uint32_t(p.text.size())));
        out.insert(out.end(), p.text.begin(), p.text.end());
        out.insert(out.end(), symbols[k].begin(), symbols[k].end());
        for (const Placed::Fixup &f : p.fixups) {
            append32(out, f.offset);
            // A negative length is stored in two's complement, so -4 appears as FFFFFFFC.
            append32(out, uint32_t(f.length));
            append32(out, 0);
        }
    }
    out.insert(out.end(), debug.begin(), debug.end());
    return true;
}

// Builds the 256-byte header, the load information and the texts, in that order. It does not look
// at the format, the extra fixups or the debug scopes in the options.
bool write_program_object(const ElfObject &object, const ModuleOptions &options, std::vector<uint8_t> &out,
                          std::string &error) {
    Layout layout;
    if (!place_sections(object, options, layout, error)) return false;
    // An address constant: offset is the field's place within its extent, while target and second
    // are section indexes in layout order.
    struct Adcon {
        uint32_t offset, extent, second, target, flags, length;
    };
    std::vector<Adcon> adcons;
    bool ok = resolve_relocations(
        object, layout, error, [&](Placed &p, uint32_t offset, uint32_t length, int target, uint64_t value) {
            // Unlike the object form, the field keeps the offset within the target section; the
            // target's index goes into the constant's entry instead.
            put_bytes(p.text, offset, value, length);
            if (target >= 0) adcons.push_back({p.offset + offset, p.extent, 0, uint32_t(target), 0, length});
            return true;
        });
    if (!ok) return false;
    // Compares with the ELF name as it stands, leading dot included. The index found is also the
    // section's position in the tables written below.
    auto section_named = [&](const std::string &name, uint32_t &index) {
        for (uint32_t k = 0; k < layout.sections.size(); k++)
            if (layout.sections[k].name == name) {
                index = k;
                return true;
            }
        error = "section " + name + " not found";
        return false;
    };
    for (const RelativeAdcon &r : options.relative_adcons) {
        int section;
        uint32_t offset, target, second;
        if (!find_label(object, layout, r.label, section, offset, error)) return false;
        if (!section_named(r.target, target) || !section_named(r.second, second)) return false;
        if (r.length < 1 || r.length > 8 || offset + r.length > layout.sections[section].text.size()) {
            error = "address constant at " + r.label + " does not fit its section";
            return false;
        }
        const Placed &p = layout.sections[section];
        // Flag 0x02 sets these apart from the plain constants above, which have no flags and
        // second 0; 0x01 is added for subtraction. The field's bytes in the text are not changed.
        adcons.push_back({p.offset + offset, p.extent, second, target, 0x02u | (r.subtract ? 0x01u : 0), r.length});
    }

    // Extents.
    uint32_t extent_count = layout.sections.back().extent + 1;
    uint32_t extent_length[2] = {0, 0}, first_section[2] = {0, 0}, section_count[2] = {0, 0};
    for (uint32_t k = 0; k < layout.sections.size(); k++) {
        const Placed &p = layout.sections[k];
        // The sections are sorted by extent, so the first index and a count are enough to describe
        // each extent's run.
        if (section_count[p.extent]++ == 0) first_section[p.extent] = k;
        // The length is rounded up to 8: a last section of 13 bytes at offset 16 ends at 29, which
        // gives 32.
        extent_length[p.extent] =
            std::max<uint32_t>(extent_length[p.extent], align_up(p.offset + uint32_t(p.text.size()), 8));
    }
    uint32_t alignment = options.page_boundary ? 4096 : 8;
    // The second extent follows the first at the chosen boundary: after 0x1208 bytes it starts at
    // 0x2000 with page alignment and at 0x1208 without.
    uint32_t extent_offset[2] = {0, align_up(extent_length[0], alignment)};
    uint32_t module_length = extent_count == 2 ? extent_offset[1] + extent_length[1] : extent_length[0];

    // The entry is kept as an extent and an offset within it, because the header needs both forms.
    // Without an entry symbol it is the start of extent 0.
    uint32_t entry_extent = 0, entry_in_extent = 0;
    if (!options.entry.empty()) {
        int section;
        uint32_t offset;
        if (!find_label(object, layout, options.entry, section, offset, error)) return false;
        entry_extent = layout.sections[section].extent;
        entry_in_extent = layout.sections[section].offset + offset;
    }

    // Load information, then the texts after it.
    const uint32_t info_header = 40;
    uint32_t text_blocks = uint32_t(layout.sections.size());
    // Must match what the loops below write: one extent, two sections and three constants give 40
    // + 32 + 96 + 64 + 48 = 280. The texts start right behind, here at 256 + 280 = 536.
    uint32_t info_size =
        info_header + 32 * extent_count + 48 * text_blocks + 32 * text_blocks + 16 * uint32_t(adcons.size());
    uint32_t info_offset = 256;
    uint32_t text_offset = info_offset + info_size;
    std::vector<uint8_t> info(info_size, 0);
    put16(info, 2, info_header);
    // These four bytes state the entry sizes of the tables that follow, in table order; they have
    // to change together with the size formula and the steps of the loops.
    info[4] = 32;
    info[5] = 48;
    info[6] = 32;
    info[7] = 16;
    put16(info, 12, extent_count);
    put16(info, 14, extent_count);
    put32(info, 16, extent_count);
    put32(info, 20, text_blocks);
    put32(info, 28, text_blocks);
    put32(info, 32, uint32_t(adcons.size()));
    // One running position goes through all four tables, so the loops must stay in this order and
    // each must advance by its full entry size.
    size_t at = info_header;
    for (uint32_t e = 0; e < extent_count; e++, at += 32) {
        put32(info, at + 4, extent_offset[e]);
        put32(info, at + 12, extent_length[e]);
        put16(info, at + 16, first_section[e]);
        put16(info, at + 18, section_count[e]);
        // RMODE 24 affects only the first extent; the second one gets 2 whatever the option says.
        info[at + 21] = e == 0 && options.rmode == 24 ? 1 : 2;
        // Depends on the same option that picks 4096 or 8 as the extent alignment, so the two
        // choices have to stay in step.
        info[at + 22] = options.page_boundary ? 12 : 3;
    }
    std::vector<uint8_t> texts;
    for (uint32_t k = 0; k < layout.sections.size(); k++, at += 48) {
        put32(info, at + 4, layout.sections[k].offset);
        put32(info, at + 16, k);
        put32(info, at + 20, 1);
        info[at + 33] = uint8_t(layout.sections[k].extent);
    }
    for (uint32_t k = 0; k < layout.sections.size(); k++, at += 32) {
        const Placed &p = layout.sections[k];
        // The file offset is taken before the text is appended: the first text starts at
        // text_offset, and after 13 bytes the next one starts at text_offset + 13. A NOBITS
        // section adds no bytes and leaves its file offset zero, but its length is still recorded.
        if (p.has_text) {
            put32(info, at + 4, text_offset + uint32_t(texts.size()));
            texts.insert(texts.end(), p.text.begin(), p.text.end());
        }
        put32(info, at + 12, p.offset);
        put32(info, at + 20, uint32_t(p.text.size()));
    }
    for (const Adcon &a : adcons) {
        put32(info, at + 4, a.offset);
        put16(info, at + 8, a.extent);
        put16(info, at + 10, a.second);
        put16(info, at + 12, a.target);
        info[at + 14] = uint8_t(a.flags);
        info[at + 15] = uint8_t(a.length);
        at += 16;
    }

    out.assign(256, 0);
    put32(out, 0, 0xF3F9F040);
    put32(out, 4, 2);
    // Embedded directory entry at 33: byte 20 of it (file byte 53) is its AMODE byte.
    uint32_t entry_length = options.authorization ? 25 : 23;
    // Without an authorization code the length is 23, which gives 26 here and 11 in the entry's
    // first byte; with a code it is 25, giving 28 and 12.
    out[28] = uint8_t(entry_length + 3);
    uint8_t *d = &out[33];
    d[0] = uint8_t((entry_length - 1) / 2);
    d[9] = 0x02;
    // The choice depends on the entry's offset within its own extent, so an entry at the start of
    // the second extent also gets 0xEA.
    d[10] = entry_in_extent == 0 ? 0xEA : 0xCA;
    // Only the low 24 bits fit here; the word at 116 holds the full length.
    vBinPut24(d + 11, module_length);
    // Bit 0x08 goes with the two extra bytes stored below for an authorization code, so both must
    // depend on the same condition. With a code and page alignment the byte is 0xAC.
    d[19] = uint8_t(0x84 | (options.authorization ? 0x08 : 0) | (options.page_boundary ? 0x20 : 0));
    // AMODE 64 and any share the code 3 here; the byte at 246 tells them apart as 4 and 3. AMODE
    // 31 with RMODE any gives 0x12.
    d[20] = uint8_t((options.amode == -1 || options.amode == 64 ? 0x03
                     : options.amode == 31                      ? 0x02
                                                                : 0x00) |
                    (options.rmode == -1 ? 0x10 : 0));
    d[21] = 0x80;
    if (options.authorization) {
        d[22] = 1;
        d[23] = uint8_t(options.authorization);
    }
    put32(out, 116, module_length);
    // The entry point is stored from the module's start and again from its extent's start: offset
    // 0x40 in an extent at 0x2000 gives 0x2040 and 0x40, with the extent's index at 245.
    put32(out, 124, extent_offset[entry_extent] + entry_in_extent);
    put32(out, 132, entry_in_extent);
    put32(out, 148, info_size);
    put32(out, 156, info_offset);
    out[245] = uint8_t(entry_extent);
    out[246] = uint8_t(options.amode == 31 ? 2 : options.amode == -1 ? 3 : options.amode == 64 ? 4 : 1);
    // Placing the extents separately takes the code 0 and overrides the RMODE option in this byte.
    out[247] = uint8_t(options.separate_extents ? 0 : options.rmode == -1 ? 3 : 1);
    out[248] = uint8_t(options.key_code);
    out[249] = uint8_t(options.authorization);
    out[250] = options.fill;
    out[251] = uint8_t((options.page_boundary ? 0x04 : 0) | (options.system_module ? 0x10 : 0) |
                       (options.flag_a ? 0x40 : 0) | (options.flag_b ? 0x80 : 0));
    // Covers the 255 bytes before it, so it must stay the last change to the header; the load
    // information and the texts are not included.
    out[255] = ucBinHash(out.data(), 255);
    // The order must match the offsets already stored: the information at 256 and the texts
    // directly after it.
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), texts.begin(), texts.end());
    return true;
}
