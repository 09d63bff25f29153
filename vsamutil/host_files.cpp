// Durable writes and stale entries for the files LOAD and DEFINE replace.
#include "vsamutil/host_files.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vsamutil/io_read.h"

// Puts replaced files on disk and clears the entries in their way. eIoSync first flushes the
// stream's buffer to the system and then has the system write the data out, sync_directory does
// the latter for a directory's names, and remove_entry unlinks an old name. The trace level
// decides which results are reported, while eIoSync also leaves its outcome in the IoFile.
uint32_t eIoSync(IoFile *file) {
    errno = 0;
    if (!file->stream || fflush(file->stream) != 0 || fsync(fileno(file->stream)) != 0) {
        file->status = IO_ERROR;
        file->error_number = file->stream ? (errno ? errno : EIO) : EBADF;
        strcpy(file->failed_op, "WRIT");
        if (file->level >= IO_TRACE_ERRORS)
            trace_line("Error writing \"%s\": %s\n", file->name, strerror(file->error_number));
        return file->status;
    }
    file->status = IO_OK;
    if (file->level >= IO_TRACE_CALLS) trace_line("fsync(\"%s\")\n", file->name);
    return IO_OK;
}

uint32_t sync_directory(const char *directory, uint32_t level) {
    const char *path = directory[0] ? directory : ".";
    int descriptor = open(path, O_RDONLY | O_DIRECTORY);
    int result = descriptor < 0 ? -1 : fsync(descriptor);
    // close may change errno, so the value from open or fsync is kept before it.
    int error_number = errno;
    if (descriptor >= 0) close(descriptor);
    // A file system that cannot sync a directory (EINVAL) keeps its entries as it does.
    if (result != 0 && error_number != EINVAL) {
        if (level >= IO_TRACE_ERRORS) trace_line("Error writing \"%s\": %s\n", path, strerror(error_number));
        return 1;
    }
    return 0;
}

void remove_entry(const char *path, uint32_t level) {
    if (unlink(path) == 0) {
        if (level >= IO_TRACE_NOTES) trace_line("File \"%s\" removed.\n", path);
    } else if (errno != ENOENT && errno != EISDIR && level >= IO_TRACE_ERRORS) {
        trace_line("Error removing \"%s\": %s\n", path, strerror(errno));
    }
}
