// The cluster information file: read and check, write, DELETE and LISTCAT.
#include "vsamutil/cluster_catalog.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/big_endian.h"
#include "runtime/codepage.h"
#include "runtime/mem.h"
#include "vsamutil/cluster_commit.h"
#include "vsamutil/host_files.h"
#include "vsamutil/io_read.h"

namespace {

// Reads, checks, writes, lists and deletes the small file that describes a cluster and its one or
// two components. Its image is a 16-byte header, a 64-byte entry per component, then for each
// component the host file name and a control block of three cells. read_cluster_catalog loads the
// file and lets check_catalog fill a VsamCluster, whose control blocks are heap copies released by
// free_cluster_info. Writing goes through a temporary file that is renamed over the real one. Host
// paths are built from the directory and dsname in the context, so both must be set first.
constexpr uint32_t CATALOG_HEADER_SIZE = 16;
constexpr uint32_t CATALOG_ENTRY_SIZE = 64;
constexpr uint32_t LARGEST_CATALOG = 65536;
// Smallest control block: the three cells at their minimum sizes.
constexpr uint32_t SMALLEST_CONTROL_BLOCK = 2 + COMPONENT_RECORD_SIZE + 2 + AMDSB_SIZE + 2 + VOLUME_RECORD_MINIMUM;

// Raises the level to at least 1 so that I/O failures are reported even when tracing is off. The
// open in read_cluster_catalog uses the raw level instead, because a missing file is an ordinary
// answer there.
uint32_t file_level(const UtilityContext *context) {
    return context->trace_level < 1 ? 1u : uint32_t(context->trace_level);
}

// Walks the cells of a control block: the three types once each, in order, each at least its
// minimum size, filling the block exactly.
bool take_cells(VsamComponent *component) {
    // A cell is a 2-byte big-endian length that counts itself, then the record, whose first byte
    // is the type. The pointers set here lead into cb at that type byte, so record offsets count
    // from it and the pointers die with cb.
    static const uint8_t types[3] = {CELL_COMPONENT, CELL_AMDSB, CELL_VOLUME};
    static const uint32_t minimum[3] = {2 + COMPONENT_RECORD_SIZE, 2 + AMDSB_SIZE, 2 + VOLUME_RECORD_MINIMUM};
    uint8_t **records[3] = {&component->component, &component->amdsb, &component->volume};
    uint32_t at = 0;
    for (int i = 0; i < 3; i++) {
        // at does not pass cb_length, so the subtraction cannot wrap; 4 bytes cover the length and
        // the type.
        if (component->cb_length - at < 4) return false;
        uint32_t length = load_be16(component->cb + at);
        if (length < minimum[i] || length > component->cb_length - at) return false;
        if (component->cb[at + 2] != types[i]) return false;
        *records[i] = component->cb + at + 2;
        at += length;
    }
    return at == component->cb_length;
}

// Fills the cluster as it goes, so after false the caller must still release what was allocated.
// Offsets and lengths are checked against size before they are used.
bool check_catalog(const UtilityContext *context, const uint8_t *data, uint32_t size, VsamCluster *cluster) {
    if (size < CATALOG_HEADER_SIZE) return false;
    if (data[0] != 0xC3 || data[1] != 0xC1 || data[2] != 0xE3 || data[3] != 0) return false;
    uint32_t count = data[6];
    if (count < 1 || count > 2 || data[7] != 0x40) return false;
    // The organisation is stored twice, in EBCDIC and in ASCII, and the two must agree. The
    // component type below follows the same rule.
    if (data[4] != abCpAsciiToEbcdic[data[5]]) return false;
    char organisation = char(data[5]);
    // K and V have a data and an index component, E, R and L have data alone. Other letters give
    // 0, which cannot equal a count of 1 or 2.
    uint32_t wanted = organisation == 'K' || organisation == 'V'                          ? 2
                      : organisation == 'E' || organisation == 'R' || organisation == 'L' ? 1
                                                                                          : 0;
    if (count != wanted) return false;
    // The recorded size must match the bytes read, so a truncated or extended file is refused.
    if (load_be32(data + 8) != size) return false;
    uint32_t directory_end = CATALOG_HEADER_SIZE + CATALOG_ENTRY_SIZE * count;
    if (size < directory_end) return false;

    cluster->organisation = organisation;
    for (uint32_t i = 0; i < count; i++) {
        const uint8_t *entry = data + CATALOG_HEADER_SIZE + CATALOG_ENTRY_SIZE * i;
        VsamComponent *component = &cluster->component[i];
        uint32_t name_length = entry[44], file_name_length = entry[45];
        char type = char(entry[47]);
        if (name_length < 1 || name_length > 44) return false;
        // The length includes the closing NUL: 49 leaves 42 characters for the dsname beside
        // ".D.VSM".
        if (file_name_length < 2 || file_name_length > 49) return false;
        if (entry[46] != abCpAsciiToEbcdic[entry[47]] || type != (i == 0 ? 'D' : 'I')) return false;
        uint32_t name_offset = load_be32(entry + 48);
        uint32_t cb_length = load_be32(entry + 52), cb_offset = load_be32(entry + 56);
        // The test of the offset against size comes before the subtraction, which would otherwise
        // wrap. The control block below is tested in the same order.
        if (name_offset < directory_end || name_offset > size || file_name_length > size - name_offset) return false;
        if (cb_length < SMALLEST_CONTROL_BLOCK || cb_offset < directory_end || cb_offset > size ||
            cb_length > size - cb_offset)
            return false;
        // The host file name: terminated exactly at its end, and exactly NAME.D.VSM or NAME.I.VSM.
        const uint8_t *file_name = data + name_offset;
        if (file_name[file_name_length - 1] != 0 || memchr(file_name, 0, file_name_length - 1)) return false;
        for (uint32_t k = 0; k < file_name_length; k++) component->host_name[k] = char(abCpEbcdicToAscii[file_name[k]]);
        char expected[64];
        snprintf(expected, sizeof expected, "%s.%c.VSM", context->dsname, type);
        // The name must belong to the dsname being opened, so a catalog copied under another
        // dsname is refused and component paths cannot lead to other files.
        if (strcmp(component->host_name, expected) != 0) return false;

        for (uint32_t k = 0; k < 44; k++) component->name[k] = char(abCpEbcdicToAscii[entry[k]]);
        component->name[44] = 0;
        component->name_length = uint8_t(name_length);
        component->type = type;
        component->cb_length = cb_length;
        // The block is copied because the caller frees the file image after this check.
        component->cb = static_cast<uint8_t *>(pvMemAlloc(cb_length));
        memcpy(component->cb, data + cb_offset, cb_length);
        cluster->count = i + 1;
        if (!take_cells(component)) return false;
    }
    return true;
}

// Label, dashes and number fill 21 columns after a 5-space indent: KEYLEN with 8 gets 21 - 6 - 1 =
// 14 dashes. A longer pair gets none and widens the column.
void print_listcat_field(const char *label, unsigned long value) {
    char number[24];
    int digits = snprintf(number, sizeof number, "%lu", value);
    int dashes = 21 - int(strlen(label)) - digits;
    printf("     %s", label);
    for (int i = 0; i < dashes; i++) putchar('-');
    fputs(number, stdout);
}

}  // namespace

