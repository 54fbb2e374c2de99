// What a finished run of the reference core tells about the image: verdict, pass count, the
// routines as the result display reported them, and the board accesses in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/image.hpp"
#include "core/outcome.hpp"
#include "run/failure.hpp"

namespace bp::run {

struct Routine {
  uint32_t test = 0;  // bits 31..24 of the display word
  std::string name;   // the image's n<k>_*_test symbol, or empty
  uint32_t word = 0;
  bool pass = false;  // the pass count grew with this word
  size_t access = 0;  // its display write, as an index into the board log
};

struct Report {
  // The lamps' verdict, except that lamps showing pass count as a fail when the display says
  // otherwise: a routine reported failing, or fewer passed than the image has routines.
  core::Verdict verdict = core::Verdict::none;
  std::string contradiction;  // why lamps showing pass were not believed; empty otherwise
  uint32_t passed = 0;        // low 24 bits of the last display word
  uint32_t total = 0;         // the image's routines (its n<k>_*_test symbols), else those reported
  std::vector<Routine> routines;
  std::vector<core::BoardAccess> board;
  uint64_t instructions = 0;
  core::End end = core::End::limit;
  uint32_t pc = 0;                           // where the core stopped
  std::optional<core::Exception> exception;  // when the run ended in the exception loop
  std::optional<core::BusError> bus_error;
  std::vector<Failure> failures;  // filled by the diagnosis of failing routines
  // Why the failing routines' failures are not placed by case (no case map), or empty.
  std::string placement;
};

Report make_report(const core::Image& image, const core::Outcome& outcome,
                   const std::vector<core::BoardAccess>& board);

// The routine symbol of test k: a name n<k>_<something>_test, a function symbol preferred.
std::string routine_name(const core::Image& image, uint32_t test);
// How many routines the image names: the distinct k of its n<k>_<something>_test symbols.
uint32_t routine_count(const core::Image& image);
// The k of a name n<k>_<middle>_test with a nonempty middle.
std::optional<uint32_t> routine_number(std::string_view name);

}  // namespace bp::run
