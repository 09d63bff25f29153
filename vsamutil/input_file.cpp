// Readers of LOAD's host input files by record format.
#include "vsamutil/input_file.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "runtime/big_endian.h"
#include "runtime/codepage.h"
#include "runtime/mem.h"
#include "vsamutil/io_read.h"

namespace {

// Turns a host input file into records, one for each successful call of read_input_record, which
// picks the reader by recfm. Text lines are translated to EBCDIC and padded, fixed records are cut
// at lrecl, and the other formats follow length prefixes, reading one descriptor ahead and joining
// spanned segments in record_buffer. The InputFile carries buffers, positions and the descriptor
// read ahead from call to call, so open_input_file must clear it before the first read.
uint32_t round_up_1024(uint32_t n) { return (n + 1023) / 1024 * 1024; }

// Growing may move the buffer, so pointers into it must be taken again after a call.
void grow_read_buffer(InputFile *file, uint32_t needed) {
    if (needed <= file->read_size) return;
    uint32_t size = round_up_1024(needed);
    file->read_buffer = static_cast<uint8_t *>(pvMemGrow(file->read_buffer, file->read_size, size));
    file->read_size = size;
}

void grow_record_buffer(InputFile *file, uint32_t needed) {
    if (needed <= file->record_size) return;
    uint32_t size = round_up_1024(needed);
    file->record_buffer = static_cast<uint8_t *>(pvMemGrow(file->record_buffer, file->record_size, size));
    file->record_size = size;
}

// The error also stays in io.status, so the fixed, prefixed and blocked readers return it again on
// the next call instead of reading on from the middle of a record.
uint32_t format_error(InputFile *file) {
    file->io.status = INPUT_FORMAT_ERROR;
    return INPUT_FORMAT_ERROR;
}

// Hands out a pointer into read_buffer or record_buffer, not a copy: the next read may overwrite
// it and close_input_file frees it.
uint32_t give_record(InputFile *file, uint8_t *record, uint32_t length) {
    file->record = record;
    file->record_length = length;
    file->record_count++;
    return INPUT_RECORD;
}

uint32_t read_text_record(InputFile *file) {
    if (!file->started) {
        file->started = 1;
        // Rounds lrecl + 2 up to a multiple of 1024, and to no less than 1024: lrecl 1022 gives
        // 1024, lrecl 1023 gives 2048.
        file->read_size = file->lrecl + 2 >= 1024 ? (file->lrecl + 1) / 1024 * 1024 + 1024 : 1024;
        file->read_buffer = static_cast<uint8_t *>(pvMemAlloc(file->read_size));
        // Starting at lrecl leaves room for the padding below without another size check. With
        // lrecl 0 there is no buffer yet, and the first byte stored makes one of 256 bytes.
        file->record_size = file->lrecl;
        if (file->record_size) file->record_buffer = static_cast<uint8_t *>(pvMemAlloc(file->record_size));
        file->io.dump_mode = ' ';
    }
    uint32_t length = 0;
    int last_byte = -1;
    bool line_end = false;
    for (;;) {
        if (file->read_pos == file->read_used) {
            if (file->io.status == IO_EOF) break;
            file->read_used = ulIoRead(&file->io, file->read_buffer, 1, file->read_size);
            file->read_pos = 0;
            if (file->io.status == IO_ERROR) return INPUT_IO_ERROR;
            if (file->read_used == 0) break;
        }
        uint8_t c = file->read_buffer[file->read_pos++];
        // A CR ends the line at once and an LF right after it is skipped here, so CR LF is one
        // line end. after_cr lives in the file because the LF is met in the next call.
        if (file->after_cr) {
            file->after_cr = 0;
            if (c == '\n') continue;
        }
        if (c == '\r' || c == '\n') {
            file->after_cr = c == '\r';
            line_end = true;
            break;
        }
        // No cluster takes a longer record: stop before the line fills the memory.
        if (length == LARGEST_CLUSTER_RECORD) {
            fprintf(stderr, "Error reading \"%s\": Line %lu is longer than %lu bytes.\n", file->io.name,
                    (unsigned long)file->record_count + 1, (unsigned long)LARGEST_CLUSTER_RECORD);
            return format_error(file);
        }
        if (length == file->record_size) {
            file->record_buffer =
                static_cast<uint8_t *>(pvMemGrow(file->record_buffer, file->record_size, file->record_size + 256));
            file->record_size += 256;
        }
        file->record_buffer[length++] = abCpAsciiToEbcdic[c];
        last_byte = c;
    }
    // Text at the end of the file without a line end is still a record, less one trailing 0x1A or
    // 0x04. If nothing is left, this is the end of input and not an empty record.
    if (!line_end) {
        if (length > 0 && (last_byte == 0x1A || last_byte == 0x04)) length--;
        if (length == 0) {
            file->io.status = IO_EOF;
            return INPUT_END;
        }
    }
    // Short lines are filled with EBCDIC blanks: 72 bytes with lrecl 80 get 8 of them. Longer
    // lines pass uncut, so lrecl is a minimum here.
    if (length < file->lrecl) {
        memset(file->record_buffer + length, 0x40, file->lrecl - length);
        length = file->lrecl;
    }
    return give_record(file, file->record_buffer, length);
}

uint32_t read_fixed_record(InputFile *file) {
    if (file->io.status != IO_OK) return file->io.status;
    if (file->lrecl == 0) {
        fprintf(stderr, "Error reading \"%s\": LRECL=0 for RECFM=F\n", file->io.name);
        return format_error(file);
    }
    if (!file->started) {
        file->started = 1;
        file->read_size = file->lrecl;
        file->read_buffer = static_cast<uint8_t *>(pvMemAlloc(file->read_size));
    }
    uint32_t got = ulIoRead(&file->io, file->read_buffer, 1, file->lrecl);
    if (file->io.status == IO_ERROR) return INPUT_IO_ERROR;
    if (got == 0) return INPUT_END;
    if (got < file->lrecl) {
        fprintf(stderr, "Error reading \"%s\": Last record of RECFM=F file is not %lu bytes.\n", file->io.name,
                (unsigned long)file->lrecl);
        return format_error(file);
    }
    return give_record(file, file->read_buffer, got);
}

void print_prefix_error(InputFile *file, const char *what, uint64_t offset, const uint8_t *prefix, uint32_t size,
                        const char *tail) {
    if (size == 4)
        fprintf(stderr, "Error reading \"%s\": %s at +%" PRId64 ": %.2X%.2X%.2X%.2X%s\n", file->io.name, what,
                int64_t(offset), prefix[0], prefix[1], prefix[2], prefix[3], tail);
    else
        fprintf(stderr, "Error reading \"%s\": %s at +%" PRId64 ": %.2X%.2X%s\n", file->io.name, what, int64_t(offset),
                prefix[0], prefix[1], tail);
}

uint32_t spanned_too_long(InputFile *file, uint64_t offset) {
    fprintf(stderr, "Error reading \"%s\": Spanned record at +%" PRId64 " is longer than %lu bytes.\n", file->io.name,
            int64_t(offset), (unsigned long)LARGEST_CLUSTER_RECORD);
    return format_error(file);
}

// Each read takes the record's data and the next record's prefix in one piece.
uint32_t read_prefixed_record(InputFile *file, uint32_t prefix_size, uint32_t counted) {
    if (file->io.status != IO_OK) return file->io.status == IO_EOF ? INPUT_END : file->io.status;
    if (!file->started) {
        file->started = 1;
        file->read_size = 1024;
        file->read_buffer = static_cast<uint8_t *>(pvMemAlloc(file->read_size));
        uint32_t got = ulIoRead(&file->io, file->prefix, 1, prefix_size);
        if (file->io.status == IO_ERROR) return INPUT_IO_ERROR;
        if (got == 0) return INPUT_END;
        if (got < prefix_size) {
            fprintf(stderr, "Error reading \"%s\": Invalid RDW at +0 (EOF)\n", file->io.name);
            return format_error(file);
        }
        file->prefix_offset = 0;
        file->file_offset = prefix_size;
    }
    uint32_t n = load_be16(file->prefix);
    // counted is how much of itself the prefix includes in its length; a smaller n would make data
    // wrap around below. In a 4-byte prefix the third byte must be 0 (whole record) or 1 (first
    // segment).
    if (n < counted || n > 32767 || (prefix_size == 4 && file->prefix[2] > 1)) {
        print_prefix_error(file, "Invalid RDW", file->prefix_offset, file->prefix, prefix_size, "");
        return format_error(file);
    }
    if (prefix_size == 2 || file->prefix[2] == 0) {
        // With a 4-byte RDW of 84, data is 80 and need is 84: the record and the RDW after it.
        uint32_t data = n - counted, need = data + prefix_size;
        grow_read_buffer(file, need);
        uint32_t got = ulIoRead(&file->io, file->read_buffer, 1, need);
        if (file->io.status == IO_ERROR) return INPUT_IO_ERROR;
        // A full read also brings the next prefix, saved here because the next call overwrites
        // read_buffer. Exactly data bytes means the last record; the next call then relies on the
        // end status from ulIoRead, as prefix still holds the old value.
        if (got == need) {
            memcpy(file->prefix, file->read_buffer + data, prefix_size);
            file->prefix_offset = file->file_offset + data;
            file->file_offset += need;
        } else if (got != data) {
            print_prefix_error(file, "Invalid RDW", file->prefix_offset, file->prefix, prefix_size, " (EOF)");
            return format_error(file);
        }
        return give_record(file, file->read_buffer, data);
    }
    // A spanned record: first segment, middle segments, last segment.
    uint64_t record_offset = file->prefix_offset;
    uint32_t length = 0;
    for (;;) {
        uint8_t segment[4];
        memcpy(segment, file->prefix, 4);
        uint64_t segment_offset = file->prefix_offset;
        uint32_t size = load_be16(segment), data = size - 4;
        uint8_t code = segment[2];
        grow_read_buffer(file, size);
        uint32_t got = ulIoRead(&file->io, file->read_buffer, 1, size);
        if (file->io.status == IO_ERROR) return INPUT_IO_ERROR;
        // Only a last segment (code 3) may end the file without a prefix after it; a file that
        // stops after a first or middle segment is an error.
        bool last_in_file = got != size && code == 3 && got == data;
        if (got != size && !last_in_file) {
            print_prefix_error(file, "Invalid spanned RDW", segment_offset, segment, 4, " (EOF)");
            return format_error(file);
        }
        if (length + data > LARGEST_CLUSTER_RECORD) return spanned_too_long(file, record_offset);
        grow_record_buffer(file, length + data);
        memcpy(file->record_buffer + length, file->read_buffer, data);
        length += data;
        if (last_in_file) break;
        memcpy(file->prefix, file->read_buffer + data, 4);
        file->prefix_offset = file->file_offset + data;
        file->file_offset += size;
        if (code == 3) break;
        uint32_t next = load_be16(file->prefix);
        // After a first or middle segment, only code 2 or 3 can follow. The minimum of 4 keeps
        // size - 4 from wrapping around in the next turn.
        if (next < 4 || next > 32767 || (file->prefix[2] != 2 && file->prefix[2] != 3)) {
            print_prefix_error(file, "Invalid spanned RDW", file->prefix_offset, file->prefix, 4, "");
            return format_error(file);
        }
    }
    return give_record(file, file->record_buffer, length);
}

// Reads the next block's content together with the BDW that follows it.
uint32_t read_block_descriptor(InputFile *file) {
    // In this format lrecl holds the length of the next block from its BDW, or 0 for none, and no
    // longer the caller's value. That length includes the 4 BDW bytes already read, so for a block
    // of 100 this takes 96 bytes of content and the next BDW.
    uint32_t length = file->lrecl;
    grow_read_buffer(file, length);
    uint32_t got = ulIoRead(&file->io, file->read_buffer, 1, length);
    if (file->io.status == IO_ERROR) return INPUT_IO_ERROR;
    file->io.position = file->file_offset;
    file->block_length = length;
    file->read_pos = 0;
    if (got == length) {
        const uint8_t *bdw = file->read_buffer + length - 4;
        uint32_t next = load_be16(bdw);
        uint64_t next_offset = file->file_offset + length;
        if (next < 8 || next > 32767) {
            fprintf(stderr, "Error reading \"%s\": Invalid BDW at +%" PRId64 ": %.2X%.2X%.2X%.2X\n", file->io.name,
                    int64_t(next_offset), bdw[0], bdw[1], bdw[2], bdw[3]);
            return format_error(file);
        }
        file->lrecl = next;
        file->file_offset = next_offset;
    } else if (got == length - 4) {
        // The last block has no BDW after it. The short read's status is set back to IO_OK, or the
        // check at the start of read_blocked_record would end the input with records still in this
        // block.
        file->lrecl = 0;
        file->file_offset += length;
        file->io.status = IO_OK;
    } else {
        fprintf(stderr, "Error reading \"%s\": Invalid BDW at +%" PRId64 " (EOF)\n", file->io.name,
                int64_t(file->file_offset));
        return format_error(file);
    }
    return INPUT_RECORD;
}

uint32_t read_blocked_record(InputFile *file) {
    if (file->io.status != IO_OK) return file->io.status == IO_EOF ? INPUT_END : file->io.status;
    if (!file->started) {
        file->started = 1;
        uint8_t bdw[4];
        uint32_t got = ulIoRead(&file->io, bdw, 1, 4);
        if (file->io.status == IO_ERROR) return INPUT_IO_ERROR;
        if (got == 0) return INPUT_END;
        if (got < 4) {
            fprintf(stderr, "Error reading \"%s\": Invalid BDW at +0 (EOF)\n", file->io.name);
            return format_error(file);
        }
        uint32_t length = load_be16(bdw);
        if (length < 8 || length > 32767) {
            fprintf(stderr, "Error reading \"%s\": Invalid BDW at +0: %.2X%.2X%.2X%.2X\n", file->io.name, bdw[0],
                    bdw[1], bdw[2], bdw[3]);
            return format_error(file);
        }
        file->read_size = round_up_1024(length);
        file->read_buffer = static_cast<uint8_t *>(pvMemAlloc(file->read_size));
        file->lrecl = length;
        file->file_offset = 0;
        // Stands for an empty block: 4 - 4 - 0 leaves nothing unread, so the code below loads the
        // first real block.
        file->block_length = 4;
        file->read_pos = 0;
    }
    uint32_t left = file->block_length - 4 - file->read_pos;
    if (left >= 1 && left <= 3) {
        fprintf(stderr, "Error reading \"%s\": Invalid RDW at +%" PRId64 " with BDW at +%" PRId64 "\n", file->io.name,
                int64_t(file->io.position + 4 + file->read_pos), int64_t(file->io.position));
        return format_error(file);
    }
    if (left == 0) {
        if (file->lrecl == 0) {
            file->io.status = IO_EOF;
            return INPUT_END;
        }
        uint32_t rc = read_block_descriptor(file);
        if (rc != INPUT_RECORD) return rc;
        left = file->block_length - 4;
    }
    uint8_t *rdw = file->read_buffer + file->read_pos;
    uint32_t n = load_be16(rdw);
    uint8_t code = rdw[2];
    // The record must fill the rest of the block or, if whole, leave at least 4 bytes for another
    // RDW. With 100 left, n of 100 or 96 passes and 98 does not; a first segment (code 1) needs
    // 100.
    if (n <= 3 || code > 1 || !(n == left || (code == 0 && n + 4 <= left))) {
        fprintf(stderr,
                "Error reading \"%s\": Invalid RDW at +%" PRId64 " with BDW at +%" PRId64 ": %.2X%.2X%.2X%.2X\n",
                file->io.name, int64_t(file->io.position + 4 + file->read_pos), int64_t(file->io.position), rdw[0],
                rdw[1], rdw[2], rdw[3]);
        return format_error(file);
    }
    file->read_pos += n;
    if (code == 0) return give_record(file, rdw + 4, n - 4);

    // A spanned record: the first segment ends its block; the next blocks begin with the others.
    uint64_t record_offset = file->io.position + 4 + file->read_pos - n;
    uint32_t length = n - 4;
    if (length > LARGEST_CLUSTER_RECORD) return spanned_too_long(file, record_offset);
    grow_record_buffer(file, length);
    memcpy(file->record_buffer, rdw + 4, length);
    for (;;) {
        if (file->lrecl == 0) {
            fprintf(stderr, "Error reading \"%s\": Invalid BDW at +%" PRId64 " (EOF)\n", file->io.name,
                    int64_t(file->file_offset));
            return format_error(file);
        }
        uint32_t rc = read_block_descriptor(file);
        if (rc != INPUT_RECORD) return rc;
        uint8_t *segment = file->read_buffer;
        uint32_t size = load_be16(segment);
        uint8_t segment_code = segment[2];
        left = file->block_length - 4;
        // A middle segment must fill its block, while a last segment may have other records after
        // it, again with at least 4 bytes for their RDW.
        bool valid = size >= 4 && size <= left &&
                     (segment_code == 2 ? size == left : segment_code == 3 && (size == left || size + 4 <= left));
        if (!valid) {
            fprintf(stderr,
                    "Error reading \"%s\": Invalid spanned RDW at +%" PRId64 " with BDW at +%" PRId64
                    ": %.2X%.2X%.2X%.2X\n",
                    file->io.name, int64_t(file->io.position + 4), int64_t(file->io.position), segment[0], segment[1],
                    segment[2], segment[3]);
            return format_error(file);
        }
        if (length + size - 4 > LARGEST_CLUSTER_RECORD) return spanned_too_long(file, record_offset);
        grow_record_buffer(file, length + size - 4);
        memcpy(file->record_buffer + length, segment + 4, size - 4);
        length += size - 4;
        // After a last segment the next call goes on from here; after a middle one the next block
        // load sets it back to 0.
        file->read_pos = size;
        if (segment_code == 3) break;
    }
    return give_record(file, file->record_buffer, length);
}

}  // namespace

