// Least body of the module maps until they land (delete this file then): no address is known.
#include "emulator/system/module_map.h"

const char *describe_address(uint64_t) { return "???"; }
