// SWA file format: header encoding, checked level decoding and the item-tree writer.
#include "runtime/swa_format.h"

#include "runtime/big_endian.h"
#include "runtime/io.h"
#include "runtime/mem.h"

#include <cstring>

namespace {

void put_le32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t get_le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A name longer than 10 characters is cut. The eleventh byte stays zero, which gives
// swa_write_items the terminator its strlen needs.
void set_name(SwaItem *item, const char *name) {
    std::memset(item->name, 0, sizeof item->name);
    std::strncpy(item->name, name, SWA_NAME_MAX);
}

}  // namespace

// Byte 0 holds the length, 1-10 the zero-padded name, 11 the type, and 12, 16 and 20 the three
// numbers. Capping the length at 10 keeps the name out of the type byte.
void swa_encode_header(uint8_t *out, const swa_header &header) {
    std::memset(out, 0, SWA_HEADER_SIZE);
    uint32_t length = header.name_length > SWA_NAME_MAX ? SWA_NAME_MAX : header.name_length;
    out[0] = uint8_t(length);
    std::memcpy(out + 1, header.name, length);
    out[11] = uint8_t(header.type);
    put_le32(out + 12, header.offset);
    put_le32(out + 16, header.size);
    put_le32(out + 20, header.count);
}

void swa_decode_header(const uint8_t *in, swa_header &header) {
    // The length is kept as read, even above 10, so that swa_level_valid can reject it; only the
    // copy below is capped.
    header.name_length = in[0];
    uint32_t length = in[0] > SWA_NAME_MAX ? SWA_NAME_MAX : in[0];
    std::memset(header.name, 0, sizeof header.name);
    std::memcpy(header.name, in + 1, length);
    header.type = char(in[11]);
    header.offset = get_le32(in + 12);
    header.size = get_le32(in + 16);
    header.count = get_le32(in + 20);
}

// Checks this one level only: the headers inside a group's data are not looked at, so a reader has
// to check the child level too before going down into it. The 64-bit sums and products keep large
// header values from wrapping past a test.
int swa_level_valid(const swa_level &level) {
    if (uint64_t(level.count) * SWA_HEADER_SIZE > level.size) return 0;
    for (uint32_t i = 0; i < level.count; i++) {
        swa_header h;
        swa_decode_header(level.base + uint64_t(i) * SWA_HEADER_SIZE, h);
        if (h.name_length == 0 || h.name_length > SWA_NAME_MAX) return 0;
        if (uint64_t(h.offset) + h.size > level.size) return 0;
        // Data may not overlap the header array: with 2 headers in a 100-byte level it has to
        // start at 48 or later and end by 100. An empty item has no bytes to overlap and is
        // exempt.
        if (h.size > 0 && h.offset < uint64_t(level.count) * SWA_HEADER_SIZE) return 0;
        switch (h.type) {
        case SWA_NUMBER:
            if (h.size != 4) return 0;
            break;
        case SWA_GROUP:
            if (uint64_t(h.count) * SWA_HEADER_SIZE > h.size) return 0;
            break;
        case SWA_CHARS:
        case SWA_BYTES: break;
        default: return 0;
        }
    }
    return 1;
}

void swa_level_item(const swa_level &level, uint32_t index, swa_header &header, swa_level &child) {
    swa_decode_header(level.base + uint64_t(index) * SWA_HEADER_SIZE, header);
    child.base = level.base + header.offset;
    child.size = header.size;
    child.count = header.type == SWA_GROUP ? header.count : 0;
}

int swa_file_root(const uint8_t *file, uint64_t file_size, swa_level &level, int &has_codepages) {
    // Without code pages the file starts with the root header, whose first byte is a nonzero name
    // length, so a zero there marks the 512-byte block. Such a file needs at least 536 bytes.
    has_codepages = file_size > 0 && file[0] == 0;
    uint64_t start = has_codepages ? SWA_CODEPAGE_BLOCK_SIZE : 0;
    if (file_size < start + SWA_HEADER_SIZE) return 0;
    uint64_t rest = file_size - start;
    level.base = file + start;
    level.size = rest > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(rest);
    level.count = 1;
    return 1;
}

int swa_root_valid(const swa_level &root) {
    if (root.count != 1 || root.size < SWA_HEADER_SIZE) return 0;
    swa_header h;
    swa_decode_header(root.base, h);
    return h.name_length == 3 && std::memcmp(h.name, "SWA", 3) == 0 && h.type == SWA_GROUP &&
           h.offset == SWA_HEADER_SIZE && h.count > 0 && swa_level_valid(root);
}

