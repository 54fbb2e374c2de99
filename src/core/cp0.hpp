// Coprocessor 0 of the reference core as an R3000 without TLB or caches has it: Status, Cause,
// EPC, BadVAddr and PRId, what mfc0 reads and mtc0 may write of them, and exception entry.
#pragma once

#include <cstdint>

#include "core/memory_map.hpp"
#include "isa/arch.hpp"
#include "isa/semantics.hpp"

namespace bp::core {

// Implementation 0x02, the R3000, revision 0x30: an R3000A.
inline constexpr uint32_t kPridValue = 0x00000230u;

struct Cp0 {
  uint32_t status = isa::kStatusBev;  // at reset: bootstrap vectors, kernel mode, interrupts off
  uint32_t cause = 0;
  uint32_t epc = 0;
  uint32_t bad_vaddr = 0;

  // What mfc0 reads: the five registers; the TLB registers and the unused numbers read zero.
  uint32_t read(unsigned reg) const {
    switch (reg) {
      case isa::cp0::kBadVAddr: return bad_vaddr;
      case isa::cp0::kStatus: return status;
      case isa::cp0::kCause: return cause;
      case isa::cp0::kEpc: return epc;
      case isa::cp0::kPrid: return kPridValue;
      default: return 0;
    }
  }
  // mtc0: EPC, BadVAddr and PRId are read-only on an R3000.
  void write(unsigned reg, uint32_t v) {
    using isa::kCauseSoftware;
    if (reg == isa::cp0::kStatus) status = v & isa::kStatusWritable;
    if (reg == isa::cp0::kCause) cause = (cause & ~kCauseSoftware) | (v & kCauseSoftware);
  }

  bool user_mode() const { return status & isa::kStatusKuc; }
  bool interrupt_pending() const {
    return (status & isa::kStatusIec) && (status & cause & isa::kCauseSoftware);
  }
  // The general exception vector: in boot memory while BEV is set, in RAM once it is cleared.
  uint32_t vector() const {
    return status & isa::kStatusBev ? map::kGeneralVector : map::kRamVector;
  }

  // Exception entry: the status stack pushed, Cause's code, coprocessor and delay-slot bit set
  // (its software interrupt bits kept), EPC the instruction to return to (for one in a delay
  // slot, the branch before it). Returns the vector.
  uint32_t enter(unsigned code, uint32_t epc_value, bool delay_slot, unsigned coprocessor) {
    status = isa::status_push(status);
    cause = (delay_slot ? isa::kCauseBd : 0u) | (coprocessor & 3u) << isa::kCauseCeShift |
            (cause & isa::kCauseSoftware) | (code & isa::kCauseCodeMask) << isa::kCauseCodeShift;
    epc = epc_value;
    return vector();
  }
};

}  // namespace bp::core
