// PERFORM LOCKED OPERATION on the bare machine: every function code with equal and unequal
// comparisons (operands in registers and in the parameter list at its offsets), the test bit,
// the alignment and register-pair checks (code 6), access-register mode, and no torn update when a later store fails.
// The tests run at every level. Levels 1 and 0 install only the 32-bit and the 64-bit list forms
// and read the list's operand addresses from the words at 76, 108 and 140: the low words of the
// doublewords at 72, 104 and 136 that the tests store.
#include <cstring>
#include <vector>

#include "runtime/big_endian.h"
#include "tests/emulator/cpu/instruction_test.h"

namespace {

using bytes = std::vector<uint8_t>;

// In the fixture's data pages: operand 2, operand 4 or the parameter list, and the operands 4, 6
// and 8 that a list names.
constexpr addr_t OP2 = 0x2000;
constexpr addr_t LIST = 0x2100;
constexpr addr_t FAR[3] = {0x2400, 0x2500, 0x2600};

class PloTest : public InstructionTest {
protected:
    // R1 = 2 (pair 2, 3), R3 = 4 (pair 4, 5); operand 2 at 0(R6), operand 4 or the list at
    // X'100'(R6).
    static constexpr const char *PLO = "EE24 6000 6100";

    void SetUp() override {
        InstructionTest::SetUp();
        static_assert(OP2 == DATA && LIST < DATA + PAGE_SIZE);
        cpu.gr[6] = OP2;
    }

    static int run_plo(uint32_t function, const char *instruction = PLO) {
        set_psw(CODE);
        cpu.psw.cc = 3;
        cpu.gr[0] = function;
        return execute(instruction);
    }
};

// Where a function keeps a value: a register, or a field of the list.
struct place {
    int reg;  // -1: the list field at offset
    unsigned offset;
};

struct plo_model {
    unsigned width;
    int operation;  // 0 CL, 1 CS, 2 DCS, 3 CSST, 4 CSDST, 5 CSTST
    bool list_first, uses_list;
    place compare1, replace1, operand3, store3, store5, store7;
    unsigned far_count;  // operands 4, 6, 8 reached through the list

    explicit plo_model(unsigned code) {
        unsigned form = code % 4;
        operation = int(code / 4);
        width = form == 0 ? 4 : form == 3 ? 16 : 8;
        list_first = form == 1 || form == 3;
        uses_list = list_first || operation >= 4;
        // Offsets: 128-bit lists, 64-bit lists, and the 32-bit list of codes 16 and 20.
        bool l128 = form == 3, l32 = form == 0;
        unsigned c1 = l128 ? 0 : 8, r1 = l128 ? 16 : 24, o3 = l128 ? 32 : 40;
        unsigned s3 = l128 ? 48 : l32 ? 60 : 56, s5 = l128 ? 80 : l32 ? 92 : 88, s7 = l128 ? 112 : l32 ? 124 : 120;
        compare1 = list_first ? place{-1, c1} : place{2, 0};
        replace1 = list_first ? place{-1, r1} : place{3, 0};
        operand3 = list_first ? place{-1, o3} : place{4, 0};
        store3 = uses_list ? place{-1, s3} : place{operation == 2 ? 5 : 4, 0};
        store5 = {-1, s5};
        store7 = {-1, s7};
        static const unsigned counts[6] = {1, 0, 1, 1, 2, 3};
        far_count = uses_list && operation != 1 ? counts[operation] : 0;
    }

    // Operand 4, 6 or 8.
    addr_t operand(unsigned i) const { return far_count ? FAR[i] : LIST; }
    bool has_operand4() const { return operation != 1; }