// No separator is added, so the directory must bring its own closing '/'. A path longer than size
// is cut off.
void cluster_catalog_path(const UtilityContext *context, char *path, uint32_t size) {
    snprintf(path, size, "%s%s.CAT", context->directory, context->dsname);
}

void component_file_path(const UtilityContext *context, const VsamComponent *component, char *path, uint32_t size) {
    snprintf(path, size, "%s%s", context->directory, component->host_name);
}

// The order of the endings must follow cluster_file_kind, which is used as the index. The
// temporary and backup names extend the real one, so they lie in the same directory and a rename
// stays within it.
cluster_file_names cluster_file(const UtilityContext *context, cluster_file_kind kind) {
    static const char *const endings[CLUSTER_FILE_KINDS] = {".D.VSM", ".I.VSM", ".CAT"};
    cluster_file_names names;
    names.real = std::string(context->directory) + context->dsname + endings[kind];
    names.temporary = names.real + TEMPORARY_SUFFIX;
    names.backup = names.real + BACKUP_SUFFIX;
    return names;
}

// Goes through every component whatever count says, so the structure must have been zeroed or
// filled before. Clearing it afterwards leaves no stale pointers to cb or its cells.
void free_cluster_info(VsamCluster *cluster) {
    for (auto &component : cluster->component) vMemFree(component.cb);
    memset(cluster, 0, sizeof *cluster);
}

