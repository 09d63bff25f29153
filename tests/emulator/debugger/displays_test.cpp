// The debugger's displays and settings in-process on the bare machine: register, PSW, FPC and
// floating-point displays, DUMP and DIS, SET of storage, registers, PSW fields and floating-point
// registers, SET BASE, SHOW, TRACE output, the instruction history, LOG and STGTRACE. Command
// lines go through execute_command; what they print is compared whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/messages.h"
#include "emulator/debugger/command_input.h"
#include "emulator/debugger/instruction_trace.h"
#include "emulator/debugger/lexer.h"
#include "emulator/debugger/prompt.h"
#include "tests/emulator/cpu/bare_machine.h"

namespace {

class DebuggerCommands : public BareMachine {
protected:
    void SetUp() override {
        BareMachine::SetUp();
        run_ctl.batch = 0;
        reset_trace_items();
        lex.base = 10;
    }
    void TearDown() override {
        run_ctl.trace = 0;
        run_ctl.itrace_on = 0;
        command_logging = 0;
        log_off();
        set_log_file("zem.log");
        lex.base = 10;
        reset_trace_items();
        BareMachine::TearDown();
    }

    // What the command line prints.
    static std::string command(const std::string &line) {
        clear_echo();
        ::testing::internal::CaptureStdout();
        execute_command(line);
        return ::testing::internal::GetCapturedStdout();
    }
    // The lines an error prints: the command and the message.
    static std::string error(const std::string &line, const std::string &message) {
        return "\ncommand: " + line + "\n" + message + "\n";
    }
    // Runs the hook loop to its end and returns what it printed on standard output.
    static std::string run_traced() {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        run_with_hooks();
        ::testing::internal::GetCapturedStderr();
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(DebuggerCommands, RegisterAndPswDisplays) {
    for (int r = 0; r < 16; r++) {
        cpu.gr[r] = 0x0101010101010101ULL * uint64_t(r);
        cpu.cr[r] = uint64_t(r) << 32 | 0xC0000000u;
        cpu.ar[r] = 0x100u + uint32_t(r);
    }
    EXPECT_EQ(command("show regs"),
              "R00-03: 0000000000000000 0101010101010101 0202020202020202 0303030303030303\n"
              "R04-07: 0404040404040404 0505050505050505 0606060606060606 0707070707070707\n"
              "R08-11: 0808080808080808 0909090909090909 0A0A0A0A0A0A0A0A 0B0B0B0B0B0B0B0B\n"
              "R12-15: 0C0C0C0C0C0C0C0C 0D0D0D0D0D0D0D0D 0E0E0E0E0E0E0E0E 0F0F0F0F0F0F0F0F\n");
    EXPECT_EQ(command("show cregs"),
              "CR00-03: 00000000C0000000 00000001C0000000 00000002C0000000 00000003C0000000\n"
              "CR04-07: 00000004C0000000 00000005C0000000 00000006C0000000 00000007C0000000\n"
              "CR08-11: 00000008C0000000 00000009C0000000 0000000AC0000000 0000000BC0000000\n"
              "CR12-15: 0000000CC0000000 0000000DC0000000 0000000EC0000000 0000000FC0000000\n");
    EXPECT_EQ(command("show aregs"),
              "AR00: 0x00000100  AR01: 0x00000101  AR02: 0x00000102  AR03: 0x00000103\n"
              "AR04: 0x00000104  AR05: 0x00000105  AR06: 0x00000106  AR07: 0x00000107\n"
              "AR08: 0x00000108  AR09: 0x00000109  AR10: 0x0000010A  AR11: 0x0000010B\n"
              "AR12: 0x0000010C  AR13: 0x0000010D  AR14: 0x0000010E  AR15: 0x0000010F\n");
    // Masks 0 and 4, flags 8 and 12, DXC X'81', rounding mode 3.
    cpu.fpc = 0x88888103;
    cpu.cr[0] |= CR0_AFP_REGISTERS;  // .FPC is known with the AFP registers
    EXPECT_EQ(command("show .fpc"), "FPC: 0x88888103 MASKS=10001 FLAGS=10001 DXC=81 DRM=0 BRM=3\n");

    set_psw(0x12345678, AMODE_31, 8, PSW_PROBLEM_STATE);
    cpu.psw.cc = 2;
    cpu.psw.word0 |= 0x0500;  // program mask 5
    EXPECT_EQ(command("show psw"), "PSW: 00892500 92345678 CC=2 MASK=5 AMODE=31 ADDRESS=12345678 ???\n");
    set_psw(0x345678, AMODE_24);
    EXPECT_EQ(command("show psw"), "PSW: 00080000 00345678 CC=0 MASK=0 AMODE=24 ADDRESS=00345678 ???\n");
    set_psw(0x123456789A, AMODE_64, 0, PSW_ASC_MASK);  // home space
    EXPECT_EQ(command("show psw"),
              "PSW: 0000C001 80000000 00000012 3456789A CC=0 MASK=0 AMODE=64H ADDRESS=123456789A ???\n");
}

TEST_F(DebuggerCommands, ShowListsItemsUntilATokenThatIsNoComma) {
    cpu.gr[0] = 1;
    const std::string regs = command("show regs");
    EXPECT_EQ(command("show ,regs"), regs);
    EXPECT_EQ(command("show \"a text\", , \"two\""), "a text\ntwo\n");
    EXPECT_EQ(command("show regs psw"), regs + error("show regs psw", "syntax error: remainder of command ignored."));
    EXPECT_EQ(command("show dis"),
              error("show dis",
                    "One of: \"string\", ALIAS, AREGS, BREAK, CREGS, EVENT, FREGS, .Freg, ITRACE, LOG, "
                    "MAP, PSW, REGS, STGTRACE, SYMBOL, TRACE, USING or WATCH must follow SHOW."));
}

TEST_F(DebuggerCommands, FloatingPointRegisters) {
    // HFP 1.0 in FR0, -2.5 in FR2; BFP long 1.5 in FR4 (shown as HFP: X'3F' is 16 to the -1).
    const uint8_t one[8] = {0x41, 0x10}, minus_two_and_a_half[8] = {0xC1, 0x28};
    const uint8_t bfp_one_and_a_half[8] = {0x3F, 0xF8};
    std::memcpy(cpu.fpr[0], one, 8);
    std::memcpy(cpu.fpr[2], minus_two_and_a_half, 8);
    std::memcpy(cpu.fpr[4], bfp_one_and_a_half, 8);
    EXPECT_EQ(command("show fregs"),
              "FR0: 0x41100000 00000000  +1.00000000000000E+00\n"
              "FR2: 0xC1280000 00000000  -2.50000000000000E+00\n"
              "FR4: 0x3FF80000 00000000  +6.05468750000000E-02\n"
              "FR6: 0x00000000 00000000  +0.0\n");
    // With the AFP-register control the FPC and the pairs, without values.
    cpu.cr[0] |= CR0_AFP_REGISTERS;
    cpu.fpr[15][7] = 0xEE;
    const std::string fregs = command("show fregs");
    EXPECT_EQ(fregs.substr(0, fregs.find('\n') + 1), "FPC: 0x00000000 MASKS=00000 FLAGS=00000 DXC=00 DRM=0 BRM=0\n");
    EXPECT_NE(fregs.find("\nFR00: 0x41100000 00000000  FR02: 0xC1280000 00000000\n"), std::string::npos);
    EXPECT_NE(fregs.find("\nFR13: 0x00000000 00000000  FR15: 0x00000000 000000EE\n"), std::string::npos);
    EXPECT_EQ(std::count(fregs.begin(), fregs.end(), '\n'), 9);

    EXPECT_EQ(command("show .fr0, .fr0he, .fr4b, .fr4bd"),
              "FR0HD: 4110000000000000  +1.00000000000000E+00\n"
              "FR0HE: 41100000  +1.00000E+00\n"
              "FR4BD: 3FF8000000000000  +1.50000000000000E+00\n"
              "FR4BD: 3FF8000000000000  +1.50000000000000E+00\n");
    // Constants and integers in each radix and size; a sign; an extended value in n and n + 2.
    EXPECT_EQ(command("set .fr1 -2"), "");
    EXPECT_EQ(command("show .fr1"), "FR1HD: C120000000000000  -2.00000000000000E+00\n");
    EXPECT_EQ(command("set .fr1be 0.5"), "");
    EXPECT_EQ(command("show .fr1be"), "FR1BE: 3F000000  +5.00000E-01\n");
    EXPECT_EQ(command("set .fr8bl 3"), "");
    EXPECT_EQ(command("show .fr8bl"), "FR8BL: 4000800000000000 0000000000000000  +3.00000000000000E+00\n");
    EXPECT_EQ(command("set .fr8hl 1.0"), "");
    EXPECT_EQ(command("show .fr8hl"), "FR8HL: 4110000000000000 0000000000000000  +1.00000000000000E+00\n");
    // Copies need the same radix and size; a copy onto itself changes only the sign.
    EXPECT_EQ(command("set .fr6 -.fr0"), "");
    EXPECT_EQ(0, std::memcmp(cpu.fpr[6], "\xC1\x10\0\0\0\0\0\0", 8));
    EXPECT_EQ(command("set .fr0 -.fr0"), "");
    EXPECT_EQ(cpu.fpr[0][0], 0xC1);
    EXPECT_EQ(command("set .fr2d .fr0e"),
              error("set .fr2d .fr0e", "floating point register copy requires matching size."));
    EXPECT_EQ(command("set .fr2 .fr0b"),
              error("set .fr2 .fr0b", "floating point register copy requires matching radix."));
    EXPECT_EQ(command("set .fr2 abc"), error("set .fr2 abc", "Expected a numeric value for floating-point register."));
    // Out of range: a warning, the value stored all the same.
    EXPECT_EQ(command("set .fr2 1e300"),
              "\ncommand: set .fr2 1e300\nwarning - floating point constant out of range.\n");
    EXPECT_EQ(cpu.fpr[2][0], 0x7F);
}

TEST_F(DebuggerCommands, DumpCompressesRunsAndReportsMissingPages) {
    add_pages(0x10000, 0x2000);
    add_page(0x13000);
    BareMachine::load(0x10000, "C1C2C3F1 00FF4040 81828384 85868788 ");
    EXPECT_EQ(command("dump 0x10000 20"),
              "00010000 ???: C1C2C3F1 00FF4040 81828384 85868788  ABC1..  abcdefgh\n"
              "00010010 ???: 00000000                             ....\n");
    // 64 bytes of zeros: the first line and one "same as above." line; a single repeated line is
    // shown as it is.
    EXPECT_EQ(command("dump 0x10100 64"),
              "00010100 ???: 00000000 00000000 00000000 00000000  ................\n"
              "00010110-0001013F same as above.\n");
    EXPECT_EQ(command("dump 0x10100 32"),
              "00010100 ???: 00000000 00000000 00000000 00000000  ................\n"
              "00010110 ???: 00000000 00000000 00000000 00000000  ................\n");
    // Lines count from the start address; a missing page in the middle, the dump going on.
    poke(0x11FF8, {1, 2, 3, 4, 5, 6, 7, 8});
    poke(0x13000, {0xF9});
    EXPECT_EQ(command("dump 0x11ff8 0x1010"),
              "00011FF8 ???: 01020304 05060708                    ........\n"
              "00012000-00012FFF is not accessable\n"
              "00013000 ???: F9000000 00000000                    9.......\n");
    // A range past the top of the address space ends at its last byte.
    EXPECT_EQ(command("dump 0x7ffffff0 0x100"), "7FFFFFF0-7FFFFFFF is not accessable\n");
    EXPECT_EQ(command("dump nosuch"), error("dump nosuch", "Undefined symbol 'nosuch'."));
}

TEST_F(DebuggerCommands, DumpAddressesFromX80000000HaveSixteenDigits) {
    add_page(0x7FFFF000);
    add_page(0x80000000);
    poke(0x7FFFFFF0, {0xC1, 0xC2, 0xC3, 0xC4});
    poke(0x80000000, {0xF1, 0xF2, 0xF3, 0xF4});
    set_psw(0x1000, AMODE_64);
    EXPECT_EQ(command("dump 0x7ffffff0 32"),
              "7FFFFFF0 ???: C1C2C3C4 00000000 00000000 00000000  ABCD............\n"
              "0000000080000000 ???: F1F2F3F4 00000000 00000000 00000000  1234............\n");
}

TEST_F(DebuggerCommands, DisListsInstructionsUntilAMissingPage) {
    add_page(0x20000);
    BareMachine::load(0x20FF6, "1812 5810C004 0000 D207");
    EXPECT_EQ(command("dis 0x20ff6 3"),
              "00020FF6 ???:  1812           LR    1,2\n"
              "00020FF8 ???:  5810 C004      L     1,4(0,12)\n"
              "00020FFC ???:  0000           ???\n");
    // The next instruction would run into the missing page: the listing ends without a message.
    EXPECT_EQ(command("dis 0x20ffe"), "");
    EXPECT_EQ(command("dis 0x30000"), "");
}

// SET CHAR, HALF, WORD and DWORD: the range of each width, checked before anything is stored,
// the repetition count and the stores' failures.
TEST_F(DebuggerCommands, SetStorage) {
    add_page(0x10000);
    add_page(0x7FFFF000);  // the last page of the 31-bit space
    struct Case {
        const char *line;
        uint32_t length;
        const char *bytes;  // expected at 0x10000, hexadecimal
        const char *message;
    } cases[] = {
        {"set half -32768 0x10000", 2, "8000", nullptr},
        {"set half 65535 0x10000", 2, "FFFF", nullptr},
        {"set half 65536 0x10000", 2, "0000", "Value 65536 (0x00010000) too large for 2-byte store."},
        {"set half -32769 0x10000", 2, "0000", "Value -32769 (0xFFFFFFFFFFFF7FFF) too large for 2-byte store."},
        {"set word -1 0x10000", 4, "FFFFFFFF", nullptr},
        {"set word 4294967296 0x10000", 4, "00000000", "Value 4294967296 (0x100000000) too large for 4-byte store."},
        {"set dword -2 0x10000", 8, "FFFFFFFFFFFFFFFE", nullptr},
        {"set char 255 0x10000 3", 4, "FFFFFF00", nullptr},
        {"set char -1 0x10000", 1, "00", "Value too large for 1-byte store."},
        {"set char \"ab1\" 0x10000 2", 7, "8182F18182F100", nullptr},
        {"set word +7 0x10000 0", 4, "00000000", nullptr},
        {"set word", 4, "00000000", "Expected value after WORD."},
        {"set word -", 4, "00000000", "Expected value after '-' in WORD."},
        {"set word - 0x10000", 4, "00000000", "syntax error - expected start address not found."},
        {"set half \"ab\" 0x10000", 2, "0000", "Expected value after HALF."},
        {"set word 5", 4, "00000000", "syntax error - expected start address not found."},
        // Every copy must fit below the top of the address space: nothing is stored otherwise.
        {"set word 1 0x7ffffff8 2", 4, "00000000", nullptr},  // ends at the top: stored
        {"set word 1 0x7ffffff8 3", 4, "00000000",
         "Repetition count 3 too large for the storage from address 0x7FFFFFF8."},
        {"set char 1 0x10000 0x80000000", 1, "00",
         "Repetition count 2147483648 too large for the storage from address 0x00010000."},
        {"set word 1 0x20000", 4, "00000000", "Problems storing to address 0x00020000"},
        {"set dword 1 0x10ffc 2", 8, "0000000000000000", "Problems storing to address 0x00010FFC"},
    };
    set_psw(0x10000, AMODE_31);
    for (const Case &c : cases) {
        std::vector<uint8_t> zeros(16, 0);
        poke(0x10000, zeros);
        std::string expected = c.message ? error(c.line, c.message) : "";
        EXPECT_EQ(command(c.line), expected) << c.line;
        std::string stored;
        char hex[3];
        for (uint8_t b : peek(0x10000, c.length)) {
            std::snprintf(hex, sizeof hex, "%02X", b);
            stored += hex;
        }
        EXPECT_EQ(stored, c.bytes) << c.line;
    }
    // The two copies that end at the top, and nothing before them.
    EXPECT_EQ(peek64(0x7FFFFFF0), 0u);
    EXPECT_EQ(peek64(0x7FFFFFF8), 0x0000000100000001ULL);
    // A store running into a missing page leaves the bytes before the page boundary as they were.
    poke(0x10ff8, std::vector<uint8_t>(8, 0x55));
    EXPECT_EQ(command("set dword -1 0x10ffc"), error("set dword -1 0x10ffc", "Problems storing to address 0x00010FFC"));
    EXPECT_EQ(peek(0x10ffc, 4), std::vector<uint8_t>(4, 0x55));
    // The address is ANDed with the address mask.
    EXPECT_EQ(command("set char 9 0x80010001"), "");
    EXPECT_EQ(peek8(0x10001), 9);
}

TEST_F(DebuggerCommands, SetRegistersWholeAndByHalves) {
    cpu.gr[1] = 0x1111111122222222ULL;
    cpu.gr[2] = 0x10;
    EXPECT_EQ(command("set .r1h .r2+1"), "");
    EXPECT_EQ(cpu.gr[1], 0x0000001122222222ULL);
    EXPECT_EQ(command("set .r1l 0x123456789"), "");
    EXPECT_EQ(cpu.gr[1], 0x0000001123456789ULL);
    EXPECT_EQ(command("set .r1 0-1"), "");
    EXPECT_EQ(cpu.gr[1], UINT64_MAX);
    EXPECT_EQ(command("set .cr0 0x123456789"), "");  // the AFP-register control on: .FPC is known
    EXPECT_EQ(cpu.cr[0], 0x123456789ULL);
    EXPECT_EQ(command("set .ar3 0x123456789"), "");
    EXPECT_EQ(cpu.ar[3], 0x23456789u);
    EXPECT_EQ(command("set .fpc 3"), "");
    EXPECT_EQ(cpu.fpc, 3u);
    EXPECT_EQ(command("set .r4"), error("set .r4", "Expected a register value expression."));
    EXPECT_EQ(command("set .r4 (1"), error("set .r4 (1", "syntax error - expected right parenethesis"));
    EXPECT_EQ(cpu.gr[4], 0u);
}

TEST_F(DebuggerCommands, SetPswFields) {
    set_psw(0x1000, AMODE_64);
    EXPECT_EQ(command("set psw address 0x123456789a cc 3 mask 12"), "");
    EXPECT_EQ(cpu.psw.address, 0x123456789AULL);
    EXPECT_EQ(cpu.psw.cc, 3);
    EXPECT_EQ((cpu.psw.word0 >> 8) & 15, 12u);
    // 31 bits and 24 bits: the address is cut to what the mode can hold.
    EXPECT_EQ(command("set psw amode 31"), "");
    EXPECT_EQ(cpu.psw.amode, AMODE_31);
    EXPECT_EQ(cpu.psw.address, 0x3456789Au);
    EXPECT_EQ(command("set psw amode 1 address 0xffffffff"), "");
    EXPECT_EQ(cpu.psw.address, 0x7FFFFFFFu);
    EXPECT_EQ(command("set psw amode 0"), "");
    EXPECT_EQ(cpu.psw.amode, AMODE_24);
    EXPECT_EQ(cpu.psw.address, 0xFFFFFFu);
    EXPECT_EQ(command("set psw amode 64 address 0x100000000"), "");
    EXPECT_EQ(cpu.psw.address, 0x100000000ULL);
    // Errors end the command; the items before keep their effect.
    struct Case {
        const char *line, *message;
    } cases[] = {
        {"set psw cc 1 amode 32", "Invalid AMODE value (32) - ignored."},
        {"set psw cc 4", "Invalid CC value (4) - ignored."},
        {"set psw mask 16", "Invalid MASK value (16) - ignored."},
        {"set psw cc", "Expected value after CC."},
        {"set psw amode x", "Expected value after AMODE."},
        {"set psw address", "Expected address expression after ADDRESS."},
        {"set psw key 1", "Expected ADDRESS, AMODE, CC or MASK after PSW."},
    };
    for (const Case &c : cases) EXPECT_EQ(command(c.line), error(c.line, c.message)) << c.line;
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(cpu.psw.amode, AMODE_64);
}

// SET BASE reads its operand in decimal whatever the base, so that decimal can come back.
TEST_F(DebuggerCommands, SetBase) {
    EXPECT_EQ(command("set base 16"), "");
    EXPECT_EQ(command("set .r1 10"), "");
    EXPECT_EQ(cpu.gr[1], 16u);
    EXPECT_EQ(command("set .r1 0t10"), "");
    EXPECT_EQ(cpu.gr[1], 10u);
    EXPECT_EQ(command("set base 10"), "");
    EXPECT_EQ(command("set .r1 10"), "");
    EXPECT_EQ(cpu.gr[1], 10u);
    for (const char *line : {"set base 8", "set base", "set base x"})
        EXPECT_EQ(command(line), error(line, "Expected integer value of 10 or 16 after BASE.")) << line;
    EXPECT_EQ(lex.base, 10);
    EXPECT_EQ(command("set base 0x10"), "");
    EXPECT_EQ(lex.base, 16);
}

TEST_F(DebuggerCommands, TraceSettings) {
    EXPECT_EQ(command("show trace"), "Trace is currently disabled for \"\",PSW,REGS,DIS\n");
    EXPECT_EQ(command("set trace on"), "");
    EXPECT_EQ(command("show trace"), "Trace is currently enabled for \"\",PSW,REGS,DIS\n");
    EXPECT_EQ(command("set trace log, psw, \"say \"\"x\"\"\", fregs"), "");
    EXPECT_EQ(command("show trace"), "Trace is currently logging for PSW,\"say \"\"x\"\"\",FREGS\n");
    // After an error the list stays; the mode items before it keep their effect.
    EXPECT_EQ(command("set trace off, dis, bogus"),
              error("set trace off, dis, bogus",
                    "Expected ON,OFF,LOG,PSW,REGS,AREGS,CREGS,FREGS,DIS or \"string\" after TRACE"));
    EXPECT_EQ(command("show trace"), "Trace is currently disabled for PSW,\"say \"\"x\"\"\",FREGS\n");
    std::string many = "set trace dis";
    for (int i = 0; i < 20; i++) many += ",regs";
    EXPECT_EQ(command(many), error(many, "Too many options after TRACE."));
    EXPECT_EQ(command("show trace"), "Trace is currently disabled for PSW,\"say \"\"x\"\"\",FREGS\n");
}

// A short loop traced: LA 3,2; BCT 3 back to itself; then an invalid opcode, whose program
// check ends the run on the bare machine's disabled-wait new PSW.
class TracedLoop : public DebuggerCommands {
protected:
    void SetUp() override {
        DebuggerCommands::SetUp();
        add_page(0x1000);
        BareMachine::load(0x1000, "41300002 46301004 0000");
        set_psw(0x1000, AMODE_31);
        cpu.gr[1] = 0x1000;
    }
};

TEST_F(TracedLoop, TraceShowsTheItemsBeforeEachInstruction) {
    EXPECT_EQ(command("set trace on, \"--\", dis"), "");
    EXPECT_EQ(run_traced(),
              "--\n00001000 ???:  4130 0002      LA    3,2(0,0)\n"
              "--\n00001004 ???:  4630 1004      BCT   3,4(0,1)\n"
              "--\n00001004 ???:  4630 1004      BCT   3,4(0,1)\n"
              "--\n00001008 ???:  0000           ???\n");
    EXPECT_EQ(ended_by(), 3);  // the program new PSW
}

TEST_F(TracedLoop, TheDefaultItemsAndTraceLog) {
    BareMachine::load(0x1000, "0000");
    EXPECT_EQ(command("set trace on"), "");
    std::string expected = "\n";
    expected += command("show psw");
    expected += command("show regs");
    expected += "00001000 ???:  0000           ???\n";
    EXPECT_EQ(run_traced(), expected);
    // LOG writes only to the log, and only while logging.
    set_psw(0x1000, AMODE_31);
    run_ctl.run_state = RUN_RUNNING;
    EXPECT_EQ(command("set trace log"), "");
    EXPECT_EQ(run_traced(), "");
    char name[] = "/tmp/zemlogXXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(command(std::string("set log file \"") + name + "\""), "");
    EXPECT_EQ(command("set log new"), "");
    set_psw(0x1000, AMODE_31);
    run_ctl.run_state = RUN_RUNNING;
    EXPECT_EQ(run_traced(), "");
    EXPECT_EQ(command("set log off"), "");
    std::ifstream in(name);
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find(expected), std::string::npos) << log.str();
    std::remove(name);
}

