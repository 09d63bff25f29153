// The configuration driver: product directory, configuration member, LOADxx, IEASYM, IEASYS,
// BPXPRM, COMMND, DSNMAP, PROG, LNKLST, LPALST and IEASVC, stopping at the first failure.
#include "jobrunner/configure.h"

#include "jobrunner/dsnmap.h"
#include "jobrunner/ieasys.h"
#include "jobrunner/libraries.h"
#include "jobrunner/load_member.h"
#include "jobrunner/symbols.h"

#include <cstring>

int configure_system(SystemConfig &config) {
    using Step = int (*)(SystemConfig &);
    static const Step steps[] = {set_product_directory, read_configuration, read_load_member, read_ieasym, read_ieasys,
                                 read_bpxprm,           read_commnd,        read_dsnmap,      read_prog,   read_lnklst,
                                 read_lpalst,           read_ieasvc};
    memcpy(config.jes_name, "JES2", 4);
    for (Step step : steps)
        if (step(config)) return 1;
    return 0;
}
