// The instruction-history ring that the run loop records into and SHOW ITRACE lists.
#pragma once

#include <cstdint>

// Makes the ring hold max(n, 1) entries, emptied: a new buffer when the size changes, else the
// old one cleared.
void itrace_alloc(int32_t entries);
