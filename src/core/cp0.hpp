// Coprocessor 0 of the reference core as an R3000 without TLB or caches has it: Status, Cause,
// EPC, BadVAddr and PRId, what mfc0 reads and mtc0 may write of them, and exception entry.
#pragma once

#include <cstdint>

#include "core/memory_map.hpp"
#include "isa/semantics.hpp"

namespace bp::core {

// Register numbers.
inline constexpr unsigned kBadVAddr = 8, kStatus = 12, kCause = 13, kEpc = 14, kPrid = 15;

inline constexpr uint32_t kStatusBev = 1u << 22;
inline constexpr uint32_t kStatusKuc = 1u << 1, kStatusIec = 1u << 0;
// CU3..CU0, BEV, the interrupt mask and the KU/IE stack; the cache, parity and TLB bits of an
// R3000 read as zero here.
inline constexpr uint32_t kStatusWritable = 0xF040FF3Fu;
inline constexpr uint32_t kCauseBd = 1u << 31;
inline constexpr uint32_t kCauseSoftware = 0x300u;  // IP1..IP0, the only writable bits
// Implementation 0x02, the R3000, revision 0x30: an R3000A.
inline constexpr uint32_t kPridValue = 0x00000230u;

struct Cp0 {
  uint32_t status = kStatusBev;  // at reset: bootstrap vectors, kernel mode, interrupts off
  uint32_t cause = 0;
  uint32_t epc = 0;
  uint32_t bad_vaddr = 0;

  // What mfc0 reads: the five registers; the TLB registers and the unused numbers read zero.
  uint32_t read(unsigned reg) const {
    switch (reg) {
      case kBadVAddr: return bad_vaddr;
      case kStatus: return status;
      case kCause: return cause;
      case kEpc: return epc;
      case kPrid: return kPridValue;
      default: return 0;
    }
  }
  // mtc0: EPC, BadVAddr and PRId are read-only on an R3000.
  void write(unsigned reg, uint32_t v) {
    if (reg == kStatus) status = v & kStatusWritable;
    if (reg == kCause) cause = (cause & ~kCauseSoftware) | (v & kCauseSoftware);
  }

  bool user_mode() const { return status & kStatusKuc; }
  bool interrupt_pending() const {
    return (status & kStatusIec) && (status & cause & kCauseSoftware);
  }
  // The general exception vector: in boot memory while BEV is set, in RAM once it is cleared.
  uint32_t vector() const { return status & kStatusBev ? map::kGeneralVector : map::kRamVector; }

  // Exception entry: the status stack pushed, Cause's code, coprocessor and delay-slot bit set
  // (its software interrupt bits kept), EPC the instruction to return to (for one in a delay
  // slot, the branch before it). Returns the vector.
  uint32_t enter(unsigned code, uint32_t epc_value, bool delay_slot, unsigned coprocessor) {
    status = isa::status_push(status);
    cause = (delay_slot ? kCauseBd : 0u) | (coprocessor & 3u) << 28 | (cause & kCauseSoftware) |
            (code & 31u) << 2;
    epc = epc_value;
    return vector();
  }
};

}  // namespace bp::core
