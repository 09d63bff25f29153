// Linkage stack through BAKR, PR, EREG, EREGG, ESTA and MSTA: entry bytes, CR15, section moves,
// the stack exceptions with nullification, and the register and state extraction.
#include "emulator/cpu/linkage_stack.h"
#include "tests/emulator/cpu/bare_machine.h"
#include "tests/emulator/cpu/lstack_builder.h"

namespace {

// Instructions go at 0x1000 and SetUp maps 0x2000 bytes from there, so the branch target 0x2000
// used below is backed too. The 0x3000 bytes at stack_area leave room for a second section at
// stack_area + 0x1000.
constexpr addr_t code = 0x1000;
constexpr addr_t stack_area = 0x10000;

class LinkageStackTest : public BareMachine {
protected:
    void SetUp() override {
        BareMachine::SetUp();
        add_pages(code, 0x2000);
        add_pages(stack_area, 0x3000);
        // Both halves of a general register and its access register get values that depend on r:
        // register 2 holds 0x2222222200000102 and access register 2 holds 0xA2. A swapped half or
        // a wrong register number therefore shows up in the comparisons.
        for (int r = 0; r < 16; r++) {
            cpu.gr[r] = 0x1111111100000000ull * unsigned(r) + 0x100 + unsigned(r);
            cpu.ar[r] = 0xA0 + unsigned(r);
        }
    }
    // One section with room for n state entries, made current.
    lstack_section one_section(unsigned entries) {
        // A state entry takes 296 bytes: 288 of state and then its own 8-byte entry descriptor.
        // CR15 points at descriptors, so the first entry starts at s.descriptor + 8 and its
        // descriptor lies at s.descriptor + 296. 0x5A is the section identification that new
        // entries copy.
        lstack_section s = build_lstack_section(stack_area, 296 * entries, 0x5A);
        make_lstack_current(s);
        return s;
    }
    // Runs the instruction at code and expects a program interruption with the given code that
    // left the PSW at the instruction (nullified).
    void expect_nullified(uint16_t interruption) {
        run(1);
        // A fatal assertion here returns from this helper only; the calling test goes on with its
        // remaining checks.
        ASSERT_EQ(ended_by(), PSW_CLASS_PROGRAM);
        EXPECT_EQ(program_code(), interruption);
        // The comparison is with the constant code, so this helper fits only an instruction loaded
        // at that address.
        EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), code);
    }
};

TEST_F(LinkageStackTest, BakrThenPrRoundTrip) {
    lstack_section s = one_section(2);
    load(code, "B240 000F");  // BAKR 0,15
    load(0x2000, "0101");     // PR
    cpu.gr[15] = 0x2000;
    set_psw(code);
    // A nonzero condition code lets the test tell the stacked PSW from the one in force when PR
    // runs, which has CC 0.
    cpu.psw.cc = 2;
    run(1);
    EXPECT_EQ(cpu.psw.address, 0x2000u);
    // The new current entry is designated by its descriptor, 8 + 288 bytes past the header's.
    EXPECT_EQ(cpu.cr[15], s.descriptor + 296);
    auto e = read_lstack_entry(s.descriptor + 8);
    for (int r = 0; r < 15; r++)
        EXPECT_EQ(load_be64(&e[8 * r]), 0x1111111100000000ull * unsigned(r) + 0x100 + unsigned(r));
    EXPECT_EQ(load_be64(&e[8 * 15]), 0x2000u);
    // The condition code sits in PSW bits 18-19, so CC 2 appears as 2 << 12 = 0x2000.
    EXPECT_EQ(load_be32(&e[136]), 0x00002000u);  // CC 2 folded in
    EXPECT_EQ(load_be32(&e[140]), 0x80000000u);  // 31-bit
    EXPECT_EQ(load_be32(&e[144]), 0u);
    EXPECT_EQ(load_be32(&e[148]), 0x80002000u);  // branch address with the 31-bit mark
    EXPECT_EQ(load_be64(&e[152]), 0u);
    // With R1 = 0 the return address is the updated instruction address, just after the 4-byte
    // BAKR, and not the branch target.
    EXPECT_EQ(load_be64(&e[168]), code + 4);
    for (int r = 0; r < 16; r++) EXPECT_EQ(load_be32(&e[224 + 4 * r]), 0xA0u + unsigned(r));
    // Type 0x0C marks a branch entry and 0x5A is the section identification. The section started
    // with 2 * 296 = 592 free bytes, so 296 (0x0128) remain after this entry. The next-entry size
    // is zero because nothing follows yet.
    const uint8_t descriptor[8] = {0x0C, 0x5A, 0x01, 0x28, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(e.begin() + 288, e.end()), std::vector<uint8_t>(descriptor, descriptor + 8));
    EXPECT_EQ(peek16(s.descriptor + 4), 296u);  // next-entry size in the header

    // Every general and access register is overwritten, so a value that matches the old pattern
    // after PR can only have come from the entry.
    for (int r = 0; r < 16; r++) {
        cpu.gr[r] = 0xDEAD0000u + unsigned(r);
        cpu.ar[r] = 0xBEEF;
    }
    cpu.psw.cc = 0;
    run(1);
    EXPECT_EQ(ended_by(), -1);
    EXPECT_EQ(cpu.psw.address, code + 4);
    EXPECT_EQ(cpu.psw.cc, 2);
    EXPECT_EQ(cpu.psw.amode, AMODE_31);
    EXPECT_EQ(cpu.cr[15], s.descriptor);
    // Unstacking also clears the next-entry size in the preceding descriptor, which is what
    // logically removes the entry.
    EXPECT_EQ(peek16(s.descriptor + 4), 0u);
    // PR restores registers 2 to 14 only. Registers 0, 1 and 15 keep what the called program left
    // in them.
    for (int r : {0, 1, 15}) {
        EXPECT_EQ(cpu.gr[r], 0xDEAD0000u + unsigned(r)) << r;
        EXPECT_EQ(cpu.ar[r], 0xBEEFu) << r;
    }
    for (int r = 2; r <= 14; r++) {
        EXPECT_EQ(cpu.gr[r], 0x1111111100000000ull * unsigned(r) + 0x100 + unsigned(r)) << r;
        EXPECT_EQ(cpu.ar[r], 0xA0u + unsigned(r)) << r;
    }
}

