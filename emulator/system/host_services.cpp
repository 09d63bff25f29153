// The host-service instruction E503: operand decoding, the service table, the shared error-text
// area, and the program-fetch services (LOAD, DELETE, BLDL), TIME and member lists.
#include "emulator/system/host_services.h"

#include "emulator/cpu/clock.h"
#include "emulator/cpu/register_access.h"
#include "emulator/cpu/storage.h"
#include "emulator/cpu/storage_manager.h"
#include "emulator/maps/module_map.h"
#include "emulator/system/console_services.h"
#include "emulator/system/host_files.h"
#include "emulator/system/loader.h"
#include "emulator/system/member_list.h"
#include "emulator/system/storage64_services.h"
#include "emulator/system/storage_services.h"
#include "emulator/system/system_instructions.h"
#include "runtime/big_endian.h"
#include "runtime/codepage.h"
#include "runtime/mem.h"

#include <cerrno>
#include <cstring>

// Decodes the host-service instruction into service_op, picks the handler by the instruction's
// last byte, and returns that handler's code to the caller. service_op is shared by all handlers,
// so decode_service_operands must run before any of them. The handlers here load and remove
// modules, build directory entries and list members, reporting through condition codes and general
// registers. The file services live elsewhere but share the error-text area kept here:
// report_host_error writes the host's message into emulated storage and gives the guest its
// address.
service_operands service_op;

namespace {

using service_function = interpreter_exception_code (*)();

struct service_row {
    uint8_t number;
    service_function function;
};

// A new service needs only a row here. Number 10 exists only at architecture level 2; elsewhere
// its slot stays null and the call ends in an operation exception.
const service_row service_rows[] = {
    {4, svc_read},
    {5, svc_write},
    {8, svc_load},
    {9, svc_delete},
#if ARCH_LEVEL == 2
    {10, svc_storage64},
#endif
    {11, svc_time},
    {13, svc_end},
    {18, svc_bldl},
    {19, svc_open},
    {20, svc_close},
    {29, svc_remove},
    {30, svc_rename},
    {35, svc_console_line},
    {103, svc_text_mode},
    {109, svc_seek},
    {120, svc_getmain_freemain},
    {122, svc_member_list},
    {138, svc_pgser},
    {240, svc_extract_stacked},
    {241, svc_extract_stacked},
    {242, svc_extract_stacked},
    {243, svc_extract_stacked},
    {244, svc_modify_stacked},
    {245, svc_modify_stacked},
    {246, svc_modify_stacked},
    {247, svc_modify_stacked},
    {255, svc_program_check_entry},
};

// One slot for each value of the service byte, so the lookup needs no range check. Numbers without
// a row stay null.
struct service_table {
    service_function slot[256] = {};
    constexpr service_table() {
        for (const service_row &row : service_rows) slot[row.number] = row.function;
    }
};
constexpr service_table services;

// The shared error-text area.
uint32_t error_area = 0;
// Size as obtained from getmain_storage; the same figure must go back to freemain_storage. It
// means nothing while error_area is 0.
uint32_t error_area_length = 0;

struct errno_row {
    int host;
    uint16_t guest;
};
// Searched from the top by guest_error_number; a host error without a row gets 157.
const errno_row errno_rows[] = {
    {EPERM, 139},     {ENOENT, 129},    {ESRCH, 143},        {EINTR, 120},  {EIO, 122},       {ENXIO, 138},
    {E2BIG, 145},     {ENOEXEC, 130},   {EBADF, 113},        {ECHILD, 115}, {EAGAIN, 112},    {ENOMEM, 132},
    {EACCES, 111},    {EFAULT, 118},    {ENOTBLK, 1100},     {EBUSY, 114},  {EEXIST, 117},    {EXDEV, 144},
    {ENODEV, 128},    {ENOTDIR, 135},   {EISDIR, 123},       {EINVAL, 121}, {ENFILE, 127},    {EMFILE, 124},
    {ENOTTY, 137},    {ETXTBSY, 1101},  {EFBIG, 119},        {ENOSPC, 133}, {ESPIPE, 142},    {EROFS, 141},
    {EMLINK, 125},    {EPIPE, 140},     {EDOM, 1},           {ERANGE, 2},   {EDEADLK, 116},   {ENAMETOOLONG, 126},
    {ENOLCK, 131},    {ENOSYS, 134},    {ENOTEMPTY, 136},    {ELOOP, 146},  {EOVERFLOW, 149}, {EILSEQ, 147},
    {ENOTSOCK, 1105}, {EALREADY, 1104}, {EINPROGRESS, 1103},
};

}  // namespace

