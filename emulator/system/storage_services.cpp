// Storage services of the nucleus: GETMAIN and FREEMAIN with their abend codes, page services,
// 64-bit memory objects, stacked registers, the interruption-handler stack entry and the
// storage trace.
#include "emulator/system/storage_services.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/cpu/linkage_stack.h"
#include "emulator/cpu/memory_objects.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/register_access.h"
#include "emulator/cpu/storage.h"
#include "emulator/cpu/storage_manager.h"
#include "emulator/maps/module_map.h"
#include "emulator/system/host_services.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Serves storage requests whose operands arrive in registers: GR15 holds the flags, GR0 the
// length, GR1 the address or the minimum length. svc_getmain_freemain screens the ALET and the
// subpool and passes the request to getmain or freemain, which call the storage manager and leave
// the outcome in the registers and the condition code. Refused requests end in
// storage_request_failed, which reads GR15, GR0 and GR1 again, so these must still hold the
// request at that point. A refusal is not an exception: it returns EXC_NONE. svc_pgser checks and
// changes page ranges, and stacked_registers copies registers between the newest state entry and
// storage.
constexpr uint32_t GM_FREEMAIN = 0x00000001;
constexpr uint32_t GM_UNCONDITIONAL = 0x00000002;
constexpr uint32_t GM_PAGE_BOUNDARY = 0x00000004;
constexpr uint32_t GM_VARIABLE = 0x00000008;
// A two-bit field: 0x30 obtains storage above, 0x20 is refused by getmain, and 0x00 and 0x10 both
// obtain it below.
constexpr uint32_t GM_LOCATION = 0x00000030;
constexpr uint32_t GM_ALET = 0x00000080;
// In a GETMAIN the same bit asks for cleared storage, so its meaning depends on GM_FREEMAIN.
constexpr uint32_t GM_CLEAR = 0x00010000;  // FREEMAIN: subpool and key from the storage
constexpr uint32_t GM_DEBUG_PROTECTED = 0x00020000;
constexpr uint32_t GM_SYSTEM = 0x00040000;
constexpr uint32_t GM_RC20 = 0x08000000;
// Makes getmain look at AR15: bit 0x01 takes an alignment exponent from bits 8-15 (counted from
// the low end), bit 0x02 a boundary exponent from bits 16-23.
constexpr uint32_t GM_AR15_ALIGNMENT = 0x20000000;

// Storage-key byte for subpools 128-255 (0x01 not allowed; 0xF0 and 0xF8 the requested key).
uint8_t subpool_table_value(uint32_t subpool) {
    switch (subpool) {
    case 129:
    case 131:
    case 227:
    case 229:
    case 231: return 0xF8;
    case 130:
    case 132:
    case 228:
    case 230:
    case 241:
    case 249: return 0xF0;
    case 203:
    case 204:
    case 205:
    case 226:
    case 233:
    case 234:
    case 235:
    case 245:
    case 248:
    case 252:
    case 253:
    case 254:
    case 255: return 0x00;
    case 213:
    case 214:
    case 215:
    case 223:
    case 224:
    case 225:
    case 239:
    case 247: return 0x08;
    case 236:
    case 237: return 0x10;
    case 251: return 0x88;
    // 0x01 cannot clash with a real entry, because the other values of this table have their low
    // three bits clear.
    default: return 0x01;
    }
}

// 0x01 for a subpool that is not allowed.
uint8_t key_byte_for(uint32_t subpool, uint32_t flags) {
    if (subpool < 128) return 0x88;
    uint8_t value = subpool_table_value(subpool);
    // The requested key sits in flag bits 20-23 and becomes the high half; the 0x08 bit comes from
    // the table. Key 5 gives 0x58 for an 0xF8 subpool and 0x50 for an 0xF0 one.
    if (value == 0xF0 || value == 0xF8) return uint8_t(((flags >> 20) & 0x0F) << 4 | (value & 0x08));
    return value;
}

// The caller of the service: the PSW address, or the one stacked in the newest state entry.
uint64_t caller_address() {
    uint64_t entry;
    uint64_t saved_cr15 = cpu.cr[15];
    // With CR15 zero there is no stack entry to look at, and the PSW address is the answer.
    if (cpu.cr[15] != 0 && lstack_unstack(&entry) == 0) {
        uint8_t address[8];
#if ARCH_LEVEL == 2
        if (fetch_real(entry + lstack_address_offset, 8, address) == 0) return load_be64(address);
#else
        // The address is the second word of the stacked PSW; the mask drops the addressing-mode
        // bit.
        if (fetch_real(entry + lstack_psw_offset + 4, 4, address) == 0) return load_be32(address) & 0x7FFFFFFF;
#endif
    }
    cpu.cr[15] = saved_cr15;
    return cpu.psw.current_address;
}

