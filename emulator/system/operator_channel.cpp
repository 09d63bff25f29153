// SIGNAL PROCESSOR order 7: the nucleus fetches and frees the operator commands that the
// debugger queued with a service-signal interruption.
#include "emulator/system/operator_channel.h"

#include "emulator/cpu/decode.h"
#include "emulator/cpu/instruction_table.h"
#include "emulator/cpu/register_access.h"
#include "emulator/cpu/storage.h"
#include "emulator/debugger/operator_commands.h"
#include "emulator/system/system_instructions.h"
#include "runtime/codepage.h"

#include <cstring>

// Gives the nucleus access to the queued operator commands through SIGP. op_sigp checks the state
// and the order, reads the code word and passes the words behind it here: request, slot and, for
// request 4, a target address. Request 2 frees the slot, 3 returns the text length and 4 also
// copies the text in EBCDIC. The result becomes the condition code: 1 when served, 2 for an empty
// slot, 0 otherwise.
uint8_t get_string_slot(addr_t list, unsigned r1, unsigned ar) {
    uint32_t request, slot, target = 0;
    if (fetch_fullword(list, ar, &request) || fetch_fullword(list + 4, ar, &slot)) return 0;
    if (request == 4 && fetch_fullword(list + 8, ar, &target)) return 0;
    if (request < 2 || request > 4) return 0;
    if (slot > 511) return 0;  // not a slot of the ring: ignored
    if (request == 2) {
        free_operator_command(slot);
        return 1;
    }
    const char *text = get_operator_command(slot);
    if (!text) return 2;
    uint32_t length = uint32_t(std::strlen(text));
    while (length > 0 && (uint8_t(text[length - 1]) <= 0x20 || uint8_t(text[length - 1]) >= 0x80)) length--;
    // The register is set before the copy, so it holds the trimmed length even if a later store
    // fails and leaves part of the text.
    set_low_word(r1, length);
    if (request == 3 || length == 0) return 1;
    for (uint32_t i = 0; i < length; i++)
        if (store_byte(addr_t(target) + i, ar, abCpAsciiToEbcdic[uint8_t(text[i])])) return 0;
    return 1;
}

interpreter_exception_code op_sigp(const decoded_instruction &d) {
    if (problem_state()) return EXC_PRIVILEGED_OPERATION;
    rs_fields f = rs_operands(d);
    if ((cpu.gr[f.r3] & 0xFFFF) != 0 || (f.address & 0xFF) != 7) return EXC_OPERATION;
    // The list address comes from the odd register of the pair: r1 of 2 or 3 both mean register 3.
    addr_t list = addr_t(uint32_t(cpu.gr[f.r1 | 1]));
    uint32_t code;
    // An unreadable code word gives condition code 0, not a program interruption.
    if (fetch_fullword(list, f.b2, &code)) {
        cpu.psw.cc = 0;
        return EXC_NONE;
    }
    cpu.psw.cc = code == 17 ? get_string_slot(list + 4, f.r1, f.b2) : 0;
    return EXC_NONE;
}

static const instruction_row rows[] = {
    {0xAE, "SIGP", LEVELS_ALL, {FMT_RS, op_sigp}, ENDS_BLOCK},
};
// extern is needed because a const object at namespace scope would otherwise be local to this
// source.
extern const instruction_group sigp_instructions{rows};
