// The floating-point registers in the debugger. Register images are 8 bytes, big-endian; an
// extended value occupies register n and n + 2. Values become text, and constants images, through
// the floating-point text forms; short and extended BFP values cross through BFP long.
#include "emulator/debugger/float_registers.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/messages.h"
#include "emulator/debugger/command_input.h"
#include "emulator/debugger/displays.h"
#include "emulator/debugger/lexer.h"
#include "emulator/fp/bfp.h"
#include "emulator/fp/fp_text.h"
#include "runtime/big_endian.h"

namespace {

constexpr int LONG_DIGITS = 15;
constexpr int SHORT_DIGITS = 6;

// The bytes of an image in hexadecimal, n of them, with a blank after every `group` bytes.
std::string hex_bytes(const uint8_t *bytes, int n, int group = 0) {
    std::string text;
    for (int i = 0; i < n; i++) {
        if (group && i && i % group == 0) text += ' ';
        text += dbg_format("%02X", bytes[i]);
    }
    return text;
}

void fail(const char *message) {
    dbg_print_error(message);
    skip_line();
}

}  // namespace

void show_fprs(int mode) {
    if (!(cpu.cr[0] & CR0_AFP_REGISTERS)) {
        for (int r = 0; r <= 6; r += 2) {
            std::string line = dbg_format("FR%01d: 0x", r) + hex_bytes(cpu.fpr[r], 8, 4) + "  " +
                               fp_format_hfp_long(cpu.fpr[r], LONG_DIGITS);
            dbg_output_line(mode, line.c_str());
        }
        return;
    }
    show_fpc(mode);
    for (int r : {0, 1, 4, 5, 8, 9, 12, 13}) {
        std::string line = dbg_format("FR%02d: 0x", r) + hex_bytes(cpu.fpr[r], 8, 4) +
                           dbg_format("  FR%02d: 0x", r + 2) + hex_bytes(cpu.fpr[r + 2], 8, 4);
        dbg_output_line(mode, line.c_str());
    }
}

void show_float_register() {
    const int n = lex.reg;
    const char radix = lex.radix_letter, size = lex.size_letter;
    const uint8_t *high = cpu.fpr[n];
    std::string line = dbg_format("FR%d%c%c: ", n, radix, size);
    if (size == 'E')
        line += hex_bytes(high, 4);
    else if (size == 'D')
        line += hex_bytes(high, 8);
    else
        line += hex_bytes(high, 8) + " " + hex_bytes(cpu.fpr[n + 2], 8);
    // The value through a long image: a short one widened, an extended one narrowed (BFP) or
    // taken by its high register (HFP).
    uint8_t image[8] = {};
    const int digits = size == 'E' ? SHORT_DIGITS : LONG_DIGITS;
    if (radix == 'H') {
        std::memcpy(image, high, size == 'E' ? 4 : 8);
        line += std::string("  ") + fp_format_hfp_long(image, digits);
    } else {
        bfp_state state;
        if (size == 'E')
            store_be64(image, bfp_short_to_long(state, load_be32(high)));
        else if (size == 'D')
            std::memcpy(image, high, 8);
        else
            store_be64(image, bfp_ext_to_long(state, bfp_ext{load_be64(high), load_be64(cpu.fpr[n + 2])}));
        line += std::string("  ") + fp_format_bfp_long(image, digits);
    }
    dbg_print(line.c_str());
    next_token();
}

void set_float_register() {
    const int n = lex.reg;
    const char radix = lex.radix_letter, size = lex.size_letter;
    int t = next_token_in_mode(MODE_PLAIN);
    bool negative = false;
    if (t == TOKEN_MINUS || t == TOKEN_PLUS) {
        negative = t == TOKEN_MINUS;
        t = next_token_in_mode(MODE_PLAIN);
    }
    if (t == TOKEN_INTEGER) {
        // An integer is converted like a constant with its decimal digits.
        lex.number_text = std::to_string(lex.integer);
        parse_float_constant();
        t = TOKEN_FLOAT;
    }
    uint8_t *high = cpu.fpr[n];
    if (t == TOKEN_FLOAT) {
        if (radix == 'H' ? lex.hfp_out_of_range : lex.bfp_out_of_range)
            dbg_print_error("warning - floating point constant out of range.");
        if (radix == 'H') {
            std::memcpy(high, lex.hfp, size == 'E' ? 4 : 8);
            if (size == 'L') std::memset(cpu.fpr[n + 2], 0, 8);
        } else {
            bfp_state state;
            const uint64_t value = load_be64(lex.bfp);
            if (size == 'E') {
                store_be32(high, bfp_long_to_short(state, value));
            } else if (size == 'D') {
                std::memcpy(high, lex.bfp, 8);
            } else {
                const bfp_ext extended = bfp_long_to_ext(state, value);
                store_be64(high, extended.high);
                store_be64(cpu.fpr[n + 2], extended.low);
            }
        }
    } else if (t == TOKEN_FR) {
        if (lex.radix_letter != radix) return fail("floating point register copy requires matching radix.");
        if (lex.size_letter != size) return fail("floating point register copy requires matching size.");
        const int m = lex.reg;
        std::memmove(high, cpu.fpr[m], size == 'E' ? 4 : 8);
        if (size == 'L') std::memmove(cpu.fpr[n + 2], cpu.fpr[m + 2], 8);
    } else {
        return fail("Expected a numeric value for floating-point register.");
    }
    if (negative) high[0] |= 0x80;
    next_token();
}

void parse_float_constant() {
    errno = 0;
    std::memcpy(lex.hfp, fp_parse_hfp_long(lex.number_text.c_str()), sizeof lex.hfp);
    const bool host_range = errno == ERANGE;
    errno = 0;
    std::memcpy(lex.bfp, fp_parse_bfp_long(lex.number_text.c_str()), sizeof lex.bfp);
    lex.bfp_out_of_range = errno == ERANGE;
    // HFP magnitudes end below 16 to the 63rd (2 to the 252nd): larger values became the largest.
    lex.hfp_out_of_range = host_range || std::fabs(bfp_long_to_host_double(lex.bfp)) >= std::ldexp(1.0, 252);
}
