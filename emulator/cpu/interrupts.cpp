// PSW forms, program and external interruptions through low core, the wait state and the queue
// of pending external interruptions.
#include "emulator/cpu/interrupts.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "emulator/cpu/clock.h"
#include "emulator/cpu/messages.h"
#include "emulator/cpu/storage.h"
#include "emulator/cpu/upcalls.h"
#include "runtime/big_endian.h"
#include "runtime/mem.h"

// ---- PSW forms.

void store_psw(uint8_t out[16]) {
    // The condition code and addressing mode live in their own fields while instructions run, so
    // they are folded into word0 and word1 here, in the live PSW as well as in the output. With cc
    // 2, for instance, X'2000' goes into word0.
    psw_state &psw = cpu.psw;
    psw.word0 = (psw.word0 & ~(PSW_CC_MASK | 1u)) | (uint32_t(psw.cc & 3) << 12) | (psw.amode & 1);
    psw.word1 = (psw.word1 & 0x7FFFFFFF) | (psw.amode & 0x80000000);
    store_be32(out, psw.word0);
    store_be32(out + 4, psw.word1);
    store_be64(out + 8, uint64_t(psw.address));
}

// The eight-byte form has room for a 31-bit address only, so higher address bits are dropped. Bit
// 12 is set in the output alone and word0 keeps its internal form.
void store_psw_short(uint8_t out[8]) {
    psw_state &psw = cpu.psw;
    psw.word0 = (psw.word0 & ~(PSW_CC_MASK | 1u)) | (uint32_t(psw.cc & 3) << 12) | (psw.amode & 1);
    psw.word1 = (psw.word1 & 0x7FFFFFFF) | (psw.amode & 0x80000000);
    store_be32(out, psw.word0 | PSW_BIT12);
    store_be32(out + 4, uint32_t(psw.address & 0x7FFFFFFF) | (psw.amode & 0x80000000));
}

// The working copies that follow from word0.
static void unpack_word0() {
    // store_psw folds back cc but takes the address-space bits from word0 as they stand, so a
    // change to asc alone would not reach a stored PSW.
    cpu.psw.cc = uint8_t((cpu.psw.word0 >> 12) & 3);
    cpu.psw.asc = uint8_t((cpu.psw.word0 >> 14) & 3);
}

// The fields of cpu.psw are replaced before the validity test, so after EXC_SPECIFICATION the
// rejected PSW is already in place, with the former address_mask.
interpreter_exception_code load_psw_short(const uint8_t in[8]) {
    psw_state &psw = cpu.psw;
    uint32_t w0 = load_be32(in);
    uint32_t w1 = load_be32(in + 4);
#if ARCH_LEVEL == 2
    // After the flip, a PSW that arrived with bit 12 zero has it one, and the mask below rejects
    // it.
    w0 ^= PSW_BIT12;  // bit 12 is kept zero internally
    bool valid = !(w0 & 0xB80800FE);
#else
    bool valid = (w0 & 0xB80800FF) == PSW_BIT12;  // bit 12 is kept one internally
#endif
    psw.word0 = w0;
    psw.address = w1 & 0x7FFFFFFF;
    psw.word1 = 0;
    psw.amode = (w1 & 0x80000000) | (w0 & 1);
    psw.word0 &= ~1u;
    unpack_word0();
    // Rejects the 64-bit mode bit without the 31-bit one, and in 24-bit mode an address above
    // X'FFFFFF', such as X'01000000'.
    valid = valid && !((psw.amode & 1) && !(psw.amode & 0x80000000)) && !(psw.amode == 0 && (psw.address & 0x7F000000));
    if (!valid) {
        psw.ilc = 0;
        return EXC_SPECIFICATION;
    }
    psw.address_mask = amode_address_mask(psw.amode);
    psw.address &= psw.address_mask;
    // wait_state can take an external interruption and load another PSW, so on return cpu.psw need
    // not be the one passed in.
    if (psw.word0 & PSW_WAIT) wait_state();
    return 0;
}

