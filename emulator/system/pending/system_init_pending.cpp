// Least body of the system initialisation until it is built (delete this file then): the
// emulator cannot start a step yet and says so.
#include "emulator/system/system_init.h"

#include "emulator/system/messages.h"

void init_system(const char*, const char*) {
    fatal_error("System start-up from the SWA file is not built yet.");
}
