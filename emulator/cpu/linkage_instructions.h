// Handlers of the linkage-stack, program-call and 01-group instructions, and the addressing-mode
// and address-space-control changes that they make to the PSW.
#pragma once
#include <cstdint>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/exception_codes.h"

interpreter_exception_code op_bakr();
interpreter_exception_code op_pc();
interpreter_exception_code op_pt();
interpreter_exception_code op_ereg();
interpreter_exception_code op_eregg();
interpreter_exception_code op_esta();
interpreter_exception_code op_msta();
interpreter_exception_code op_01_group();  // PR, UPT, TAM, SAM24, SAM31, SAM64

// The state changes of PROGRAM CALL from a 32-byte entry-table entry (after the checks):
// the basic form, and the stacking form, which first pushes a program-call state entry.
void pc_basic(const uint8_t *entry_table_entry);
interpreter_exception_code pc_stacking(const uint8_t *entry_table_entry, uint32_t pc_number);

// Sets the addressing mode (AMODE_24, AMODE_31, AMODE_64) and its address mask; the instruction
// address is left for the caller to set.
inline void set_addressing_mode(uint32_t amode) {
    cpu.psw.amode = amode;
    cpu.psw.address_mask = amode_address_mask(amode);
}

// Sets the address-space control (0 primary, 1 access-register mode, 2 secondary, 3 home) in
// the working copy and in PSW bits 16-17.
inline void set_address_space_control(uint8_t asc) {
    cpu.psw.asc = asc;
    cpu.psw.word0 = (cpu.psw.word0 & ~PSW_ASC_MASK) | uint32_t(asc) << 14;
}
