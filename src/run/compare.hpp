// Two traces side by side, read in one pass: the events in which they differ, or where one of them
// ends, and their report, placed in the image when one is given. After a difference the
// comparison can go on: a pair that differs at the same pc is passed over as a pair; where the
// pcs differ, both traces are realigned on the nearest pc they have in common.
#pragma once

#include <cstdint>
#include <istream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "object/result.hpp"
#include "run/source_map.hpp"
#include "run/trace_parse.hpp"

namespace bp::run {

struct TraceInput {
  std::istream& in;
  std::string name;  // as the report names it: the file name
};

// Both ends included.
struct PcRange {
  uint32_t first = 0, last = 0;
  bool holds(uint32_t pc) const { return pc >= first && pc <= last; }
};

// A comparison that names no count stops at the first difference and gives no summary.
inline constexpr uint64_t kFirstDifference = 1;

struct CompareOptions {
  uint64_t max_differences = kFirstDifference;  // stop after this many; 0: go on to the end
  std::vector<PcRange> ignore;                  // events at these pcs are left out of both traces
};

// How far ahead in each trace realignment looks for a common pc: more than a routine's events.
inline constexpr size_t kRealignWindow = 4096;

// A line of a trace at a difference.
struct TraceLine {
  TraceEvent event;
  uint64_t number = 0;
  std::string text;
};

struct Difference {
  uint64_t event = 0;                      // GOLDEN's event there, from 1 (events compared)
  std::optional<TraceLine> golden, other;  // nullopt for a trace that has ended there
  // After a difference of pc: the events each trace passed over to reach the nearest common pc
  // (the events of this difference among them), or no realignment within the window.
  uint64_t golden_skipped = 0, other_skipped = 0;
  bool unaligned = false;
};

struct Comparison {
  uint64_t events = 0;  // pairs that agree
  // The differences kept; those handed to a sink as they were found are only counted.
  std::vector<Difference> differences;
  uint64_t handed = 0;
  uint64_t difference_count() const { return differences.size() + handed; }
  bool diverged() const { return difference_count() != 0; }
  bool stopped = false;  // at the limit of differences, before either trace ended
  uint64_t golden_lines = 0, other_lines = 0;      // lines read from each
  uint64_t golden_ignored = 0, other_ignored = 0;  // events left out at ignored pcs
  // The events that differ by the routine (the symbol) their pc lies in, or all under none
  // without a map: a pair differing at one pc counts once, an event passed over in realignment
  // once for its own trace. Held by routine, it never grows with the traces.
  struct Differing {
    uint64_t events = 0;
    uint64_t first = 0;  // the difference the routine first took part in
  };
  const SourceMap* places = nullptr;
  std::map<const object::Symbol*, Differing> differing;
  Differing unknown_pcs;  // events whose pc has X or Z digits, placed nowhere
  void count(const TraceEvent& e) {
    Differing& d = !e.known_pc() ? unknown_pcs
                                 : differing[places ? places->symbol_at(e.pc) : nullptr];
    if (d.events++ == 0) d.first = difference_count();
  }
};

// Each difference as it is found, with the comparison so far.
using DifferenceSink = std::function<void(const Comparison&, const Difference&)>;

// Fails on the first malformed line of either trace before the comparison stops, naming the file
// and the line, and on a golden trace without a single event (outside the ignored pcs). With a
// sink, each difference goes to it as it is found and is not kept; with `places`, the differing
// events are counted by routine.
Result<Comparison> compare_traces(const TraceInput& golden, const TraceInput& other,
                                  const CompareOptions& options = {},
                                  const DifferenceSink& sink = {},
                                  const SourceMap* places = nullptr);

// The report: for each difference both lines and their numbers; with a map, the routine, the
// source line and the instruction at the golden line's pc, and at the other's when it differs.
// With `summary`, then the differing events per routine (per trace when there is no map).
void write_comparison(std::ostream& out, const Comparison& c, const std::string& golden,
                      const std::string& other, const run::SourceMap* map, bool summary = false);
// One difference of that report, as a sink writes it when it is found.
void write_difference(std::ostream& out, const Comparison& c, const Difference& d,
                      const std::string& golden, const std::string& other,
                      const run::SourceMap* map);

// Where a pc lies, as the reports say it: "bfc4ccbc in n8_slt_test+0x1c at src/inst/n8_slt.S:10:
// slt $v0,$t0,$t1".
std::string code_at(uint32_t pc, const run::SourceMap& map);

}  // namespace bp::run
