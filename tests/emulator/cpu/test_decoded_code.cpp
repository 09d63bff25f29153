// The run loops' decoded instructions: what a cache of decoded code can get wrong. Programs run
// through run_cpu_fast (and run_cpu), which execute decoded blocks; each case changes code or
// what the code assumes while the same run goes on, and checks that the new state is obeyed.
#include "tests/emulator/cpu/bare_machine.h"

#include <csignal>
#include <cstdio>

#include "emulator/cpu/clock.h"
#include "emulator/cpu/decoded_code.h"

namespace {

// FF00 0000 0000: a six-byte test instruction that calls `service` (when set) and returns 0.
void (*service)();
int service_calls;
interpreter_exception_code op_service(const decoded_instruction &) {
    ++service_calls;
    if (service) service();
    return 0;
}

class DecodedCode : public BareMachine {
protected:
    void SetUp() override {
        BareMachine::SetUp();
        static const instruction_row service_row = {0xFF, "", LEVELS_ALL, {FMT_SS1, op_service}};
        primary_table[0xFF] = &service_row;
        service = nullptr;
        service_calls = 0;
        add_pages(0x3000, 0x2000);
        cpu.gr[12] = 0x3000;
        cpu.gr[13] = 0x4000;
    }
    // Runs the decoded-block loop from the address until the run ends; the programs end with
    // 0000, an operation exception.
    static void run_from(addr_t address, unsigned key = 0, uint32_t word0_bits = 0) {
        set_psw(address, AMODE_31, key, word0_bits);
        run_cpu_fast();
    }
    static void expect_operation_exception_at(addr_t address) {
        EXPECT_EQ(ended_by(), PSW_CLASS_PROGRAM);
        EXPECT_EQ(program_code(), 1);
        EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), address + 2);
    }
};

TEST_F(DecodedCode, StoreIntoTheNextInstruction) {
    load(0x3000,
         "A718 0000"  // LHI  1,0
         "A728 0002"  // LHI  2,2
         "4220 C00F"  // STC  2,15(12): the immediate of the AHI that follows
         "A71A 0000"  // AHI  1,<patched>
         "A726 FFFC"  // BRCT 2,*-8
         "0000");
    run_from(0x3000);
    EXPECT_EQ(cpu.gr[1], 2u + 1u);
    expect_operation_exception_at(0x3014);
}

TEST_F(DecodedCode, StoreIntoTheTailOfAnInstructionThatCrossesALine) {
    // AFI starts 4 bytes before the end of a 64-byte line; its immediate's last byte lies in the
    // next line, which is all that the store touches.
    load(0x3000,
         "A718 0000"    // LHI  1,0
         "A728 0002"    // LHI  2,2
         "A7F4 0018");  // J    *+48
    load(0x3038,
         "4220 C041"       // STC  2,65(12): the last byte of the AFI's immediate
         "C219 0000 0000"  // AFI  1,<patched> at line offset 60
         "A726 FFFB"       // BRCT 2,*-10
         "0000");
    run_from(0x3000);
    EXPECT_EQ(cpu.gr[1], 2u + 1u);
    expect_operation_exception_at(0x3046);
}

TEST_F(DecodedCode, StoreIntoACodePageFromAnotherPage) {
    load(0x3000,
         "A718 0000"  // LHI  1,0
         "A728 0003"  // LHI  2,3
         "4DE0 D000"  // BAS  14,0(13)
         "4220 D003"  // STC  2,3(13): the subroutine's immediate
         "A726 FFFC"  // BRCT 2,*-8
         "0000");
    load(0x4000,
         "A71A 0007"  // AHI  1,<7, then patched>
         "07FE");     // BR   14
    run_from(0x3000);
    EXPECT_EQ(cpu.gr[1], 7u + 3u + 2u);
    expect_operation_exception_at(0x3014);
}

