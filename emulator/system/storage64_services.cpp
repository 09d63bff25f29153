// 64-bit memory-object service and the interruption-handler stack entry.
#include "emulator/system/service_call.h"

interpreter_exception_code svc_storage64() { return EXC_OPERATION; }
interpreter_exception_code svc_program_check_entry() { return EXC_OPERATION; }