// The name is kept as a pointer, so path must stay valid while the file is used. Clearing the
// struct drops old buffers without freeing them, so close a used file first.
uint32_t open_input_file(InputFile *file, uint32_t level, const char *path, uint32_t lrecl, uint8_t recfm) {
    memset(file, 0, sizeof *file);
    file->io.name = path;
    file->io.mode = IO_MODE_READ;
    file->io.level = level;
    file->io.binary = 1;
    file->lrecl = lrecl;
    file->recfm = recfm;
    return eIoOpen(&file->io);
}

// started stays set here, so the struct must go through open_input_file before it is read again;
// otherwise the readers would not allocate their buffers.
uint32_t close_input_file(InputFile *file) {
    uint32_t status = eIoClose(&file->io, 0);
    vMemFree(file->read_buffer);
    vMemFree(file->record_buffer);
    file->read_buffer = file->record_buffer = file->record = nullptr;
    file->read_size = file->record_size = 0;
    return status;
}

uint32_t read_input_record(InputFile *file) {
    switch (file->recfm) {
    case 'T': return read_text_record(file);
    case 'F': return read_fixed_record(file);
    case 'B': return read_blocked_record(file);
    // V prefixes are 4 bytes and count themselves, U ones are 2 bytes and count the data only, and
    // M ones are 2 bytes and count themselves. So 80 bytes of data have lengths 84, 80 and 82.
    case 'V': return read_prefixed_record(file, 4, 4);
    case 'U': return read_prefixed_record(file, 2, 0);
    case 'M': return read_prefixed_record(file, 2, 2);
    default: return INPUT_FORMAT_ERROR;
    }
}
