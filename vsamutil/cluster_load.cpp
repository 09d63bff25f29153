// LOAD: writes the data control intervals of a defined cluster in sequence from an input file,
// builds the index (sequence set and upper levels) and keeps the statistics. The new component
// files are written under temporary names and committed together with the information file.
#include "vsamutil/cluster_load.h"

#include <fcntl.h>
#include <cstdio>
#include <cstring>

#include "runtime/big_endian.h"
#include "runtime/mem.h"
#include "vsamutil/host_files.h"
#include "vsamutil/input_file.h"
#include "vsamutil/temporary_files.h"

namespace {

constexpr uint32_t NO_RBA = 0xFFFFFFFF;
// The data file's writeback is started every so many bytes, so the final sync has little left.
constexpr uint64_t WRITEBACK_STEP = 8u << 20;

bool valid_ci_size(uint32_t size) {
    return size >= 512 && size <= 32768 && size % 512 == 0 && (size <= 8192 || size % 2048 == 0);
}

const char *plural(unsigned long n) { return n == 1 ? "" : "s"; }

// The index CI being built, for the sequence set or an upper level. Every CI written is noted
// with the key of its last entry in use: the entries of the level above it.
struct index_builder {
    MmFile *file;
    MmRequest request;  // buffer, and the RBA the CI will be written at
    uint32_t key_length;
    uint32_t capacity;    // entries per index CI
    uint32_t entries;     // entries in use
    uint32_t written;     // CIs written for this level
    uint8_t *notes;       // per CI written: its RBA and the key of its last entry in use
    uint32_t notes_size;  // bytes allocated for the notes

    uint32_t entry_size() const { return key_length + 4; }
    uint8_t *entry(uint32_t index) { return request.buffer + 12 + index * entry_size(); }

    void start_level() {
        vCiFormat(request.buffer, uint32_t(file->cisize));
        store_be32(request.buffer + 4, NO_RBA);
        request.rba = file->eof_rba;
        entries = 0;
        written = 0;
    }

    // Writes the CI with its entries in use and the spare entries after them.
    int finish(uint32_t next_rba) {
        uint32_t spare = capacity - entries;
        store_be16(request.buffer + 8, entries * entry_size());
        store_be16(request.buffer + 10, spare * entry_size());
        uint32_t note_at = written * entry_size();
        if (note_at + entry_size() > notes_size) {
            uint32_t size = notes_size ? 2 * notes_size : 64 * entry_size();
            notes = static_cast<uint8_t *>(pvMemGrow(notes, notes_size, size));
            notes_size = size;
        }
        store_be32(notes + note_at, uint32_t(request.rba));
        memcpy(notes + note_at + 4, entry(entries - 1) + 4, key_length);
        int rc = add_index_entry(file, &request, 12 + capacity * entry_size(), next_rba);
        entries = 0;
        if (rc == RC_OK) written++;
        return rc;
    }