TEST_F(DecodedCode, MoveOverCodeAndDataNextToCode) {
    // MVC rewrites the subroutine (a multi-byte store); ST writes a word two lines past the code,
    // which leaves the decoded loop in place.
    load(0x3000,
         "A718 0000"       // LHI  1,0
         "A728 0003"       // LHI  2,3
         "4DE0 D000"       // BAS  14,0(13)
         "D205 D000 C080"  // MVC  0(6,13),128(12): the new subroutine
         "5010 C0C0"       // ST   1,192(12): data in the code page
         "A726 FFF9"       // BRCT 2,*-14
         "0000");
    load(0x3080, "A71A 0100 07FE");  // AHI 1,256; BR 14
    load(0x4000, "A71A 0001 07FE");  // AHI 1,1; BR 14
    run_from(0x3000);
    EXPECT_EQ(cpu.gr[1], 1u + 256u + 256u);
    EXPECT_EQ(peek32(0x30C0), 1u + 256u + 256u);
    page_block *page = find_page(0x3000);
    ASSERT_NE(page->code, nullptr);
    EXPECT_NE(page->code->entries[0x08 / 2].handler, nullptr);  // BAS: decoded once, still there
    EXPECT_EQ(page->code_lines & code_line_mask(0xC0, 4), 0u);  // the data line holds no code
}

TEST_F(DecodedCode, ExecuteOfAModifiedTarget) {
    load(0x3000,
         "A718 0000"  // LHI  1,0
         "A728 0003"  // LHI  2,3
         "4400 C020"  // EX   0,32(12)
         "4220 C023"  // STC  2,35(12): the target's immediate
         "A726 FFFC"  // BRCT 2,*-8
         "0000");
    load(0x3020, "A71A 0007");  // AHI 1,<7, then patched>
    run_from(0x3000);
    EXPECT_EQ(cpu.gr[1], 7u + 3u + 2u);
}

TEST_F(DecodedCode, FreedPageReusedWithNewCode) {
    load(0x3000,
         "A718 0000"       // LHI 1,0
         "4DE0 D000"       // BAS 14,0(13)
         "FF00 0000 0000"  // the page at 0x4000 is released and made anew with other code
         "4DE0 D000"       // BAS 14,0(13)
         "0000");
    load(0x4000, "A71A 0001 07FE");  // AHI 1,1; BR 14
    service = [] {
        unmap_pages(0x4000, PAGE_SIZE);
        add_page(0x4000);
        load(0x4000, "A71A 0005 07FE");  // AHI 1,5; BR 14
    };
    run_from(0x3000);
    EXPECT_EQ(cpu.gr[1], 1u + 5u);
    expect_operation_exception_at(0x3012);
}

TEST_F(DecodedCode, CodeThatReleasesItsOwnPageStopsThere) {
    load(0x3000, "4DE0 D000 0000");  // BAS 14,0(13)
    load(0x4000,
         "A718 0001"       // LHI 1,1
         "FF00 0000 0000"  // releases this page
         "A718 0002");     // not executed: its page is gone
    service = [] { unmap_pages(0x4000, PAGE_SIZE); };
    run_from(0x3000);
    EXPECT_EQ(cpu.gr[1], 1u);
    EXPECT_EQ(ended_by(), PSW_CLASS_PROGRAM);
    EXPECT_TRUE(program_code() == 0x10 || program_code() == 0x11) << program_code();
    EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), 0x400Au);
    EXPECT_EQ(program_ilc(), 0);
}

TEST_F(DecodedCode, PswKeyChangeBetweenTwoRunsOfABlock) {
    // A fetch-protected system page runs under key 0; after SPKA to key 8 the same block may no
    // longer be fetched.
    add_page(0x6000, 0x00 | KEY_FETCH_PROTECTION);
    load(0x6000, "A71A 0001 07FE");  // AHI 1,1; BR 14
    cpu.gr[13] = 0x6000;
    load(0x3000,
         "A718 0000"  // LHI  1,0
         "4DE0 D000"  // BAS  14,0(13)
         "B20A 0080"  // SPKA X'80': key 8
         "4DE0 D000"  // BAS  14,0(13)
         "0000");
    run_from(0x3000);
    EXPECT_EQ(cpu.gr[1], 1u);
    EXPECT_EQ(ended_by(), PSW_CLASS_PROGRAM);
    EXPECT_EQ(program_code(), 4);
    EXPECT_EQ(program_ilc(), 0);
    EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), 0x6000u);
}

