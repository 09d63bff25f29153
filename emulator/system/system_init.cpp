// System initialisation from the SWA file: loads the nucleus, copies its new PSWs into the low
// core, answers its start-up requests, loads the second nucleus module and builds the PARM area.
#include "emulator/system/system_init.h"

#include "emulator/cpu/clock.h"
#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/storage.h"
#include "emulator/cpu/storage_manager.h"
#include "emulator/system/loader.h"
#include "emulator/system/member_list.h"
#include "emulator/system/swa_reader.h"
#include "runtime/big_endian.h"
#include "runtime/codepage.h"
#include "runtime/mem.h"
#include "runtime/util.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Start-up reads and writes storage that it obtained or found present, and the words that the
// nucleus's modules name; a word at an address without a page reads as 0 and is not written.
void put_real(uint64_t address, uint32_t length, const void *bytes) { (void)store_real(address, length, bytes); }
void get_real(uint64_t address, uint32_t length, void *bytes) { (void)fetch_real(address, length, bytes); }

uint32_t read_word(uint64_t address) {
    uint8_t bytes[4] = {};
    get_real(address, 4, bytes);
    return load_be32(bytes);
}
void write_word(uint64_t address, uint32_t value) {
    uint8_t bytes[4];
    store_be32(bytes, value);
    put_real(address, 4, bytes);
}

constexpr uint64_t REGION_BELOW_BYTES = 0x01000000;  // the DD chain must fit below 16 MB

[[noreturn]] void fail_with(const std::string &text) { fatal_error(text.c_str()); }

// An item of another type counts as missing. The result is the reader's one shared entry, so its
// bytes must be copied before the next lookup.
const swa_entry *find_typed(const char *group, const char *item, char type) {
    const swa_entry *entry = swa_find_item(group, item);
    return entry && entry->header.type == type ? entry : nullptr;
}

// A 4-byte number item, or false.
bool find_number(const char *group, const char *item, int32_t *value) {
    const swa_entry *entry = find_typed(group, item, SWA_NUMBER);
    if (!entry || entry->header.size != 4) return false;
    *value = swa_number_value(entry->data);
    return true;
}

// A missing item and one of the wrong type both give an empty string; callers that need a value
// test its length.
std::string find_text(const char *group, const char *item) {
    const swa_entry *entry = find_typed(group, item, SWA_CHARS);
    return entry ? std::string(reinterpret_cast<const char *>(entry->data), entry->header.size) : std::string();
}

// True when every page of [address, address + length) exists: the answers are real-storage
// stores, and one that would stop halfway is not made at all. The walk ends at the first missing
// page, so a huge length costs no more than the storage that exists.
bool real_storage_present(uint64_t address, uint64_t length) {
    if (length == 0) return true;
    uint64_t end = address + length;
    // An end that wraps past the top of the address range counts as not present.
    if (end < address) return false;
    for (uint64_t page = address & ~uint64_t(PAGE_OFFSET_MASK); page < end; page += PAGE_SIZE)
        if (!find_page(addr_t(page))) return false;
    return true;
}

// Fills emulated storage directly, page piece by page piece, without a host copy of the area.
void fill_real(uint64_t address, uint64_t length, uint8_t byte) {
    uint8_t bytes[PAGE_SIZE];
    std::memset(bytes, byte, sizeof bytes);
    while (length) {
        uint32_t piece = length < PAGE_SIZE ? uint32_t(length) : PAGE_SIZE;
        // Stops at the first store that fails, leaving the earlier pieces filled.
        if (store_real(address, piece, bytes) != 0) return;
        address += piece;
        length -= piece;
    }
}

// Obtains and clears an area; false when nothing could be obtained.
bool obtain_cleared(bool above, uint32_t alignment, uint64_t length, uint8_t key, uint32_t subpool, uint32_t *address) {
    // A zero length still obtains 8 bytes, so the caller gets an address of its own.
    if (!getmain_storage(above, alignment, length ? length : 8, key, subpool, address)) return false;
    fill_real(*address, length, 0);
    return true;
}

// Uses the table that swa_open may have replaced from the file, so the file must be open before
// text is translated.
std::string translated_to_ebcdic(const std::string &text) {
    std::string out(text);
    for (char &c : out) c = char(abCpAsciiToEbcdic[uint8_t(c)]);
    return out;
}

// One start-up request entry.
struct request_entry {
    uint64_t address;  // of the entry
    // Kind 0 looks names up in the INIT group, kind 1 in the step's group. Placement combines the
    // location bit 0x01 with an alignment in 0xF8: 0x11 means above and aligned to 16, and 0 means
    // below and aligned to 8.
    uint8_t kind, subpool, placement, key;
    // An area address of 0 asks for an area to be obtained. When name_address is 0, area_length
    // holds the address of a length descriptor instead.
    uint32_t name_address, area_address, area_length;
    bool above() const { return placement & 0x01; }
    uint32_t alignment() const { return (placement & 0xF8) ? (placement & 0xF8) : 8; }
};

