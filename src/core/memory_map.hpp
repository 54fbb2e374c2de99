// The address map of the reference board: unmapped kseg0/kseg1 onto boot memory and RAM, and the
// fixed addresses of the reset block that the core and the loader both depend on.
#pragma once

#include <cstdint>

#include "isa/arch.hpp"

namespace bp::core::map {

inline constexpr uint32_t kKseg0 = 0x80000000u;
inline constexpr uint32_t kUnmappedSpan = 0x40000000u;  // kseg0 and kseg1 together
inline constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

// Boot memory is sized to what the image loads, in whole granules, up to kBootMax.
inline constexpr uint32_t kBootPhysical = 0x1FC00000u;
inline constexpr uint32_t kBootMax = 4u << 20;
inline constexpr uint32_t kBootGranule = 64u << 10;
inline constexpr uint32_t kRamBytes = 1u << 20;  // at physical 0

using isa::kGeneralVector;  // BEV = 1
using isa::kRamVector;      // BEV = 0
using isa::kResetVector;
inline constexpr uint32_t kIdleLoop = 0xBFC00100u;  // test_finish when the image has no symbol
inline constexpr uint32_t kExceptionLoop = 0xBFC00380u;

constexpr bool unmapped(uint32_t vaddr) { return vaddr - kKseg0 < kUnmappedSpan; }
constexpr uint32_t physical(uint32_t vaddr) { return vaddr & kPhysicalMask; }
constexpr bool in_boot(uint32_t phys) { return phys - kBootPhysical < kBootMax; }
constexpr bool in_ram(uint32_t phys) { return phys < kRamBytes; }

}  // namespace bp::core::map
