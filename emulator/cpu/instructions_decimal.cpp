// The packed-decimal arithmetic instructions AP, SP, ZAP, CP, MP, DP and SRP. The operands are
// fetched into host buffers and checked; the arithmetic is done on 128-bit binary values (ZAP and
// SRP work on the digits themselves); the result is built in a buffer and stored at once, and the
// condition code is set only after the store succeeded.
#include "emulator/cpu/decode.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/packed_decimal.h"
#include "emulator/cpu/storage.h"

namespace {

struct decimal_fields {
    unsigned length1, length2;  // operand lengths in bytes
    unsigned b1, b2;
    addr_t address1, address2;
};

decimal_fields decode_decimal(const decoded_instruction &d) {
    ss_fields f = ss_operands(d);
    return {(f.l >> 4) + 1u, (f.l & 15u) + 1u, f.b1, f.b2, f.address1, f.address2};
}

// Distance from `from` up to `to` within the addressing mode's range.
addr_t distance(addr_t from, addr_t to) { return (to - from) & cpu.psw.address_mask; }

// Overlapping operands are refused unless their rightmost bytes coincide or, when
// `first_may_end_right`, the first operand ends right of the second. Addresses are compared after
// the addressing-mode cut, so operands that wrap at the end of the range are seen to overlap.
bool decimal_operands_overlap(bool first_may_end_right, const decimal_fields &f) {
    addr_t second_offset = distance(f.address1, f.address2), first_offset = distance(f.address2, f.address1);
    uint64_t end1, end2;  // from the start of the operand that begins further left
    if (second_offset < f.length1) {
        end1 = f.length1 - 1;
        end2 = second_offset + f.length2 - 1;
    } else if (first_offset < f.length2) {
        end1 = first_offset + f.length1 - 1;
        end2 = f.length2 - 1;
    } else {
        return false;
    }
    return end1 != end2 && (!first_may_end_right || end1 < end2);
}

interpreter_exception_code fetch_digits(addr_t address, unsigned ar, unsigned length, uint8_t *bytes,
                                        decimal_digits *digits, bool *negative) {
    if (interpreter_exception_code code = fetch_storage(address, ar, length, bytes)) return code;
    return read_packed(bytes, length, digits, negative);
}

interpreter_exception_code fetch_number(addr_t address, unsigned ar, unsigned length, uint8_t *bytes, mp128 *magnitude,
                                        bool *negative) {
    if (interpreter_exception_code code = fetch_storage(address, ar, length, bytes)) return code;
    return packed_to_bin128(bytes, length, magnitude, negative);
}

// The cc of a stored result; on overflow cc 3 and, when the PSW's decimal-overflow mask is on, the
// decimal-overflow exception.
interpreter_exception_code result_cc(uint8_t cc, bool overflow) {
    if (!overflow) {
        cpu.psw.cc = cc;
        return EXC_NONE;
    }
    cpu.psw.cc = 3;
    return (cpu.psw.word0 & PSW_DECIMAL_OVERFLOW_MASK) ? EXC_DECIMAL_OVERFLOW : EXC_NONE;
}

// cc of a signed result: 0 zero, 1 minus, 2 plus.
uint8_t sign_cc(bool zero, bool negative) { return zero ? 0 : negative ? 1 : 2; }

mp128 signed_value(const mp128 &magnitude, bool negative) { return negative ? mp128_neg(magnitude) : magnitude; }

// ---- ADD DECIMAL and SUBTRACT DECIMAL: a zero result is plus.

template <bool Subtract>
interpreter_exception_code decimal_add_sub(const decoded_instruction &d) {
    decimal_fields f = decode_decimal(d);
    if (decimal_operands_overlap(false, f)) return EXC_DATA_GENERAL;
    uint8_t first[16], second[16];
    mp128 a, b;
    bool a_negative, b_negative;
    if (interpreter_exception_code code = fetch_number(f.address1, f.b1, f.length1, first, &a, &a_negative))
        return code;
    if (interpreter_exception_code code = fetch_number(f.address2, f.b2, f.length2, second, &b, &b_negative))
        return code;
    mp128 sum = mp128_add(signed_value(a, a_negative), signed_value(b, b_negative != Subtract));
    bool negative = int32_t(sum.w[0]) < 0;
    mp128 magnitude = signed_value(sum, negative);
    bool zero = digits_zero(magnitude);
    bool overflow = bin128_to_packed(first, f.length1, sign_code(negative), magnitude);
    if (interpreter_exception_code code = store_packed(f.address1, f.b1, f.length1, first)) return code;
    return result_cc(sign_cc(zero, negative), overflow);
}

// ---- COMPARE DECIMAL: a minus zero equals a plus zero.

interpreter_exception_code op_cp(const decoded_instruction &d) {
    decimal_fields f = decode_decimal(d);
    if (decimal_operands_overlap(false, f)) return EXC_DATA_GENERAL;
    uint8_t first[16], second[16];
    decimal_digits a, b;
    bool a_negative, b_negative;
    if (interpreter_exception_code code = fetch_digits(f.address1, f.b1, f.length1, first, &a, &a_negative))
        return code;
    if (interpreter_exception_code code = fetch_digits(f.address2, f.b2, f.length2, second, &b, &b_negative))
        return code;
    int sign_a = digits_zero(a) ? 0 : a_negative ? -1 : 1, sign_b = digits_zero(b) ? 0 : b_negative ? -1 : 1;
    int order = sign_a != sign_b ? sign_a - sign_b : sign_a * mp128_ucmp(a, b);
    cpu.psw.cc = order == 0 ? 0 : order < 0 ? 1 : 2;
    return EXC_NONE;
}

// ---- MULTIPLY DECIMAL: the multiplicand's leftmost bytes, as many as the multiplier has, must be
// zero, so the product always fits. The cc is unchanged.

interpreter_exception_code op_mp(const decoded_instruction &d) {
    decimal_fields f = decode_decimal(d);
    if (f.length2 > 8 || f.length2 >= f.length1) return EXC_SPECIFICATION;
    if (decimal_operands_overlap(false, f)) return EXC_DATA_GENERAL;
    uint8_t first[16], second[16];
    if (interpreter_exception_code code = fetch_storage(f.address1, f.b1, f.length1, first)) return code;
    for (unsigned i = 0; i < f.length2; ++i)
        if (first[i] != 0) return EXC_DATA_GENERAL;
    mp128 a, b;
    bool a_negative, b_negative;
    if (interpreter_exception_code code = packed_to_bin128(first, f.length1, &a, &a_negative)) return code;
    if (interpreter_exception_code code = fetch_number(f.address2, f.b2, f.length2, second, &b, &b_negative))
        return code;
    bin128_to_packed(first, f.length1, sign_code(a_negative != b_negative), mp128_mul(a, b));
    return store_packed(f.address1, f.b1, f.length1, first);
}

// ---- DIVIDE DECIMAL: the quotient in the leftmost bytes (the first operand's length less the
// divisor's), signed by the rule of signs, the remainder in the rightmost bytes with the dividend's
// sign; both keep their signs also when zero. The cc is unchanged.

interpreter_exception_code op_dp(const decoded_instruction &d) {
    decimal_fields f = decode_decimal(d);
    if (f.length2 > 8 || f.length2 >= f.length1) return EXC_SPECIFICATION;
    if (decimal_operands_overlap(false, f)) return EXC_DATA_GENERAL;
    uint8_t first[16], second[16];
    mp128 dividend, divisor;
    bool dividend_negative, divisor_negative;
    if (interpreter_exception_code code =
            fetch_number(f.address1, f.b1, f.length1, first, &dividend, &dividend_negative))
        return code;
    if (interpreter_exception_code code =
            fetch_number(f.address2, f.b2, f.length2, second, &divisor, &divisor_negative))
        return code;
    if (digits_zero(divisor)) return EXC_DECIMAL_DIVIDE;
    mp128 remainder;
    mp128 quotient = mp128_divmod(dividend, divisor, &remainder);
    unsigned quotient_length = f.length1 - f.length2;
    if (bin128_to_packed(first, quotient_length, sign_code(dividend_negative != divisor_negative), quotient))
        return EXC_DECIMAL_DIVIDE;
    bin128_to_packed(first + quotient_length, f.length2, sign_code(dividend_negative), remainder);
    return store_packed(f.address1, f.b1, f.length1, first);
}

// ---- ZERO AND ADD: the second operand's digits into the first operand, without arithmetic. The
// first operand may overlap the second when it ends at or right of the second's end.

interpreter_exception_code op_zap(const decoded_instruction &d) {
    decimal_fields f = decode_decimal(d);
    if (decimal_operands_overlap(true, f)) return EXC_DATA_GENERAL;
    uint8_t bytes[16];
    decimal_digits digits;
    bool negative;
    if (interpreter_exception_code code = fetch_digits(f.address2, f.b2, f.length2, bytes, &digits, &negative))
        return code;
    bool zero = digits_zero(digits);
    negative = negative && !zero;
    bool overflow = write_packed(bytes, f.length1, digits, sign_code(negative));
    if (interpreter_exception_code code = store_packed(f.address1, f.b1, f.length1, bytes)) return code;
    return result_cc(sign_cc(zero, negative), overflow);
}

// ---- SHIFT AND ROUND DECIMAL: byte 1 holds L1 and the rounding digit I3; the shift is the low six
// bits of the second-operand address, 0-31 digits left or 64 minus the value right.

// The digits shifted right by n (1 to 32), the last digit shifted out plus the rounding digit
// rounding up at 10.
decimal_digits shift_right_rounded(const decimal_digits &digits, unsigned n, unsigned rounding) {
    unsigned last_out = mp128_shr(digits, int(4 * (n - 1))).w[3] & 0x0F;
    decimal_digits shifted = mp128_shr(digits, int(4 * n));
    if (last_out + rounding < 10) return shifted;
    return binary_to_digits(mp128_add(digits_to_binary(shifted), mp128_from_u32(1)));
}

interpreter_exception_code op_srp(const decoded_instruction &d) {
    ss_fields f = ss_operands(d);
    unsigned length = (f.l >> 4) + 1u, rounding = f.l & 15u;
    if (rounding > 9) return EXC_DATA_GENERAL;
    uint8_t bytes[16];
    decimal_digits digits;
    bool negative;
    if (interpreter_exception_code code = fetch_digits(f.address1, f.b1, length, bytes, &digits, &negative))
        return code;
    unsigned shift = unsigned(f.address2) & 63;
    bool overflow = false;
    if (shift >= 32) {
        digits = shift_right_rounded(digits, 64 - shift, rounding);
    } else if (shift > 0 && !digits_zero(digits)) {
        overflow = digit_count(digits) + int(shift) > int(2 * length - 1);
        digits = mp128_shl(digits, int(4 * shift));
    }
    bool zero = !overflow && digits_zero(digits);
    negative = negative && !zero;
    write_packed(bytes, length, digits, sign_code(negative));
    if (interpreter_exception_code code = store_packed(f.address1, f.b1, length, bytes)) return code;
    return result_cc(sign_cc(zero, negative), overflow);
}

const instruction_row rows[] = {
    {0xF0, "SRP", LEVELS_ALL, {FMT_SS2, op_srp}},
    {0xF8, "ZAP", LEVELS_ALL, {FMT_SS2, op_zap}},
    {0xF9, "CP", LEVELS_ALL, {FMT_SS2, op_cp}},
    {0xFA, "AP", LEVELS_ALL, {FMT_SS2, decimal_add_sub<false>}},
    {0xFB, "SP", LEVELS_ALL, {FMT_SS2, decimal_add_sub<true>}},
    {0xFC, "MP", LEVELS_ALL, {FMT_SS2, op_mp}},
    {0xFD, "DP", LEVELS_ALL, {FMT_SS2, op_dp}},
};

}  // namespace

extern const instruction_group decimal_instructions{rows};
