// Control-interval layout operations and the component-file engine.
#include "vsamutil/ci_engine.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "runtime/big_endian.h"
#include "vsamutil/io_read.h"

// Packs records into fixed-size control intervals, walks them again, and moves whole intervals
// between memory and a component file. Records grow up from the start of an interval while 3-byte
// RDFs grow down from its last four bytes, which hold the free-space offset and the free length.
// eCiAddRecord needs the empty state set here, and eCiOpen prepares the cursor that eCiNextRecord
// advances. On the file side eMmOpen comes first and clears cisize, harba and formatted_end, so
// they are set after it; reads and writes then share position, last_op and eof_rba.
void vCiFormat(uint8_t *ci, uint32_t cisize) {
    memset(ci, 0, cisize);
    store_be16(ci + cisize - 4, 0);
    store_be16(ci + cisize - 2, cisize - 4);
}

// The checks come before the first store, so a non-zero result leaves the interval as it was. With
// cisize 4096 and three plain 80-byte records, the first gives used 80, free 4009 and a single RDF
// at 4089. The second turns that RDF into a run length and puts a count of 2 at 4086, with used
// 160 and free 3926. The third just raises the count to 3, with used 240 and free 3846.
int32_t eCiAddRecord(uint8_t *ci, uint32_t cisize, const void *data, uint32_t length, int64_t rrn) {
    uint32_t total = length + (rrn > 0 ? 4 : 0);
    uint32_t used = load_be16(ci + cisize - 4);
    uint32_t free_length = load_be16(ci + cisize - 2);
    // Both fields zero means an unformatted interval, since an empty one has free length cisize -
    // 4. The sum test keeps lowest inside the interval.
    if ((used == 0 && free_length == 0) || used + free_length + 4 > cisize) return -1;

    uint8_t *lowest = ci + used + free_length;
    bool holds_records = used + free_length + 4 < cisize;
    bool join_run = false, make_pair = false;
    if (holds_records) {
        uint8_t flag = lowest[0];
        if (flag & 0x30) return int32_t(total);  // X'10' or X'20': counts as full
        if (flag == RDF_RUN_COUNT) {
            if (rrn < 0) return -1;
            // The count is the lower half of a pair, so the length RDF must sit 3 bytes above it
            // and end before the last four bytes.
            if (used + free_length + 6 > cisize - 4 || lowest[3] != RDF_RUN_LENGTH) return -1;
            if (total == load_be16(lowest + 4)) {
                uint32_t count = load_be16(lowest + 1);
                if (count < 2 || count >= cisize) return -1;
                join_run = true;
            }
        } else if (flag == RDF_EMPTY_SLOT) {
            if (rrn >= 0) return -1;
        } else if (flag == RDF_SINGLE) {
            if (rrn >= 0 && total == load_be16(lowest + 1)) {
                // Turning a single RDF into a pair takes one more RDF, so 3 bytes must be free
                // besides the record.
                if (free_length < 3) return int32_t(total);
                if (total > free_length - 3) return int32_t(total - (free_length - 3));
                make_pair = true;
            }
        } else {
            return -1;
        }
    }
    // Joining a run reuses its pair; the other cases give up 3 bytes of free space for a new RDF.
    if (!join_run) {
        if (free_length < 3) return int32_t(total);
        free_length -= 3;
    }
    if (total > free_length) return int32_t(total - free_length);

    // With null data the space is counted as used, but its bytes keep their old content.
    uint8_t *record = ci + used;
    if (rrn > 0) {
        store_be32(record, uint32_t(rrn));
        if (data) memcpy(record + 4, data, total - 4);
    } else if (data) {
        memcpy(record, data, total);
    }
    store_be16(ci + cisize - 4, used + total);
    store_be16(ci + cisize - 2, free_length - total);
    if (join_run) {
        store_be16(lowest + 1, load_be16(lowest + 1) + 1);
    } else if (make_pair) {
        // The old RDF already holds the shared length, so only its flag changes; the count goes
        // into the new RDF below it.
        lowest[0] = RDF_RUN_LENGTH;
        lowest[-3] = RDF_RUN_COUNT;
        store_be16(lowest - 2, 2);
    } else {
        lowest[-3] = (rrn < 0 && !data) ? RDF_EMPTY_SLOT : RDF_SINGLE;
        store_be16(lowest - 2, total);
    }
    return 0;
}

// The cursor is left untouched on 0 or -1. It starts one step above the first RDF with offset and
// length 0, so the first eCiNextRecord lands on offset 0.
int32_t eCiOpen(const uint8_t *ci, uint32_t cisize, CiCursor *cursor) {
    uint32_t used = load_be16(ci + cisize - 4);
    uint32_t free_length = load_be16(ci + cisize - 2);
    if (used == 0) return free_length + 4 == cisize ? 0 : -1;
    if (used + free_length + 4 >= cisize) return -1;
    // The RDF area must divide into 3-byte entries, or stepping down by 3 would miss lowest and
    // run past it.
    if ((cisize - 4 - used - free_length) % 3 != 0) return -1;
    cursor->rdf = ci + cisize - 4;
    cursor->lowest = ci + used + free_length;
    cursor->offset = 0;
    cursor->end = used;
    cursor->length = 0;
    cursor->run_left = 0;
    return 1;
}

