// Speed gauge of the packed-decimal instructions: a guest loop of ZAP, AP, SP, CP, MP and DP on
// 31-digit operands and SRP, run on the bare machine; prints instructions per second.
#include <cstdio>
#include <cstdlib>

#include "tests/emulator/cpu/bench_machine.h"

int main(int argc, char **argv) {
    uint64_t iterations = argc > 1 ? std::strtoull(argv[1], nullptr, 0) : 2000000;
    BenchMachine machine;
    machine.SetUp();
    // 0x2000: loop body; the count in R5, R6 the data, R7 the loop address.
    BareMachine::add_pages(0x2000, 0x2000);
    BareMachine::load(0x2000,
                      "F8FF 6000 6020"  // ZAP  0(16,6),32(16,6)     31 digits
                      "FAFF 6000 6020"  // AP   0(16,6),32(16,6)
                      "FBF7 6000 6040"  // SP   0(16,6),64(8,6)
                      "F9FF 6000 6020"  // CP   0(16,6),32(16,6)
                      "F8FF 6010 6060"  // ZAP  16(16,6),96(16,6)    16 digits, 8 leading zero bytes
                      "FCF7 6010 6040"  // MP   16(16,6),64(8,6)     by 15 digits
                      "FDF7 6010 6040"  // DP   16(16,6),64(8,6)     back by 15 digits
                      "F0F5 6000 003F"  // SRP  0(16,6),63,5         right 1, rounded
                      "0657"            // BCTR 5,7
                      "0000");          // end: operation exception
    BareMachine::load(0x3020, "1234567890123456789012345678901C");
    BareMachine::load(0x3040, "123456789012345D");
    BareMachine::load(0x3060, "0000000000000000123456789012345C");
    cpu.gr[5] = iterations;
    cpu.gr[6] = 0x3000;
    cpu.gr[7] = 0x2000;
    BareMachine::set_psw(0x2000);
    BenchMachine::run_and_report("decimal_bench");
    machine.TearDown();
    return 0;
}