interpreter_exception_code load_psw(const uint8_t in[16]) {
    psw_state &psw = cpu.psw;
    uint32_t w0 = load_be32(in);
    uint32_t w1 = load_be32(in + 4);
    psw.word0 = w0 & ~1u;
    psw.word1 = w1;
    psw.amode = (w1 & 0x80000000) | (w0 & 1);
    psw.address = addr_t(load_be64(in + 8));
    unpack_word0();
    // The range checks use the full 64-bit value, not the addr_t copy, so that no address bit
    // escapes them. A PSW that passes has an address that fits its mode and needs no masking.
    uint64_t address = load_be64(in + 8);
    bool valid = !(w0 & 0xB80800FE) && !(w1 & 0x7FFFFFFF) && !((psw.amode & 1) && !(psw.amode & 0x80000000)) &&
                 !(!(psw.amode & 1) && address > 0x7FFFFFFF) && !(psw.amode == 0 && (address & 0x7F000000));
    if (!valid) {
        psw.ilc = 0;
        return EXC_SPECIFICATION;
    }
    psw.address_mask = amode_address_mask(psw.amode);
    if (psw.word0 & PSW_WAIT) wait_state();
    return 0;
}

// Must run before load_new_psw, which overwrites the cpu.psw that is saved here.
void store_old_psw(int n) {
#if ARCH_LEVEL == 2
    uint8_t psw[16];
    store_psw(psw);
#else
    uint8_t psw[8];
    store_psw_short(psw);
#endif
    store_low_core(old_psw_location(n), sizeof psw, psw);
}

void load_new_psw(int n) {
    const uint32_t where = new_psw_location(n);
#if ARCH_LEVEL == 2
    uint8_t psw[16] = {};
    interpreter_exception_code code = fetch_real(where, 16, psw);
    if (code == 0) code = load_psw(psw);
#else
    uint8_t psw[8] = {};
    interpreter_exception_code code = fetch_real(where, 8, psw);
    if (code == 0) code = load_psw_short(psw);
#endif
    if (code != 0) {
        // A specification code means the PSW was fetched but rejected, so its bytes are kept for
        // the message. After any other code the fetch itself failed, and zeros are shown.
        if (code != EXC_SPECIFICATION) std::fill(psw, psw + sizeof psw, 0);
        char text[96];
#if ARCH_LEVEL == 2
        std::snprintf(text, sizeof text, "Program check %.4X loading new PSW %.16" PRIX64 " %.16" PRIX64 " from %.8X!",
                      unsigned(code), load_be64(psw), load_be64(psw + 8), where);
#else
        std::snprintf(text, sizeof text, "Program check %.4X loading new PSW %.8X %.8X from %.8X!", unsigned(code),
                      load_be32(psw), load_be32(psw + 4), where);
#endif
        // Fatal because an invalid program new PSW would only cause another program interruption
        // through the same location, without end.
        fatal_error(text);
    }
}

void store_translation_id_word(uint32_t value) {
    uint8_t bytes[4];
    store_be32(bytes, value);
    store_low_core(LC_TRANSLATION_ID_WORD, 4, bytes);
}

// ---- Program interruptions.

uint8_t dxc_for_code(interpreter_exception_code code) {
    // Indexed by distance from EXC_DATA_GENERAL, so the entries must stay in the order of the
    // codes up to EXC_DATA_IEEE_INVALID.
    static const uint8_t dxc[] = {0x00, 0x01, 0x02, 0x00, 0x08, 0x0C, 0x10, 0x18, 0x1C, 0x20, 0x28, 0x2C, 0x40, 0x80};
    if (code >= EXC_DATA_GENERAL && code <= EXC_DATA_IEEE_INVALID) return dxc[code - EXC_DATA_GENERAL];
    return 0x00;
}

