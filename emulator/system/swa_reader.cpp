// SWA file reader of the emulator: the root, the group directory and one group at a time.
#include "emulator/system/swa_reader.h"

#include "emulator/cpu/messages.h"
#include "runtime/codepage.h"
#include "runtime/mem.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Looks up items in a two-level file while holding one group in memory. swa_open reads and checks
// the group directory and must succeed before lookups; swa_find_item then loads the wanted group
// into a shared buffer, unless it is already there, and searches its headers. The result points
// into that buffer, so successive lookups in one group save reading but a change of group ends the
// life of earlier data.
std::FILE *swa_stream = nullptr;
std::string swa_name;
uint64_t data_start = 0;    // file position after the root entry
uint32_t root_size = 0;     // bytes of the root's level (group headers and their data)
uint8_t *groups = nullptr;  // the group headers
uint32_t group_count = 0;
uint8_t *group_buffer = nullptr;
uint32_t group_buffer_size = 0;
std::string group_name;  // the group held in group_buffer
uint32_t group_entries = 0;
uint32_t group_size = 0;
swa_entry found;

// Does not return. The format must hold one %s, which takes the file name.
[[noreturn]] void fail(const char *format) {
    char *text = message_buffer(swa_name.c_str(), uint32_t(std::strlen(format)));
    std::sprintf(text, format, swa_name.c_str());
    fatal_error(text);
}

bool name_is(const swa_header &h, const char *name) {
    return std::strlen(name) == h.name_length && std::memcmp(h.name, name, h.name_length) == 0;
}

bool read_exact(void *buffer, size_t size) { return std::fread(buffer, 1, size, swa_stream) == size; }

}  // namespace

int swa_open(const char *path) {
    swa_close();
    swa_name = path;
    swa_stream = std::fopen(path, "rb");
    if (!swa_stream) {
        // errno is read before another call can change it. The fixed words of the message take 26
        // characters, within the 32 added here.
        const char *reason = std::strerror(errno);
        char *text = message_buffer(path, uint32_t(std::strlen(reason)) + 32);
        std::sprintf(text, "Unable to open SWA file %s: %s", path, reason);
        fatal_error(text);
    }
    struct stat info;
    uint64_t file_size = fstat(fileno(swa_stream), &info) == 0 ? uint64_t(info.st_size) : 0;
    uint8_t head[SWA_CODEPAGE_BLOCK_SIZE];
    if (!read_exact(head, SWA_HEADER_SIZE)) return 2;
    data_start = SWA_HEADER_SIZE;
    // A leading zero byte means a code-page block stands before the root header. Its two tables
    // replace the global translation tables at once, even if the root is then rejected, and
    // data_start moves on by the block's size.
    if (head[0] == 0) {
        if (!read_exact(head + SWA_HEADER_SIZE, SWA_CODEPAGE_BLOCK_SIZE - SWA_HEADER_SIZE)) return 2;
        std::memcpy(abCpAsciiToEbcdic, head, 256);
        std::memcpy(abCpEbcdicToAscii, head + 256, 256);
        if (!read_exact(head, SWA_HEADER_SIZE)) return 2;
        data_start += SWA_CODEPAGE_BLOCK_SIZE;
    }
    swa_header root;
    swa_decode_header(head, root);
    if (!name_is(root, "SWA") || root.type != SWA_GROUP || root.offset != SWA_HEADER_SIZE || root.count == 0) return 2;
    // The root's level must lie inside the file and hold its own headers.
    if (uint64_t(root.size) > file_size - data_start || uint64_t(root.count) * SWA_HEADER_SIZE > root.size)
        fail("Invalid format SWA file %s");
    root_size = root.size;
    group_count = root.count;
    groups = static_cast<uint8_t *>(pvMemAlloc(group_count * SWA_HEADER_SIZE));
    if (!read_exact(groups, size_t(group_count) * SWA_HEADER_SIZE)) fail("Error reading SWA file %s");
    // The directory is checked once here, so swa_find_item can rely on its headers.
    if (!swa_level_valid(swa_level{groups, root_size, group_count})) fail("Invalid format SWA file %s");
    return 0;
}

const swa_entry *swa_find_item(const char *group, const char *item) {
    if (!swa_stream) return nullptr;
    if (group_name != group) {
        swa_header h{};
        uint32_t i = 0;
        for (; i < group_count; i++) {
            swa_decode_header(groups + i * SWA_HEADER_SIZE, h);
            if (name_is(h, group)) break;
        }
        if (i == group_count || h.size == 0) return nullptr;
        if (h.type != SWA_GROUP) fail("Invalid format SWA file %s");
        // The buffer grows but does not shrink; the old contents need not be kept, as the new
        // group replaces them.
        if (h.size > group_buffer_size) {
            uint32_t size = h.size < 4096 ? 4096 : h.size;
            vMemFree(group_buffer);
            group_buffer = static_cast<uint8_t *>(pvMemAlloc(size));
            group_buffer_size = size;
        }
        group_name.clear();
        if (fseeko(swa_stream, off_t(data_start + h.offset), SEEK_SET) != 0 || !read_exact(group_buffer, h.size))
            fail("Error reading SWA file %s");
        if (!swa_level_valid(swa_level{group_buffer, h.size, h.count})) fail("Invalid format SWA file %s");
        // The name is set after the read and the check, so it stands for a complete group.
        group_name = group;
        group_entries = h.count;
        group_size = h.size;
    }
    for (uint32_t i = 0; i < group_entries; i++) {
        swa_header h;
        swa_decode_header(group_buffer + i * SWA_HEADER_SIZE, h);
        if (!name_is(h, item)) continue;
        if (h.type == SWA_GROUP) fail("Invalid format SWA file %s");
        if (h.size == 0) return nullptr;
        // One entry serves all lookups: the next successful one overwrites it.
        found.header = h;
        found.data = group_buffer + h.offset;
        return &found;
    }
    return nullptr;
}

// Also called first by swa_open, so it resets the state to that of an unopened reader and may be
// repeated.
void swa_close() {
    if (swa_stream) std::fclose(swa_stream);
    swa_stream = nullptr;
    vMemFree(groups);
    groups = nullptr;
    group_count = 0;
    vMemFree(group_buffer);
    group_buffer = nullptr;
    group_buffer_size = 0;
    group_name.clear();
    group_entries = 0;
}
