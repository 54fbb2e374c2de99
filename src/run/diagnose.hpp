// The failing case of each failing routine of a run: the image runs again on the same core with
// an observer that keeps the last instructions, and when a routine reports a failure the
// check that sent it to its reporting tail and the case around it are read back from the case map.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/core.hpp"
#include "core/image.hpp"
#include "run/failure.hpp"
#include "run/report.hpp"

namespace bp::run {

// One failure per routine of `report` that did not raise the pass count, in run order, then one
// for the exception or the bus error that ended the run. `options` are those of the run that made
// the report (the same faults and fast-run switch), so that the second run takes the same road; its
// board hook is not called again. Source positions come from the ELF's line table, or from its
// symbols.
std::vector<Failure> diagnose(const core::Image& image, std::span<const uint8_t> elf,
                              const core::Options& options, const Report& report);

// The line a report of failures adds when the image cannot name their cases: it has no case map,
// or one that cannot be read. Empty for an image with a readable case map.
std::string case_map_note(std::span<const uint8_t> elf);

// The source registers an instruction read, as a failure shows them: "$t0=0x47974516
// $t1=0xb8fd4d1c", and for lw and sw the address.
std::string operand_values(const core::Slot& slot, uint32_t s, uint32_t t);

}  // namespace bp::run
