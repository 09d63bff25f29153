// Completion of a DD block after its last keyword: the cross-keyword rules, the resolution of
// the data set name through DSNMAP, the catalogue directories and DSATTR, the defaults, and the
// concatenation links.
#pragma once

#include "jobrunner/config.h"
#include "jobrunner/jcl_dd.h"
#include "jobrunner/jcl_reader.h"

// What the completion needs besides the block.
struct DdFlags {
    bool dummy;
    bool dcb;
    bool disp;
    bool space;
    bool unit;
};

// The cross-keyword rules and the resolution of the data set name: null, or the error text.
const char *check_dd_keywords(SystemConfig &config, DdBlock &dd, bool dummy, bool dcb, bool disp, bool space,
                              bool unit);
// Completes a DD block after its last keyword (dummies, rules, defaults, temporary and spool
// names, concatenation) and hangs it on the statement, or sets the statement's error.
void complete_dd_statement(JobContext &context, SystemConfig &config, JclStatement &statement, DdBlock &dd,
                           DdFlags flags);