    bytes value(int k) const {
        bytes v(width);
        for (unsigned i = 0; i < width; ++i) v[i] = uint8_t(k * 16 + int(i) + 1);
        return v;
    }
    void put(place p, const bytes &v) const {
        if (p.reg < 0) {
            BareMachine::poke(LIST + p.offset, v);
        } else if (width == 4) {
            cpu.gr[p.reg] = (cpu.gr[p.reg] & 0xFFFFFFFF00000000ull) | load_be32(v.data());
        } else {
            cpu.gr[p.reg] = load_be64(v.data());
        }
    }
    bytes get(place p) const {
        if (p.reg < 0) return BareMachine::peek(LIST + p.offset, width);
        bytes v(8);
        store_be64(v.data(), cpu.gr[p.reg]);
        return width == 4 ? bytes(v.begin() + 4, v.end()) : v;
    }
};

// Whether the level installs the function: levels 1 and 0 lack the 64-bit register forms and
// the 128-bit forms.
bool installed_at_this_level(unsigned code) { return ARCH_LEVEL == 2 || code % 4 < 2; }

// Sets up every operand for the function: comparison values as given, the rest distinct.
void prepare(const plo_model &m, int compare1, int compare3) {
    BareMachine::poke(OP2, bytes(0x800, 0));
    for (unsigned i = 0; i < m.far_count; ++i) BareMachine::poke64(LIST + 72 + 32 * i, m.operand(i));
    if (m.has_operand4()) BareMachine::poke(m.operand(0), m.value(3));
    m.put(m.compare1, m.value(compare1));
    BareMachine::poke(OP2, m.value(1));
    m.put(m.replace1, m.value(2));
    if (m.operation == 0) m.put(m.operand3, m.value(9));  // to be loaded
    if (m.operation == 2) m.put(m.operand3, m.value(compare3));
    if (m.operation >= 2) m.put(m.store3, m.value(4));
    if (m.operation >= 4) m.put(m.store5, m.value(5));
    if (m.operation == 5) m.put(m.store7, m.value(6));
    if (m.far_count >= 2) BareMachine::poke(m.operand(1), m.value(7));
    if (m.far_count >= 3) BareMachine::poke(m.operand(2), m.value(8));
}

TEST_F(PloTest, EveryFunctionWithEqualAndUnequalComparisons) {
    for (unsigned code = 0; code < 24; ++code) {
        if (!installed_at_this_level(code)) continue;
        SCOPED_TRACE(testing::Message() << "function " << code);
        plo_model m(code);

        // Equal: the swap and the stores (or the load), cc 0.
        prepare(m, 1, 3);
        ASSERT_EQ(run_plo(code), 0);
        EXPECT_EQ(cpu.psw.cc, 0u);
        if (m.operation == 0) {
            EXPECT_EQ(m.get(m.operand3), m.value(3));
            EXPECT_EQ(peek(OP2, m.width), m.value(1));
        } else {
            EXPECT_EQ(peek(OP2, m.width), m.value(2));
        }
        if (m.operation >= 2) {
            EXPECT_EQ(peek(m.operand(0), m.width), m.value(4));
        }
        if (m.operation >= 4) {
            EXPECT_EQ(peek(m.operand(1), m.width), m.value(5));
        }
        if (m.operation == 5) {
            EXPECT_EQ(peek(m.operand(2), m.width), m.value(6));
        }

        // The first comparison unequal: operand 2 into the first-operand comparison value, cc 1.
        prepare(m, 10, 3);
        ASSERT_EQ(run_plo(code), 0);
        EXPECT_EQ(cpu.psw.cc, 1u);
        EXPECT_EQ(m.get(m.compare1), m.value(1));
        EXPECT_EQ(peek(OP2, m.width), m.value(1));
        if (m.has_operand4()) {
            EXPECT_EQ(peek(m.operand(0), m.width), m.value(3));
        }

        // Double compare and swap: the second comparison unequal loads operand 4, cc 2.
        if (m.operation == 2) {
            prepare(m, 1, 11);
            ASSERT_EQ(run_plo(code), 0);
            EXPECT_EQ(cpu.psw.cc, 2u);
            EXPECT_EQ(m.get(m.operand3), m.value(3));
            EXPECT_EQ(peek(OP2, m.width), m.value(1));
        }
    }
}

TEST_F(PloTest, UnequalCompareAndSwapAndStoreChangesOnlyTheComparisonValue) {
    plo_model m(13);
    prepare(m, 10, 3);
    bytes list_before = peek(LIST, 144);
    ASSERT_EQ(run_plo(13), 0);
    EXPECT_EQ(cpu.psw.cc, 1u);
    bytes expected = list_before;
    std::memcpy(expected.data() + 8, m.value(1).data(), 8);
    EXPECT_EQ(peek(LIST, 144), expected);
    EXPECT_EQ(peek(FAR[0], 8), m.value(3));
}

TEST_F(PloTest, TestBitAndFunctionCode) {
    struct {
        uint32_t gr0;
        int code;
        unsigned cc;
    } cases[] = {
        {0x100 | 23, 0, installed_at_this_level(23) ? 0u : 3u},
        {0x100 | 0, 0, 0},
        {0x100 | 24, 0, 3},
        {0x100 | 0xFF, 0, 3},
        {0x200, 6, 0},
        {24, 6, 0},
        {0x80000000u, 6, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.gr0);
        int code = run_plo(c.gr0);
        EXPECT_EQ(code, c.code);
        if (code == 0) {
            EXPECT_EQ(cpu.psw.cc, c.cc);
        }
    }
}

TEST_F(PloTest, SpecificationChecksComeBeforeAnyAccess) {
    poke(DATA, bytes(0x200, 0));
    struct {
        uint32_t function;
        const char *instruction;
    } cases[] = {
        {4, "EE34 6000 6100"},   // compare and swap with R1 odd
        {8, "EE25 6000 6100"},   // double compare and swap with R3 odd
        {4, "EE24 6002 6100"},   // operand 2 not on a word boundary
        {6, "EE24 6004 6100"},   // nor on a doubleword boundary
        {8, "EE24 6000 6102"},   // operand 4 not aligned
        {5, "EE24 6000 6104"},   // a 64-bit list not on a doubleword boundary
        {7, "EE24 6000 6108"},   // a 128-bit list not on a 16-byte boundary
        {16, "EE24 6000 6102"},  // a 32-bit list not on a word boundary
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.instruction);
        EXPECT_EQ(run_plo(c.function, c.instruction), 6);
    }

