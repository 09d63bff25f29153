// Traced host-file input and output: open, read lines, write, seek, tell, close and remove with
// their outcome in an IoFile record and trace lines through vIoTraceWrite; library member paths,
// the PATH search for a program's own file, and hexadecimal dumps.
#pragma once

#include <cstdint>
#include <cstdio>

#include <unistd.h>  // F_OK, R_OK, W_OK, X_OK for eIoAccess

// Trace levels of an IoFile (and of eIoRemove, eIoAccess).
enum IoTraceLevel : uint32_t {
    IO_TRACE_NONE = 0,    // no lines
    IO_TRACE_ERRORS = 1,  // error lines of every operation
    IO_TRACE_NOTES = 2,   // also the notes of open, close and remove, and every eIoAccess result
    IO_TRACE_CALLS = 3,   // also one line per read, write, seek and tell call, and end of file
    IO_TRACE_DATA = 4,    // also the text of each line read and a dump of each write
};

// Open modes (IoFile.mode).
enum io_open_mode : uint32_t {
    IO_MODE_READ = 0,    // "r"
    IO_MODE_UPDATE = 1,  // "r+"
    IO_MODE_APPEND = 2,  // "a"
    IO_MODE_WRITE = 3,   // "w": create or truncate
    // Exclusive create for files made in shared directories: the open fails when the path exists
    // (also as a symbolic link); a new file gets the permissions the umask leaves of 0666. Traced like mode 3 ("w",
    // "Error creating", failed_op "CREAT").
    IO_MODE_CREATE_EXCLUSIVE = 5,
};

// Status values (IoFile.status and the results of the e... functions).
enum io_status : uint32_t {
    IO_OK = 0,
    IO_ERROR = 1,
    IO_EOF = 2,
};

// One host file. The caller fills name, mode, level, binary and dump_mode before eIoOpen; the
// layer owns only the stream.
struct IoFile {
    const char *name;      // host path; the caller keeps it alive while the file is open
    FILE *stream;          // open stream, empty when closed
    uint32_t mode;         // io_open_mode
    uint32_t level;        // IoTraceLevel 0-4
    uint32_t status;       // outcome of the last call: io_status
    int32_t error_number;  // host error number of the last failure
    uint64_t position;     // lines read by eIoGets, or the offset recorded by eIoTell / eIoSeek
    uint8_t binary;        // nonzero: binary mode
    uint8_t dump_mode;     // write dumps at level 4: 0 hex only, ' ' ASCII column, else EBCDIC column
    char failed_op[6];     // "OPEN", "CREAT", "READ", "WRIT", "SEEK", "TELL", "CLOS" or "REMOV"
};

// Where a library member lives: prefix + member name (cased) + suffix, or for member case 0 the
// prefix alone (the whole path of one file).
struct MemberPathTemplate {
    const char *prefix;
    const char *suffix;
    uint32_t prefix_length;
    uint32_t suffix_length;
    uint32_t member_case;  // 0 one file, 2 upper-case the member, 3 lower-case it, else as given
};

uint32_t eIoOpen(IoFile *file);
// Reads one line without its newline into buffer (at most size - 1 characters; the rest of a
// longer host line is skipped). 0 line read, 1 error (also for a size below 2), 2 end of file.
uint32_t eIoGets(IoFile *file, char *buffer, uint32_t size);
// Writes count items of item_size bytes; returns the number of items written.
uint32_t ulIoWrite(IoFile *file, const void *data, uint32_t item_size, uint32_t count);
// Writes the text without its terminator; an empty text succeeds.
uint32_t eIoPuts(IoFile *file, const char *text);
// origin: SEEK_SET, SEEK_CUR or SEEK_END.
uint32_t eIoSeek(IoFile *file, int64_t offset, int origin);
uint32_t eIoTell(IoFile *file);
// Closes the stream (it is cleared even when the close fails); remove 1 then removes the file.
uint32_t eIoClose(IoFile *file, int remove);
// 0 removed, 1 failed.
uint32_t eIoRemove(const char *path, uint32_t level);
// Opens a file for reading ("r") only when it is a regular file, without blocking on the way (a
// FIFO without a writer, a device): the stream, or null with the host error number in *error,
// EINVAL when the path names something other than a regular file. Untraced.
FILE *pIoOpenRegular(const char *path, int *error);
// The reason of a failed pIoOpenRegular: "not a regular file" for EINVAL, else the host's text.
const char *pszIoOpenReason(int error);
// access_mode: F_OK, R_OK, W_OK, X_OK. 0 accessible, 1 not.
uint32_t eIoAccess(const char *path, int access_mode, uint32_t level);

// Builds the host path of a member into output (output_size bytes with the terminator). A member
// name that is empty, longer than 8 characters, holds '/', or is "." or "..", and a path that
// does not fit, give the empty text (unless the template is one file's whole path).
void vIoMemberPath(const MemberPathTemplate *path_template, const char *member, char *output, uint32_t output_size);

// The program's absolute path found along PATH (or made absolute from a name holding '/'),
// normalised; the given text itself when nothing better is found. A result other than name is
// a new text the caller frees with vMemFree.
const char *pszIoSearchPath(const char *name);

// Trace lines of a hexadecimal dump: mode 0 hex only (32 bytes a line), ' ' with an ASCII
// character column, any other value with an EBCDIC character column (16 bytes a line).
void vIoDump(uint8_t dump_mode, const void *data, uint32_t length);
