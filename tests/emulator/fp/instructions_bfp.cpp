// BFP members on the bare machine: results in every format, condition codes, FPC flags and
// IEEE traps, the register rules and their order, and "nothing changed" on every refusal.
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/emulator/fp/fp_instruction_test.h"

namespace {

// Both halves are the same pattern, so a short result that spills into the right half of its
// register, or a write to a register the case does not name, shows up as a difference.
constexpr uint64_t FILL = 0x5555555555555555ull;  // every register before a case

// Register images: a short value in the left half (the right half as FILL leaves it), a long
// value, and the two halves of an extended value.
constexpr uint64_t sh(uint32_t bits) { return (uint64_t(bits) << 32) | (FILL & 0xFFFFFFFFu); }
// f(1.5f) gives 0x3FC0000055555555: the short image on the left and the fill on the right, which a
// short operation must leave alone.
uint64_t f(float v) { return sh(std::bit_cast<uint32_t>(v)); }
uint64_t d(double v) { return std::bit_cast<uint64_t>(v); }
struct ext_value {
    uint64_t high, low;
};
ext_value x(__float128 v) {
    uint64_t words[2];
    std::memcpy(words, &v, 16);
    return {words[1], words[0]};  // host order: low word first
}

constexpr uint32_t AFP_OFF = 0;  // FPC values and bits
// Each mask bit lies eight bits above its flag bit (0x80000000 and 0x00800000 for invalid), and
// the DXC has the same bit pattern once more, placed in the next lower byte of the FPC. The
// rounding mode sits in the lowest bits, so a case can write 1 | FLAG_INEXACT.
constexpr uint32_t MASK_INVALID = 0x80000000, MASK_DIVIDE = 0x40000000, MASK_INEXACT = 0x08000000;
constexpr uint32_t FLAG_INVALID = 0x00800000, FLAG_DIVIDE = 0x00400000, FLAG_OVERFLOW = 0x00200000,
                   FLAG_INEXACT = 0x00080000;
constexpr int DXC_INVALID = 0x80, DXC_DIVIDE = 0x40, DXC_INEXACT_TRUNCATED = 0x08;
// Both are -1, which is neither a condition code (0 to 3) nor a DXC byte, but they belong to
// different fields: UNCHANGED to cc and NO_TRAP to dxc.
constexpr int NO_TRAP = -1, UNCHANGED = -1;

struct reg {
    unsigned r;
    uint64_t image;
};

// Registers named by pairs: an extended value occupies r and r + 2.
std::vector<reg> pair(unsigned r, ext_value v) { return {{r, v.high}, {r + 2, v.low}}; }
// Joins the register lists of two extended operands: pair(1, a) + pair(5, b) sets registers 1, 3,
// 5 and 7. The left list is taken by value and extended, so the caller's list stays as it was.
std::vector<reg> operator+(std::vector<reg> a, const std::vector<reg> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The tables fill this by position. A case with a storage operand therefore has to spell out the
// defaults before data, which is why those rows carry 0, 0, NO_TRAP ahead of the operand bytes.
struct bfp_case {
    const char *name;
    const char *hex;          // second operand in storage: 0(,11), at DATA
    std::vector<reg> before;  // registers other than these hold FILL
    std::vector<reg> after;   // registers that change; every other register must be as before
    int cc;                   // UNCHANGED: the case starts with cc 3 and no member may change it
    uint32_t fpc = 0;
    uint32_t fpc_after = 0;  // without the DXC a trap adds
    int dxc = NO_TRAP;
    const char *data = "";  // bytes at DATA
};

// Table-driven checks on top of the machine fixture. The cases of one test run one after the other
// on the same machine, so check itself sets the floating-point registers, general register 11, the
// FPC and the PSW before each instruction, and then compares all sixteen registers, not just the
// target.
class BfpInstructionTest : public FpInstructionTest {
protected:
    // Runs the case's instruction and checks registers, CC, FPC and the interruption.
    static void check(const bfp_case &c) {
        SCOPED_TRACE(c.name);
        uint64_t expected[16];
        for (unsigned r = 0; r < 16; ++r) expected[r] = FILL;
        // The array first serves as the starting image and is written to the machine; only then do
        // the after values overlay it. A register absent from after must thus still hold its
        // before value: in the AEBR case register 1 becomes 3 and register 2 must stay 2.
        for (const reg &v : c.before) expected[v.r] = v.image;
        for (unsigned r = 0; r < 16; ++r) std::memcpy(cpu.fpr[r], be(expected[r]).data(), 8);
        for (const reg &v : c.after) expected[v.r] = v.image;
        // Only cases with a storage operand give bytes; the others leave the storage at DATA as it
        // is.
        if (*c.data) load(DATA, c.data);
        cpu.gr[11] = DATA;
        // Written whole, since flags and a DXC left by the preceding case would otherwise mix into
        // this one's expected FPC.
        cpu.fpc = c.fpc;
        // The preceding case may have ended in an interruption, so the PSW has to point at the
        // instruction again. The condition code is set after it, so that the starting value is 3
        // whatever the new PSW brings.
        set_psw(CODE);
        cpu.psw.cc = 3;
        const int code = execute(c.hex);
        if (c.dxc == NO_TRAP) {
            EXPECT_EQ(code, 0);
        } else {
            EXPECT_EQ(code, EXC_DATA);
            EXPECT_EQ(peek8(LC_DATA_EXCEPTION_CODE + 3), c.dxc);
        }
        // An interruption stores the current PSW as the old one and loads a new one, so after a
        // trap the condition code of the tested instruction is found in the old PSW.
        const unsigned cc = code ? old_psw_cc() : cpu.psw.cc;
        EXPECT_EQ(cc, c.cc == UNCHANGED ? 3u : unsigned(c.cc));
        // A trap also places its DXC in the FPC, but only while the AFP-register control is on.
        // The field is the third byte: DXC 0x80 adds 0x00008000.
        const uint32_t dxc_field = c.dxc == NO_TRAP || !(cpu.cr[0] & CR0_AFP_REGISTERS) ? 0 : uint32_t(c.dxc) << 8;
        EXPECT_EQ(cpu.fpc, c.fpc_after | dxc_field);
        for (unsigned r = 0; r < 16; ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(load_be64(cpu.fpr[r]), expected[r]);
        }
    }

    // Gives the bytes in register order, most significant first, independent of the host. The
    // array returned to the memcpy call is a temporary that lives until the end of that statement,
    // long enough for its data pointer.
    static std::array<uint8_t, 8> be(uint64_t v) {
        std::array<uint8_t, 8> b;
        store_be64(b.data(), v);
        return b;
    }
};

// These members touch nothing but the sign, so they are not arithmetic: the signalling NaN
// 0x7F800001 comes out as 0xFF800001, still signalling, with no flag raised. A zero of either sign
// gives condition code 0, and the smallest subnormal still counts as positive with 2.
TEST_F(BfpInstructionTest, SignOperationsCopyAndSetTheConditionCode) {
    const ext_value one = x(1), minus_one = x(-1);
    const bfp_case cases[] = {
        {"LPEBR", "B300 0012", {{2, f(-1.5f)}}, {{1, f(1.5f)}}, 2},
        {"LNEBR", "B301 0012", {{2, f(1.5f)}}, {{1, f(-1.5f)}}, 1},
        {"LTEBR -inf", "B302 0012", {{2, f(-INFINITY)}}, {{1, f(-INFINITY)}}, 3},
        {"LTEBR -0", "B302 0012", {{2, f(-0.0f)}}, {{1, f(-0.0f)}}, 0},
        {"LCEBR signalling NaN", "B303 0012", {{2, sh(0x7F800001)}}, {{1, sh(0xFF800001)}}, 3},
        {"LPDBR", "B310 0012", {{2, d(-2)}}, {{1, d(2)}}, 2},
        {"LNDBR +0", "B311 0012", {{2, d(0)}}, {{1, d(-0.0)}}, 0},
        {"LTDBR 2**1009", "B312 0012", {{2, d(std::ldexp(1.0, 1009))}}, {{1, d(std::ldexp(1.0, 1009))}}, 2},
        {"LTDBR subnormal", "B312 0022", {{2, 1}}, {{2, 1}}, 2},
        {"LCDBR", "B313 0012", {{2, d(3)}}, {{1, d(-3)}}, 1},
        {"LPXBR", "B340 0015", pair(5, minus_one), pair(1, one), 2},
        {"LNXBR", "B341 0015", pair(5, one), pair(1, minus_one), 1},
        {"LTXBR NaN", "B342 0044", pair(4, {0x7FFF800000000000, 1}), {}, 3},
        {"LCXBR", "B343 0015", pair(5, one), pair(1, minus_one), 1},
    };
    for (const bfp_case &c : cases) check(c);
}

// Widening is exact and raises no flag here; narrowing rounds and can raise one. The signalling
// NaN 0x7FF4000000000000 keeps its leading fraction bits and gets the quiet bit: the top 23 bits
// 0x200000 with 0x400000 added make 0x7FE00000. Where the mask bit is on, the flag stays off and
// the DXC reports the exception instead. All these members keep the condition code.
TEST_F(BfpInstructionTest, ConversionsBetweenFormats) {
    const bfp_case cases[] = {
        {"LDEBR", "B304 0012", {{2, f(1.5f)}}, {{1, d(1.5)}}, UNCHANGED},
        {"LDEB", "ED10 B000 0004", {}, {{1, d(-0.25)}}, UNCHANGED, 0, 0, NO_TRAP, "BE800000"},
        {"LXDBR", "B305 0042", {{2, d(1.5)}}, pair(4, x(1.5)), UNCHANGED},
        {"LXDB", "ED40 B000 0005", {}, pair(4, x(3)), UNCHANGED, 0, 0, NO_TRAP, "4008000000000000"},
        {"LXEBR", "B306 0012", {{2, f(-2.0f)}}, pair(1, x(-2)), UNCHANGED},
        {"LXEB", "ED10 B000 0006", {}, pair(1, x(0.5)), UNCHANGED, 0, 0, NO_TRAP, "3F000000"},
        {"LEDBR inexact", "B344 0012", {{2, d(1.0 / 3)}}, {{1, f(1.0f / 3)}}, UNCHANGED, 0, FLAG_INEXACT},
        {"LEDBR overflow", "B344 0012", {{2, d(1e300)}}, {{1, f(INFINITY)}}, UNCHANGED, 0, FLAG_OVERFLOW},
        {"LEDBR signalling NaN",
         "B344 0012",
         {{2, 0x7FF4000000000000}},
         {{1, sh(0x7FE00000)}},
         UNCHANGED,
         0,
         FLAG_INVALID},
        {"LEDBR signalling NaN, trap",
         "B344 0012",
         {{2, 0x7FF4000000000000}},
         {{1, sh(0x7FE00000)}},
         UNCHANGED,
         MASK_INVALID,
         MASK_INVALID,
         DXC_INVALID},
        {"LDXBR", "B345 0014", pair(4, x(2.5)), {{1, d(2.5)}}, UNCHANGED},
        {"LEXBR", "B346 0014", pair(4, x(-0.75)), {{1, f(-0.75f)}}, UNCHANGED},
    };
    for (const bfp_case &c : cases) check(c);
}

// Add and subtract set the condition code from the result, while multiply, divide and square root
// leave it alone. Rounding mode 3 in the FPC is toward minus infinity, the one mode here in which
// 1 - 1 gives -0. The lengthening multiplies raise no inexact flag because the wider format holds
// the whole product: two 24-bit significands need at most 48 of the 53 bits of a long value, and
// two of 53 bits need at most 106 of 113.
TEST_F(BfpInstructionTest, ArithmeticResultsConditionCodesAndTraps) {
    // The smallest normal long value. 1 + tiny rounds to nearest as 1, so the result is inexact
    // and cut off rather than incremented, which is what the truncated DXC tells. The sum is still
    // delivered and the condition code set.
    const double tiny = std::ldexp(1.0, -1022);
    const bfp_case cases[] = {
        {"AEBR", "B30A 0012", {{1, f(1)}, {2, f(2)}}, {{1, f(3)}}, 2},
        {"AEB", "ED10 B000 000A", {{1, f(1)}}, {{1, f(-1)}}, 1, 0, 0, NO_TRAP, "C0000000"},
        {"SEBR to +0", "B30B 0012", {{1, f(1)}, {2, f(1)}}, {{1, f(0)}}, 0},
        {"SEBR toward -inf to -0", "B30B 0012", {{1, f(1)}, {2, f(1)}}, {{1, f(-0.0f)}}, 0, 3, 3},
        {"SEB", "ED10 B000 000B", {{1, f(1)}}, {{1, f(-1)}}, 1, 0, 0, NO_TRAP, "40000000"},
        {"MEEBR keeps the CC", "B317 0012", {{1, f(3)}, {2, f(-2)}}, {{1, f(-6)}}, UNCHANGED},
        {"MEEB", "ED10 B000 0017", {{1, f(3)}}, {{1, f(1.5f)}}, UNCHANGED, 0, 0, NO_TRAP, "3F000000"},
        {"DEBR", "B30D 0012", {{1, f(1)}, {2, f(4)}}, {{1, f(0.25f)}}, UNCHANGED},
        {"DEB", "ED10 B000 000D", {{1, f(1)}}, {{1, f(0.5f)}}, UNCHANGED, 0, 0, NO_TRAP, "40000000"},
        {"ADBR to +inf", "B31A 0012", {{1, d(1e308)}, {2, d(1e308)}}, {{1, d(INFINITY)}}, 3, 0, FLAG_OVERFLOW},
        {"ADB", "ED10 B000 001A", {{1, d(0.5)}}, {{1, d(2)}}, 2, 0, 0, NO_TRAP, "3FF8000000000000"},
        {"SDBR", "B31B 0012", {{1, d(1)}, {2, d(3)}}, {{1, d(-2)}}, 1},
        {"SDB", "ED10 B000 001B", {{1, d(1)}}, {{1, d(0)}}, 0, 0, 0, NO_TRAP, "3FF0000000000000"},
        {"MDBR", "B31C 0012", {{1, d(1.5)}, {2, d(4)}}, {{1, d(6)}}, UNCHANGED},
        {"MDB", "ED10 B000 001C", {{1, d(3)}}, {{1, d(-6)}}, UNCHANGED, 0, 0, NO_TRAP, "C000000000000000"},
        {"DDBR by zero", "B31D 0012", {{1, d(1)}, {2, d(0)}}, {{1, d(INFINITY)}}, UNCHANGED, 0, FLAG_DIVIDE},
        {"DDBR by zero, trap",
         "B31D 0012",
         {{1, d(-1)}, {2, d(0)}},
         {{1, d(-INFINITY)}},
         UNCHANGED,
         MASK_DIVIDE,
         MASK_DIVIDE,
         DXC_DIVIDE},
        {"DDB", "ED10 B000 001D", {{1, d(1)}}, {{1, d(0.125)}}, UNCHANGED, 0, 0, NO_TRAP, "4020000000000000"},
        {"ADBR inexact, trap",
         "B31A 0012",
         {{1, d(1)}, {2, d(tiny)}},
         {{1, d(1)}},
         2,
         MASK_INEXACT,
         MASK_INEXACT,
         DXC_INEXACT_TRUNCATED},
        {"AXBR", "B34A 0015", pair(1, x(1)) + pair(5, x(2)), pair(1, x(3)), 2},
        {"SXBR", "B34B 0015", pair(1, x(1)) + pair(5, x(2)), pair(1, x(-1)), 1},
        {"MXBR", "B34C 00D8", pair(13, x(3)) + pair(8, x(0.5)), pair(13, x(1.5)), UNCHANGED},
        {"DXBR", "B34D 0015", pair(1, x(1)) + pair(5, x(3)), pair(1, x(__float128(1) / 3)), UNCHANGED, 0, FLAG_INEXACT},
        {"MDEBR", "B30C 0012", {{1, f(1.5f)}, {2, f(3)}}, {{1, d(4.5)}}, UNCHANGED},
        {"MDEB", "ED10 B000 000C", {{1, f(0.1f)}}, {{1, d(double(0.1f) * 0.1f)}}, UNCHANGED, 0, 0, NO_TRAP, "3DCCCCCD"},
        {"MXDBR", "B307 0012", {{1, d(0.1)}, {2, d(0.1)}}, pair(1, x(__float128(0.1) * __float128(0.1))), UNCHANGED},
        {"MXDB", "ED10 B000 0007", {{1, d(3)}}, pair(1, x(-6)), UNCHANGED, 0, 0, NO_TRAP, "C000000000000000"},
        {"SQEBR", "B314 0012", {{2, f(2)}}, {{1, f(std::sqrt(2.0f))}}, UNCHANGED, 0, FLAG_INEXACT},
        {"SQEBR of -1", "B314 0012", {{2, f(-1)}}, {{1, sh(0x7FFFFFFF)}}, UNCHANGED, 0, FLAG_INVALID},
        {"SQEB", "ED10 B000 0014", {}, {{1, f(3)}}, UNCHANGED, 0, 0, NO_TRAP, "41100000"},
        {"SQDBR", "B315 0012", {{2, d(2)}}, {{1, d(std::sqrt(2.0))}}, UNCHANGED, 0, FLAG_INEXACT},
        {"SQDB", "ED10 B000 0015", {}, {{1, d(0.5)}}, UNCHANGED, 0, 0, NO_TRAP, "3FD0000000000000"},
        {"SQXBR", "B316 0015", pair(5, x(6.25)), pair(1, x(2.5)), UNCHANGED},
    };
    for (const bfp_case &c : cases) check(c);
}

// The after lists are empty because a comparison writes no register. Condition codes are 0 equal,
// 1 first operand low, 2 high and 3 unordered, and zeros of opposite sign are equal. The C members
// raise invalid for a signalling NaN only; the K members raise it for a quiet one too. Hence CDBR
// with a quiet NaN does not trap even with the invalid mask on.
TEST_F(BfpInstructionTest, CompareAndCompareAndSignal) {
    // The top fraction bit tells the two apart: set in the quiet NaN, clear in the signalling one,
    // whose fraction must then have some other bit set, or the image would be an infinity.
    const uint64_t quiet = 0x7FF8000000000000, signalling = 0x7FF0000000000001;
    const bfp_case cases[] = {
        {"CEBR equal zeros", "B309 0012", {{1, f(0)}, {2, f(-0.0f)}}, {}, 0},
        {"CEBR low", "B309 0012", {{1, f(1)}, {2, f(2)}}, {}, 1},
        {"CEB high", "ED10 B000 0009", {{1, f(1)}}, {}, 2, 0, 0, NO_TRAP, "BF800000"},
        {"KEBR quiet NaN", "B308 0012", {{1, sh(0x7FC00000)}, {2, f(2)}}, {}, 3, 0, FLAG_INVALID},
        {"KEB low", "ED10 B000 0008", {{1, f(-1)}}, {}, 1, 0, 0, NO_TRAP, "00000000"},
        {"CDBR quiet NaN leaves the FPC", "B319 0012", {{1, d(1)}, {2, quiet}}, {}, 3, MASK_INVALID, MASK_INVALID},
        {"CDBR signalling NaN", "B319 0012", {{1, signalling}, {2, d(1)}}, {}, 3, 0, FLAG_INVALID},
        {"CDBR signalling NaN, trap",
         "B319 0012",
         {{1, signalling}, {2, d(1)}},
         {},
         3,
         MASK_INVALID,
         MASK_INVALID,
         DXC_INVALID},
        // The quiet NaN gives no shortcut past the signalling one.
        {"CDBR quiet and signalling NaN", "B319 0012", {{1, quiet}, {2, signalling}}, {}, 3, 0, FLAG_INVALID},
        {"CDBR signalling and quiet NaN, trap",
         "B319 0012",
         {{1, signalling}, {2, quiet}},
         {},
         3,
         MASK_INVALID,
         MASK_INVALID,
         DXC_INVALID},
        {"CDB low", "ED10 B000 0019", {{1, d(-INFINITY)}}, {}, 1, 0, 0, NO_TRAP, "FFEFFFFFFFFFFFFF"},
        {"KDBR quiet NaN", "B318 0012", {{1, d(1)}, {2, quiet}}, {}, 3, 0, FLAG_INVALID},
        {"KDBR quiet NaN, trap", "B318 0012", {{1, d(1)}, {2, quiet}}, {}, 3, MASK_INVALID, MASK_INVALID, DXC_INVALID},
        {"KDB equal", "ED10 B000 0018", {{1, d(2)}}, {}, 0, 0, 0, NO_TRAP, "4000000000000000"},
        {"CXBR low", "B349 0015", pair(1, x(1)) + pair(5, x(1.5)), {}, 1},
        {"CXBR quiet NaN", "B349 0015", pair(1, x(1)) + pair(5, {0x7FFF800000000000, 0}), {}, 3},
        {"KXBR high", "B348 0015", pair(1, x(2)) + pair(5, x(-2)), {}, 2},
        {"KXBR quiet NaN", "B348 0015", pair(1, {0xFFFF800000000000, 0}) + pair(5, x(1)), {}, 3, 0, FLAG_INVALID},
    };
    for (const bfp_case &c : cases) check(c);
}

TEST_F(BfpInstructionTest, MultiplyAndAddIsFused) {
    // (1 + e) x (1 - e) is 1 - 2**-104, which as a long value would round to 1. Subtracting 1 from
    // the rounded product would give 0, so the expected -2**-104 appears only if the product keeps
    // all its bits until the single final rounding.
    const double e = std::ldexp(1.0, -52);
    const bfp_case cases[] = {
        // R1 := R3 x R2 + R1 or R3 x R2 - R1 (RRD: R1 in byte 2, R3 and R2 in byte 3).
        {"MAEBR", "B30E 1032", {{1, f(1)}, {3, f(2)}, {2, f(3)}}, {{1, f(7)}}, UNCHANGED},
        {"MSEBR", "B30F 1032", {{1, f(1)}, {3, f(2)}, {2, f(3)}}, {{1, f(5)}}, UNCHANGED},
        {"MSDBR rounds once",
         "B31F 1032",
         {{1, d(1)}, {3, d(1 + e)}, {2, d(1 - e)}},
         {{1, d(-std::ldexp(1.0, -104))}},
         UNCHANGED},
        {"MADBR", "B31E 1032", {{1, d(0.5)}, {3, d(2)}, {2, d(0.25)}}, {{1, d(1)}}, UNCHANGED},
        {"MADBR zero x infinity",
         "B31E 1032",
         {{1, d(1)}, {3, d(0)}, {2, d(INFINITY)}},
         {{1, 0x7FFFFFFFFFFFFFFF}},
         UNCHANGED,
         0,
         FLAG_INVALID},
        {"MADBR infinity - infinity, trap",
         "B31E 1032",
         {{1, d(-INFINITY)}, {3, d(1)}, {2, d(INFINITY)}},
         {{1, 0x7FFFFFFFFFFFFFFF}},
         UNCHANGED,
         MASK_INVALID,
         MASK_INVALID,
         DXC_INVALID},
        // RXF: R3 in byte 1, R1 in byte 4.
        {"MAEB", "ED30 B000 100E", {{1, f(1)}, {3, f(2)}}, {{1, f(9)}}, UNCHANGED, 0, 0, NO_TRAP, "40800000"},
        {"MSEB", "ED30 B000 100F", {{1, f(1)}, {3, f(2)}}, {{1, f(7)}}, UNCHANGED, 0, 0, NO_TRAP, "40800000"},
        {"MADB", "ED30 B000 101E", {{1, d(1)}, {3, d(-2)}}, {{1, d(-7)}}, UNCHANGED, 0, 0, NO_TRAP, "4010000000000000"},
        {"MSDB", "ED30 B000 101F", {{1, d(1)}, {3, d(-2)}}, {{1, d(-9)}}, UNCHANGED, 0, 0, NO_TRAP, "4010000000000000"},
    };
    for (const bfp_case &c : cases) check(c);
}

// The modifier is the first digit of the third instruction byte: 0 takes the mode from the FPC, 1
// is nearest with ties away, 4 nearest with ties to even, 5 toward zero, 6 toward plus infinity
// and 7 toward minus infinity. So 2.5 becomes 3 under 1 and 2 under 4. An operand that is already
// integral raises no inexact flag.
TEST_F(BfpInstructionTest, LoadFpIntegerRoundsByTheModifier) {
    const bfp_case cases[] = {
        {"FIEBR to nearest, ties to even", "B357 4012", {{2, f(2.5f)}}, {{1, f(2)}}, UNCHANGED, 0, FLAG_INEXACT},
        {"FIEBR to nearest, ties away", "B357 1012", {{2, f(2.5f)}}, {{1, f(3)}}, UNCHANGED, 0, FLAG_INEXACT},
        {"FIEBR toward -inf", "B357 7012", {{2, f(-0.5f)}}, {{1, f(-1)}}, UNCHANGED, 0, FLAG_INEXACT},
        {"FIDBR by the FPC (toward zero)", "B35F 0012", {{2, d(-1.75)}}, {{1, d(-1)}}, UNCHANGED, 1, 1 | FLAG_INEXACT},
        {"FIDBR toward +inf", "B35F 6012", {{2, d(1.25)}}, {{1, d(2)}}, UNCHANGED, 0, FLAG_INEXACT},
        {"FIDBR integral", "B35F 6012", {{2, d(-3)}}, {{1, d(-3)}}, UNCHANGED},
        {"FIXBR toward zero", "B347 5015", pair(5, x(-2.5)), pair(1, x(-2)), UNCHANGED, 0, FLAG_INEXACT},
    };
    for (const bfp_case &c : cases) check(c);
}

// The rounding of the quotient decides the sign of the remainder. 7 / 2 is 3.5: toward zero the
// quotient is 3 and the remainder 7 - 6 = 1, while ties to even gives 4 and 7 - 8 = -1.
TEST_F(BfpInstructionTest, DivideToIntegerGivesQuotientAndExactRemainder) {
    // RRF: R3 and M4 in byte 2; R3 := the integer quotient, R1 := the remainder; the FPC stays.
    const bfp_case cases[] = {
        {"DIEBR toward zero", "B353 3512", {{1, f(7)}, {2, f(2)}}, {{1, f(1)}, {3, f(3)}}, 2},
        {"DIEBR exact", "B353 3412", {{1, f(6)}, {2, f(2)}}, {{1, f(0)}, {3, f(3)}}, 0},
        {"DIDBR ties to even", "B35B 3412", {{1, d(7)}, {2, d(2)}}, {{1, d(-1)}, {3, d(4)}}, 2},
        {"DIDBR ties away", "B35B 3112", {{1, d(-7)}, {2, d(2)}}, {{1, d(1)}, {3, d(-4)}}, 2},
        // The product divisor x quotient needs more than 24 bits: the remainder is exact.
        {"DIEBR remainder below the product's precision",
         "B353 3412",
         {{1, f(16777215.0f)}, {2, f(1.00000012f)}},
         {{1, f(std::ldexp(3.0f, -23))}, {3, f(16777213.0f)}},
         2},
        {"DIEBR partial quotient",
         "B353 3412",
         {{1, f(1e30f)}, {2, f(1e-30f)}},
         {{1, f(-INFINITY)}, {3, f(INFINITY)}},
         3,
         MASK_INVALID,
         MASK_INVALID},
    };
    for (const bfp_case &c : cases) check(c);
    // Cross-checks the table with the host, whose remainder also rounds the quotient to nearest,
    // ties to even. The divisor is 1 + 2**-23, and 16777213 x 2**-23 is 2 - 3 x 2**-23, so the
    // product falls short of 16777215 by exactly 3 x 2**-23.
    const float exact = std::remainder(16777215.0f, 1.00000012f);
    EXPECT_EQ(exact, std::ldexp(3.0f, -23));
}

// Condition code 1 means that the operand's class is among the mask bits, 0 that it is not; no
// register changes. Bits go in pairs, plus before minus: zero, normal, subnormal, infinity, quiet
// NaN, signalling NaN. Mask 0x003 thus covers both signalling classes and must reject a quiet NaN.
TEST_F(BfpInstructionTest, TestDataClass) {
    // The class mask is the operand address: 0x800 +zero ... 0x001 -signalling NaN.
    const bfp_case cases[] = {
        {"TCDB +0", "ED00 0800 0011", {{0, d(0)}}, {}, 1},
        {"TCDB -0", "ED00 0800 0011", {{0, d(-0.0)}}, {}, 0},
        {"TCEB -normal", "ED10 0100 0010", {{1, f(-3)}}, {}, 1},
        {"TCEB +subnormal", "ED10 0080 0010", {{1, sh(1)}}, {}, 1},
        {"TCEB -signalling NaN", "ED10 0001 0010", {{1, sh(0xFF800001)}}, {}, 1},
        {"TCEB quiet NaN is not signalling", "ED10 0003 0010", {{1, sh(0x7FC00000)}}, {}, 0},
        {"TCDB +inf, address from index and base", "ED0B B020 0011", {{0, d(INFINITY)}}, {}, 1},
        {"TCXB -quiet NaN", "ED40 0004 0012", pair(4, {0xFFFF800000000000, 0}), {}, 1},
        {"TCXB +normal", "ED40 0200 0012", pair(4, x(1)), {}, 1},
    };
    // The case that uses register 11 as both index and base needs 2 x DATA to leave bit 0x020 of
    // the sum as the displacement sets it.
    for (const bfp_case &c : cases) check(c);  // index and base: 2 x DATA + 0x20, mask 0x020
}

// Serves both directions. For a conversion from fixed point gr_before is the source in R2 and
// gr_after is not used; for one to fixed point gr_before is what R1 holds beforehand and gr_after
// what it must hold afterwards.
struct fixed_case {
    const char *name;
    const char *hex;  // R1 = 1, R2 = 2
    std::vector<reg> before;
    uint64_t gr_before;  // the general register (R2 or R1)
    uint64_t gr_after;
    std::vector<reg> after;
    int cc;
    uint32_t fpc = 0, fpc_after = 0;
    int dxc = NO_TRAP;
};

TEST_F(BfpInstructionTest, ConversionsToAndFromFixedPoint) {
    // A pattern for the left half of a general register. A 32-bit conversion must ignore it in its
    // source and keep it in its target: CFEBR of 2.5 with ties away turns HIGH | 7 into HIGH | 3.
    constexpr uint64_t HIGH = 0xDEADBEEF00000000;
    // The inexact sources lie just past the precision of the target: 0x01000001 is 2**24 + 1,
    // halfway between two short values, and goes to the even 16777216; 2**53 + 1 does the same for
    // long. An out-of-range value gives the integer limit on its side, so -3e9 becomes 0x80000000.
    const fixed_case cases[] = {
        {"CEFBR", "B394 0012", {}, HIGH | uint32_t(-5), 0, {{1, f(-5)}}, UNCHANGED},
        {"CEFBR inexact", "B394 0012", {}, 0x01000001, 0, {{1, f(16777216.0f)}}, UNCHANGED, 0, FLAG_INEXACT},
        {"CDFBR", "B395 0012", {}, HIGH | 0x7FFFFFFF, 0, {{1, d(2147483647.0)}}, UNCHANGED},
        {"CXFBR", "B396 0012", {}, HIGH | 0x80000000, 0, pair(1, x(-2147483648.0)), UNCHANGED},
        {"CEGBR", "B3A4 0012", {}, 0x8000000000000000, 0, {{1, f(-std::ldexp(1.0f, 63))}}, UNCHANGED},
        {"CDGBR inexact",
         "B3A5 0012",
         {},
         (1ull << 53) + 1,
         0,
         {{1, d(9007199254740992.0)}},
         UNCHANGED,
         0,
         FLAG_INEXACT},
        {"CXGBR", "B3A6 0012", {}, (1ull << 53) + 1, 0, pair(1, x(__float128((1ull << 53) + 1))), UNCHANGED},
        {"CFEBR ties away", "B398 1012", {{2, f(2.5f)}}, HIGH | 7, HIGH | 3, {}, 2, 0, FLAG_INEXACT},
        {"CFEBR ties to even", "B398 4012", {{2, f(2.5f)}}, HIGH | 7, HIGH | 2, {}, 2, 0, FLAG_INEXACT},
        {"CFEBR toward -inf", "B398 7012", {{2, f(-2.5f)}}, HIGH, HIGH | uint32_t(-3), {}, 1, 0, FLAG_INEXACT},
        {"CFEBR of -0", "B398 0012", {{2, f(-0.0f)}}, HIGH | 7, HIGH, {}, 0},
        {"CFDBR of a NaN", "B399 5012", {{2, 0xFFF8000000000000}}, HIGH, HIGH | 0x7FFFFFFF, {}, 3, 0, FLAG_INVALID},
        {"CFDBR of a NaN, trap",
         "B399 5012",
         {{2, 0x7FF8000000000000}},
         HIGH,
         HIGH | 0x7FFFFFFF,
         {},
         3,
         MASK_INVALID,
         MASK_INVALID,
         DXC_INVALID},
        {"CFDBR out of range", "B399 5012", {{2, d(-3e9)}}, HIGH, HIGH | 0x80000000, {}, 3, 0, FLAG_INVALID},
        {"CFXBR", "B39A 5014", pair(4, x(-7.9)), 0, uint32_t(-7), {}, 1, 0, FLAG_INEXACT},
        {"CGEBR", "B3A8 5012", {{2, f(-1e10f)}}, 0, uint64_t(-10000000000ll), {}, 1},
        {"CGDBR out of range", "B3A9 5012", {{2, d(9.3e18)}}, 0, 0x7FFFFFFFFFFFFFFF, {}, 3, 0, FLAG_INVALID},
        {"CGXBR", "B3AA 0014", pair(4, x(1e18)), 0, 1000000000000000000, {}, 2},
    };
    for (const fixed_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The direction is read off the table: a case that changes no floating-point register must
        // be a conversion to fixed point. A new case from fixed point therefore has to list its
        // result in after, even if the register's image does not change.
        const bool to_fixed = c.after.empty();  // a conversion from fixed point writes R1
        // Set before check runs, which itself assigns only general register 11. The register that
        // takes no part starts at 0.
        cpu.gr[2] = to_fixed ? 0 : c.gr_before;
        cpu.gr[1] = to_fixed ? c.gr_before : 0;
        check({c.name, c.hex, c.before, c.after, c.cc, c.fpc, c.fpc_after, c.dxc});
        // From fixed point, general register 1 must stay 0: the result belongs in floating-point
        // register 1, and a write to the general register of the same number would show here. The
        // source in register 2 must survive as well.
        EXPECT_EQ(cpu.gr[1], to_fixed ? c.gr_after : 0);
        EXPECT_EQ(cpu.gr[2], to_fixed ? 0 : c.gr_before);
    }
}

// Refusals: the code and DXC, and nothing changed (registers, CC, FPC apart from the DXC).
TEST_F(BfpInstructionTest, RegisterRulesRefuseBeforeAnythingChanges) {
    struct refusal {
        const char *name;
        const char *hex;
        bool afp;
        int code;  // program-interruption code
        int dxc;   // for data exceptions
    };
    // The order of the rules shows in LXDBR 2,0, where register 2 cannot begin an extended pair:
    // with the AFP control off the data exception wins, and with it on the same instruction gives
    // the specification exception. MXDBR 15,0 would need a register 17 as its second half.
    const refusal cases[] = {
        {"AEBR with AFP off, basic registers", "B30A 0002", false, EXC_DATA, 2},
        {"LXDBR 2,0 with AFP off", "B305 0020", false, EXC_DATA, 2},
        {"LXDBR 2,0", "B305 0020", true, EXC_SPECIFICATION, 0},
        {"MXDBR 15,0: no register 17", "B307 00F0", true, EXC_SPECIFICATION, 0},
        {"AXBR R2 pair", "B34A 0012", true, EXC_SPECIFICATION, 0},
        {"LDXBR R2 pair", "B345 0016", true, EXC_SPECIFICATION, 0},
        {"CXBR R1 pair", "B349 0030", true, EXC_SPECIFICATION, 0},
        {"TCXB R1 pair", "ED60 0800 0012", true, EXC_SPECIFICATION, 0},
        {"CEB with AFP off", "ED00 B000 0009", false, EXC_DATA, 2},
        {"MAEBR with AFP off", "B30E 0024", false, EXC_DATA, 2},
        {"CFEBR modifier 2", "B398 2012", true, EXC_SPECIFICATION, 0},
        {"CGDBR modifier 8", "B3A9 8012", true, EXC_SPECIFICATION, 0},
        {"CXFBR R1 pair", "B396 0062", true, EXC_SPECIFICATION, 0},
        {"CFXBR R2 pair", "B39A 3012", true, EXC_SPECIFICATION, 0},
        {"FIEBR AFP register with AFP off", "B357 0012", false, EXC_DATA, 1},
        {"FIEBR basic registers with AFP off, modifier 3", "B357 3024", false, EXC_SPECIFICATION, 0},
        {"FIXBR R2 pair", "B347 0012", true, EXC_SPECIFICATION, 0},
        {"FIXBR R1 pair", "B347 0030", true, EXC_SPECIFICATION, 0},
        {"FIXBR modifier 3", "B347 3015", true, EXC_SPECIFICATION, 0},
        {"DIEBR with AFP off", "B353 3012", false, EXC_DATA, 2},
        {"DIEBR modifier 9", "B353 3912", true, EXC_SPECIFICATION, 0},
        {"DIEBR R1 = R2", "B353 3011", true, EXC_SPECIFICATION, 0},
        {"DIDBR R3 = R1", "B35B 1012", true, EXC_SPECIFICATION, 0},
        {"DIDBR R3 = R2", "B35B 2012", true, EXC_SPECIFICATION, 0},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t fpr[16][8];
        // Every register gets its own byte, 0x43 throughout for register 3, so that a copy from
        // one register to another is noticed as well as a cleared one.
        for (unsigned r = 0; r < 16; ++r) std::memset(cpu.fpr[r], int(0x40 + r), 8);
        std::memcpy(fpr, cpu.fpr, sizeof fpr);
        cpu.gr[1] = cpu.gr[2] = 0x1234;
        cpu.gr[11] = DATA;
        cpu.cr[0] = c.afp ? CR0_AFP_REGISTERS : 0;
        // All five mask bits on, no flag or DXC set, and rounding mode 3: a flag, a DXC or a
        // changed mode would alter this value.
        cpu.fpc = 0xF8000003;
        set_psw(CODE);
        cpu.psw.cc = 1;
        EXPECT_EQ(execute(c.hex), c.code);
        if (c.code == EXC_DATA) {
            EXPECT_EQ(peek8(LC_DATA_EXCEPTION_CODE + 3), c.dxc);
        }
        EXPECT_EQ(old_psw_cc(), 1u);
        // In this table the data exceptions come with the control off and the other cases have DXC
        // 0, so the FPC has to stay 0xF8000003 throughout; the DXC appears only in low core.
        EXPECT_EQ(cpu.fpc, 0xF8000003 | (c.afp ? uint32_t(c.dxc) << 8 : 0));
        EXPECT_EQ(std::memcmp(fpr, cpu.fpr, sizeof fpr), 0);
        EXPECT_EQ(cpu.gr[1], 0x1234u);
        EXPECT_EQ(cpu.gr[2], 0x1234u);
    }
}

// Base register 8 points at an address that cannot be translated. The four instructions are a
// comparison, an addition, a multiply-and-add and a lengthening load, whose extended result would
// go to registers 1 and 3, so watching these two covers every target and register operand.
TEST_F(BfpInstructionTest, StorageOperandThatCannotBeFetchedChangesNothing) {
    for (const char *hex : {"ED10 8000 0009", "ED10 8000 001A", "ED30 8000 101E", "ED10 8000 0005"}) {
        SCOPED_TRACE(hex);
        // The long value 1 in register byte order; the length is given as 8 because the text
        // contains zero bytes.
        std::memcpy(cpu.fpr[1], "\x3F\xF0\0\0\0\0\0\0", 8);
        std::memcpy(cpu.fpr[3], "\x3F\xF0\0\0\0\0\0\0", 8);
        cpu.gr[8] = MISSING;
        set_psw(CODE);
        cpu.psw.cc = 2;
        cpu.fpc = 0;
        // Accepts whichever translation exception the address causes, since the point is that the
        // operand is fetched before the condition code, the FPC or a register is written.
        EXPECT_TRUE(is_translation_exception(execute(hex)));
        EXPECT_EQ(old_psw_cc(), 2u);
        EXPECT_EQ(cpu.fpc, 0u);
        EXPECT_EQ(load_be64(cpu.fpr[1]), 0x3FF0000000000000u);
        EXPECT_EQ(load_be64(cpu.fpr[3]), 0x3FF0000000000000u);
    }
}

}  // namespace
