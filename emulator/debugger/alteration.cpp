// SET of storage (CHAR, HALF, WORD, DWORD), of registers and of PSW fields.
#include "emulator/debugger/alteration.h"

#include <cinttypes>
#include <string>

#include "emulator/cpu/cpu_state.h"
#include "emulator/debugger/command_input.h"
#include "emulator/debugger/expressions.h"
#include "emulator/debugger/float_registers.h"
#include "emulator/debugger/lexer.h"
#include "emulator/debugger/storage_access.h"
#include "runtime/big_endian.h"
#include "runtime/codepage_tables.h"

namespace {

void fail(const std::string &message) {
    dbg_print_error(message.c_str());
    skip_line();
}

// An address expression from the current token (read in MODE_PLAIN): false after a message, the
// rest of the line skipped. The message is given when the line ends before the expression.
bool read_expression(uint64_t *value, const char *missing) {
    if (at_end_of_line()) {
        fail(missing);
        return false;
    }
    expr_ptr tree = parse_expr();
    if (!tree) return false;
    uint64_t length;
    if (!eval_expr(tree.get(), value, &length)) {
        skip_line();
        return false;
    }
    return true;
}

// Signed and hexadecimal forms of a value in messages.
#if ARCH_LEVEL == 2
std::string too_large(uint64_t value, int bytes) {
    return dbg_format("Value %" PRId64 " (0x%08" PRIX64 ") too large for %d-byte store.", int64_t(value), value, bytes);
}
#else
std::string too_large(uint64_t value, int bytes) {
    return dbg_format("Value %d (0x%08X) too large for %d-byte store.", int32_t(value), uint32_t(value), bytes);
}
#endif

std::string address_text(uint64_t address) {
#if ARCH_LEVEL == 2
    return dbg_format("0x%08" PRIX64, address);
#else
    return dbg_format("0x%08X", uint32_t(address));
#endif
}

}  // namespace

// ---- Storage.

void cmd_set_storage(unsigned size, const char *type) {
    // The value: an integer with an optional sign, or for CHAR a quoted string.
    int t = next_token_in_mode(MODE_PLAIN);
    bool negative = false;
    if (t == TOKEN_MINUS || t == TOKEN_PLUS) {
        negative = t == TOKEN_MINUS;
        if (next_token_in_mode(MODE_PLAIN) != TOKEN_INTEGER)
            return fail(dbg_format("Expected value after '%c' in %s.", negative ? '-' : '+', type));
    } else if (t != TOKEN_INTEGER && !(t == TOKEN_STRING && size == 1)) {
        return fail(dbg_format("Expected value after %s.", type));
    }
    std::string bytes;
    if (t == TOKEN_STRING) {
        for (char c : lex.text) bytes += char(abCpAsciiToEbcdic[static_cast<unsigned char>(c)]);
    } else {
        const uint64_t magnitude = lex.integer;
        const uint64_t value = negative ? uint64_t(0) - magnitude : magnitude;
        // The range of each width: unsigned values up to its top, negative ones down to its
        // bottom. DWORD takes any 64-bit value (and WORD any 32-bit value in the 32-bit builds).
        const uint64_t top = (uint64_t(1) << (8 * size - 1) << 1) - 1;
        const uint64_t bottom = size == 1 ? 0 : uint64_t(1) << (8 * size - 1);
        const bool any = size == 8 || (ARCH_LEVEL != 2 && size == 4);
        if (!any && (negative ? magnitude > bottom : magnitude > top))
            return fail(size == 1 ? std::string("Value too large for 1-byte store.") : too_large(value, int(size)));
        uint8_t image[8];
        store_be64(image, value);
        bytes.assign(reinterpret_cast<const char *>(image) + 8 - size, size);
    }
    next_token_in_mode(MODE_PLAIN);
    uint64_t start;
    if (!read_expression(&start, "syntax error - expected start address not found.")) return;
    uint64_t count = 1;
    if (lex.token == TOKEN_INTEGER) {
        count = lex.integer;
        next_token();
    }
    if (bytes.empty() || count == 0) return;
    // The copies must fit between the start address and the top of the address space.
    const uint64_t mask = cpu.psw.address_mask;
    const uint64_t room = mask - (start & mask) + 1;  // 0: the whole 64-bit space
    if (room != 0 && count > room / bytes.size())
        return fail(dbg_format("Repetition count %" PRIu64 " too large for the storage from address %s.", count,
                               address_text(start & mask).c_str()));
    for (uint64_t i = 0; i < count && !interrupt_key_pressed(); i++) {
        const uint64_t address = (start + i * bytes.size()) & mask;
        if (dbg_store(address, uint32_t(bytes.size()), bytes.data()) != 0)
            return fail("Problems storing to address " + address_text(address));
    }
}

