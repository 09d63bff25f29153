// The operand layer of the instructions whose first operand is a general register: decoder x
// second operand x operation. A handler decodes the fields with its format's helper, forms the
// second operand in the type its row names, and hands it to an operation of operations.h. The
// second operand is, by format: RR and RRE register R2; RX, RXY, RS and RSY the storage operand;
// RI, RIL and RSI the immediate. Its type gives the width and the extension (int16_t: a halfword
// sign-extended), and operand_address asks for the address itself (RI and RIL: the relative
// target; RR and RRE: the contents of R2, where register 0 names none).
#pragma once

#include <cstdint>
#include <type_traits>

#include "emulator/cpu/decode.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/operations.h"
#include "emulator/cpu/register_access.h"
#include "emulator/cpu/storage.h"

// Fetches an operand of T's width; the caller's conversion of T gives sign or zero extension.
template <typename T>
inline interpreter_exception_code fetch_operand(addr_t address, unsigned ar, T *out) {
    static_assert(std::is_integral_v<T>);
    interpreter_exception_code code;
    if constexpr (sizeof(T) == 1) {
        uint8_t v;
        if ((code = fetch_byte(address, ar, &v)) == 0) *out = T(v);
    } else if constexpr (sizeof(T) == 2) {
        uint16_t v;
        if ((code = fetch_halfword(address, ar, &v)) == 0) *out = T(v);
    } else if constexpr (sizeof(T) == 4) {
        uint32_t v;
        if ((code = fetch_fullword(address, ar, &v)) == 0) *out = T(v);
    } else {
        uint64_t v;
        if ((code = fetch_doubleword(address, ar, &v)) == 0) *out = T(v);
    }
    return code;
}

// The same in line, when the fast path serves it (storage.h): true and *out.
template <typename T>
[[gnu::always_inline]] inline bool fetch_operand_fast(addr_t address, T *out) {
    static_assert(std::is_integral_v<T>);
    std::make_unsigned_t<T> v;
    if (!fetch_fast(address, &v)) return false;
    *out = T(v);
    return true;
}

// Stores a value of T's width.
template <typename T>
inline interpreter_exception_code store_operand(addr_t address, unsigned ar, T value) {
    static_assert(std::is_unsigned_v<T>);
    if constexpr (sizeof(T) == 1)
        return store_byte(address, ar, value);
    else if constexpr (sizeof(T) == 2)
        return store_halfword(address, ar, value);
    else if constexpr (sizeof(T) == 4)
        return store_fullword(address, ar, value);
    else
        return store_doubleword(address, ar, value);
}

// ---- Second operands by the format's fields

template <typename T>
interpreter_exception_code second_operand(const rr_fields &f, T *out) {
    if constexpr (std::is_same_v<T, operand_address>)
        *out = {int(f.r2), 0};
    else
        *out = T(general_registers[f.r2]);
    return EXC_NONE;
}

template <typename T, typename Fields>
requires requires(Fields f) { f.address + f.b2; }
interpreter_exception_code second_operand(const Fields &f, T *out) {
    if constexpr (std::is_same_v<T, operand_address>) {
        *out = {-1, addr_t(f.address)};
        return EXC_NONE;
    } else {
        return fetch_operand(f.address, f.b2, out);
    }
}

template <typename T, typename Fields>
requires requires(Fields f) { f.i2; }
interpreter_exception_code second_operand(const Fields &f, T *out) {
    if constexpr (std::is_same_v<T, operand_address>)
        *out = {-1, f.target & cpu.psw.address_mask};
    else
        *out = T(f.i2);
    return EXC_NONE;
}

// ---- Operations

// R1 := operation(R1, second operand); the operation changes nothing when the operand cannot be
// formed. EvenPair: the instructions on the pair R1, R1+1, where an odd R1 is program-interruption
// code 6 (EXC_SPECIFICATION) before any storage access.
template <typename T, auto Operation, bool EvenPair = false>
struct register_operation {
    static interpreter_exception_code apply(unsigned r1, T operand, const decoded_instruction &d) {
        if constexpr (std::is_invocable_v<decltype(Operation), unsigned, T, const decoded_instruction &>)
            return Operation(r1, operand, d);
        else
            return Operation(r1, operand);
    }

    // The way through the guarded routines, out of line, so that the path in line needs no frame.
    template <instruction_format F>
    [[gnu::noipa]] static interpreter_exception_code run_guarded(const decoded_instruction &d) {
        auto f = operands<F>(d);
        T operand;
        if (interpreter_exception_code code = second_operand(f, &operand)) return code;
        return apply(f.r1, operand, d);
    }

