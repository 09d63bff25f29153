// The operations of the instructions whose first operand is a general register, each written once
// for every format and width: loads, signed and logical add and subtract (with carry and borrow),
// compares, AND, OR and EXCLUSIVE OR, multiply and divide, load address and the branches.
//
// An operation takes R1's number and the second operand, which its parameter type has already
// extended (signed or zero) to the width of Part, the part of R1 that it works on (gr_low,
// gr_whole, gr_high, gr_halfword<H>, gr_low_byte of register_access.h). It changes registers and
// the cc, and returns the exception code. storage_operands.h puts operations and operands together.
#pragma once

#include <cstdint>
#include <type_traits>

#include "emulator/cpu/fixed_point.h"
#include "emulator/cpu/register_access.h"

template <typename Part>
using part_t = typename Part::type;
template <typename Part>
using signed_part_t = std::make_signed_t<part_t<Part>>;

template <typename T>
constexpr T byte_reversed(T value) {
    if constexpr (sizeof(T) == 2)
        return T(__builtin_bswap16(value));
    else if constexpr (sizeof(T) == 4)
        return T(__builtin_bswap32(value));
    else
        return T(__builtin_bswap64(value));
}

// Comparison: cc 0 equal, 1 first operand low, 2 first operand high.
template <typename T>
inline void set_compare_cc(T first, T second) {
    cpu.psw.cc = first == second ? 0 : first < second ? 1 : 2;
}

// The second operand of the branch and load-address instructions: an address formed by the
// decoder, or held in a register and read only when used, so that each instruction reads it
// before or after changing R1 as the architecture says. Register 0 names no address.
struct operand_address {
    int r;  // register that holds the address; 0: none; -1: `formed`
    addr_t formed;
    bool present() const { return r != 0; }
    addr_t value() const { return r > 0 ? addr_t(general_registers[r]) : formed; }
};

// ---- Loads

template <typename Part>
interpreter_exception_code load(unsigned r1, part_t<Part> value) {
    Part::set(r1, value);
    return EXC_NONE;
}

// LOAD LOGICAL IMMEDIATE: the rest of the register becomes zero.
template <typename Part>
interpreter_exception_code load_logical(unsigned r1, part_t<Part> value) {
    general_registers[r1] = 0;
    Part::set(r1, value);
    return EXC_NONE;
}

// LLGT, LLGTR: bits 33-63 of the operand, bits 0-32 zero.
inline interpreter_exception_code load_31_bits(unsigned r1, uint32_t value) {
    set_register(r1, value & 0x7FFFFFFFu);
    return EXC_NONE;
}

template <typename Part>
interpreter_exception_code load_reversed(unsigned r1, part_t<Part> value) {
    Part::set(r1, byte_reversed(value));
    return EXC_NONE;
}

template <typename Part>
interpreter_exception_code load_and_test(unsigned r1, signed_part_t<Part> value) {
    Part::set(r1, part_t<Part>(value));
    cpu.psw.cc = signed_result_cc(value);
    return EXC_NONE;
}

// ---- Signed add and subtract: the fixed-point routine of the part's width sets the cc and
// reports an overflow; the wrapped result is stored either way.

template <typename Part, auto Routine32, auto Routine64>
interpreter_exception_code signed_result(unsigned r1, signed_part_t<Part> a, signed_part_t<Part> b) {
    interpreter_exception_code code;
    if constexpr (sizeof(part_t<Part>) == 4) {
        int32_t result;
        code = Routine32(&result, a, b);
        Part::set(r1, uint32_t(result));
    } else {
        uint64_t result;
        code = Routine64(&result, a, b);
        Part::set(r1, result);
    }
    return code;
}

template <typename Part, auto Routine32, auto Routine64>
interpreter_exception_code signed_arithmetic(unsigned r1, signed_part_t<Part> value) {
    return signed_result<Part, Routine32, Routine64>(r1, signed_part_t<Part>(Part::get(r1)), value);
}

