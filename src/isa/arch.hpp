// The architectural constants of an R3000 without TLB: coprocessor 0 register numbers, the fields
// of Status and Cause, the exception codes and the exception vectors. Everything else names them.
#pragma once

#include <cstdint>

namespace bp::isa {

// Coprocessor 0 register numbers, the rd field of mfc0 and mtc0.
namespace cp0 {
inline constexpr unsigned kBadVAddr = 8, kStatus = 12, kCause = 13, kEpc = 14, kPrid = 15;
}  // namespace cp0

// Status: the KU/IE stack (current, previous, old), the interrupt mask, BEV and CU3..CU0.
inline constexpr uint32_t kStatusIec = 1u << 0, kStatusKuc = 1u << 1, kStatusKup = 1u << 3;
inline constexpr uint32_t kStatusBev = 1u << 22;  // bootstrap exception vectors
inline constexpr unsigned kStatusCuShift = 28;    // CU0 is bit 28
// The bits mtc0 may set: CU3..CU0, BEV, the interrupt mask and the KU/IE stack; the cache, parity
// and TLB bits of an R3000 read as zero here.
inline constexpr uint32_t kStatusWritable = 0xF040FF3Fu;

// Cause: BD, the coprocessor of an unusable-coprocessor exception, the interrupt bits (of which
// the software ones IP1..IP0 are the only writable bits) and ExcCode.
inline constexpr uint32_t kCauseBd = 1u << 31;
inline constexpr unsigned kCauseCeShift = 28;
inline constexpr uint32_t kCauseInterrupts = 0xFF00u, kCauseSoftware = 0x300u;
inline constexpr unsigned kCauseCodeShift = 2;
inline constexpr uint32_t kCauseCodeMask = 31u;

// Cause.ExcCode of each exception an R3000 without TLB can take here.
enum class ExcCode : uint8_t {
  interrupt = 0,  // a software interrupt: Cause IP1..0 set, unmasked and enabled
  address_load = 4,
  address_store = 5,
  syscall = 8,
  breakpoint = 9,
  reserved_instruction = 10,
  coprocessor_unusable = 11,
  overflow = 12,
};
// Cause as an exception of `code` leaves its ExcCode field.
constexpr uint32_t cause_code(ExcCode code) {
  return static_cast<uint32_t>(code) << kCauseCodeShift;
}

// The vectors: reset, and the general exception vector with BEV set and with it clear.
inline constexpr uint32_t kResetVector = 0xBFC00000u;
inline constexpr uint32_t kGeneralVector = 0xBFC00180u;
inline constexpr uint32_t kRamVector = 0x80000080u;

}  // namespace bp::isa
