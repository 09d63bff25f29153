// What the debugger shows about the machine: registers, the FPC, the PSW, storage dumps and
// instruction listings; and the report of a disabled wait, which also ends the run.
#include "emulator/debugger/displays.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/run_loop.h"
#include "emulator/cpu/storage.h"
#include "emulator/cpu/upcalls.h"
#include "emulator/debugger/command_input.h"
#include "emulator/debugger/disassembler.h"
#include "emulator/debugger/expressions.h"
#include "emulator/debugger/lexer.h"
#include "emulator/debugger/storage_access.h"
#include "runtime/big_endian.h"
#include "runtime/codepage_tables.h"

// ---- Registers and PSW.

namespace {

#if ARCH_LEVEL == 2
// Four lines of four 64-bit registers: "R00-03: ..." or "CR00-03: ...".
void show_wide_registers(int mode, const char *prefix, const reg_t *regs) {
    for (int first = 0; first < 16; first += 4) {
        std::string line = dbg_format("%s%02d-%02d:", prefix, first, first + 3);
        for (int r = first; r < first + 4; r++) line += dbg_format(" %016" PRIX64, uint64_t(regs[r]));
        dbg_output_line(mode, line.c_str());
    }
}
#endif

// Four lines of four 32-bit registers "R00: 0x00000000", two blanks between the items.
template <typename T>
void show_narrow_registers(int mode, const char *prefix, const T *regs) {
    for (int first = 0; first < 16; first += 4) {
        std::string line;
        for (int r = first; r < first + 4; r++)
            line += dbg_format("%s%s%02d: 0x%08X", r == first ? "" : "  ", prefix, r, uint32_t(regs[r]));
        dbg_output_line(mode, line.c_str());
    }
}

const char *const asc_letters[4] = {"", "A", "S", "H"};

}  // namespace

void show_gprs(int mode) {
#if ARCH_LEVEL == 2
    show_wide_registers(mode, "R", cpu.gr);
#else
    show_narrow_registers(mode, "R", cpu.gr);
#endif
}

void show_crs(int mode) {
#if ARCH_LEVEL == 2
    show_wide_registers(mode, "CR", cpu.cr);
#else
    show_narrow_registers(mode, "CR", cpu.cr);
#endif
}

void show_ars(int mode) { show_narrow_registers(mode, "AR", cpu.ar); }

void show_fpc(int mode) {
    const uint32_t fpc = cpu.fpc;
    auto bit = [fpc](int n) { return int(fpc >> (31 - n) & 1); };
    std::string line =
        dbg_format("FPC: 0x%08X MASKS=%d%d%d%d%d FLAGS=%d%d%d%d%d DXC=%02X DRM=%d BRM=%d", fpc, bit(0), bit(1), bit(2),
                   bit(3), bit(4), bit(8), bit(9), bit(10), bit(11), bit(12), (fpc >> 8) & 0xFF, 0, int(fpc & 3));
    dbg_output_line(mode, line.c_str());
}

void format_psw(int mode) {
    const unsigned mask = (cpu.psw.word0 >> 8) & 15;
    const char *asc = asc_letters[cpu.psw.asc & 3];
    std::string line;
#if ARCH_LEVEL == 2
    if (cpu.psw.amode == AMODE_64) {
        uint8_t psw[16];
        store_psw(psw);
        line =
            dbg_format("PSW: %08X %08X %08X %08X CC=%01X MASK=%01X AMODE=64%s ADDRESS=%08" PRIX64 " %s", load_be32(psw),
                       load_be32(psw + 4), load_be32(psw + 8), load_be32(psw + 12), unsigned(cpu.psw.cc), mask, asc,
                       uint64_t(cpu.psw.address), describe_address(cpu.psw.address));
        dbg_output_line(mode, line.c_str());
        return;
    }
#endif
    uint8_t psw[8];
    store_psw_short(psw);
    line = dbg_format("PSW: %08X %08X CC=%01X MASK=%01X AMODE=%u%s ADDRESS=%08" PRIX64 " %s", load_be32(psw),
                      load_be32(psw + 4), unsigned(cpu.psw.cc), mask, cpu.psw.amode == AMODE_24 ? 24u : 31u, asc,
                      uint64_t(cpu.psw.address), describe_address(cpu.psw.address));
    dbg_output_line(mode, line.c_str());
}

