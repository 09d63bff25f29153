// The processor and run-block globals.
#include "emulator/cpu/cpu_state.h"

cpu_state cpu;
run_control run_ctl;
std::atomic<uint32_t> cpu_trap;
std::atomic<uint32_t> chain_branch_limit{CHAIN_BRANCHES_MAX};
