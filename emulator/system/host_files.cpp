// Host files of the nucleus: the file table and the open, close, read, write, seek, text-mode,
// remove and rename services. Data moves between host and emulated storage in pieces.
#include "emulator/system/host_files.h"

#include "emulator/cpu/register_access.h"
#include "emulator/cpu/storage.h"
#include "emulator/system/host_services.h"
#include "runtime/codepage.h"
#include "runtime/mem.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

// Maps small file numbers to host streams or raw descriptors and serves the guest's file requests
// on them. A service takes its operands from service_op and the registers, finds its slot through
// open_entry, moves data by way of a host buffer, and answers with a condition code and mostly a
// result in GR Rb. Host failures go through fail and still return EXC_NONE; a nonzero return comes
// from an access to emulated storage. The table is built on first use with the standard streams in
// slots 0 to 2, and reset_host_files drops it again.
struct host_file_entry {
    uint32_t flags;
    std::FILE *stream;
    int descriptor;
};

namespace {

// FILE_OPEN marks a slot in use, and FILE_STREAM tells whether stream or descriptor is the valid
// handle. FILE_TEXT counts only together with FILE_STREAM.
constexpr uint32_t FILE_OPEN = 0x01;
constexpr uint32_t FILE_STREAM = 0x02;
constexpr uint32_t FILE_TEXT = 0x04;
constexpr uint32_t TABLE_STEP = 256;
// Upper bound for the host buffers, whatever length the guest asks for; read_text_line keeps one
// of this size on the stack.
constexpr uint32_t PIECE = 65536;

host_file_entry *table = nullptr;
uint32_t table_size = 0;

// Both open_entry and free_slot call this first, so no service depends on a separate start-up
// call. The standard streams begin in text mode, and the first file opened after them gets number
// 3 if none of them was closed.
void ensure_table() {
    if (table) return;
    table = static_cast<host_file_entry *>(pvMemCalloc(TABLE_STEP, sizeof(host_file_entry)));
    table_size = TABLE_STEP;
    std::FILE *standard[3] = {stdin, stdout, stderr};
    for (uint32_t i = 0; i < 3; i++) table[i] = {FILE_OPEN | FILE_STREAM | FILE_TEXT, standard[i], int(i)};
}

// The pointer leads into the table itself, which free_slot may move when it grows, so do not keep
// it across an open.
host_file_entry *open_entry(uint32_t number) {
    ensure_table();
    if (number >= table_size || !(table[number].flags & FILE_OPEN)) return nullptr;
    return &table[number];
}

// The lowest free number is taken, so the number of a closed file is soon used again. With all 256
// slots taken the table grows to 512 and the answer is 256.
uint32_t free_slot() {
    ensure_table();
    for (uint32_t i = 0; i < table_size; i++)
        if (!(table[i].flags & FILE_OPEN)) return i;
    table = static_cast<host_file_entry *>(
        pvMemGrow(table, table_size * sizeof(host_file_entry), (table_size + TABLE_STEP) * sizeof(host_file_entry)));
    // The new slots must read as not open, because the flags alone decide whether a slot is free.
    std::memset(table + table_size, 0, TABLE_STEP * sizeof(host_file_entry));
    table_size += TABLE_STEP;
    return table_size - TABLE_STEP;
}

// An entry with only a descriptor has a null stream and so never matches. The test is on the
// stream, not the slot number, so it also holds for a copy of an entry.
bool is_standard(const host_file_entry &entry) {
    return entry.stream == stdin || entry.stream == stdout || entry.stream == stderr;
}

// A failure: condition code and the error text in GR Rb.
interpreter_exception_code fail(uint8_t cc, int host_error) {
    // GR Rb receives the address of the text, or 0 when no storage could be had for it. The return
    // is EXC_NONE because the guest learns of the failure from the condition code.
    report_host_error(service_op.rb, host_error);
    cpu.psw.cc = cc;
    return EXC_NONE;
}

// Stores bytes of a text-mode line at address + offset, unless no buffer was given.
interpreter_exception_code store_line_piece(addr_t address, uint64_t offset, uint32_t count, const uint8_t *bytes) {
    // The count is zero for an empty line, or when the line ended just as a full piece had been
    // stored.
    if (!address || !count) return EXC_NONE;
    return store_storage(address + offset, service_op.b1, count, bytes);
}

// Text-mode read of one line into the buffer (length bytes), in pieces of at most PIECE bytes so
// that host memory does not follow the guest's length. The whole buffer must take a store
// before anything is read: a failing read consumes nothing.
interpreter_exception_code read_text_line(std::FILE *stream, addr_t address, uint32_t length) {
    if (address && length)
        if (interpreter_exception_code code = check_store_access(address, service_op.b1, length)) return code;
    int c = std::getc(stream);
    if (c == EOF) {
        // getc gives EOF for an error as well as for the end of the file, so the stream's error
        // flag decides between cc 3 and cc 2.
        if (std::ferror(stream)) return fail(3, errno ? errno : EIO);
        set_low_word(service_op.rb, 0);
        cpu.psw.cc = 2;
        return EXC_NONE;
    }
    uint8_t piece[PIECE];
    uint32_t held = 0;  // bytes in piece not stored yet
    uint64_t used = 0;  // characters of the line so far
    const uint8_t eof_mark = abCpAsciiToEbcdic[0x1A];
    bool full = false;
    // Keeps the first failing store. The loop still reads on to the line end, so the stream is
    // left at a line boundary or at the first character beyond the buffer's length.
    interpreter_exception_code code = EXC_NONE;
    for (;;) {
        if (c == EOF) break;
        if (c == '\n') break;
        // CR LF and a lone CR both end the line. After a lone CR the character already read
        // belongs to the next line and is pushed back.
        if (c == '\r') {
            int next = std::getc(stream);
            if (next != '\n' && next != EOF) std::ungetc(next, stream);
            break;
        }
        // The line-end tests come first, so a line of exactly length characters stops there and
        // only a further character gets here. That character is pushed back below: with length 80,
        // a line of 100 characters gives 80 now and 20 on the next read.
        if (used == length) {
            full = true;
            break;
        }
        uint8_t translated = abCpAsciiToEbcdic[uint8_t(c)];
        int next = std::getc(stream);
        // The mark is dropped only as the very last byte of the file, which is why one character
        // is read ahead; anywhere else it is ordinary data.
        if (next == EOF && translated == eof_mark) {
            c = EOF;
            break;
        }
        piece[held++] = translated;
        used++;
        if (held == PIECE) {
            if (!code) code = store_line_piece(address, used - held, held, piece);
            held = 0;
        }
        // The character read ahead becomes the current one, so no more than one is ever waiting to
        // be pushed back.
        c = next;
    }
    // A line exactly as long as the buffer still has its line end consumed.
    if (full) {
        if (c == '\r') {
            int next = std::getc(stream);
            if (next != '\n' && next != EOF) std::ungetc(next, stream);
        } else if (c != '\n') {
            std::ungetc(c, stream);
        }
    }
    if (std::ferror(stream)) return fail(3, errno ? errno : EIO);
    if (used == 0 && c == EOF && !full) {
        // Only a dropped end-of-file mark was there.
        set_low_word(service_op.rb, 0);
        cpu.psw.cc = 2;
        return EXC_NONE;
    }
    // Stores what the loop still holds. For a line of 70000 characters, 65536 went out at offset 0
    // and the remaining 4464 go to 70000 - 4464 = 65536.
    if (!code) code = store_line_piece(address, used - held, held, piece);
    // The rest of the buffer is padded with blanks, piece by piece.
    std::memset(piece, 0x40, sizeof piece);
    // With length 80 and 30 characters read, 50 blanks go to offset 30. The 64-bit offset cannot
    // wrap for a length near 4 GB.
    for (uint64_t at = used; at < length && !code;) {
        uint32_t count = length - at < PIECE ? uint32_t(length - at) : PIECE;
        code = store_line_piece(address, at, count, piece);
        at += count;
    }
    if (code) return code;
    // An empty line is reported as one character, which the padding has made a blank.
    set_low_word(service_op.rb, used ? uint32_t(used) : 1);
    cpu.psw.cc = 0;
    return EXC_NONE;
}

}  // namespace

