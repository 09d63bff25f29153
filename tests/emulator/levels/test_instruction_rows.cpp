// Every instruction row of the level, the floating-point and the system's rows included: what a
// row says agrees with the instruction it names and with the entry a block of decoded code runs,
// and every row whose handler changes what the run loop keeps between the instructions of a block
// carries ENDS_BLOCK. Which rows those are is found by running every handler on many machine
// states and looking at what it changed, not from the flags.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "emulator/cpu/break_watch.h"
#include "emulator/cpu/clock.h"
#include "emulator/cpu/decoded_code.h"
#include "emulator/cpu/monitor_gate.h"
#include "emulator/system/system_instructions.h"
#include "runtime/big_endian.h"
#include "tests/emulator/cpu/instruction_test.h"

namespace {

// A row of the dispatch tables and the bytes of an instruction it names (operands zero).
struct placed_row {
    const instruction_row *row;
    uint8_t bytes[6];
};

std::vector<placed_row> rows_of_this_level() {
    std::vector<placed_row> rows;
    for (unsigned first = 0; first < 256; first++) {
        if (const instruction_row *row = primary_table[first]) {
            if (row != &invalid_row) rows.push_back({row, {uint8_t(first)}});
            continue;
        }
        for (size_t g = 0; g < opcode_group_count; g++) {
            const opcode_group &group = opcode_groups[g];
            if (group.opcode != first) continue;
            for (unsigned slot = 0; slot <= group.selector_mask; slot++) {
                if (group.members[slot] == &invalid_row) continue;
                placed_row placed{group.members[slot], {uint8_t(first)}};
                placed.bytes[group.selector_byte] = uint8_t(slot);
                rows.push_back(placed);
            }
        }
    }
    return rows;
}

// ---- What a block of decoded code keeps from one instruction to the next.

struct kept_state {
    uint32_t word0;  // all but the condition code and the program mask
    uint32_t amode;
    addr_t address_mask;
    uint8_t asc;
    int run_state, stop_request, interrupted;
    uint32_t trace;
    int32_t itrace_on, itrace_size;
    bool breaks, watches;
    const pending_interrupt *pending;
    uint32_t trap;

    static kept_state now() {
        return {cpu.psw.word0 & ~(PSW_CC_MASK | PSW_PROGRAM_MASK),
                cpu.psw.amode,
                cpu.psw.address_mask,
                cpu.psw.asc,
                run_ctl.run_state,
                run_ctl.stop_request,
                run_ctl.interrupted,
                run_ctl.trace,
                run_ctl.itrace_on,
                run_ctl.itrace_size,
                any_break_points(),
                any_watch_points(),
                run_ctl.pending_head,
                cpu_trap.load()};
    }
    // What differs from the other state, or an empty text.
    std::string changes_from(const kept_state &o) const {
        std::string what;
        auto note = [&](bool differs, const char *name) {
            if (differs) what += std::string(what.empty() ? "" : ", ") + name;
        };
        note(word0 != o.word0, "PSW mask, key or state");
        note(amode != o.amode || address_mask != o.address_mask, "addressing mode");
        note(asc != o.asc, "address-space control");
        note(run_state != o.run_state || stop_request != o.stop_request || interrupted != o.interrupted, "run state");
        note(trace != o.trace || itrace_on != o.itrace_on || itrace_size != o.itrace_size || breaks != o.breaks ||
                 watches != o.watches,
             "debugger hooks");
        note(pending != o.pending || trap != o.trap, "pending interruptions");
        return what;
    }
};

class InstructionRows : public InstructionTest {
protected:
    void SetUp() override {
        InstructionTest::SetUp();
        build_system_instruction_tables();
        run_ctl.batch = 0;  // a loaded wait PSW returns at once instead of waiting for a signal
        clock_set_source(fixed_clock);
    }
    void TearDown() override {
        clock_set_source(nullptr);
        InstructionTest::TearDown();
    }
    // A clock that stands still, so that two runs of a clock instruction store the same value.
    static int fixed_clock(int64_t *seconds, int64_t *microseconds) {
        *seconds = 1771077787;
        *microseconds = 250000;
        return 0;
    }

