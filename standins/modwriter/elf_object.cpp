// Reader of 32-bit big-endian relocatable ELF objects of the s390 assembler.
#include "standins/modwriter/elf_object.h"

#include <cstdio>
#include <utility>

#include "runtime/big_endian.h"

namespace {

// Loads an ELF object into memory and decodes it in three passes over the section headers: the
// sections and their names, then the symbols, then the relocations. The order matters, because
// names need the name table's own header and relocations are checked against the finished symbol
// list. Table ranges are checked with inside() before entries are decoded, and the first problem
// stops the parse with a reason in error.
bool inside(const std::vector<uint8_t> &bytes, uint64_t offset, uint64_t size) {
    // The size is compared with what is left after offset, so no sum can wrap.
    return offset <= bytes.size() && size <= bytes.size() - offset;
}

// Stops at a zero byte or at the table's end, so an index past the table gives the empty text. The
// table itself must lie within bytes.
std::string string_at(const std::vector<uint8_t> &bytes, const ElfSection &table, uint32_t index) {
    std::string text;
    for (uint64_t i = uint64_t(table.offset) + index; i < uint64_t(table.offset) + table.size && bytes[i]; i++)
        text.push_back(char(bytes[i]));
    return text;
}

}  // namespace

bool read_elf_object(const std::string &path, ElfObject &object, std::string &error) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    return parse_elf_object(std::move(bytes), object, error);
}

// Expects an empty object, since sections, symbols and relocations are appended. After a failure
// the object may be partly filled.
bool parse_elf_object(std::vector<uint8_t> bytes, ElfObject &object, std::string &error) {
    object.bytes = std::move(bytes);
    const std::vector<uint8_t> &b = object.bytes;
    if (b.size() < 52 || b[0] != 0x7F || b[1] != 'E' || b[2] != 'L' || b[3] != 'F') {
        error = "not an ELF file";
        return false;
    }
    if (b[4] != 1 || b[5] != 2 || load_be16(&b[16]) != 1 || load_be16(&b[18]) != 22) {
        error = "not a 32-bit big-endian s390 relocatable object";
        return false;
    }
    uint32_t shoff = load_be32(&b[32]);
    uint16_t shentsize = load_be16(&b[46]);
    uint16_t shnum = load_be16(&b[48]);
    uint16_t shstrndx = load_be16(&b[50]);
    // Fields up to byte 39 of each header are read, hence the minimum of 40. The test of shstrndx
    // also rejects a file with no sections.
    if (shentsize < 40 || !inside(b, shoff, uint64_t(shentsize) * shnum) || shstrndx >= shnum) {
        error = "bad section header table";
        return false;
    }
    for (uint32_t i = 0; i < shnum; i++) {
        const uint8_t *h = &b[shoff + i * shentsize];
        ElfSection s;
        s.name = std::to_string(load_be32(h));  // replaced below once the name table is known
        s.type = load_be32(h + 4);
        s.flags = load_be32(h + 8);
        s.offset = load_be32(h + 16);
        s.size = load_be32(h + 20);
        s.link = load_be32(h + 24);
        s.info = load_be32(h + 28);
        s.align = load_be32(h + 32);
        s.entry_size = load_be32(h + 36);
        // A NOBITS section occupies no file bytes, so its offset and size say nothing about the
        // file.
        if (s.type != ELF_SHT_NOBITS && !inside(b, s.offset, s.size)) {
            error = "section outside the file";
            return false;
        }
        object.sections.push_back(s);
    }
    const ElfSection names = object.sections[shstrndx];
    for (uint32_t i = 0; i < shnum; i++)
        object.sections[i].name = string_at(b, names, load_be32(&b[shoff + i * shentsize]));
    for (uint32_t i = 0; i < shnum; i++) {
        const ElfSection &s = object.sections[i];
        if (s.type != ELF_SHT_SYMTAB) continue;
        if (s.link >= shnum || s.size % 16) {
            error = "bad symbol table";
            return false;
        }
        const ElfSection strings = object.sections[s.link];
        // Every entry is kept, even the unnamed first one, because relocations refer to symbols by
        // their index in this list.
        for (uint32_t k = 0; k < s.size / 16; k++) {
            const uint8_t *p = &b[s.offset + k * 16];
            ElfSymbol sym;
            sym.name = string_at(b, strings, load_be32(p));
            sym.value = load_be32(p + 4);
            sym.size = load_be32(p + 8);
            // One byte holds both values: 0x12 is bind 1 and type 2.
            sym.bind = p[12] >> 4;
            sym.type = p[12] & 0xF;
            sym.section = load_be16(p + 14);
            object.symbols.push_back(sym);
        }
    }
    for (uint32_t i = 0; i < shnum; i++) {
        const ElfSection &s = object.sections[i];
        // REL entries carry no addend of their own, and the relocation record here needs one.
        if (s.type == ELF_SHT_REL) {
            error = "REL relocations are not supported";
            return false;
        }
        if (s.type != ELF_SHT_RELA) continue;
        if (s.info >= shnum || s.size % 12) {
            error = "bad relocation section " + s.name;
            return false;
        }
        // Relocations of sections that are not loaded, such as debug data, are dropped, so their
        // types need not be supported by the writers.
        if (!(object.sections[s.info].flags & ELF_SHF_ALLOC)) continue;
        for (uint32_t k = 0; k < s.size / 12; k++) {
            const uint8_t *p = &b[s.offset + k * 12];
            ElfRelocation r;
            r.section = s.info;
            r.offset = load_be32(p);
            // The word packs the symbol index above an 8-bit type: 0x00000504 is symbol 5, type 4.
            r.symbol = load_be32(p + 4) >> 8;
            r.type = load_be32(p + 4) & 0xFF;
            r.addend = int32_t(load_be32(p + 8));
            if (r.symbol >= object.symbols.size()) {
                error = "relocation names a missing symbol";
                return false;
            }
            object.relocations.push_back(r);
        }
    }
    return true;
}