// A file held by descriptor also gives null, so program fetch works only on files that svc_open
// opened as streams.
std::FILE *host_file_stream(uint32_t number) {
    host_file_entry *entry = open_entry(number);
    return entry && (entry->flags & FILE_STREAM) ? entry->stream : nullptr;
}

// Standard streams are skipped because the emulator still needs them; ensure_table enters them
// again on the next use. File numbers given out earlier are void afterwards.
void reset_host_files() {
    if (!table) return;
    for (uint32_t i = 0; i < table_size; i++) {
        if (!(table[i].flags & FILE_OPEN) || is_standard(table[i])) continue;
        if (table[i].flags & FILE_STREAM)
            std::fclose(table[i].stream);
        else
            close(table[i].descriptor);
    }
    vMemFree(table);
    table = nullptr;
    table_size = 0;
}

interpreter_exception_code svc_open() {
    char path[SERVICE_PATH_MAX + 1];
    bool too_long;
    if (interpreter_exception_code code = fetch_service_path(service_op.a, service_op.b1, path, &too_long)) return code;
    if (too_long) return fail(1, ENAMETOOLONG);
    // Only the low byte counts, and bit 0x20 is ignored: 0xB1 becomes 0x91 and opens with "wb".
    // The six listed values give buffered streams; all others become a raw descriptor with flags
    // built bit by bit, so 0x81 is O_WRONLY with O_CREAT.
    uint32_t flags = low_word(service_op.ra) & 0xFF & ~0x20u;
    const char *mode = nullptr;
    switch (flags) {
    case 0x02: mode = "rb"; break;
    case 0x03: mode = "r+b"; break;
    case 0x89: mode = "ab"; break;
    case 0x8B: mode = "a+b"; break;
    case 0x91: mode = "wb"; break;
    case 0x93: mode = "w+b"; break;
    default: break;
    }
    host_file_entry entry{};
    if (mode) {
        entry.stream = std::fopen(path, mode);
        if (!entry.stream) return fail(1, errno);
        // FILE_TEXT is not set, so a new stream is binary until svc_text_mode is called for it.
        entry.flags = FILE_OPEN | FILE_STREAM;
        entry.descriptor = -1;
    } else {
        int host_flags = (flags & 0x01) ? ((flags & 0x02) ? O_RDWR : O_WRONLY) : O_RDONLY;
        if (flags & 0x04) host_flags |= O_NONBLOCK;
        if (flags & 0x08) host_flags |= O_APPEND;
        if (flags & 0x10) host_flags |= O_TRUNC;
        if (flags & 0x40) host_flags |= O_EXCL;
        if (flags & 0x80) host_flags |= O_CREAT;
        entry.descriptor = open(path, host_flags, 0666);
        if (entry.descriptor < 0) return fail(1, errno);
        entry.flags = FILE_OPEN;
    }
    // The slot is taken only after the host open succeeded, so a failing open uses up no number.
    uint32_t number = free_slot();
    table[number] = entry;
    set_low_word(service_op.rb, number);
    cpu.psw.cc = 0;
    return EXC_NONE;
}