int report_hard_wait() {
    char text[80];
#if ARCH_LEVEL == 2
    uint8_t psw[16];
    store_psw(psw);
    std::snprintf(text, sizeof text, "Hard wait entered, PSW: %016" PRIX64 " %016" PRIX64, load_be64(psw),
                  load_be64(psw + 8));
#else
    uint8_t psw[8];
    store_psw_short(psw);
    std::snprintf(text, sizeof text, "Hard wait entered, PSW: %08X %08X", load_be32(psw), load_be32(psw + 4));
#endif
    warning(text);
    run_ctl.run_state = RUN_ENDED;
    run_ctl.ended_normally = 0;
    run_ctl.return_code = uint32_t(cpu.psw.address & 0xFFF);
    std::snprintf(text, sizeof text, "END: W%.3X\n", unsigned(run_ctl.return_code));
    return write_console_line(text);
}

// ---- DUMP.

namespace {

// An address of a dump line: 8 digits below X'80000000', else 16.
std::string dump_address(uint64_t address) {
#if ARCH_LEVEL == 2
    if (address >= 0x80000000u) return dbg_format("%016" PRIX64, address);
#endif
    return dbg_format("%08X", uint32_t(address));
}

// The first page at or after the page of `from` that exists, up to `last`; false when none.
// Visits the page tables only, so that a wide range of missing storage costs no more than the
// tables that exist.
bool next_present_page(uint64_t from, uint64_t last, uint64_t *found) {
    from &= ~uint64_t(PAGE_OFFSET_MASK);
#if ARCH_LEVEL == 2
    for (uint64_t segment = from >> 32; segment < segment_table_entries && segment <= last >> 32; segment++) {
        const segment_table_entry &entry = segment_table[segment];
        uint64_t slot = segment == from >> 32 ? (from & 0xFFFFFFFFu) >> 12 : 0;
        for (; slot < entry.capacity; slot++) {
            const uint64_t page = segment << 32 | slot << 12;
            if (page > last) return false;
            if (entry.pages[slot]) {
                *found = page;
                return true;
            }
        }
    }
#else
    for (uint64_t slot = from >> 12; slot < page_table_capacity; slot++) {
        const uint64_t page = slot << 12;
        if (page > last) return false;
        if (page_table[slot]) {
            *found = page;
            return true;
        }
    }
#endif
    return false;
}

// The lines of one dump: 16 bytes each, counted from the start address; runs of equal lines of
// 16 equal bytes outside every module are compressed.
class dump_lines {
public:
    dump_lines(int mode, uint64_t start) : mode_(mode), start_(start) {}

    // Bytes read at the address, following those added before (or after a gap that end_line
    // closed).
    void add(uint64_t address, const uint8_t *data, uint32_t length) {
        while (length) {
            if (count_ == 0) address_ = address;
            const uint32_t line_room = 16 - uint32_t((address - start_) % 16);
            const uint32_t room = line_room < 16 - count_ ? line_room : 16 - count_;
            const uint32_t n = length < room ? length : room;
            std::memcpy(bytes_ + count_, data, n);
            count_ += n;
            address += n;
            data += n;
            length -= n;
            if (n == room) end_line();
        }
    }

    // Shows the line gathered so far (a short one before a gap or at the end).
    void end_line() {
        if (count_ == 0) return;
        const char *description = describe_address(address_);
        const bool uniform =
            count_ == 16 && address_ % 16 == 0 && std::strcmp(description, "???") == 0 && equal_bytes();
        if (uniform && remembered_ && bytes_[0] == remembered_byte_) {
            if (run_lines_++ == 0) run_first_ = address_;
            run_last_ = address_ + 15;
        } else {
            end_run();
            print(address_, bytes_, count_, description);
            remembered_ = uniform;
            remembered_byte_ = bytes_[0];
        }
        count_ = 0;
    }

    // Ends a run of equal lines: one line is shown as it is, more as one "same as above." line.
    void end_run() {
        if (run_lines_ == 1) {
            uint8_t line[16];
            std::memset(line, remembered_byte_, 16);
            print(run_first_, line, 16, "???");
        } else if (run_lines_ > 1) {
            std::string text = dump_address(run_first_) + "-" + dump_address(run_last_) + " same as above.";
            dbg_output_line(mode_, text.c_str());
        }
        run_lines_ = 0;
    }

