// Architecture level of this build and the types whose width follows from it.
// ARCH_LEVEL is a compile definition: 2 (zem2, z/Architecture), 1 (zem1, ESA/390) or 0 (zem0).
#pragma once
#include <cstdint>

#ifndef ARCH_LEVEL
#error "ARCH_LEVEL must be defined (2, 1 or 0)"
#endif

#if ARCH_LEVEL == 2
using reg_t = uint64_t;  // general and control register
using sreg_t = int64_t;
using addr_t = uint64_t;  // emulated address
#elif ARCH_LEVEL == 1 || ARCH_LEVEL == 0
using reg_t = uint32_t;
using sreg_t = int32_t;
using addr_t = uint32_t;
#else
#error "ARCH_LEVEL must be 2, 1 or 0"
#endif

// Level bits of an instruction row: the builds in which the instruction exists.
constexpr uint8_t LEVEL_0 = 0x01;
constexpr uint8_t LEVEL_1 = 0x02;
constexpr uint8_t LEVEL_2 = 0x04;
constexpr uint8_t LEVELS_ALL = LEVEL_0 | LEVEL_1 | LEVEL_2;
constexpr uint8_t THIS_LEVEL = uint8_t(1u << ARCH_LEVEL);