void decode_service_operands(const decoded_instruction &d) {
    // B1 D1 as the SS format decodes them; bytes 4 and 5 are two register fields and the service.
    const uint8_t *in = d.image;
    service_op.b1 = d.b1;
    // A base field of 0 means no base, not the contents of GR 0. The same field later serves as
    // the access register number for storage at this address.
    service_op.a = addr_t(uint32_t(d.d1) + (service_op.b1 ? cpu.gr[service_op.b1] : 0));
    service_op.byte2 = in[2];
    service_op.byte3 = in[3];
    // These are register numbers, not contents: a byte of 0x4A gives ra 4 and rb 10.
    service_op.ra = in[4] >> 4;
    service_op.rb = in[4] & 0x0F;
    service_op.byte4 = in[4];
    service_op.service = in[5];
}

interpreter_exception_code host_service_call(const decoded_instruction &d) {
    // Problem state gets the same exception as an unknown service, and service_op is left
    // untouched.
    if (cpu.psw.word0 & PSW_PROBLEM_STATE) return EXC_OPERATION;
    decode_service_operands(d);
    service_function function = services.slot[service_op.service];
    if (!function) return EXC_OPERATION;
    return function();
}

// The host-service call has no mnemonic of its own: the disassembler shows it as unknown.
static const instruction_row host_service_rows[] = {
    {0xE503, "", LEVELS_ALL, {FMT_SS1, host_service_call}, ENDS_BLOCK},
};
// A const object at namespace scope is local to its source file by default; extern lets other
// files refer to the group.
extern const instruction_group host_service_instructions{host_service_rows};

uint16_t guest_error_number(int host_error) {
    for (const errno_row &row : errno_rows)
        if (row.host == host_error) return row.guest;
    return 157;
}

// Lays out two zero bytes, the guest error number, the text in EBCDIC and a closing zero, and
// returns the guest address. The area is reused, so each report overwrites the one before; 0 means
// that no storage could be had.
uint32_t host_error_text(int host_error) {
    const char *text = std::strerror(host_error);
    uint32_t length = uint32_t(std::strlen(text));
    // The 5 extra bytes are the 4 ahead of the text and the closing zero. A 25-character message
    // needs 30 bytes.
    if (error_area == 0 || length + 5 > error_area_length) {
        if (error_area) freemain_storage(error_area, error_area_length, 0);
        // Cleared before the new request, so that after a failure no freed address is left and the
        // next error tries again.
        error_area = 0;
        // Rounds the text length down to 8 and adds 512, which always covers length + 5: 25
        // characters give 24 + 512 = 536. Later messages then mostly fit without a new request.
        uint32_t size = (length & ~7u) + 512;
        uint32_t address;
        if (!getmain_storage(0, 8, size, 0x88, 0, &address)) return 0;
        error_area = address;
        error_area_length = size;
    }
    uint8_t *image = static_cast<uint8_t *>(pvMemCalloc(1, length + 5));
    store_be16(image + 2, guest_error_number(host_error));
    for (uint32_t i = 0; i < length; i++) image[4 + i] = abCpAsciiToEbcdic[uint8_t(text[i])];
    (void)store_real(error_area, length + 5, image);  // the service's own area
    vMemFree(image);
    return error_area;
}

void report_host_error(unsigned r, int host_error) { set_low_word(r, host_error_text(host_error)); }

// The area is forgotten, not freed, so the next error text obtains a new one.
void reset_host_services() {
    error_area = 0;
    error_area_length = 0;
    reset_host_files();
}

// out must hold SERVICE_PATH_MAX + 1 characters and is terminated only when the return is 0, so
// callers test the code first. A path that is too long is no exception: out then holds its
// beginning and too_long is set.
interpreter_exception_code fetch_service_path(addr_t address, unsigned ar, char *out, bool *too_long) {
    *too_long = false;
    // One byte past the limit is read so that a path of exactly SERVICE_PATH_MAX characters still
    // finds its zero. Going byte by byte touches no storage behind the terminator.
    for (uint32_t i = 0; i <= SERVICE_PATH_MAX; i++) {
        uint8_t byte;
        interpreter_exception_code code = fetch_byte(address + i, ar, &byte);
        if (code) return code;
        if (byte == 0) {
            out[i] = 0;
            return EXC_NONE;
        }
        if (i == SERVICE_PATH_MAX) break;
        out[i] = char(abCpEbcdicToAscii[byte]);
    }
    out[SERVICE_PATH_MAX] = 0;
    *too_long = true;
    return EXC_NONE;
}

// ---- Program fetch.

