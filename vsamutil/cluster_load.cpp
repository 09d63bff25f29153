// LOAD: writes the data control intervals of a defined cluster in sequence from an input file,
// builds the index (sequence set and upper levels) and keeps the statistics.
#include "vsamutil/cluster_load.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/big_endian.h"
#include "runtime/mem.h"
#include "vsamutil/input_file.h"
#include "vsamutil/io_read.h"

namespace {

constexpr uint32_t NO_RBA = 0xFFFFFFFF;
const char *const TEMPORARY_SUFFIX = ".tmp";

bool valid_ci_size(uint32_t size) {
    return size >= 512 && size <= 32768 && size % 512 == 0 && (size <= 8192 || size % 2048 == 0);
}

const char *plural(unsigned long n) { return n == 1 ? "" : "s"; }

// The index CI being built, for the sequence set or an upper level.
struct index_builder {
    MmFile *file;
    MmRequest request;  // buffer, and the RBA the CI will be written at
    uint32_t key_length;
    uint32_t capacity;  // entries per index CI
    uint32_t entries;   // entries in use
    uint32_t written;   // CIs written for this level

    uint32_t entry_size() const { return key_length + 4; }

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
        uint8_t *entry = request.buffer + 12 + entries * entry_size();
        store_be32(entry, rba);
        memcpy(entry + 4, key, key_length);
        entries++;
        return RC_OK;
    }

    uint8_t *spare_entry(uint32_t index) { return request.buffer + 12 + index * entry_size(); }
};

int past_4gb(const char *dsname) {
    fprintf(stderr, "VSAM file %s cannot be loaded beyond 4 GB.\n", dsname);
    return RC_ERROR;
}

