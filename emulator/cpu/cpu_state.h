// The emulated processor: registers, the PSW record and the run block, held in two globals.
// Handlers read and write `cpu`; the run loops, services and the debugger read `run_ctl`.
#pragma once
#include <atomic>
#include <csignal>
#include <cstdint>

#include "emulator/cpu/arch.h"

// PSW record. `cc` and `asc` are the working copies: handlers set `cc` only; the condition code
// is folded into word0 when the PSW is stored (interrupts.h).
struct psw_state {
    addr_t address;                        // next instruction (advanced before the handler runs)
    addr_t address_mask;                   // 0x00FFFFFF, 0x7FFFFFFF or all ones
    addr_t current_address;                // instruction being executed
    addr_t translation_exception_address;  // last storage fault
    uint32_t word0;                        // PSW bits 0-31 (bit 0 = 0x80000000)
    uint32_t amode;                        // 0, 0x80000000 (31-bit), 0x80000001 (64-bit)
    uint32_t word1;                        // PSW bits 32-63
    uint8_t cc;                            // condition code 0-3
    uint8_t asc;                           // 0 primary, 1 access-register, 2 secondary, 3 home
    uint8_t ilc;                           // current instruction length; 0 after a fetch failure
    uint8_t exception_access_id;           // access register of the last storage fault
};

// Bits of psw_state::word0.
constexpr uint32_t PSW_EXTERNAL_MASK = 0x01000000;
constexpr uint32_t PSW_KEY_MASK = 0x00F00000;
constexpr uint32_t PSW_USER_KEY = 0x00800000;  // key 8 or more: refused access to system pages
constexpr uint32_t PSW_BIT12 = 0x00080000;
constexpr uint32_t PSW_WAIT = 0x00020000;
constexpr uint32_t PSW_PROBLEM_STATE = 0x00010000;
constexpr uint32_t PSW_ASC_MASK = 0x0000C000;
constexpr uint32_t PSW_CC_MASK = 0x00003000;
constexpr uint32_t PSW_PROGRAM_MASK = 0x00000F00;
constexpr uint32_t PSW_FIXED_OVERFLOW_MASK = 0x00000800;
constexpr uint32_t PSW_DECIMAL_OVERFLOW_MASK = 0x00000400;
constexpr uint32_t PSW_EXPONENT_UNDERFLOW_MASK = 0x00000200;
constexpr uint32_t PSW_SIGNIFICANCE_MASK = 0x00000100;

constexpr uint32_t AMODE_24 = 0;
constexpr uint32_t AMODE_31 = 0x80000000;
constexpr uint32_t AMODE_64 = 0x80000001;

// Control-register 0 bits tested by the core (masks in the low word).
constexpr reg_t CR0_LOW_ADDRESS_PROTECTION = 0x10000000;  // bit 35 (bit 3 at levels 1/0)
constexpr reg_t CR0_EXTRACTION_AUTHORITY = 0x08000000;    // bit 36 (bit 4 at levels 1/0)
constexpr reg_t CR0_AFP_REGISTERS = 0x00040000;           // bit 45 (bit 13 at levels 1/0)

struct cpu_state {
    uint32_t fpc;               // floating-point control register, host order
    uint64_t clock_comparator;  // last SCKC value (host order; STCKC stores it big-endian)
    uint8_t instruction[8];     // current instruction bytes (6 used), big-endian as fetched
    reg_t cr[16];               // control registers
    uint32_t ar[16];            // access registers (ALETs)
    uint8_t fpr[16][8];         // floating-point registers, big-endian images
    psw_state psw;
    reg_t no_register;  // always 0: what a base or index field of 0 adds (decode.h)
    reg_t gr[16];       // general registers, host order
};

// Run states. The loops end at RUN_ENDED or more.
constexpr int RUN_RUNNING = 0;
constexpr int RUN_STEP = 1;
constexpr int RUN_ENDED = 2;
constexpr int RUN_QUIT = 3;  // QUIT, or the interrupt key in batch mode

// One entry of the instruction-history ring.
struct itrace_entry {
    addr_t address;       // the instruction
    addr_t next_address;  // PSW address after its handler returned
    uint16_t length;
    uint8_t bytes[6];
};

// A queued external interruption.
struct pending_interrupt {
    pending_interrupt *next;
    uint32_t kind;       // PENDING_CLOCK_COMPARATOR or PENDING_SERVICE_SIGNAL
    uint32_t parameter;  // service-signal parameter, in storage byte order
};
constexpr uint32_t PENDING_CLOCK_COMPARATOR = 1;
constexpr uint32_t PENDING_SERVICE_SIGNAL = 2;

