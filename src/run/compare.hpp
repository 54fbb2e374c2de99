// Two traces side by side, read in one pass that holds a line of each: the first event in which
// they differ or where one of them ends, and its report, placed in the image when one is given.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

#include "object/result.hpp"
#include "run/source_map.hpp"
#include "run/trace_parse.hpp"

namespace bp::run {

struct TraceInput {
  std::istream& in;
  std::string name;  // as the report names it: the file name
};

// A line of a trace at the divergence.
struct TraceLine {
  TraceEvent event;
  uint64_t number = 0;
  std::string text;
};

struct Comparison {
  uint64_t events = 0;  // events that agree, before the divergence if there is one
  bool diverged = false;
  std::optional<TraceLine> golden, other;      // nullopt for a trace that has ended there
  uint64_t golden_lines = 0, other_lines = 0;  // lines read from each
};

// Fails on the first malformed line of either trace before the divergence, naming the file and
// the line, and on a golden trace without a single event.
Result<Comparison> compare_traces(const TraceInput& golden, const TraceInput& other);

// The report: both lines and their numbers; with a map, the routine, the source line and the
// instruction at the golden line's pc, and at the other's when it differs.
void write_comparison(std::ostream& out, const Comparison& c, const std::string& golden,
                      const std::string& other, const run::SourceMap* map);

}  // namespace bp::run
