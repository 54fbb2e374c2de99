// How a run of the reference core ends: where it stopped, the exception it took on the way, the
// bus error that stopped it, and the verdict the board writes amount to.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/board.hpp"
#include "isa/arch.hpp"

namespace bp::core {

// `stuck`: a branch or jump to itself whose delay slot changes nothing, which no core can leave.
enum class End : uint8_t { idle, exception_loop, bus_error, limit, stuck };
std::string_view name(End end);  // "idle", "exception-loop", "bus-error", "limit", "stuck"

using isa::ExcCode;
std::string_view name(ExcCode code);  // "overflow", "address-error-load", ...

struct Exception {
  ExcCode code = ExcCode::overflow;
  uint32_t pc = 0;   // the instruction that raised it
  uint32_t epc = 0;  // pc, or the branch before it when it sat in a delay slot
  bool delay_slot = false;
  uint32_t bad_address = 0;  // address errors only
};

enum class BusCycle : uint8_t { fetch, load, store };
std::string_view name(BusCycle cycle);

// An access that nothing on the board answers; the run ends there.
struct BusError {
  uint32_t pc = 0;
  uint32_t address = 0;
  BusCycle cycle = BusCycle::fetch;
  uint8_t size = 4;  // bytes: 1 or 2 for a byte or half, up to 4 for lwl, lwr, swl and swr
};

struct Outcome {
  End end = End::limit;
  uint64_t instructions = 0;           // retired
  std::optional<Exception> exception;  // the last one taken
  std::optional<BusError> bus_error;
  uint32_t pc = 0;  // where it stopped: the next instruction it would have run
};

enum class Verdict : uint8_t { pass, fail, none };
std::string_view name(Verdict v);

// Pass or fail only for a run that reached the idle loop after writing 0xFF to the finish
// register, with both lamps last written 1 (pass) or 2 (fail).
Verdict verdict(End end, std::span<const BoardAccess> board);

}  // namespace bp::core