// Writes the area and its length back into the nucleus's table, at displacements 8 and 12 of the
// entry, and keeps the copy here in step for callers that go on using it.
void answer(request_entry &request, uint32_t area, uint32_t length) {
    write_word(request.address + 8, area);
    write_word(request.address + 12, length);
    request.area_address = area;
    request.area_length = length;
}

// The nucleus's area, or one obtained for it when it gave none; false when none is there.
bool ensure_area(request_entry &request, uint32_t needed) {
    // An area that the nucleus gave is taken whatever its length; the TIMEZONE and TIMEBIN
    // requests test the length before they come here.
    if (request.area_address) return true;
    uint32_t area;
    if (!obtain_cleared(request.above(), request.alignment(), needed, request.key, request.subpool, &area))
        return false;
    answer(request, area, needed);
    return true;
}

// Answers a request for an SWA item. Only the item's own bytes pass through host memory; the
// rest of the nucleus's area is filled in emulated storage, and an area that does not wholly
// exist is left as the nucleus put it.
void answer_item(request_entry &request, const swa_entry *item) {
    const uint8_t *data = item->data;
    uint32_t size = item->header.size;
    switch (item->header.type) {
    case SWA_NUMBER: {
        if (size != 4) return;
        if (!request.area_address && !ensure_area(request, request.area_length ? request.area_length : 4)) return;
        uint32_t length = request.area_length;
        if (length == 0 || !real_storage_present(request.area_address, length)) return;
        // Right-aligned; a wider area gets the sign extended in front.
        uint32_t low = length < 4 ? length : 4;
        // An 8-byte area for -2 gets four bytes of 0xFF and then FFFFFFFE; a 2-byte area gets no
        // fill and the low half, FFFE.
        fill_real(request.area_address, length - low, (data[0] & 0x80) ? 0xFF : 0x00);
        put_real(request.area_address + (length - low), low, data + (4 - low));
        return;
    }
    case SWA_CHARS: {
        std::string text = translated_to_ebcdic(std::string(reinterpret_cast<const char *>(data), size));
        if (request.area_address) {
            // Text that does not fit is not cut: the area keeps what it held.
            if (size > request.area_length || !real_storage_present(request.area_address, request.area_length)) return;
            put_real(request.area_address, size, text.data());
            // The rest of the area is padded with 0x40, the EBCDIC blank.
            fill_real(uint64_t(request.area_address) + size, request.area_length - size, 0x40);
            return;
        }
        // An empty item with no area to fill stays unanswered, so the entry keeps its zero
        // address.
        if (size == 0) return;
        uint32_t area;
        // Room for the text and one zero byte, rounded to doublewords: 7 characters take 8 bytes
        // and 8 take 16.
        if (!obtain_cleared(request.above(), request.alignment(), (uint64_t(size) + 8) & ~7ull, request.key,
                            request.subpool, &area))
            return;
        // The answered length leaves out the closing zero byte that is stored after the text.
        answer(request, area, size);
        text.push_back(0);
        put_real(area, uint32_t(text.size()), text.data());
        return;
    }
    case SWA_BYTES: {
        if (request.area_address) {
            if (size > request.area_length || !real_storage_present(request.area_address, request.area_length)) return;
            put_real(request.area_address, size, data);
            fill_real(uint64_t(request.area_address) + size, request.area_length - size, 0x00);
            return;
        }
        if (size == 0) return;
        uint32_t area;
        // Byte items get no closing zero, so 8 bytes need just 8; the text case above would take
        // 16.
        if (!obtain_cleared(request.above(), request.alignment(), (uint64_t(size) + 7) & ~7ull, request.key,
                            request.subpool, &area))
            return;
        answer(request, area, size);
        put_real(area, size, data);
        return;
    }
    default: return;
    }
}

