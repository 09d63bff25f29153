// The S and SI instructions: storage-immediate operations, the PSW-mask and PSW-load
// instructions, MONITOR CALL, PSW key and address-space control, floating-point control, the
// clocks, facility lists, COMPARE AND FORM CODEWORD and RESUME PROGRAM.
#include <cstring>

#include "emulator/cpu/clock.h"
#include "emulator/cpu/decode.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/interrupts.h"
#include "emulator/cpu/linkage_stack.h"
#include "emulator/cpu/monitor_gate.h"
#include "emulator/cpu/operations.h"
#include "emulator/cpu/register_access.h"
#include "emulator/cpu/storage.h"
#include "runtime/big_endian.h"

namespace {

// Control-register bits, as masks of the low word.
constexpr uint32_t CR0_SSM_SUPPRESSION = 0x40000000;  // CR0 bit 33
// The low word holds bits 32-63 of the control register, so bit 37 is 0x80000000 shifted right by
// 5.
constexpr uint32_t CR0_SECONDARY_SPACE = 0x04000000;  // CR0 bit 37
// The mask is compared with the system-mask byte alone: 0xB8 is 1011 1000, whose ones are bits 0,
// 2, 3 and 4 counted from the left. A mask of 0x07 passes, and 0x87 does not because of bit 0.
constexpr uint32_t SYSTEM_MASK_RESERVED = 0xB8;       // PSW bits 0, 2, 3, 4

#if ARCH_LEVEL == 2
// STFL stores the first four bytes of this list and STFLE all eight, so one table serves both
// instructions.
constexpr uint8_t FACILITY_LIST[8] = {0xE1, 0x00, 0xBE, 0xD3, 0x80, 0x40, 0x00, 0x00};
// LFPC refuses a value with any of these bits on. The mask for the lower levels also includes
// 0x70, so it accepts fewer values.
constexpr uint32_t FPC_RESERVED = 0x0707008C;
#else
constexpr uint8_t FACILITY_LIST[8] = {0x81, 0x00, 0x8A, 0xC2, 0x00, 0x00, 0x00, 0x00};
constexpr uint32_t FPC_RESERVED = 0x070700FC;
#endif

uint32_t cr_low(unsigned r) { return uint32_t(cpu.cr[r]); }
bool afp_registers_off() { return !(cpu.cr[0] & CR0_AFP_REGISTERS); }

// The S-format address used as data: D2 plus bits 32-63 of the base register, 32 bits.
uint32_t address_value(const decoded_instruction &d) { return uint32_t(d.d1) + (d.b1 ? low_word(d.b1) : 0u); }

// ---- Storage-immediate

// Each has an in-line part (run_fast) for a byte that the storage fast path serves; the rest
// goes through the guarded routines (run_guarded).
template <typename Op>
struct storage_immediate {
    // Tries the in-line part alone and hands EXC_SLOW_PATH back to the caller. That code is a
    // request to take the other route, not a program exception.
    template <instruction_format F>
    [[gnu::always_inline]] static interpreter_exception_code run_fast(const decoded_instruction &d) {
        return Op::in_line(operands<F>(d));
    }
    template <instruction_format F>
    static interpreter_exception_code run(const decoded_instruction &d) {
        const si_fields f = operands<F>(d);
        // Op::in_line must leave storage and the cc untouched when it returns EXC_SLOW_PATH,
        // because Op::guarded then performs the whole operation again from the start. Any other
        // result is final.
        const interpreter_exception_code code = Op::in_line(f);
        return code == EXC_SLOW_PATH ? Op::guarded(f) : code;
    }
};

struct mvi {
    static interpreter_exception_code in_line(const si_fields &f) {
        return store_fast(f.address, uint8_t(f.i2)) ? EXC_NONE : EXC_SLOW_PATH;
    }
    // Kept out of line so that the body inlined through run_fast stays small. This route passes
    // the base register along with the address and returns the exception code of the store.
    [[gnu::noinline]] static interpreter_exception_code guarded(const si_fields &f) {
        return store_byte(f.address, f.b1, f.i2);
    }
};
using op_mvi = storage_immediate<mvi>;

// CLI and TM: the byte is fetched and the cc set from it.
template <void (*Use)(uint8_t, const si_fields &)>
struct fetch_immediate {
    static interpreter_exception_code in_line(const si_fields &f) {
        uint8_t byte;
        if (!fetch_fast(f.address, &byte)) return EXC_SLOW_PATH;
        // Use runs only after the byte has been obtained, on this route and in guarded, so a
        // failed fetch leaves the cc as it was.
        Use(byte, f);
        return EXC_NONE;
    }
    [[gnu::noinline]] static interpreter_exception_code guarded(const si_fields &f) {
        uint8_t byte;
        if (interpreter_exception_code code = fetch_byte(f.address, f.b1, &byte)) return code;
        Use(byte, f);
        return EXC_NONE;
    }
};

// Both sides are uint8_t, so the comparison is unsigned, with the storage byte as the first
// operand: 0x80 compares higher than 0x7F.
void compare_immediate(uint8_t byte, const si_fields &f) { set_compare_cc(byte, uint8_t(f.i2)); }
void test_under_mask(uint8_t byte, const si_fields &f) {
    uint8_t selected = byte & f.i2;
    // The cc is 0 if the selected bits are all zeros, 3 if all ones and 1 if mixed. For byte 0x5A,
    // mask 0x0F selects 0x0A and gives 1, while mask 0x42 selects 0x42 and gives 3. The zero test
    // comes first, so a mask of 0 gives 0, not 3.
    cpu.psw.cc = selected == 0 ? 0 : selected == f.i2 ? 3 : 1;
}
using op_cli = storage_immediate<fetch_immediate<compare_immediate>>;
using op_tm = storage_immediate<fetch_immediate<test_under_mask>>;

// NI, OI, XI: the cc is set once the result is stored.
template <uint8_t (*Combine)(uint8_t, uint8_t)>
struct combine_immediate {
    static interpreter_exception_code in_line(const si_fields &f) {
        uint8_t byte;
        if (!fetch_fast(f.address, &byte)) return EXC_SLOW_PATH;
        byte = Combine(byte, uint8_t(f.i2));
        if (!store_fast(f.address, byte)) return EXC_SLOW_PATH;  // nothing stored yet: all again
        cpu.psw.cc = byte != 0;
        return EXC_NONE;
    }
    // Takes the same steps as in_line through the routines that report exceptions. Fetch and store
    // can each fail, and in both cases the cc keeps its old value. NI with 0x0F on a byte of 0xF0
    // stores 0 and sets cc 0; a nonzero result sets cc 1.
    [[gnu::noinline]] static interpreter_exception_code guarded(const si_fields &f) {
        uint8_t byte;
        if (interpreter_exception_code code = fetch_byte(f.address, f.b1, &byte)) return code;
        byte = Combine(byte, uint8_t(f.i2));
        if (interpreter_exception_code code = store_byte(f.address, f.b1, byte)) return code;
        cpu.psw.cc = byte != 0;
        return EXC_NONE;
    }
};
// Combine is a template argument, so the operation is fixed at compile time and AND, OR and XOR
// need no run-time selection.
template <uint8_t (*Combine)(uint8_t, uint8_t)>
using op_storage_immediate = storage_immediate<combine_immediate<Combine>>;

// The old byte is fetched before 0xFF replaces it, and the cc is its leftmost bit: 0x80 gives 1
// and 0x7F gives 0. The byte is stored even if it was 0xFF already, and a failed store leaves the
// cc unchanged.
interpreter_exception_code op_ts(const decoded_instruction &d) {
    si_fields f = si_operands(d);
    uint8_t byte;
    if (interpreter_exception_code code = fetch_byte(f.address, f.b1, &byte)) return code;
    if (interpreter_exception_code code = store_byte(f.address, f.b1, 0xFF)) return code;
    cpu.psw.cc = byte >> 7;
    return EXC_NONE;
}

// ---- PSW mask, PSW load

void set_system_mask(uint8_t mask) { cpu.psw.word0 = (cpu.psw.word0 & 0x00FFFFFFu) | (uint32_t(mask) << 24); }
uint8_t system_mask() { return uint8_t(cpu.psw.word0 >> 24); }

interpreter_exception_code op_ssm(const decoded_instruction &d) {
    si_fields f = si_operands(d);
    // Privilege is tested before the suppression bit, so a problem-state program gets the
    // privileged-operation exception whatever CR0 holds.
    if (problem_state()) return EXC_PRIVILEGED_OPERATION;
    if (cr_low(0) & CR0_SSM_SUPPRESSION) return EXC_SPECIAL_OPERATION;
    uint8_t mask;
    if (interpreter_exception_code code = fetch_byte(f.address, f.b1, &mask)) return code;
    set_system_mask(mask);
    // The new mask is already in the PSW when its reserved bits are tested, so the specification
    // exception is reported with that mask in force.
    return (mask & SYSTEM_MASK_RESERVED) ? EXC_SPECIFICATION : EXC_NONE;
}

// STOSM when Or is true, STNSM when false. The old mask must reach storage before the PSW changes,
// both to save the right value and to leave the PSW alone if the store fails.
template <bool Or>
interpreter_exception_code store_then_change_mask(const decoded_instruction &d) {
    si_fields f = si_operands(d);
    if (problem_state()) return EXC_PRIVILEGED_OPERATION;
    if (interpreter_exception_code code = store_byte(f.address, f.b1, system_mask())) return code;
    uint8_t mask = Or ? uint8_t(system_mask() | f.i2) : uint8_t(system_mask() & f.i2);
    set_system_mask(mask);
    // Only the OR form can turn a reserved bit on, so only it is tested: 0x07 OR 0x80 gives 0x87
    // and a specification exception. ANDing can do no more than clear bits.
    return (Or && (mask & SYSTEM_MASK_RESERVED)) ? EXC_SPECIFICATION : EXC_NONE;
}

// LPSW (an 8-byte PSW) and LPSWE (16 bytes); the SI and S formats place B2 and D2 alike.
template <unsigned Length>
interpreter_exception_code load_psw_from_storage(const decoded_instruction &d) {
    s_fields f = s_operands(d);
    if (problem_state()) return EXC_PRIVILEGED_OPERATION;
    // Doubleword alignment is required for both lengths; the 16-byte PSW needs no stricter
    // boundary.
    if (f.address & 7) return EXC_SPECIFICATION;
    uint8_t psw[Length];
    // The whole PSW is read into a buffer first, so an access exception leaves the current PSW in
    // place.
    if (interpreter_exception_code code = fetch_storage(f.address, f.b2, Length, psw)) return code;
    return Length == 8 ? load_psw_short(psw) : load_psw(psw);
}

// ---- MONITOR CALL with the supervisor-entry gate

interpreter_exception_code op_mc(const decoded_instruction &d) {
    si_fields f = si_operands(d);
    unsigned monitor_class = f.i2;
    // Classes above 15 are refused first, so the shift that builds the CR8 mask further down stays
    // within 16 bits.
    if (monitor_class > 15) return EXC_SPECIFICATION;
    // The gate needs both its class and its value in the low word of register 0. Without the
    // value, the same class is handled as an ordinary monitor call.
    if (monitor_class == MONITOR_GATE_CLASS && low_word(0) == MONITOR_GATE_VALUE) {
        if (cpu.psw.asc == 2 || cpu.psw.asc == 3) return EXC_SPECIAL_OPERATION;
        if (f.address != 0) {
            // The state entry is pushed before the PSW is altered here, so a failed push returns
            // with address, key and state as they were.
            if (interpreter_exception_code code = lstack_push_state(lstack_type_call, 0, 0, 0)) return code;
            cpu.psw.address = f.address & cpu.psw.address_mask;
        } else {
            // A zero operand address means no branch: nothing is pushed, execution goes on at the
            // next instruction and cc 3 marks this case.
            cpu.psw.cc = 3;
        }
        // Both gate paths end here, in primary-space mode with key 0 and supervisor state. The
        // address-space control is kept in psw.asc as well as in word0, so both are cleared.
        cpu.psw.asc = 0;
        cpu.psw.word0 &= ~(PSW_KEY_MASK | PSW_PROBLEM_STATE | PSW_ASC_MASK);
        return EXC_NONE;
    }
    // CR8 holds one mask bit per class, class 0 leftmost in the halfword: class 3 tests 0x1000 and
    // class 15 tests 0x0001. If the bit is off, the instruction does nothing.
    if (!(cr_low(8) & (0x8000u >> monitor_class))) return EXC_NONE;
    // The class is stored as a big-endian halfword with a zero high byte. It and the monitor code,
    // which is the operand address, must be in low storage before the monitor event is reported.
    uint8_t code_bytes[2] = {0, uint8_t(monitor_class)};
    store_low_core(148, 2, code_bytes);
#if ARCH_LEVEL == 2
    uint8_t monitor_code[8];
    store_be64(monitor_code, f.address & cpu.psw.address_mask);
    store_low_core(176, 8, monitor_code);
#else
    uint8_t monitor_code[4];
    store_be32(monitor_code, uint32_t(f.address & cpu.psw.address_mask));
    store_low_core(156, 4, monitor_code);
#endif
    return EXC_MONITOR_EVENT;
}

// ---- PSW key and address-space control

interpreter_exception_code op_ipk(const decoded_instruction &) {
    // A problem-state program may read the key only if the extraction-authority bit in CR0 is on;
    // supervisor state needs no such bit.
    if (problem_state() && !(cr_low(0) & CR0_EXTRACTION_AUTHORITY)) return EXC_PRIVILEGED_OPERATION;
    uint32_t key = (cpu.psw.word0 & PSW_KEY_MASK) >> 20;
    // The key goes into the left half of register 2's low byte and the right half becomes zero;
    // the other bytes are kept. Key 8 gives 0x80, the form in which op_spka takes a key.
    set_low_word(2, (low_word(2) & 0xFFFFFF00u) | (key << 4));
    return EXC_NONE;
}

interpreter_exception_code op_spka(const decoded_instruction &d) {
    // The operand address is itself the data and no storage is read: address 0x80 gives key 8.
    uint32_t key = (address_value(d) >> 4) & 15;
    // In problem state CR3 must permit the key, with key 0 at the leftmost bit of the low word;
    // key 8 tests 0x00800000.
    if (problem_state() && !(cr_low(3) & (0x80000000u >> key))) return EXC_PRIVILEGED_OPERATION;
    cpu.psw.word0 = (cpu.psw.word0 & ~PSW_KEY_MASK) | (key << 20);
    return EXC_NONE;
}

// SAC and SACF.
interpreter_exception_code op_sac(const decoded_instruction &d) {
    if (!(cr_low(0) & CR0_SECONDARY_SPACE)) return EXC_SPECIAL_OPERATION;
    // Only these four bits of the address select the mode. The codes do not match the asc
    // numbering: 0x100 is secondary, asc 2, and 0x200 is access-register mode, asc 1. Any code
    // from 0x400 up is a specification exception.
    switch (address_value(d) & 0xF00) {
    case 0x000: set_address_space_control(0); return EXC_NONE;
    case 0x100: set_address_space_control(2); return EXC_NONE;
    case 0x200:
        if (ARCH_LEVEL == 0) return EXC_SPECIAL_OPERATION;
        set_address_space_control(1);
        return EXC_NONE;
    case 0x300:
        // Home-space mode is the only one of the four that needs supervisor state.
        if (problem_state()) return EXC_PRIVILEGED_OPERATION;
        set_address_space_control(3);
        return EXC_NONE;
    default: return EXC_SPECIFICATION;
    }
}

// ---- Floating-point control

interpreter_exception_code op_lfpc(const decoded_instruction &d) {
    s_fields f = s_operands(d);
    if (afp_registers_off()) return EXC_DATA_BFP_INSTRUCTION;
    uint32_t value;
    if (interpreter_exception_code code = fetch_fullword(f.address, f.b2, &value)) return code;
    // Tested before the assignment, so a refused value leaves the floating-point control register
    // unchanged.
    if (value & FPC_RESERVED) return EXC_SPECIFICATION;
    cpu.fpc = value;
    return EXC_NONE;
}

interpreter_exception_code op_stfpc(const decoded_instruction &d) {
    s_fields f = s_operands(d);
    if (afp_registers_off()) return EXC_DATA_BFP_INSTRUCTION;
    return store_fullword(f.address, f.b2, cpu.fpc);
}

interpreter_exception_code op_srnm(const decoded_instruction &d) {
    if (afp_registers_off()) return EXC_DATA_BFP_INSTRUCTION;
    // Only the two rightmost bits of the address count, and only the two rightmost bits of the
    // register change: an address of 6 sets them to 2.
    cpu.fpc = (cpu.fpc & ~3u) | (address_value(d) & 3);
    return EXC_NONE;
}

// ---- Clocks

template <int Mode>
interpreter_exception_code op_stck(const decoded_instruction &d) {
    s_fields f = s_operands(d);
    return store_clock(f.address, f.b2, Mode);
}

// STCKE: a zero epoch byte, the TOD clock, then zeros to 16 bytes.
interpreter_exception_code op_stcke(const decoded_instruction &d) {
    s_fields f = s_operands(d);
    // The field is cleared before the clock is stored, since the reverse order would erase the
    // clock. Starting one byte in leaves byte 0 as the zero epoch byte.
    if (interpreter_exception_code code = zero_storage(f.address, f.b2, 16)) return code;
    return store_clock(f.address + 1, f.b2, 0);
}

interpreter_exception_code op_stckc(const decoded_instruction &d) {
    s_fields f = s_operands(d);
    if (problem_state()) return EXC_PRIVILEGED_OPERATION;
    if (f.address & 7) return EXC_SPECIFICATION;
    return store_doubleword(f.address, f.b2, cpu.clock_comparator);
}

interpreter_exception_code op_sckc(const decoded_instruction &d) {
    s_fields f = s_operands(d);
    if (problem_state()) return EXC_PRIVILEGED_OPERATION;
    if (f.address & 7) return EXC_SPECIFICATION;
    uint8_t value[8];
    // The comparator is set only after all eight bytes have been fetched, so an access exception
    // leaves the old setting active.
    if (interpreter_exception_code code = fetch_storage(f.address, f.b2, 8, value)) return code;
    set_clock_comparator(value);
    return EXC_NONE;
}

// ---- Facility lists

interpreter_exception_code op_stfl(const decoded_instruction &) {
    if (problem_state()) return EXC_PRIVILEGED_OPERATION;
    // The list goes to a fixed low-storage location, so the operand address is not used.
    store_low_core(LC_FACILITY_LIST, 4, FACILITY_LIST);
    return EXC_NONE;
}

interpreter_exception_code op_stfle(const decoded_instruction &d) {
    s_fields f = s_operands(d);
    if (f.address & 7) return EXC_SPECIFICATION;
    // The low byte of register 0 reports the number of available doublewords minus one. The list
    // is a single doubleword, hence 0.
    set_low_word(0, low_word(0) & 0xFFFFFF00u);
    if (interpreter_exception_code code = store_storage(f.address, f.b2, 8, FACILITY_LIST)) return code;
    cpu.psw.cc = 0;
    return EXC_NONE;
}

// ---- COMPARE AND FORM CODEWORD

uint64_t unit_value(const uint8_t *bytes, unsigned unit) {
    // Builds a big-endian unsigned number, so comparing two results orders the units as a
    // byte-by-byte comparison would: bytes 01 02 give 0x0102. Six bytes need 48 bits and fit
    // easily.
    uint64_t v = 0;
    for (unsigned i = 0; i < unit; ++i) v = (v << 8) | bytes[i];
    return v;
}

// Swaps the two operand addresses. Outside 64-bit mode only the low words move, and the high
// halves of both registers are preserved.
void exchange_registers_1_and_3(bool whole) {
    if (whole) {
        reg_t t = cpu.gr[1];
        cpu.gr[1] = cpu.gr[3];
        cpu.gr[3] = t;
    } else {
        uint32_t t = low_word(1);
        set_low_word(1, low_word(3));
        set_low_word(3, t);
    }
}

interpreter_exception_code op_cfc(const decoded_instruction &d) {
    uint32_t sum = address_value(d);
    // One address carries two values: the even part is the highest index to compare, and the
    // lowest bit is the operand control. An address of 9 gives limit 8 with the control on.
    uint32_t limit = sum & 0x7FFE;
    bool operand_control = sum & 1;
    if ((cpu.gr[1] | cpu.gr[2] | cpu.gr[3]) & 1) return EXC_SPECIFICATION;
    bool wide = in_64bit_mode();
    unsigned unit = wide ? 6 : 2;
    for (;;) {
        uint32_t index = low_word(2) & 0xFFFF;
        // Passing the limit means that no unit differed. Register 2 then receives the address in
        // register 3 with its leftmost bit turned on, and the cc is 0.
        if (index > limit) {
            cpu.psw.cc = 0;
            if (wide)
                set_register(2, uint64_t(cpu.gr[3]) | 0x8000000000000000ull);
            else
                set_low_word(2, low_word(3) | 0x80000000u);
            return EXC_NONE;
        }
        uint8_t a[6], b[6];
        // Both units are fetched before the index moves, so an access exception leaves register 2
        // pointing at the unit that failed. Both fetches name register 1 as the base, including
        // the one addressed by register 3.
        if (interpreter_exception_code code = fetch_storage(cpu.gr[1] + index, 1, unit, a)) return code;
        if (interpreter_exception_code code = fetch_storage(cpu.gr[3] + index, 1, unit, b)) return code;
        // Progress is kept in register 2 itself. The index was at most 0x7FFE, so adding 6 gives
        // at most 0x8004, which still fits in 16 bits; equal units therefore end at the limit test
        // and cannot loop forever.
        set_low_word(2, low_word(2) + unit);
        uint64_t va = unit_value(a, unit), vb = unit_value(b, unit);
        if (va == vb) continue;
        uint64_t all = (uint64_t(1) << (8 * unit)) - 1, value;
        bool exchange;
        // With the control on, the smaller unit is the value; with it off, the complement of the
        // larger. For 3 and 5 in two-byte units, control on gives value 0x0003, an exchange and cc
        // 2. Control off gives 0xFFFA, no exchange and cc 1.
        if (operand_control) {
            exchange = va < vb;
            value = va < vb ? va : vb;
            cpu.psw.cc = va < vb ? 2 : 1;
        } else {
            exchange = va > vb;
            value = (va < vb ? ~vb : ~va) & all;
            cpu.psw.cc = va < vb ? 1 : 2;
        }
        if (exchange) exchange_registers_1_and_3(wide);
        // The codeword puts the advanced index in its leftmost 16 bits and the value below it. A
        // difference at index 0 with value 0xFFFA gives 0x0002FFFA, or in 64-bit mode a 48-bit
        // value under the same 16-bit index.
        uint32_t updated = low_word(2) & 0xFFFF;
        if (wide)
            set_register(2, (uint64_t(updated) << 48) | value);
        else
            set_low_word(2, (updated << 16) | uint32_t(value));
        return EXC_NONE;
    }
}

// ---- RESUME PROGRAM: the parameter list lies at the second-operand address; registers B2 are
// loaded from it, and the PSW field gives the address, mode, program mask, cc and address-space
// control.

interpreter_exception_code op_rp(const decoded_instruction &d) {
    s_fields f = s_operands(d);
    addr_t list = f.address;
    uint8_t header[10];
    if (interpreter_exception_code code = fetch_storage(list, 0, 8, header)) return code;
    uint16_t flags = load_be16(header);
    // Only the three low flag bits are defined: 4 selects a 16-byte PSW, 2 a 64-bit register, and
    // 1 together with 2 places the register's halves separately. The next three halfwords are
    // offsets from the start of the list to the PSW, access register and general register.
    if (flags >= 8) return EXC_SPECIFICATION;
    uint16_t high_offset = 0;
    // The fourth offset exists only when both halves lie apart, so bytes 8 and 9 of the list are
    // not touched otherwise.
    if ((flags & 3) == 3) {
        if (interpreter_exception_code code = fetch_storage(list + 8, 0, 2, header + 8)) return code;
        high_offset = load_be16(header + 8);
    }
    uint8_t psw[16], ar[4], gr[8];
    bool long_psw = flags & 4;
    if (interpreter_exception_code code = fetch_storage(list + load_be16(header + 2), 0, long_psw ? 16 : 8, psw))
        return code;
    if (interpreter_exception_code code = fetch_storage(list + load_be16(header + 4), 0, 4, ar)) return code;
    bool wide_register = flags & 2;
    uint32_t gr_high = 0, gr_low;
    // Flag value 2 reads eight adjacent bytes. Values 0 and 1 read just the low word, and 3 reads
    // the low word and then the high word through high_offset. The buffer can be reused because
    // gr_low has been extracted by then.
    if (wide_register && !(flags & 1)) {
        if (interpreter_exception_code code = fetch_storage(list + load_be16(header + 6), 0, 8, gr)) return code;
        gr_high = load_be32(gr);
        gr_low = load_be32(gr + 4);
    } else {
        if (interpreter_exception_code code = fetch_storage(list + load_be16(header + 6), 0, 4, gr)) return code;
        gr_low = load_be32(gr);
        if (wide_register) {
            if (interpreter_exception_code code = fetch_storage(list + high_offset, 0, 4, gr)) return code;
            gr_high = load_be32(gr);
        }
    }

    uint32_t word0 = load_be32(psw), word1 = load_be32(psw + 4);
    // In the short form word1 holds the mode bit and a 31-bit address: 0x80001000 means 31-bit
    // mode at 0x1000. The long form takes the address from its second doubleword and has the
    // 64-bit mode bit in word0.
    bool basic = word1 & 0x80000000u, extended;
    uint64_t address;
    if (long_psw) {
        extended = word0 & 1;
        address = load_be64(psw + 8);
    } else {
        extended = false;
        address = word1 & 0x7FFFFFFFu;
    }
    // The address must be even and fit the mode: at most 0x7FFFFFFF in 31-bit and 0xFFFFFF in
    // 24-bit mode. The 64-bit mode bit is valid only together with the 31-bit one, and only at
    // level 2.
    if ((address & 1) || (extended && !basic)) return EXC_SPECIFICATION;
    if (!extended && address > 0x7FFFFFFF) return EXC_SPECIFICATION;
    if (!extended && !basic && address > 0xFFFFFF) return EXC_SPECIFICATION;
    if (ARCH_LEVEL != 2 && extended) return EXC_SPECIFICATION;

    // Every fetch and check is done by now, so an exception above leaves PSW and registers
    // unchanged. Of word0 only the program mask, cc and address-space control are used; the system
    // mask, key and problem-state bit are not taken from the list.
    cpu.psw.word0 = (cpu.psw.word0 & ~PSW_PROGRAM_MASK) | (word0 & PSW_PROGRAM_MASK);
    cpu.psw.cc = uint8_t((word0 >> 12) & 3);
    set_address_space_control(uint8_t((word0 >> 14) & 3));
    // The mode is set before address_mask is read, so that the new address is cut to the new mode
    // and not to the old one.
    set_addressing_mode(extended ? AMODE_64 : basic ? AMODE_31 : AMODE_24);
    cpu.psw.address = addr_t(address) & cpu.psw.address_mask;
    cpu.ar[f.b2] = load_be32(ar);
    set_low_word(f.b2, gr_low);
    // Without flag 2 the high half of the register keeps its contents.
    if (wide_register) set_high_word(f.b2, gr_high);
    return EXC_NONE;
}

// A row whose handler changes more of the PSW than the cc carries ENDS_BLOCK, as does SCKC; a new
// handler of that kind needs it too. SI and SIY rows share one body and differ only in the format
// that decodes the operand. SAC and SACF share op_sac outright.
const instruction_row rows[] = {
    {0x80, "SSM", LEVELS_ALL, {FMT_SI, op_ssm}, ENDS_BLOCK},
    {0x82, "LPSW", LEVELS_ALL, {FMT_SI, load_psw_from_storage<8>}, ENDS_BLOCK},
    {0x91, "TM", LEVELS_ALL, body<FMT_SI, op_tm>},
    {0x92, "MVI", LEVELS_ALL, body<FMT_SI, op_mvi>},
    {0x93, "TS", LEVELS_ALL, {FMT_SI, op_ts}},
    {0x94, "NI", LEVELS_ALL, body<FMT_SI, op_storage_immediate<combine<bit_op::and_op, uint8_t>>>},
    {0x95, "CLI", LEVELS_ALL, body<FMT_SI, op_cli>},
    {0x96, "OI", LEVELS_ALL, body<FMT_SI, op_storage_immediate<combine<bit_op::or_op, uint8_t>>>},
    {0x97, "XI", LEVELS_ALL, body<FMT_SI, op_storage_immediate<combine<bit_op::xor_op, uint8_t>>>},
    {0xAC, "STNSM", LEVELS_ALL, {FMT_SI, store_then_change_mask<false>}, ENDS_BLOCK},
    {0xAD, "STOSM", LEVELS_ALL, {FMT_SI, store_then_change_mask<true>}, ENDS_BLOCK},
    {0xAF, "MC", LEVELS_ALL, {FMT_SI, op_mc}, ENDS_BLOCK},
    {0xEB51, "TMY", LEVEL_2, body<FMT_SIY, op_tm>},
    {0xEB52, "MVIY", LEVEL_2, body<FMT_SIY, op_mvi>},
    {0xEB54, "NIY", LEVEL_2, body<FMT_SIY, op_storage_immediate<combine<bit_op::and_op, uint8_t>>>},
    {0xEB55, "CLIY", LEVEL_2, body<FMT_SIY, op_cli>},
    {0xEB56, "OIY", LEVEL_2, body<FMT_SIY, op_storage_immediate<combine<bit_op::or_op, uint8_t>>>},
    {0xEB57, "XIY", LEVEL_2, body<FMT_SIY, op_storage_immediate<combine<bit_op::xor_op, uint8_t>>>},
    {0xB205, "STCK", LEVELS_ALL, {FMT_SI, op_stck<0>}},
    {0xB206, "SCKC", LEVELS_ALL, {FMT_SI, op_sckc}, ENDS_BLOCK},
    {0xB207, "STCKC", LEVELS_ALL, {FMT_SI, op_stckc}},
    {0xB20A, "SPKA", LEVELS_ALL, {FMT_SI, op_spka}, ENDS_BLOCK},
    {0xB20B, "IPK", LEVELS_ALL, {FMT_SI, op_ipk}},
    {0xB219, "SAC", LEVELS_ALL, {FMT_SI, op_sac}, ENDS_BLOCK},
    {0xB21A, "CFC", LEVELS_ALL, {FMT_SI, op_cfc}},
    {0xB277, "RP", LEVELS_ALL, {FMT_SI, op_rp}, ENDS_BLOCK},
    {0xB278, "STCKE", LEVELS_ALL, {FMT_SI, op_stcke}},
    {0xB279, "SACF", LEVELS_ALL, {FMT_SI, op_sac}, ENDS_BLOCK},
    {0xB27C, "STCKF", LEVELS_ALL, {FMT_SI, op_stck<1>}},
    {0xB299, "SRNM", LEVELS_ALL, {FMT_SI, op_srnm}},
    {0xB29C, "STFPC", LEVELS_ALL, {FMT_SI, op_stfpc}},
    {0xB29D, "LFPC", LEVELS_ALL, {FMT_SI, op_lfpc}},
    {0xB2B0, "STFLE", LEVELS_ALL, {FMT_SI, op_stfle}},
    {0xB2B1, "STFL", LEVELS_ALL, {FMT_SI, op_stfl}},
    {0xB2B2, "LPSWE", LEVEL_2, {FMT_SI, load_psw_from_storage<16>}, ENDS_BLOCK},
};

}  // namespace

// Declared extern because a const at namespace scope would otherwise be local to this translation
// unit.
extern const instruction_group si_instructions{rows};