// Returns the number of components, 0 when the file does not exist, or -1 after a message. With 0
// or -1 the cluster is left zeroed and holds no storage.
int32_t read_cluster_catalog(UtilityContext *context, VsamCluster *cluster) {
    memset(cluster, 0, sizeof *cluster);
    char path[4096];
    cluster_catalog_path(context, path, sizeof path);
    IoFile file{};
    file.name = path;
    file.mode = IO_MODE_READ;
    file.level = uint32_t(context->trace_level);
    file.binary = 1;
    if (eIoOpen(&file) != IO_OK) {
        if (file.error_number == ENOENT) return 0;
        fprintf(stderr, "Error opening \"%s\": %d %s\n", path, file.error_number, strerror(file.error_number));
        return -1;
    }
    file.level = file_level(context);

    // reported marks failures the I/O layer has already described, so that the general message
    // below is not printed on top of them.
    bool reported = false, valid = false;
    uint8_t *data = nullptr;
    if (eIoSeek(&file, 0, SEEK_END) != IO_OK) {
        reported = true;
    } else {
        uint64_t size = file.position;
        // The limit is tested before allocating, so an oversized file is refused without being
        // read.
        if (size <= LARGEST_CATALOG) {
            if (eIoSeek(&file, 0, SEEK_SET) != IO_OK) {
                reported = true;
            } else {
                // The extra byte keeps the request above zero for an empty file, which
                // check_catalog then refuses as too short.
                data = static_cast<uint8_t *>(pvMemAlloc(uint32_t(size) + 1));
                uint32_t got = ulIoRead(&file, data, 1, uint32_t(size));
                if (file.status == IO_ERROR)
                    reported = true;
                else if (got == size)
                    valid = check_catalog(context, data, uint32_t(size), cluster);
            }
        }
    }
    vMemFree(data);
    eIoClose(&file, 0);
    if (!valid) {
        if (!reported) fprintf(stderr, "Invalid cluster information file \"%s\"\n", path);
        free_cluster_info(cluster);
        return -1;
    }
    for (uint32_t i = 0; i < cluster->count; i++) {
        char host_path[4096];
        component_file_path(context, &cluster->component[i], host_path, sizeof host_path);
        // A missing component file does not make the catalog invalid; it is noted here, and delete
        // and list look at the flag.
        cluster->component[i].present = eIoAccess(host_path, F_OK, uint32_t(context->trace_level)) == 0;
    }
    return int32_t(cluster->count);
}

// Builds the whole image in memory and writes it under the temporary name, leaving the real
// catalog alone. On failure the temporary file it created is removed.
int write_catalog_temporary(UtilityContext *context, VsamCluster *cluster) {
    uint32_t count = cluster->count;
    // This sum must match the layout written below. With one component named "A.B.D.VSM", the name
    // starts at 16 + 64 = 80, the control block at 90, and the total is 90 plus cb_length.
    uint32_t total = CATALOG_HEADER_SIZE + CATALOG_ENTRY_SIZE * count;
    for (uint32_t i = 0; i < count; i++)
        total += uint32_t(strlen(cluster->component[i].host_name)) + 1 + cluster->component[i].cb_length;
    // Byte 3 and the NUL after each file name are not stored below, yet check_catalog wants them
    // to be 0, so this depends on pvMemAlloc returning zeroed storage.
    uint8_t *data = static_cast<uint8_t *>(pvMemAlloc(total));
    data[0] = 0xC3;
    data[1] = 0xC1;
    data[2] = 0xE3;
    data[4] = abCpAsciiToEbcdic[uint8_t(cluster->organisation)];
    data[5] = uint8_t(cluster->organisation);
    data[6] = uint8_t(count);
    data[7] = 0x40;
    store_be32(data + 8, total);
    uint32_t at = CATALOG_HEADER_SIZE + CATALOG_ENTRY_SIZE * count;
    for (uint32_t i = 0; i < count; i++) {
        const VsamComponent *component = &cluster->component[i];
        uint8_t *entry = data + CATALOG_HEADER_SIZE + CATALOG_ENTRY_SIZE * i;
        // The name field is padded to 44 bytes with EBCDIC blanks.
        for (uint32_t k = 0; k < 44; k++)
            entry[k] = k < component->name_length ? abCpAsciiToEbcdic[uint8_t(component->name[k])] : 0x40;
        uint32_t file_name_length = uint32_t(strlen(component->host_name)) + 1;
        entry[44] = component->name_length;
        entry[45] = uint8_t(file_name_length);
        entry[46] = abCpAsciiToEbcdic[uint8_t(component->type)];
        entry[47] = uint8_t(component->type);
        store_be32(entry + 48, at);
        for (uint32_t k = 0; k + 1 < file_name_length; k++)
            data[at + k] = abCpAsciiToEbcdic[uint8_t(component->host_name[k])];
        at += file_name_length;
        store_be32(entry + 52, component->cb_length);
        store_be32(entry + 56, at);
        memcpy(data + at, component->cb, component->cb_length);
        at += component->cb_length;
    }

    cluster_file_names names = cluster_file(context, CLUSTER_CATALOG);
    uint32_t level = file_level(context);
    // An exclusive create fails on an existing name, so a temporary file left by an earlier run
    // has to go first.
    remove_entry(names.temporary.c_str(), level);
    IoFile file{};
    file.name = names.temporary.c_str();
    file.mode = IO_MODE_CREATE_EXCLUSIVE;
    file.level = level;
    file.binary = 1;
    int rc = RC_OK;
    if (eIoOpen(&file) != IO_OK) {
        rc = RC_ERROR;
    } else if (ulIoWrite(&file, data, 1, total) != total || eIoSync(&file) != IO_OK) {
        file.level = IO_TRACE_NONE;  // the failure has been reported
        eIoClose(&file, 0);
        eIoRemove(file.name, level);
        rc = RC_ERROR;
    } else if (eIoClose(&file, 0) != IO_OK) {
        eIoRemove(file.name, level);
        rc = RC_ERROR;
    }
    vMemFree(data);
    return rc;
}

