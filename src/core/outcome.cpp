// Names of the run's ends and exceptions, and the verdict read from the board writes.
#include "core/outcome.hpp"

namespace bp::core {

std::string_view name(End end) {
  switch (end) {
    case End::idle: return "idle";
    case End::exception_loop: return "exception-loop";
    case End::bus_error: return "bus-error";
    case End::limit: return "limit";
    case End::stuck: return "stuck";
  }
  // Reached only by a value that is none of the enumerators. With no default case above, a
  // compiler can warn when a new one is left out.
  return "?";
}

std::string_view name(ExcCode code) {
  switch (code) {
    case ExcCode::interrupt: return "interrupt";
    case ExcCode::address_load: return "address-error-load";
    case ExcCode::address_store: return "address-error-store";
    case ExcCode::syscall: return "syscall";
    case ExcCode::breakpoint: return "breakpoint";
    case ExcCode::reserved_instruction: return "reserved-instruction";
    case ExcCode::coprocessor_unusable: return "coprocessor-unusable";
    case ExcCode::overflow: return "overflow";
  }
  return "?";
}

std::string_view name(BusCycle cycle) {
  switch (cycle) {
    case BusCycle::fetch: return "fetch";
    case BusCycle::load: return "load";
    case BusCycle::store: return "store";
  }
  return "?";
}

std::string_view name(Verdict v) {
  switch (v) {
    case Verdict::pass: return "pass";
    case Verdict::fail: return "fail";
    case Verdict::none: return "none";
  }
  return "?";
}

// Replays the writes in order, so the last value of each register decides. A lamp that went from 2
// to 1 counts as 1.
Verdict verdict(End end, std::span<const BoardAccess> board) {
  if (end != End::idle) return Verdict::none;
  // Empty means never written, and an empty optional equals no number, so a missing write fails
  // the comparisons below without a separate test.
  std::optional<uint32_t> lamp1, lamp2, finish;
  for (const BoardAccess& a : board) {
    // Reads are skipped, as they do not change what the program reported.
    if (!a.write) continue;
    if (a.reg == BoardReg::lamp1) lamp1 = a.value;
    if (a.reg == BoardReg::lamp2) lamp2 = a.value;
    if (a.reg == BoardReg::finish) finish = a.value;
  }
  if (finish != 0xFFu) return Verdict::none;
  if (lamp1 == 1u && lamp2 == 1u) return Verdict::pass;
  if (lamp1 == 2u && lamp2 == 2u) return Verdict::fail;
  // Lamps that disagree, such as 1 and 2, or hold another value give no verdict rather than a
  // failure.
  return Verdict::none;
}

}  // namespace bp::core
