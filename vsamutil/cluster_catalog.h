// The cluster information file: its cells, reading and checking it into a VsamCluster, writing
// it, and the DELETE and LISTCAT commands.
#pragma once

#include <cstdint>
#include <string>

#include "vsamutil/clutil.h"

// Cell record types and sizes.
enum : uint8_t {
    CELL_COMPONENT = 0x40,
    CELL_AMDSB = 0x60,
    CELL_VOLUME = 0x61
};
constexpr uint32_t COMPONENT_RECORD_SIZE = 240;
constexpr uint32_t AMDSB_SIZE = 96;
constexpr uint32_t VOLUME_RECORD_MINIMUM = 32;

// Offsets in the component record (type X'40').
enum : uint32_t {
    COMP_LINEAR = 24,
    COMP_FLAGS = 25,
    COMP_NAME_LENGTH = 134,
    COMP_NAME = 136
};
constexpr uint8_t COMPONENT_UNLOADED = 0x80;

// Offsets in the AMDSB (type X'60').
enum : uint32_t {
    AMDSB_KIND = 1,
    AMDSB_KEYS_PER_CI = 4,
    AMDSB_RKP = 6,
    AMDSB_KEYLEN = 8,
    AMDSB_FREE_CA = 10,
    AMDSB_FREE_CI = 11,
    AMDSB_CI_PER_CA = 12,
    AMDSB_CISIZE = 20,
    AMDSB_MAXLRECL = 24,
    AMDSB_SLOTS = 28,   // RRDS data: slots per CI; index: TOP-RBA
    AMDSB_HI_RRN = 32,  // RRDS data: HI-RRN; index: SEQ-SET-RBA
    AMDSB_FLAGS = 40,
    AMDSB_LEVELS = 56,
    AMDSB_LOADED = 58,
    AMDSB_REC_TOTAL = 60,
    AMDSB_REC_DELETED = 64,
    AMDSB_REC_INSERTED = 68,
    AMDSB_REC_UPDATED = 72,
    AMDSB_REC_READ = 76,
    AMDSB_FREESPACE = 80,
    AMDSB_SPLITS_CI = 84,
    AMDSB_SPLITS_CA = 88,
};
enum : uint8_t {
    AMDSB_KIND_KSDS = 0x80,
    AMDSB_KIND_RELATIVE = 0x02
};
enum : uint8_t {
    AMDSB_VRRDS = 0x01,
    AMDSB_LINEAR = 0x04,
    AMDSB_STATISTICS = 0x08
};

// Offsets in the volume record (type X'61').
enum : uint32_t {
    VOL_KIND = 1,
    VOL_END_RBA = 8,
    VOL_HI_U_RBA = 12,
    VOL_HI_A_RBA = 16,
    VOL_SERIAL = 20
};

struct VsamComponent {
    uint32_t cb_length;
    uint8_t *cb;         // control block, owned
    uint8_t *component;  // the X'40' record (its type byte)
    uint8_t *amdsb;      // the X'60' record
    uint8_t *volume;     // the X'61' record
    char name[45];       // blank padded, ASCII, terminated
    uint8_t name_length;
    char type;           // 'D' or 'I'
    uint8_t present;     // the host file exists
    char host_name[49];  // ASCII, terminated
};

struct VsamCluster {
    uint32_t count;
    char organisation;
    VsamComponent component[2];
};

// Path of the cluster information file: directory + name + ".CAT".
void cluster_catalog_path(const UtilityContext *context, char *path, uint32_t size);
// Path of a component's host file: directory + host file name.
void component_file_path(const UtilityContext *context, const VsamComponent *component, char *path, uint32_t size);

// The three files of a cluster, each under its own name, the name of its new version while
// LOAD writes it, and the name that keeps the old version while LOAD switches the new ones in.
enum cluster_file_kind : uint32_t {
    CLUSTER_DATA,     // NAME.D.VSM
    CLUSTER_INDEX,    // NAME.I.VSM
    CLUSTER_CATALOG,  // NAME.CAT
    CLUSTER_FILE_KINDS
};
constexpr const char *TEMPORARY_SUFFIX = ".tmp";
constexpr const char *BACKUP_SUFFIX = ".bak.tmp";
struct cluster_file_names {
    std::string real;
    std::string temporary;  // real + TEMPORARY_SUFFIX
    std::string backup;     // real + BACKUP_SUFFIX
};
cluster_file_names cluster_file(const UtilityContext *context, cluster_file_kind kind);

// Component count when read and valid, 0 when the file does not exist, -1 on any other failure.
int32_t read_cluster_catalog(UtilityContext *context, VsamCluster *cluster);
// Writes the information file under its temporary name, created afresh (no link followed) and
// synced; a failure removes it. 0 or 20.
int write_catalog_temporary(UtilityContext *context, VsamCluster *cluster);
// Writes the information file: its temporary, renamed over the file. 0 or 20.
int write_cluster_catalog(UtilityContext *context, VsamCluster *cluster);
int delete_cluster(UtilityContext *context);
int delete_cluster_files(UtilityContext *context, VsamCluster *cluster);
int list_cluster(UtilityContext *context);
void free_cluster_info(VsamCluster *cluster);
