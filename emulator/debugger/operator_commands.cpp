// The operator-command ring: 512 slots filled in turn by command-less aliases; a slot stays taken
// until the nucleus frees it.
#include "emulator/debugger/operator_commands.h"

#include <cstring>
#include <optional>

#include "emulator/cpu/cpu_state.h"
#include "emulator/cpu/interrupts.h"

namespace {

std::optional<std::string> ring[OPERATOR_COMMAND_SLOTS];
uint32_t next_slot;

}  // namespace

const char *get_operator_command(uint32_t slot) {
    if (slot >= OPERATOR_COMMAND_SLOTS || !ring[slot]) return nullptr;
    return ring[slot]->c_str();
}

void free_operator_command(uint32_t slot) {
    if (slot < OPERATOR_COMMAND_SLOTS) ring[slot].reset();
}

bool queue_operator_command(const std::string &text, uint32_t alias_number) {
    if (ring[next_slot]) return false;
    const uint32_t slot = next_slot;
    ring[slot] = text;
    next_slot = (next_slot + 1) % OPERATOR_COMMAND_SLOTS;
    // The parameter as the emulated program finds it in storage: slot, then alias number.
    const uint8_t bytes[4] = {uint8_t(slot >> 8), uint8_t(slot), uint8_t(alias_number >> 8), uint8_t(alias_number)};
    uint32_t parameter;
    std::memcpy(&parameter, bytes, 4);
    queue_interrupt(PENDING_SERVICE_SIGNAL, parameter);
    return true;
}
