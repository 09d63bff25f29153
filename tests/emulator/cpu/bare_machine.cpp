// The bare-machine fixture: a fresh emulated machine per test, with helpers to build and inspect it.
#include "tests/emulator/cpu/bare_machine.h"

#include <cctype>
#include <cstring>

#include "emulator/cpu/clock.h"
#include "emulator/cpu/decoded_code.h"
#include "runtime/big_endian.h"

// Builds, runs and inspects one emulated machine whose state lives in globals, so setup and
// teardown both empty the interruption queue, timer, clock hooks and storage. Tests write code and
// data straight into page blocks, set a PSW, run, and then read registers or what an interruption
// left in low core. Snapshot, restore and difference work as a set: copy the state, run one way,
// put the copy back, run the other way and compare.
bool exists_at_this_level(const std::string &hex) {
    uint8_t bytes[6] = {};
    size_t n = 0;
    // At most six bytes are read and the rest stay zero; a lone last digit is ignored.
    for (size_t i = 0; i + 1 < hex.size() && n < sizeof bytes;) {
        if (std::isspace(static_cast<unsigned char>(hex[i]))) {
            i++;
            continue;
        }
        bytes[n++] = uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16));
        i += 2;
    }
    // Below level 2 the answer is false when the row lookup gives invalid_row but the mnemonic
    // lookup still finds a name.
    if (ARCH_LEVEL == 2) return true;  // every row names level 2
    // An opcode that no row names is an operation exception at every level: it stays.
    return &instruction_row_of(bytes) != &invalid_row || instruction_mnemonic(bytes).mnemonic[0] == 0;
}

// The queue is emptied first because its head and tail are in run_ctl, which is overwritten below;
// clearing that earlier would lose the nodes.
void BareMachine::SetUp() {
    while (pending_interrupt *node = dequeue_interrupt()) free_interrupt_node(node);
    set_interval_timer(0);
    alarm_expired = 0;
    cpu_trap = 0;
    chain_limit_follow_trap();
    clock_set_source(nullptr);
    clock_set_timediff(0);
    clock_reset_sequence();
    reset_storage();
    cpu = cpu_state{};
    // The ring pointer is carried across the reset, since a fresh run_control would drop it.
    itrace_entry *ring = run_ctl.itrace_ring;
    run_ctl = run_control{};
    run_ctl.itrace_ring = ring;
    run_ctl.batch = 1;
    build_instruction_tables();
    add_page(0, 0x00, 0);
    // These go into low core, so page 0 has to be added first.
    for (int n = 0; n < 6; n++) set_new_psw(n, 0x00020001, 0x80000000, 0xF00 + unsigned(n));
    set_psw(0);
}

// cpu and run_ctl keep their last values here; the next SetUp clears them.
void BareMachine::TearDown() {
    while (pending_interrupt *node = dequeue_interrupt()) free_interrupt_node(node);
    set_interval_timer(0);
    alarm_expired = 0;
    clock_set_source(nullptr);
    clock_set_timediff(0);
    reset_storage();
}

// Any address inside the page will do: 0x1234 creates the page at 0x1000.
void BareMachine::add_page(addr_t address, uint8_t key, uint8_t subpool) {
    map_pages(address & ~addr_t(PAGE_OFFSET_MASK), PAGE_SIZE, key, subpool);
}

void BareMachine::add_pages(addr_t address, uint64_t length, uint8_t key, uint8_t subpool) {
    map_pages(address, length, key, subpool);
}

// The page is looked up for every byte, so a write may cross pages. At a missing page the
// assertion leaves poke alone: bytes before it stay written and the caller goes on.
void BareMachine::poke(addr_t address, const std::vector<uint8_t> &bytes) {
    for (size_t i = 0; i < bytes.size(); i++) {
        page_block *page = find_page(address + i);
        ASSERT_NE(page, nullptr) << "no page at " << std::hex << (address + i);
        page->data[(address + i) & PAGE_OFFSET_MASK] = bytes[i];
    }
}

void BareMachine::load(addr_t address, const std::string &hex) {
    std::vector<uint8_t> bytes;
    // Holds the first digit of a byte until its partner arrives, -1 when none is waiting: 1 and
    // then 8 give 0x18.
    int high = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                            : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        ASSERT_TRUE(v >= 0 && v < 16) << "bad hex digit " << c;
        if (high < 0)
            high = v;
        else {
            bytes.push_back(uint8_t(high << 4 | v));
            high = -1;
        }
    }
    // Storage is touched after the whole text has passed, so a bad or odd text writes nothing.
    ASSERT_LT(high, 0) << "odd number of hex digits";
    poke(address, bytes);
}

