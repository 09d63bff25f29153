// Load benchmark (not a test): defines a KSDS in a scratch directory, loads a large generated
// RECFM F file into it and prints the records loaded per second.
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/mem.h"
#include "vsamutil/cluster_catalog.h"
#include "vsamutil/cluster_define.h"
#include "vsamutil/cluster_load.h"

// Times one bulk load from end to end. It writes fixed-length records with rising keys to a
// scratch directory, defines a cluster whose key matches them, reads that definition back from the
// catalog and hands it to load_cluster. Afterwards it lists and deletes the cluster and removes
// the scratch files. The define must come before the catalog read, since the load works from the
// VsamCluster which that read fills.
int main(int argc, char **argv) {
    uint32_t records = argc > 1 ? uint32_t(strtoul(argv[1], nullptr, 10)) : 2000000;
    const uint32_t length = 100;
    char scratch[] = "/tmp/clutil_benchXXXXXX";
    if (!mkdtemp(scratch)) {
        perror("mkdtemp");
        return 1;
    }
    std::string directory = std::string(scratch) + "/";
    std::string input = directory + "input.dat";

    FILE *out = fopen(input.c_str(), "wb");
    if (!out) return 1;
    char record[length];
    memset(record, 0x40, length);
    for (uint32_t i = 0; i < records; i++) {
        char key[16];
        // Zero padding makes byte order equal numeric order, as a KSDS load needs: 42 becomes
        // 0000000042. Ten digits hold every uint32_t value and match key_length at rkp 0.
        snprintf(key, sizeof key, "%010u", i);
        memcpy(record, key, 10);
        fwrite(record, 1, length, out);
    }
    fclose(out);

    UtilityContext context{};
    context.dsname = pszMemDup("BENCH.KSDS");
    context.directory = pszMemDup(directory.c_str());
    DefineParms define{};
    define.organisation = 'K';
    define.average_length = define.maximum_length = length;
    define.rkp = 0;
    define.key_length = 10;
    define.data_ci_size = 4096;
    define.index_ci_size = 512;
    int rc = define_cluster(&context, &define);
    if (rc != 0) return rc;

    VsamCluster cluster;
    if (read_cluster_catalog(&context, &cluster) != 2) return 20;
    LoadParms load{input.c_str(), length, 'F'};
    // The clock covers load_cluster only, not generating the input or defining the cluster.
    auto start = std::chrono::steady_clock::now();
    rc = load_cluster(&context, &load, &cluster);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    free_cluster_info(&cluster);
    if (rc == 0)
        printf("Loaded %u records of %u bytes in %.3f s: %.0f records per second\n", records, length, seconds,
               records / seconds);

    list_cluster(&context);
    delete_cluster(&context);
    unlink(input.c_str());
    // rmdir removes only an empty directory, so the cluster and the input file go first.
    rmdir(scratch);
    vMemFree(context.dsname);
    vMemFree(context.directory);
    return rc;
}
