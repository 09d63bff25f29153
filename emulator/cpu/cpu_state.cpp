// The processor and run-block globals.
#include "emulator/cpu/cpu_state.h"

cpu_state cpu;
run_control run_ctl;
volatile sig_atomic_t cpu_attention;