// Adds to a line that is already terminated and cuts the text at size; an address that
// describe_address cannot place adds nothing.
void append_caller(char *line, size_t size, uint64_t caller) {
    const char *where = describe_address(caller);
    if (std::strcmp(where, "???") == 0) return;
    size_t used = std::strlen(line);
#if ARCH_LEVEL == 2
    std::snprintf(line + used, size - used, " from %08" PRIX64 " %s", caller, where);
#else
    std::snprintf(line + used, size - used, " from %08X %s", uint32_t(caller), where);
#endif
}

bool traced(uint32_t flags) { return run_ctl.storage_trace && (!(flags & GM_SYSTEM) || run_ctl.system_debug); }

// Clears emulated storage that GETMAIN has just obtained, without key tests.
void clear_real(uint64_t address, uint64_t length) {
    static const uint8_t zeros[PAGE_SIZE] = {};
    while (length) {
        uint32_t piece = length < PAGE_SIZE ? uint32_t(length) : PAGE_SIZE;
        (void)store_real(address, piece, zeros);  // the pages are there
        address += piece;
        length -= piece;
    }
}

// GR1 zero frees a whole subpool; otherwise GR1 and GR0 give one area. Success changes GR15 and
// the condition code and leaves GR0 and GR1 as they were.
interpreter_exception_code freemain(uint32_t flags) {
    uint32_t subpool = (flags >> 8) & 0xFF;
    uint32_t address = low_word(1);
    int32_t length = int32_t(low_word(0));
    if (address == 0) {
        // A whole-subpool release needs a zero length and an explicit subpool, since there is no
        // address from which the subpool could be read.
        if (length != 0 || (flags & GM_CLEAR)) return storage_request_failed(true, 0x378, 0x1C);
        if (subpool >= 128) return storage_request_failed(false, 0x478, 0x04);
        free_entire_subpool(subpool);
    } else {
        if (address & 7) return storage_request_failed(false, 0x978, 0x08);
        if (address < 8192 || address >= 0x80000000u) return storage_request_failed(true, 0x378, 0x24);
        if (length < 0) return storage_request_failed(false, 0x878, 0x18);
        // Rounded up to doublewords, so 20 becomes 24. The largest length, 0x7FFFFFFF, becomes
        // 0x80000000, which still fits the unsigned word.
        uint32_t rounded = (uint32_t(length) + 7) & ~7u;
        uint8_t key = key_byte_for(subpool, flags);
        page_block *page = find_page(address);
        if (page) {
            // Subpool and key come from the page of the first byte, which makes the key test below
            // hold by itself. svc_getmain_freemain skips its subpool test for this case.
            if (flags & GM_CLEAR) {
                subpool = page->subpool;
                key = page->key;
            } else if (subpool != page->subpool) {
                return storage_request_failed(true, 0x378, 0x14);
            }
            // Only the four key bits are compared; a difference in the low half of the byte does
            // not refuse the release.
            if ((key & 0xF0) != (page->key & 0xF0)) return storage_request_failed(true, 0x378, 0x24);
        }
        if (!page || !freemain_storage(address, rounded, subpool)) return storage_request_failed(true, 0x378, 0x24);
        if (traced(flags)) trace_storage_request(address, rounded, subpool, key, true);
    }
    set_low_word(15, 0);
    cpu.psw.cc = 0;
    return EXC_NONE;
}

