// PSW forms, program and external interruptions through low core, the wait state, and the queue
// of pending external interruptions.
#pragma once
#include <cstdint>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/exception_codes.h"

// Low-core locations (absolute addresses).
constexpr uint32_t LC_EXTERNAL_PARAMETER = 128;
constexpr uint32_t LC_EXTERNAL_CODE = 132;  // CPU address (2 bytes), code (2 bytes)
constexpr uint32_t LC_SVC_ID = 136;
constexpr uint32_t LC_PROGRAM_ID = 140;           // 0, ilc, code (2 bytes)
constexpr uint32_t LC_DATA_EXCEPTION_CODE = 144;  // DXC in byte 147
constexpr uint32_t LC_EXCEPTION_ACCESS_ID = 160;
#if ARCH_LEVEL == 2
constexpr uint32_t LC_TRANSLATION_EXCEPTION_ID = 168;  // 8 bytes
#else
constexpr uint32_t LC_TRANSLATION_EXCEPTION_ID = 144;  // 4 bytes
#endif
constexpr uint32_t LC_TRANSLATION_ID_WORD = 172;
constexpr uint32_t LC_FACILITY_LIST = 200;
constexpr uint32_t LC_OLD_PSW = 288;  // + 16n (level 2)
constexpr uint32_t LC_NEW_PSW = 416;  // + 16n (level 2)

// Low-core location of the old and new PSW of class n.
inline uint32_t old_psw_location(int n) {
#if ARCH_LEVEL == 2
    return LC_OLD_PSW + 16 * uint32_t(n);
#else
    static constexpr uint32_t where[6] = {8, 24, 32, 40, 48, 56};
    return where[n];
#endif
}
inline uint32_t new_psw_location(int n) {
#if ARCH_LEVEL == 2
    return LC_NEW_PSW + 16 * uint32_t(n);
#else
    static constexpr uint32_t where[6] = {0, 88, 96, 104, 112, 120};
    return where[n];
#endif
}

// Interruption classes n.
constexpr int PSW_CLASS_RESTART = 0;
constexpr int PSW_CLASS_EXTERNAL = 1;
constexpr int PSW_CLASS_SVC = 2;
constexpr int PSW_CLASS_PROGRAM = 3;
constexpr int PSW_CLASS_MACHINE_CHECK = 4;
constexpr int PSW_CLASS_IO = 5;

constexpr uint16_t EXT_CLOCK_COMPARATOR = 0x1004;
constexpr uint16_t EXT_SERVICE_SIGNAL = 0x2401;

// Everything a non-zero handler result leads to. Called by the run loops only.
void raise_program_interrupt(interpreter_exception_code code);
// Stores the program old PSW and the identification word, loads the program new PSW.
interpreter_exception_code take_program_interrupt(interpreter_exception_code code);
// Data-exception code for a code 65-96.
uint8_t dxc_for_code(interpreter_exception_code code);

void store_old_psw(int n);
// Loads the new PSW of class n; ends the emulator when it cannot be read or is not valid.
void load_new_psw(int n);

// Architected PSW forms in host buffers (big-endian). The loaders return 0 or 6 (with ilc 0);
// a loaded wait PSW enters wait_state.
interpreter_exception_code load_psw_short(const uint8_t psw[8]);
interpreter_exception_code load_psw(const uint8_t psw[16]);
void store_psw_short(uint8_t out[8]);
void store_psw(uint8_t out[16]);

// The wait state: a disabled wait is a hard wait that ends the run; an enabled wait returns at
// once unless in batch mode, where it waits and presents interruptions itself.
void wait_state();

void store_translation_id_word(uint32_t value);

// Turns the soft-float exception flags of the last BFP operation into a code or FPC flags.
// Flags: 1 inexact, 2 divide by zero, 4 underflow, 8 overflow, 16 invalid, 32 incremented.
interpreter_exception_code ieee_exception_code(uint32_t flags);

// The pending-interruption queue (oldest first). Only the run loop's thread changes it: the
// SIGALRM handler merely sets a flag that take_signal_flags turns into a record.
void queue_interrupt(uint32_t kind, uint32_t parameter);
pending_interrupt *dequeue_interrupt();
void remove_queued_interrupts(uint32_t kind);
pending_interrupt *alloc_interrupt_node();
void free_interrupt_node(pending_interrupt *node);
// Presents the oldest queued interruption (queue not empty, external mask on).
void handle_interrupt();

// The run loops' slow path between instructions: turns signal flags into queue records and
// presents one queued interruption when the external mask allows. Keeps TRAP_PENDING set while
// work remains.
void service_attention();