void BareMachine::poke32(addr_t address, uint32_t value) {
    uint8_t b[4];
    store_be32(b, value);
    poke(address, {b, b + 4});
}

void BareMachine::poke64(addr_t address, uint64_t value) {
    uint8_t b[8];
    store_be64(b, value);
    poke(address, {b, b + 8});
}

// The result has the full length even when a page is missing, with zeros from the gap on, so the
// fixed-width readers below can index it without a check.
std::vector<uint8_t> BareMachine::peek(addr_t address, uint32_t length) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; i++) {
        page_block *page = find_page(address + i);
        EXPECT_NE(page, nullptr) << "no page at " << std::hex << (address + i);
        if (!page) break;
        bytes[i] = page->data[(address + i) & PAGE_OFFSET_MASK];
    }
    return bytes;
}

uint8_t BareMachine::peek8(addr_t address) { return peek(address, 1)[0]; }
uint16_t BareMachine::peek16(addr_t address) { return load_be16(peek(address, 2).data()); }
uint32_t BareMachine::peek32(addr_t address) { return load_be32(peek(address, 4).data()); }
uint64_t BareMachine::peek64(addr_t address) { return load_be64(peek(address, 8).data()); }

void BareMachine::set_psw(addr_t address, uint32_t amode, unsigned key, uint32_t word0_bits) {
    cpu.psw.word0 = ((key & 15u) << 20) | word0_bits;
#if ARCH_LEVEL != 2
    cpu.psw.word0 |= PSW_BIT12;  // kept one internally below level 2
#endif
    cpu.psw.word1 = 0;
    cpu.psw.amode = amode;
    cpu.psw.address_mask = amode_address_mask(amode);
    // Uses the mask set just above: in 31-bit mode 0x80001000 becomes 0x1000.
    cpu.psw.address = address & cpu.psw.address_mask;
    // asc and cc are also kept unpacked: word0_bits of 0x6000 give asc 1 and cc 2.
    cpu.psw.asc = uint8_t((word0_bits >> 14) & 3);
    cpu.psw.cc = uint8_t((word0_bits >> 12) & 3);
}

void BareMachine::set_new_psw(int n, uint32_t word0, uint32_t word1, uint64_t address) {
#if ARCH_LEVEL == 2
    uint8_t psw[16];
    store_be32(psw, word0);
    store_be32(psw + 4, word1);
    store_be64(psw + 8, address);
#else
    // The 8-byte form: bit 12 one, the addressing-mode bit beside the address.
    uint8_t psw[8];
    store_be32(psw, (word0 & ~1u) | PSW_BIT12);
    // Word 1 gives its top bit and the address its low 31 bits: 0x80000000 with 0xF01 is stored as
    // 0x80000F01.
    store_be32(psw + 4, (word1 & 0x80000000) | uint32_t(address & 0x7FFFFFFF));
#endif
    store_low_core(new_psw_location(n), sizeof psw, psw);
}

uint64_t BareMachine::run(uint64_t budget) { return run_cpu_steps(budget); }

void BareMachine::run_in_block(addr_t stop_before) { run_cpu_block(stop_before); }

// Every page of storage, in address order.
static std::vector<page_block *> all_pages() {
    // The order matters to difference, which pairs the pages of two snapshots by position.
    std::vector<page_block *> pages;
#if ARCH_LEVEL == 2
    for (uint32_t s = 0; s < segment_table_entries; s++)
        for (uint32_t i = 0; i < segment_table[s].capacity; i++)
            if (segment_table[s].pages && segment_table[s].pages[i]) pages.push_back(segment_table[s].pages[i]);
#else
    for (uint32_t i = 0; i < page_table_capacity; i++)
        if (page_table[i]) pages.push_back(page_table[i]);
#endif
    return pages;
}

BareMachine::machine_snapshot BareMachine::snapshot() {
    // Filled by position, so the values must follow the member order of machine_snapshot.
    machine_snapshot state{cpu, run_ctl, cpu_trap.load(), alarm_expired, clock_saved_sequence(), {}, {}};
    // Nodes are copied by value, but their next pointers still refer to the live queue; restore
    // therefore takes just kind and parameter from them.
    for (const pending_interrupt *node = run_ctl.pending_head; node; node = node->next) state.pending.push_back(*node);
    for (page_block *page : all_pages())
        state.pages.push_back({page, page->address, {page->data, page->data + PAGE_SIZE}});
    return state;
}