// GR0 is the length, or the maximum of a variable request whose minimum is in GR1. On success GR1
// returns the address, GR0 the length really obtained and GR15 the return code.
interpreter_exception_code getmain(uint32_t flags) {
    uint32_t subpool = (flags >> 8) & 0xFF;
    if (int32_t(low_word(0)) < 0 || ((flags & GM_VARIABLE) && int32_t(low_word(1)) < 0))
        return storage_request_failed(false, 0x878, 0x14);
    uint32_t location = flags & GM_LOCATION;
    if (location == 0x20) return storage_request_failed(true, 0x878, 0x24);
    uint64_t max = (uint64_t(low_word(0)) + 7) & ~uint64_t(7);
    uint64_t min = max;
    if (flags & GM_VARIABLE) {
        uint64_t variable_min = (uint64_t(low_word(1)) + 7) & ~uint64_t(7);
        // A minimum above the maximum is replaced by the maximum, so min <= max holds from here
        // on.
        if (variable_min < min) min = variable_min;
    }
    // A zero length succeeds with address 0 and obtains nothing; the alignment in AR15 is not even
    // looked at.
    if (max == 0) {
        set_low_word(15, 0);
        set_low_word(1, 0);
        cpu.psw.cc = 0;
        return EXC_NONE;
    }
    bool above = location == 0x30;
    uint64_t limit = above ? 0x1000000 : 0x800000;
    uint64_t alignment = (flags & GM_PAGE_BOUNDARY) ? 4096 : 8;
    uint32_t ar15 = cpu.ar[15];
    if ((flags & GM_AR15_ALIGNMENT) && (ar15 & 0x03)) {
        alignment = 8;
        if (ar15 & 0x01) {
            if (flags & GM_VARIABLE) return storage_request_failed(false, 0xB78, 0x64);
            if (flags & GM_PAGE_BOUNDARY) return storage_request_failed(false, 0xB78, 0x6C);
            uint32_t power = (ar15 >> 8) & 0xFF;
            // The exponent may reach 30 above and 23 below. 12 asks for 4096; exponents under 3
            // leave the alignment at 8.
            if (power > (above ? 30u : 23u)) return storage_request_failed(true, 0x878, 0x10);
            if ((uint64_t(1) << power) > alignment) alignment = uint64_t(1) << power;
        }
        if (ar15 & 0x02) {
            uint32_t power = (ar15 >> 16) & 0xFF;
            if (power < 31) {
                uint64_t boundary = uint64_t(1) << power;
                // The area must not cross a multiple of the boundary. An area no longer than its
                // power-of-two alignment cannot, so the alignment is doubled until it covers max:
                // 5000 bytes with exponent 13 end at 8192.
                if (max > boundary) return storage_request_failed(false, 0xB78, 0x60);
                while (alignment < max && alignment < boundary) alignment *= 2;
            }
        }
    }
    uint8_t key = key_byte_for(subpool, flags);
    if ((flags & GM_DEBUG_PROTECTED) && !run_ctl.system_debug) key |= KEY_SYSTEM_PAGE;
    // Shortens a variable request: 1 MB to 10 MB below becomes at most 8 MB. A fixed request has
    // min equal to max and keeps its length.
    if (max > limit && min <= limit) max = limit;
    uint32_t address = 0;
    uint64_t length = max;
    // Tries the maximum, then the minimum, and no length in between. A minimum of 0 is tried as 8
    // bytes, and with min equal to max there is no second try.
    if (!getmain_storage(above, uint32_t(alignment), max, key, subpool, &address)) {
        length = min ? min : 8;
        if (!(min < max && getmain_storage(above, uint32_t(alignment), length, key, subpool, &address)))
            return storage_request_failed(true, 0x878, 0x10);
    }
    if (traced(flags)) trace_storage_request(address, uint32_t(length), subpool, key, false);
    uint32_t result = 0;
    // Large areas are cleared even when the caller did not ask. Return code 20 tells a caller that
    // set GM_RC20 that the clearing was done.
    if ((flags & GM_CLEAR) || length >= 8192 || (length >= 4096 && alignment >= 4096)) {
        clear_real(address, length);
        if (flags & GM_RC20) result = 20;
    }
    set_low_word(15, result);
    set_low_word(0, uint32_t(length));
    set_low_word(1, address);
    cpu.psw.cc = 0;
    return EXC_NONE;
}

// Page-service failure: the diagnostic word, abend S18A and the return code.
interpreter_exception_code pgser_failed(uint32_t diagnostic, bool release) {
    // GR0 gets the diagnostic, GR15 4 for a failed release and 16 for other functions. The failure
    // shows in the registers and CC 2, not in the returned code.
    set_low_word(0, diagnostic);
    set_low_word(1, 0x8418A000);
    bool reason4 = release || diagnostic == 0x55000201 || diagnostic == 0x00000800;
    set_low_word(15, reason4 ? 4 : 16);
    cpu.psw.cc = 2;
    return EXC_NONE;
}

bool in_list(uint32_t subpool, std::initializer_list<uint32_t> list) {
    for (uint32_t s : list)
        if (s == subpool) return true;
    return false;
}

}  // namespace

