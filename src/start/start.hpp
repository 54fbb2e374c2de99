// The start-up module: the reset block with its fixed offsets, the start-up `locate`, the
// sequencer `inst_test`, the verdict `test_end` and the delay `wait_1s`.
#pragma once

#include <string>
#include <vector>

#include "image/module.hpp"
#include "object/build_options.hpp"

namespace bp::start {

// Offsets from the reset vector that the reset block fixes.
inline constexpr uint32_t kResetVector = 0xBFC00000;
inline constexpr uint32_t kTestFinishOffset = 0x100;
inline constexpr uint32_t kExceptionLoopOffset = 0x380;
inline constexpr uint32_t kLocateOffset = 0x38C;
inline constexpr uint32_t kInstTestOffset = 0x3C0;
inline constexpr uint32_t kTestEndOffset = 0x600;
inline constexpr uint32_t kWait1sOffset = 0x658;
inline constexpr uint32_t kStartSize = 0x688;
inline constexpr uint32_t kGuardEnd = 0x120;  // the third guard sequence, ahead of the fill

// A routine the sequencer calls: its test number and symbol.
struct Call {
  int number;
  std::string symbol;
};

// `calls` in the order the sequencer makes them, test-number order. `build` places the board
// registers and says whether loads have a delay slot. With `handler` the reset block holds the
// exception handler at the exception vector. With `directed` the reset jump's delay slot reads
// Status into the reset record before anything writes it, and the sequencer gives each routine
// its resume point in kResume, where the handler sends an exception no case armed for.
image::Module start_module(const std::vector<Call>& calls, const object::BuildOptions& build = {},
                           bool handler = false, bool directed = false);

}  // namespace bp::start