TEST_F(LinkageStackTest, BakrReturnAndBranchAddressForms) {
    struct Case {
        uint32_t amode;
        unsigned r1, r2;
        uint64_t r1_value;
        uint32_t word0_ea, word1;  // stacked PSW bit 31 and bits 32-63
        uint64_t stacked_address, branch_field, new_address;
    };
    // In the R1 rows the low-order bit is tested first. 0x123456789 is odd, so the mode is 64-bit
    // and the address is 0x123456788. 0x92345678 is even with bit 32 on, giving 31-bit mode and
    // 0x12345678. 0x12345678 has both bits off, giving 24-bit mode, which cuts the address to
    // 0x345678. The branch field keeps the mode of the running program throughout.
    const Case cases[] = {
        // R2 = 0: no branch, the updated address is the branch address.
        {AMODE_31, 0, 0, 0, 0, 0x80000000, code + 4, 0x80000000ull | (code + 4), code + 4},
        {AMODE_24, 0, 0, 0, 0, 0, code + 4, code + 4, code + 4},
        {AMODE_64, 0, 0, 0, 1, 0x80000000, code + 4, (code + 4) | 1, code + 4},
        // Return information from R1: bit 63 asks for 64-bit, else bit 32 is the mode.
        {AMODE_31, 3, 0, 0x0000000123456789ull, 1, 0x80000000, 0x0000000123456788ull, 0x80000000ull | (code + 4),
         code + 4},
        {AMODE_31, 3, 0, 0xFFFFFFFF92345678ull, 0, 0x80000000, 0x12345678, 0x80000000ull | (code + 4), code + 4},
        {AMODE_31, 3, 0, 0xFFFFFFFF12345678ull, 0, 0, 0x00345678, 0x80000000ull | (code + 4), code + 4},
        // Branch through R2, cut by the mode.
        {AMODE_24, 0, 5, 0, 0, 0, code + 4, 0x00002468, 0x2468},
        {AMODE_64, 0, 5, 0, 1, 0x80000000, code + 4, 0x0000000100002468ull | 1, 0x0000000100002468ull},
    };
    for (const Case &c : cases) {
        // BAKR leaves an entry in the section and moves CR15, so the machine is built afresh for
        // each case. TearDown at the end of the loop pairs with this call.
        SetUp();
        lstack_section s = one_section(1);
        // The register numbers become the last two hex digits: R1 = 3 and R2 = 0 give B240 0030.
        load(code, "B240 00" + std::string(1, "0123456789ABCDEF"[c.r1]) + std::string(1, "0123456789ABCDEF"[c.r2]));
        // For R1 = 0 register 0 keeps its 0x100 pattern. Had BAKR read that register instead of
        // using the current PSW, the stacked address would not be code + 4.
        if (c.r1) cpu.gr[c.r1] = c.r1_value;
        cpu.gr[5] = 0x0000000100002468ull;
        set_psw(code, c.amode);
        run(1);
        ASSERT_EQ(ended_by(), -1);
        auto e = read_lstack_entry(s.descriptor + 8);
        // Only bit 31 is compared, as the rest of this word is not part of the case.
        EXPECT_EQ(load_be32(&e[136]) & 1, c.word0_ea);
        EXPECT_EQ(load_be32(&e[140]), c.word1);
        EXPECT_EQ(load_be64(&e[168]), c.stacked_address);
        EXPECT_EQ(load_be64(&e[144]), c.branch_field);
        EXPECT_EQ(cpu.psw.address, c.new_address);
        EXPECT_EQ(cpu.psw.amode, c.amode);
        TearDown();
    }
}

