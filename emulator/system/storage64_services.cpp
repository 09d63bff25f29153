// The 64-bit storage service (memory objects) and the interruption-handler stack entry.
#include "emulator/system/storage64_services.h"

#include "emulator/cpu/interrupts.h"
#include "emulator/cpu/linkage_stack.h"
#include "emulator/cpu/memory_objects.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/register_access.h"
#include "emulator/cpu/storage.h"
#include "emulator/system/host_services.h"
#include "emulator/system/storage_services.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

#if ARCH_LEVEL == 2
// Serves two supervisor calls: requests on 64-bit memory objects, and the building of a
// linkage-stack entry that describes an interruption. The first reads an 88-byte parameter list,
// passes the work to the iarv64 functions and reports through registers 0 and 15 and the condition
// code. The second pushes a state entry, then overwrites parts of it with interruption data and
// the old PSW from low core. Both depend on the architecture level: below level 2 the first is
// refused, and the second uses the shorter low-core layout.
bool authorised_caller() { return (low_word(0) & 0x00810000) == 0x00810000; }
#endif

// Storing into the new stack entry cannot fail unless the stack itself is broken.
void store_entry(uint64_t address, uint32_t length, const void *data) {
    if (interpreter_exception_code code = store_real(address, length, data)) {
        char text[80];
        std::snprintf(text, sizeof text, "Program check X'%.2X' creating stack entry for program check handler",
                      unsigned(code));
        fatal_error(text);
    }
}

// Compares for equality only, so callers mask the interruption code to its low byte first.
bool code_in(uint32_t code, std::initializer_list<uint32_t> codes) {
    for (uint32_t c : codes)
        if (c == code) return true;
    return false;
}

}  // namespace

#if ARCH_LEVEL == 2
interpreter_exception_code svc_storage64() {
    uint8_t list[88];
    addr_t list_address = addr_t(low_word(1));
    if (interpreter_exception_code code = fetch_storage(list_address, 1, 88, list)) return code;
    uint8_t key = uint8_t((low_word(0) >> 8) & 0x0F);
    if ((list[4] & 0x80) && (low_word(0) & 0x00810000) != 0x00810000) key = list[3] >> 4;
    bool authorised = authorised_caller();
    uint64_t token = load_be64(list + 32);
    // A null pointer tells the services below that the list carries no user token.
    const uint64_t *user_token = (list[4] & 0x40) ? &token : nullptr;
    uint32_t reason = 0;
    int result;
    switch (list[1]) {
    case 1: {
        uint64_t segments = load_be64(list + 8);
        uint32_t guard = load_be32(list + 64);
        // The access key fills the high four bits and 0x08 is the fetch-protection bit, which
        // list[5] bit 0x40 turns off. Key 8 thus gives 0x88, or 0x80 without fetch protection.
        uint8_t key_byte = uint8_t(key << 4 | ((list[5] & 0x40) ? 0 : 0x08));
        uint64_t origin = 0;
        result = iarv64_getstorage(reason, origin, user_token, segments, guard, key_byte, list[5] & 0x80,
                                   list[5] & 0x20, list[5] & 0x10, list[6] & 0x04);
        // The origin goes back to the list only when both result and reason are zero. In other
        // cases the caller's field at +40 stays as it was.
        if (result == 0 && reason == 0) {
            uint8_t bytes[8];
            store_be64(bytes, origin);
            if (interpreter_exception_code code = store_storage(list_address + 40, 1, 8, bytes)) return code;
            if (run_ctl.storage_trace) {
                // Unless list[5] bit 0x10 is set, the guard segments lie at the low end and the
                // usable part starts behind them. With 10 segments and a guard of 2, the trace
                // shows 8 segments from origin plus 2 segments.
                uint64_t usable = (list[5] & 0x10) ? origin : origin + uint64_t(guard) * mo_segment_size;
                trace_storage_request(usable, uint32_t(segments - guard), 256, key_byte, false);
            }
        }
        break;
    }
    case 3:
        result = iarv64_detach(reason, user_token, load_be64(list + 56), list[5] & 0x80, list[6] & 0x80, !authorised);
        break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: {
        // The ranges are fetched one at a time, once for each pass, so that neither the count
        // nor the list costs host memory; an unreadable range is a program interruption.
        uint32_t count = load_be32(list + 76);
        uint64_t ranges_address = load_be64(list + 48);
        uint8_t request = list[1];
        uint8_t request_key = authorised ? key : 0;
        result = 0;
        // Pass 0 tests alignment, pass 1 checks the ranges and pass 2 applies them, so nothing is
        // changed until the whole list has been through both tests. A nonzero result ends all
        // passes, and a count of 0 succeeds without any work.
        for (int pass = 0; pass < 3 && result == 0; pass++) {
            for (uint32_t i = 0; i < count && result == 0; i++) {
                uint8_t bytes[16];
                if (interpreter_exception_code code =
                        fetch_storage(addr_t(ranges_address + 16 * uint64_t(i)), 1, 16, bytes))
                    return code;
                mo_page_range range{load_be64(bytes), load_be64(bytes + 8)};
                // A start address off a page boundary ends the request here with its own reason
                // code, before the service functions have seen a range.
                if (pass == 0 && (range.start & PAGE_OFFSET_MASK)) {
                    cpu.gr[0] = 0;
                    cpu.gr[15] = 0x4700;
                    cpu.psw.cc = 1;
                    return EXC_NONE;
                }
                if (pass == 1) result = iarv64_check_range(reason, request, request_key, range);
                if (pass == 2) result = iarv64_apply_range(reason, request, range);
            }
        }
        break;
    }
    case 13:
        result = iarv64_changeguard(reason, load_be64(list + 56), load_be32(list + 68), authorised ? key : 0,
                                    list[5] & 0x80, list[7] & 0x04);
        break;
    case 14:
        result = iarv64_list(reason, list[6] & 0x08, list[6] & 0x04, load_be32(list + 80), load_be32(list + 84));
        break;
    default:
        result = -1;
        reason = 0x4F00;
        break;
    }
    // Registers 0 and 15 are replaced in full, 64 bits each. The condition code follows the result
    // alone, so a nonzero reason can come with condition code 0.
    cpu.gr[0] = 0;
    cpu.gr[15] = reason;
    cpu.psw.cc = result == 0 ? 0 : 1;
    return EXC_NONE;
}
#else
interpreter_exception_code svc_storage64() { return EXC_OPERATION; }
#endif