interpreter_exception_code svc_close() {
    host_file_entry *entry = open_entry(low_word(service_op.ra));
    if (!entry) return fail(1, EBADF);
    // The copy is needed because the slot is cleared before the host close. The number is
    // therefore free even when the close fails, which is also where fclose reports buffered data
    // it could not write.
    host_file_entry closing = *entry;
    entry->flags = 0;
    entry->stream = nullptr;
    // The emulator's own standard streams stay open; only the slot is freed.
    if (!is_standard(closing)) {
        int result = (closing.flags & FILE_STREAM) ? std::fclose(closing.stream) : close(closing.descriptor);
        if (result != 0) return fail(1, errno);
    }
    set_low_word(service_op.rb, 0);
    cpu.psw.cc = 0;
    return EXC_NONE;
}

// A stream is read until the length is filled or the file ends, while a descriptor gets a single
// host read. Without a buffer address the bytes are read and counted but not stored.
interpreter_exception_code svc_read() {
    host_file_entry *entry = open_entry(low_word(service_op.ra));
    if (!entry) return fail(3, EBADF);
    addr_t address = service_op.a;
    uint32_t length = low_word(service_op.rb);
    if ((entry->flags & FILE_TEXT) && (entry->flags & FILE_STREAM))
        return read_text_line(entry->stream, address, length);
    uint8_t *piece = static_cast<uint8_t *>(pvMemAlloc(length < PIECE ? (length ? length : 1) : PIECE));
    uint64_t total = 0;
    uint8_t cc = 0;
    int host_error = 0;
    if (entry->flags & FILE_STREAM) {
        while (total < length) {
            uint32_t want = length - total < PIECE ? uint32_t(length - total) : PIECE;
            size_t got = std::fread(piece, 1, want, entry->stream);
            if (got && address) {
                if (interpreter_exception_code code = store_storage(address + total, service_op.b1, got, piece)) {
                    vMemFree(piece);
                    return code;
                }
            }
            total += got;
            if (got < want) {
                if (std::ferror(entry->stream)) {
                    cc = 3;
                    host_error = errno ? errno : EIO;
                } else {
                    // The end of the file can come with data: 100 bytes left and a length of 4096
                    // give cc 2 with 100 in GR Rb.
                    cc = 2;
                }
                break;
            }
        }
    } else {
        // At most PIECE bytes come back per call, so a guest asking for 100000 must call again for
        // the rest. A length of 0 skips the host read and gives cc 0, not the end of the file.
        uint32_t want = length < PIECE ? length : PIECE;
        ssize_t got = want ? read(entry->descriptor, piece, want) : 0;
        if (got < 0) {
            cc = 3;
            host_error = errno;
        } else {
            if (got && address) {
                if (interpreter_exception_code code = store_storage(address, service_op.b1, uint64_t(got), piece)) {
                    vMemFree(piece);
                    return code;
                }
            }
            total = uint64_t(got);
            // Only a read of nothing is the end of the file; a short read is not.
            if (got == 0 && want) cc = 2;
        }
    }
    vMemFree(piece);
    if (cc == 3) return fail(3, host_error);
    set_low_word(service_op.rb, uint32_t(total));
    cpu.psw.cc = cc;
    return EXC_NONE;
}