TEST_F(LinkageStackTest, SecondPushMovesToTheNextSection) {
    // Section a has room for one entry, so the second BAKR has to follow the link to b.
    lstack_section a = build_lstack_section(stack_area, 296, 1);
    lstack_section b = build_lstack_section(stack_area + 0x1000, 296 * 2, 2);
    link_lstack_sections(a, b);
    make_lstack_current(a);
    // Neither BAKR branches, so they stack code + 4 and code + 8. The second address is that of
    // the first PR itself: it returns to its own location and is executed again for the older
    // entry.
    load(code, "B240 0000 B240 0000 0101 0101");
    set_psw(code);
    run(2);
    ASSERT_EQ(ended_by(), -1);
    uint64_t first = a.descriptor + 296;
    EXPECT_EQ(cpu.cr[15], b.descriptor + 296);
    // Descriptor addresses are multiples of 8, which leaves the low-order bit free for the
    // validity mark.
    EXPECT_EQ(peek64(b.header), first | 1);        // backward address with the validity bit
    EXPECT_EQ(peek8(b.descriptor + 296 + 1), 2u);  // section identification of the new section
    // Section b had 592 bytes free and now has 296.
    EXPECT_EQ(peek16(b.descriptor + 296 + 2), 296u);
    run(1);  // PR: back to the header of b
    // The first PR stops at b's header. Crossing back into a is left to the next unstacking
    // operation.
    EXPECT_EQ(cpu.cr[15], b.descriptor);
    EXPECT_EQ(cpu.psw.address, code + 8);
    run(1);  // PR: through the header into a
    ASSERT_EQ(ended_by(), -1);
    EXPECT_EQ(cpu.cr[15], a.descriptor);
    EXPECT_EQ(cpu.psw.address, code + 4);
}

TEST_F(LinkageStackTest, FullSectionIsNullified) {
    // There is no room for an entry and no following section is linked, which makes this stack
    // full, code 48.
    lstack_section s = one_section(0);
    load(code, "B240 000F");
    cpu.gr[15] = 0x2000;
    set_psw(code);
    expect_nullified(48);
    EXPECT_EQ(cpu.cr[15], s.descriptor);
}

TEST_F(LinkageStackTest, NextSectionWithoutRoomIsAStackSpecification) {
    lstack_section a = one_section(0);
    // 288 bytes are 8 short of a state entry. Because a next section exists, the failure is a
    // stack specification (50) and not stack full (48), and CR15 must still designate section a.
    lstack_section b = build_lstack_section(stack_area + 0x1000, 288, 2);
    link_lstack_sections(a, b);
    load(code, "B240 0000");
    set_psw(code);
    expect_nullified(50);
    EXPECT_EQ(cpu.cr[15], a.descriptor);
}

TEST_F(LinkageStackTest, PrOnEmptyStackAndSuppressedHeader) {
    lstack_section s = one_section(1);
    load(code, "0101");
    set_psw(code);
    // The current entry is a header with no preceding section, so there is nothing to unstack:
    // stack empty, code 49.
    expect_nullified(49);
    // PR is a 2-byte instruction, and the length is reported even though the PSW stays at its
    // start.
    EXPECT_EQ(program_ilc(), 2u);
    EXPECT_EQ(cpu.cr[15], s.descriptor);

    SetUp();
    s = one_section(1);
    // The stack is just as empty as before, yet the expected code changes from 49 to 52: the
    // suppression bit in the header is tested before the search for a preceding section.
    set_unstack_suppression(s.descriptor, true);
    load(code, "0101");
    set_psw(code);
    expect_nullified(52);
}

TEST_F(LinkageStackTest, WrongEntryTypeAndBadFreeSpace) {
    lstack_section s = one_section(2);
    load(code, "0101");
    // The descriptor is written by hand where the first entry's would be, and CR15 is pointed at
    // it. PR then meets an entry type it cannot unstack and reports stack type, code 51.
    poke(s.descriptor + 296, {0x0E, 0, 0, 0, 0, 0, 0, 0});  // neither a branch nor a call entry
    cpu.cr[15] = s.descriptor + 296;
    set_psw(code);
    expect_nullified(51);
    EXPECT_EQ(cpu.cr[15], s.descriptor + 296);

    SetUp();
    // 300 bytes would hold a 296-byte entry, but the free space has to be a multiple of 8, and 300
    // = 37 * 8 + 4. The refusal is therefore about the value and not about the room.
    s = build_lstack_section(stack_area, 300);
    make_lstack_current(s);
    load(code, "B240 0000");
    set_psw(code);
    expect_nullified(50);
}

