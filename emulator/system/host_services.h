// The host-service instruction E503: the nucleus's way to the host (program fetch, host files,
// storage, time, console lines, end of step).
#pragma once

#include "emulator/cpu/exception_codes.h"

// Runs the service named by instruction byte 5 of the current E503 instruction. 1 in the
// problem state or for an unknown service; otherwise 0 or the code of a failing storage access.
interpreter_exception_code host_service_call();