// Tracing switched on at a break point: from there on every instruction is traced, however the
// run loop would otherwise run the page's decoded code.
TEST_F(TracedLoop, TraceSwitchedOnAtABreakPoint) {
    std::string typed = "set break 0x1004\nrun\nset trace on, dis\nrun\nrun\n";
    std::FILE *terminal = fmemopen(typed.data(), typed.size(), "r");
    ASSERT_NE(terminal, nullptr);
    input_start(terminal, "<stdin>");
    run_ctl.stop_request = 1;
    const std::string out = run_traced();
    input_start(stdin, "<stdin>");
    std::fclose(terminal);
    command("drop break *");
    EXPECT_EQ(out,
              "zem2> Break point #1 set at address 0x00001004, ???\n"
              "zem2> Break #1 at address 0x00001004, ??? (4100) ...\n"
              "zem2> zem2> 00001004 ???:  4630 1004      BCT   3,4(0,1)\n"
              "Break #1 at address 0x00001004, ??? (4100) ...\n"
              "zem2> 00001008 ???:  0000           ???\n");
    EXPECT_EQ(ended_by(), 3);
}

TEST_F(TracedLoop, HistoryAfterAProgramCheck) {
    EXPECT_EQ(command("set itrace 8"), "Instruction trace buffer set to 8 instructions.\n");
    EXPECT_EQ(command("set itrace on"), "Instruction tracing enabled.\n");
    EXPECT_EQ(command("set itrace on"), "Instruction tracing was already enabled.\n");
    run_traced();
    const std::string la = "00001000 ??? LA    3,2(0,0)\n";
    const std::string taken = "00001004 ??? BCT   3,4(0,1) -> 00001004 ???\n";
    const std::string fell = "00001004 ??? BCT   3,4(0,1)\n";
    const std::string check = "00001008 ??? ???\n";
    // Counted from the newest (1); listed oldest first.
    EXPECT_EQ(command("show itrace *"), la + taken + fell + check);
    EXPECT_EQ(command("show itrace 2"), fell + check);
    EXPECT_EQ(command("show itrace 2:3"), taken + fell);
    EXPECT_EQ(command("show itrace 2:*"), la + taken + fell);
    EXPECT_EQ(command("show itrace 3:9"), la + taken);
    EXPECT_EQ(command("show itrace 0"), "Instruction tracing is currently enabled for up to 8 instructions.\n");
    EXPECT_EQ(command("show itrace"), "Instruction tracing is currently enabled for up to 8 instructions.\n");
    // Ranges start inside the ring and end after their start.
    EXPECT_EQ(command("show itrace 3:2"), error("show itrace 3:2", "Expected integer greater than 3 after ':'."));
    EXPECT_EQ(command("show itrace 0:2"), error("show itrace 0:2", "Expected integer from 1 to 8 before ':'."));
    EXPECT_EQ(command("show itrace 9:*"), error("show itrace 9:*", "Expected integer from 1 to 8 before ':'."));
    // Off: the old contents with a note.
    EXPECT_EQ(command("set itrace off"), "Instruction tracing disabled.\n");
    EXPECT_EQ(command("set itrace 0"), "Instruction tracing already disabled.\n");
    EXPECT_EQ(command("set itrace off"), "Instruction tracing was already disabled.\n");
    EXPECT_EQ(command("show itrace 1"),
              "Instruction trace is currently disabled, potentially old buffer contents follow.\n" + check);
    EXPECT_EQ(command("show itrace"), "Instruction tracing is currently disabled.\n");
    // A new size empties the ring; the size has an upper bound.
    EXPECT_EQ(command("set itrace 1"), "Instruction trace buffer set to 1 instruction.\n");
    EXPECT_EQ(command("show itrace *"), "Instruction trace is currently disabled and the buffer is empty.\n");
    EXPECT_EQ(command("set itrace 1000001"),
              error("set itrace 1000001",
                    "Instruction trace buffer size 1000001 is above the maximum of 1000000 - "
                    "ignored."));
    EXPECT_EQ(command("set itrace x"), error("set itrace x", "Expected ON, OFF or number after ITRACE."));
    // SET ITRACE 1 keeps only the last instruction.
    EXPECT_EQ(command("set itrace on"), "Instruction tracing enabled.\n");
    EXPECT_EQ(command("set itrace 1"), "Instruction trace buffer reset to 1 instruction.\n");
    set_psw(0x1000, AMODE_31);
    cpu.gr[1] = 0x1000;
    run_ctl.run_state = RUN_RUNNING;
    run_traced();
    EXPECT_EQ(command("show itrace 2"), check);
}

