// Program loader: object-form modules and program objects into emulated storage. Every
// size, offset, fixup and address constant is checked against the file and the module's
// own storage before anything is allocated or stored.
#include "emulator/system/loader.h"

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/storage.h"
#include "emulator/cpu/storage_manager.h"
#include "emulator/debugger/startup.h"
#include "emulator/maps/module_map.h"
#include "runtime/big_endian.h"
#include "runtime/codepage.h"
#include "runtime/mem.h"
#include "runtime/module_checks.h"
#include "runtime/util.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Report helpers: every failure goes through `error` and the load returns 0.
int fail(const char *text) {
    // The 0 is what the loading functions return on failure, so callers can write "return
    // fail(...)", and "release() + fail(...)" also comes to 0.
    error(text);
    return 0;
}

// The reason text is taken before message_buffer is called, since a library call made there could
// change errno. The 32 extra bytes cover the 20 fixed characters of the message and its
// terminator.
int fail_skip(const char *what) {
    const char *reason = std::strerror(errno);
    char *text = message_buffer(what, uint32_t(std::strlen(reason)) + 32);
    std::sprintf(text, "Problems skipping %s: %s", what, reason);
    error(text);
    return 0;
}

// Leaves the stream just behind the bytes read; read_module_header depends on this to go on with
// read_next. A short read counts as failure.
bool read_at(std::FILE *stream, uint64_t offset, void *buffer, uint64_t size) {
    return fseeko(stream, off_t(offset), SEEK_SET) == 0 && std::fread(buffer, 1, size, stream) == size;
}

// A size of 0 succeeds, so sections without text and empty string tables need no special case in
// the callers.
bool read_next(std::FILE *stream, void *buffer, uint64_t size) { return std::fread(buffer, 1, size, stream) == size; }

// A failing fstat gives 0 like an empty file, so every later range check against the size refuses
// a range that holds any bytes.
uint64_t file_size(std::FILE *stream) {
    struct stat info;
    return fstat(fileno(stream), &info) == 0 && info.st_size > 0 ? uint64_t(info.st_size) : 0;
}

// These lengths must match what read_module_header consumes: 36 + 4 bytes for format 0, 36 + 8 for
// format 1 and 36 + 220 for format 2.
uint32_t header_length(const uint8_t *header) {
    uint32_t format = load_be32(header + 4);
    return format == 2 ? 256 : format == 1 ? 44 : 40;
}

// How a load treats keys, symbols and storage.
struct load_settings {
    // The defaults hold for a plain load_module call. Placement flags and authorization change
    // them there before storage is obtained, and load_module_at sets its own.
    uint8_t key = 0x80;
    // Storage must be given back with the subpool it was obtained from, so this may not change
    // between getmain_storage and freemain_storage.
    uint32_t subpool = 251;
    bool symbols = true;
};

// Placement of object-form sections, read from the file, checked against the module size.
struct section_header {
    uint32_t type, text_size, module_offset, symbol_count, fixup_count, crc;
};

// Leaves the stream at the section's text. Formats other than 1 have 28-byte headers, and the
// value left in crc is compared for format 1 alone.
bool read_section_header(std::FILE *stream, uint32_t format, section_header &s) {
    uint8_t b[32];
    if (!read_next(stream, b, format == 1 ? 32 : 28)) return false;
    s.type = load_be32(b);
    s.text_size = load_be32(b + 8);
    s.module_offset = load_be32(b + 12);
    s.symbol_count = load_be32(b + 16);
    s.fixup_count = load_be32(b + 20);
    s.crc = load_be32(b + 24);
    return true;
}

// Bytes a section occupies in the file after its header.
uint64_t section_body(const section_header &s) {
    // The counts are widened before multiplying, so large values from a damaged file cannot wrap
    // to a small sum. With 100 text bytes, 2 symbols and 3 fixups the body is 100 + 48 + 36 = 184
    // bytes.
    return uint64_t(s.text_size) + uint64_t(s.symbol_count) * 24 + uint64_t(s.fixup_count) * 12;
}

// The pending relocations of one object-form load.
struct relocation {
    // The address is where the field lies in storage, already including the load address. A
    // negative length means that the load address is subtracted from the field instead of added.
    uint64_t address;
    int32_t length;
};
// Shared by load_object_module, which fills it, and apply_relocations, which empties it. Only one
// object-form load can therefore be in progress at a time.
std::vector<relocation> relocation_queue;

// Adds the load address to each queued field, or subtracts it. A field that cannot be fetched or
// stored is reported, the remaining ones are still processed, and the load itself does not fail.
void apply_relocations(uint64_t load_address) {
    for (const relocation &r : relocation_queue) {
        uint32_t length = uint32_t(r.length < 0 ? -r.length : r.length);
        uint8_t field[8];
        if (fetch_real(r.address, length, field) != 0) {
            error("Problems performing final relocation during program load");
            continue;
        }
        // The field is big-endian and is computed in 64 bits, then only its own low bytes are
        // stored back, so a carry out of the field is dropped. The 3-byte field 00 01 00 with load
        // address X'20000' becomes 02 01 00.
        uint64_t value = 0;
        for (uint32_t i = 0; i < length; i++) value = value << 8 | field[i];
        value = r.length < 0 ? value - load_address : value + load_address;
        for (uint32_t i = 0; i < length; i++) field[length - 1 - i] = uint8_t(value >> (8 * i));
        if (store_real(r.address, length, field) != 0)
            error("Problems performing final relocation during program load");
    }
    relocation_queue.clear();
}