template <typename Part>
inline constexpr auto add = signed_arithmetic<Part, add_signed_32, add_signed_64>;
template <typename Part>
inline constexpr auto subtract = signed_arithmetic<Part, subtract_signed_32, subtract_signed_64>;

// LOAD COMPLEMENT is 0 - operand through the subtract routine: the maximum negative number
// overflows. LOAD POSITIVE complements negative numbers only.
template <typename Part>
interpreter_exception_code load_complement(unsigned r1, signed_part_t<Part> value) {
    return signed_result<Part, subtract_signed_32, subtract_signed_64>(r1, 0, value);
}

template <typename Part>
interpreter_exception_code load_positive(unsigned r1, signed_part_t<Part> value) {
    if (value < 0) return load_complement<Part>(r1, value);
    return load_and_test<Part>(r1, value);
}

template <typename Part>
interpreter_exception_code load_negative(unsigned r1, signed_part_t<Part> value) {
    part_t<Part> result = value > 0 ? part_t<Part>(0 - part_t<Part>(value)) : part_t<Part>(value);
    Part::set(r1, result);
    cpu.psw.cc = result != 0;
    return EXC_NONE;
}

// ---- Logical add and subtract with a carry-in: none, one (a subtraction without borrow), or the
// carry (no borrow) that the cc shows for the with-carry and with-borrow forms.

enum carry_in_source {
    CARRY_ZERO,
    CARRY_ONE,
    CARRY_FROM_CC
};

template <typename Part, auto Routine32, auto Routine64, carry_in_source Carry>
interpreter_exception_code logical_arithmetic(unsigned r1, part_t<Part> value) {
    uint32_t carry = Carry == CARRY_FROM_CC ? carry_from_cc() : Carry == CARRY_ONE ? 1 : 0;
    if constexpr (sizeof(part_t<Part>) == 4)
        Part::set(r1, Routine32(Part::get(r1), value, carry));
    else
        Part::set(r1, Routine64(Part::get(r1), value, carry));
    return EXC_NONE;
}

template <typename Part>
inline constexpr auto add_logical = logical_arithmetic<Part, add_logical_32, add_logical_64, CARRY_ZERO>;
template <typename Part>
inline constexpr auto add_logical_with_carry = logical_arithmetic<Part, add_logical_32, add_logical_64, CARRY_FROM_CC>;
template <typename Part>
inline constexpr auto subtract_logical = logical_arithmetic<Part, subtract_logical_32, subtract_logical_64, CARRY_ONE>;
template <typename Part>
inline constexpr auto subtract_logical_with_borrow =
    logical_arithmetic<Part, subtract_logical_32, subtract_logical_64, CARRY_FROM_CC>;

// ---- Compares, signed or logical

template <typename Part, typename T>
interpreter_exception_code compare_values(unsigned r1, T value) {
    set_compare_cc(T(Part::get(r1)), value);
    return EXC_NONE;
}

template <typename Part>
inline constexpr auto compare = compare_values<Part, signed_part_t<Part>>;
template <typename Part>
inline constexpr auto compare_logical = compare_values<Part, part_t<Part>>;

// ---- AND, OR, EXCLUSIVE OR: cc 0 for a zero result, 1 otherwise.

enum class bit_op {
    and_op,
    or_op,
    xor_op
};

template <bit_op Op, typename T>
constexpr T combine(T a, T b) {
    return T(Op == bit_op::and_op ? a & b : Op == bit_op::or_op ? a | b : a ^ b);
}

template <typename Part, bit_op Op>
interpreter_exception_code bitwise(unsigned r1, part_t<Part> value) {
    part_t<Part> result = combine<Op>(Part::get(r1), value);
    Part::set(r1, result);
    cpu.psw.cc = result != 0;
    return EXC_NONE;
}

template <typename Part>
inline constexpr auto and_bits = bitwise<Part, bit_op::and_op>;
template <typename Part>
inline constexpr auto or_bits = bitwise<Part, bit_op::or_op>;
template <typename Part>
inline constexpr auto xor_bits = bitwise<Part, bit_op::xor_op>;

