// Where a run's board accesses first part from the fault-free run's, and that difference in words.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "core/board.hpp"

namespace bp::run {

// The index of the first access in which the logs differ; the shorter log's length when it is a
// prefix of the other; nullopt when they are the same.
std::optional<size_t> first_difference(std::span<const core::BoardAccess> run,
                                       std::span<const core::BoardAccess> fault_free);

// The difference at `index`, e.g. "display 0x0a00000a, not 0x0b00000b", "indicator 0x00000000,
// not display", "switch read, not lamp1", "stops before display 0x0b00000b", "then switch read".
std::string difference_text(std::span<const core::BoardAccess> run,
                            std::span<const core::BoardAccess> fault_free, size_t index);

}  // namespace bp::run