// A name field of a symbol or debug record: inline 8 bytes, or a string-table offset.
bool record_name(const uint8_t *field, bool inline_name, const std::vector<uint8_t> &strings, const uint8_t *&name,
                 uint32_t &length) {
    // The returned name points into the record or the string table and is not copied, so it is
    // valid only as long as they are. An inline name has length 8 whatever its content.
    if (inline_name) {
        name = field;
        length = 8;
        return true;
    }
    // The terminator is searched for only up to the end of the table, so an offset whose string
    // runs off the end is refused. In the table "AB", 0, "CD", 0 the offset 3 gives "CD" with
    // length 2.
    uint32_t offset = load_be32(field + 4);
    if (offset >= strings.size()) return false;
    const void *end = std::memchr(strings.data() + offset, 0, strings.size() - offset);
    if (!end) return false;
    name = strings.data() + offset;
    length = uint32_t(static_cast<const uint8_t *>(end) - name);
    return true;
}

// Reads the file strictly forward: string table, then for each section its header, text, symbols
// and fixups, and last the debug records. Returns 1 or 0. On failure the storage may be partly
// filled and map entries may exist; undoing that is the caller's part.
int load_object_module(std::FILE *stream, const uint8_t *header, const module_info &info, uint64_t load_address,
                       bool symbols) {
    // An earlier load that failed midway returned without applying its fixups. Its entries would
    // otherwise be applied to storage that is no longer that module's.
    relocation_queue.clear();
    uint32_t format = load_be32(header + 4);
    uint64_t size = file_size(stream);
    if (fseeko(stream, header_length(header), SEEK_SET) != 0) return fail_skip("file header");
    uint32_t string_size = load_be32(header + 20);
    // Checked before the vector is sized, so that a damaged length cannot ask for more memory than
    // the file could fill.
    if (string_size > size) return fail("Can't read section headers.");
    std::vector<uint8_t> strings(string_size);
    if (!read_next(stream, strings.data(), string_size)) {
        char *text = message_buffer(nullptr, 64);
        std::sprintf(text, "Problems reading string table: %s", std::strerror(errno ? errno : EIO));
        error(text);
    }
    uint32_t section_count = load_be32(header + 24);
    std::vector<uint8_t> work;
    // The count is not checked beforehand. Each round must read a whole section header, so a count
    // that is too high ends at the end of the file.
    for (uint32_t k = 0; k < section_count; k++) {
        section_header s;
        if (!read_section_header(stream, format, s)) return fail("Can't read section headers.");
        off_t here = ftello(stream);
        // The whole body is compared with the bytes left in the file before the text buffer grows,
        // so the sizes and counts used below are bounded by the file.
        if (here < 0 || section_body(s) > size - uint64_t(here)) return fail("Can't read section headers.");
        // One buffer serves all sections and only grows; the extra 4096 bytes spare a new
        // allocation when the next section is slightly larger.
        if (work.size() < s.text_size) work.resize(uint64_t(s.text_size) + 4096);
        if (!read_next(stream, work.data(), s.text_size)) return fail("Can't read section headers.");
        if (format == 1 && module_crc(work.data(), s.text_size) != s.crc) return fail("Mismatched section CRC");
        // Only sections that lie inside the module's storage are stored or relocated.
        bool inside = uint64_t(s.module_offset) + s.text_size <= info.size;
        // Start of the section in emulated storage, the base of both its symbol addresses and its
        // fixup fields.
        uint64_t base = load_address + s.module_offset;
        // Only type 1 sections carry text into storage, and one outside the module fails the load.
        // Other types are not stored, but their symbols and fixups are still handled below.
        if (s.type == 1) {
            if (!inside) return fail("Invalid section placement in module.");
            if (s.text_size && store_real(base, s.text_size, work.data()) != 0)
                return fail("Failure while loading program text");
        }
        // The records have to be read even when symbols are not wanted, because the fixups follow
        // them in the stream. A symbol whose name cannot be resolved is left out without failing
        // the load.
        for (uint32_t i = 0; i < s.symbol_count; i++) {
            uint8_t r[24];
            if (!read_next(stream, r, 24)) return fail("Can't read section headers.");
            if (!symbols) continue;
            const uint8_t *name;
            uint32_t name_length;
            if (!record_name(r, r[0] != 0, strings, name, name_length)) continue;
            uint32_t kind = r[11];
            // For kinds 0, 4 and 5 the map entry spans the section's text; the other kinds get
            // length 0 and mark just an address.
            uint32_t length = kind == 0 || kind == 4 || kind == 5 ? s.text_size : 0;
            map_add_section(name, name_length, load_address, kind, base + load_be32(r + 12), length);
        }
        for (uint32_t i = 0; i < s.fixup_count; i++) {
            uint8_t r[12];
            if (!read_next(stream, r, 12)) return fail("Can't read section headers.");
            // The length is signed: X'FFFFFFFC' is -4, a 4-byte field to be reduced by the load
            // address. It is negated in 64 bits because the lowest 32-bit value has no positive
            // counterpart.
            int32_t length = int32_t(load_be32(r + 4));
            uint32_t width = uint32_t(length < 0 ? -int64_t(length) : length);
            uint32_t offset = load_be32(r);
            if (width < 1 || width > 8 || !inside || uint64_t(offset) + width > s.text_size)
                return fail("Invalid fixup record in module.");
            // Fixups wait until all sections are stored, since the text of a later section could
            // overwrite a field already relocated. The width limit of 8 just checked is what lets
            // apply_relocations use an 8-byte buffer.
            relocation_queue.push_back({base + offset, length});
        }
    }
    // Debug records are optional: when they do not fit in the file or end early, the module still
    // loads, with fewer labels or none.
    if (symbols) {
        uint32_t debug_count = load_be32(header + 28);
        off_t here = ftello(stream);
        if (here >= 0 && uint64_t(debug_count) * 40 <= size - uint64_t(here)) {
            // The label that later records hang under. It stays null until the first scope record,
            // and non-scope records before that are dropped.
            map_symbol *scope = nullptr;
            for (uint32_t i = 0; i < debug_count; i++) {
                uint8_t r[40];
                if (!read_next(stream, r, 40)) break;
                const uint8_t *name;
                uint32_t name_length;
                if (!record_name(r + 8, load_be32(r + 8) != 0, strings, name, name_length)) continue;
                uint32_t kind = r[3];
                bool top = kind & 0x08;
                uint32_t scope_kind = kind & 0xF0;
                // A scope record becomes the new current scope, at the root when bit X'08' is set
                // and otherwise below the previous scope. The kinds X'18', X'20', X'00' in a row
                // give a root, a child of it, and a label under that child.
                if (scope_kind == 0x10 || scope_kind == 0x20 || scope_kind == 0x30)
                    scope = map_add_label(name, name_length, load_address, r, top ? nullptr : scope);
                else if (!top && scope)
                    map_add_label(name, name_length, load_address, r, scope);
            }
        }
    }
    // Reached only when every section was read and accepted, so a failed load relocates nothing.
    apply_relocations(load_address);
    return 1;
}