// Low bits of the translation-exception identification for the fault's ALET in access-register mode.
static uint64_t alet_bits(bool any_other_adds_one) {
    // Outside access-register mode, or for access register 0, nothing is added. ALET 2 gives 3 for
    // either caller, while ALET 5 gives 1 for a page translation and 0 for a protection exception.
    uint8_t id = cpu.psw.exception_access_id;
    if (cpu.psw.asc != 1 || id == 0) return 0;
    uint32_t alet = cpu.ar[id & 15];
    if (alet == 1) return 2;
    if (alet == 2) return 3;
    return any_other_adds_one ? 1 : 0;
}

static void store_translation_exception(uint64_t value) {
#if ARCH_LEVEL == 2
    uint8_t bytes[8];
    store_be64(bytes, value);
#else
    uint8_t bytes[4];
    store_be32(bytes, uint32_t(value));
#endif
    store_low_core(LC_TRANSLATION_EXCEPTION_ID, sizeof bytes, bytes);
    store_low_core(LC_EXCEPTION_ACCESS_ID, 1, &cpu.psw.exception_access_id);
}

// Codes after which the PSW points back at the instruction (17 also when it became 16 or 56-59).
static bool nullifying(interpreter_exception_code code) {
    switch (code) {
    case EXC_PAGE_TRANSLATION:
    case EXC_ASX_TRANSLATION:
    case EXC_LX_TRANSLATION:
    case EXC_EX_TRANSLATION:
    case EXC_ALET_SPECIFICATION:
    case EXC_ALEN_TRANSLATION:
    case EXC_STACK_FULL:
    case EXC_STACK_EMPTY:
    case EXC_STACK_SPECIFICATION:
    case EXC_STACK_TYPE:
    case EXC_STACK_OPERATION: return true;
    default: return false;
    }
}

// Turns an internal code into a guest interruption: the identification words go to low core first,
// then the PSW is backed up if needed and swapped. Negative codes and those from EXC_UNHANDLED up
// end the run without one.
void raise_program_interrupt(interpreter_exception_code code) {
    if (code < 0) {
        run_ctl.run_state = RUN_ENDED;
        return;
    }
    if (code >= EXC_UNHANDLED) {
        char text[64];
        std::snprintf(text, sizeof text, "Unhandled interpreter exception code (%d)", int(code));
        dbg_output_line(1, text);
        format_psw(1);
        run_ctl.run_state = RUN_ENDED;
        return;
    }
    // Settled before the branches below, because translation_exception_code can replace the code
    // with one that nullifying does not list.
    const bool nullify = nullifying(code);
    if (code == EXC_PROTECTION) {
        // A fault at X'12345678' is stored as X'12345004', or as X'12345006' when the access
        // register holds ALET 1.
        uint64_t t = (uint64_t(cpu.psw.translation_exception_address) & ~uint64_t(0xFFF)) | 4;
        t |= alet_bits(false);
        store_translation_exception(t);
    } else if (code == EXC_PAGE_TRANSLATION) {
        uint64_t t = uint64_t(cpu.psw.translation_exception_address) & ~uint64_t(0xFFF);
        code = translation_exception_code(addr_t(t));
        t += alet_bits(true);
        store_translation_exception(t);
    } else if (code == EXC_ALET_SPECIFICATION || code == EXC_ALEN_TRANSLATION) {
        store_low_core(LC_EXCEPTION_ACCESS_ID, 1, &cpu.psw.exception_access_id);
    } else if (code >= EXC_DATA_GENERAL) {
        // The guest sees a single data exception, and the DXC tells the cases apart. It must be
        // derived before code is overwritten. Low core receives it in every case, the FPC only
        // when the CR0 bit is on.
        uint8_t dxc = dxc_for_code(code);
        if (cpu.cr[0] & CR0_AFP_REGISTERS) cpu.fpc = (cpu.fpc & ~0x0000FF00u) | (uint32_t(dxc) << 8);
        uint8_t word[4] = {0, 0, 0, dxc};
        store_low_core(LC_DATA_EXCEPTION_CODE, 4, word);
        code = EXC_DATA;
    }
    // The address is already past the instruction: X'1006' with length 6 goes back to X'1000'. The
    // mask makes a step below zero wrap within the addressing mode.
    if (nullify) cpu.psw.address = (cpu.psw.address - cpu.psw.ilc) & cpu.psw.address_mask;
    // Its result is the new PSW's load, which ends the emulator when it fails.
    (void)take_program_interrupt(code);
}