interpreter_exception_code svc_load() {
    std::FILE *stream = host_file_stream(low_word(service_op.ra));
    if (!stream) {
        cpu.psw.cc = 1;
        return EXC_NONE;
    }
    uint32_t options = low_word(service_op.rb);
    uint64_t entry = 0, load_address = 0, length = 0;
    // GR Rb has two uses: 0 to 7 are option bits, and anything higher is the address at which
    // load_module_at places the module. In that form no caller record is read or written.
    if (options > 7) {
        if (!load_module_at(stream, options, &entry, &length)) {
            set_low_word(1, 1);
            cpu.psw.cc = 2;
            return EXC_NONE;
        }
        set_low_word(0, options);
        set_low_word(1, uint32_t(entry));
        set_low_word(15, uint32_t(length));
        set_low_word(14, 0);
        cpu.psw.cc = 0;
        return EXC_NONE;
    }
    uint8_t request[40] = {};
    // The first 32 bytes come from the guest. After load_module, the extent count is read from
    // offset 36 and the extents from offset 40.
    load_caller_record caller = {};
    bool with_record = options & 0x04;
    if (with_record) {
        if (interpreter_exception_code code = fetch_storage(service_op.a, service_op.b1, 32, request)) return code;
        std::memcpy(caller, request, 32);
    }
    // Passed by address: the two low option bits go in, and what load_module leaves there is used
    // afterwards as the key code.
    uint32_t placement = options & 0x03;
    int amode = 0;
    uint32_t authorization = 0, flag_a = 0, flag_b = 0;
    if (!load_module(stream, &entry, &load_address, &length, &amode, &authorization, &placement, &flag_a, &flag_b,
                     with_record ? &caller : nullptr)) {
        // GR 1 gets what load_module left in entry, or 0 if it set nothing.
        set_low_word(1, uint32_t(entry));
        cpu.psw.cc = 2;
        return EXC_NONE;
    }
    uint32_t key_code = placement;
    // An amode of -1 stands for any mode. GR 14 reports it as 0, so only the caller record tells
    // it apart, by bit 0x08 of byte 29.
    bool amode_any = amode == -1;
    if (amode_any) amode = 0;
    if (with_record) {
        uint32_t entry_word = uint32_t(entry);
        // The entry word carries the addressing mode: entry 0x00012000 becomes 0x80012000 for
        // amode 31 or any, 0x00012001 for amode 64, and stays as it is otherwise.
        if (amode == 31 || amode_any) entry_word |= 0x80000000;
        if (amode == 64) entry_word |= 1;
        store_be32(request + 16, entry_word);
        if (amode_any) request[29] |= 0x08;
        if (!flag_b) request[28] |= 0x01;
        // This bit in the guest's record asks for the long reply. Length and load address then
        // follow at offsets 32 and 36, and 40 bytes are stored although only 32 were fetched, so
        // the guest must provide the room.
        if (request[26] & 0x08) {
            store_be32(request + 32, uint32_t(length));
            store_be32(request + 36, uint32_t(load_address));
            if (interpreter_exception_code code = store_storage(service_op.a, service_op.b1, 40, request)) return code;
        } else {
            if (key_code & 0x20) request[28] |= 0x20;
            if (key_code & 0x10) request[28] |= 0x10;
            if (!(key_code & 0x30)) request[28] |= 0x08;
            if ((options & 0x02) && (key_code & 0x40)) request[30] |= 0x02;
            // The high bit is not part of the address. Zero means the caller wants no extent list.
            uint32_t list = load_be32(request + 20) & 0x7FFFFFFF;
            if (list) {
                uint32_t count = load_be32(caller + 36);
                uint8_t extents[24] = {};
                // The list begins with its own size: 8 bytes of header and 8 for each extent, so
                // 24 for two extents and 16 otherwise.
                store_be32(extents, count == 2 ? 24 : 16);
                store_be32(extents + 4, count);
                if (count == 2) {
                    std::memcpy(extents + 8, caller + 40, 16);
                    extents[12] |= 0x80;
                    request[30] |= 0x20;
                } else {
                    std::memcpy(extents + 8, caller + 40, 8);
                    extents[8] |= 0x80;
                }
                if (interpreter_exception_code code = store_storage(list, service_op.b1, count == 2 ? 24 : 16, extents))
                    return code;
            }
            if (interpreter_exception_code code = store_storage(service_op.a, service_op.b1, 32, request)) return code;
        }
    }
    set_low_word(0, uint32_t(load_address));
    set_low_word(1, uint32_t(entry));
    // Packs the attributes into one word: amode 31, key code 0x10, flag_b set and authorization 1
    // give 0x0102101F.
    set_low_word(14, uint32_t(amode) | (key_code & 0xFF) << 8 | (flag_a ? 1u : 0u) << 16 | (flag_b ? 1u : 0u) << 17 |
                         (authorization & 0xFF) << 24);
    set_low_word(15, uint32_t(length));
    cpu.psw.cc = 0;
    return EXC_NONE;
}

