// The reference core stepping along a core under test: each event the core reports (a line of
// its trace, or a call of the co-simulation API) is checked against the reference core's next
// one, up to the first divergence, which is reported as `compare` reports a difference.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>

#include "core/core.hpp"
#include "run/compare.hpp"
#include "run/trace_parse.hpp"

namespace bp::run {

// The instruction the reference core ran last, with the sources as it read them.
struct Executed {
  uint32_t pc = 0;
  core::Slot slot;
  uint32_t s = 0, t = 0;
  bool ran = false;
  uint32_t before_pc = 0;  // the instruction it ran just before, when it has
  bool has_before = false;
  // At a divergence: the words at pc and before_pc, when memory holds them.
  std::optional<uint32_t> word, before_word;
};

// The kinds of event a core's report carries. A tap without HI and LO ports, say, reports none of
// them; the reference core's events of a kind not carried are then passed over, and without byte
// enables a narrow store is checked as the plain store of a word with those lanes' bytes.
struct Carried {
  bool hi = true, lo = true, cp0 = true, byte_enables = true;
};

class Lockstep {
 public:
  // The reference core runs `image` with `options` (its fast-run switch, its limit).
  Lockstep(const core::Image& image, core::Options options);

  // Whether the event agrees with the reference core's next; false from the first divergence
  // on. `number` and `text` name the event as the core's report has it (a trace line); 0 is its
  // number among the events, an empty text the event written as a trace line.
  bool check(const TraceEvent& e, uint64_t number = 0, std::string_view text = {});
  // The core's events have ended: they agree when the reference core has none left either.
  // `lines` is how far the core's report went (the lines of its trace); 0 is its events.
  bool finish(uint64_t lines = 0);
  // Both back to reset, as a new testbench run starts.
  void reset();
  // What the core reports from now on (everything, unless told otherwise).
  void carry(const Carried& c) { carried_ = c; }
  // The reference core's events passed over as not carried, by kind.
  uint64_t passed_over(EventKind k) const { return passed_over_[static_cast<size_t>(k)]; }
  // The narrow stores checked without their byte enables.
  uint64_t without_enables() const { return without_enables_; }

  bool diverged() const { return c_.diverged(); }
  uint64_t events() const { return c_.events; }  // that agree
  // The comparison so far, for write_comparison with the reference as GOLDEN.
  const Comparison& comparison() const { return c_; }
  // At a divergence of the reference core's event: the instruction that made it.
  const Executed& executed() const { return executed_; }
  // How the reference core ended, once it has.
  std::optional<core::End> ended() const { return ended_; }

 private:
  struct Policy;
  std::optional<TraceEvent> next_reference();
  void diverge(const std::optional<TraceEvent>& reference, const TraceEvent* core, uint64_t number,
               std::string_view text);

  uint64_t limit_;  // retired instructions: a reference core that writes nothing stops there
  core::Core core_;
  Comparison c_;
  std::optional<core::End> ended_;
  Executed executed_;
  std::deque<TraceEvent> pending_;  // the reference core's events not yet met
  Carried carried_;
  std::array<uint64_t, 6> passed_over_{};
  uint64_t without_enables_ = 0;
};

// An event as the trace writer writes it, without the newline.
std::string trace_text(const TraceEvent& e);

}  // namespace bp::run