int32_t swa_number_value(const uint8_t *data) { return int32_t(load_be32(data)); }

// The children start with type 0, which swa_level_valid rejects, so each has to be set before
// writing. With n 0 the result is null.
SwaItem *swa_new_group(SwaItem *item, const char *name, uint32_t n) {
    set_name(item, name);
    item->type = SWA_GROUP;
    item->data = nullptr;
    item->children = n ? static_cast<SwaItem *>(pvMemCalloc(n, sizeof(SwaItem))) : nullptr;
    item->size = 0;
    item->count = n;
    return item->children;
}

void swa_set_number(SwaItem *item, const char *name, int32_t value) {
    set_name(item, name);
    item->type = SWA_NUMBER;
    item->data = nullptr;
    item->children = nullptr;
    item->size = 4;
    // The value travels in count as its bit pattern; swa_write_items emits it as the item's data
    // and writes 0 as the header's count.
    item->count = uint32_t(value);
}

void swa_set_binary(SwaItem *item, const char *name, const void *data, uint32_t size) {
    set_name(item, name);
    item->type = SWA_BYTES;
    item->data = static_cast<const uint8_t *>(data);
    item->children = nullptr;
    item->size = size;
    item->count = 0;
}

void swa_set_chars(SwaItem *item, const char *name, const void *data, uint32_t size) {
    swa_set_binary(item, name, data, size);
    item->type = SWA_CHARS;
}

void swa_set_string(SwaItem *item, const char *name, const char *text) {
    swa_set_chars(item, name, text, text ? uint32_t(std::strlen(text)) : 0);
}

uint32_t swa_compute_sizes(SwaItem *items, uint32_t count) {
    uint32_t total = SWA_HEADER_SIZE * count;
    for (uint32_t i = 0; i < count; i++) {
        // Children come first because a group's data is its whole child level: a group holding one
        // number gets 24 + 4 = 28, and a level with just that group totals 52.
        if (items[i].type == SWA_GROUP) items[i].size = swa_compute_sizes(items[i].children, items[i].count);
        total += items[i].size;
    }
    return total;
}

int swa_write_items(SwaItem *items, uint32_t count, swa_sink sink, void *context) {
    // Offsets can be given before any data is written because the second loop emits the data in
    // the same order without gaps: a number followed by 10 characters gets offsets 48 and 52.
    uint32_t offset = SWA_HEADER_SIZE * count;
    for (uint32_t i = 0; i < count; i++) {
        swa_header h{};
        h.name_length = uint8_t(std::strlen(items[i].name));
        std::memcpy(h.name, items[i].name, sizeof h.name);
        h.type = items[i].type;
        h.offset = offset;
        h.size = items[i].size;
        h.count = items[i].type == SWA_GROUP ? items[i].count : 0;
        uint8_t bytes[SWA_HEADER_SIZE];
        swa_encode_header(bytes, h);
        if (sink(context, bytes, SWA_HEADER_SIZE) != 0) {
            swa_free_items(items, count);
            return 1;
        }
        offset += items[i].size;
    }
    for (uint32_t i = 0; i < count; i++) {
        SwaItem &item = items[i];
        int failed = 0;
        if (item.type == SWA_GROUP) {
            failed = swa_write_items(item.children, item.count, sink, context);
            vMemFree(item.children);
            // Cleared so that a later swa_free_items does not free the array again. Writing uses
            // up the tree, so it cannot be written a second time.
            item.children = nullptr;
        } else if (item.type == SWA_NUMBER) {
            uint8_t value[4];
            store_be32(value, item.count);
            failed = sink(context, value, 4);
        } else if (item.size > 0) {
            failed = sink(context, item.data, item.size);
        }
        if (failed) {
            // Items up to i have already released their children, so only those after i are left
            // to free.
            swa_free_items(items + i + 1, count - i - 1);
            return 1;
        }
    }
    return 0;
}

void swa_free_items(SwaItem *items, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        if (items[i].type == SWA_GROUP && items[i].children) {
            swa_free_items(items[i].children, items[i].count);
            vMemFree(items[i].children);
            items[i].children = nullptr;
        }
    }
}

int swa_io_sink(void *context, const void *data, uint32_t size) {
    if (size == 0) return 0;
    return ulIoWrite(static_cast<IoFile *>(context), data, size, 1) == 1 ? 0 : 1;
}