// The rename replaces the old catalog in one step, so a reader finds either the old or the new one
// complete.
int write_cluster_catalog(UtilityContext *context, VsamCluster *cluster) {
    if (write_catalog_temporary(context, cluster) != RC_OK) return RC_ERROR;
    cluster_file_names names = cluster_file(context, CLUSTER_CATALOG);
    uint32_t level = file_level(context);
    if (rename(names.temporary.c_str(), names.real.c_str()) != 0) {
        trace_line("Error renaming \"%s\": %s\n", names.temporary.c_str(), strerror(errno));
        eIoRemove(names.temporary.c_str(), level);
        return RC_ERROR;
    }
    // The rename itself lasts through a crash once the directory is synced. If that sync fails the
    // result is RC_ERROR although the new catalog is already in place.
    return sync_directory(context->directory, level) == 0 ? RC_OK : RC_ERROR;
}

// Takes over the cluster and frees it, so the caller must not use it afterwards. Component files
// go first and the catalog last, because the catalog is what names them. A component that cannot
// be removed gives RC_KEPT but does not stop the rest; a catalog that cannot be removed gives
// RC_ERROR and no message of success.
int delete_cluster_files(UtilityContext *context, VsamCluster *cluster) {
    int rc = RC_OK;
    uint32_t level = file_level(context);
    for (uint32_t i = 0; i < cluster->count; i++) {
        if (!cluster->component[i].present) continue;
        char host_path[4096];
        component_file_path(context, &cluster->component[i], host_path, sizeof host_path);
        if (eIoRemove(host_path, level) != 0) rc = RC_KEPT;
    }
    free_cluster_info(cluster);
    char path[4096];
    cluster_catalog_path(context, path, sizeof path);
    if (eIoRemove(path, level) != 0) return RC_ERROR;
    printf("VSAM file %s has been deleted.\n", context->dsname);
    return rc;
}

int delete_cluster(UtilityContext *context) {
    VsamCluster cluster;
    int32_t found = open_cluster(context, &cluster);
    if (found == 0) {
        fprintf(stderr, "VSAM file %s was not deleted because it does not exist.\n", context->dsname);
        return RC_MISSING;
    }
    if (found < 0) return RC_ERROR;
    // The cluster is released inside this call, so nothing is freed here.
    return delete_cluster_files(context, &cluster);
}