    int add(uint32_t rba, const uint8_t *key) {
        if (entries == capacity) {
            int rc = finish(uint32_t(request.rba + uint32_t(file->cisize)));
            if (rc != RC_OK) return rc;
        }
        store_be32(entry(entries), rba);
        memcpy(entry(entries) + 4, key, key_length);
        entries++;
        return RC_OK;
    }
};

int past_4gb(const char *dsname) {
    fprintf(stderr, "VSAM file %s cannot be loaded beyond 4 GB.\n", dsname);
    return RC_ERROR;
}

// The cells LOAD relies on must hold values it can work with.
bool usable_cells(const VsamCluster *cluster) {
    const uint8_t *amdsb = cluster->component[0].amdsb;
    uint32_t cisize = load_be32(amdsb + AMDSB_CISIZE), maxlrecl = load_be32(amdsb + AMDSB_MAXLRECL);
    uint32_t rkp = load_be16(amdsb + AMDSB_RKP), key_length = load_be16(amdsb + AMDSB_KEYLEN);
    char organisation = cluster->organisation;
    if (!valid_ci_size(cisize) || maxlrecl < (organisation == 'V' ? 5u : 1u) || maxlrecl + 7 > cisize) return false;
    if (organisation == 'K' && (key_length < 1 || rkp + key_length > maxlrecl)) return false;
    if (organisation == 'V' && key_length != 4) return false;
    if (cluster->count == 2) {
        uint32_t index_cisize = load_be32(cluster->component[1].amdsb + AMDSB_CISIZE);
        if (!valid_ci_size(index_cisize) || (index_cisize - 19) / (key_length + 4) < 2) return false;
    }
    return true;
}

// One LOAD in progress: the cluster's values, the input, the new component files and what the
// load has found so far.
struct load_run {
    UtilityContext *context;
    const LoadParms *load;
    VsamCluster *cluster;
    char organisation;
    bool has_index;
    uint32_t level;  // trace level of every file
    uint32_t data_cisize, index_cisize, maxlrecl, rkp, key_length;
    uint32_t minimum, maximum;  // record length limits
    InputFile input;
    MmFile *data_file, *index_file;
    bool data_created, index_created;  // the temporaries exist
    uint8_t *data_ci;
    uint8_t *key, *last_key;
    index_builder builder;
    uint64_t data_rba;       // RBA of the data CI being filled
    uint64_t writeback_rba;  // the data file's writeback has been started up to here
    uint32_t last_number;
    uint32_t count;  // records loaded
    // Found when the components are finished.
    uint32_t hi_rrn, levels;
    uint64_t data_end_rba, data_hi_u, data_hi_a, index_end_rba;
};

// Creates a new component file under its temporary name: a new file, never through a link.
bool create_component(load_run *run, MmFile *file, const VsamComponent *component, uint32_t cisize) {
    cluster_file_names names = cluster_file(run->context, component->type == 'I' ? CLUSTER_INDEX : CLUSTER_DATA);
    hold_temporary(names.temporary.c_str());
    remove_entry(names.temporary.c_str(), run->level);
    if (eMmOpen(file, MM_CREATE_EXCLUSIVE, run->level, run->context->directory, nullptr, component->host_name,
                TEMPORARY_SUFFIX) != IO_OK)
        return false;
    file->cisize = int32_t(cisize);
    return true;
}

// Takes the cluster's values, opens the input and creates the new component files. 0 or 20.
int open_load(load_run *run, UtilityContext *context, const LoadParms *load, VsamCluster *cluster) {
    run->context = context;
    run->load = load;
    run->cluster = cluster;
    run->organisation = cluster->organisation;
    run->has_index = cluster->count == 2;
    const uint8_t *amdsb = cluster->component[0].amdsb;
    run->data_cisize = load_be32(amdsb + AMDSB_CISIZE);
    run->maxlrecl = load_be32(amdsb + AMDSB_MAXLRECL);
    run->rkp = load_be16(amdsb + AMDSB_RKP);
    run->key_length = load_be16(amdsb + AMDSB_KEYLEN);
    run->maximum = run->organisation == 'V' ? run->maxlrecl - 4 : run->maxlrecl;
    run->minimum = run->organisation == 'K' ? run->rkp + run->key_length : run->organisation == 'R' ? run->maximum : 1;
    run->level = context->trace_level < 1 ? 1u : uint32_t(context->trace_level);
    run->data_file = static_cast<MmFile *>(pvMemAlloc(sizeof(MmFile)));
    run->index_file = static_cast<MmFile *>(pvMemAlloc(sizeof(MmFile)));
    run->data_ci = static_cast<uint8_t *>(pvMemAlloc(run->data_cisize));
    run->key = static_cast<uint8_t *>(pvMemAlloc(run->key_length + 4));
    run->last_key = static_cast<uint8_t *>(pvMemAlloc(run->key_length + 4));
    vCiFormat(run->data_ci, run->data_cisize);

    // Text lines are padded to the shortest record when no LRECL is given.
    uint32_t lrecl = load->recfm == 'T' && load->lrecl == 0 ? run->minimum : load->lrecl;
    if (open_input_file(&run->input, run->level, load->path, lrecl, load->recfm) != IO_OK) return RC_ERROR;
    run->data_created = create_component(run, run->data_file, &cluster->component[0], run->data_cisize);
    if (!run->data_created) return RC_ERROR;
    if (run->has_index) {
        run->index_cisize = load_be32(cluster->component[1].amdsb + AMDSB_CISIZE);
        run->index_created = create_component(run, run->index_file, &cluster->component[1], run->index_cisize);
        if (!run->index_created) return RC_ERROR;
        index_builder &builder = run->builder;
        builder.file = run->index_file;
        builder.request.buffer = static_cast<uint8_t *>(pvMemAlloc(run->index_cisize));
        builder.key_length = run->key_length;
        builder.capacity = (run->index_cisize - 19) / (run->key_length + 4);
        builder.start_level();
    }
    return RC_OK;
}

// Writes the full data CI at the end of the data file and starts the next one.
int write_data_ci(load_run *run) {
    if (run->data_file->eof_rba + run->data_cisize > LARGEST_RBA) return past_4gb(run->context->dsname);
    if (eMmWrite(run->data_file, run->data_file->eof_rba, 1, run->data_ci) != IO_OK) return RC_ERROR;
    run->data_rba = run->data_file->eof_rba;
    vCiFormat(run->data_ci, run->data_cisize);
    if (run->data_rba - run->writeback_rba >= WRITEBACK_STEP) {
        // Start the writeback of what lies well behind the stream's buffer, so that the sync at
        // the end has little left to wait for.
        uint64_t end = run->data_rba - WRITEBACK_STEP / 2;
        sync_file_range(fileno(run->data_file->io.stream), off64_t(run->writeback_rba),
                        off64_t(end - run->writeback_rba), SYNC_FILE_RANGE_WRITE);
        run->writeback_rba = end;
    }
    return RC_OK;
}

// Adds every input record to the data CIs, and the sequence-set entry of every full data CI.
// 0, 8 for refused records or an empty input, 20.
int load_records(load_run *run) {
    const char *path = run->load->path;
    char organisation = run->organisation;
    uint32_t rkp = run->rkp, key_length = run->key_length;
    for (;;) {
        uint32_t result = read_input_record(&run->input);
        if (result == INPUT_END) break;
        if (result != INPUT_RECORD) return RC_ERROR;
        uint32_t length = run->input.record_length, number = run->input.record_count;
        const uint8_t *record = run->input.record;
        if (length < run->minimum || length > run->maximum) {
            fprintf(stderr, "Record %lu of \"%s\" is %lu byte%s long.\n", (unsigned long)number, path,
                    (unsigned long)length, plural(length));
            if (run->minimum == run->maximum)
                fprintf(stderr, "VSAM file %s requires fixed length records of %lu byte%s.\n", run->context->dsname,
                        (unsigned long)run->minimum, plural(run->minimum));
            else
                fprintf(stderr, "VSAM file %s requires records of %lu to %lu bytes.\n", run->context->dsname,
                        (unsigned long)run->minimum, (unsigned long)run->maximum);
            return RC_MISSING;
        }
        if (organisation == 'K' && number > 1 && memcmp(record + rkp, run->last_key, key_length) <= 0) {
            fprintf(stderr, "Record %lu of \"%s\" is out of sequence.\n", (unsigned long)number, path);
            return RC_MISSING;
        }
        int64_t rrn = organisation == 'R' ? -1 : organisation == 'V' ? int64_t(number) : 0;
        int32_t added = eCiAddRecord(run->data_ci, run->data_cisize, record, length, rrn);
        if (added > 0) {
            if (run->has_index) {
                // The full CI's entry: the new record's key less 1, or the last record's number.
                if (organisation == 'K') {
                    memcpy(run->key, record + rkp, key_length);
                    decrement_key(run->key, key_length);
                } else {
                    store_be32(run->key, run->last_number);
                }
                int rc = run->builder.add(uint32_t(run->data_rba), run->key);
                if (rc != RC_OK) return rc;
            }
            int rc = write_data_ci(run);
            if (rc != RC_OK) return rc;
            added = eCiAddRecord(run->data_ci, run->data_cisize, record, length, rrn);
        }
        if (added != 0) {
            fprintf(stderr, "Internal error loading record %lu, length=%lu, rc=%d\n", (unsigned long)number,
                    (unsigned long)length, int(added));
            return RC_ERROR;
        }
        if (organisation == 'K') memcpy(run->last_key, record + rkp, key_length);
        run->last_number = number;
    }
    run->count = run->input.record_count;
    if (run->count == 0) {
        fprintf(stderr, "File \"%s\" contains no records.\n", path);
        return RC_MISSING;
    }
    return RC_OK;
}

// Builds the index levels above a sequence set of more than one CI from the notes of the level
// below, counting them in levels.
int build_upper_levels(index_builder *builder, uint32_t *levels) {
    int rc = RC_OK;
    while (rc == RC_OK && builder->written > 1) {
        uint8_t *below = builder->notes;
        uint32_t count_below = builder->written;
        builder->notes = nullptr;
        builder->notes_size = 0;
        builder->start_level();
        for (uint32_t n = 0; rc == RC_OK && n < count_below; n++) {
            const uint8_t *note = below + n * builder->entry_size();
            rc = builder->add(load_be32(note), note + 4);
        }
        vMemFree(below);
        if (rc != RC_OK) break;
        for (uint32_t i = builder->entries; i < builder->capacity; i++) {
            store_be32(builder->entry(i), NO_RBA);
            memset(builder->entry(i) + 4, 0, builder->key_length);
        }
        rc = builder->finish(NO_RBA);
        (*levels)++;
    }
    return rc;
}

// Makes a new component file durable and closes it.
int close_component(MmFile *file) {
    uint32_t synced = eIoSync(&file->io);
    if (eMmClose(file, 0) != IO_OK || synced != IO_OK) return RC_ERROR;
    return RC_OK;
}

// Finishes the components after the last record: the last data CI (an RRDS's filled with empty
// slots), the last sequence-set entry and CI, the upper index levels; syncs and closes the new
// component files. 0 or 20.
int finish_components(load_run *run) {
    uint32_t data_cisize = run->data_cisize, key_length = run->key_length;
    index_builder &builder = run->builder;
    run->data_end_rba = run->data_rba;
    int rc = RC_OK;
    if (run->has_index) {
        memset(run->key, 0xFF, key_length);
        rc = builder.add(uint32_t(run->data_rba), run->key);
        if (rc != RC_OK) return rc;
    }
    if (run->organisation == 'R') {
        uint32_t slots = 0;
        while (eCiAddRecord(run->data_ci, data_cisize, nullptr, run->maxlrecl, -1) == 0) slots++;
        run->hi_rrn = run->count + slots;
    }
    if (run->data_file->eof_rba + data_cisize > LARGEST_RBA) return past_4gb(run->context->dsname);
    if (eMmWrite(run->data_file, run->data_file->eof_rba, 1, run->data_ci) != IO_OK) return RC_ERROR;
    run->data_hi_u = run->data_hi_a = run->data_file->eof_rba;
    if (close_component(run->data_file) != RC_OK) return RC_ERROR;
    if (!run->has_index) return RC_OK;

    // The last sequence-set CI: its spare entries point at further, unwritten data CIs.
    for (uint32_t i = builder.entries; i < builder.capacity; i++) {
        store_be32(builder.entry(i), uint32_t(run->data_hi_a));
        memset(builder.entry(i) + 4, 0, key_length);
        run->data_hi_a += data_cisize;
    }
    if (run->data_hi_a > LARGEST_RBA) return past_4gb(run->context->dsname);
    run->index_end_rba = builder.request.rba;
    rc = builder.finish(NO_RBA);
    run->levels = 1;
    if (rc == RC_OK) rc = build_upper_levels(&builder, &run->levels);
    if (rc != RC_OK) return rc;
    return close_component(run->index_file);
}

// The statistics and relative byte addresses of a good load, in the cells.
void record_statistics(load_run *run) {
    VsamComponent *data = &run->cluster->component[0];
    uint8_t *amdsb = data->amdsb;
    data->component[COMP_FLAGS] &= uint8_t(~COMPONENT_UNLOADED);
    amdsb[AMDSB_FLAGS] |= AMDSB_STATISTICS;
    if (run->organisation == 'R') store_be32(amdsb + AMDSB_HI_RRN, run->hi_rrn);
    store_be16(amdsb + AMDSB_LOADED, 1);
    store_be32(amdsb + AMDSB_REC_TOTAL, run->count);
    store_be32(amdsb + AMDSB_FREESPACE, uint32_t(run->data_hi_a - run->data_hi_u));
    store_be32(data->volume + VOL_END_RBA, uint32_t(run->data_end_rba));
    store_be32(data->volume + VOL_HI_U_RBA, uint32_t(run->data_hi_u));
    store_be32(data->volume + VOL_HI_A_RBA, uint32_t(run->data_hi_a));
    if (!run->has_index) return;
    VsamComponent *index = &run->cluster->component[1];
    uint32_t index_end = uint32_t(run->index_file->eof_rba);
    amdsb = index->amdsb;
    index->component[COMP_FLAGS] &= uint8_t(~COMPONENT_UNLOADED);
    amdsb[AMDSB_FLAGS] |= AMDSB_STATISTICS;
    store_be16(amdsb + AMDSB_LOADED, 1);
    store_be32(amdsb + AMDSB_SLOTS, index_end - run->index_cisize);
    store_be16(amdsb + AMDSB_LEVELS, uint16_t(run->levels));
    store_be32(amdsb + AMDSB_REC_TOTAL, index_end / run->index_cisize);
    store_be32(index->volume + VOL_END_RBA, uint32_t(run->index_end_rba));
    store_be32(index->volume + VOL_HI_U_RBA, index_end);
    store_be32(index->volume + VOL_HI_A_RBA, index_end);
}

// Closes the input and, after a failure, the new component files, which are removed; frees
// what the load held.
void close_load(load_run *run, bool failed) {
    close_input_file(&run->input);
    if (failed) {
        MmFile *files[2] = {run->data_file, run->index_file};
        bool created[2] = {run->data_created, run->index_created};
        for (int i = 0; i < 2; i++) {
            if (!created[i]) continue;
            eMmClose(files[i], 0);
            remove_entry(files[i]->path, run->level);
        }
        release_temporaries();
    }
    vMemFree(run->data_ci);
    vMemFree(run->builder.request.buffer);
    vMemFree(run->builder.notes);
    vMemFree(run->key);
    vMemFree(run->last_key);
    vMemFree(run->data_file);
    vMemFree(run->index_file);
}

}  // namespace

