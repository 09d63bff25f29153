// The end of a LOAD: the new data, index and information files replace the cluster's files all
// together or not at all; and what a LOAD cut short by a kill left behind is finished later.
#pragma once

#include "vsamutil/cluster_catalog.h"
#include "vsamutil/clutil.h"

// The host operations of the switch's forward steps; a test passes its own to fail or stop one.
struct switch_operations {
    int (*link)(const char *from, const char *to);
    int (*rename)(const char *from, const char *to);
};
extern const switch_operations host_switch_operations;

// Commits a LOAD whose new data file (and index file, for a cluster with an index) has been
// written and synced under its temporary name. Writes the information file's temporary from the
// cluster, then switches: each old file is kept under its backup name (a second link, or a
// rename where the file system has no links), the information file's last; the temporaries are
// renamed over the files, the information file's last; the directory is synced; the backups
// go. SIGINT and SIGTERM wait until the switch is over. 0 when the cluster's files are the new
// ones; on any failure every old file is back, no new, temporary or backup file is left, and
// the result is 20.
int commit_cluster(UtilityContext *context, VsamCluster *cluster, const switch_operations *operations);

// Finishes what an interrupted LOAD left of the cluster: a switch that had renamed the
// information file is completed (its backups go), any other is undone (the old files are put
// back, new ones that replaced none are removed); every temporary is removed.
void recover_cluster_files(const UtilityContext *context);
// Completes or undoes a switch that an interrupted LOAD left (recover_cluster_files), then reads
// the cluster information (read_cluster_catalog's result). Every command that opens a cluster
// starts here, so that none sees new data beside old information.
int32_t open_cluster(UtilityContext *context, VsamCluster *cluster);