    // A machine state for a trial: registers, control register 0, the PSW and the data pages, varied
    // by the generator, so that handlers take their paths that change something: addresses in the
    // data pages, mode bits in registers, valid PSWs and the monitor gate's value in storage and
    // registers.
    static void vary_machine(std::mt19937_64 &random) {
        auto pick = [&](unsigned n) { return unsigned(random() % n); };
        const uint32_t amodes[3] = {AMODE_24, AMODE_31, AMODE_64};
        const uint32_t amode = amodes[pick(ARCH_LEVEL == 2 ? 3 : 2)];
        uint32_t word0_bits = (pick(4) == 0 ? PSW_PROBLEM_STATE : 0) | (pick(2) ? PSW_EXTERNAL_MASK : 0);
        if (pick(4) == 0) word0_bits |= uint32_t(ARCH_LEVEL == 0 ? 2 * pick(2) : pick(4)) << 14;  // asc
        set_psw(CODE, amode, pick(3) == 0 ? 8 : 0, word0_bits);
        cpu.cr[0] = reg_t(random()) | (pick(2) ? CR0_AFP_REGISTERS : 0);
        if (pick(2)) cpu.cr[0] &= ~reg_t(0x40000000);  // SSM not suppressed
        for (unsigned r = 0; r < 16; r++) {
            const addr_t data = DATA + (random() & 0xFF8);
            switch (pick(10)) {
            case 0: cpu.gr[r] = reg_t(random()); break;
            case 1: cpu.gr[r] = reg_t(pick(16)); break;
            case 2: cpu.gr[r] = reg_t(data | 0x80000000u); break;
            case 3: cpu.gr[r] = reg_t(data | 1); break;
            default: cpu.gr[r] = reg_t(data); break;
            }
            cpu.ar[r] = pick(4) == 0 ? uint32_t(random()) : pick(3);
            store_be64(cpu.fpr[r], random());
        }
        if (pick(3) == 0) cpu.gr[0] = MONITOR_GATE_VALUE;
        cpu.fpc = pick(2) ? 0 : uint32_t(random()) & 0xF8F8FF03u;
        // The data pages: random bytes, or valid PSWs of both forms with another key and mask.
        uint8_t image[PAGE_SIZE];
        const unsigned fill = pick(3);
        for (uint32_t i = 0; i < sizeof image; i += 8) {
            uint64_t value = random();
            if (fill == 1) value = (uint64_t(0x070C0000u | (pick(2) ? 0x00800000u : 0)) << 32) | 0x80000000u | 0x2000;
            if (fill == 2)
                value = (i & 8) ? uint64_t(0x2000)
                                : (uint64_t(0x07040000u | (pick(2) ? 0x00800000u : 0)) << 32) | 0x80000000u;
            store_be64(image + i, value);
        }
        for (uint32_t at = 0; at < 2 * PAGE_SIZE; at += sizeof image)
            ASSERT_EQ(store_real(DATA + at, sizeof image, image), 0);
    }

    // Runs one instruction's handler as the single-step path does; returns its code.
    static interpreter_exception_code run_handler(const uint8_t *bytes, uint32_t length) {
        EXPECT_EQ(store_real(CODE, 6, bytes), 0);
        std::memcpy(cpu.instruction, bytes, 6);
        cpu.psw.current_address = CODE;
        cpu.psw.address = (CODE + length) & cpu.psw.address_mask;
        cpu.psw.ilc = uint8_t(length);
        decoded_instruction entry;
        decode_instruction(bytes, CODE, entry);
        return entry.handler(entry);
    }

