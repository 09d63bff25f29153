// Packed-decimal fields: validation and conversion sixteen digits at a time, the digits of each
// 64-bit half combined in parallel (digit pairs, then groups of four and eight).
#include "emulator/cpu/packed_decimal.h"

#include <array>
#include <cstring>

#include "emulator/cpu/storage.h"
#include "runtime/big_endian.h"

namespace {

constexpr uint64_t TEN_TO_16 = 10000000000000000ull;

// The four-bit digits of x that are above 9: a digit 1xyz with x or y one.
inline uint64_t invalid_digits(uint64_t x) { return x & ((x << 1) | (x << 2)) & 0x8888888888888888ull; }

// Sixteen four-bit digits to their binary value.
inline uint64_t bcd_to_binary(uint64_t x) {
    // Each step merges neighbouring lanes: 0x1234 becomes the bytes 12 and 34, then 1234. With
    // digits up to 9 a lane holds at most 99, 9999 or 99999999, so nothing carries into the next
    // one.
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) * 10 + (x & 0x0F0F0F0F0F0F0F0Full);
    x = ((x >> 8) & 0x00FF00FF00FF00FFull) * 100 + (x & 0x00FF00FF00FF00FFull);
    x = ((x >> 16) & 0x0000FFFF0000FFFFull) * 10000 + (x & 0x0000FFFF0000FFFFull);
    return (x >> 32) * 100000000 + (x & 0xFFFFFFFFull);
}

constexpr std::array<uint8_t, 100> digit_pairs = [] {
    std::array<uint8_t, 100> t{};
    for (int i = 0; i < 100; ++i) t[size_t(i)] = uint8_t(((i / 10) << 4) | (i % 10));
    return t;
}();

// A value below 10^16 to sixteen four-bit digits, two at a time.
inline uint64_t binary_to_bcd(uint64_t v) {
    uint64_t x = 0;
    // 1234 puts 34 at shift 0 and 12 at shift 8, giving 0x1234. Below 10^16 there are at most
    // eight rounds, so the shift stays within 56.
    for (int shift = 0; v != 0; shift += 8) {
        x |= uint64_t(digit_pairs[v % 100]) << shift;
        v /= 100;
    }
    return x;
}

}  // namespace

int digit_count(const decimal_digits &d) {
    // The zero test must come first, as __builtin_clz(0) is undefined. With w[2] = 0x123 the first
    // nonzero word, the count is 8 + (9 + 3) / 4 = 11.
    for (int i = 0; i < 4; ++i)
        if (d.w[i] != 0) return (3 - i) * 8 + (32 - __builtin_clz(d.w[i]) + 3) / 4;
    return 0;
}

interpreter_exception_code read_packed(const uint8_t *field, unsigned length, decimal_digits *digits, bool *negative) {
    uint8_t image[16] = {};
    // Right-aligned in the zeroed image, so short fields get leading zeros; a length above 16
    // would start before the image.
    std::memcpy(image + 16 - length, field, length);
    uint64_t high = load_be64(image), low = load_be64(image + 8);
    unsigned sign = unsigned(low & 0x0F);
    // Drops the sign and moves the lowest digit of the high half to the top of the low one: the
    // field 12 3D gives the digits 0x123.
    uint64_t digits_high = high >> 4, digits_low = (low >> 4) | (high << 60);
    if (sign < 0x0A || invalid_digits(digits_high) != 0 || invalid_digits(digits_low) != 0) return EXC_DATA_GENERAL;
    *digits = mp128_from_u64(digits_high, digits_low);
    *negative = sign == 0x0B || sign == 0x0D;
    return EXC_NONE;
}

bool write_packed(uint8_t *field, unsigned length, const decimal_digits &digits, uint8_t sign) {
    uint64_t high = mp128_high(digits), low = mp128_low(digits);
    unsigned n = 2 * length - 1;  // the field's digits: odd, 1 to 31
    // As n is odd it is never 16, and both shifts stay below 64. With length 2, 0x1234 loses its
    // 1, and 23 4 and the sign are still written.
    bool lost = n < 16 ? (low >> (4 * n)) != 0 || high != 0 : (high >> (4 * (n - 16))) != 0;
    uint8_t image[16];
    store_be64(image, (high << 4) | (low >> 60));
    store_be64(image + 8, (low << 4) | sign);
    std::memcpy(field, image + 16 - length, length);
    return lost;
}

mp128 digits_to_binary(const decimal_digits &digits) {
    uint64_t high = bcd_to_binary(mp128_high(digits)), low = bcd_to_binary(mp128_low(digits));
    if (high == 0) return mp128_from_u64(0, low);
    // At most 10^32 - 1, which is below 2^107, so neither the product nor the sum overflows.
    return mp128_add(mp64_mul_wide(mp64_from_u64(high), mp64_from_u64(TEN_TO_16)), mp128_from_u64(0, low));
}

decimal_digits binary_to_digits(const mp128 &magnitude, bool *overflow) {
    uint64_t high, low;
    bool lost = false;
    if (mp128_high(magnitude) == 0) {
        high = mp128_low(magnitude) / TEN_TO_16;
        low = mp128_low(magnitude) % TEN_TO_16;
    } else {
        const mp128 ten_to_16 = mp128_from_u64(0, TEN_TO_16);
        mp128 remainder;
        mp128 quotient = mp128_divmod(magnitude, ten_to_16, &remainder);
        low = mp128_low(remainder);
        // A quotient of 10^16 or more means over 32 digits; the second division keeps its low
        // sixteen. It reuses remainder, so low is taken beforehand.
        if (mp128_high(quotient) != 0 || mp128_low(quotient) >= TEN_TO_16) {
            lost = true;
            mp128_divmod(quotient, ten_to_16, &remainder);
            high = mp128_low(remainder);
        } else {
            high = mp128_low(quotient);
        }
    }
    if (overflow) *overflow = lost;
    return mp128_from_u64(binary_to_bcd(high), binary_to_bcd(low));
}

interpreter_exception_code packed_to_bin128(const uint8_t *field, unsigned length, mp128 *magnitude, bool *negative) {
    decimal_digits digits;
    if (interpreter_exception_code code = read_packed(field, length, &digits, negative)) return code;
    *magnitude = digits_to_binary(digits);
    return EXC_NONE;
}

bool bin128_to_packed(uint8_t *field, unsigned length, uint8_t sign, const mp128 &magnitude) {
    bool lost;
    decimal_digits digits = binary_to_digits(magnitude, &lost);
    // write_packed stands first so that || cannot skip it: the field is written even when digits
    // were already lost.
    return write_packed(field, length, digits, sign) || lost;
}

interpreter_exception_code store_packed(addr_t address, unsigned ar, unsigned length, const uint8_t *field) {
    // Only a field crossing a page needs the check before the store; one ending on the page's last
    // byte gives a sum equal to PAGE_SIZE and skips it.
    if ((address & cpu.psw.address_mask & PAGE_OFFSET_MASK) + length > PAGE_SIZE) {
        if (interpreter_exception_code code = check_store_access(address, ar, length)) return code;
    }
    return store_storage(address, ar, length, field);
}