// The cursor is stored after the checks pass, so -1 leaves it on the previous record.
int32_t eCiNextRecord(CiCursor *cursor) {
    if (cursor->run_left > 0) {
        cursor->offset += cursor->length;
        cursor->run_left--;
        return 1;
    }
    if (cursor->rdf == cursor->lowest) return 0;
    const uint8_t *rdf = cursor->rdf - 3;
    uint8_t flag = rdf[0];
    // A count RDF is refused here because it is valid only directly below its length RDF.
    if (flag & ~(RDF_RUN_LENGTH | RDF_EMPTY_SLOT)) return -1;
    uint32_t offset = cursor->offset + cursor->length;
    uint32_t length = load_be16(rdf + 1);
    if (length == 0 || offset + length > cursor->end) return -1;
    uint32_t run_left = 0;
    if (flag & RDF_RUN_LENGTH) {
        if (rdf == cursor->lowest) return -1;
        rdf -= 3;
        uint32_t count = load_be16(rdf + 1);
        if (rdf[0] != RDF_RUN_COUNT || count < 2 || offset + uint64_t(count) * length > cursor->end) return -1;
        // This call returns the first record of the run, so a count of 3 leaves 2 to come.
        run_left = count - 1;
    }
    cursor->rdf = rdf;
    cursor->offset = offset;
    cursor->length = length;
    cursor->run_left = run_left;
    return 1;
}

// With "/data/vols/SYSRES/" and only /data present, the search stops at "/data/" and two mkdir
// calls follow, for /data/vols and /data/vols/SYSRES. A last level without a closing '/' is
// created too. Levels made before a failure stay.
uint32_t eIoMakePath(const char *path, uint32_t level) {
    char buffer[4096];
    size_t length = strlen(path);
    if (length >= sizeof buffer) return 1;
    memcpy(buffer, path, length + 1);
    // Longest existing prefix that ends at a '/'.
    size_t existing = length;
    // Cuts the copy after a '/' to test that prefix, then restores it. Reaching 0 means no prefix
    // exists, so a relative path needs its first directory in place.
    for (;;) {
        while (existing > 0 && buffer[existing - 1] != '/') existing--;
        if (existing == 0) return 1;
        char saved = buffer[existing];
        buffer[existing] = 0;
        bool found = eIoAccess(buffer, F_OK, level) == 0;
        buffer[existing] = saved;
        if (found) break;
        existing--;
    }
    // Create each further level.
    size_t end = existing;
    while (end < length) {
        while (end < length && buffer[end] != '/') end++;
        char saved = buffer[end];
        buffer[end] = 0;
        if (mkdir(buffer, 0700) == 0) {
            if (level >= IO_TRACE_NOTES) trace_line("mkdir(%s,0700): 0\n", buffer);
        } else {
            if (level != IO_TRACE_NONE) trace_line("mkdir(%s,0700): %s\n", buffer, strerror(errno));
            return 1;
        }
        buffer[end] = saved;
        if (end < length) end++;
    }
    return 0;
}

// io.name points into the structure itself, so an open MmFile must not be moved or copied.
uint32_t eMmOpen(MmFile *file, uint32_t mode, uint32_t level, const char *directory, const char *volser,
                 const char *name, const char *suffix) {
    memset(file, 0, offsetof(MmFile, path));
    file->io.name = file->path;
    int length = snprintf(file->path, sizeof file->path, "%s%.6s%s", directory ? directory : "", volser ? volser : "",
                          volser ? "/" : "");
    if (mode == MM_CREATE_PATH) {
        // At this point path holds just the directory part, which is what has to exist before the
        // create.
        if (eIoMakePath(file->path, level) != 0) {
            file->io.status = IO_ERROR;
            strcpy(file->io.failed_op, "CREAT");
            return IO_ERROR;
        }
        mode = MM_CREATE;
    }
    bool creating = mode == MM_CREATE || mode == MM_CREATE_EXCLUSIVE;
    int full = snprintf(file->path + length, sizeof file->path - length, "%s%s", name, suffix ? suffix : "");
    if (full < 0 || size_t(length + full) >= sizeof file->path) {
        file->io.status = IO_ERROR;
        file->io.error_number = ENAMETOOLONG;
        strcpy(file->io.failed_op, creating ? "CREAT" : "OPEN");
        return IO_ERROR;
    }
    file->io.mode = mode == MM_CREATE             ? IO_MODE_WRITE
                    : mode == MM_CREATE_EXCLUSIVE ? IO_MODE_CREATE_EXCLUSIVE
                                                  : IO_MODE_UPDATE;
    file->io.level = level;
    file->io.binary = 1;
    if (eIoOpen(&file->io) != IO_OK) return file->io.status;
    if (creating) {
        // A new file is at position 0 with eof_rba 0, so a first write at RBA 0 needs no seek.
        file->last_op = MM_WRITE;
    } else {
        if (eIoSeek(&file->io, 0, SEEK_END) != IO_OK) return file->io.status;
        file->eof_rba = file->io.position;
    }
    return IO_OK;
}

