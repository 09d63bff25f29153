// Reads a cluster's component files back for the tests: control intervals and their records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/big_endian.h"
#include "vsamutil/ci_engine.h"

inline std::vector<std::string> ci_records(const std::string &ci) {
    std::vector<std::string> records;
    CiCursor cursor;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(ci.data());
    if (eCiOpen(bytes, uint32_t(ci.size()), &cursor) != 1) return records;
    while (eCiNextRecord(&cursor) == 1) records.push_back(ci.substr(cursor.offset, cursor.length));
    return records;
}

inline std::vector<std::string> split_cis(const std::string &file, size_t cisize) {
    std::vector<std::string> cis;
    for (size_t at = 0; at + cisize <= file.size(); at += cisize) cis.push_back(file.substr(at, cisize));
    return cis;
}

inline uint32_t get16(const std::string &bytes, size_t at) {
    return load_be16(reinterpret_cast<const uint8_t *>(bytes.data()) + at);
}

inline uint32_t get32(const std::string &bytes, size_t at) {
    return load_be32(reinterpret_cast<const uint8_t *>(bytes.data()) + at);
}
