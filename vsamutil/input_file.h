// Readers of LOAD's host input files by record format: text, F, V, VB, U and MFV.
#pragma once

#include <cstdint>

#include "runtime/io.h"

// The largest record any cluster can hold (a 32,768-byte control interval less its RDF and
// CIDF); a spanned input record longer than this is a format error.
constexpr uint32_t LARGEST_CLUSTER_RECORD = 32761;

// Reader results.
enum : uint32_t {
    INPUT_RECORD = 0,
    INPUT_IO_ERROR = 1,
    INPUT_END = 2,
    INPUT_FORMAT_ERROR = 3
};

struct InputFile {
    IoFile io;               // binary reading; for RECFM VB position holds the current BDW's offset
    uint32_t record_length;  // of the record just read
    uint32_t record_count;
    uint32_t lrecl;  // for RECFM VB: the length of the next block, 0 when none
    uint32_t read_size;
    uint32_t read_used;  // bytes in the read buffer
    uint32_t read_pos;   // position in the read buffer
    uint32_t record_size;
    uint8_t *record;  // the record just read (in the read or the record buffer)
    uint8_t *read_buffer;
    uint8_t *record_buffer;
    uint8_t recfm;  // 'T', 'F', 'V', 'B', 'U', 'M'
    // Reader state.
    uint8_t started;         // the first call has been made
    uint8_t after_cr;        // text: the last line ended in CR
    uint8_t prefix[4];       // prefixed: the next record's prefix, already read
    uint64_t prefix_offset;  // its file offset
    uint64_t file_offset;    // prefixed: offset of the next byte to read
    uint32_t block_length;   // VB: length of the current block (with its BDW)
};

uint32_t open_input_file(InputFile *file, uint32_t level, const char *path, uint32_t lrecl, uint8_t recfm);
uint32_t close_input_file(InputFile *file);
uint32_t read_input_record(InputFile *file);
