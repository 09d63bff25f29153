// Traced binary read and the utility's formatted trace lines.
#include "vsamutil/io_read.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/mem.h"
#include "runtime/util.h"

// Reads binary items through stdio and reports the outcome in two ways: a returned item count and
// a status left in the IoFile. ulIoRead passes its messages to trace_line, which formats them in
// the shared szTraceLine buffer. Each message overwrites the one before it, and text longer than
// the buffer is cut off.
void trace_line(const char *format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(szTraceLine, sizeof szTraceLine, format, args);
    va_end(args);
    vIoTraceWrite(szTraceLine);
}

uint32_t ulIoRead(IoFile *file, void *buffer, uint32_t item_size, uint32_t count) {
    file->status = IO_OK;
    size_t got = fread(buffer, item_size, count, file->stream);
    if (got == count) {
        if (file->level >= IO_TRACE_CALLS)
            trace_line("fread(%p,%lu,%lu,\"%s\")\n", buffer, (unsigned long)item_size, (unsigned long)count,
                       file->name);
    } else if (ferror(file->stream)) {
        // errno is saved before tracing, because the library calls made there may change it.
        file->status = IO_ERROR;
        file->error_number = errno;
        strcpy(file->failed_op, "READ");
        if (file->level != IO_TRACE_NONE)
            trace_line("Error reading \"%s\": %s\n", file->name, strerror(file->error_number));
    } else {
        // A partial read ends here too: with 40 bytes left, a request for 100 one-byte items
        // returns 40 with IO_EOF.
        file->status = IO_EOF;
        strcpy(file->failed_op, "READ");
        if (file->level >= IO_TRACE_CALLS || (file->level >= IO_TRACE_ERRORS && item_size >= 2))
            trace_line("fread(%p,%lu,%lu,\"%s\"): %lu\n", buffer, (unsigned long)item_size, (unsigned long)count,
                       file->name, (unsigned long)got);
    }
    if (file->level >= IO_TRACE_DATA && got != 0) vIoDump(file->dump_mode, buffer, uint32_t(got * item_size));
    return uint32_t(got);
}