// Tries the nameless request, then the built-in names, then an ordinary SWA item. A request that
// cannot be met returns early and leaves its table entry as the nucleus wrote it, which is how the
// nucleus can tell.
void answer_request(request_entry &request, const char *step_group) {
    // Under system debugging the pages are obtained without the system mark, as getmain does for
    // its own requests.
    if (run_ctl.system_debug) request.key &= uint8_t(~KEY_SYSTEM_PAGE);
    if (request.name_address == 0) {
        uint8_t descriptor[12];
        if (fetch_real(request.area_length, 12, descriptor) != 0) return;
        // The descriptor is a count, an element size and an extra length: 10, 24 and 8 give 248
        // bytes. The product and the sum of three words fit 64 bits, so the test against
        // 0x7FFFFFFF sees the true value.
        uint64_t length = uint64_t(load_be32(descriptor)) * load_be32(descriptor + 4) + load_be32(descriptor + 8);
        uint32_t area;
        if (length > 0x7FFFFFFF ||
            !obtain_cleared(request.above(), request.alignment(), length, request.key, request.subpool, &area))
            return;
        answer(request, area, uint32_t(length));
        return;
    }
    char name[SWA_NAME_MAX + 2] = {};
    for (uint32_t i = 0; i <= SWA_NAME_MAX; i++) {
        uint8_t byte;
        // Read a byte at a time up to the zero byte, because the name may end just before a page
        // that does not exist.
        if (fetch_real(request.name_address + i, 1, &byte) != 0) return;
        if (byte == 0) break;
        if (i == SWA_NAME_MAX) return;  // longer than any item name
        name[i] = char(abCpEbcdicToAscii[byte]);
    }
    std::string n(name);
    if (request.kind == 1 && n == "DDCB") {
        int32_t step_dds, step_dd1, init_dds;
        if (!find_number(step_group, "DDS", &step_dds) || !find_number(step_group, "DD1", &step_dd1) ||
            !find_number("INIT", "DDS", &init_dds))
            return;
        // Added in 64 bits so that the sum cannot overflow; a sum of 0 leaves the request
        // unanswered.
        if (int64_t(step_dds) + step_dd1 + init_dds == 0) return;
        uint32_t first = build_dd_blocks(uint32_t(init_dds), uint32_t(step_dds), uint32_t(step_dd1), request.above(),
                                         request.key, request.subpool);
        // The second word is the number of blocks here, not a length in bytes.
        answer(request, first, uint32_t(init_dds) + uint32_t(step_dds));
        return;
    }
    if (request.kind == 0 && n == "TIMEZONE") {
        // A given area must be exactly as long as the value; otherwise nothing is written.
        if (request.area_address && request.area_length != 4) return;
        if (!ensure_area(request, 4)) return;
        write_word(request.area_address, uint32_t(clock_host_tz_offset()));
        return;
    }
    if (request.kind == 0 && n == "TIMEBIN") {
        if (request.area_address && request.area_length != 16) return;
        if (!ensure_area(request, 16)) return;
        // Here a failure ends the start-up, unlike the requests that are left unanswered.
        if (time_service(9, request.area_address, 0) != 0) fatal_error("INIT.TIMEBIN not set");
        return;
    }
    if (request.kind == 0 && n == "LNKDCB") {
        int32_t count;
        if (!find_number("INIT", "LNKCOUNT", &count)) return;
        // 136 bytes and 17 for each library, rounded up to doublewords: a count of 2 gives 170 and
        // so 176. The area is handed over cleared, with no contents.
        uint64_t length = (uint64_t(uint32_t(count)) * 17 + 143) & ~7ull;
        uint32_t area;
        if (!obtain_cleared(request.above(), request.alignment(), length, request.key, request.subpool, &area)) return;
        answer(request, area, uint32_t(length));
        return;
    }
    if (request.kind == 0 && n == "SYMTAB") {
        int32_t count, chars;
        if (!find_number("INIT", "SYMCOUNT", &count) || !find_number("INIT", "SYMCHARS", &chars)) return;
        if (count < 0 || chars < 0) return;
        // An 8-byte header, a 16-byte entry per symbol, and 2 more per symbol for the & and the
        // period stored around its name. 2 symbols with 20 characters need 20 + 36 + 8 = 64 bytes.
        uint64_t length = uint64_t(chars) + 18 * uint64_t(count) + 8;
        uint32_t area;
        if (!obtain_cleared(request.above(), request.alignment(), (length + 7) & ~7ull, request.key, request.subpool,
                            &area))
            return;
        build_system_symbols(uint32_t(count), area, uint32_t(length));
        // The exact length is answered, although the area was obtained rounded up to doublewords.
        answer(request, area, uint32_t(length));
        return;
    }
    if (request.kind == 0 && n == "LPA") {
        lpa_info info{};
        // Loads the modules and builds their directory before the answer is stored, because the
        // five words describe the finished result.
        load_lpa(&info);
        if (!ensure_area(request, 20)) return;
        uint8_t image[20];
        store_be32(image, info.module_count);
        store_be32(image + 4, info.directory_address);
        store_be32(image + 8, info.low_end);
        store_be32(image + 12, info.lpat_address);
        store_be32(image + 16, info.high_end);
        put_real(request.area_address, 20, image);
        return;
    }
    // The built-in names match one kind each, so the same name with the other kind is looked up
    // here as an ordinary item.
    const swa_entry *item = swa_find_item(request.kind == 0 ? "INIT" : step_group, name);
    if (item && item->header.type != SWA_GROUP) answer_item(request, item);
}