TEST_F(DecodedCode, KeyChangeInsideAFreshlyDecodedBlockEndsIt) {
    // SPKA is decoded as the block runs; the instruction after it may no longer be fetched from
    // this fetch-protected page under key 8.
    add_page(0x6000, 0x00 | KEY_FETCH_PROTECTION);
    load(0x6000,
         "A718 0000"  // LHI  1,0
         "A71A 0001"  // AHI  1,1
         "B20A 0080"  // SPKA X'80': key 8
         "A71A 0001"  // AHI  1,1: not fetched
         "0000");
    run_from(0x6000);
    EXPECT_EQ(cpu.gr[1], 1u);
    EXPECT_EQ(ended_by(), PSW_CLASS_PROGRAM);
    EXPECT_EQ(program_code(), 4);
    EXPECT_EQ(program_ilc(), 0);
    EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), 0x600Cu);
}

TEST_F(DecodedCode, AddressingModeChangeBetweenTwoRunsOfABlock) {
    // The same subroutine links in 31-bit mode, then (after SAM24) in 24-bit mode.
    load(0x3000,
         "4DE0 D000"  // BAS  14,0(13)
         "18FE"       // LR   15,14
         "010C"       // SAM24
         "4DE0 D000"  // BAS  14,0(13)
         "0000");
    load(0x4000, "07FE");  // BR 14
    run_from(0x3000);
    EXPECT_EQ(uint32_t(cpu.gr[15]), 0x80003004u);  // 31-bit link
    EXPECT_EQ(uint32_t(cpu.gr[14]), 0x0000300Cu);  // 24-bit link
    expect_operation_exception_at(0x300C);
}

TEST_F(DecodedCode, TimerInsideALongLoopIsTakenAtTheNextBranch) {
    // The loop's test instruction plays the timer's signal on its 1000th call.
    load(0x3000,
         "A718 0000"       // LHI 1,0
         "A71A 0001"       // AHI 1,1
         "FF00 0000 0000"  // the signal on the 1000th pass
         "A7F4 FFFB");     // BRC 15,*-10
    service = [] {
        if (service_calls == 1000) on_sigalrm(SIGALRM);
    };
    run_from(0x3000, 0, PSW_EXTERNAL_MASK);
    EXPECT_EQ(ended_by(), PSW_CLASS_EXTERNAL);
    EXPECT_EQ(service_calls, 1000);  // taken at the branch that closes the pass
    EXPECT_EQ(cpu.gr[1], 1000u);
    EXPECT_EQ(old_psw_address(PSW_CLASS_EXTERNAL), 0x3004u);
    EXPECT_EQ(run_ctl.instructions, 1u + 3u * 1000u);
}

TEST_F(DecodedCode, RealTimerEndsAnEndlessLoop) {
    load(0x3000,
         "A718 0000"  // LHI  1,0
         "A728 7FFF"  // LHI  2,X'7FFF'
         "8920 0010"  // SLL  2,16: a loop of about 2**31 passes, so that a lost timer fails
         "A71A 0001"  // AHI  1,1
         "A726 FFFE"  // BRCT 2,*-4
         "0000");
    set_interval_timer(20);
    run_from(0x3000, 0, PSW_EXTERNAL_MASK);
    EXPECT_EQ(ended_by(), PSW_CLASS_EXTERNAL);
}

// A block's instructions run as one chain of calls where the build does not make them jumps: a
// long loop inside one page must not grow the stack with every pass.
TEST_F(DecodedCode, LongLoopInOnePageRunsInBoundedStack) {
    load(0x3000,
         "A718 0000"  // LHI  1,0
         "A728 0000"  // LHI  2,0
         "A522 0030"  // IILH 2,X'30': 3,145,728 passes
         "A71A 0001"  // AHI  1,1
         "A726 FFFE"  // BRCT 2,*-4
         "0000");
    run_from(0x3000);
    EXPECT_EQ(cpu.gr[1], 0x300000u);
    EXPECT_EQ(run_ctl.instructions, 3u + 2u * 0x300000u + 1u);  // the last one fails
    expect_operation_exception_at(0x3014);
}