// Program-object load information, checked as a whole before any record is used.
struct load_info {
    // The raw load information; the four accessors point into it, so it must not be resized once
    // records are in use.
    std::vector<uint8_t> bytes;
    // extent_count is the number of extents to load, 1 or 2. extents is the number of records in
    // the table, which may be larger and is needed to find where the section table starts.
    uint32_t extent_count = 0, extents = 0, sections = 0, blocks = 0, adcons = 0;
    // The accessors check nothing. Their offsets are set by check_load_info, which also proves the
    // indexes that the records hold.
    const uint8_t *extent(uint32_t i) const { return bytes.data() + extent_at + 32 * i; }
    const uint8_t *section(uint32_t i) const { return bytes.data() + section_at + 48 * i; }
    const uint8_t *block(uint32_t i) const { return bytes.data() + block_at + 32 * i; }
    const uint8_t *adcon(uint32_t i) const { return bytes.data() + adcon_at + 16 * i; }
    uint64_t extent_at = 0, section_at = 0, block_at = 0, adcon_at = 0;
};

// Lays out the four tables one behind the other and checks their total. With the first table at 36
// and 2 extents, 3 sections, 4 blocks and 5 address constants they start at 36, 100, 244 and 372
// and end at 452, which the size must reach.
bool check_load_info(load_info &li, uint32_t method) {
    const std::vector<uint8_t> &b = li.bytes;
    // The fixed part read below ends with the 4 bytes at offset 32.
    if (b.size() < 36) return false;
    li.extent_count = load_be16(&b[12]);
    // Method 2, separate storage for each extent, needs exactly two extents. Method 1, one area,
    // takes one or two.
    if (li.extent_count < 1 || li.extent_count > 2 || method > li.extent_count || load_be16(&b[14]) < li.extent_count ||
        (method == 2 && li.extent_count != 2))
        return false;
    // The record lengths stated in the file must equal the strides built into the accessors,
    // otherwise each index would land inside the wrong record.
    if (b[4] != 32 || b[5] != 48 || b[6] != 32 || b[7] != 16) return false;
    li.extents = load_be32(&b[16]);
    li.sections = load_be32(&b[20]);
    li.blocks = load_be32(&b[28]);
    li.adcons = load_be32(&b[32]);
    li.extent_at = load_be16(&b[2]);
    li.section_at = li.extent_at + 32 * uint64_t(li.extents);
    li.block_at = li.section_at + 48 * uint64_t(li.sections);
    li.adcon_at = li.block_at + 32 * uint64_t(li.blocks);
    // The sums are 64 bits wide, so huge counts cannot wrap past this test. It must come before
    // the loops below, which read the tables.
    if (li.adcon_at + 16 * uint64_t(li.adcons) > b.size() || li.extents < li.extent_count) return false;
    // Every index must name an existing record.
    for (uint32_t e = 0; e < li.extent_count; e++) {
        const uint8_t *x = li.extent(e);
        // Byte 22 is the alignment as a power of two. The limit of 30 keeps the later shift of a
        // 32-bit 1 in range.
        if (uint64_t(load_be16(x + 16)) + load_be16(x + 18) > li.sections || x[22] > 30) return false;
    }
    for (uint32_t s = 0; s < li.sections; s++) {
        const uint8_t *x = li.section(s);
        // Byte 33 selects the extent the section belongs to and later indexes the address array,
        // which has one entry per extent.
        if (uint64_t(load_be32(x + 16)) + load_be32(x + 20) > li.blocks || x[33] >= li.extent_count) return false;
    }
    for (uint32_t a = 0; a < li.adcons; a++) {
        const uint8_t *x = li.adcon(a);
        // Both section indexes are checked, even for a constant that uses only one of them. The
        // width limit of 8 matches the buffer used when the constant is adjusted.
        if (load_be16(x + 8) >= li.extent_count || load_be16(x + 10) >= li.sections ||
            load_be16(x + 12) >= li.sections || x[15] < 1 || x[15] > 8)
            return false;
    }
    return true;
}

