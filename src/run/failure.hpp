// One failing case of a routine, as the diagnosis finds it: where it sits in the sources, the
// instruction under test, the value the core produced against the one the case expects; or the
// exception or bus error that ended the run, placed the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/outcome.hpp"

namespace bp::run {

struct Failure {
  uint32_t test = 0;  // routine number k
  std::string name;   // the routine symbol
  std::string file;   // source file of the case, e.g. "src/inst/n8_slt.S"
  uint32_t line = 0;
  std::string instruction;  // mnemonic of the instruction under test
  std::string operands;
  uint32_t result = 0;
  uint32_t expected = 0;
  std::optional<core::Exception> exception;  // the case trapped instead of producing a result
  // The access nothing answered. The failure names the lw or sw that made it; for a fetch, the
  // jump or branch whose target it was, or the instruction the core ran on from.
  std::optional<core::BusError> bus_error;
  uint32_t pc = 0;  // of the instruction named, for a bus error
};

}  // namespace bp::run
