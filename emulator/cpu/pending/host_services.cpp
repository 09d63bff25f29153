// Least body of the host-service call until the host services land (delete this file then).
// There are no services yet: in the problem state E503 is an operation exception as it will be;
// otherwise the call is reported as unhandled and the run ends.
#include "emulator/system/host_services.h"

#include "emulator/cpu/cpu_state.h"

interpreter_exception_code host_service_call() {
    if (cpu.psw.word0 & PSW_PROBLEM_STATE) return EXC_OPERATION;
    return EXC_UNHANDLED;
}
