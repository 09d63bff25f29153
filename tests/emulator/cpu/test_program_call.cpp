// PROGRAM CALL (basic and stacking) and PROGRAM TRANSFER through tables built in storage: the
// table walk, its exceptions with the identification at 172, and the state changes.
#include "emulator/cpu/linkage_stack.h"
#include "tests/emulator/cpu/bare_machine.h"
#include "tests/emulator/cpu/lstack_builder.h"

namespace {

constexpr addr_t code = 0x1000;
constexpr addr_t aste = 0x20000;
// The 32 entries of four bytes end at 0x20100. Even the entry for LX 32, which one case writes
// just past the table, stays clear of the entry table at 0x20200.
constexpr addr_t linkage_table = 0x20080;
constexpr addr_t entry_table = 0x20200;
constexpr addr_t stack_area = 0x30000;
constexpr uint32_t pc_number = 0x00102;  // LX 1, EX 2

class ProgramCallTest : public BareMachine {
protected:
    lstack_section stack{};
    void SetUp() override {
        BareMachine::SetUp();
        add_pages(code, 0x2000);
        add_pages(aste, 0x1000);
        add_pages(stack_area, 0x1000);
        // Leaves room for two state entries of 296 bytes. The 7 is found again in byte 289 of an
        // entry that a stacking call makes.
        stack = build_lstack_section(stack_area, 2 * 296, 7);
        make_lstack_current(stack);
        build_aste(aste, linkage_table, 0);                   // 32 linkage-table entries
        set_linkage_entry(linkage_table, 1, entry_table, 0);  // 4 entry-table entries
        // Key mask 0x8000, secondary and primary ASN 1, extended authorization index 5. The tests
        // look for these values in register 3, in the stacked entry and again after the return.
        set_pc_controls(0x8000, 0x0001, 0x0001, 0x0005);
        load(code, "B218 0102");  // PC X'102'
        // The high halves of the registers get patterns of their own, so that a call outside the
        // 64-bit mode shows whether it touched more than the low 32 bits.
        cpu.gr[3] = 0x3333333300000000ull;
        cpu.gr[4] = 0x4444444444444444ull;
        cpu.gr[14] = 0xEEEEEEEE00000000ull;
    }
    // A nullified instruction leaves the old PSW pointing at itself, any other ending at the next
    // instruction, four bytes on. The ASSERT ends only this helper, not the test that called it.
    void expect_program(uint16_t interruption, bool nullified) {
        run(1);
        ASSERT_EQ(ended_by(), PSW_CLASS_PROGRAM);
        EXPECT_EQ(program_code(), interruption);
        EXPECT_EQ(old_psw_address(PSW_CLASS_PROGRAM), nullified ? code : code + 4);
    }
};

TEST_F(ProgramCallTest, BasicCallIn31BitMode) {
    pc_entry_spec e;
    e.address = 0x00045678;
    e.amode31 = false;
    e.problem_state = true;
    e.entry_key_mask = 0x0400;
    e.parameter = 0x123456789ABCDEF0ull;
    set_entry_table_entry(entry_table, 2, e);
    set_psw(code);
    run(1);
    ASSERT_EQ(ended_by(), -1);
    EXPECT_EQ(cpu.gr[14], 0xEEEEEEEE80001004ull);  // return address with the 31-bit mark
    EXPECT_EQ(cpu.psw.address, 0x45678u);
    EXPECT_EQ(cpu.psw.amode, AMODE_24);
    EXPECT_EQ(cpu.psw.address_mask, 0x00FFFFFFu);
    EXPECT_TRUE(cpu.psw.word0 & PSW_PROBLEM_STATE);
    EXPECT_EQ(cpu.gr[3], 0x3333333380000001ull);  // old key mask, primary ASN
    EXPECT_EQ(cpu.gr[4], 0x444444449ABCDEF0ull);
    // A basic call ORs the entry key mask into the caller's: 0x8000 | 0x0400 = 0x8400.
    EXPECT_EQ((cpu.cr[3] >> 16) & 0xFFFF, 0x8400u);
    EXPECT_EQ(cpu.cr[15], stack.descriptor);  // nothing stacked
}

TEST_F(ProgramCallTest, BasicCallIn64BitModeAndFromProblemState) {
    pc_entry_spec e;
    e.address = 0x0000000212345678ull;
    e.g = true;
    // A caller in problem state needs a bit in common with this mask. Its key mask is 0x8000, so
    // the call is allowed; OtherRefusals uses 0x4000, which shares none.
    e.authorization_key_mask = 0x8000;
    e.parameter = 0x123456789ABCDEF0ull;
    set_entry_table_entry(entry_table, 2, e);
    set_psw(code, AMODE_64, 8, PSW_PROBLEM_STATE);
    run(1);
    ASSERT_EQ(ended_by(), -1);
    // The low bit records the caller's problem state, giving 0x1005. In the 31-bit test above the
    // caller is in supervisor state and the bit is 0.
    EXPECT_EQ(cpu.gr[14], uint64_t(code + 4) | 1);
    EXPECT_EQ(cpu.psw.address, 0x0000000212345678ull);
    EXPECT_EQ(cpu.psw.amode, AMODE_64);
    EXPECT_FALSE(cpu.psw.word0 & PSW_PROBLEM_STATE);
    EXPECT_EQ(cpu.gr[4], 0x123456789ABCDEF0ull);
}

TEST_F(ProgramCallTest, StackingCallAndReturn) {
    pc_entry_spec e;
    e.address = 0x00002000;
    e.stacking = true;
    e.set_key = true;
    e.key = 9;
    e.replace_mask = true;
    e.entry_key_mask = 0x0040;
    e.set_eax = true;
    e.eax = 0x0077;
    e.ar_mode = true;
    e.parameter = 0xCAFE;
    set_entry_table_entry(entry_table, 2, e);
    load(0x2000, "0101");  // PR
    set_psw(code);
    cpu.psw.cc = 3;
    run(1);
    ASSERT_EQ(ended_by(), -1);
    EXPECT_EQ(cpu.cr[15], stack.descriptor + 296);
    // Control register 15 points at an entry descriptor of eight bytes, and the new entry begins
    // right after it. Its own descriptor lies at byte 288 of the entry, which is why register 15
    // moves on by 8 + 288 = 296.
    uint64_t entry = stack.descriptor + 8;
    EXPECT_EQ(peek8(entry + 288), 0x0Du);
    EXPECT_EQ(peek8(entry + 289), 7u);
    EXPECT_EQ(peek32(entry + 144), 0u);
    EXPECT_EQ(peek32(entry + 148), pc_number);
    // Key mask and secondary ASN share this word; the next one holds the extended authorization
    // index and the primary ASN. Both are the caller's values, not the new ones.
    EXPECT_EQ(peek32(entry + 128), 0x80000001u);
    EXPECT_EQ(peek32(entry + 132), 0x00050001u);
    EXPECT_EQ(peek64(entry + 168), code + 4);
    EXPECT_EQ(cpu.psw.address, 0x2000u);
    EXPECT_EQ(cpu.psw.amode, AMODE_31);
    EXPECT_EQ((cpu.psw.word0 >> 20) & 15, 9u);
    // The address-space control is kept twice, decoded in asc and as bits in word0, and the two
    // must agree.
    EXPECT_EQ(cpu.psw.asc, 1);
    EXPECT_EQ(cpu.psw.word0 & PSW_ASC_MASK, 0x4000u);
    // With replace_mask set the entry key mask takes the place of the old one; an OR would have
    // left 0x8040.
    EXPECT_EQ((cpu.cr[3] >> 16) & 0xFFFF, 0x0040u);
    EXPECT_EQ((cpu.cr[8] >> 16) & 0xFFFF, 0x0077u);
    EXPECT_EQ(cpu.gr[4], 0x444444440000CAFEull);

    run(1);  // PR restores the caller
    ASSERT_EQ(ended_by(), -1);
    EXPECT_EQ(cpu.psw.address, code + 4);
    EXPECT_EQ(cpu.psw.cc, 3);
    EXPECT_EQ((cpu.psw.word0 >> 20) & 15, 0u);
    EXPECT_EQ(cpu.psw.asc, 0);
    EXPECT_EQ((cpu.cr[3] >> 16) & 0xFFFF, 0x8000u);
    EXPECT_EQ((cpu.cr[8] >> 16) & 0xFFFF, 0x0005u);
    EXPECT_EQ(cpu.gr[4], 0x4444444444444444ull);
    EXPECT_EQ(cpu.cr[15], stack.descriptor);
}

TEST_F(ProgramCallTest, StackingCallTo64BitModeIgnoresThe24BitTest) {
    pc_entry_spec e;
    e.address = 0x0000000112345678ull;  // byte 4 is X'12': an address, not a bad 24-bit one
    e.stacking = true;
    e.g = true;
    e.parameter = 0x123456789ABCDEF0ull;
    set_entry_table_entry(entry_table, 2, e);
    set_psw(code);
    run(1);
    ASSERT_EQ(ended_by(), -1);
    EXPECT_EQ(cpu.psw.amode, AMODE_64);
    EXPECT_EQ(cpu.psw.address, 0x0000000112345678ull);
    EXPECT_EQ(cpu.gr[4], 0x123456789ABCDEF0ull);
    // A stacking call that switches to the 64-bit mode marks the saved number with its top bit.
    // The 31-bit call in the test above stores the plain 0x102.
    EXPECT_EQ(peek32(stack.descriptor + 8 + 148), 0x80000000u | pc_number);
}

TEST_F(ProgramCallTest, TranslationExceptionsStoreTheIdentification) {
    struct Case {
        const char *what;
        void (*prepare)();
        uint16_t code;
        uint32_t identification;
    };
    // Register 1 is added to X'102' to form the PC number: 0x2000 gives 0x2102 with LX 33, and
    // 0x1E02 gives 0x1F04 with LX 31 and EX 4, one past the last of four entries. The translation
    // word receives that number, except for the foreign address space, where it receives the ASN.
    const Case cases[] = {
        {"LX beyond the table",
         [] {
             build_aste(aste, linkage_table, 0);
             cpu.gr[1] = 0x2000;
         },
         34, 0x02102},
        // LX 32 is the table's size: refused even with a valid entry there.
        {"LX at the table's size",
         [] {
             set_linkage_entry(linkage_table, 32, entry_table, 0);
             cpu.gr[1] = 0x1F00;
         },
         34, 0x02002},
        // LX 31 is the table's last entry: the walk goes on to the entry table.
        {"last LX of the table",
         [] {
             set_linkage_entry(linkage_table, 31, entry_table, 0);
             cpu.gr[1] = 0x1E02;
         },
         35, 0x01F04},
        {"invalid linkage entry", [] { set_linkage_entry(linkage_table, 1, entry_table, 0, true); }, 34, pc_number},
        {"EX beyond the table",
         [] {
             set_linkage_entry(linkage_table, 1, entry_table, 0);
             cpu.gr[1] = 4;
         },
         35, 0x00106},
        {"another address space",
         [] {
             pc_entry_spec e;
             e.asn = 0x0042;
             set_entry_table_entry(entry_table, 2, e);
         },
         33, 0x0042},
    };
    for (const Case &c : cases) {
        // Each case starts from a freshly built machine, so that tables changed by one case don't
        // leak into the next.
        SetUp();
        pc_entry_spec e;
        set_entry_table_entry(entry_table, 2, e);
        load(code, "B218 1102");  // PC X'102'(1)
        cpu.gr[1] = 0;
        // Has to follow the default entry and the clearing of register 1, since the cases
        // overwrite one or the other.
        c.prepare();
        set_psw(code);
        expect_program(c.code, true);
        EXPECT_EQ(peek32(LC_TRANSLATION_ID_WORD), c.identification) << c.what;
        EXPECT_EQ(cpu.cr[15], stack.descriptor) << c.what;
        TearDown();
    }
}

TEST_F(ProgramCallTest, OtherRefusals) {
    struct Case {
        const char *what;
        pc_entry_spec entry;
        uint32_t amode, word0_bits;
        bool linkage_off;
        uint16_t code;
    };
    // One bit beyond 24 is enough: 0x01000000 is the smallest address that a 24-bit entry can't
    // hold.
    pc_entry_spec bad24;
    bad24.address = 0x01000000;
    bad24.amode31 = false;
    pc_entry_spec basic64;
    basic64.g = true;
    pc_entry_spec unauthorized;
    unauthorized.authorization_key_mask = 0x4000;
    pc_entry_spec plain;
    const Case cases[] = {
        {"24-bit address too long", bad24, AMODE_31, 0, false, 31},
        {"basic call changing to 64-bit", basic64, AMODE_31, 0, false, 19},
        {"basic call in access-register mode", plain, AMODE_31, 0x4000, false, 19},
        {"home space", plain, AMODE_31, 0xC000, false, 19},
        {"no subsystem linkage", plain, AMODE_31, 0, true, 19},
        {"key mask not authorized", unauthorized, AMODE_31, PSW_PROBLEM_STATE, false, 2},
    };
    for (const Case &c : cases) {
        SetUp();
        set_entry_table_entry(entry_table, 2, c.entry);
        // Rebuilds the ASTE over the one from SetUp, this time with subsystem linkage switched
        // off.
        if (c.linkage_off) build_aste(aste, linkage_table, 0, false);
        set_psw(code, c.amode, 0, c.word0_bits);
        run(1);
        ASSERT_EQ(ended_by(), PSW_CLASS_PROGRAM) << c.what;
        EXPECT_EQ(program_code(), c.code) << c.what;
        TearDown();
    }
}

TEST_F(ProgramCallTest, StackingCallWithFullStackChangesNothing) {
    // A section with no room for an entry replaces the one from SetUp. The stack-full exception
    // must come before any state change, so the key mask and register 4 are checked for their old
    // values.
    stack = build_lstack_section(stack_area, 0, 7);
    make_lstack_current(stack);
    pc_entry_spec e;
    e.stacking = true;
    e.address = 0x2000;
    set_entry_table_entry(entry_table, 2, e);
    set_psw(code);
    expect_program(48, true);
    EXPECT_EQ((cpu.cr[3] >> 16) & 0xFFFF, 0x8000u);
    EXPECT_EQ(cpu.gr[4], 0x4444444444444444ull);
}

TEST_F(ProgramCallTest, ProgramTransfer) {
    load(code, "B228 0045");            // PT 4,5
    cpu.gr[4] = 0x0000000000C00001ull;  // key mask X'00C0', ASN 1
    cpu.gr[5] = 0x80012345;             // 31-bit, supervisor state
    cpu.cr[1] = 0xABCD;
    // The secondary ASN starts as 9 and the primary as 1, so the 1 found in control register 3
    // afterwards shows that the transfer set it. The key mask is ANDed with the one in register 4:
    // 0xFFFF & 0x00C0 = 0x00C0.
    set_pc_controls(0xFFFF, 0x0009, 0x0001);
    set_psw(code, AMODE_24);
    run(1);
    ASSERT_EQ(ended_by(), -1);
    EXPECT_EQ(cpu.psw.amode, AMODE_31);
    // The top bit of the low word selects the 31-bit mode and the lowest bit is the problem-state
    // bit. Neither belongs to the address, so 0x80012345 leads to 0x12344.
    EXPECT_EQ(cpu.psw.address, 0x12344u);
    EXPECT_EQ(cpu.cr[3] & 0xFFFFFFFF, 0x00C00001u);
    // The secondary space becomes the primary one, so control register 7 takes over the value of
    // register 1.
    EXPECT_EQ(cpu.cr[7], 0xABCDu);
}

TEST_F(ProgramCallTest, ProgramTransferRefusals) {
    struct Case {
        const char *what;
        uint64_t r4, r5;
        uint32_t amode, word0_bits;
        uint16_t code;
        bool nullified;
    };
    // The first address lacks the 31-bit mark and so counts as a 24-bit one with a bit too many.
    // The third has its low bit 0, which asks for supervisor state and is refused to a caller in
    // problem state.
    const Case cases[] = {
        {"24-bit address too long", 1, 0x01000000, AMODE_31, 0, 6, false},
        {"another ASN", 2, 0x80001001, AMODE_31, 0, 33, true},
        {"to supervisor state", 1, 0x80001000, AMODE_31, PSW_PROBLEM_STATE, 2, false},
        {"secondary space", 1, 0x80001000, AMODE_31, 0x8000, 19, false},
    };
    for (const Case &c : cases) {
        SetUp();
        load(code, "B228 0045");
        cpu.gr[4] = c.r4;
        cpu.gr[5] = c.r5;
        set_psw(code, c.amode, 0, c.word0_bits);
        expect_program(c.code, c.nullified);
        if (c.code == 33) {
            EXPECT_EQ(peek32(LC_TRANSLATION_ID_WORD), 2u);
        }
        TearDown();
    }
    // In the 64-bit mode bits 32-39 are address bits.
    SetUp();
    load(code, "B228 0045");
    cpu.gr[4] = 1;
    // The low word is the 0x01000000 refused in the first case above; here it is accepted, and the
    // bit above it is kept as well.
    cpu.gr[5] = 0x0000000101000000ull;
    set_psw(code, AMODE_64);
    run(1);
    ASSERT_EQ(ended_by(), -1);
    EXPECT_EQ(cpu.psw.address, 0x0000000101000000ull);
}

}  // namespace