interpreter_exception_code take_program_interrupt(interpreter_exception_code code) {
    store_old_psw(PSW_CLASS_PROGRAM);
    // Code X'11' after a four-byte instruction is stored as 00 04 00 11.
    uint8_t id[4] = {0, cpu.psw.ilc, uint8_t(code >> 8), uint8_t(code)};
    store_low_core(LC_PROGRAM_ID, 4, id);
    load_new_psw(PSW_CLASS_PROGRAM);
    return 0;
}

// ---- IEEE exception flags.

interpreter_exception_code ieee_exception_code(uint32_t e) {
    // Each condition has a mask bit in the top byte of the FPC and a flag bit eight places lower,
    // such as X'40000000' and X'00400000' for division. With the mask on, the trap code is
    // returned and the flag is left alone; with it off, the flag is set and the result is 0.
    uint32_t &fpc = cpu.fpc;
    const bool inexact = e & 1, incremented = e & 32;
    if (e & 2) {
        if (fpc & 0x40000000) return EXC_DATA_IEEE_DIVIDE;
        fpc |= 0x00400000;
        return 0;
    }
    if (e & 16) {
        if (fpc & 0x80000000) return EXC_DATA_IEEE_INVALID;
        fpc |= 0x00800000;
        return 0;
    }
    // Needed because the last step takes whatever reaches it as inexact.
    if (e == 0) return 0;
    if (e & 8) {
        // For example, e = 41 (overflow, inexact, incremented) gives the INCR code, 9 the TRUNC
        // code and 8 the EXACT code.
        if (fpc & 0x20000000)
            return inexact ? (incremented ? EXC_DATA_IEEE_OVERFLOW_INCR : EXC_DATA_IEEE_OVERFLOW_TRUNC)
                           : EXC_DATA_IEEE_OVERFLOW_EXACT;
        fpc |= 0x00200000;
        return 0;
    }
    if (e & 4) {
        if (fpc & 0x10000000)
            return inexact ? (incremented ? EXC_DATA_IEEE_UNDERFLOW_INCR : EXC_DATA_IEEE_UNDERFLOW_TRUNC)
                           : EXC_DATA_IEEE_UNDERFLOW_EXACT;
        fpc |= 0x00100000;
        return 0;
    }
    if (fpc & 0x08000000) return incremented ? EXC_DATA_IEEE_INEXACT_INCR : EXC_DATA_IEEE_INEXACT_TRUNC;
    fpc |= 0x00080000;
    return 0;
}

// ---- The queue of pending external interruptions. Changed only outside signal handlers.

static pending_interrupt *interrupt_pool;

// Reuses a freed node before asking for memory. The reset keeps the old pool link of a recycled
// node out of the queue.
pending_interrupt *alloc_interrupt_node() {
    pending_interrupt *node = interrupt_pool;
    if (node)
        interrupt_pool = node->next;
    else
        node = static_cast<pending_interrupt *>(pvMemAlloc(sizeof(pending_interrupt)));
    *node = pending_interrupt{};
    return node;
}

// The node must be off the queue already, since its link is overwritten. Nodes stay in the pool
// for reuse and are not given back to the allocator.
void free_interrupt_node(pending_interrupt *node) {
    node->next = interrupt_pool;
    interrupt_pool = node;
}

void queue_interrupt(uint32_t kind, uint32_t parameter) {
    pending_interrupt *node = alloc_interrupt_node();
    node->kind = kind;
    node->parameter = parameter;
    // The tail is null exactly when the queue is empty; the functions that unlink nodes must keep
    // it so, or an append would go through a stale node.
    if (run_ctl.pending_tail)
        run_ctl.pending_tail->next = node;
    else
        run_ctl.pending_head = node;
    run_ctl.pending_tail = node;
    trap_set(TRAP_PENDING);
}