// The low four bits of byte4 choose the interruption class: 0 external, 1 supervisor call, 2
// program. The entry is pushed first and then patched in place, so a failed push leaves before
// anything is stored into it.
interpreter_exception_code svc_program_check_entry() {
    unsigned kind = service_op.byte4 & 0x0F;
    if (cpu.psw.amode == AMODE_24 || kind > 2) return EXC_OPERATION;
    static const uint32_t pc_numbers[3] = {0xFFFC5, 0xFFFE2, 0xFFFD7};
    // Must be read before the push, which moves control register 15 to the new entry.
    uint64_t previous_cr15 = cpu.cr[15];
    if (interpreter_exception_code code = lstack_push_state(lstack_type_call, 0, 0, pc_numbers[kind])) {
        // Only the program class reports a full stack as condition code 1, so its caller can go on
        // without an entry. The other classes get the exception itself.
        if (kind == 2 && code == EXC_STACK_FULL) {
            cpu.psw.cc = 1;
            return EXC_NONE;
        }
        return code;
    }
    // Control register 15 addresses the descriptor inside the entry. Stepping back by its offset
    // gives the entry's start, the base for the stores below.
    uint64_t entry = cpu.cr[15] - lstack_descriptor_offset;
    uint8_t low[512];
    (void)fetch_real(0, 512, low);  // low core: page 0 is always there
    uint32_t code = load_be16(low + LC_PROGRAM_ID + 2);
#if ARCH_LEVEL == 2
    if (kind == 0) {
        // The parameter is either 8 bytes from 128 or 4 bytes from 132. Both forms end at entry +
        // 160, so the short one fills just the low half of the field.
        if (low[134] & 0x40)
            store_entry(entry + 152, 8, low + 128);
        else
            store_entry(entry + 156, 4, low + 132);
    } else if (kind == 1) {
        store_entry(entry + 156, 4, low + 136);
    } else {
        uint8_t id[4];
        std::memcpy(id, low + 140, 4);
        // For these access exceptions the first byte of the identification word is replaced by the
        // exception access identification from low core byte 160.
        if (code_in(code & 0xFF, {EXC_PROTECTION, EXC_SEGMENT_TRANSLATION, EXC_PAGE_TRANSLATION, EXC_ALET_SPECIFICATION,
                                  EXC_ALEN_TRANSLATION, EXC_ASCE_TYPE, EXC_REGION_FIRST_TRANSLATION,
                                  EXC_REGION_SECOND_TRANSLATION, EXC_REGION_THIRD_TRANSLATION}))
            id[0] = low[160];
        store_entry(entry + 144, 4, id);
        if (code_in(code & 0xFF,
                    {EXC_PROTECTION, EXC_DATA, EXC_SEGMENT_TRANSLATION, EXC_PAGE_TRANSLATION, EXC_ASX_TRANSLATION,
                     EXC_LX_TRANSLATION, EXC_EX_TRANSLATION, EXC_ASCE_TYPE, EXC_REGION_FIRST_TRANSLATION,
                     EXC_REGION_SECOND_TRANSLATION, EXC_REGION_THIRD_TRANSLATION})) {
            uint8_t tea[8];
            std::memcpy(tea, low + 168, 8);
            // A data exception has no translation address. Its word from 144 goes into the low
            // half, with the high half zero.
            if ((code & 0xFF) == EXC_DATA) {
                std::memset(tea, 0, 4);
                std::memcpy(tea + 4, low + 144, 4);
            } else if (!code_in(code & 0xFF, {EXC_PROTECTION, EXC_SEGMENT_TRANSLATION, EXC_PAGE_TRANSLATION})) {
                std::memset(tea, 0, 4);
            }
            store_entry(entry + 152, 8, tea);
        }
    }
    uint8_t psw[16];
    // The old PSWs lie 16 bytes apart from 304 in class order, so class 2 reads from 336.
    std::memcpy(psw, low + 304 + 16 * kind, 16);
    // These exceptions nullify the instruction, so the old PSW still points at it. Adding the
    // instruction length from byte 141 moves the address past it: 0x1000 with length 4 becomes
    // 0x1004.
    if (kind == 2 && code_in(code & 0xFF, {EXC_SEGMENT_TRANSLATION, EXC_PAGE_TRANSLATION}))
        store_be64(psw + 8, load_be64(psw + 8) + (low[141] & 0x0F));
    // The two PSW halves are not adjacent in the entry: the mask half goes to +136 and the address
    // half to +168.
    store_entry(entry + 136, 8, psw);
    store_entry(entry + 168, 8, psw + 8);
#else
    if (kind == 2) {
        if (code_in(code & 0xFF, {EXC_PROTECTION, EXC_DATA, EXC_SEGMENT_TRANSLATION, EXC_PAGE_TRANSLATION,
                                  EXC_ASX_TRANSLATION, EXC_LX_TRANSLATION, EXC_EX_TRANSLATION}))
            store_entry(entry + 156, 4, low + 172);
        if (code_in(code & 0xFF, {EXC_PROTECTION, EXC_SEGMENT_TRANSLATION, EXC_PAGE_TRANSLATION, EXC_ALET_SPECIFICATION,
                                  EXC_ALEN_TRANSLATION}))
            store_entry(entry + 152, 1, low + 160);
    }
    uint8_t psw[8];
    // Here the old PSWs are 8 bytes each from 24, so class 2 reads from 40.
    std::memcpy(psw, low + 24 + 8 * kind, 8);
    // The top bit is the addressing mode and must survive the addition, so only the low 31 bits
    // are summed and wrapped: 0x80001000 plus 4 gives 0x80001004.
    if (kind == 2 && code_in(code & 0xFF, {EXC_SEGMENT_TRANSLATION, EXC_PAGE_TRANSLATION}))
        store_be32(psw + 4,
                   (load_be32(psw + 4) & 0x80000000) | ((load_be32(psw + 4) + (low[141] & 0x0F)) & 0x7FFFFFFF));
    store_entry(entry + 136, 8, psw);
#endif
    const uint8_t byte2 = service_op.byte2, byte3 = service_op.byte3;
    // The high bits of byte4 select which results are returned, and the halves of byte2 and byte3
    // name the registers. With byte4 0xC0 and byte2 0x23, register 2 gets the earlier control
    // register 15 and register 3 the entry address. If one register is named twice, the later
    // store wins.
    if (service_op.byte4 & 0x80) set_low_word(byte2 >> 4, uint32_t(previous_cr15));
    if (service_op.byte4 & 0x40) set_low_word(byte2 & 0x0F, uint32_t(entry));
    if (service_op.byte4 & 0x20) set_low_word(byte3 >> 4, uint32_t(entry + 136));
    cpu.psw.cc = 0;
    return EXC_NONE;
}