// More code pages than hold decoded code at a time: each pass takes the decoded code of pages
// that an earlier one used for other pages, whose entries must then serve their new page.
TEST_F(DecodedCode, CodeInMorePagesThanTheDecodedCodeHolds) {
    constexpr unsigned pages = 600;
    constexpr addr_t first = 0x100000;
    add_pages(first, pages * 0x1000);
    for (unsigned k = 0; k < pages; ++k) {
        const addr_t at = first + k * 0x1000 + 0x10 * (k % 8);  // not always the same lines
        char hex[64];
        if (k + 1 < pages) {
            const addr_t next = first + (k + 1) * 0x1000 + 0x10 * ((k + 1) % 8);
            std::snprintf(hex, sizeof hex, "A71A0001 C0F4%08X", unsigned((next - at - 4) / 2));
        } else {
            std::snprintf(hex, sizeof hex, "A71A0001 4620C000 0000");  // BCT 2,0(12)
        }
        load(at, hex);
    }
    cpu.gr[1] = 0;
    cpu.gr[2] = 3;
    cpu.gr[12] = first;
    run_from(first);
    EXPECT_EQ(cpu.gr[1], 3u * pages);
    EXPECT_EQ(run_ctl.instructions, 3u * 2u * pages + 1u);
    expect_operation_exception_at(first + (pages - 1) * 0x1000 + 0x10 * ((pages - 1) % 8) + 8);
}

// One program run three ways gives the same counters and history ring: single steps, the
// decoded blocks of batch mode, and those of the hook loop.
TEST_F(DecodedCode, CountsAndHistoryEqualSingleSteps) {
    auto program = [] {
        add_page(0x6000, 0x00 | KEY_SYSTEM_PAGE);
        load(0x6000, "A73A 0001 07FE");  // AHI 3,1; BR 14 in a debug-protected page
        load(0x3000,
             "A718 0000"       // LHI  1,0
             "A728 0005"       // LHI  2,5
             "A71A 0002"       // AHI  1,2
             "4DE0 D000"       // BAS  14,0(13)
             "D203 C100 C104"  // MVC  256(4,12),260(12)
             "A726 FFF9"       // BRCT 2,*-14
             "0000");
        cpu.gr[13] = 0x6000;
        set_psw(0x3000);
    };
    struct outcome {
        uint64_t instructions, protected_instructions;
        int32_t next, count;
        std::vector<itrace_entry> ring;
    };
    auto observe = [](std::vector<itrace_entry> &ring) {
        return outcome{run_ctl.instructions, run_ctl.protected_instructions, run_ctl.itrace_next, run_ctl.itrace_count,
                       ring};
    };
    outcome results[3];
    for (int way = 0; way < 3; way++) {
        SetUp();
        std::vector<itrace_entry> ring(8);
        run_ctl.itrace_ring = ring.data();
        run_ctl.itrace_on = 1;
        run_ctl.itrace_size = 8;
        program();
        if (way == 0) {
            run(1000);
        } else if (way == 1) {
            run_cpu_fast();
        } else {
            run_ctl.batch = 0;
            run_with_hooks();
        }
        EXPECT_EQ(ended_by(), PSW_CLASS_PROGRAM) << way;
        run_ctl.itrace_ring = nullptr;
        results[way] = observe(ring);
    }
    // Batch mode keeps no history.
    EXPECT_EQ(results[1].instructions, results[0].instructions);
    EXPECT_EQ(results[1].protected_instructions, results[0].protected_instructions);
    EXPECT_EQ(results[0].instructions, 2u + 5u * 4u + 1u);
    EXPECT_EQ(results[0].protected_instructions, 5u * 2u);
    const outcome &a = results[0], &b = results[2];
    EXPECT_EQ(b.instructions, a.instructions);
    EXPECT_EQ(b.protected_instructions, a.protected_instructions);
    EXPECT_EQ(b.next, a.next);
    EXPECT_EQ(b.count, a.count);
    for (size_t i = 0; i < a.ring.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b.ring[i].address, a.ring[i].address);
        EXPECT_EQ(b.ring[i].next_address, a.ring[i].next_address);
        EXPECT_EQ(b.ring[i].length, a.ring[i].length);
        EXPECT_EQ(std::vector<uint8_t>(b.ring[i].bytes, b.ring[i].bytes + 6),
                  std::vector<uint8_t>(a.ring[i].bytes, a.ring[i].bytes + 6));
    }
}

