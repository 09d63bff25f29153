// Shared bodies of the instructions with one register and one storage operand: decode with the
// format's helper, fetch the operand in its width and signedness, then apply the semantics.
#pragma once

#include <cstdint>
#include <type_traits>

#include "emulator/cpu/decode.h"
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

// RX/RXY body: fetch the operand as T, extend it to 64 bits by T's signedness and hand it to
// the semantics, which change registers and cc only after the fetch succeeded.
template <auto Decode, typename T, auto Semantics>
interpreter_exception_code storage_operand_instruction() {
    auto f = Decode();
    T operand;
    if (interpreter_exception_code code = fetch_operand(f.address, f.b2, &operand)) return code;
    return Semantics(f.r1, operand);
}

// As above for the instructions on the even-odd pair R1, R1+1: an odd R1 gives a
// specification exception before any storage access.
template <auto Decode, typename T, auto Semantics>
interpreter_exception_code pair_operand_instruction() {
    auto f = Decode();
    if (f.r1 & 1) return EXC_SPECIFICATION;
    T operand;
    if (interpreter_exception_code code = fetch_operand(f.address, f.b2, &operand)) return code;
    return Semantics(f.r1, operand);
}

// Stores: the semantics write R1 (or a part of it) at the operand address.
template <auto Decode, auto Store>
interpreter_exception_code store_instruction() {
    auto f = Decode();
    return Store(f.address, f.b2, f.r1);
}