TEST_F(LinkageStackTest, NullifiedPrAcrossSectionsChangesNothing) {
    // One entry fits in each section, so the two BAKRs fill both and the second entry lies in b.
    lstack_section a = build_lstack_section(stack_area, 296, 1);
    lstack_section b = build_lstack_section(stack_area + 0x1000, 296, 2);
    link_lstack_sections(a, b);
    make_lstack_current(a);
    load(code, "B240 0000 B240 0000");
    set_psw(code);
    run(2);
    ASSERT_EQ(cpu.cr[15], b.descriptor + 296);
    // PR is kept apart from the BAKRs. A successful PR resumes at a stacked address near code, so
    // the PSW address is set to 0x1100 again before the next one.
    load(0x1100, "0101");
    cpu.psw.address = 0x1100;
    run(1);  // leaves only b's header current
    ASSERT_EQ(cpu.cr[15], b.descriptor);
    // The mark goes on the entry in a, so the second PR first has to pass b's header and is
    // refused only after the crossing.
    set_unstack_suppression(a.descriptor + 296, true);
    uint64_t gr5 = cpu.gr[5] = 0x5555;
    cpu.psw.address = 0x1100;
    run(1);
    ASSERT_EQ(ended_by(), PSW_CLASS_PROGRAM);
    EXPECT_EQ(program_code(), 52);
    // CR15 may be updated only once nothing more can fail. If it had moved to a's entry during the
    // search, the nullified PR could not be repeated from the same state.
    EXPECT_EQ(cpu.cr[15], b.descriptor);  // still at b's header
    EXPECT_EQ(cpu.gr[5], gr5);
    EXPECT_EQ(peek16(a.descriptor + 4), 296u);
}

TEST_F(LinkageStackTest, PrWithInvalidStackedPswCompletesTheUnstack) {
    lstack_section s = one_section(1);
    load(code, "B240 0000");
    set_psw(code);
    run(1);
    // The stacked PSW starts 136 bytes into the entry. Bit 0 of a PSW must be zero, so loading
    // this one is a specification exception.
    poke32(s.descriptor + 8 + 136, 0x80000000);  // an invalid PSW bit
    load(code + 4, "0101");
    run(1);
    ASSERT_EQ(ended_by(), PSW_CLASS_PROGRAM);
    EXPECT_EQ(program_code(), 6);
    // Unlike the stack exceptions above, this one is recognized after the unstacking: CR15 is back
    // at the header and the next-entry size is cleared.
    EXPECT_EQ(cpu.cr[15], s.descriptor);
    EXPECT_EQ(peek16(s.descriptor + 4), 0u);
}

TEST_F(LinkageStackTest, PrOfACallEntryRestoresControlRegisters) {
    lstack_section s = one_section(1);
    set_pc_controls(0x8000, 0x0011, 0x0022, 0x0033);
    // The push stacks the current PSW, so 0x3000 is the address that PR has to resume at.
    set_psw(0x3000);
    ASSERT_EQ(lstack_push_state(0x0D, 0, 0, 0x00123), 0);
    EXPECT_EQ(peek32(s.descriptor + 8 + 148), 0x00123u);
    // The control words hold the first two control values as 0x8000 and 0x0011, then the fourth
    // and third as 0x0033 and 0x0022.
    EXPECT_EQ(peek32(s.descriptor + 8 + 128), 0x80000011u);
    EXPECT_EQ(peek32(s.descriptor + 8 + 132), 0x00330022u);
    // The control values are all changed after the push, so what the checks find below was brought
    // back by PR.
    set_pc_controls(0xFFFF, 0x0099, 0x0088, 0x0077);
    // Only the low word of CR3 is stacked. The pattern in the high word must survive the restore.
    cpu.cr[3] |= 0x1234567800000000ull;
    load(code, "0101");
    set_psw(code);
    run(1);
    ASSERT_EQ(ended_by(), -1);
    EXPECT_EQ(cpu.cr[3], 0x1234567880000011ull);
    EXPECT_EQ(cpu.cr[4] & 0xFFFF, 0x0022u);
    EXPECT_EQ((cpu.cr[8] >> 16) & 0xFFFF, 0x0033u);
    EXPECT_EQ(cpu.psw.address, 0x3000u);
}

