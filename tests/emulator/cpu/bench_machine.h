// The bare machine outside a test, for the speed gauges: set up, run a guest loop on the fast
// loop, report instructions per second, tear down.
#pragma once

#include <chrono>
#include <cinttypes>
#include <cstdio>

#include "tests/emulator/cpu/bare_machine.h"

class BenchMachine : public BareMachine {
public:
    void TestBody() override {}
    using BareMachine::SetUp;
    using BareMachine::TearDown;

    // Runs from the PSW until the loop ends and prints "<name>: N instructions in S s: M million
    // instructions per second".
    static void run_and_report(const char *name) {
        auto start = std::chrono::steady_clock::now();
        run_cpu_fast();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        uint64_t executed = run_ctl.instructions + run_ctl.protected_instructions;
        std::printf("%s: %" PRIu64 " instructions in %.3f s: %.1f million instructions per second\n", name, executed,
                    seconds, executed / seconds / 1e6);
    }
};