    // The part in line: EXC_SLOW_PATH when the storage operand needs the guarded routines.
    template <instruction_format F>
    [[gnu::always_inline]] static interpreter_exception_code run_fast(const decoded_instruction &d) {
        auto f = operands<F>(d);
        if (EvenPair && (f.r1 & 1)) return EXC_SPECIFICATION;
        if constexpr (requires { f.b2; } && std::is_integral_v<T>) {
            T operand;
            if (!fetch_operand_fast(addr_t(f.address), &operand)) return EXC_SLOW_PATH;
            return apply(f.r1, operand, d);
        } else {
            T operand;
            if (interpreter_exception_code code = second_operand(f, &operand)) return code;
            return apply(f.r1, operand, d);
        }
    }

    template <instruction_format F>
    static interpreter_exception_code run(const decoded_instruction &d) {
        const interpreter_exception_code code = run_fast<F>(d);
        if (code == EXC_SLOW_PATH) return run_guarded<F>(d);
        return code;
    }
};

// Stores: Store writes R1 (or a part of it) at the operand address.
// Store(address, ar, r1, in_line): with in_line, the store in line only, or EXC_SLOW_PATH.
template <auto Store>
struct store_operation {
    template <instruction_format F>
    [[gnu::always_inline]] static interpreter_exception_code run_fast(const decoded_instruction &d) {
        auto f = operands<F>(d);
        return Store(f.address, f.b2, f.r1, true);
    }
    template <instruction_format F>
    static interpreter_exception_code run(const decoded_instruction &d) {
        auto f = operands<F>(d);
        return Store(f.address, f.b2, f.r1, false);
    }
};

template <typename T>
[[gnu::always_inline]] inline interpreter_exception_code store_operand_or_slow(addr_t address, unsigned ar, T value,
                                                                               bool in_line) {
    if (in_line) return store_fast(address, value) ? EXC_NONE : EXC_SLOW_PATH;
    return store_operand(address, ar, value);
}

template <typename Part>
[[gnu::always_inline]] inline interpreter_exception_code store(addr_t address, unsigned ar, unsigned r1, bool in_line) {
    return store_operand_or_slow(address, ar, Part::get(r1), in_line);
}

template <typename Part>
[[gnu::always_inline]] inline interpreter_exception_code store_reversed(addr_t address, unsigned ar, unsigned r1,
                                                                        bool in_line) {
    return store_operand_or_slow(address, ar, byte_reversed(Part::get(r1)), in_line);
}

// BRANCH ON INDEX HIGH and LOW OR EQUAL, absolute (RS, RSY) or relative (RSI, RIE): R3 is the
// increment, the odd register of the pair R3 (R3 itself when odd) the comparand, both read
// before R1 changes.
template <typename Part, bool High>
struct branch_on_index {
    template <instruction_format F>
    static interpreter_exception_code run(const decoded_instruction &d) {
        auto f = operands<F>(d);
        operand_address target;
        if (interpreter_exception_code code = second_operand(f, &target)) return code;
        using S = signed_part_t<Part>;
        S increment = S(Part::get(f.r3)), comparand = S(Part::get(f.r3_odd));
        S sum = S(part_t<Part>(Part::get(f.r1) + part_t<Part>(increment)));
        Part::set(f.r1, part_t<Part>(sum));
        if (High ? sum > comparand : sum <= comparand) return branch_to(target.value());
        return EXC_NONE;
    }
};

// ---- Row shorthands: the format, the second operand's type and the operation.

template <typename T, auto Operation>
inline constexpr instruction_body rr = body<FMT_RR, register_operation<T, Operation>>;
template <typename T, auto Operation>
inline constexpr instruction_body rre = body<FMT_RRE, register_operation<T, Operation>>;
template <typename T, auto Operation>
inline constexpr instruction_body rx = body<FMT_RX, register_operation<T, Operation>>;
template <typename T, auto Operation>
inline constexpr instruction_body rxy = body<FMT_RXY, register_operation<T, Operation>>;
template <typename T, auto Operation>
inline constexpr instruction_body ri = body<FMT_RI, register_operation<T, Operation>>;
template <typename T, auto Operation>
inline constexpr instruction_body ril = body<FMT_RIL, register_operation<T, Operation>>;

template <typename T, auto Operation>
inline constexpr instruction_body rr_pair = body<FMT_RR, register_operation<T, Operation, true>>;
template <typename T, auto Operation>
inline constexpr instruction_body rre_pair = body<FMT_RRE, register_operation<T, Operation, true>>;
template <typename T, auto Operation>
inline constexpr instruction_body rx_pair = body<FMT_RX, register_operation<T, Operation, true>>;
template <typename T, auto Operation>
inline constexpr instruction_body rxy_pair = body<FMT_RXY, register_operation<T, Operation, true>>;

template <auto Store>
inline constexpr instruction_body rx_store = body<FMT_RX, store_operation<Store>>;
template <auto Store>
inline constexpr instruction_body rxy_store = body<FMT_RXY, store_operation<Store>>;