TEST_F(LinkageStackTest, SecondarySpaceModeRefusesTheStack) {
    // The section has room for the entry, so the translation mode alone causes code 19, special
    // operation.
    one_section(1);
    load(code, "B240 0000");
    set_psw(code, AMODE_31, 0, 0x00008000);  // secondary-space mode
    run(1);
    ASSERT_EQ(ended_by(), PSW_CLASS_PROGRAM);
    EXPECT_EQ(program_code(), 19);
}

// ---- Extraction and modification.

class StackStateTest : public LinkageStackTest {
protected:
    lstack_section s{};
    // Address of the first byte of the state entry, not of its descriptor. The tests add the field
    // offsets to it: 128 control words, 136 PSW, 152 modifiable area, 168 instruction address, 224
    // access registers.
    uint64_t entry = 0;
    void SetUp() override {
        LinkageStackTest::SetUp();
        s = one_section(1);
        // PSW, condition code and control values must be set before the push, since the push
        // records them. The extraction tests expect these very numbers.
        set_psw(0x7FFF0000);
        cpu.psw.cc = 1;
        set_pc_controls(0x8000, 0x0011, 0x0022, 0x0033);
        ASSERT_EQ(lstack_push_state(0x0C, 0, 0, 0), 0);
        entry = current_lstack_entry();
        ASSERT_EQ(entry, s.descriptor + 8);
        // This has to come after the push, which saves the register patterns made by the base
        // SetUp.
        for (int r = 0; r < 16; r++) {
            cpu.gr[r] = 0;
            cpu.ar[r] = 0;
        }
    }
};

TEST_F(StackStateTest, EregWrapsAndLoadsLowWordsAndAccessRegisters) {
    load(code, "B249 00E1");  // EREG 14,1
    // The high word is preset so that the test can see EREG replace bits 32-63 only.
    cpu.gr[14] = 0xFFFFFFFF00000000ull;
    set_psw(code);
    run(1);
    ASSERT_EQ(ended_by(), -1);
    // R1 = 14 is greater than R2 = 1, so the range wraps through 15 to 0. Registers 2 and 13, just
    // outside it, must stay untouched.
    for (int r : {14, 15, 0, 1}) {
        EXPECT_EQ(uint32_t(cpu.gr[r]), 0x100 + unsigned(r)) << r;
        EXPECT_EQ(cpu.ar[r], 0xA0u + unsigned(r)) << r;
    }
    EXPECT_EQ(cpu.gr[14] >> 32, 0xFFFFFFFFu);
    EXPECT_EQ(cpu.gr[2], 0u);
    EXPECT_EQ(cpu.ar[13], 0u);
}

TEST_F(StackStateTest, EreggLoadsWholeRegistersAndItsExtensions) {
    load(code, "B90E 0023");  // EREGG 2,3
    set_psw(code);
    run(1);
    EXPECT_EQ(cpu.gr[2], 0x2222222200000102ull);
    EXPECT_EQ(cpu.gr[3], 0x3333333300000103ull);
    EXPECT_EQ(cpu.ar[3], 0xA3u);

    cpu.gr[4] = 0;
    cpu.ar[4] = 0;
    // The third byte selects the form: B2 takes the high words and B0 locates the entry. The
    // register numbers follow in the last byte.
    load(code, "B90E B244");  // high word only
    set_psw(code);
    run(1);
    EXPECT_EQ(cpu.gr[4], 0x4444444400000000ull);
    EXPECT_EQ(cpu.ar[4], 0u);

    load(code, "B90E B070");  // locate
    set_psw(code);
    run(1);
    // The located address is that of the descriptor preceding the entry, which is 8 bytes before
    // the entry itself.
    EXPECT_EQ(cpu.gr[7], s.descriptor);
    EXPECT_EQ(cpu.psw.cc, 0);

    // Locate turns a failing search into CC 3; in the problem state it is a plain EREGG.
    cpu.cr[15] = s.descriptor;
    set_psw(code);
    run(1);
    EXPECT_EQ(ended_by(), -1);
    EXPECT_EQ(cpu.psw.cc, 3);
    set_psw(code, AMODE_31, 0, PSW_PROBLEM_STATE);
    run(1);
    ASSERT_EQ(ended_by(), PSW_CLASS_PROGRAM);
    EXPECT_EQ(program_code(), 49);
}

