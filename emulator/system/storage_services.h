// Storage services of the host-service instruction: GETMAIN and FREEMAIN with their abend codes,
// page services, stacked registers, and the trace lines and failure reports shared with the
// debugger's storage trace.
#pragma once

#include <cstdint>

#include "emulator/cpu/exception_codes.h"

// One storage-trace line on the terminal and log (subpool 256: a memory object of length
// megabytes).
void trace_storage_request(uint64_t address, uint32_t length, uint32_t subpool, uint8_t key, bool released);
// Reports a failing GETMAIN or FREEMAIN: a conditional-capable failure of a conditional request
// gives CC 1 and GR15 4; any other GR1 the abend code, GR15 the reason and CC 2.
interpreter_exception_code storage_request_failed(bool conditional_capable, uint32_t code, uint32_t reason);

// The services, each working on service_op and the registers; 0 or an exception code.
interpreter_exception_code svc_getmain_freemain();
interpreter_exception_code svc_pgser();
interpreter_exception_code svc_extract_stacked();
interpreter_exception_code svc_modify_stacked();