    // An operand address in the list not aligned: 6, and nothing stored.
    plo_model m(17);
    prepare(m, 1, 3);
    poke64(LIST + 104, FAR[1] + 4);
    EXPECT_EQ(run_plo(17), 6);
    EXPECT_EQ(peek(OP2, 8), m.value(1));
    EXPECT_EQ(peek(FAR[0], 8), m.value(3));
}

TEST_F(PloTest, LaterStoreThatWouldFailStoresNothing) {
    // Compare and swap and triple store: operand 8 on a page the program may not store into.
    add_page(0x6000, 0x00);
    plo_model m(21);
    prepare(m, 1, 3);
    poke64(LIST + 136, 0x6000);
    set_psw(CODE, AMODE_31, 8);
    cpu.psw.cc = 3;
    cpu.gr[0] = 21;
    EXPECT_EQ(execute(PLO), 4);
    EXPECT_EQ(peek(OP2, 8), m.value(1));
    EXPECT_EQ(peek(FAR[0], 8), m.value(3));
    EXPECT_EQ(peek(FAR[1], 8), m.value(7));
    EXPECT_EQ(old_psw_cc(), 3u);

    // Operand 6 on a missing page: likewise.
    prepare(m, 1, 3);
    poke64(LIST + 104, MISSING);
    EXPECT_TRUE(is_translation_exception(run_plo(21)));
    EXPECT_EQ(peek(OP2, 8), m.value(1));
    EXPECT_EQ(peek(FAR[0], 8), m.value(3));
}

TEST_F(PloTest, AccessRegisterMode) {
    ONLY_AT_LEVELS(LEVEL_2 | LEVEL_1);
    constexpr uint32_t AR_MODE = 0x4000;  // PSW bits 16-17: 01
    plo_model m(1);
    prepare(m, 1, 3);
    set_psw(CODE, AMODE_31, 0, AR_MODE);
    cpu.gr[0] = 1;
    EXPECT_EQ(execute("EE20 6000 6100"), 6);  // compare and load through the list with R3 0

    // With R3 = 5 the operand-4 access uses access register 5 holding the list's ALET; the
    // register keeps its own value.
    poke32(LIST + 68, 1);
    cpu.ar[5] = 0x00001234;
    set_psw(CODE, AMODE_31, 0, AR_MODE);
    EXPECT_EQ(execute("EE25 6000 6100"), 0);
    EXPECT_EQ(cpu.psw.cc, 0u);
    EXPECT_EQ(peek(LIST + 40, 8), m.value(3));
    EXPECT_EQ(cpu.ar[5], 0x00001234u);

    // An ALET that designates nothing: the access fails through access register 5, which still
    // keeps its value.
    poke32(LIST + 68, 3);
    set_psw(CODE, AMODE_31, 0, AR_MODE);
    EXPECT_EQ(execute("EE25 6000 6100"), 41);
    EXPECT_EQ(peek8(160), 5);
    EXPECT_EQ(cpu.ar[5], 0x00001234u);
}

}  // namespace