// ---- Registers.

void cmd_set_register() {
    const int kind = lex.token;
    if (kind == TOKEN_FR) return set_float_register();
    const int number = lex.reg;
    const char half = lex.size_letter;
    next_token_in_mode(MODE_PLAIN);
    uint64_t value;
    if (!read_expression(&value, "Expected a register value expression.")) return;
    if (kind == TOKEN_AR) {
        cpu.ar[number] = uint32_t(value);
    } else if (kind == TOKEN_FPC) {
        cpu.fpc = uint32_t(value);
    } else {
        reg_t &target = kind == TOKEN_GR ? cpu.gr[number] : cpu.cr[number];
#if ARCH_LEVEL == 2
        if (half == 'H')
            target = (target & 0x00000000FFFFFFFFu) | (value << 32);
        else if (half == 'L')
            target = (target & 0xFFFFFFFF00000000u) | (value & 0xFFFFFFFFu);
        else
            target = value;
#else
        (void)half;
        target = reg_t(value);
#endif
    }
}

// ---- PSW.

void cmd_set_psw(const char *word) {
    for (int t = next_token(); t != TOKEN_END_OF_LINE; t = lex.token) {
        const int k = t == TOKEN_KEYWORD ? lex.keyword : 0;
        if (k == SUB_ADDRESS) {
            next_token_in_mode(MODE_PLAIN);
            uint64_t value;
            if (!read_expression(&value, "Expected address expression after ADDRESS.")) return;
            cpu.psw.address = addr_t(value & cpu.psw.address_mask);
            continue;
        }
        if (k != SUB_AMODE && k != SUB_CC && k != SUB_MASK)
            return fail(dbg_format("Expected ADDRESS, AMODE, CC or MASK after %s.", word));
        const char *name = k == SUB_AMODE ? "AMODE" : k == SUB_CC ? "CC" : "MASK";
        if (next_token_in_mode(MODE_PLAIN) != TOKEN_INTEGER) return fail(dbg_format("Expected value after %s.", name));
        const uint64_t value = lex.integer;
#if ARCH_LEVEL == 2
        const std::string invalid = dbg_format("Invalid %s value (%" PRId64 ") - ignored.", name, int64_t(value));
#else
        const std::string invalid = dbg_format("Invalid %s value (%d) - ignored.", name, int32_t(value));
#endif
        if (k == SUB_AMODE) {
            // No PSW is left with an address its mode cannot hold.
            if (value == 24 || value == 0) {
                cpu.psw.amode = AMODE_24;
            } else if (value == 31 || value == 1) {
                cpu.psw.amode = AMODE_31;
#if ARCH_LEVEL == 2
            } else if (value == 64) {
                cpu.psw.amode = AMODE_64;
#endif
            } else {
                return fail(invalid);
            }
            cpu.psw.address_mask = amode_address_mask(cpu.psw.amode);
            cpu.psw.address &= cpu.psw.address_mask;
        } else if (k == SUB_CC) {
            if (value > 3) return fail(invalid);
            cpu.psw.cc = uint8_t(value);
        } else {
            if (value > 15) return fail(invalid);
            cpu.psw.word0 = (cpu.psw.word0 & ~PSW_PROGRAM_MASK) | uint32_t(value) << 8;
        }
        next_token();
    }
}
