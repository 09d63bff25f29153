// Control intervals (format, add a record, walk the records) and the component-file engine that
// reads and writes whole control intervals at relative byte addresses.
#pragma once

#include <cstdint>

#include "runtime/io.h"

// RDF flags.
enum : uint8_t {
    RDF_SINGLE = 0x00,
    RDF_RUN_LENGTH = 0x40,  // first of a pair: the length shared by the run
    RDF_RUN_COUNT = 0x08,   // second of a pair: the number of records in the run
    RDF_EMPTY_SLOT = 0x04,  // empty slot of a relative-record data set
};

// Record cursor over one control interval.
struct CiCursor {
    const uint8_t *rdf;     // current RDF
    const uint8_t *lowest;  // lowest RDF
    uint32_t offset;        // current record offset
    uint32_t end;           // end of the records (the free-space offset)
    uint32_t length;        // current record length
    uint32_t run_left;      // records left in the current run
};

void vCiFormat(uint8_t *ci, uint32_t cisize);
// 0 added, -1 invalid CI, > 0 the bytes missing for the record. rrn > 0: a 4-byte record number
// is stored before the data; rrn 0: a plain record; rrn < 0: a relative-record slot (an empty
// slot when data is none).
int32_t eCiAddRecord(uint8_t *ci, uint32_t cisize, const void *data, uint32_t length, int64_t rrn);
// 0 empty, 1 holds records (the cursor stands before the first), -1 invalid CIDF.
int32_t eCiOpen(const uint8_t *ci, uint32_t cisize, CiCursor *cursor);
// 1 next record (offset and length in the cursor), 0 at the end, -1 invalid RDF.
int32_t eCiNextRecord(CiCursor *cursor);

// Engine operations.
enum : uint32_t {
    MM_READ = 1,
    MM_WRITE = 2
};
// Engine open modes.
enum : uint32_t {
    MM_UPDATE = 1,
    MM_CREATE = 3,
    MM_CREATE_PATH = 4,
    // A new file only, never through a symbolic link (the runtime's exclusive create); written
    // in sequence like a created file.
    MM_CREATE_EXCLUSIVE = 5
};

// A component file of fixed-size control intervals.
struct MmFile {
    IoFile io;
    uint32_t last_op;  // MM_READ or MM_WRITE; a change of direction forces a seek
    int32_t cisize;
    uint64_t eof_rba;        // end of file
    uint64_t harba;          // high-allocated RBA
    uint64_t formatted_end;  // formatted end
    char path[4096];         // the host path io.name points at
};

struct MmRequest {
    uint32_t op;  // MM_READ or MM_WRITE
    uint64_t rba;
    int32_t count;
    uint8_t *buffer;
};

// Opens directory + [volser + '/'] + name + suffix. Returns the IoFile status (0 success).
uint32_t eMmOpen(MmFile *file, uint32_t mode, uint32_t level, const char *directory, const char *volser,
                 const char *name, const char *suffix);
// 0, 2 for a refused request, or the I/O layer's status.
uint32_t eMmIo(MmFile *file, const MmRequest *request);
uint32_t eMmRead(MmFile *file, uint64_t rba, int32_t count, uint8_t *buffer);
uint32_t eMmWrite(MmFile *file, uint64_t rba, int32_t count, const uint8_t *buffer);
uint32_t eMmClose(MmFile *file, int remove);
// Creates the missing directories of path (mode 0700). 0 the whole path exists, 1 failure.
uint32_t eIoMakePath(const char *path, uint32_t level);