// The caller owns the returned node and hands it to free_interrupt_node when done.
pending_interrupt *dequeue_interrupt() {
    pending_interrupt *node = run_ctl.pending_head;
    if (!node) return nullptr;
    run_ctl.pending_head = node->next;
    if (!run_ctl.pending_head) run_ctl.pending_tail = nullptr;
    node->next = nullptr;
    return node;
}

void remove_queued_interrupts(uint32_t kind) {
    // Walking the links rather than the nodes lets the head be removed like any other node. The
    // tail is rebuilt from the survivors: removing kind A from A, B, A leaves B as head and tail.
    pending_interrupt **at = &run_ctl.pending_head;
    run_ctl.pending_tail = nullptr;
    while (*at) {
        if ((*at)->kind == kind) {
            pending_interrupt *node = *at;
            *at = node->next;
            free_interrupt_node(node);
        } else {
            run_ctl.pending_tail = *at;
            at = &(*at)->next;
        }
    }
}

void handle_interrupt() {
    pending_interrupt *node = dequeue_interrupt();
    if (!node)
        fatal_error("Internal problem in interrupt management - handle_interrupt called with no interrupts pending");
    uint8_t code[4] = {0, 0, 0, 0};
    if (node->kind == PENDING_CLOCK_COMPARATOR) {
        store_be16(code + 2, EXT_CLOCK_COMPARATOR);
    } else if (node->kind == PENDING_SERVICE_SIGNAL) {
        uint8_t parameter[4];
        // The parameter keeps the byte order in which it was queued.
        std::memcpy(parameter, &node->parameter, 4);
        store_low_core(LC_EXTERNAL_PARAMETER, 4, parameter);
        store_be16(code + 2, EXT_SERVICE_SIGNAL);
    } else {
        fatal_error("Internal problem in interrupt management - Unknown interrupt kind");
    }
    store_low_core(LC_EXTERNAL_CODE, 4, code);
    // Released before the PSW swap, because loading the new PSW can enter wait_state and take
    // further interruptions before it returns.
    free_interrupt_node(node);
    store_old_psw(PSW_CLASS_EXTERNAL);
    load_new_psw(PSW_CLASS_EXTERNAL);
}

void service_attention() {
    // Cleared before the sources are examined, so a trap set from here on survives until the next
    // call.
    trap_clear(TRAP_PENDING);
    if (alarm_expired) {
        alarm_expired = 0;
        queue_interrupt(PENDING_CLOCK_COMPARATOR, 0);
    }
    if (run_ctl.pending_head) {
        // Set again even when external interruptions are masked, so the queue is looked at again
        // later. At most one is delivered directly per call.
        trap_set(TRAP_PENDING);
        if (cpu.psw.word0 & PSW_EXTERNAL_MASK) handle_interrupt();
    }
}

// ---- The wait state.

void wait_state() {
    // The test reads cpu.psw afresh each time, since handle_interrupt replaces it; a new PSW
    // without the wait bit ends the loop.
    while (cpu.psw.word0 & PSW_WAIT) {
        // With external interruptions masked, nothing in this loop could end the wait.
        if (!(cpu.psw.word0 & PSW_EXTERNAL_MASK)) {
            report_hard_wait();
            return;
        }
        // Outside batch mode the wait is not served here, and the wait bit is still on at return.
        if (!run_ctl.batch) return;
        if (alarm_expired) {
            alarm_expired = 0;
            queue_interrupt(PENDING_CLOCK_COMPARATOR, 0);
        }
        // With the interrupted flag on, the signal wait comes first even if an interruption is
        // queued.
        if (run_ctl.interrupted || !run_ctl.pending_head)
            wait_for_signal();
        else
            handle_interrupt();
        if (run_ctl.run_state >= RUN_ENDED) return;
    }
}