void BareMachine::restore(const machine_snapshot &state) {
    set_interval_timer(0);
    while (pending_interrupt *node = dequeue_interrupt()) free_interrupt_node(node);
    for (const pending_interrupt &node : state.pending) queue_interrupt(node.kind, node.parameter);
    cpu = state.processor;
    // The saved run block points at nodes of the old queue, so the head and tail of the rebuilt
    // one are kept aside and put back after the copy.
    pending_interrupt *head = run_ctl.pending_head, *tail = run_ctl.pending_tail;
    run_ctl = state.run;
    run_ctl.pending_head = head;
    run_ctl.pending_tail = tail;
    // Written after the queue is rebuilt, so the saved trap word is the value that stands.
    cpu_trap = state.trap;
    chain_limit_follow_trap();
    alarm_expired = state.alarm;
    clock_restore_sequence(state.clock);
    // Bytes return to the same blocks, so no page of the snapshot may have been freed since. Pages
    // added later are left alone.
    for (const auto &page : state.pages) std::memcpy(page.block->data, page.bytes.data(), PAGE_SIZE);
    // Code decoded before the copy may no longer match the bytes now in storage.
    flush_decoded_code();
}

// The trap word, alarm and clock sequence are in a snapshot but are not compared.
std::string BareMachine::difference(const machine_snapshot &a, const machine_snapshot &b, uint32_t length) {
    const psw_state &p = a.processor.psw, &q = b.processor.psw;
    if (p.address != q.address || p.address_mask != q.address_mask || p.word0 != q.word0 || p.word1 != q.word1 ||
        p.amode != q.amode || p.cc != q.cc || p.asc != q.asc)
        return "PSW";
    if (p.current_address != q.current_address || p.ilc != q.ilc) return "current address or ilc";
    if (p.translation_exception_address != q.translation_exception_address ||
        p.exception_access_id != q.exception_access_id)
        return "fault record";
    if (std::memcmp(a.processor.instruction, b.processor.instruction, length)) return "instruction bytes";
    if (std::memcmp(a.processor.gr, b.processor.gr, sizeof a.processor.gr)) return "general registers";
    if (std::memcmp(a.processor.ar, b.processor.ar, sizeof a.processor.ar)) return "access registers";
    if (std::memcmp(a.processor.cr, b.processor.cr, sizeof a.processor.cr)) return "control registers";
    if (std::memcmp(a.processor.fpr, b.processor.fpr, sizeof a.processor.fpr) || a.processor.fpc != b.processor.fpc)
        return "floating-point registers";
    if (a.processor.clock_comparator != b.processor.clock_comparator) return "clock comparator";
    if (a.run.instructions != b.run.instructions || a.run.protected_instructions != b.run.protected_instructions)
        return "counters";
    if (a.run.run_state != b.run.run_state || a.run.ended_normally != b.run.ended_normally ||
        a.run.return_code != b.run.return_code)
        return "run state";
    // Compares how many are queued, not their kinds or parameters.
    if (a.pending.size() != b.pending.size()) return "queued interruptions";
    if (a.pages.size() != b.pages.size()) return "pages";
    // Equal sizes were checked above, so one index serves both lists. The text names the start of
    // the page in decimal: a change at 0x2004 reads "storage at 8192".
    for (size_t i = 0; i < a.pages.size(); i++)
        if (a.pages[i].address != b.pages[i].address || a.pages[i].bytes != b.pages[i].bytes)
            return "storage at " + std::to_string(uint64_t(a.pages[i].address));
    return "";
}

void BareMachine::run_with_hooks() { run_cpu(); }

// A return code of 0xF04 gives class 4; a run that merely used up its budget has not reached
// RUN_ENDED and gives -1.
int BareMachine::ended_by() {
    if (run_ctl.run_state != RUN_ENDED || (run_ctl.return_code & 0xFF0) != 0xF00) return -1;
    return int(run_ctl.return_code & 15);
}

// The code is in bytes 2 and 3 of the field and the length code in byte 1.
uint16_t BareMachine::program_code() { return peek16(LC_PROGRAM_ID + 2); }
uint8_t BareMachine::program_ilc() { return peek8(LC_PROGRAM_ID + 1); }
uint32_t BareMachine::old_psw_word0(int n) { return peek32(old_psw_location(n)); }
#if ARCH_LEVEL == 2
// The address is the second doubleword of the 16-byte PSW.
uint64_t BareMachine::old_psw_address(int n) { return peek64(old_psw_location(n) + 8); }
uint64_t BareMachine::translation_exception_id() { return peek64(LC_TRANSLATION_EXCEPTION_ID); }
#else
// The mask removes the addressing-mode bit: 0x80001004 reads as 0x1004.
uint64_t BareMachine::old_psw_address(int n) { return peek32(old_psw_location(n) + 4) & 0x7FFFFFFF; }
uint64_t BareMachine::translation_exception_id() { return peek32(LC_TRANSLATION_EXCEPTION_ID); }
#endif
