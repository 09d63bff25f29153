// Reads a cluster's component files back for the tests: control intervals and their records,
// walked by the tests' own reading of the layout, not the product's record cursor.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/big_endian.h"

inline uint32_t get16(const std::string &bytes, size_t at) {
    return load_be16(reinterpret_cast<const uint8_t *>(bytes.data()) + at);
}

inline uint32_t get32(const std::string &bytes, size_t at) {
    return load_be32(reinterpret_cast<const uint8_t *>(bytes.data()) + at);
}

struct WalkedRecord {
    std::string bytes;
    bool empty_slot;
};

// The records of a CI from its CIDF (free-space offset and length in the last 4 bytes) and its
// RDFs (3 bytes each, the first record's next to the CIDF): X'00' one record of the RDF's
// length; X'40' a run of records of its length, their count in the X'08' RDF below it; X'04'
// an empty slot. Any other layout fails the test.
inline std::vector<WalkedRecord> walk_ci(const std::string &ci) {
    std::vector<WalkedRecord> records;
    long size = long(ci.size());
    long used = get16(ci, size - 4), lowest = used + long(get16(ci, size - 2));
    if (used == 0) {
        EXPECT_EQ(lowest, size - 4) << "empty CI";
        return records;
    }
    EXPECT_LT(lowest, size - 4);
    EXPECT_EQ((size - 4 - lowest) % 3, 0);
    long offset = 0;
    for (long rdf = size - 7; rdf >= lowest; rdf -= 3) {
        uint8_t flag = uint8_t(ci[rdf]);
        long length = get16(ci, rdf + 1), count = 1;
        if (flag == 0x40) {
            rdf -= 3;
            EXPECT_GE(rdf, lowest);
            EXPECT_EQ(uint8_t(ci[rdf]), 0x08);
            count = get16(ci, rdf + 1);
            EXPECT_GE(count, 2);
        } else {
            EXPECT_TRUE(flag == 0x00 || flag == 0x04) << int(flag);
        }
        for (long k = 0; k < count && offset + length <= used; k++, offset += length)
            records.push_back({ci.substr(offset, length), flag == 0x04});
    }
    EXPECT_EQ(offset, used);
    return records;
}

// The records of a CI that are not empty slots.
inline std::vector<std::string> ci_records(const std::string &ci) {
    std::vector<std::string> records;
    for (auto &record : walk_ci(ci))
        if (!record.empty_slot) records.push_back(record.bytes);
    return records;
}

inline std::vector<std::string> split_cis(const std::string &file, size_t cisize) {
    std::vector<std::string> cis;
    for (size_t at = 0; at + cisize <= file.size(); at += cisize) cis.push_back(file.substr(at, cisize));
    return cis;
}