// The run block. Fields written by signal handlers are volatile sig_atomic_t.
struct run_control {
    uint64_t startup_instructions;    // before the program proper started
    uint64_t instructions;            // outside debug-protected pages
    uint64_t protected_instructions;  // in debug-protected (system) pages
    volatile sig_atomic_t run_state;  // RUN_RUNNING .. RUN_QUIT
    uint32_t ended_normally;
    uint32_t return_code;
    volatile sig_atomic_t stop_request;  // enter the debugger at the next stop
    uint32_t trace;
    uint32_t batch;
    uint32_t system_debug;
    uint32_t stop_at_program;
    uint32_t trace_at_program;
    int32_t itrace_on, itrace_size, itrace_next, itrace_count;
    uint32_t storage_trace;
    volatile sig_atomic_t interrupted;  // set by the interrupt-key handler
    uint32_t program_dir_length;
    const char *program_path;
    const char *banner_format;
    const char *product_title;
    itrace_entry *itrace_ring;
    pending_interrupt *pending_head;
    pending_interrupt *pending_tail;
};

extern cpu_state cpu;
extern run_control run_ctl;

// The general registers through a constant pointer: the compiler addresses register r as one
// displacement plus r times 8, where through cpu.gr it first adds the member's offset to r.
inline constexpr reg_t *general_registers = cpu.gr;

// The trap word: a bit for everything that the run loop must look at between instructions, so
// that blocks of decoded code test one word at each block end and nothing else. The hook bits
// follow from the debugger's state (debug_hooks_changed); the interrupt key and the pending
// interruptions are set by the signal handlers and queue_interrupt, and cleared by the loop as it
// serves them. Changed only by atomic bit operations (the handlers run on the loop's thread).
enum : uint32_t {
    TRAP_INTERRUPT_KEY = 0x01,  // SIGINT: run_ctl.interrupted
    TRAP_PENDING = 0x02,        // a queued interruption or a timer that expired: service_attention
    TRAP_SINGLE_STEP = 0x04,    // run_state RUN_STEP
    TRAP_TRACING = 0x08,        // instruction trace
    TRAP_WATCH = 0x10,          // watch points: every instruction runs on its own
    TRAP_BREAK = 0x20,          // break points: the pages that hold one run instruction by instruction
    TRAP_HISTORY = 0x40,        // the instruction-history ring records
    TRAP_BLOCK_END = 0x80,      // leave the blocks at their next end (run_cpu_block)
};
extern std::atomic<uint32_t> cpu_trap;
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the signal handlers set the trap word");

// The bound of a chain of decoded instructions (decode.h): a chain follows a taken branch only
// while it has run fewer instructions than this. CHAIN_BRANCHES_MAX while the trap word holds
// nothing that ends chains (everything but break points and the history ring, which the loop
// tests when it enters a page), 0 otherwise, so that a chain tests one word at a taken branch.
// Set with the trap word: trap_set and trap_clear keep the two in step (a signal handler may
// come between any two of their steps: the bound is 0 whenever the word holds such a bit).
constexpr uint32_t CHAIN_BRANCHES_MAX = 4096;
constexpr uint32_t TRAP_ENDS_CHAINS = ~uint32_t(TRAP_BREAK | TRAP_HISTORY);
extern std::atomic<uint32_t> chain_branch_limit;

inline void chain_limit_follow_trap() {
    chain_branch_limit.store(CHAIN_BRANCHES_MAX, std::memory_order_relaxed);
    if (cpu_trap.load(std::memory_order_relaxed) & TRAP_ENDS_CHAINS)
        chain_branch_limit.store(0, std::memory_order_relaxed);
}
inline void trap_set(uint32_t bits) {
    cpu_trap.fetch_or(bits);
    if (bits & TRAP_ENDS_CHAINS) chain_branch_limit.store(0, std::memory_order_relaxed);
}
inline void trap_clear(uint32_t bits) {
    cpu_trap.fetch_and(~bits);
    chain_limit_follow_trap();
}

// Addressing-mode mask for an amode value.
inline addr_t amode_address_mask(uint32_t amode) {
    if (amode & 1) return addr_t(~addr_t(0));
    return (amode & 0x80000000) ? addr_t(0x7FFFFFFF) : addr_t(0x00FFFFFF);
}
