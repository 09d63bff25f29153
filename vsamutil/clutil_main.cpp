// clutil: defines, loads, deletes and lists VSAM clusters stored as host files.
#include <cstdio>

#include "runtime/codepage.h"
#include "runtime/io.h"
#include "runtime/mem.h"
#include "vsamutil/cluster_catalog.h"
#include "vsamutil/cluster_define.h"
#include "vsamutil/clutil_command.h"

namespace {

// Takes one run from the command line to the exit code: the options fill the context and the
// define and load parameters, the code pages are opened, and run_action calls the routine for the
// chosen action. Where an action has several steps, the highest return code wins. The cleanup at
// the end also runs after a failed step.
const char *const PRODUCT_TITLE = "Varnix Operating System";

int highest(int a, int b) { return a > b ? a : b; }

int run_action(UtilityContext *context, DefineParms *define, LoadParms *load) {
    int rc = RC_OK;
    switch (context->action) {
    case 1: rc = prompt_define(context, define); break;
    case 2: rc = prompt_load(context, load); break;
    case 3:
        rc = prompt_define(context, define);
        // A define code of 5 or more skips the load; after a 4 the load still runs, and the result
        // is at least 4.
        if (rc < 5) rc = highest(rc, prompt_load(context, load));
        break;
    case 4: return delete_cluster(context);
    case 7: return list_cluster(context);
    default: return prompt_action(context, define, load);
    }
    if (context->listcat) rc = highest(rc, list_cluster(context));
    return rc;
}

}  // namespace

int main(int argc, char **argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    fprintf(stderr, "QLC010I %s VSAM Utility - version 3.0.09\n", PRODUCT_TITLE);

    UtilityContext context{};
    DefineParms define{};
    LoadParms load{};
    define.rkp = -1;
    context.program_path = pszIoSearchPath(argv[0]);
    context.product_title = PRODUCT_TITLE;

    int status = parse_vsam_options(argc, argv, &context, &define, &load);
    CodePagePair *pair = nullptr;
    if (status == 0) {
        const char *error = pszCpInitialize(&pair);
        if (error) {
            fprintf(stderr, "Error: %s\n", error);
            status = 1;
        } else {
            status = run_action(&context, &define, &load);
        }
    }
    if (pair) {
        // Both pages are taken out first, as pair must not be read once it is closed.
        CodePage *from = pair->from, *to = pair->to;
        vCpClosePair(pair);
        vCpClose(from);
        vCpClose(to);
    }
    vMemFree(context.dsname);
    vMemFree(context.directory);
    // The path may be argv[0] itself, which is not heap memory.
    if (context.program_path != argv[0]) vMemFree(context.program_path);
    return status;
}
