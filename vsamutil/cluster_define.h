// DEFINE: the values and prompts of a new cluster and its control blocks.
#pragma once

#include "vsamutil/clutil.h"

// Asks for what the options left out, then defines the cluster.
int prompt_define(UtilityContext *context, DefineParms *given);
// Defines the cluster from complete values: the information file and empty component files.
int define_cluster(UtilityContext *context, const DefineParms *define);