TEST_F(StackStateTest, EstaCodes) {
    // The modifiable area is filled with distinct bytes so that code 3 shows both words and their
    // order.
    poke(entry + 152, {1, 2, 3, 4, 5, 6, 7, 8});
    struct Case {
        uint8_t code;
        uint64_t r2, r3;
    };
    const uint64_t stacked_word0 = 0x00001000;  // CC 1
    // Code 1 gives the PSW in its 8-byte form, with bit 12 on and the mode bit joined to the
    // address: 0x80000000 | 0x7FFF0000. Code 4 gives the 16-byte form, with word 0 and the mode
    // word packed into R2 and the plain address in R3.
    const Case cases[] = {
        {0, 0x80000011, 0x00330022},  // the control words
        {1, stacked_word0 | 0x00080000, 0x80000000u | 0x7FFF0000u},
        {2, 0, 0x80000000u | 0x7FFF0000u},
        {3, 0x01020304, 0x05060708},
        {4, stacked_word0 << 32 | 0x80000000u, 0x7FFF0000},
    };
    for (const Case &c : cases) {
        load(code, "B24A 0025");  // ESTA 2,5
        // The code is taken from the low-order byte of R5; the ones above it must be ignored.
        cpu.gr[5] = 0xFFFFFF00u | c.code;
        cpu.gr[2] = cpu.gr[3] = 0;
        set_psw(code);
        run(1);
        ASSERT_EQ(ended_by(), -1) << int(c.code);
        EXPECT_EQ(cpu.gr[2], c.r2) << int(c.code);
        EXPECT_EQ(cpu.gr[3], c.r3) << int(c.code);
        EXPECT_EQ(cpu.psw.cc, 0) << int(c.code);
    }
}

TEST_F(StackStateTest, CallEntriesGiveConditionCodeOne) {
    // The section has room for one entry. Moving CR15 back to the header lets the call entry
    // replace the branch entry made by SetUp.
    cpu.cr[15] = s.descriptor;
    ASSERT_EQ(lstack_push_state(0x0D, 0, 0, 0x12345), 0);
    load(code, "B24A 0025");  // ESTA 2,5 code 2: the PC number word pair
    cpu.gr[5] = 2;
    set_psw(code);
    run(1);
    EXPECT_EQ(cpu.gr[3], 0x12345u);
    // The condition code tells the entry type: 0 for a branch entry, 1 for a call entry. Locate
    // follows the same rule below.
    EXPECT_EQ(cpu.psw.cc, 1);
    load(code, "B90E B030");  // EREGG locate
    set_psw(code);
    run(1);
    EXPECT_EQ(cpu.gr[3], s.descriptor);
    EXPECT_EQ(cpu.psw.cc, 1);
}

TEST_F(StackStateTest, EstaSpecificationBeforeTheSearch) {
    cpu.cr[15] = s.descriptor;  // empty stack: a search would give 49
    for (const char *text : {"B24A 0025", "B24A 0035"}) {
        load(code, text);
        cpu.gr[5] = 5;
        if (text[8] == '3') cpu.gr[5] = 0;
        set_psw(code);
        run(1);
        ASSERT_EQ(ended_by(), PSW_CLASS_PROGRAM) << text;
        EXPECT_EQ(program_code(), 6) << text;
        // A program interruption has ended the run, so the machine is rebuilt. SetUp also pushes
        // an entry, and CR15 has to go back to the header to make the stack empty again.
        SetUp();
        cpu.cr[15] = s.descriptor;
    }
}

TEST_F(StackStateTest, EstaOneMarksAnAddressBeyond31Bits) {
    poke64(entry + 168, 0x0000000180000000ull);
    load(code, "B24A 0025");
    cpu.gr[5] = 1;
    set_psw(code);
    run(1);
    // Only 31 address bits fit. 0x180000000 leaves zero in them, the stacked 31-bit mode adds
    // 0x80000000, and the lost high bits are reported by the low-order one, giving 0x80000001.
    EXPECT_EQ(uint32_t(cpu.gr[3]), 0x80000001u);
}