    // A gap: the line so far, the run, and what follows starts afresh.
    void gap() {
        end_line();
        end_run();
        remembered_ = false;
    }

private:
    bool equal_bytes() const {
        for (int i = 1; i < 16; i++)
            if (bytes_[i] != bytes_[0]) return false;
        return true;
    }

    void print(uint64_t address, const uint8_t *bytes, uint32_t count, const char *description) {
        std::string text = dump_address(address) + " " + description + ":";
        for (uint32_t i = 0; i < 16; i++) {
            if (i % 4 == 0) text += ' ';
            text += i < count ? dbg_format("%02X", bytes[i]) : std::string("  ");
        }
        text += "  ";
        for (uint32_t i = 0; i < count; i++) {
            const uint8_t c = abCpEbcdicToAscii[bytes[i]];
            text += c >= 0x20 && c < 0x7F ? char(c) : '.';
        }
        dbg_output_line(mode_, text.c_str());
    }

    int mode_;
    uint64_t start_;
    uint64_t address_ = 0;  // of the line being gathered
    uint8_t bytes_[16];
    uint32_t count_ = 0;
    bool remembered_ = false;  // the last line shown was 16 equal bytes outside every module
    uint8_t remembered_byte_ = 0;
    uint64_t run_lines_ = 0, run_first_ = 0, run_last_ = 0;  // lines not shown since
};

void report_not_accessible(int mode, uint64_t first, uint64_t last) {
    std::string text = dump_address(first) + "-" + dump_address(last) + " is not accessable";
    dbg_output_line(mode, text.c_str());
}

}  // namespace

void dump_storage(int mode, uint64_t address, uint64_t length) {
    if (length == 0) return;
    const uint64_t mask = cpu.psw.address_mask;
    const uint64_t start = address & mask;
    // A range that would pass the top of the address space ends at its last byte.
    const uint64_t last = length - 1 > mask - start ? mask : start + length - 1;
    dump_lines lines(mode, start);
    bool missing = false;
    uint64_t missing_first = 0;
    for (uint64_t at = start; !interrupt_key_pressed();) {
        const uint64_t page_last = (at | PAGE_OFFSET_MASK) < last ? at | PAGE_OFFSET_MASK : last;
        uint8_t data[PAGE_SIZE];
        if (dbg_fetch(at, uint32_t(page_last - at + 1), data) == 0) {
            if (missing) {
                report_not_accessible(mode, missing_first, at - 1);
                missing = false;
            }
            lines.add(at, data, uint32_t(page_last - at + 1));
        } else {
            lines.gap();
            if (!missing) missing_first = at;
            missing = true;
            // Straight on to the next page that exists.
            uint64_t next;
            if (page_last == last || !next_present_page(page_last + 1, last, &next)) {
                report_not_accessible(mode, missing_first, last);
                break;
            }
            at = next;
            continue;
        }
        if (page_last == last) break;
        at = page_last + 1;
    }
    lines.gap();
}

// The operands of DUMP and DIS: an address expression and an optional count (8 when absent).
static bool parse_address_and_count(uint64_t &address, uint64_t &count) {
    next_token_in_mode(MODE_PLAIN);
    expr_ptr tree = parse_expr();
    if (!tree) return false;
    uint64_t length;
    if (!eval_expr(tree.get(), &address, &length)) {
        skip_line();
        return false;
    }
    count = 8;
    if (lex.token == TOKEN_INTEGER) {
        count = lex.integer;
        next_token();
    }
    return true;
}

void cmd_dump() {
    uint64_t address, count;
    if (!parse_address_and_count(address, count)) return;
    dump_storage(1, address, count);
}

// ---- DIS.

void cmd_dis() {
    uint64_t address, count;
    if (!parse_address_and_count(address, count)) return;
    const uint64_t mask = cpu.psw.address_mask;
    for (uint64_t i = 0; i < count && !interrupt_key_pressed(); i++) {
        address &= mask;
        uint8_t bytes[6];
        if (dbg_fetch(address, 2, bytes) != 0) return;
        const uint32_t n = instruction_length(bytes[0]);
        if (n > 2 && dbg_fetch((address + 2) & mask, n - 2, bytes + 2) != 0) return;
        print_instruction_line(address, bytes, n, 1);
        // The listing ends at the top of the address space rather than starting again at 0.
        if (mask - address < n) return;
        address += n;
    }
}
