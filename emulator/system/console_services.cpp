// Console lines to the job runner and the end of the step: the console-line service, the END
// service with its program-end, abend, wait-state and program-start sub-codes.
#include "emulator/system/console_services.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/cpu/linkage_stack.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/register_access.h"
#include "emulator/cpu/storage.h"
#include "emulator/debugger/instruction_trace.h"
#include "emulator/system/host_services.h"
#include "runtime/codepage.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// Indexed by kinds 0 to 3. Each tag has three characters, so tag, colon and marker take five,
// which the line + 5 in put_console_text relies on.
const char *const console_tags[4] = {"TSO", "CON", "LOG", "WTO"};

// " n n n" and the line feed: user, system and start-up instruction counts.
void append_counts(char *line, size_t size) {
    // Callers pass a line without a line feed; the counts start at its terminator.
    size_t used = std::strlen(line);
    std::snprintf(line + used, size - used, " %" PRIu64 " %" PRIu64 " %" PRIu64 "\n", run_ctl.instructions,
                  run_ctl.protected_instructions, run_ctl.startup_instructions);
}

// The program check, PSW and register lines come from low core and cpu; the argument is used only
// for the code in the closing END line.
void wait_state_report(uint32_t interruption_code) {
    char line[160];
    uint8_t program_id[8], teid[8], old_psw[16];
    // Low core: page 0 is always there.
#if ARCH_LEVEL == 2
    (void)fetch_real(LC_PROGRAM_ID, 8, program_id);
    (void)fetch_real(LC_TRANSLATION_EXCEPTION_ID, 8, teid);
    (void)fetch_real(LC_OLD_PSW + 16 * PSW_CLASS_PROGRAM, 16, old_psw);
#else
    (void)fetch_real(LC_PROGRAM_ID, 8, program_id);
    (void)fetch_real(40, 8, old_psw);
    std::memset(teid, 0, sizeof teid);
#endif
    // The low half of this word is the interruption code and the four bits above it are the length
    // code: 0x00060011 prints as check 0011, ILC 6.
    uint32_t id = load_be32(program_id);
    uint32_t dxc = load_be32(program_id + 4);
#if ARCH_LEVEL == 2
    std::snprintf(line, sizeof line, "WTO: Program check %.4X  ILC %X  DXC %.8X  TEA %.8X %.8X\n", id & 0xFFFF,
                  (id >> 16) & 0xF, dxc, load_be32(teid), load_be32(teid + 4));
    write_console_line(line);
    std::snprintf(line, sizeof line, "WTO: PSW %.8X %.8X %.8X %.8X\n", load_be32(old_psw), load_be32(old_psw + 4),
                  load_be32(old_psw + 8), load_be32(old_psw + 12));
    write_console_line(line);
    const char *register_format = " %.16" PRIX64;
#else
    std::snprintf(line, sizeof line, "WTO: Program check %.4X  ILC %X  DXC %.8X\n", id & 0xFFFF, (id >> 16) & 0xF, dxc);
    write_console_line(line);
    std::snprintf(line, sizeof line, "WTO: PSW %.8X %.8X\n", load_be32(old_psw), load_be32(old_psw + 4));
    write_console_line(line);
    const char *register_format = " %.8" PRIX64;
#endif
    // General registers first, then control registers, four to a line, which makes eight lines.
    for (int set = 0; set < 2; set++) {
        const reg_t *registers = set == 0 ? cpu.gr : cpu.cr;
        for (int first = 0; first < 16; first += 4) {
            int used = std::snprintf(line, sizeof line, "WTO: %s%02d-%02d:", set == 0 ? "GR" : "CR", first, first + 3);
            for (int r = first; r < first + 4; r++) {
#if ARCH_LEVEL == 2
                uint64_t value = registers[r];
#else
                // The precision in the format is a minimum width, so the value is cut to 32 bits
                // to keep every column at eight digits.
                uint64_t value = uint32_t(registers[r]);
#endif
                used += std::snprintf(line + used, sizeof line - size_t(used), register_format, value);
            }
            std::strcat(line, "\n");
            write_console_line(line);
        }
    }
    // The code is offset by 0xC0: interruption code 0x11 gives "END: W0D1".
    std::snprintf(line, sizeof line, "END: W%.3X", 0xC0 + (interruption_code & 0xFF));
    append_counts(line, sizeof line);
    write_console_line(line);
}