// Reads and checks a program object's load information before any storage is obtained for
// it: the records, and for one area the extents' places inside the module's length, which in
// turn may not exceed the extents' end by more than a page.
int read_load_info(std::FILE *stream, const uint8_t *header, const module_info &info, uint32_t method, load_info &li) {
    uint8_t flags = header[251];
    if (header[29]) return fail("Can't load alias.");
    if (flags & 0x08) return fail("Can't load not-executable program.");
    if (flags & 0x01) return fail("Can't load overlay program.");
    uint64_t size = file_size(stream);
    uint32_t info_size = load_be32(header + 148), info_offset = load_be32(header + 156);
    // Tested before the resize, so the allocation cannot exceed the file size.
    if (uint64_t(info_offset) + info_size > size) return fail("Can't read load info.");
    li.bytes.resize(info_size);
    if (fseeko(stream, info_offset, SEEK_SET) != 0) return fail_skip("to load info");
    if (!read_next(stream, li.bytes.data(), info_size)) return fail("Can't read load info.");
    if (!check_load_info(li, method)) return fail("Invalid load info.");
    // The entry point lies inside its extent, like every other offset.
    uint32_t entry_extent = header[245];
    if (entry_extent >= li.extent_count) return fail("Invalid load info.");
    // An extent of length 0 fails here too, because no offset is less than 0.
    if (load_be32(header + 132) >= load_be32(li.extent(entry_extent) + 12))
        return fail("Invalid entry point in module.");
    // One area holds both extents here, so extent 1 must start at or after the end of extent 0.
    // With length0 X'1000', offset1 X'2000' and length1 X'800' the end is X'2800', and the module
    // size must lie between X'2800' and X'3800'.
    if (method == 1) {
        uint64_t length0 = load_be32(li.extent(0) + 12);
        uint64_t end = length0;
        if (li.extent_count == 2) {
            uint64_t offset1 = load_be32(li.extent(1) + 4), length1 = load_be32(li.extent(1) + 12);
            if (offset1 < length0) return fail("Invalid load info.");
            end = offset1 + length1;
        }
        if (end > info.size || info.size > end + 4096) return fail("Invalid load info.");
    }
    return 1;
}