// A separately obtained copy of a DD's item; 0 when the item is missing or no storage.
uint32_t copy_dd_item(const char *group, const char *item, uint32_t alignment, uint8_t key, uint32_t subpool) {
    const swa_entry *entry = swa_find_item(group, item);
    if (!entry) return 0;
    std::string bytes(reinterpret_cast<const char *>(entry->data), entry->header.size);
    uint32_t address;
    // Obtained below, because callers store some of these addresses in 24-bit fields.
    if (!obtain_cleared(false, alignment, bytes.size(), key, subpool, &address)) return 0;
    put_real(address, uint32_t(bytes.size()), bytes.data());
    return address;
}

}  // namespace

// Returns only after a successful load; a file that cannot be opened or loaded ends the emulator.
// After a failed load the word at entry holds the return code, which the message shows. amode may
// be null.
void load_module_file(const char *path, uint64_t *entry, int *amode) {
    std::FILE *stream = std::fopen(path, "rb");
    if (!stream) {
        const char *reason = std::strerror(errno);
        fail_with(std::string("Can't open ") + path + ": " + reason);
    }
    uint32_t placement = LOAD_KEY_BY_CODE_0;
    int module_amode = 0;
    int loaded =
        load_module(stream, entry, nullptr, nullptr, &module_amode, nullptr, &placement, nullptr, nullptr, nullptr);
    std::fclose(stream);
    if (!loaded) fail_with(std::string("Can't load ") + path + ": RC=" + std::to_string(*entry));
    if (amode) *amode = module_amode;
}

// Builds one area of 464-byte blocks, the system's DDs first and then the step's. A block starts
// as the image in the SWA file, gets its pointers in host memory and is then stored as a whole.
// The result is the address of the first block.
uint32_t build_dd_blocks(uint32_t system_count, uint32_t step_count, uint32_t first_step_dd, bool above, uint8_t key,
                         uint32_t subpool) {
    // The chain holds 24-bit pointers: it always lies below 16 MB.
    (void)above;
    uint64_t total = uint64_t(system_count) + step_count;
    uint32_t base;
    // At most 36157 blocks pass, which also keeps the products i * 464 below within 32 bits.
    if (total > REGION_BELOW_BYTES / 464 || !obtain_cleared(false, 16, total * 464, key, subpool, &base))
        fatal_error("Could not allocate memory for the DD control blocks");
    for (uint32_t i = 0; i < total; i++) {
        // System DDs are numbered from 1, step DDs from first_step_dd: with 3 system DDs and a
        // first step DD of 10, the fourth block comes from group DD000010.
        uint32_t number = i < system_count ? i + 1 : first_step_dd + (i - system_count);
        char group[16];
        std::snprintf(group, sizeof group, "DD%06u", number);
        const swa_entry *item = swa_find_item(group, "DDCB");
        if (!item || item->header.type != SWA_BYTES || item->header.size != 464)
            fail_with(std::string("SWA item ") + group + ".DDCB not found");
        uint8_t block[464];
        // The image is copied out first, because the lookups of copy_dd_item overwrite the shared
        // entry that item points to.
        std::memcpy(block, item->data, 464);
        uint32_t self = base + i * 464;
        uint32_t next = self + 464;
        bool last = i + 1 == total;
        // Word 4 points to the next block and word 8 to the previous one; the two ends of the
        // chain keep what the image holds there.
        if (!last) store_be32(block + 4, next);
        if (i != 0) store_be32(block + 8, self - 464);
        // The image cannot know where it will lie, so its pointers to displacements 80, 96, 272
        // and 288 of the same block are set here. The 24-bit ones replace three bytes and leave
        // the byte in front of them alone.
        vBinPut24(block + 21, self + 80);
        vBinPut24(block + 85, self + 80);
        vBinPut24(block + 96, self + 80);
        store_be32(block + 64, self + 96);
        // Two further forward chains run through displacements 80 and 96 of the blocks; they too
        // end at the last block.
        if (!last) vBinPut24(block + 124, next + 80);
        vBinPut24(block + 128, self + 272);
        vBinPut24(block + 277, self + 272);
        store_be32(block + 244, self);
        if (!last) store_be32(block + 248, next + 96);
        store_be32(block + 252, self + 288);
        // Byte 387 decides which extra copies belong to the block: the value 8 takes the AMPB
        // item, other values the DDIB item and the name block.
        if (block[387] != 8) {
            if (uint32_t ddib = copy_dd_item(group, "DDIB", 8, key, subpool)) store_be32(block + 236, ddib);
            // A first byte above 0x40, the EBCDIC blank, means that a name is present, so at least
            // one character is left after the trailing blanks are dropped.
            if (block[218] > 0x40) {
                uint8_t name_block[16] = {};
                uint32_t length = 8;
                while (length > 0 && block[218 + length - 1] == 0x40) length--;
                // The length byte counts the two 0x50 bytes as well: a name of 3 characters gives
                // 5, then 0x50 0x50 and the 3 characters.
                name_block[0] = uint8_t(length + 2);
                name_block[1] = 0x50;
                name_block[2] = 0x50;
                std::memcpy(name_block + 3, block + 218, length);
                uint32_t address;
                if (obtain_cleared(false, 8, 16, key, subpool, &address)) {
                    put_real(address, 16, name_block);
                    store_be32(block + 28, address);
                }
            }
        } else if (uint32_t ampb = copy_dd_item(group, "AMPB", 8, key, subpool)) {
            vBinPut24(block + 376, ampb);
        }
        // This bit asks for the JFCBE copy. Its address goes into the block, the 0x80 bit in byte
        // 400 tells that it is there, and the copy also gets its own address at displacement 5.
        if (block[154] & 0x08) {
            if (uint32_t jfcbe = copy_dd_item(group, "JFCBE", 16, key, subpool)) {
                vBinPut24(block + 437, jfcbe);
                block[400] |= 0x80;
                uint8_t pointer[3];
                vBinPut24(pointer, jfcbe);
                put_real(jfcbe + 5, 3, pointer);
            }
        }
        // Stored last, since the steps above still change the host copy.
        put_real(self, 464, block);
    }
    return base;
}

