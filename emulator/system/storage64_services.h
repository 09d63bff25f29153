// The 64-bit storage service (memory objects, level 2 only) and the interruption-handler stack
// entry of the host-service instruction.
#pragma once

#include "emulator/cpu/exception_codes.h"

// The services, each working on service_op and the registers; 0 or an exception code.
interpreter_exception_code svc_storage64();
interpreter_exception_code svc_program_check_entry();
