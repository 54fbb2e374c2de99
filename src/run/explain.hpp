// Which deviations from MIPS-I explain what a board's result display showed: every fault model
// and stuck bit of the coverage campaign runs, and those whose display shows the words are
// listed, most specific first.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "core/image.hpp"
#include "object/result.hpp"
#include "run/coverage.hpp"

namespace bp::run {

// How a run's display words hold the words seen.
enum class Shows : uint8_t {
  whole,   // exactly those words: the display stopped at the last one
  prefix,  // those words first, then more
  last,    // those words last, after others (the words were given as the last ones seen)
};
std::string_view name(Shows s);  // "whole", "prefix", "last"

struct Explanation {
  FaultRun run;
  Shows shows = Shows::whole;
};

struct Explained {
  std::vector<uint32_t> words;  // as matched
  bool last = false;
  std::vector<Explanation> faults;  // most specific first
  std::optional<Shows> fault_free;  // how the fault-free core's display holds the words
  size_t tried = 0;                 // faults run
};

// The words are those the display showed from the first routine's result on, or with `last` the
// last ones it showed; a leading 0 is the start-up's clear, and the words after it are from the
// start (0 alone: no routine reported). Most specific first: a run
// whose display shows exactly the words, then the fewest failing routines, then named models
// before stuck bits, then the campaign's order. Fails as the campaign does for an image that does
// not pass on the fault-free core.
Result<Explained> explain(const core::Image& image, std::span<const uint8_t> elf,
                          std::vector<uint32_t> words, bool last, unsigned jobs = 0);

void write_explanation(std::ostream& out, const Explained& e);

}  // namespace bp::run