// The area holds an 8-byte header, count entries of 16 bytes and then the texts; the caller must
// have cleared it. Offsets in the entries count from the first entry, hence the 8 taken off.
// Returns the number of symbols built.
uint32_t build_system_symbols(uint32_t count, uint32_t area, uint32_t length) {
    // Entries and texts go straight into the (cleared) area: host memory holds one symbol at a
    // time, whatever the counts claim.
    uint64_t text = 8 + uint64_t(count) * 16;
    uint32_t built = 0;
    for (uint32_t i = 0; i < count; i++) {
        char item[16];
        std::snprintf(item, sizeof item, "SYMN%03u", i);
        const swa_entry *name_item = find_typed("INIT", item, SWA_CHARS);
        // The first missing number ends the table, so the SYMN items must be numbered from 000
        // without a gap.
        if (!name_item) break;
        // The name is copied before the value is looked up, because that lookup reuses the shared
        // entry.
        std::string name(1, '&');
        name.append(reinterpret_cast<const char *>(name_item->data), name_item->header.size);
        name += '.';
        std::snprintf(item, sizeof item, "SYMV%03u", i);
        std::string value = find_text("INIT", item);
        // Never past the area.
        if (text + name.size() + value.size() > length) break;
        // A text that fits proves that its entry fits too, as the entries lie in front of the
        // texts.
        uint8_t entry[16] = {};
        store_be32(entry, uint32_t(text - 8));
        std::string ebcdic = translated_to_ebcdic(name + value);
        put_real(area + text, uint32_t(ebcdic.size()), ebcdic.data());
        // With one symbol SYSA of value X1, the text &SYSA.X1 goes to displacement 24 and the
        // entry holds 16, 6, 22 and 2: offset and length of the name, then of the value.
        if (!value.empty()) {
            store_be32(entry + 4, uint32_t(name.size()));
            store_be32(entry + 8, uint32_t(text + name.size() - 8));
            store_be32(entry + 12, uint32_t(value.size()));
        }
        put_real(area + 8 + 16 * uint64_t(i), 16, entry);
        text += ebcdic.size();
        built++;
    }
    // Written last, when the number of symbols really built is known; it can be lower than count.
    uint8_t header[8];
    store_be32(header, length);
    header[4] = 0x42;
    header[5] = 0;
    store_be16(header + 6, uint16_t(built));
    put_real(area, 8, header);
    return built;
}

