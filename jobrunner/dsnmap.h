// DSNMAP members: data set names mapped to host files and libraries, default attributes by file
// extension (DSATTR), VSAM cluster directories (CATALOG), the spool and temporary directories,
// and the system libraries SYS1.NUCLEUS, SYS1.LPALIB and SYS1.LINKLIB.
#pragma once

#include "jobrunner/config.h"
#include "jobrunner/parmlib_reader.h"

#include <string>

int read_dsnmap(SystemConfig &config);
// The first entry whose DSN is the name, or a CATALOG directory holding the cluster's
// information file; none when nothing matches.
DsnMapEntry *find_dsnmap_entry(SystemConfig &config, const std::string &dsname);
// Appends an entry (a CATALOG directory when it has no DSN), or replaces the entry of the same
// DSN in its place.
void add_dsnmap_entry(SystemConfig &config, const DsnMapEntry &entry);
const DsAttr *find_dsattr(const SystemConfig &config, const std::string &path);

// The five attributes of a DSNMAP entry or a DSATTR record.
struct DataSetAttributes {
    int32_t &lrecl;
    int32_t &blksize;
    std::string &dsorg;
    std::string &filedata;
    std::string &recfm;
};

// 0 stored, 1 invalid value, 2 given twice, 3 not an attribute (each reported).
int set_data_set_attribute(SystemConfig &config, ParmlibStatement &statement, const ParmlibParameter &parameter,
                           DataSetAttributes attributes);
int process_dsnmap_statement(SystemConfig &config, ParmlibStatement &statement);
int process_dsattr_statement(SystemConfig &config, ParmlibStatement &statement);
int process_catalog_statement(SystemConfig &config, ParmlibStatement &statement);
int process_spool_statement(SystemConfig &config, ParmlibStatement &statement, const ParmlibParameter &parameter);
int process_temp_statement(SystemConfig &config, ParmlibStatement &statement, const ParmlibParameter &parameter);
void apply_dsattr_defaults(SystemConfig &config);
int add_system_libraries(SystemConfig &config);
void print_dsnmap(const SystemConfig &config);
