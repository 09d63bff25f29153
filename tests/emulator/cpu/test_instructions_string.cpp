// The interruptible storage-string instructions on the bare machine: CKSM, CLST, MVST, SRST,
// SRSTU and MVPG, their unit of work per execution and the resumption after cc 3.
#include <string>
#include <vector>

#include "tests/emulator/cpu/instruction_test.h"

namespace {

using bytes = std::vector<uint8_t>;

class StringTest : public InstructionTest {
protected:
    // Runs the instruction from the cc given and expects it to complete.
    static void run_ok(const std::string &instruction, uint8_t cc_before = 3) {
        set_psw(CODE);
        cpu.psw.cc = cc_before;
        ASSERT_EQ(execute(instruction), 0);
    }
    static bytes text(const std::string &s) { return bytes(s.begin(), s.end()); }
};

// ---- CHECKSUM

TEST_F(StringTest, ChecksumAddsWordsWithEndAroundCarry) {
    poke(DATA, {1, 2, 3, 4, 5});
    cpu.gr[1] = 0xFFFFFFFF00000000ull;  // the high word stays
    cpu.gr[2] = DATA;
    cpu.gr[3] = 5;
    run_ok("B241 0012");
    EXPECT_EQ(cpu.gr[1], reg_image(0xFFFFFFFF06020304ull));
    EXPECT_EQ(cpu.psw.cc, 0u);
    EXPECT_EQ(cpu.gr[2], reg_image(DATA + 5));  // the partial word advances the address like a whole one
    EXPECT_EQ(cpu.gr[3], reg_image(0u));

    // End-around carries over two words: R1 before, the words, R1 after.
    struct carry_case {
        uint32_t r1, first, second, sum;
    };
    static const carry_case carries[] = {
        {0, 0xFFFFFFFF, 0x00000002, 0x00000002},  // FFFFFFFF + 2 = 1 carry 1 → 2
        // A carry that carries again: FFFFFFFF + FFFFFFFF → FFFFFFFE carry 1 → FFFFFFFF, then
        // + 1 → 0 carry 1 → 1 (the whole sum 1FFFFFFFF folds to 100000000 and again to 1).
        {0xFFFFFFFF, 0xFFFFFFFF, 0x00000001, 0x00000001},
    };
    for (const carry_case &c : carries) {
        poke32(DATA, c.first);
        poke32(DATA + 4, c.second);
        cpu.gr[1] = c.r1;
        cpu.gr[2] = DATA;
        cpu.gr[3] = 8;
        run_ok("B241 0012");
        EXPECT_EQ(uint32_t(cpu.gr[1]), c.sum) << std::hex << c.r1 << " " << c.first << " " << c.second;
    }

    // A zero length: nothing fetched, registers unchanged.
    cpu.gr[2] = MISSING;
    cpu.gr[3] = 0;
    run_ok("B241 0012");
    EXPECT_EQ(cpu.psw.cc, 0u);
    EXPECT_EQ(cpu.gr[2], reg_image(MISSING));

    set_psw(CODE);
    EXPECT_EQ(execute("B241 0013"), 6);  // R2 odd
}

TEST_F(StringTest, ChecksumOfTwoKilobytesTakesTwoExecutions) {
    for (uint32_t i = 0; i < 2048; i += 4) poke32(DATA + i, 0x00010001);
    cpu.gr[1] = 0;
    cpu.gr[2] = DATA;
    cpu.gr[3] = 2048;
    run_ok("B241 0012", 0);
    EXPECT_EQ(cpu.psw.cc, 3u);
    EXPECT_EQ(cpu.gr[2], reg_image(DATA + 1024));
    EXPECT_EQ(cpu.gr[3], reg_image(1024u));
    EXPECT_EQ(uint32_t(cpu.gr[1]), 256u * 0x00010001u);
    run_ok("B241 0012");
    EXPECT_EQ(cpu.psw.cc, 0u);
    EXPECT_EQ(uint32_t(cpu.gr[1]), 512u * 0x00010001u);
    EXPECT_EQ(cpu.gr[3], reg_image(0u));

    // A fault leaves every register as it was.
    cpu.gr[1] = 7;
    cpu.gr[2] = DATA + 2 * PAGE_SIZE - 8;
    cpu.gr[3] = 100;
    set_psw(CODE);
    EXPECT_TRUE(is_translation_exception(execute("B241 0012")));
    EXPECT_EQ(cpu.gr[1], reg_image(7u));
    EXPECT_EQ(cpu.gr[2], reg_image(DATA + 2 * PAGE_SIZE - 8));
    EXPECT_EQ(cpu.gr[3], reg_image(100u));
}

// ---- COMPARE LOGICAL STRING

TEST_F(StringTest, CompareLogicalString) {
    struct {
        const char *first, *second;
        unsigned cc;
        unsigned offset;  // of the registers afterwards (cc 1 and 2)
    } cases[] = {
        {"ABC", "ABC", 0, 0}, {"AB", "AC", 1, 1},
        {"AC", "AB", 2, 1},   {"AB", "ABC", 1, 2},  // the first string ends first
        {"ABC", "AB", 2, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.second);
        bytes a = text(c.first), b = text(c.second);
        a.push_back(0);
        b.push_back(0);
        poke(DATA, a);
        poke(DATA + 0x800, b);
        cpu.gr[0] = 0;
        cpu.gr[4] = DATA;
        cpu.gr[5] = DATA + 0x800;
        run_ok("B25D 0045");
        EXPECT_EQ(cpu.psw.cc, c.cc);
        EXPECT_EQ(cpu.gr[4], reg_image(DATA + c.offset));
        EXPECT_EQ(cpu.gr[5], reg_image(DATA + 0x800 + c.offset));
    }

    // 300 equal bytes: cc 3 with the registers at the 256th pair, then the rest.
    poke(DATA, bytes(300, 'x'));
    poke(DATA + 0x800, bytes(300, 'x'));
    poke(DATA + 300, {'$'});
    poke(DATA + 0x800 + 300, {'$'});
    cpu.gr[0] = '$';
    cpu.gr[4] = DATA;
    cpu.gr[5] = DATA + 0x800;
    run_ok("B25D 0045", 0);
    EXPECT_EQ(cpu.psw.cc, 3u);
    EXPECT_EQ(cpu.gr[4], reg_image(DATA + 255));
    EXPECT_EQ(cpu.gr[5], reg_image(DATA + 0x800 + 255));
    run_ok("B25D 0045");
    EXPECT_EQ(cpu.psw.cc, 0u);

    cpu.gr[0] = 0x100;
    set_psw(CODE);
    EXPECT_EQ(execute("B25D 0045"), 6);
}

// ---- MOVE STRING

TEST_F(StringTest, MoveString) {
    poke(DATA, text("HELLO"));
    poke(DATA + 5, {0});
    cpu.gr[0] = 0;
    cpu.gr[4] = DATA + 0x800;
    cpu.gr[5] = DATA;
    run_ok("B255 0045");
    EXPECT_EQ(cpu.psw.cc, 1u);
    EXPECT_EQ(peek(DATA + 0x800, 6), (bytes{'H', 'E', 'L', 'L', 'O', 0}));
    EXPECT_EQ(cpu.gr[4], reg_image(DATA + 0x805));  // at the ending character
    EXPECT_EQ(cpu.gr[5], reg_image(DATA));

    // The source 10 bytes before its page end, no ending character: 10 bytes, cc 3.
    addr_t source = DATA + PAGE_SIZE - 10;
    poke(source, bytes(10, 'a'));
    poke(DATA + PAGE_SIZE, text("bc"));
    poke(DATA + PAGE_SIZE + 2, {0});
    cpu.gr[4] = DATA + 0x100;
    cpu.gr[5] = source;
    run_ok("B255 0045", 0);
    EXPECT_EQ(cpu.psw.cc, 3u);
    EXPECT_EQ(cpu.gr[4], reg_image(DATA + 0x10A));
    EXPECT_EQ(cpu.gr[5], reg_image(DATA + PAGE_SIZE));
    run_ok("B255 0045");
    EXPECT_EQ(cpu.psw.cc, 1u);
    EXPECT_EQ(cpu.gr[4], reg_image(DATA + 0x10C));
    EXPECT_EQ(peek(DATA + 0x108, 5), (bytes{'a', 'a', 'b', 'c', 0}));
}

// ---- SEARCH STRING and SEARCH STRING UNICODE

TEST_F(StringTest, SearchString) {
    poke(DATA + 0x10, text("needle"));
    cpu.gr[0] = 'd';
    cpu.gr[4] = DATA + 0x100;  // end
    cpu.gr[5] = DATA;          // start
    run_ok("B25E 0045");
    EXPECT_EQ(cpu.psw.cc, 1u);
    EXPECT_EQ(cpu.gr[4], reg_image(DATA + 0x13));
    EXPECT_EQ(cpu.gr[5], reg_image(DATA));

    // The end is not searched: not found, registers unchanged.
    cpu.gr[4] = DATA + 0x13;
    run_ok("B25E 0045");
    EXPECT_EQ(cpu.psw.cc, 2u);
    EXPECT_EQ(cpu.gr[4], reg_image(DATA + 0x13));

    // Start equal to end: cc 2 at once, nothing fetched.
    cpu.gr[4] = cpu.gr[5] = MISSING;
    run_ok("B25E 0045");
    EXPECT_EQ(cpu.psw.cc, 2u);

    // A whole page without the character: cc 3 with R2 at the next page.
    poke(DATA + PAGE_SIZE + 5, text("d"));
    cpu.gr[4] = DATA + 2 * PAGE_SIZE;
    cpu.gr[5] = DATA + 0x800;
    poke(DATA + 0x10, text("xxxxxx"));
    run_ok("B25E 0045", 0);
    EXPECT_EQ(cpu.psw.cc, 3u);
    EXPECT_EQ(cpu.gr[5], reg_image(DATA + PAGE_SIZE));
    run_ok("B25E 0045");
    EXPECT_EQ(cpu.psw.cc, 1u);
    EXPECT_EQ(cpu.gr[4], reg_image(DATA + PAGE_SIZE + 5));

    // A short piece before the page end goes on into the next page in the same execution.
    cpu.gr[4] = DATA + 2 * PAGE_SIZE;
    cpu.gr[5] = DATA + PAGE_SIZE - 16;
    run_ok("B25E 0045");
    EXPECT_EQ(cpu.psw.cc, 1u);
    EXPECT_EQ(cpu.gr[4], reg_image(DATA + PAGE_SIZE + 5));

    cpu.gr[0] = 0x1FF;
    set_psw(CODE);
    EXPECT_EQ(execute("B25E 0045"), 6);
}

TEST_F(StringTest, SearchStringUnicode) {
    // The character X'4142' at an even offset only, and one straddling a page boundary.
    poke(DATA + 0x11, {0x41, 0x42});  // odd offset: not a character
    poke(DATA + 0x20, {0x41, 0x42});
    cpu.gr[0] = 0x4142;
    cpu.gr[4] = DATA + 0x100;
    cpu.gr[5] = DATA;
    run_ok("B9BE 0045");
    EXPECT_EQ(cpu.psw.cc, 1u);
    EXPECT_EQ(cpu.gr[4], reg_image(DATA + 0x20));

    poke(DATA + PAGE_SIZE - 1, {0x41});
    poke(DATA + PAGE_SIZE, {0x42});
    cpu.gr[4] = DATA + 2 * PAGE_SIZE;
    cpu.gr[5] = DATA + PAGE_SIZE - 0x41;  // odd start: the last character straddles the page end
    run_ok("B9BE 0045");
    EXPECT_EQ(cpu.psw.cc, 1u);
    EXPECT_EQ(cpu.gr[4], reg_image(DATA + PAGE_SIZE - 1));

    // Not found within the end: cc 2.
    cpu.gr[4] = DATA + 0x20;
    cpu.gr[5] = DATA;
    run_ok("B9BE 0045");
    EXPECT_EQ(cpu.psw.cc, 2u);

    cpu.gr[0] = 0x10000;
    set_psw(CODE);
    EXPECT_EQ(execute("B9BE 0045"), 6);
}

// ---- MOVE PAGE

TEST_F(StringTest, MovePage) {
    for (uint32_t i = 0; i < PAGE_SIZE; i += 4) poke32(DATA + i, i);
    cpu.gr[0] = 0;
    cpu.gr[4] = DATA + PAGE_SIZE + 0x123;  // rounded down to the page
    cpu.gr[5] = DATA + 0x456;
    run_ok("B254 0045");
    EXPECT_EQ(cpu.psw.cc, 0u);
    EXPECT_EQ(peek(DATA + PAGE_SIZE, PAGE_SIZE), peek(DATA, PAGE_SIZE));

    // The condition-code option: a missing source page gives cc 2, a missing destination cc 1.
    cpu.gr[0] = 0x100;
    cpu.gr[5] = MISSING;
    run_ok("B254 0045");
    EXPECT_EQ(cpu.psw.cc, 2u);
    cpu.gr[4] = MISSING;
    cpu.gr[5] = DATA;
    run_ok("B254 0045");
    EXPECT_EQ(cpu.psw.cc, 1u);
    // Without it, the translation exception.
    cpu.gr[0] = 0;
    set_psw(CODE);
    EXPECT_TRUE(is_translation_exception(execute("B254 0045")));

    // The GR0 key replaces the PSW key for the store (bit 53): key 8 cannot store into a key-0 page.
    add_page(0x6000, 0x00);
    cpu.gr[4] = 0x6000;
    cpu.gr[0] = 0x0480;
    set_psw(CODE);
    EXPECT_EQ(execute("B254 0045"), 4);
    cpu.gr[0] = 0x0800 | 0x80;  // key 8 for the fetch only: the store runs with key 0
    run_ok("B254 0045");
    EXPECT_EQ(peek32(0x6000 + 8), 8u);

    // Reserved bits, both key bits, and a key the PSW-key mask does not allow in the problem state.
    for (uint64_t gr0 : {0x1000ull, 0x0C00ull}) {
        cpu.gr[0] = gr0;
        set_psw(CODE);
        EXPECT_EQ(execute("B254 0045"), 6);
    }
    cpu.gr[0] = 0x0480;
    cpu.cr[3] = 0x80000000u;  // key 0 only
    set_psw(CODE, AMODE_31, 8, PSW_PROBLEM_STATE);
    EXPECT_EQ(execute("B254 0045"), 2);
}

}  // namespace