// Loads in fixed order: storage, text and fill, address constants, symbol data. The li records
// must have passed read_load_info. On success *entry is the entry address; on failure it becomes 3
// for a storage shortage and otherwise keeps the value the caller put there.
int load_program_object(std::FILE *stream, const uint8_t *header, const load_info &li, const char *name,
                        load_extents &extents, const load_settings &settings, uint64_t *entry) {
    uint64_t size = file_size(stream);
    // A single extent with an address means that the caller supplies the area and keeps ownership
    // of it. load_module passes zero addresses for method 2 to have the storage obtained here.
    bool given = extents.count == 1 && extents.extent[0].address != 0;
    uint32_t n = li.extent_count;

    // Storage: the caller's area, or one getmain per extent.
    uint64_t address[2] = {0, 0}, length[2] = {0, 0};
    // Marks what this call obtained, so that release gives back just that and leaves the caller's
    // area alone.
    bool obtained[2] = {false, false};
    auto release = [&]() {
        if (settings.symbols) map_remove_module(address[0]);
        for (uint32_t e = 0; e < n; e++)
            if (obtained[e]) freemain_storage(uint32_t(address[e]), uint32_t(length[e]), settings.subpool);
        return 0;
    };
    // The lengths are set for all extents first; release, the given-area case and the text loop
    // all use them.
    for (uint32_t e = 0; e < n; e++) length[e] = load_be32(li.extent(e) + 12);
    if (given) {
        // read_load_info has placed both extents inside the module's area.
        address[0] = extents.extent[0].address;
        if (n == 2) address[1] = address[0] + load_be32(li.extent(1) + 4);
    } else {
        for (uint32_t e = 0; e < n; e++) {
            const uint8_t *x = li.extent(e);
            // An exponent of 3 gives doubleword alignment, 12 gives a page.
            uint32_t alignment = 1u << x[22];
            uint32_t above = x[21] != 1;
            // Refused before the length is narrowed to 32 bits for the storage calls.
            if (length[e] > 0x7FFFFFFF) return release() + fail("Invalid load info.");
            uint32_t obtained_address = 0;
            if (!getmain_storage(above, alignment, length[e], settings.key, settings.subpool, &obtained_address)) {
                char *text = message_buffer(nullptr, 128);
                std::sprintf(
                    text, "Program load failed: cannot allocate X'%.4lX' bytes LOC=%u STARTBDY=%u SP=%u for extent %u.",
                    (unsigned long)length[e], above ? 31u : 24u, alignment, settings.subpool, e + 1);
                error(text);
                // When the second extent cannot be had, the first must be given back. The reason 3
                // set next lets the caller tell a lack of storage from a damaged module.
                release();
                *entry = 3;
                return 0;
            }
            address[e] = obtained_address;
            obtained[e] = true;
        }
    }

    // Text, extent by extent.
    uint8_t fill = header[250];
    // position is the offset up to which the extent is already written. Each step starts there and
    // moves it forward, so no byte of the extent is left with old storage content.
    for (uint32_t e = 0; e < n; e++) {
        uint64_t position = 0;
        // In a shared area, the alignment gap between the two extents belongs to neither and is
        // filled separately. With X'1000' bytes in extent 0 and extent 1 at offset X'2000',
        // X'1000' bytes are filled.
        if (given && e == 1 && address[1] > address[0] + length[0]) {
            uint64_t gap = address[1] - (address[0] + length[0]);
            if (!load_storage_from_file(stream, 0, address[0] + length[0], gap, 0, fill))
                return release() + fail("Failure while loading program text");
        }
        const uint8_t *x = li.extent(e);
        uint32_t first = load_be16(x + 16), count = load_be16(x + 18);
        for (uint32_t s = first; s < first + count; s++) {
            const uint8_t *sec = li.section(s);
            uint32_t first_block = load_be32(sec + 16), blocks = load_be32(sec + 20);
            for (uint32_t k = first_block; k < first_block + blocks; k++) {
                const uint8_t *blk = li.block(k);
                uint64_t text_offset = load_be32(blk + 4), offset = load_be32(blk + 12),
                         block_length = load_be32(blk + 20);
                // Blocks must come in ascending order without overlap. One that starts before
                // position would make the unsigned gap length below wrap to a huge number.
                if (offset < position || offset + block_length > length[e] ||
                    (text_offset && text_offset + block_length > size))
                    return release() + fail("Invalid program text block info");
                // A text offset of 0 marks a block without file data, which becomes all fill.
                // Otherwise the gap is filled and the text put behind it: with position X'100' and
                // a block at X'110' of X'40' bytes, X'10' bytes are filled, X'40' are read, and
                // position becomes X'150'.
                bool ok = text_offset ? load_storage_from_file(stream, text_offset, address[e] + position,
                                                               offset - position, block_length, fill)
                                      : load_storage_from_file(stream, 0, address[e] + position,
                                                               offset - position + block_length, 0, fill);
                if (!ok) return release() + fail("Failure while loading program text");
                position = offset + block_length;
            }
        }
        // Fills the rest behind the last block; an extent without any blocks is filled whole.
        if (position < length[e] &&
            !load_storage_from_file(stream, 0, address[e] + position, length[e] - position, 0, fill))
            return release() + fail("Failure while loading program text");
    }

    // Address constants: each field lies inside its extent.
    for (uint32_t a = 0; a < li.adcons; a++) {
        // Constants are adjusted in storage after all text is loaded, since the text supplies the
        // number that the address is added to.
        const uint8_t *r = li.adcon(a);
        uint32_t extent = load_be16(r + 8), width = r[15], flags = r[14];
        uint64_t offset = load_be32(r + 4);
        // check_load_info proves the indexes and the width but not this offset, so the field is
        // checked here against its extent.
        if (offset + width > length[extent]) return release() + fail("Invalid load info.");
        auto section_address = [&](uint32_t index) {
            const uint8_t *sec = li.section(index);
            return load_be32(sec + 4) + address[sec[33]];
        };
        // A section address is its offset within its extent plus the place that extent was loaded,
        // so constants can refer from one extent to the other.
        uint64_t target = section_address(load_be16(r + 12));
        bool subtract = flags & 0x01;
        uint64_t value = target;
        // The flag asks for half the distance between two sections. The unsigned halving needs a
        // positive difference, so the direction moves into subtract. For target X'3000' and second
        // X'1000', X'1000' is added; with the two exchanged, X'1000' is subtracted.
        if (flags & 0x02) {
            uint64_t second = section_address(load_be16(r + 10));
            value = (second > target ? second - target : target - second) / 2;
            if (second > target) subtract = !subtract;
        }
        uint8_t field[8];
        uint64_t at = address[extent] + offset;
        if (fetch_real(at, width, field) != 0) return release() + fail("Error fetching adcon");
        // As with object-form fixups, the arithmetic wraps in 64 bits and only the field's own
        // width is stored back.
        uint64_t number = 0;
        for (uint32_t i = 0; i < width; i++) number = number << 8 | field[i];
        number = subtract ? number - value : number + value;
        for (uint32_t i = 0; i < width; i++) field[width - 1 - i] = uint8_t(number >> (8 * i));
        if (store_real(at, width, field) != 0) return release() + fail("Error storing adcon");
    }

    // Symbol data of the binder.
    uint32_t debug_size = load_be32(header + 168);
    // Unlike the debug records of the object form, symbol data that is present but damaged fails
    // the whole load.
    if (settings.symbols && debug_size) {
        uint32_t debug_offset = load_be32(header + 164);
        uint32_t string_offset = load_be32(header + 188), string_size = load_be32(header + 192);
        if (uint64_t(debug_offset) + debug_size > size) return release() + fail("Can't read debug info.");
        std::vector<uint8_t> debug(debug_size);
        if (fseeko(stream, debug_offset, SEEK_SET) != 0) return release() + fail_skip("to debug info");
        if (!read_next(stream, debug.data(), debug_size)) return release() + fail("Can't read debug info.");
        if (uint64_t(string_offset) + string_size > size) return release() + fail("Can't read string table.");
        if (fseeko(stream, string_offset, SEEK_SET) != 0) return release() + fail_skip("to string table");
        // Allocated apart from the vectors because the table is handed to map_attach_symbol_data;
        // it is freed here only on the failures before that call. An empty table still asks for
        // one byte.
        uint8_t *strings = static_cast<uint8_t *>(pvMemAlloc(string_size ? string_size : 1));
        if (!read_next(stream, strings, string_size)) {
            vMemFree(strings);
            return release() + fail("Can't read string table.");
        }
        // With fewer than 16 bytes the header fields are not read but taken as 0, and the test
        // below refuses the data.
        uint64_t records = debug_size >= 16 ? load_be16(&debug[2]) : 0;
        uint32_t section_records = debug_size >= 16 ? load_be32(&debug[8]) : 0;
        uint32_t symbol_records = debug_size >= 16 ? load_be32(&debug[12]) : 0;
        // Both record kinds are 32 bytes long and lie back to back. With records at 16, 2 section
        // records and 5 symbol records, the data must have at least 16 + 32 * 7 = 240 bytes.
        if (debug_size < 16 || debug[4] != 32 || debug[5] != 32 ||
            records + 32 * (uint64_t(section_records) + symbol_records) > debug_size) {
            vMemFree(strings);
            return release() + fail("Invalid debug info.");
        }
        // The module is entered in the map only here, so a program object without symbol data gets
        // no entry from this function. The debug vector ends with this block, while the string
        // table outlives it.
        load_extents map_extents{n, {{length[0], address[0]}, {length[1], address[1]}}};
        map_add_module(address[0], name, &map_extents);
        map_attach_symbol_data(address[0], strings, string_size, debug.data() + records, section_records,
                               debug.data() + records + 32 * uint64_t(section_records), symbol_records);
    }

    // read_load_info has checked the entry extent and offset.
    *entry = address[header[245]] + load_be32(header + 132);
    // Storage obtained here is reported back through extents, with an unused second slot set to 0.
    // For a given area, the caller's single extent stays as it was passed.
    if (!given) {
        extents.count = n;
        for (uint32_t e = 0; e < 2; e++) {
            extents.extent[e].address = e < n ? address[e] : 0;
            extents.extent[e].length = e < n ? length[e] : 0;
        }
    }
    return 1;
}