    // The bytes of an instruction of the row for a trial: operand bytes at random (the group's
    // selector kept), half the time with small values in byte 1 (immediates, classes, masks)
    // and displacements that keep an aligned base aligned.
    static void trial_bytes(const placed_row &placed, std::mt19937_64 &random, uint8_t bytes[6]) {
        const uint32_t length = instruction_length(placed.bytes[0]);
        unsigned selector_byte = 0;
        uint8_t selector_mask = 0;
        for (size_t g = 0; g < opcode_group_count; g++)
            if (opcode_groups[g].opcode == placed.bytes[0])
                selector_byte = opcode_groups[g].selector_byte, selector_mask = opcode_groups[g].selector_mask;
        std::memcpy(bytes, placed.bytes, 6);
        const bool small = random() & 1, aligned = random() & 1;
        for (uint32_t i = 1; i < length; i++) {
            uint8_t value = uint8_t(random());
            if (i == 1 && small) value &= 0x0F;
            if ((i == 3 || i == 5) && aligned) value &= 0xF8;
            const uint8_t kept = i == selector_byte ? selector_mask : 0;
            bytes[i] = uint8_t((value & ~kept) | (placed.bytes[i] & kept));
        }
    }
};

TEST_F(InstructionRows, EveryRowAgreesWithItsSlotItsLengthAndItsDecodedEntry) {
    const std::vector<placed_row> rows = rows_of_this_level();
    ASSERT_GT(rows.size(), ARCH_LEVEL == 2 ? 600u : 400u);
    page_block *page = find_page(CODE);
    for (const placed_row &placed : rows) {
        const instruction_row &row = *placed.row;
        SCOPED_TRACE(testing::Message() << row.mnemonic << " " << std::hex << row.opcode);
        const unsigned first = row.opcode > 0xFF ? row.opcode >> 8 : row.opcode;
        EXPECT_EQ(first, placed.bytes[0]);
        EXPECT_TRUE(row.levels & THIS_LEVEL);
        EXPECT_EQ(format_length(row.body.format), instruction_length(placed.bytes[0]));
        EXPECT_EQ(&instruction_row_of(placed.bytes), &row);
        std::memcpy(page->data, placed.bytes, 6);
        decoded_page *code = decoded_code_of(page);
        ASSERT_TRUE(decode_instruction_at(page, code, 0));
        const decoded_instruction &entry = code->entries[0];
        // The block runs the row's handler, or leaves before the instruction that must run on its own.
        EXPECT_EQ(entry.handler, (row.flags & ENDS_BLOCK) ? leave_block : row.body.handler);
        // ... and chains through the row's chained form, or through the handler.
        const chained_handler chained = row.body.chained ? row.body.chained : chained_through_handler;
        EXPECT_EQ(entry.chained, (row.flags & ENDS_BLOCK) ? chained_leave_block : chained);
        EXPECT_EQ((entry.flags() & DECODED_ENDS_BLOCK) != 0, (row.flags & ENDS_BLOCK) != 0);
        invalidate_decoded_code(page, 0, 6);
    }
}

TEST_F(InstructionRows, RowsThatChangeWhatABlockKeepsEndTheBlock) {
    constexpr int trials = 64;
    const std::vector<placed_row> rows = rows_of_this_level();
    // Rows that end a block for what the trials cannot show: their changes need tables that a
    // random state lacks (the linkage stack, the entry and ASN tables), come from the instruction
    // they run (EX) or from a stored PSW (BAKR), or they are the system's door to the debugger and
    // the host (SIGP, the host-service call).
    static const std::set<std::string> beyond_the_trials = {"PR", "PC", "PT", "SSAR", "MC", "BAKR", "EX", "SIGP", ""};
    std::string missing, needless;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    for (const placed_row &placed : rows) {
        const instruction_row &row = *placed.row;
        // The host-service call acts on host files by the function its operands name; it is the
        // system's door to the run state, the storage manager and the debugger's hooks.
        if (row.opcode == 0xE503) {
            EXPECT_TRUE(row.flags & ENDS_BLOCK);
            continue;
        }
        const uint32_t length = instruction_length(placed.bytes[0]);
        std::string changed;
        for (int trial = 0; trial < trials && changed.empty(); trial++) {
            InstructionRows::SetUp();
            std::mt19937_64 random(uint64_t(row.opcode) * 1000 + uint64_t(trial));
            vary_machine(random);
            uint8_t bytes[6];
            trial_bytes(placed, random, bytes);
            const kept_state before = kept_state::now();
            const interpreter_exception_code code = run_handler(bytes, length);
            set_interval_timer(0);
            // A handler that fails ends the block with its program interruption anyway.
            if (code == EXC_NONE || code == EXC_BRANCHED) changed = kept_state::now().changes_from(before);
        }
        const bool flagged = row.flags & ENDS_BLOCK;
        if (!changed.empty() && !flagged) missing += std::string(row.mnemonic) + ": " + changed + "\n";
        if (changed.empty() && flagged && !beyond_the_trials.count(row.mnemonic))
            needless += row.mnemonic + std::string(" ");
    }
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(missing, "") << "changed what a block keeps, without ENDS_BLOCK";
    EXPECT_EQ(needless, "") << "ENDS_BLOCK without a change that needs it";
}

// ---- The same instruction run as a single step and in a block of decoded code

// What production runs, the decoded blocks, gives what the single step gives, for every row on
// varied machine states: a handler that read the PSW's address, ilc or current address, or the
// instruction's bytes, instead of its decoded entry, or that branched without saying so, differs.
TEST_F(InstructionRows, EveryRowRunsInABlockAsInASingleStep) {
    constexpr int trials = 24;
    constexpr addr_t at = CODE + 0x800;  // apart from the storage that small base registers reach
    std::string differences;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    for (const placed_row &placed : rows_of_this_level()) {
        const instruction_row &row = *placed.row;
        if (row.opcode == 0xE503) continue;  // acts on host files; runs on its own anyway
        const uint32_t length = instruction_length(placed.bytes[0]);
        for (int trial = 0; trial < trials; trial++) {
            uint8_t bytes[6];
            machine_snapshot images[2];
            for (int way = 0; way < 2; way++) {
                InstructionRows::SetUp();
                clock_reset_sequence();
                std::mt19937_64 random(uint64_t(row.opcode) * 1000 + uint64_t(trial));
                vary_machine(random);
                trial_bytes(placed, random, bytes);
                ASSERT_EQ(store_real(at, length, bytes), 0);
                cpu.psw.address = at & cpu.psw.address_mask;
                if (way == 0)
                    run(1);
                else
                    run_in_block(at + length);
                set_interval_timer(0);
                images[way] = snapshot();
            }
            const std::string difference = BareMachine::difference(images[1], images[0], length);
            if (!difference.empty()) {
                differences += std::string(row.mnemonic) + ": " + difference + "\n";
                break;
            }
        }
    }
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(differences, "");
}

}  // namespace