// In text mode one call writes one line, and GR Rb counts the characters put out, not those passed
// in: "AB" and three blanks become "AB" and a newline, giving 3.
interpreter_exception_code svc_write() {
    host_file_entry *entry = open_entry(low_word(service_op.ra));
    if (!entry) return fail(3, EBADF);
    uint32_t length = low_word(service_op.rb);
    bool text = (entry->flags & FILE_TEXT) && (entry->flags & FILE_STREAM);
    // The whole buffer must be readable before the first piece is written: a failing write
    // writes nothing.
    if (interpreter_exception_code code = check_fetch_access(service_op.a, service_op.b1, length)) return code;
    uint8_t *piece = static_cast<uint8_t *>(pvMemAlloc(PIECE));
    uint64_t written = 0;
    // Kept outside the loop over the pieces, so that a run of blanks crossing a piece boundary is
    // neither lost nor split.
    uint32_t pending_blanks = 0;
    bool failed = false;
    int host_error = 0;
    for (uint64_t done = 0; done < length && !failed;) {
        uint32_t count = length - done < PIECE ? uint32_t(length - done) : PIECE;
        if (interpreter_exception_code code = fetch_storage(service_op.a + done, service_op.b1, count, piece)) {
            vMemFree(piece);
            return code;
        }
        done += count;
        if (text) {
            // Control bytes become blanks; blanks are held back until something follows them.
            for (uint32_t i = 0; i < count && !failed; i++) {
                uint8_t ebcdic = piece[i];
                uint8_t c = abCpEbcdicToAscii[ebcdic];
                bool layout = c == '\t' || c == '\f';
                // The second test catches EBCDIC control bytes whose translation is a printable
                // character. Tab and form feed pass through and are not held back like blanks.
                if ((c < 0x20 && !layout) || (ebcdic < 0x40 && !layout)) c = ' ';
                if (c == ' ') {
                    pending_blanks++;
                    continue;
                }
                for (; pending_blanks && !failed; pending_blanks--, written++)
                    failed = std::fputc(' ', entry->stream) == EOF;
                if (!failed) failed = std::fputc(c, entry->stream) == EOF;
                if (!failed) written++;
            }
            if (failed) host_error = errno ? errno : EIO;
        } else if (entry->flags & FILE_STREAM) {
            size_t put = std::fwrite(piece, 1, count, entry->stream);
            written += put;
            if (put < count && std::ferror(entry->stream)) {
                failed = true;
                host_error = errno ? errno : EIO;
            }
        } else {
            // The host may accept fewer bytes than offered, so the rest is offered again. A result
            // of 0 counts as an error, or the loop would not end.
            for (uint32_t at = 0; at < count;) {
                ssize_t put = ::write(entry->descriptor, piece + at, count - at);
                if (put <= 0) {
                    failed = true;
                    host_error = put < 0 ? errno : EIO;
                    break;
                }
                at += uint32_t(put);
                written += uint64_t(put);
            }
        }
    }
    vMemFree(piece);
    // Blanks still pending here ended the line and are dropped. A length of 0 writes just the
    // newline.
    if (text && !failed) {
        failed = std::fputc('\n', entry->stream) == EOF;
        if (failed)
            host_error = errno ? errno : EIO;
        else
            written++;
    }
    if (failed) return fail(3, host_error);
    set_low_word(service_op.rb, uint32_t(written));
    cpu.psw.cc = 0;
    return EXC_NONE;
}

