// The host-service instruction E503: the nucleus's way to the host (program fetch, host files,
// storage, time, console lines, end of step).
#pragma once

#include "emulator/cpu/exception_codes.h"
#include "emulator/cpu/upcalls.h"  // host_service_call, which the processor core calls