// Restores registers and PSW from the newest state entry of the linkage stack and removes it.
interpreter_exception_code restore_from_linkage_stack() {
    // The whole entry is copied into image before any register changes, and every failure is
    // reported as an operation exception.
    uint64_t entry;
    if (lstack_unstack(&entry)) return EXC_OPERATION;
    uint8_t image[lstack_entry_size];
    if (fetch_real(entry, lstack_entry_size, image)) return EXC_OPERATION;
    // Control register 15 is moved to eight bytes below the entry; this form replaces its low 32
    // bits and keeps the rest.
    cpu.cr[15] = (cpu.cr[15] & ~reg_t(0xFFFFFFFF)) | reg_t(uint32_t(entry - 8));
#if ARCH_LEVEL == 2
    cpu.cr[15] = entry - 8;
#endif
    for (int r = 0; r < 16; r++) cpu.ar[r] = load_be32(image + lstack_ar_offset + 4 * r);
#if ARCH_LEVEL == 2
    for (int r = 0; r < 16; r++) cpu.gr[r] = load_be64(image + 8 * r);
    uint8_t psw[16];
    // The 16-byte PSW is put together from two places in the entry, the first half at
    // lstack_psw_offset and the instruction address at lstack_address_offset.
    std::memcpy(psw, image + lstack_psw_offset, 8);
    std::memcpy(psw + 8, image + lstack_address_offset, 8);
    if (load_psw(psw)) return EXC_OPERATION;
#else
    for (int r = 0; r < 16; r++) cpu.gr[r] = load_be32(image + 4 * r);
    if (load_psw_short(image + lstack_psw_offset)) return EXC_OPERATION;
#endif
    return EXC_NONE;
}

}  // namespace

interpreter_exception_code put_console_text(addr_t address, uint32_t length, uint32_t flags) {
    uint32_t kind = flags & 0xFF;
    // Kinds 0 to 3 index console_tags and 4 is the untagged form, so larger values must be refused
    // before the table is read.
    if (kind > 4) return EXC_SPECIFICATION;
    // Empty text succeeds without touching storage, so the address is not checked in that case.
    if (length == 0) return EXC_NONE;
    // The limit matches the text buffer and also keeps line within bounds: 5 characters of tag, at
    // most 6 of number, 128 of text, a line feed and the terminator make 141 of 160.
    if (length > 128) length = 128;
    uint8_t text[128];
    if (interpreter_exception_code code = fetch_storage(address, 0, length, text)) return code;
    char line[160];
    size_t used = 0;
    if (kind < 4) {
        used = size_t(
            std::snprintf(line, sizeof line, "%s:%c", console_tags[kind], kind >= 1 && (flags & 0x100) ? '*' : ' '));
        if (kind >= 1 && (flags & 0x200))
            used += size_t(std::snprintf(line + used, sizeof line - used, "%.2u ", flags >> 16));
    }
    size_t prefix = used;
    // A zero byte ends the text early, even when length is larger.
    for (uint32_t i = 0; i < length && text[i]; i++) {
        uint8_t c = abCpEbcdicToAscii[text[i]];
        // No program may forge a line of the console protocol.
        line[used++] = c < 0x20 ? ' ' : char(c);
    }
    line[used] = 0;
    // Kind 4 goes to the debugger alone, with no tag and no line feed, and never reaches the
    // console stream.
    if (kind == 4) {
        dbg_output_line(1, line);
        return EXC_NONE;
    }
    (void)prefix;
    // The debugger copy skips the five-character tag and must be made before the line feed is
    // added. Kind 2 gets no such copy.
    if (kind != 2) dbg_output_line(4, line + 5);
    line[used++] = '\n';
    line[used] = 0;
    write_console_line(line);
    return EXC_NONE;
}