// Stores the LPAT, merges the member names of the libraries, obtains the directory and then loads
// each member, filling its directory entry in host memory. The finished directory is stored at the
// end. A missing item, module or area ends the start-up.
void load_lpa(lpa_info *info) {
    *info = lpa_info{};
    const swa_entry *lpat_item = find_typed("INIT", "LPAT", SWA_CHARS);
    if (!lpat_item || lpat_item->header.size < 8) fatal_error("SWA item INIT.LPAT not found");
    std::string lpat(reinterpret_cast<const char *>(lpat_item->data), lpat_item->header.size);
    int32_t lpa_count;
    if (!find_number("INIT", "LPACOUNT", &lpa_count)) fatal_error("SWA item INIT.LPACOUNT not found");
    // A negative count is treated as no libraries.
    uint32_t libraries = lpa_count > 0 ? uint32_t(lpa_count) : 0;

    // The LPAT area.
    std::string area = translated_to_ebcdic(lpat);
    area.resize((area.size() + 7) & ~size_t(7), '\0');
    store_be32(reinterpret_cast<uint8_t *>(area.data()) + 4, libraries);
    // Entries are 45 bytes: a length byte and a 44-character name. The length is found by looking
    // for the first blank, so a name of 11 characters gets 11; the loop condition keeps the
    // entries inside the area.
    for (uint32_t i = 0; i < libraries && 8 + 45 * uint64_t(i) + 45 <= area.size(); i++) {
        char *entry = area.data() + 8 + 45 * i;
        uint8_t length = 0;
        while (length < 44 && uint8_t(entry[1 + length]) != 0x40) length++;
        entry[0] = char(length);
    }
    size_t text_end = lpat.size();
    std::memset(area.data() + text_end, 0, area.size() - text_end);
    uint32_t lpat_address;
    if (!getmain_storage(1, 4096, area.size(), 0x04, 241, &lpat_address))
        fatal_error("Could not allocate memory for the LPAT");
    put_real(lpat_address, uint32_t(area.size()), area.data());
    info->lpat_address = lpat_address;
    // Starts as the last byte of the LPAT and is raised below by modules that end higher.
    info->high_end = uint32_t(lpat_address + area.size() - 1);

    const swa_entry *parm_item = find_typed("INIT", "PDSPARM", SWA_BYTES);
    // One byte per library is needed: its bits 0x03 go to the path template and bit 0x04 marks the
    // library as authorised.
    if (!parm_item || parm_item->header.size < libraries) fatal_error("SWA item INIT.PDSPARM not found");
    std::string parms(reinterpret_cast<const char *>(parm_item->data), parm_item->header.size);
    const swa_entry *path_item = find_typed("INIT", "PDSPATH", SWA_CHARS);
    if (!path_item) fatal_error("SWA item INIT.PDSPATH not found");
    std::string paths(reinterpret_cast<const char *>(path_item->data), path_item->header.size);

    struct library {
        std::string prefix, suffix;
        MemberPathTemplate path_template;
        bool authorised;
    };
    // Sized once and not extended afterwards: the path templates point into the strings of their
    // own elements, which a reallocation could move.
    std::vector<library> libs(libraries);
    size_t at = 0;
    for (uint32_t i = 0; i < libraries; i++) {
        // The paths are a prefix and a suffix per library, each ended by a zero byte. If the text
        // runs out, the remaining strings are empty.
        size_t end = paths.find('\0', at);
        libs[i].prefix = paths.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? paths.size() : end + 1;
        end = paths.find('\0', at);
        libs[i].suffix = paths.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? paths.size() : end + 1;
        libs[i].path_template = {libs[i].prefix.c_str(), libs[i].suffix.c_str(), uint32_t(libs[i].prefix.size()),
                                 uint32_t(libs[i].suffix.size()), uint32_t(uint8_t(parms[i]) & 0x03)};
        libs[i].authorised = uint8_t(parms[i]) & 0x04;
    }

    // Every member once, the first library winning, in EBCDIC order.
    struct member {
        member_name name;
        uint32_t library;
    };
    std::vector<member> members;
    for (uint32_t i = 0; i < libraries; i++) {
        uint32_t count = 0;
        member_name *list = paszIoGetMembers(&libs[i].path_template, 0, &count);
        for (uint32_t m = 0; m < count; m++) {
            bool listed = false;
            // Names already taken from an earlier library are skipped, so the order of the
            // libraries is the search order.
            for (const member &known : members) listed = listed || std::strcmp(known.name, list[m]) == 0;
            if (listed) continue;
            member entry{};
            std::memcpy(entry.name, list[m], sizeof(member_name));
            entry.library = i;
            members.push_back(entry);
        }
        vMemFree(list);
    }
    std::sort(members.begin(), members.end(),
              [](const member &a, const member &b) { return lIoCompareMembers(a.name, b.name) < 0; });

    // 40 bytes per member and one closing entry: 3 members give 160 bytes.
    uint64_t directory_size = (uint64_t(members.size()) + 1) * 40;
    uint32_t directory;
    if (!getmain_storage(0, 4096, directory_size, 0x04, 241, &directory))
        fatal_error("Could not allocate memory for the LPA directory");
    info->directory_address = directory;
    info->low_end = uint32_t(directory + directory_size - 1);
    std::string image(directory_size, '\0');
    for (size_t k = 0; k < members.size(); k++) {
        const member &m = members[k];
        char path[4200];
        vIoMemberPath(&libs[m.library].path_template, m.name, path, sizeof path);
        std::FILE *stream = std::fopen(path, "rb");
        if (!stream) fail_with(std::string("Can't open LPA module ") + path + ": " + std::strerror(errno));
        load_caller_record caller = {};
        // The module name passes to the loader at displacement 8 of the record, in EBCDIC and
        // padded with blanks to 8 characters.
        std::memset(caller + 8, 0x40, 8);
        for (uint32_t j = 0; j < 8 && m.name[j]; j++) caller[8 + j] = abCpAsciiToEbcdic[uint8_t(m.name[j])];
        uint64_t entry = 0, load_address = 0, length = 0;
        int amode = 0;
        uint32_t authorization = 0, placement = LOAD_LPA, flag_a = 0, flag_b = 0;
        int loaded = load_module(stream, &entry, &load_address, &length, &amode, &authorization, &placement, &flag_a,
                                 &flag_b, &caller);
        std::fclose(stream);
        // After a failed load entry holds the return code, not an address.
        if (!loaded) fail_with(std::string("Can't load LPA module ") + path + ": RC=" + std::to_string(entry));
        uint64_t last = load_address + length - 1;
        // The module's last byte decides whether it counts below or above 16 MB, and raises the
        // matching end address if it lies beyond it.
        if (last > 0x00FFFFFF) {
            if (last > info->high_end) info->high_end = uint32_t(last);
        } else if (last > info->low_end) {
            info->low_end = uint32_t(last);
        }
        uint8_t *e = reinterpret_cast<uint8_t *>(image.data()) + 40 * k;
        std::memcpy(e + 8, caller + 8, 8);
        uint32_t entry_word = uint32_t(entry);
        // The addressing mode is kept in the entry address: 0x00C01000 becomes 0x80C01000 for 31
        // and 0x00C01001 for 64. Mode -1 is stored like 31 and is told apart by bit 0x08 in byte
        // 29.
        if (amode == 31 || amode == -1) entry_word |= 0x80000000;
        if (amode == 64) entry_word |= 1;
        store_be32(e + 16, entry_word);
        e[25] = 1;
        e[26] = 8;
        e[28] = uint8_t(0xA0 | (flag_b ? 0 : 1));
        // A module from an authorised library gets 0x03 when it carries an authorization and 0x02
        // when not; one from another library gets neither bit, whatever it carries.
        e[29] = uint8_t((amode == -1 ? 0x08 : 0) | (libs[m.library].authorised ? (authorization ? 0x03 : 0x02) : 0));
        store_be32(e + 32, uint32_t(length));
        store_be32(e + 36, uint32_t(load_address));
        info->module_count++;
    }
    // The closing entry has a name of 0xFF bytes, which sorts after the members' names. It is not
    // counted in module_count.
    uint8_t *closing = reinterpret_cast<uint8_t *>(image.data()) + 40 * members.size();
    std::memset(closing + 8, 0xFF, 8);
    closing[25] = 1;
    closing[26] = 8;
    closing[28] = 0x80;
    put_real(directory, uint32_t(directory_size), image.data());
}