void reset_statistics(VsamCluster *cluster) {
    for (uint32_t i = 0; i < cluster->count; i++) {
        VsamComponent *component = &cluster->component[i];
        uint8_t *amdsb = component->amdsb, *volume = component->volume;
        component->component[COMP_FLAGS] |= COMPONENT_UNLOADED;
        amdsb[AMDSB_FLAGS] &= uint8_t(~AMDSB_STATISTICS);
        store_be32(amdsb + AMDSB_REC_TOTAL, 0);
        store_be32(amdsb + AMDSB_FREESPACE, 0);
        store_be16(amdsb + AMDSB_LOADED, 0);
        store_be32(volume + VOL_END_RBA, 0);
        store_be32(volume + VOL_HI_U_RBA, 0);
        store_be32(volume + VOL_HI_A_RBA, 0);
        if (cluster->organisation == 'R' && component->type == 'D') store_be32(amdsb + AMDSB_HI_RRN, 0);
        if (component->type == 'I') {
            store_be32(amdsb + AMDSB_SLOTS, 0);
            store_be16(amdsb + AMDSB_LEVELS, 0);
        }
    }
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

// Builds the index levels above a sequence set of more than one CI, counting them in levels.
int build_upper_levels(index_builder *builder, uint32_t first_below, uint32_t count_below, uint32_t *levels) {
    MmFile *file = builder->file;
    uint32_t cisize = uint32_t(file->cisize);
    uint8_t *below = static_cast<uint8_t *>(pvMemAlloc(cisize));
    int rc = RC_OK;
    while (rc == RC_OK && count_below > 1) {
        builder->start_level();
        uint32_t first = uint32_t(builder->request.rba);
        uint32_t rba = first_below;
        for (uint32_t n = 0; rc == RC_OK && n < count_below && rba != NO_RBA; n++) {
            if (eMmRead(file, rba, 1, below) != IO_OK) {
                rc = RC_ERROR;
                break;
            }
            uint32_t in_use = load_be16(below + 8) / builder->entry_size();
            if (in_use == 0 || in_use > builder->capacity) {
                fprintf(stderr, "Internal error adding index record, rc=%d\n", -1);
                rc = RC_ERROR;
                break;
            }
            rc = builder->add(rba, below + 12 + (in_use - 1) * builder->entry_size() + 4);
            rba = load_be32(below);
        }
        if (rc != RC_OK) break;
        for (uint32_t i = builder->entries; i < builder->capacity; i++) {
            uint8_t *entry = builder->spare_entry(i);
            store_be32(entry, NO_RBA);
            memset(entry + 4, 0, builder->key_length);
        }
        rc = builder->finish(NO_RBA);
        (*levels)++;
        first_below = first;
        count_below = builder->written;
    }
    vMemFree(below);
    return rc;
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

int load_cluster(UtilityContext *context, const LoadParms *load, VsamCluster *cluster) {
    char catalog_path[4096];
    cluster_catalog_path(context, catalog_path, sizeof catalog_path);
    if (!usable_cells(cluster)) {
        fprintf(stderr, "Invalid cluster information file \"%s\"\n", catalog_path);
        return RC_ERROR;
    }
    char organisation = cluster->organisation;
    bool has_index = cluster->count == 2;
    VsamComponent *data = &cluster->component[0];
    VsamComponent *index = has_index ? &cluster->component[1] : nullptr;
    uint8_t *data_amdsb = data->amdsb;
    uint32_t data_cisize = load_be32(data_amdsb + AMDSB_CISIZE);
    uint32_t maxlrecl = load_be32(data_amdsb + AMDSB_MAXLRECL);
    uint32_t rkp = load_be16(data_amdsb + AMDSB_RKP), key_length = load_be16(data_amdsb + AMDSB_KEYLEN);

    // Record length limits.
    uint32_t maximum = organisation == 'V' ? maxlrecl - 4 : maxlrecl;
    uint32_t minimum = organisation == 'K' ? rkp + key_length : organisation == 'R' ? maximum : 1;
    uint32_t lrecl = load->lrecl;
    if (load->recfm == 'T' && lrecl == 0) lrecl = minimum;
    uint32_t level = context->trace_level < 1 ? 1u : uint32_t(context->trace_level);

    if (data_amdsb[AMDSB_FLAGS] & AMDSB_STATISTICS) reset_statistics(cluster);

    // Input file and the new component files, under temporary names until the load succeeds.
    InputFile input;
    if (open_input_file(&input, level, load->path, lrecl, load->recfm) != IO_OK) {
        close_input_file(&input);
        printf("Load of VSAM file %s failed.\n", context->dsname);
        return RC_ERROR;
    }
    MmFile *data_file = static_cast<MmFile *>(pvMemAlloc(sizeof(MmFile)));
    MmFile *index_file = static_cast<MmFile *>(pvMemAlloc(sizeof(MmFile)));
    bool index_open = false;
    int rc = RC_OK;
    if (eMmOpen(data_file, MM_CREATE, level, context->directory, nullptr, data->host_name, TEMPORARY_SUFFIX) != IO_OK) {
        close_input_file(&input);
        vMemFree(data_file);
        vMemFree(index_file);
        printf("Load of VSAM file %s failed.\n", context->dsname);
        return RC_ERROR;
    }
    data_file->cisize = int32_t(data_cisize);
    uint32_t index_cisize = 0;
    if (has_index) {
        index_cisize = load_be32(index->amdsb + AMDSB_CISIZE);
        if (eMmOpen(index_file, MM_CREATE, level, context->directory, nullptr, index->host_name, TEMPORARY_SUFFIX) !=
            IO_OK) {
            rc = RC_ERROR;
        } else {
            index_open = true;
            index_file->cisize = int32_t(index_cisize);
        }
    }

    uint8_t *data_ci = static_cast<uint8_t *>(pvMemAlloc(data_cisize));
    vCiFormat(data_ci, data_cisize);
    index_builder builder{};
    uint8_t *key = nullptr, *last_key = nullptr;
    if (has_index) {
        builder.file = index_file;
        builder.request.buffer = static_cast<uint8_t *>(pvMemAlloc(index_cisize));
        builder.key_length = key_length;
        builder.capacity = (index_cisize - 19) / (key_length + 4);
        builder.start_level();
    }
    key = static_cast<uint8_t *>(pvMemAlloc(key_length + 4));
    last_key = static_cast<uint8_t *>(pvMemAlloc(key_length + 4));

    uint64_t data_rba = 0;  // RBA of the data CI being filled
    uint32_t last_number = 0;
    while (rc == RC_OK) {
        uint32_t result = read_input_record(&input);
        if (result == INPUT_END) break;
        if (result != INPUT_RECORD) {
            rc = RC_ERROR;
            break;
        }
        uint32_t length = input.record_length, number = input.record_count;
        const uint8_t *record = input.record;
        if (length < minimum || length > maximum) {
            fprintf(stderr, "Record %lu of \"%s\" is %lu byte%s long.\n", (unsigned long)number, load->path,
                    (unsigned long)length, plural(length));
            if (minimum == maximum)
                fprintf(stderr, "VSAM file %s requires fixed length records of %lu byte%s.\n", context->dsname,
                        (unsigned long)minimum, plural(minimum));
            else
                fprintf(stderr, "VSAM file %s requires records of %lu to %lu bytes.\n", context->dsname,
                        (unsigned long)minimum, (unsigned long)maximum);
            rc = RC_MISSING;
            break;
        }
        if (organisation == 'K' && number > 1 && memcmp(record + rkp, last_key, key_length) <= 0) {
            fprintf(stderr, "Record %lu of \"%s\" is out of sequence.\n", (unsigned long)number, load->path);
            rc = RC_MISSING;
            break;
        }
        int64_t rrn = organisation == 'R' ? -1 : organisation == 'V' ? int64_t(number) : 0;
        int32_t added = eCiAddRecord(data_ci, data_cisize, record, length, rrn);
        if (added != 0) {
            if (added > 0 && has_index) {
                if (organisation == 'K') {
                    memcpy(key, record + rkp, key_length);
                    decrement_key(key, key_length);
                } else {
                    store_be32(key, last_number);
                }
                rc = builder.add(uint32_t(data_rba), key);
                if (rc != RC_OK) break;
            }
            if (added > 0) {
                if (data_file->eof_rba + data_cisize > LARGEST_RBA) {
                    rc = past_4gb(context->dsname);
                    break;
                }
                if (eMmWrite(data_file, data_file->eof_rba, 1, data_ci) != IO_OK) {
                    rc = RC_ERROR;
                    break;
                }
                data_rba = data_file->eof_rba;
                vCiFormat(data_ci, data_cisize);
                added = eCiAddRecord(data_ci, data_cisize, record, length, rrn);
            }
            if (added != 0) {
                fprintf(stderr, "Internal error loading record %lu, length=%lu, rc=%d\n", (unsigned long)number,
                        (unsigned long)length, int(added));
                rc = RC_ERROR;
                break;
            }
        }
        if (organisation == 'K') memcpy(last_key, record + rkp, key_length);
        last_number = number;
    }
    uint32_t count = input.record_count;
    if (rc == RC_OK && count == 0) {
        fprintf(stderr, "File \"%s\" contains no records.\n", load->path);
        rc = RC_MISSING;
    }

    uint32_t hi_rrn = 0, levels = 0, index_end_rba = 0;
    uint64_t data_end_rba = data_rba, data_hi_u = 0, data_hi_a = 0;
    if (rc == RC_OK && has_index) {
        memset(key, 0xFF, key_length);
        rc = builder.add(uint32_t(data_rba), key);
    }
    if (rc == RC_OK) {
        if (organisation == 'R') {
            uint32_t slots = 0;
            while (eCiAddRecord(data_ci, data_cisize, nullptr, maxlrecl, -1) == 0) slots++;
            hi_rrn = count + slots;
        }
        if (data_file->eof_rba + data_cisize > LARGEST_RBA)
            rc = past_4gb(context->dsname);
        else if (eMmWrite(data_file, data_file->eof_rba, 1, data_ci) != IO_OK)
            rc = RC_ERROR;
        data_hi_u = data_hi_a = data_file->eof_rba;
    }
    if (rc == RC_OK && has_index) {
        // The last sequence-set CI: its spare entries point at further, unwritten data CIs.
        for (uint32_t i = builder.entries; i < builder.capacity; i++) {
            uint8_t *entry = builder.spare_entry(i);
            store_be32(entry, uint32_t(data_hi_a));
            memset(entry + 4, 0, key_length);
            data_hi_a += data_cisize;
        }
        if (data_hi_a > LARGEST_RBA) rc = past_4gb(context->dsname);
    }
    if (rc == RC_OK && has_index) {
        index_end_rba = uint32_t(builder.request.rba);
        rc = builder.finish(NO_RBA);
        levels = 1;
        uint32_t sequence_set = builder.written;
        if (rc == RC_OK && sequence_set > 1) {
            // Upper levels read the level below back: reopen the index once for update.
            eMmClose(index_file, 0);
            if (eMmOpen(index_file, MM_UPDATE, level, context->directory, nullptr, index->host_name,
                        TEMPORARY_SUFFIX) != IO_OK) {
                index_open = false;
                rc = RC_ERROR;
            } else {
                index_file->cisize = int32_t(index_cisize);
                index_file->harba = index_file->formatted_end = index_file->eof_rba;
                rc = build_upper_levels(&builder, 0, sequence_set, &levels);
            }
        }
    }

    if (rc <= RC_KEPT) {
        data->component[COMP_FLAGS] &= uint8_t(~COMPONENT_UNLOADED);
        data_amdsb[AMDSB_FLAGS] |= AMDSB_STATISTICS;
        if (organisation == 'R') store_be32(data_amdsb + AMDSB_HI_RRN, hi_rrn);
        store_be16(data_amdsb + AMDSB_LOADED, 1);
        store_be32(data_amdsb + AMDSB_REC_TOTAL, count);
        store_be32(data_amdsb + AMDSB_FREESPACE, uint32_t(data_hi_a - data_hi_u));
        store_be32(data->volume + VOL_END_RBA, uint32_t(data_end_rba));
        store_be32(data->volume + VOL_HI_U_RBA, uint32_t(data_hi_u));
        store_be32(data->volume + VOL_HI_A_RBA, uint32_t(data_hi_a));
        if (has_index) {
            uint8_t *amdsb = index->amdsb;
            uint32_t index_end = uint32_t(index_file->eof_rba);
            index->component[COMP_FLAGS] &= uint8_t(~COMPONENT_UNLOADED);
            amdsb[AMDSB_FLAGS] |= AMDSB_STATISTICS;
            store_be16(amdsb + AMDSB_LOADED, 1);
            store_be32(amdsb + AMDSB_SLOTS, index_end - index_cisize);
            store_be16(amdsb + AMDSB_LEVELS, levels);
            store_be32(amdsb + AMDSB_REC_TOTAL, index_end / index_cisize);
            store_be32(index->volume + VOL_END_RBA, index_end_rba);
            store_be32(index->volume + VOL_HI_U_RBA, index_end);
            store_be32(index->volume + VOL_HI_A_RBA, index_end);
        }
    }

    close_input_file(&input);
    // Close the new component files; keep them under their real names only after a good load.
    bool good = rc <= RC_KEPT;
    if (eMmClose(data_file, good ? 0 : 1) != IO_OK) good = false;
    if (index_open && eMmClose(index_file, good ? 0 : 1) != IO_OK) good = false;
    if (!good) {
        eIoRemove(data_file->path, 0);
        if (has_index) eIoRemove(index_file->path, 0);
        if (rc <= RC_KEPT) rc = RC_ERROR;
    } else {
        char final_path[4096];
        for (uint32_t i = 0; i < cluster->count && good; i++) {
            MmFile *file = i == 0 ? data_file : index_file;
            component_file_path(context, &cluster->component[i], final_path, sizeof final_path);
            if (rename(file->path, final_path) != 0) {
                trace_line("Error renaming \"%s\": %s\n", file->path, strerror(errno));
                good = false;
            }
        }
        if (!good) {
            eIoRemove(data_file->path, 0);
            if (has_index) eIoRemove(index_file->path, 0);
            rc = RC_ERROR;
        } else {
            int written = write_cluster_catalog(context, cluster);
            if (written > rc) rc = written;
        }
    }

    vMemFree(data_ci);
    vMemFree(builder.request.buffer);
    vMemFree(key);
    vMemFree(last_key);
    vMemFree(data_file);
    vMemFree(index_file);
    if (rc > RC_KEPT)
        printf("Load of VSAM file %s failed.\n", context->dsname);
    else
        printf("VSAM file %s successfully loaded with %lu record%s from \"%s\".\n", context->dsname,
               (unsigned long)count, plural(count), load->path);
    return rc;
}