// Run settings the loader follows: symbols only outside batch mode; -K lifts protection.
bool batch_mode() { return run_ctl.batch != 0; }
bool system_debug() { return run_ctl.system_debug != 0; }

}  // namespace

// Returns 0 for a good header and 1 otherwise, the reverse of the load functions. The stream is
// left right behind the header.
int read_module_header(std::FILE *stream, uint8_t (&header)[MODULE_HEADER_BUFFER]) {
    if (!read_at(stream, 0, header, 36) || load_be32(header) != MODULE_MAGIC) return 1;
    switch (load_be32(header + 4)) {
    case 0: return read_next(stream, header + 36, 4) ? 0 : 1;
    case 1:
        if (!read_next(stream, header + 36, 8)) return 1;
        // The check value in bytes 36 to 39 covers the 36 bytes before it.
        if (load_be32(header + 36) != module_crc(header, 36)) {
            error("Mismatched file header CRC");
            return 1;
        }
        return 0;
    case 2:
        if (!read_next(stream, header + 36, 220)) return 1;
        if (header[255] != ucBinHash(header, 255)) {
            error("Mismatched file header checksum");
            return 1;
        }
        // Byte 53 is byte 20 of the directory entry embedded at offset 33, whose low two bits hold
        // the addressing mode. They are cleared only after the checksum was compared, because the
        // change would alter the sum.
        if (header[246] < 2) header[53] &= 0xFC;
        return 0;
    default: return 1;
    }
}

// Takes everything from the header for format 2. For the object form it walks all section headers
// to compute the size, moving the stream, so load_object_module has to seek back to the string
// table.
int get_module_info(std::FILE *stream, const uint8_t (&header)[MODULE_HEADER_BUFFER], module_info *info) {
    std::memset(info, 0, sizeof *info);
    uint32_t format = load_be32(header + 4);
    if (format == 2) {
        if (header[29]) return fail("Can't load alias.");
        if (header[251] & 0x08) return fail("Can't load not-executable program.");
        // The codes 0 to 3 become growing sets of bits, so code 3 gives X'70', which includes the
        // X'20' and X'40' bits that load_module tests. Larger codes give 0.
        static const uint32_t codes[4] = {0x00, 0x10, 0x30, 0x70};
        info->size = load_be32(header + 116);
        info->entry_offset = load_be32(header + 124);
        info->authorization = header[249];
        info->key_code = header[248] < 4 ? codes[header[248]] : 0;
        uint8_t amode = header[246];
        info->amode = amode == 2 ? 31 : amode == 3 ? -1 : amode == 4 ? 64 : 24;
        // An rmode of -1 lets load_module place the module above the 24-bit region.
        info->rmode = header[247] == 3 || header[247] == 4 ? -1 : 24;
        info->flag_a = header[251] & 0x40;
        info->page_boundary = header[251] & 0x04;
        info->flag_b = header[251] & 0x80;
        return 1;
    }
    uint32_t attributes = load_be32(header + 8);
    info->entry_offset = load_be32(header + 32);
    info->authorization = load_be32(header + 12) & 0xFF;
    info->key_code = attributes & 0xF0;
    uint32_t amode = attributes & 3;
    info->amode = amode == 2 ? 31 : amode == 3 ? -1 : 24;
    info->rmode = attributes & 0x4 ? 24 : -1;
    info->flag_a = attributes & 0x100;
    info->page_boundary = attributes & 0x400;
    info->flag_b = attributes & 0x800;
    uint64_t size = file_size(stream);
    uint64_t position = header_length(header);
    uint32_t string_size = load_be32(header + 20);
    if (position + string_size > size || fseeko(stream, off_t(position + string_size), SEEK_SET) != 0) {
        error("Problems skipping string table: invalid size");
        return 0;
    }
    position += string_size;
    // end is the highest byte used by text, text the sum of the text sizes and loaded the number
    // of type 1 sections; together they show whether the placement is plausible.
    uint64_t end = 0, text = 0, loaded = 0;
    uint32_t section_count = load_be32(header + 24);
    for (uint32_t k = 0; k < section_count; k++) {
        section_header s;
        if (!read_section_header(stream, format, s)) return fail("Can't read section headers.");
        // position is counted by hand, so these lengths must equal the ones read_section_header
        // reads.
        position += format == 1 ? 32 : 28;
        if (section_body(s) > size - position) {
            error("Problems skipping section contents: invalid size");
            return 0;
        }
        position += section_body(s);
        if (fseeko(stream, off_t(position), SEEK_SET) != 0) return fail_skip("section contents");
        if (s.type == 1) {
            end = std::max<uint64_t>(end, uint64_t(s.module_offset) + s.text_size);
            text += s.text_size;
            loaded++;
        }
        info->symbol_count += s.symbol_count;
    }
    // Sections follow each other, apart from alignment gaps of less than a page each: a module
    // placed far beyond its text is damaged and would claim storage for nothing.
    if (end > text + 4096 * loaded) return fail("Invalid section placement in module.");
    // Rounded up to a doubleword, so X'1001' becomes X'1008'. A module without type 1 sections has
    // size 0 and fails the entry test that follows.
    info->size = (end + 7) / 8 * 8;
    // The entry point lies inside the module, like every other offset.
    if (info->entry_offset >= info->size) return fail("Invalid entry point in module.");
    return 1;
}