interpreter_exception_code svc_delete() {
    uint32_t address = low_word(service_op.ra);
    // Only address 0 is refused. Any other gives cc 0, whether or not the map held a module there.
    if (address < 1) {
        cpu.psw.cc = 1;
        return EXC_NONE;
    }
    map_remove_module(address);
    cpu.psw.cc = 0;
    return EXC_NONE;
}

interpreter_exception_code svc_bldl() {
    std::FILE *stream = host_file_stream(low_word(service_op.ra));
    uint32_t length = low_word(service_op.rb);
    // The guest area starts with 13 bytes that are left as they are, so at least 14 are needed to
    // return anything.
    if (!stream || length < 14) {
        cpu.psw.cc = 1;
        return EXC_NONE;
    }
    uint8_t buffer[MODULE_HEADER_BUFFER] = {};
    uint32_t entry_length = build_directory_entry(stream, buffer);
    if (entry_length == 0) {
        cpu.psw.cc = 2;
        return EXC_NONE;
    }
    // Cuts the entry to the room behind those 13 bytes: with a length of 30 and an entry of 40
    // bytes, 17 are stored.
    uint32_t count = entry_length < length - 13 ? entry_length : length - 13;
    if (interpreter_exception_code code = store_storage(service_op.a + 13, service_op.b1, count, buffer)) return code;
    cpu.psw.cc = 0;
    return EXC_NONE;
}

interpreter_exception_code svc_time() { return time_service(low_word(service_op.ra), service_op.a, service_op.b1); }

// ---- Member lists.

interpreter_exception_code svc_member_list() {
    // Ra and Rb give the addresses of the two path parts and also name their access registers. On
    // return Ra holds the list address and Rb the count.
    char prefix[SERVICE_PATH_MAX + 1], suffix[SERVICE_PATH_MAX + 1];
    bool too_long_prefix, too_long_suffix;
    if (interpreter_exception_code code =
            fetch_service_path(low_word(service_op.ra), service_op.ra, prefix, &too_long_prefix))
        return code;
    if (interpreter_exception_code code =
            fetch_service_path(low_word(service_op.rb), service_op.rb, suffix, &too_long_suffix))
        return code;
    uint32_t count = 0;
    member_name *members = nullptr;
    // A path part that is too long is not reported as such: the count stays 0 and the guest sees
    // cc 1, as for an empty list.
    if (!too_long_prefix && !too_long_suffix) {
        MemberPathTemplate path_template{prefix, suffix, uint32_t(std::strlen(prefix)), uint32_t(std::strlen(suffix)),
                                         uint32_t(cpu.gr[service_op.b1] & 0xFF)};
        members = paszIoGetMembers(&path_template, 0, &count);
    }
    // Set before storage is requested, so with cc 2 the guest still learns how many members there
    // are.
    set_low_word(service_op.rb, count);
    if (count == 0) {
        vMemFree(members);
        set_low_word(service_op.ra, 0);
        cpu.psw.cc = 1;
        return EXC_NONE;
    }
    uint32_t address;
    uint8_t key = run_ctl.system_debug ? 0x08 : 0x0A;
    // Each member takes 8 bytes, and the size is worked out in 64 bits so that a large count
    // cannot wrap. The storage is handed to the guest through Ra.
    if (!getmain_storage(1, 8, uint64_t(count) * 8, key, 231, &address)) {
        vMemFree(members);
        cpu.psw.cc = 2;
        return EXC_NONE;
    }
    vIoSortMembers(members, count);
    uint8_t *list = static_cast<uint8_t *>(pvMemAlloc(count * 8));
    // Names shorter than 8 characters keep these blanks behind them: "ABC" becomes C1 C2 C3 and
    // five times 40.
    std::memset(list, 0x40, count * 8);
    for (uint32_t i = 0; i < count; i++)
        for (uint32_t j = 0; j < 8 && members[i][j]; j++) list[i * 8 + j] = abCpAsciiToEbcdic[uint8_t(members[i][j])];
    vMemFree(members);
    interpreter_exception_code code = store_storage(address, service_op.ra, count * 8, list);
    vMemFree(list);
    if (code) return code;
    set_low_word(service_op.ra, address);
    cpu.psw.cc = 0;
    return EXC_NONE;
}
