// Check values of load-module files: the CRC of object-form headers and sections, and the
// header checksum of program objects. The program loader and every module writer use these.
#pragma once

#include <cstdint>

// CRC over the bytes with the loader's own step (not the published CRC-32 step); 0 for length 0.
uint32_t module_crc(const uint8_t *bytes, uint32_t length);

// Header checksum: h = table[length & 0xFF], then h = b ^ table[h] for each byte b.
uint8_t ucBinHash(const uint8_t *bytes, uint32_t length);