// On failure *entry holds 1, or 3 when storage is lacking; on success it is the entry address.
// placement works both ways: it brings the LOAD_ flags in and takes the key code out. All result
// pointers but entry may be null.
int load_module(std::FILE *stream, uint64_t *entry, uint64_t *load_address, uint64_t *length, int *amode,
                uint32_t *authorization, uint32_t *placement, uint32_t *flag_a, uint32_t *flag_b,
                load_caller_record *caller) {
    *entry = 1;
    load_settings settings;
    settings.symbols = !batch_mode();
    uint8_t header[MODULE_HEADER_BUFFER] = {};
    if (read_module_header(stream, header) != 0) return fail("Can't load program - invalid header.");
    module_info info;
    if (!get_module_info(stream, header, &info)) return fail("Can't get module information.");
    bool program_object = load_be32(header + 4) == 2;
    // Method 2 gives each extent storage of its own, method 1 puts the module in one area. A load
    // with LOAD_LPA is forced to one area below.
    uint32_t method = program_object && header[247] == 0 ? 2 : 1;
    uint32_t flags = placement ? *placement : 0;
    // The first match wins. With key code X'70' and both key flags set, the X'40' branch is taken,
    // giving key X'04' rather than X'00'.
    if (flags & LOAD_LPA) {
        method = 1;
        settings.key = 0x04;
        settings.subpool = 241;
    } else if ((flags & LOAD_KEY_BY_CODE_4) && (info.key_code & 0x40)) {
        settings.key = 0x04;
        settings.subpool = 252;
    } else if ((flags & LOAD_KEY_BY_CODE_0) && (info.key_code & 0x20)) {
        settings.key = 0x00;
        settings.subpool = 252;
    }
    // With system debugging on, the key stays as chosen above and symbols are not suppressed.
    // Authorization 3 in an object-form module drops the symbols but leaves the key alone.
    if (!system_debug()) {
        if (!program_object && info.authorization == 2) {
            settings.key |= 0x02;
            settings.symbols = false;
        } else if (!program_object && info.authorization == 3) {
            settings.symbols = false;
        } else if (program_object && (header[251] & 0x10)) {
            settings.key |= 0x02;
            settings.symbols = false;
        }
    }
    load_info li;
    // Must follow the choice of method, since the extent checks depend on it.
    if (program_object && !read_load_info(stream, header, info, method, li)) return 0;
    // The zero addresses tell load_program_object to obtain the storage itself; for method 1 the
    // first one is replaced below.
    load_extents extents{method, {{0, 0}, {0, 0}}};
    uint64_t address = 0;
    if (method == 1) {
        bool above = info.rmode == -1;
        uint32_t alignment = info.page_boundary ? 4096 : 8;
        // A module of more than 2 GB cannot be placed in either region.
        uint32_t obtained_address = 0;
        if (info.size > 0x7FFFFFFF ||
            !getmain_storage(above, alignment, info.size, settings.key, settings.subpool, &obtained_address)) {
            char *text = message_buffer(nullptr, 128);
            std::sprintf(text, "Program load failed: cannot allocate X'%.4lX' bytes LOC=%u STARTBDY=%u SP=%u",
                         (unsigned long)info.size, above ? 31u : 24u, alignment, settings.subpool);
            error(text);
            *entry = 3;
            return 0;
        }
        address = obtained_address;
        extents.extent[0] = {info.size, address};
    }
    char name[9] = {};
    if (caller) {
        // The name stands in bytes 8 to 15 of the caller's record, in EBCDIC, and ends at the
        // first blank or lower code: C1 C2 40 gives "AB". The zeroed ninth byte ends a full
        // 8-character name.
        for (uint32_t i = 0; i < 8 && (*caller)[8 + i] > 0x40; i++) name[i] = char(abCpEbcdicToAscii[(*caller)[8 + i]]);
    }
    uint64_t entry_point = 0;
    if (program_object) {
        // One variable serves both outcomes: the failure reason, preset to 1, or the entry
        // address.
        uint64_t reason = 1;
        if (!load_program_object(stream, header, li, name[0] ? name : nullptr, extents, settings, &reason)) {
            // The single area was obtained here and is freed here; extents of method 2 have
            // already been freed by load_program_object.
            if (method == 1) freemain_storage(uint32_t(address), uint32_t(info.size), settings.subpool);
            *entry = reason;
            return 0;
        }
        entry_point = reason;
    } else {
        extents.count = 1;
        // The module is entered before loading because its sections and labels are registered
        // under this load address. A failed load takes the entry out again.
        if (settings.symbols) map_add_module(address, name[0] ? name : nullptr, &extents);
        if (!load_object_module(stream, header, info, address, settings.symbols)) {
            if (settings.symbols) map_remove_module(address);
            freemain_storage(uint32_t(address), uint32_t(info.size), settings.subpool);
            return 0;
        }
        entry_point = address + info.entry_offset;
    }
    if (settings.symbols && name[0]) check_load_events(name);
    *entry = entry_point;
    // With separate extents there is no single address or length, so both are reported as 0; the
    // caller's record holds the real ones.
    if (load_address) *load_address = method == 1 ? address : 0;
    if (length) *length = method == 1 ? info.size : 0;
    if (amode) *amode = info.amode;
    if (authorization) *authorization = info.authorization;
    if (placement) *placement = info.key_code;
    if (flag_a) *flag_a = info.flag_a;
    if (flag_b) *flag_b = info.flag_b;
    if (caller) {
        uint8_t *record = *caller;
        // The count at 36 decides how the rest is read: one extent stores length and address, two
        // store both lengths and then both addresses. Offset 44 is thus an address in one case and
        // a length in the other. Method 1 reports one extent even for a program object with two.
        store_be32(record + 36, extents.count);
        if (extents.count == 1) {
            store_be32(record + 40, uint32_t(extents.extent[0].length));
            store_be32(record + 44, uint32_t(extents.extent[0].address));
        } else {
            store_be32(record + 40, uint32_t(extents.extent[0].length));
            store_be32(record + 44, uint32_t(extents.extent[1].length));
            store_be32(record + 48, uint32_t(extents.extent[0].address));
            store_be32(record + 52, uint32_t(extents.extent[1].address));
        }
    }
    return 1;
}

