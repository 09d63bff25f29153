// Speed gauge of the processor core: runs a tight guest loop of common instructions on the bare
// machine and prints instructions per second. Needs the handlers of LR, AR, L, ST, LA and BCTR.
#include <cstdio>
#include <cstdlib>

#include "tests/emulator/cpu/bench_machine.h"

int main(int argc, char **argv) {
    uint64_t iterations = argc > 1 ? std::strtoull(argv[1], nullptr, 0) : 20000000;
    BenchMachine machine;
    machine.SetUp();
    for (uint8_t op : {0x18, 0x1A, 0x58, 0x50, 0x41, 0x06}) {
        if (primary_table[op] == &invalid_row) {
            std::printf("cpu_bench: no handler for opcode %02X yet; nothing to measure\n", op);
            machine.TearDown();
            return 0;
        }
    }
    // 0x2000: loop body; the count in R5, R6 the data address, R7 the loop address.
    BareMachine::add_pages(0x2000, 0x2000);
    BareMachine::load(0x2000,
                      "1812"       // LR   1,2
                      "1A13"       // AR   1,3
                      "5840 6000"  // L    4,0(,6)
                      "1A41"       // AR   4,1
                      "5040 6004"  // ST   4,4(,6)
                      "4130 3001"  // LA   3,1(,3)
                      "0657"       // BCTR 5,7
                      "0000");     // end: operation exception
    cpu.gr[2] = 5;
    cpu.gr[3] = 0;
    cpu.gr[5] = iterations;
    cpu.gr[6] = 0x3000;
    cpu.gr[7] = 0x2000;
    BareMachine::set_psw(0x2000);
    BenchMachine::run_and_report("cpu_bench");
    machine.TearDown();
    return 0;
}