void trace_storage_request(uint64_t address, uint32_t length, uint32_t subpool, uint8_t key, bool released) {
    char line[256];
#if ARCH_LEVEL == 2
    if (subpool == 256)
        std::snprintf(line, sizeof line, "Storage at %08" PRIX64 " for %u Megabyte%s", address, length,
                      length == 1 ? "" : "s");
    else
        std::snprintf(line, sizeof line, "Storage at %08" PRIX64 " for %4u bytes in subpool %u", address, length,
                      subpool);
#else
    std::snprintf(line, sizeof line, "Storage at %08X for %4u bytes in subpool %u", uint32_t(address), length, subpool);
#endif
    size_t used = std::strlen(line);
    // The key is shown for allocations under system debugging; used moves past it so that the next
    // text follows it.
    if (run_ctl.system_debug && !released) used += size_t(std::snprintf(line + used, sizeof line - used, "/%.2X", key));
    std::snprintf(line + used, sizeof line - used, released ? " released" : " allocated");
    // A protected caller is left out but the line still appears, whereas storage_request_failed
    // drops its whole report for such a caller.
    uint64_t caller = caller_address();
    if (!is_debug_protected(caller)) append_caller(line, sizeof line, caller);
    dbg_output_line(1, line);
}

interpreter_exception_code storage_request_failed(bool conditional_capable, uint32_t code, uint32_t reason) {
    uint32_t flags = low_word(15);
    uint64_t caller = caller_address();
    if (run_ctl.storage_trace && (!(flags & GM_SYSTEM) || run_ctl.system_debug) && !is_debug_protected(caller)) {
        char line[256];
        std::snprintf(line, sizeof line, "Storage %s failed; ABEND S%.3X-%.2X",
                      (flags & GM_FREEMAIN) ? "release" : "allocation", code, reason);
        append_caller(line, sizeof line, caller);
        dbg_output_line(1, line);
        // Without system debugging the flag bits 0x000F0000, GM_CLEAR, GM_DEBUG_PROTECTED and
        // GM_SYSTEM among them, are masked out of the display.
        std::snprintf(line, sizeof line, "GR15: %.8X  GR0: %.8X  GR1: %.8X",
                      run_ctl.system_debug ? flags : flags & ~0x000F0000u, low_word(0), low_word(1));
        dbg_output_line(1, line);
        std::snprintf(line, sizeof line, "AR15: %.8X  AR0: %.8X  AR1: %.8X", cpu.ar[15], cpu.ar[0], cpu.ar[1]);
        dbg_output_line(1, line);
    }
    // For S878-10 a conditional request gets CC 1 and GR15 4 with GR1 untouched; an unconditional
    // one gets GR1 0x878, GR15 0x10 and CC 2.
    if (conditional_capable && !(flags & GM_UNCONDITIONAL)) {
        cpu.psw.cc = 1;
        set_low_word(15, 4);
    } else {
        set_low_word(1, code);
        set_low_word(15, reason);
        cpu.psw.cc = 2;
    }
    return EXC_NONE;
}

interpreter_exception_code svc_getmain_freemain() {
    uint32_t flags = low_word(15);
    if ((flags & GM_ALET) && cpu.ar[1] > 2) return storage_request_failed(false, 0xB78, 0x30);
    uint32_t subpool = (flags >> 8) & 0xFF;
    // Such a release takes its subpool from the page, so the subpool in the flags is not tested.
    bool from_storage = (flags & GM_FREEMAIN) && (flags & GM_CLEAR);
    if (!from_storage && subpool >= 128 && subpool_table_value(subpool) == 0x01)
        return storage_request_failed(false, 0xB78, 0x04);
    return (flags & GM_FREEMAIN) ? freemain(flags) : getmain(flags);
}