// Loads into an area the caller already has, without symbols, and frees nothing. After a late
// failure the area may be partly overwritten.
int load_module_at(std::FILE *stream, uint64_t address, uint64_t *entry, uint64_t *length) {
    uint8_t header[MODULE_HEADER_BUFFER] = {};
    module_info info;
    if (read_module_header(stream, header) != 0 || !get_module_info(stream, header, &info)) return 0;
    // Starts at the page holding the first byte, so a partly used first page is tested too:
    // address X'1800' with size X'1000' tests the pages X'1000' and X'2000'. Nothing is stored
    // until all pages have passed.
    for (uint64_t page = address & ~uint64_t(4095); page < address + info.size; page += 4096)
        if (test_storage_key(page, 0, 0) >= 3) return 0;
    if (load_be32(header + 4) == 2) {
        load_settings settings;
        settings.key = 0;
        settings.subpool = 0;
        settings.symbols = false;
        load_extents extents{1, {{info.size, address}, {0, 0}}};
        uint64_t result = 1;
        load_info li;
        if (!read_load_info(stream, header, info, 1, li) ||
            !load_program_object(stream, header, li, nullptr, extents, settings, &result))
            return 0;
        *entry = result;
    } else {
        if (!load_object_module(stream, header, info, address, false)) return 0;
        *entry = address + info.entry_offset;
    }
    if (length) *length = info.size;
    return 1;
}

// Returns the length of the entry in bytes, or 0 on failure. A program object brings its entry
// along in the header; for the object form it is built from the module information.
uint32_t build_directory_entry(std::FILE *stream, uint8_t (&buffer)[MODULE_HEADER_BUFFER]) {
    uint8_t header[MODULE_HEADER_BUFFER] = {};
    if (read_module_header(stream, header) != 0) {
        error("Can't get load module directory - invalid header.");
        return 0;
    }
    if (load_be32(header + 4) == 2) {
        // The embedded entry must lie inside the header.
        if (header[28] < 3 || header[28] - 3u > MODULE_HEADER_BUFFER - 33) {
            error("Can't get load module directory - invalid header.");
            return 0;
        }
        // A length byte of 30 means 27 bytes copied from header offset 33.
        uint32_t length = header[28] - 3u;
        std::memcpy(buffer, header + 33, length);
        return length;
    }
    module_info info;
    if (!get_module_info(stream, header, &info)) return 0;
    std::memset(buffer, 0, sizeof buffer);
    // The entry's regular size and entry-point fields are 3 bytes wide; larger modules use a
    // 13-byte tail with 4-byte fields instead.
    bool large = info.size > 0xFFFFFF;
    uint32_t length = info.authorization ? 24 : 22;
    if (large) length += 13;
    // The length is made odd so that it equals 2 * n + 1, with n kept in byte 0. The plain 22
    // bytes become 23 with n = 11, with authorization 24 become 25 with n = 12, and a large module
    // without authorization has 35 with n = 17.
    length |= 1;
    buffer[0] = uint8_t((length - 1) / 2);
    buffer[9] = uint8_t(0x02 | (info.key_code & 0x10 ? 0x40 : 0) | (info.key_code & 0x20 ? 0x80 : 0) |
                        (info.flag_b ? 0x08 : 0) | (info.flag_a ? 0x10 : 0));
    // The two bases differ only in bit X'20', which is set when the entry point is at offset 0.
    buffer[10] =
        uint8_t((info.entry_offset == 0 ? 0xEA : 0xCA) | (info.key_code & 0x40 ? 0x01 : 0) | (info.flag_a ? 0x04 : 0));
    // For a large module these fields stay 0 from the memset, and the tail carries the values.
    if (!large) {
        vBinPut24(buffer + 11, uint32_t(info.size));
        vBinPut24(buffer + 16, info.entry_offset);
    }
    // Bits X'08' and X'40' announce the optional parts behind byte 21, so they must agree with the
    // two conditions below.
    buffer[19] = uint8_t(0x84 | (info.authorization ? 0x08 : 0) | (large ? 0x40 : 0) | (info.page_boundary ? 0x20 : 0));
    buffer[20] = uint8_t((info.amode == -1 ? 0x03 : info.amode == 31 ? 0x02 : 0x00) | (info.rmode == -1 ? 0x10 : 0));
    buffer[21] = 0x80;
    // Where the tail begins: at 22, or at 24 when the two authorization bytes come first.
    uint32_t at = 22;
    if (info.authorization) {
        buffer[22] = 1;
        buffer[23] = uint8_t(info.authorization);
        at = 24;
    }
    if (large) {
        // The tail starts with its own length of 13. Size and entry point take 8 of the other 12
        // bytes, and the last 4 stay 0.
        buffer[at] = 13;
        store_be32(buffer + at + 1, uint32_t(info.size));
        store_be32(buffer + at + 5, info.entry_offset);
    }
    return length;
}
