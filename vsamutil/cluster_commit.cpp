// The switch of a LOAD's new files and the recovery of a switch cut short.
#include "vsamutil/cluster_commit.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vsamutil/host_files.h"
#include "vsamutil/io_read.h"
#include "vsamutil/temporary_files.h"

const switch_operations host_switch_operations = {link, rename};

namespace {

uint32_t file_level(const UtilityContext *context) {
    return context->trace_level < 1 ? 1u : uint32_t(context->trace_level);
}

bool entry_exists(const std::string &path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

bool same_entry(const std::string &a, const std::string &b) {
    struct stat first, second;
    return lstat(a.c_str(), &first) == 0 && lstat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void report_rename(const std::string &path) {
    trace_line("Error renaming \"%s\": %s\n", path.c_str(), strerror(errno));
}

// The files of a switch in its order: data, index, and the information file last.
struct switch_files {
    cluster_file_names names[CLUSTER_FILE_KINDS];
    uint32_t count;
    bool backed_up[CLUSTER_FILE_KINDS];  // the old file is under its backup name
    bool renamed[CLUSTER_FILE_KINDS];    // the new file is under the file's own name
};

switch_files files_of(const UtilityContext *context, bool has_index) {
    switch_files files{};
    files.names[files.count++] = cluster_file(context, CLUSTER_DATA);
    if (has_index) files.names[files.count++] = cluster_file(context, CLUSTER_INDEX);
    files.names[files.count++] = cluster_file(context, CLUSTER_CATALOG);
    return files;
}

// Puts every old file back under its own name and removes the new files that replaced none,
// and every temporary.
void undo_switch(switch_files *files, uint32_t level) {
    for (uint32_t i = 0; i < files->count; i++) {
        const cluster_file_names &names = files->names[i];
        if (files->backed_up[i]) {
            // A backup that is a second link of the file itself stays after the rename.
            if (rename(names.backup.c_str(), names.real.c_str()) == 0)
                remove_entry(names.backup.c_str(), level);
            else
                report_rename(names.backup);
        } else if (files->renamed[i]) {
            remove_entry(names.real.c_str(), level);
        }
        remove_entry(names.temporary.c_str(), level);
    }
}

int switch_in(switch_files *files, const switch_operations *operations, const char *directory, uint32_t level) {
    for (uint32_t i = 0; i < files->count; i++) {
        const cluster_file_names &names = files->names[i];
        remove_entry(names.backup.c_str(), level);
        if (!entry_exists(names.real)) continue;
        if (operations->link(names.real.c_str(), names.backup.c_str()) != 0 &&
            operations->rename(names.real.c_str(), names.backup.c_str()) != 0) {
            report_rename(names.real);
            undo_switch(files, level);
            return RC_ERROR;
        }
        files->backed_up[i] = true;
    }
    for (uint32_t i = 0; i < files->count; i++) {
        const cluster_file_names &names = files->names[i];
        if (operations->rename(names.temporary.c_str(), names.real.c_str()) != 0) {
            report_rename(names.temporary);
            undo_switch(files, level);
            return RC_ERROR;
        }
        files->renamed[i] = true;
    }
    if (sync_directory(directory, level) != 0) {
        undo_switch(files, level);
        return RC_ERROR;
    }
    for (uint32_t i = 0; i < files->count; i++)
        if (files->backed_up[i]) remove_entry(files->names[i].backup.c_str(), level);
    return RC_OK;
}

}  // namespace

int commit_cluster(UtilityContext *context, VsamCluster *cluster, const switch_operations *operations) {
    uint32_t level = file_level(context);
    switch_files files = files_of(context, cluster->count == 2);
    hold_temporary(files.names[files.count - 1].temporary.c_str());
    if (write_catalog_temporary(context, cluster) != RC_OK) {
        undo_switch(&files, level);
        release_temporaries();
        return RC_ERROR;
    }
    interrupt_hold hold;
    int rc = switch_in(&files, operations, context->directory, level);
    release_temporaries();
    return rc;
}

void recover_cluster_files(const UtilityContext *context) {
    uint32_t level = file_level(context);
    switch_files files = files_of(context, true);
    const cluster_file_names &catalog = files.names[files.count - 1];
    // The information file's backup is made after every other and goes with them: while it is
    // there a switch was under way, and it was done once the information file was renamed.
    bool switching = entry_exists(catalog.backup);
    bool done = switching && entry_exists(catalog.real) && !same_entry(catalog.real, catalog.backup);
    for (uint32_t i = 0; i < files.count; i++) {
        const cluster_file_names &names = files.names[i];
        if (done) {
            remove_entry(names.backup.c_str(), level);
            remove_entry(names.temporary.c_str(), level);
        } else {
            files.backed_up[i] = entry_exists(names.backup);
            files.renamed[i] = switching && i + 1 < files.count;
        }
    }
    if (!done) undo_switch(&files, level);
}

int32_t open_cluster(UtilityContext *context, VsamCluster *cluster) {
    recover_cluster_files(context);
    return read_cluster_catalog(context, cluster);
}