TEST_F(StackStateTest, MstaAndItsExtensions) {
    load(code, "B247 0040");  // MSTA 4
    cpu.gr[4] = 0xFFFFFFFF11223344ull;
    cpu.gr[5] = 0x55667788;
    // The basic form works in the problem state. It joins the low words of R4 and R5 into the
    // 8-byte modifiable area; the ones in R4's high word are ignored.
    set_psw(code, AMODE_31, 0, PSW_PROBLEM_STATE);
    run(1);
    EXPECT_EQ(peek64(entry + 152), 0x1122334455667788ull);

    load(code, "B247 BB40");  // a 16-byte PSW from R4 and R5
    cpu.gr[4] = 0x0704000180000000ull;
    cpu.gr[5] = 0x0000000123456789ull;
    set_psw(code);
    run(1);
    EXPECT_EQ(peek64(entry + 136), 0x0704000180000000ull);
    EXPECT_EQ(peek64(entry + 168), 0x0000000123456789ull);

    load(code, "B247 BA40");  // an 8-byte-form PSW
    // Storing expands the short form: bit 12 (0x00080000) is dropped, turning 0x070C2000 into
    // 0x07042000, and 0x80012345 is split into the mode word 0x80000000 and the address 0x12345.
    cpu.gr[4] = 0x070C2000;
    cpu.gr[5] = 0x80012345;
    set_psw(code);
    run(1);
    EXPECT_EQ(peek64(entry + 136), 0x0704200080000000ull);
    EXPECT_EQ(peek64(entry + 168), 0x00012345ull);

    load(code, "B247 B940");  // instruction address in the stacked 31-bit mode
    // The step before left 31-bit mode in the entry, so the address is cut to 0x7FFFFFFE. The
    // steps of this test build on the same entry, and their order matters here.
    cpu.gr[4] = 0xFFFFFFFFFFFFFFFEull;
    set_psw(code);
    run(1);
    EXPECT_EQ(peek64(entry + 168), 0x7FFFFFFEull);

    load(code, "B247 B840");  // PSW bits 0-31, keeping the stacked bits 12 and 31
    cpu.gr[4] = 0x0705F001;
    // Bits 12 and 31 come from the entry and the others from R4. With 0x00080001 stacked,
    // 0x0705F001 becomes 0x070DF001; with zero stacked, the one in bit 31 of R4 is lost and
    // 0x0705F000 remains.
    poke32(entry + 136, 0x00080001);
    set_psw(code);
    run(1);
    EXPECT_EQ(peek32(entry + 136), 0x070DF001u);
    poke32(entry + 136, 0x00000000);
    set_psw(code);
    run(1);
    EXPECT_EQ(peek32(entry + 136), 0x0705F000u);

    load(code, "B247 BC40");  // the control words
    cpu.gr[4] = 0xFFFFFFFF00C00002ull;
    cpu.gr[5] = 0x00010003;
    set_psw(code);
    run(1);
    EXPECT_EQ(peek64(entry + 128), 0x00C0000200010003ull);

    load(code, "B247 B545");  // low words and access registers of 4 and 5 into the entry
    // The ones in the high word of R4 must not reach the entry, whose high word for register 4
    // keeps the pattern 0x44444444.
    cpu.gr[4] = 0xFFFFFFFFFFFFFFFEull;
    cpu.ar[4] = 0x44;
    set_psw(code);
    run(1);
    EXPECT_EQ(peek32(entry + 4 * 8 + 4), 0xFFFFFFFEu);
    EXPECT_EQ(peek32(entry + 4 * 8), 0x44444444u);  // high word kept
    EXPECT_EQ(peek32(entry + 224 + 16), 0x44u);

    load(code, "B247 BB50");  // R1 odd
    // R1 names an even-odd register pair, so 5 is a specification exception.
    set_psw(code);
    run(1);
    ASSERT_EQ(ended_by(), PSW_CLASS_PROGRAM);
    EXPECT_EQ(program_code(), 6);
}

// ---- The 01 group.

class AddressingModeTest : public BareMachine {};

TEST_F(AddressingModeTest, TamSetsTheModeCode) {
    // Condition code 2 does not stand for a mode; 64-bit mode gives 3.
    const std::pair<uint32_t, uint8_t> cases[] = {{AMODE_24, 0}, {AMODE_31, 1}, {AMODE_64, 3}};
    add_page(code);
    load(code, "010B");
    for (auto [amode, cc] : cases) {
        set_psw(code, amode);
        run(1);
        EXPECT_EQ(cpu.psw.cc, cc);
    }
}

TEST_F(AddressingModeTest, SamChecksTheUpdatedAddress) {
    struct Case {
        uint64_t at;
        uint32_t from;
        const char *op;
        uint32_t amode;  // expected, or 0xFF for program-interruption code 6
    };
    // The switch is refused if the instruction address does not fit the new mode: 0x01001000 needs
    // more than 24 bits and 0x80001000 more than 31. Going to a wider mode has no such limit.
    const Case cases[] = {
        {0x1000, AMODE_31, "010C", AMODE_24}, {0x01001000, AMODE_31, "010C", 0xFF},
        {0x1000, AMODE_64, "010D", AMODE_31}, {0x0000000080001000ull, AMODE_64, "010D", 0xFF},
        {0x1000, AMODE_24, "010E", AMODE_64},
    };
    for (const Case &c : cases) {
        SetUp();
        add_page(c.at);
        load(c.at, c.op);
        set_psw(c.at, c.from);
        run(1);
        if (c.amode == 0xFF) {
            ASSERT_EQ(ended_by(), PSW_CLASS_PROGRAM) << c.op;
            EXPECT_EQ(program_code(), 6);
        } else {
            ASSERT_EQ(ended_by(), -1) << c.op;
            EXPECT_EQ(cpu.psw.amode, c.amode);
            // The address mask is held beside the mode and has to change with it, or later
            // addresses would be cut to the old size.
            EXPECT_EQ(cpu.psw.address_mask, amode_address_mask(c.amode));
            EXPECT_EQ(cpu.psw.address, c.at + 2);
        }
        TearDown();
    }
}

