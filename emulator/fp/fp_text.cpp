// Floating-point register values as text and text as register images.
#include "emulator/fp/fp_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emulator/fp/hfp.h"
#include "runtime/big_endian.h"

namespace {

// The three buffers that the routines return.
char text_buffer[24];
uint8_t hfp_image_buffer[8];
uint8_t bfp_image_buffer[8];

const char *signed_text(const uint8_t image[8], const char *positive, const char *negative) {
    return (image[0] & 0x80) ? negative : positive;
}

}  // namespace

double bfp_long_to_host_double(const uint8_t image[8]) {
    const uint64_t bits = load_be64(image);
    double value;
    // The bits are copied as an integer because reading the double through a cast pointer would
    // break the aliasing rules; load_be64 has already settled the byte order.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void host_double_to_bfp_long(double value, uint8_t image[8]) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    store_be64(image, bits);
}

const char *fp_format_double(double value, int digits) {
    if (digits < 1) digits = 1;
    if (digits > 16) digits = 16;
    // At 16 digits the longest text is sign, digit, point, 15 digits, E, exponent sign and three
    // exponent digits: 23 characters, and the NUL fills the 24th byte.
    std::snprintf(text_buffer, sizeof text_buffer, "%+.*E", digits - 1, value);
    return text_buffer;
}

const char *fp_format_hfp_long(const uint8_t image[8], int digits) {
    // The shift drops the sign and characteristic byte. A zero fraction with a nonzero
    // characteristic fails the test and is formatted as an ordinary number.
    if ((image[0] & 0x7F) == 0 && load_be64(image) << 8 == 0) return signed_text(image, "+0.0", "-0.0");
    uint8_t bfp[8];
    // Modifier 0 truncates. The condition code can be ignored, since HFP long exponents lie well
    // inside the range of a double.
    hfp_to_bfp_long(bfp, image, 0);
    return fp_format_double(bfp_long_to_host_double(bfp), digits);
}

const char *fp_format_bfp_long(const uint8_t image[8], int digits) {
    const uint64_t bits = load_be64(image);
    if ((bits << 1) == 0) return signed_text(image, "+0.0", "-0.0");
    if (((bits >> 52) & 0x7FF) == 0x7FF) {
        const uint64_t fraction = bits & 0x000FFFFFFFFFFFFF;
        // Bit 51, the top fraction bit, marks a quiet NaN. Testing it first leaves only infinity
        // and the signalling NaN to tell apart.
        if (fraction >> 51) return signed_text(image, "+QNAN", "-QNAN");
        if (fraction == 0) return signed_text(image, "+INF", "-INF");
        return signed_text(image, "+SNAN", "-SNAN");
    }
    return fp_format_double(bfp_long_to_host_double(image), digits);
}

const uint8_t *fp_parse_bfp_long(const char *text) {
    host_double_to_bfp_long(std::strtod(text, nullptr), bfp_image_buffer);
    return bfp_image_buffer;
}

const uint8_t *fp_parse_hfp_long(const char *text) {
    uint8_t bfp[8];
    host_double_to_bfp_long(std::strtod(text, nullptr), bfp);
    bfp_long_to_hfp(hfp_image_buffer, bfp);
    return hfp_image_buffer;
}