// Intervals past the end of file are made up in memory. With cisize 4096, eof_rba 8192,
// formatted_end 12288 and harba 20480, reading 4 intervals at 4096 takes one from the file,
// formats the one at 8192 and zeroes those at 12288 and 16384.
uint32_t eMmRead(MmFile *file, uint64_t rba, int32_t count, uint8_t *buffer) {
    if (count < 1) return IO_OK;
    uint64_t cisize = uint64_t(file->cisize);
    uint64_t total = uint64_t(count) * cisize;
    if (rba + total > file->harba) {
        file->io.status = 2;
        strcpy(file->io.failed_op, "READ");
        if (file->io.level != IO_TRACE_NONE)
            trace_line("eMmIo(\"%s\"): read beyond extent; CISIZE=%d HARBA=%" PRId64 " STARTRBA=%" PRId64
                       " CICOUNT=%d\n",
                       file->io.name, file->cisize, int64_t(file->harba), int64_t(rba), count);
        return 2;
    }
    uint64_t from_file = 0;
    if (rba < file->eof_rba) {
        // Rounds up, so a partial last interval is still read from the file and ends as a short
        // read, not as a made-up interval.
        from_file = (file->eof_rba - rba + cisize - 1) / cisize;
        if (from_file > uint64_t(count)) from_file = uint64_t(count);
    }
    if (from_file > 0) {
        if (file->io.position != rba || file->last_op == MM_WRITE) {
            if (eIoSeek(&file->io, int64_t(rba), SEEK_SET) != IO_OK) return file->io.status;
        }
        file->last_op = MM_READ;
        uint64_t bytes = from_file * cisize;
        uint32_t got = ulIoRead(&file->io, buffer, 1, uint32_t(bytes));
        file->io.position += got;
        if (got != bytes) return file->io.status;
    }
    if (from_file < uint64_t(count)) {
        uint64_t first = rba + from_file * cisize;
        int formatted = 0, zeroed = 0;
        for (uint64_t i = from_file; i < uint64_t(count); i++) {
            uint8_t *ci = buffer + i * cisize;
            if (rba + i * cisize < file->formatted_end) {
                vCiFormat(ci, uint32_t(cisize));
                formatted++;
            } else {
                memset(ci, 0, cisize);
                zeroed++;
            }
        }
        if (file->io.level >= IO_TRACE_CALLS)
            trace_line("eMmRead(\"%s\") startrba=%" PRId64 " format=%d alloc=%d\n", file->io.name, int64_t(first),
                       formatted, zeroed);
    }
    file->io.status = IO_OK;
    return IO_OK;
}

// An updated file may be rewritten in place or extended at its end; a created one takes writes at
// its end alone. A gap is refused in both.
uint32_t eMmWrite(MmFile *file, uint64_t rba, int32_t count, const uint8_t *buffer) {
    if (count < 1) return IO_OK;
    bool created = file->io.mode == IO_MODE_WRITE || file->io.mode == IO_MODE_CREATE_EXCLUSIVE;
    if (rba > file->eof_rba || (created && rba != file->eof_rba)) {
        file->io.status = 2;
        strcpy(file->io.failed_op, "WRIT");
        if (file->io.level != IO_TRACE_NONE)
            trace_line("eMmIo(\"%s\",startrba=%" PRId64 ",size=%" PRId64 "): write out of sequence\n", file->io.name,
                       int64_t(rba), int64_t(file->eof_rba));
        return 2;
    }
    if (file->io.position != rba || file->last_op == MM_READ) {
        if (eIoSeek(&file->io, int64_t(rba), SEEK_SET) != IO_OK) return file->io.status;
    }
    file->last_op = MM_WRITE;
    uint32_t written = ulIoWrite(&file->io, buffer, uint32_t(file->cisize), uint32_t(count));
    file->io.position += uint64_t(written) * uint64_t(file->cisize);
    // Extending the file pulls formatted_end and harba along, so neither falls behind eof_rba.
    // After a partial write this covers the whole intervals that were written.
    if (file->io.position > file->eof_rba) {
        file->eof_rba = file->io.position;
        if (file->formatted_end < file->eof_rba) file->formatted_end = file->eof_rba;
        if (file->harba < file->eof_rba) file->harba = file->eof_rba;
    }
    return written == uint32_t(count) ? uint32_t(IO_OK) : file->io.status;
}

// An op other than these two does nothing and reports success.
uint32_t eMmIo(MmFile *file, const MmRequest *request) {
    if (request->op == MM_READ) return eMmRead(file, request->rba, request->count, request->buffer);
    if (request->op == MM_WRITE) return eMmWrite(file, request->rba, request->count, request->buffer);
    return IO_OK;
}

uint32_t eMmClose(MmFile *file, int remove) { return eIoClose(&file->io, remove); }