interpreter_exception_code svc_console_line() {
    return put_console_text(service_op.a, low_word(service_op.ra), low_word(service_op.rb));
}

// The low four bits of byte4 choose the sub-code and 0x10 asks for a linkage stack restore,
// allowed only with sub-codes 0 and 1. The restore runs first, so the completion values below are
// read from the restored registers: 0x11 unstacks, then reports an abend.
interpreter_exception_code svc_end() {
    uint32_t sub_code = service_op.byte4 & 0x0F;
    bool restore = service_op.byte4 & 0x10;
    if (sub_code > 3 || (restore && sub_code >= 2)) return EXC_OPERATION;
    if (restore)
        if (interpreter_exception_code code = restore_from_linkage_stack()) return code;
    char line[160];
    switch (sub_code) {
    case 0: {
        // Only the low 12 bits count as the return code, so 0x1004 is reported as 4.
        uint32_t return_code = low_word(15) & 0xFFF;
        run_ctl.ended_normally = 1;
        run_ctl.return_code = return_code;
        if (run_ctl.stop_at_program) {
            std::snprintf(line, sizeof line, "Program ended, return code=%u", return_code);
            dbg_output_line(1, line);
        }
        std::snprintf(line, sizeof line, "END: %u", return_code);
        append_counts(line, sizeof line);
        write_console_line(line);
        return EXC_END_RUN;
    }
    case 1: {
        uint32_t word = low_word(1);
        // A nonzero system code in the middle 12 bits wins over the user code in the low 12:
        // 0x000C4000 gives S0C4. Register 15 supplies a reason only when bit 0x04000000 is set;
        // otherwise the reason is 0.
        char letter = (word & 0x00FFF000) ? 'S' : 'U';
        uint32_t completion = (word & 0x00FFF000) ? (word & 0x00FFF000) >> 12 : word & 0xFFF;
        uint32_t reason = (word & 0x04000000) ? low_word(15) : 0;
        run_ctl.ended_normally = 0;
        run_ctl.return_code = completion;
        if (run_ctl.stop_at_program) {
            std::snprintf(line, sizeof line, "Program abended, code=%c%.3X-%.8X", letter, completion, reason);
            dbg_output_line(1, line);
        }
        std::snprintf(line, sizeof line, "END: %c%.3X-%u", letter, completion, reason);
        append_counts(line, sizeof line);
        write_console_line(line);
        return EXC_END_RUN;
    }
    case 2: {
        run_ctl.ended_normally = 0;
        uint8_t id[4];
        (void)fetch_real(LC_PROGRAM_ID, 4, id);  // low core
        // The mask drops the length code, leaving the interruption code from which the wait code
        // is formed.
        wait_state_report(load_be32(id) & 0xFFFF);
        return EXC_END_RUN;
    }
    default:
        // Only sub-code 3 gets here. The flags saved by parse_command_line become live, and the
        // run goes on because EXC_NONE is returned instead of EXC_END_RUN.
        run_ctl.trace = run_ctl.trace_at_program;
        run_ctl.stop_request = sig_atomic_t(run_ctl.stop_at_program);
        if (run_ctl.stop_at_program) run_ctl.run_state = RUN_STEP;
        itrace_alloc(run_ctl.itrace_size);
        // The sum must be taken before both counters are cleared. With 700 and 300 instructions so
        // far, startup_instructions becomes 1000, and the END line then counts the program's own
        // work from zero.
        run_ctl.startup_instructions = run_ctl.instructions + run_ctl.protected_instructions;
        run_ctl.instructions = 0;
        run_ctl.protected_instructions = 0;
        return EXC_NONE;
    }
}