void decrement_key(uint8_t *key, uint32_t length) {
    for (uint32_t i = length; i-- > 0;) {
        if (key[i] != 0) {
            key[i]--;
            return;
        }
        key[i] = 0xFF;
    }
}

int add_index_entry(MmFile *index, MmRequest *request, uint32_t record_length, uint32_t next_rba) {
    uint32_t cisize = uint32_t(index->cisize);
    store_be32(request->buffer, next_rba);
    int32_t added = eCiAddRecord(request->buffer, cisize, nullptr, record_length, 0);
    if (added != 0) {
        fprintf(stderr, "Internal error adding index record, rc=%d\n", int(added));
        return RC_ERROR;
    }
    if (request->rba + cisize > LARGEST_RBA) {
        fprintf(stderr, "The index of a VSAM file cannot pass 4 GB.\n");
        return RC_ERROR;
    }
    request->op = MM_WRITE;
    request->count = 1;
    if (eMmIo(index, request) != IO_OK) return RC_ERROR;
    uint64_t written = request->rba;
    vCiFormat(request->buffer, cisize);
    store_be32(request->buffer + 4, uint32_t(written));
    request->rba = index->eof_rba;
    return RC_OK;
}

int load_cluster(UtilityContext *context, const LoadParms *load, VsamCluster *cluster,
                 const switch_operations *operations) {
    if (!usable_cells(cluster)) {
        char catalog_path[4096];
        cluster_catalog_path(context, catalog_path, sizeof catalog_path);
        fprintf(stderr, "Invalid cluster information file \"%s\"\n", catalog_path);
        return RC_ERROR;
    }
    // An interruption from here on removes the new files it finds under their temporary names.
    temporary_guard guard;
    load_run run{};
    int rc = open_load(&run, context, load, cluster);
    if (rc == RC_OK) rc = load_records(&run);
    if (rc == RC_OK) rc = finish_components(&run);
    if (rc == RC_OK) record_statistics(&run);
    uint32_t count = run.count;
    close_load(&run, rc != RC_OK);
    if (rc == RC_OK) rc = commit_cluster(context, cluster, operations);

    if (rc != RC_OK)
        printf("Load of VSAM file %s failed.\n", context->dsname);
    else
        printf("VSAM file %s successfully loaded with %lu record%s from \"%s\".\n", context->dsname,
               (unsigned long)count, plural(count), load->path);
    return rc;
}