// GR1 and GR15 are the first and last byte, GR14 holds the function and the release bit, GR0 the
// key. A first pass tests the whole range and a second one changes it, so a refused request leaves
// the pages as they were.
interpreter_exception_code svc_pgser() {
    uint32_t first = low_word(1), last = low_word(15);
    uint32_t function = (low_word(14) >> 16) & 0xFF;
    bool release_bit = low_word(14) & 0x40;
    uint32_t key = (low_word(0) >> 8) & 0x0F;
    bool authorised = (low_word(0) & 0x00810000) == 0x00810000;
    if (function < 1 || function > 8) return pgser_failed(0x6A000A01, false);
    // Function 6 is a release by itself; functions 1, 2 and 4 become one through the release bit.
    bool release = function == 6 || (release_bit && (function == 1 || function == 2 || function == 4));
    if (int32_t(first) < 0 || int32_t(last) < 0 || first > last) return pgser_failed(0x0B000101, release);
    if (first < 8192)
        return pgser_failed(function == 7 ? 0x00070200 : function == 8 ? 0x00080200 : 0x35000301, release);
    // Key 0 matches pages of whatever key, so its comparison is skipped.
    bool key_checked = key != 0 && (function == 7 || function == 8 || release);
    for (uint64_t page_address = first & ~uint32_t(PAGE_OFFSET_MASK); page_address <= last; page_address += PAGE_SIZE) {
        page_block *page = find_page(page_address);
        if (!page) return pgser_failed(0x35000301, release);
        if (!release && in_list(page->subpool, {203, 204, 205, 213, 214, 215, 247, 248}))
            return pgser_failed(0x36000301, release);
        if (release && authorised && in_list(page->subpool, {226, 227, 228, 231, 239, 241, 245, 247, 248}))
            return pgser_failed(0x55000201, release);
        if (release && (page->flags & PAGE_READ_ONLY)) return pgser_failed(0x00000800, release);
        if (key_checked && uint32_t(page->key >> 4) != key)
            return pgser_failed(function == 7 ? 0x00070100 : function == 8 ? 0x00080100 : 0x55000101, release);
    }
    cpu.psw.cc = 0;
    // These functions consist of the checks alone; no page is changed.
    if (function == 3 || function == 5 || (function == 4 && !release)) return EXC_NONE;
    for (uint64_t page_address = first & ~uint32_t(PAGE_OFFSET_MASK); page_address <= last; page_address += PAGE_SIZE) {
        // The release comes before the fix count, so function 1 with the release bit fixes the
        // page after it was released.
        if (release) release_page(page_address, 0);
        if (function == 1) adjust_fix_count(1, page_address, 0);
        if (function == 2) adjust_fix_count(-1, page_address, 0);
        if (function == 7) set_page_protection(1, page_address, 0);
        if (function == 8) set_page_protection(0, page_address, 0);
    }
    return EXC_NONE;
}

// ---- Stacked registers.

namespace {

// The low two bits of the service pick the registers: 0 access registers, 1 low halves, 2 high
// halves, 3 full registers. The values pass through one buffer, so the storage operand is moved in
// a single access.
interpreter_exception_code stacked_registers(bool modify) {
    uint64_t entry;
    if (interpreter_exception_code code = lstack_unstack(&entry)) return code;
    unsigned kind = service_op.service & 3;
    unsigned count = (service_op.rb - service_op.ra) % 16 + 1;
    uint32_t width = kind == 3 ? 8 : 4;
#if ARCH_LEVEL != 2
    width = 4;
#endif
    uint8_t buffer[16 * 8] = {};
    for (unsigned i = 0; i < count; i++) {
        // Register numbers wrap after 15: starting at 14, the third register is 0.
        unsigned r = (service_op.ra + i) % 16;
        uint64_t where;
#if ARCH_LEVEL == 2
        where = kind == 0 ? entry + lstack_ar_offset + 4 * r : kind == 1 ? entry + 8 * r + 4 : entry + 8 * r;
#else
        // This level has no high halves: they read as zeros, and the modify loop below ignores
        // them.
        if (kind == 2) {
            if (!modify) std::memset(buffer + width * i, 0, width);
            continue;
        }
        where = kind == 0 ? entry + lstack_ar_offset + 4 * r : entry + 4 * r;
#endif
        if (!modify) (void)fetch_real(where, width, buffer + width * i);  // in the entry found
    }
    if (!modify) return store_storage(service_op.a, service_op.b1, width * count, buffer);
    // The whole operand is fetched before a stacked register changes, so an access exception
    // leaves the entry as it was.
    if (interpreter_exception_code code = fetch_storage(service_op.a, service_op.b1, width * count, buffer))
        return code;
    for (unsigned i = 0; i < count; i++) {
        unsigned r = (service_op.ra + i) % 16;
#if ARCH_LEVEL == 2
        uint64_t where = kind == 0 ? entry + lstack_ar_offset + 4 * r : kind == 1 ? entry + 8 * r + 4 : entry + 8 * r;
#else
        if (kind == 2) continue;
        uint64_t where = kind == 0 ? entry + lstack_ar_offset + 4 * r : entry + 4 * r;
#endif
        if (interpreter_exception_code code = store_real(where, width, buffer + width * i)) return code;
    }
    return EXC_NONE;
}

}  // namespace

interpreter_exception_code svc_extract_stacked() { return stacked_registers(false); }
interpreter_exception_code svc_modify_stacked() { return stacked_registers(true); }