// The base register field serves here as a plain register holding the file number. GR Rb holds the
// origin on entry and the new position on return.
interpreter_exception_code svc_seek() {
    uint32_t origin = low_word(service_op.rb);
    if (origin > 2) return fail(1, EINVAL);
    host_file_entry *entry = open_entry(low_word(service_op.b1));
    if (!entry) return fail(1, EBADF);
    // The offset is signed, so 0xFFFFFFF6 moves back by 10.
    int64_t offset = int32_t(low_word(service_op.ra));
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    int64_t position;
    if (entry->flags & FILE_STREAM) {
        // Asking only for the position must not call fseeko, which would clear the end-of-file
        // flag and discard a pushed-back character.
        if (!(offset == 0 && whence == SEEK_CUR) && fseeko(entry->stream, offset, whence) != 0) return fail(1, errno);
        position = ftello(entry->stream);
    } else {
        position = lseek(entry->descriptor, offset, whence);
    }
    if (position < 0) return fail(1, errno);
    set_low_word(service_op.rb, uint32_t(position));
    cpu.psw.cc = 0;
    return EXC_NONE;
}

// The flag stays until the slot is closed. A descriptor is refused because line handling needs a
// stream, and a refusal sets only the condition code, with no error text in GR Rb.
interpreter_exception_code svc_text_mode() {
    host_file_entry *entry = open_entry(low_word(service_op.ra));
    if (!entry || !(entry->flags & FILE_STREAM)) {
        cpu.psw.cc = 1;
        return EXC_NONE;
    }
    entry->flags |= FILE_TEXT;
    cpu.psw.cc = 0;
    return EXC_NONE;
}

interpreter_exception_code svc_remove() {
    char path[SERVICE_PATH_MAX + 1];
    bool too_long;
    if (interpreter_exception_code code = fetch_service_path(service_op.a, service_op.b1, path, &too_long)) return code;
    if (too_long) return fail(1, ENAMETOOLONG);
    // GR Rb changes only on failure, when fail puts the error text there.
    if (std::remove(path) != 0) return fail(1, errno);
    cpu.psw.cc = 0;
    return EXC_NONE;
}

interpreter_exception_code svc_rename() {
    char from[SERVICE_PATH_MAX + 1], to[SERVICE_PATH_MAX + 1];
    bool too_long_from, too_long_to;
    if (interpreter_exception_code code = fetch_service_path(service_op.a, service_op.b1, from, &too_long_from))
        return code;
    // Both paths are fetched through the access register of B1, and before either length is
    // judged, so an access exception on the second comes ahead of ENAMETOOLONG for the first.
    if (interpreter_exception_code code = fetch_service_path(low_word(service_op.ra), service_op.b1, to, &too_long_to))
        return code;
    if (too_long_from || too_long_to) return fail(1, ENAMETOOLONG);
    if (std::rename(from, to) != 0) return fail(1, errno);
    cpu.psw.cc = 0;
    return EXC_NONE;
}
