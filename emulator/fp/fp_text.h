// Floating-point register values as text and text as register images: what the debugger's
// register displays, register alteration and expressions use. The values cross through the
// host's double (a BFP long value in host byte order); HFP images are converted to and from
// BFP long. Each routine returns one of three static buffers that every call reuses (a text of
// at most 23 characters and its NUL, an HFP long image, a BFP long image): copy the result
// before the next call.
#pragma once

#include <cstdint>

// A BFP long image (8 bytes, big-endian) as the host's double, and back.
double bfp_long_to_host_double(const uint8_t image[8]);
void host_double_to_bfp_long(double value, uint8_t image[8]);

// The value in "%+.*E" form with `digits` significant digits (digits - 1 after the point); the
// debugger passes 15 for long and extended registers and 6 for short ones. Digits outside 1-16
// are taken as the nearest of them, so that the text always fits its buffer.
const char *fp_format_double(double value, int digits);

// An HFP long register image as text: a true zero is "+0.0" or "-0.0"; any other image is
// truncated to the host's double and formatted as above.
const char *fp_format_hfp_long(const uint8_t image[8], int digits);

// A BFP long register image as text: a zero is "+0.0" or "-0.0", an infinity "+INF" or "-INF",
// a NaN "+QNAN", "-QNAN", "+SNAN" or "-SNAN"; any other value formatted as above.
const char *fp_format_bfp_long(const uint8_t image[8], int digits);

// The number in the text (strtod's syntax) as an HFP long or a BFP long image (8 bytes). A value
// beyond the host's range is reported through errno (ERANGE) by strtod: the caller clears errno
// before the call and reads it after. A value beyond the HFP range gives the largest HFP magnitude
// of its sign.
const uint8_t *fp_parse_hfp_long(const char *text);
const uint8_t *fp_parse_bfp_long(const char *text);