// Brings the emulated machine to the point where the nucleus can start. The order matters: the SWA
// file supplies the translation tables and module names, the nucleus must be loaded before its
// header and request table can be read, and the file stays open until PARM has been copied.
void init_system(const char *swa_path, const char *step_group) {
    std::memset(cpu.gr, 0, sizeof cpu.gr);
    std::memset(cpu.ar, 0, sizeof cpu.ar);
    std::memset(cpu.cr, 0, sizeof cpu.cr);
    std::memset(cpu.fpr, 0, sizeof cpu.fpr);
    if (swa_open(swa_path) != 0) fail_with(std::string("Invalid SWA file ") + swa_path);

    int32_t time_difference;
    // Set before the start-up requests are answered, some of which ask for the time.
    if (find_number("INIT", "TIMEDIFF", &time_difference) && time_difference != 0) clock_set_timediff(time_difference);

    std::string nucleus = find_text("INIT", "NUCPROG");
    if (nucleus.size() < 2) fatal_error("INIT.NUCPROG not found");
    uint64_t entry = 0;
    int amode = 0;
    load_module_file(nucleus.c_str(), &entry, &amode);
#if ARCH_LEVEL == 2
    if (amode == 64) {
        cpu.psw.amode = AMODE_64;
    } else
#endif
        if (amode == 31) {
        cpu.psw.amode = AMODE_31;
    } else {
        // Modes other than those tested above start in 24-bit mode.
        cpu.psw.amode = AMODE_24;
    }
    // Must follow the choice of the mode, because the start address below is cut with this mask.
    cpu.psw.address_mask = amode_address_mask(cpu.psw.amode);

    // A header or PSW block outside storage would start the nucleus on new PSWs of zeros.
    uint8_t header[16];
    if (fetch_real(entry, 16, header) != 0) fail_with("Invalid nucleus program header in " + nucleus);
    // The header's first two words are an address and the value to store there; the third points
    // to the PSW block and the fourth to the request table.
    write_word(load_be32(header), load_be32(header + 4));
    uint8_t psw_block[144] = {};
#if ARCH_LEVEL == 2
    const uint32_t psw_block_length = 144;
#else
    const uint32_t psw_block_length = 48;
#endif
    if (fetch_real(load_be32(header + 8), psw_block_length, psw_block) != 0)
        fail_with("Invalid nucleus program header in " + nucleus);
    // The block holds six 8-byte PSWs, one for location 0 and five for 88 onwards; at level 2 six
    // 16-byte ones for 416 follow, 8 + 40 + 96 = 144 bytes.
    store_low_core(0, 8, psw_block);
    store_low_core(88, 40, psw_block + 8);
#if ARCH_LEVEL == 2
    store_low_core(416, 96, psw_block + 48);
#endif
    // The first instruction follows the 16-byte header.
    cpu.psw.address = (entry + 16) & cpu.psw.address_mask;

    uint32_t table = load_be32(header + 12);
    // The table is a count followed by 16-byte entries. If its page is missing the count reads as
    // 0 and no request is answered.
    uint32_t count = read_word(table);
    // The walk ends at the first entry that is not in storage, whatever the count claims.
    for (uint32_t i = 0; i < count; i++) {
        uint64_t at = uint64_t(table) + 4 + 16 * uint64_t(i);
        uint8_t bytes[16];
        if (fetch_real(at, 16, bytes) != 0) break;
        request_entry request{at,
                              bytes[0],
                              bytes[1],
                              bytes[2],
                              bytes[3],
                              load_be32(bytes + 4),
                              load_be32(bytes + 8),
                              load_be32(bytes + 12)};
        if (request.kind > 1) continue;
        answer_request(request, step_group);
    }

    std::string data_module = find_text("INIT", "NUCDATA");
    if (data_module.size() < 2) fatal_error("INIT.NUCDATA not found");
    uint64_t data_entry = 0;
    load_module_file(data_module.c_str(), &data_entry, nullptr);
    // The data module starts with the address of a block, then a count of settings, then the
    // settings as pairs of words.
    uint32_t block = read_word(data_entry);
    uint8_t bits[6] = {};
    get_real(uint64_t(block) + 80, 6, bits);
#if ARCH_LEVEL == 2
    static const uint8_t block_bits[4] = {0x01, 0xDA, 0xF0, 0x01};
    // Bits are added to those in the module, none are taken away. The first two of the six bytes
    // go back unchanged.
    for (int i = 0; i < 4; i++) bits[2 + i] |= block_bits[i];
    static const uint8_t facilities[16] = {0xE1, 0x00, 0xBE, 0xD3, 0x80, 0x40};
    store_low_core(200, 16, facilities);
    static const uint8_t one = 1;
    store_low_core(163, 1, &one);
#else
    static const uint8_t block_bits[3] = {0x01, 0xDA, 0xF0};
    for (int i = 0; i < 3; i++) bits[2 + i] |= block_bits[i];
    static const uint8_t facilities[16] = {0x81, 0x00, 0x8A, 0xC2};
    store_low_core(200, 16, facilities);
#endif
    put_real(uint64_t(block) + 80, 6, bits);
    uint32_t settings = read_word(data_entry + 4);
    for (uint32_t i = 0; i < settings; i++) {
        // A number below 16 is a control register, whose low 32 bits are replaced while a wider
        // register keeps its high half. Larger numbers are storage addresses: 0x200 stores the
        // word at 0x200.
        uint32_t number = read_word(data_entry + 8 + 8 * uint64_t(i));
        uint32_t value = read_word(data_entry + 12 + 8 * uint64_t(i));
        if (number < 16)
            cpu.cr[number] = (cpu.cr[number] & ~reg_t(0xFFFFFFFF)) | value;
        else
            write_word(number, value);
    }

    std::string parm = find_text(step_group, "PARM");
    // Closing is possible now because parm is a copy; entries found earlier are no longer valid.
    swa_close();
    // Capped because the length has to fit a halfword.
    uint32_t length = uint32_t(parm.size() > 0xFFFF ? 0xFFFF : parm.size());
    uint32_t area;
    // 144 bytes, 8 fixed ones and the text, rounded up to doublewords: 5 characters need 157 and
    // get 160.
    if (!obtain_cleared(false, 8, (uint64_t(length) + 159) & ~7ull, 0x88, 0, &area))
        fatal_error("Could not allocate memory for the PARM area");
    uint8_t fixed[8] = {};
    // The word at 144 points to the length halfword at 150, which the text at 152 follows
    // directly. For an area at 0x5000 it is 0x80005096; the high bit marks the last word of a
    // parameter list.
    store_be32(fixed, (area + 150) | 0x80000000);
    store_be16(fixed + 6, uint16_t(length));
    put_real(area + 144, 8, fixed);
    std::string text = translated_to_ebcdic(parm.substr(0, length));
    if (length) put_real(area + 152, length, text.data());
    // GR3 gives the nucleus the whole area and GR2 the parameter word within it.
    cpu.gr[3] = area;
    cpu.gr[2] = area + 144;
}