// ---- Multiply and divide

// The low half of the product at the part's width; no cc, no overflow.
template <typename Part>
interpreter_exception_code multiply(unsigned r1, signed_part_t<Part> value) {
    Part::set(r1, part_t<Part>(Part::get(r1) * part_t<Part>(value)));
    return EXC_NONE;
}

// The even-odd pair R1, R1+1 at the width of T: the low words, or the whole registers.
template <typename T>
using pair_part = std::conditional_t<sizeof(T) == 4, gr_low, gr_whole>;

// The double-width product of R1+1 and the operand (signed by T), high half into R1.
template <typename T>
interpreter_exception_code multiply_pair(unsigned r1, T value) {
    using P = pair_part<T>;
    if constexpr (sizeof(T) == 4) {
        using wide = std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>;
        uint64_t product = uint64_t(wide(T(P::get(r1 + 1))) * wide(value));
        P::set(r1, uint32_t(product >> 32));
        P::set(r1 + 1, uint32_t(product));
    } else {
        static_assert(std::is_unsigned_v<T>);
        uint64_t high, low;
        multiply_logical_64(P::get(r1 + 1), value, &high, &low);
        P::set(r1, high);
        P::set(r1 + 1, low);
    }
    return EXC_NONE;
}

// The pair divided by the operand (signed by T): remainder into R1, quotient into R1+1, or a
// fixed-point-divide exception with both unchanged. The signed 64-bit form divides R1+1 alone.
template <typename T>
interpreter_exception_code divide_pair(unsigned r1, T divisor) {
    using P = pair_part<T>;
    part_t<P> remainder, quotient;
    interpreter_exception_code code;
    if constexpr (std::is_same_v<T, int32_t>) {
        int32_t signed_remainder, signed_quotient;
        code = divide_signed_64(&signed_remainder, &signed_quotient, P::get(r1), P::get(r1 + 1), divisor);
        remainder = uint32_t(signed_remainder), quotient = uint32_t(signed_quotient);
    } else if constexpr (std::is_same_v<T, uint32_t>) {
        code = divide_logical_64(&remainder, &quotient, P::get(r1), P::get(r1 + 1), divisor);
    } else if constexpr (std::is_same_v<T, int64_t>) {
        code = divide_signed_128(&remainder, &quotient, int64_t(P::get(r1 + 1)), divisor);
    } else {
        code = divide_logical_128(&remainder, &quotient, P::get(r1), P::get(r1 + 1), divisor);
    }
    if (code) return code;
    P::set(r1, remainder);
    P::set(r1 + 1, quotient);
    return EXC_NONE;
}

// ---- Load address and the branches

// LA, LAY, LARL: the address cut by the addressing mode, into bits 32-63 outside 64-bit mode.
inline interpreter_exception_code load_address(unsigned r1, operand_address address) {
    set_address_register(r1, address.value() & cpu.psw.address_mask);
    return EXC_NONE;
}

// M1 is the mask in the R1 field.
inline interpreter_exception_code branch_on_condition(unsigned m1, operand_address target) {
    if (target.present() && condition_selected(m1)) return branch_to(target.value());
    return EXC_NONE;
}

// The target is read before the link is written: R1 = R2 branches to the register's old value.
// The link follows from the instruction (its next address and ilc): the operation takes it too.
template <addr_t (*Link)(const decoded_instruction &)>
interpreter_exception_code branch_and_link(unsigned r1, operand_address target, const decoded_instruction &d) {
    addr_t to = target.value();
    set_address_register(r1, Link(d));
    if (target.present()) return branch_to(to);
    return EXC_NONE;
}

// The target is read after the count: R1 = R2 branches to the decremented value.
template <typename Part>
interpreter_exception_code branch_on_count(unsigned r1, operand_address target) {
    part_t<Part> count = part_t<Part>(Part::get(r1) - 1);
    Part::set(r1, count);
    if (count != 0 && target.present()) return branch_to(target.value());
    return EXC_NONE;
}
