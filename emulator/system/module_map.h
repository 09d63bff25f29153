// Module maps: naming an address by the loaded module's section and offset.
#pragma once
#include <cstdint>

// Section name and "+%04X" offset of the address, or "???". The text lives in a shared buffer
// that the next call overwrites.
const char *describe_address(uint64_t address);