TEST_F(DebuggerCommands, LogSettings) {
    EXPECT_EQ(command("show log"), "Logging is currently disabled.\nLog file is \"zem.log\".\n");
    char first[] = "/tmp/zemlogXXXXXX";
    const int fd = mkstemp(first);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(command(std::string("set log file \"") + first + "\""), "");
    EXPECT_EQ(command("set log on"), "");
    EXPECT_EQ(command("show log"), std::string("Logging is currently continued.\nLog file is \"") + first + "\".\n");
    // A file that cannot be opened is reported with the host's reason; the earlier log goes on.
    const std::string bad = "set log file \"/nonexistent-dir/x.log\"";
    EXPECT_EQ(command(bad), error(bad, "Unable to open logfile: '/nonexistent-dir/x.log': No such file or directory"));
    EXPECT_EQ(command("show \"still logged\""), "still logged\n");
    EXPECT_EQ(command("set log new"), "");
    EXPECT_EQ(command("show log"), std::string("Logging is currently enabled.\nLog file is \"") + first + "\".\n");
    EXPECT_EQ(command("set log off"), "");
    std::ifstream in(first);
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find("still logged\n"), std::string::npos) << log.str();
    std::remove(first);
    EXPECT_EQ(command("set log file x"), error("set log file x", "Expected quoted file name after FILE."));
    EXPECT_EQ(command("set log"), error("set log", "Expected ON, OFF, NEW or FILE after LOG."));
}

TEST_F(DebuggerCommands, StorageTraceSwitch) {
    EXPECT_EQ(command("show stgtrace"), "Storage tracing is currently disabled.\n");
    EXPECT_EQ(command("set stgtrace on"), "");
    EXPECT_EQ(run_ctl.storage_trace, 1u);
    EXPECT_EQ(command("show stgtrace"), "Storage tracing is currently enabled.\n");
    EXPECT_EQ(command("set stgtrace off"), "");
    EXPECT_EQ(run_ctl.storage_trace, 0u);
    EXPECT_EQ(command("set stgtrace 1"), error("set stgtrace 1", "Expected ON or OFF after STGTRACE."));
}

}  // namespace
