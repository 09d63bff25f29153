// LOAD: data control intervals, the sequence set and the index levels, and the statistics.
#pragma once

#include <cstdint>

#include "vsamutil/ci_engine.h"
#include "vsamutil/cluster_catalog.h"
#include "vsamutil/clutil.h"

// Every relative byte address of a cluster is a 32-bit number.
constexpr uint64_t LARGEST_RBA = 0xFFFFFFFFull;

int load_cluster(UtilityContext *context, const LoadParms *load, VsamCluster *cluster);
// Finishes the index CI in the request's buffer (next RBA, one record of record_length bytes),
// writes it at the request's RBA and starts the next one. 0 or 20.
int add_index_entry(MmFile *index, MmRequest *request, uint32_t record_length, uint32_t next_rba);
// Subtracts 1 from a big-endian number of length bytes (all zeros become all X'FF').
void decrement_key(uint8_t *key, uint32_t length);
