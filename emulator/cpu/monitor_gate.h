// The supervisor-entry gate of MONITOR CALL: class 14 with this value in bits 32-63 of general
// register 0 enters the supervisor (the nucleus uses the same value).
#pragma once

#include <cstdint>

constexpr uint32_t MONITOR_GATE_CLASS = 14;
constexpr uint32_t MONITOR_GATE_VALUE = 0xE9C5D4C7;  // "ZEMG" in EBCDIC
