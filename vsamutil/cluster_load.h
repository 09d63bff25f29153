// LOAD: data control intervals, the sequence set and the index levels, and the statistics.
#pragma once

#include <cstdint>

#include "vsamutil/ci_engine.h"
#include "vsamutil/cluster_catalog.h"
#include "vsamutil/cluster_commit.h"
#include "vsamutil/clutil.h"

// Every relative byte address of a cluster is a 32-bit number.
constexpr uint64_t LARGEST_RBA = 0xFFFFFFFFull;

// Loads the cluster from the input file: open, load the records, finish the components, commit
// (operations: the host's, or a test's that fails or stops one step of the switch). 0, 8 or 20;
// unless it is 0 the cluster's files are as they were.
int load_cluster(UtilityContext *context, const LoadParms *load, VsamCluster *cluster,
                 const switch_operations *operations = &host_switch_operations);
// Finishes the index CI in the request's buffer (next RBA, one record of record_length bytes),
// writes it at the request's RBA and starts the next one. 0 or 20.
int add_index_entry(MmFile *index, MmRequest *request, uint32_t record_length, uint32_t next_rba);
// Subtracts 1 from a big-endian number of length bytes (all zeros become all X'FF').
void decrement_key(uint8_t *key, uint32_t length);