// Prints from pointers into the control blocks, so the cluster is freed after the last component.
int list_cluster(UtilityContext *context) {
    VsamCluster cluster;
    int32_t found = open_cluster(context, &cluster);
    if (found == 0) {
        fprintf(stderr, "VSAM file %s does not exist.\n", context->dsname);
        return RC_MISSING;
    }
    if (found < 0) return RC_ERROR;

    printf("\nCLUSTER ------ %s\n", context->dsname);
    printf("   FILE--------%s%s.CAT\n", context->directory, context->dsname);
    printf("   RECORG------");
    switch (cluster.organisation) {
    case 'K': printf("KSDS\n"); break;
    case 'E': printf("ESDS\n"); break;
    case 'L': printf("LDS\n"); break;
    case 'R': printf("RRDS\n"); break;
    case 'V': printf("VRRDS\n"); break;
    default: printf("%c\n", cluster.organisation); break;
    }
    for (uint32_t i = 0; i < cluster.count; i++) {
        const VsamComponent *component = &cluster.component[i];
        const uint8_t *amdsb = component->amdsb, *volume = component->volume;
        bool index = component->type == 'I';
        // A VRRDS carries the relative flag too, but the slot count and highest record number are
        // printed for fixed slots alone.
        bool rrds = (amdsb[AMDSB_KIND] & AMDSB_KIND_RELATIVE) && !(amdsb[AMDSB_FLAGS] & AMDSB_VRRDS);
        if (component->type == 'D')
            printf("DATA --------- ");
        else if (index)
            printf("INDEX -------- ");
        else
            printf("%c ----------- ", component->type);
        printf("%.*s\n", int(component->name_length), component->name);
        if (component->present) printf("   FILE--------%s\n", component->host_name);
        printf("   ATTRIBUTES\n");
        print_listcat_field("KEYLEN", load_be16(amdsb + AMDSB_KEYLEN));
        print_listcat_field("CISIZE", load_be32(amdsb + AMDSB_CISIZE));
        if (load_be16(amdsb + AMDSB_CI_PER_CA)) print_listcat_field("CI/CA", load_be16(amdsb + AMDSB_CI_PER_CA));
        printf("\n");
        print_listcat_field("RKP", load_be16(amdsb + AMDSB_RKP));
        print_listcat_field("MAXLRECL", load_be32(amdsb + AMDSB_MAXLRECL));
        if (rrds) print_listcat_field("SLOTS/CI", load_be32(amdsb + AMDSB_SLOTS));
        printf("\n");
        // Without statistics the rest of this component is skipped, the volume block included.
        if (!(amdsb[AMDSB_FLAGS] & AMDSB_STATISTICS)) continue;
        printf("   STATISTICS\n");
        print_listcat_field("REC-TOTAL", load_be32(amdsb + AMDSB_REC_TOTAL));
        print_listcat_field("SPLITS-CI", load_be32(amdsb + AMDSB_SPLITS_CI));
        if (index)
            printf("     INDEX:");
        else if (rrds)
            print_listcat_field("HI-RRN", load_be32(amdsb + AMDSB_HI_RRN));
        printf("\n");
        print_listcat_field("REC-DELETED", load_be32(amdsb + AMDSB_REC_DELETED));
        print_listcat_field("SPLITS-CA", load_be32(amdsb + AMDSB_SPLITS_CA));
        if (index) print_listcat_field("LEVELS", load_be16(amdsb + AMDSB_LEVELS));
        printf("\n");
        print_listcat_field("REC-INSERTED", load_be32(amdsb + AMDSB_REC_INSERTED));
        print_listcat_field("FREESPACE-%CI", amdsb[AMDSB_FREE_CI]);
        if (index) print_listcat_field("KEY/CI", load_be16(amdsb + AMDSB_KEYS_PER_CI));
        printf("\n");
        print_listcat_field("REC-UPDATED", load_be32(amdsb + AMDSB_REC_UPDATED));
        print_listcat_field("FREESPACE-%CA", amdsb[AMDSB_FREE_CA]);
        // For an index this field holds the sequence-set RBA, while for a fixed-slot data
        // component it is the highest record number. AMDSB_SLOTS is shared in the same way, as
        // TOP-RBA and SLOTS/CI.
        if (index) print_listcat_field("SEQ-SET-RBA", load_be32(amdsb + AMDSB_HI_RRN));
        printf("\n");
        print_listcat_field("REC-READ", load_be32(amdsb + AMDSB_REC_READ));
        print_listcat_field("FREESPACE", load_be32(amdsb + AMDSB_FREESPACE));
        if (index) print_listcat_field("TOP-RBA", load_be32(amdsb + AMDSB_SLOTS));
        printf("\n");
        printf("\n   VOLUME------SYSRES\n");
        print_listcat_field("HI-A-RBA", load_be32(volume + VOL_HI_A_RBA));
        printf("\n");
        print_listcat_field("HI-U-RBA", load_be32(volume + VOL_HI_U_RBA));
        printf("\n");
        print_listcat_field("END-RBA", load_be32(volume + VOL_END_RBA));
        printf("\n");
    }
    free_cluster_info(&cluster);
    return RC_OK;
}
