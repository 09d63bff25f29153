// The bare machine runs without the supervisor services: the host-service instruction E503 is
// an operation exception and SIGNAL PROCESSOR is listed but not installed. The emulator and the
// services' own tests (tests/emulator/system) link the real ones instead of this file.
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/upcalls.h"

interpreter_exception_code host_service_call() { return EXC_OPERATION; }

namespace {
const instruction_row rows[] = {
    {0xAE, FMT_RS, "SIGP", LEVELS_ALL, nullptr},
};
}  // namespace
extern const instruction_group sigp_instructions{rows};