TEST_F(AddressingModeTest, UnknownGroupMembersAreOperationExceptions) {
    // These lie around the valid codes 0101, 0102 and 010B to 010E, so a decoder that accepts too
    // wide a range is caught.
    for (const char *op : {"0100", "0103", "010A", "010F", "01FF"}) {
        SetUp();
        add_page(code);
        load(code, op);
        set_psw(code);
        run(1);
        ASSERT_EQ(ended_by(), PSW_CLASS_PROGRAM) << op;
        EXPECT_EQ(program_code(), 1) << op;
    }
}

TEST_F(AddressingModeTest, UpdateTreeFindsAndExchanges) {
    // A tree of 8-byte nodes at 0x3000: node i at 0x3000 + 8i, key then value.
    add_page(code);
    add_page(0x3000);
    // Index 0 ends the search and is no node, so the loop starts at 1 and keys[0] stays unused.
    const uint32_t keys[8] = {0, 10, 20, 30, 40, 50, 60, 70};
    for (int i = 1; i < 8; i++) {
        poke32(0x3000 + 8 * i, keys[i]);
        poke32(0x3000 + 8 * i + 4, 0xAA00 + i);
    }
    load(code, "0102");
    // Key 30 from node 7 (index 56): 56/2 & ~4 = 24 -> node 3 holds 30.
    cpu.gr[0] = 30;
    cpu.gr[1] = 0x77;
    cpu.gr[4] = 0x3000;
    cpu.gr[5] = 56;
    set_psw(code);
    run(1);
    ASSERT_EQ(ended_by(), -1);
    EXPECT_EQ(cpu.psw.cc, 0);
    // On an equal key the node's two words go to R2 and R3, and R5 keeps the index where it was
    // found.
    EXPECT_EQ(cpu.gr[2], 30u);
    EXPECT_EQ(cpu.gr[3], 0xAA03u);
    EXPECT_EQ(cpu.gr[5], 24u);

    // A smaller key is exchanged into node 3; the displaced key 30 goes on up past node 1 (10)
    // and the search ends at the root.
    cpu.gr[0] = 5;
    cpu.gr[1] = 0x55;
    // From 56 the search again reaches index 24, where 5 < 30 causes the exchange. Then 24 / 2 =
    // 12, & ~4 = 8, which is node 1; 30 is not below 10, so it stays as it is. Finally 8 / 2 = 4,
    // & ~4 = 0 ends the search with CC 1, and R0 and R1 hold the displaced pair.
    cpu.gr[5] = 56;
    set_psw(code);
    run(1);
    EXPECT_EQ(cpu.psw.cc, 1);
    EXPECT_EQ(cpu.gr[5], 0u);
    EXPECT_EQ(peek32(0x3000 + 24), 5u);
    EXPECT_EQ(peek32(0x3000 + 28), 0x55u);
    EXPECT_EQ(peek32(0x3000 + 8), 10u);
    EXPECT_EQ(cpu.gr[0], 30u);
    EXPECT_EQ(cpu.gr[1], 0xAA03u);
}

TEST_F(AddressingModeTest, UpdateTreeAlignment) {
    // Base (r4) and index (r5) must be multiples of the node size, which is 8 bytes in 31-bit mode
    // and 16 in 64-bit mode. A base of 0x3008 is therefore good in the first mode and refused in
    // the second, as is the index 24 = 16 + 8.
    const struct {
        uint32_t amode;
        uint64_t r4, r5;
        bool ok;
    } cases[] = {
        {AMODE_31, 0x3004, 8, false},  {AMODE_31, 0x3000, 12, false}, {AMODE_31, 0x3008, 8, true},
        {AMODE_64, 0x3008, 16, false}, {AMODE_64, 0x3000, 24, false}, {AMODE_64, 0x3010, 32, true},
    };
    for (const auto &c : cases) {
        SetUp();
        add_page(code);
        add_page(0x3000);
        load(code, "0102");
        cpu.gr[4] = c.r4;
        cpu.gr[5] = c.r5;
        set_psw(code, c.amode);
        run(1);
        if (c.ok)
            EXPECT_EQ(ended_by(), -1);
        else {
            ASSERT_EQ(ended_by(), PSW_CLASS_PROGRAM);
            EXPECT_EQ(program_code(), 6);
        }
    }
}

}  // namespace