// A taken branch to an odd address inside the block's own page is a specification exception at
// the fetch (ILC 0, the old PSW at the odd address), not the decoded instruction at the even
// address below it. The last row branches to the even address first, so that the branch's
// remembered target is that entry when the odd address comes, in a chain that runs without a
// return to the loop.
TEST_F(DecodedCode, BranchToAnOddAddressInThePage) {
    struct {
        const char *what;
        const char *program;  // at 0x3000; R2 starts at 1
        uint64_t r1;          // R1 when the odd address is reached
    } cases[] = {
        {"BCR", "4150 C041 07F5", 0},                  // LA 5,65(12); BCR 15,5
        {"BC", "47F0 C041", 0},                        // BC 15,65(12)
        {"BASR", "4150 C041 0DE5", 0},                 // LA 5,65(12); BASR 14,5
        {"BALR", "4150 C041 05E5", 0},                 // LA 5,65(12); BALR 14,5
        {"BAS", "4DE0 C041", 0},                       // BAS 14,65(12)
        {"BAL", "45E0 C041", 0},                       // BAL 14,65(12)
        {"BCTR", "A738 0002 4150 C041 0635", 0},       // LHI 3,2; LA 5,65(12); BCTR 3,5
        {"BCT", "A738 0002 4630 C041", 0},             // LHI 3,2; BCT 3,65(12)
        {"BXLE", "A768 0001 A778 0010 8736 C041", 0},  // LHI 6,1; LHI 7,16; BXLE 3,6,65(12)
        {"BCR again, to the odd address after the even one",
         "A728 0002"  // LHI  2,2
         "4150 C040"  // LA   5,64(12)
         "07F5",      // BR   5: 0x3040, then 0x3041
         1},
    };
    for (int way = 0; way < 2; way++) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (way ? ", hook loop with the history ring" : ", batch loop"));
            SetUp();
            std::vector<itrace_entry> ring(8);
            if (way) {
                run_ctl.itrace_ring = ring.data();
                run_ctl.itrace_on = 1;
                run_ctl.itrace_size = 8;
                run_ctl.batch = 0;
            }
            load(0x3000, c.program);
            load(0x3040,
                 "A71A 0001"  // AHI  1,1: at the even address below the odd target
                 "4150 C041"  // LA   5,65(12)
                 "A726 FFE0"  // BRCT 2,0x3008 (the last row's BR)
                 "0000");
            cpu.gr[2] = 1;
            set_psw(0x3000);
            if (way)
                run_with_hooks();
            else
                run_cpu_fast();
            run_ctl.itrace_ring = nullptr;
            EXPECT_EQ(ended_by(), PSW_CLASS_PROGRAM);
            EXPECT_EQ(program_code(), 6);
            EXPECT_EQ(program_ilc(), 0);
            EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), 0x3041u);
            EXPECT_EQ(cpu.gr[1], c.r1);
        }
    }
}

TEST_F(DecodedCode, InstructionAcrossAPageBoundary) {
    add_page(0x5000);
    load(0x4FF8,
         "A718 0000"  // LHI  1,0
         "0700"       // NOPR
         "A71A 0003"  // AHI  1,3: its last two bytes in the next page
         "0000");
    run_from(0x4FF8);
    EXPECT_EQ(cpu.gr[1], 3u);
    expect_operation_exception_at(0x5002);
}

}  // namespace
