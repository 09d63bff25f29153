// Traced binary read beside the runtime library's IoFile operations.
#pragma once

#include <cstdint>

#include "runtime/io.h"

// Reads count items of item_size bytes; returns the number of items read. A read error sets
// status 1, the end of the file status 2 (failed_op "READ" for both).
uint32_t ulIoRead(IoFile *file, void *buffer, uint32_t item_size, uint32_t count);

// Formats one trace line and hands it to vIoTraceWrite.
void trace_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
