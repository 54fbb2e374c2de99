// The lock-step checker: the reference core runs one instruction at a time until it writes a
// register, HI, LO or coprocessor 0 or stores, and each of those events meets the core's.
#include "run/lockstep.hpp"

#include <deque>
#include <sstream>

#include "core/step_loop.hpp"
#include "run/trace.hpp"

namespace bp::run {

// Catches the reference core's next events (mult and div make two), and the operands of each
// instruction it runs.
struct Lockstep::Policy {
  static constexpr bool kObserve = true;
  static constexpr bool kTrace = true;
  // Both refer to members of Lockstep, so what the core reports outlasts the policy, which
  // next_reference() builds anew on each call.
  Executed& executed;
  std::deque<TraceEvent>& events;

  void on_execute(const core::Core& c, uint32_t pc, const core::Slot& slot) {
    // The old ran and pc must move to the before fields ahead of being overwritten; at the first
    // instruction ran is still false, so has_before stays false.
    executed.has_before = executed.ran, executed.ran = true;
    executed.before_pc = executed.pc;
    executed.pc = pc, executed.slot = slot;
    executed.s = c.reg(slot.s), executed.t = c.reg(slot.t);
  }
  void on_write(uint32_t pc, unsigned r, uint32_t value) {
    events.push_back(r == core::kHi   ? TraceEvent::of_hi(pc, value)
                     : r == core::kLo ? TraceEvent::of_lo(pc, value)
                                      : TraceEvent::of_register(pc, r, value));
  }
  void on_store(uint32_t pc, uint32_t address, uint32_t value, uint32_t lanes) {
    events.push_back(TraceEvent::of_store(pc, address, value, byte_enables(lanes)));
  }
  void on_cp0(uint32_t pc, unsigned r, uint32_t value) {
    events.push_back(TraceEvent::of_cp0(pc, r, value));
  }
};

// limit_ is declared before core_ and so is set first, while options has not yet been moved from.
Lockstep::Lockstep(const core::Image& image, core::Options options)
    : limit_(options.limit), core_(image, std::move(options)) {
  reset();
}

// carried_ is left alone: what the core reports still holds for the next run.
void Lockstep::reset() {
  core_.reset();
  c_ = Comparison{};
  ended_.reset();
  pending_.clear();
  executed_ = Executed{};
  passed_over_ = {};
  without_enables_ = 0;
}

// Steps the reference core until it has queued an event, and returns the oldest one that the core
// under test can report. Returns nullopt once the core has ended or reached the limit; ended_ then
// keeps later calls from stepping it again.
std::optional<TraceEvent> Lockstep::next_reference() {
  Policy p{executed_, pending_};
  for (;;) {
    while (pending_.empty()) {
      if (ended_) return std::nullopt;
      if (const auto end = core_.retired() < limit_ ? core_.step(p) : core::End::limit) {
        ended_ = end;
        return std::nullopt;
      }
    }
    const TraceEvent e = pending_.front();
    pending_.pop_front();
    const bool carried = e.kind == EventKind::hi    ? carried_.hi
                         : e.kind == EventKind::lo  ? carried_.lo
                         : e.kind == EventKind::cp0 ? carried_.cp0
                                                    : true;
    // Without HI and LO ports, both events of a mult are counted and dropped here, and the loop
    // steps on to the next event. Register writes and stores are never passed over.
    if (carried) return e;
    ++passed_over_[static_cast<size_t>(e.kind)];
  }
}

namespace {

// A narrow store against a core that reports no byte enables: the plain store of its word.
bool agree_without_enables(const TraceEvent& reference, const TraceEvent& core) {
  // Only the bytes in the reference's lanes are compared: with a mask of 0x0000ff00, a core value
  // of 0x1234ab78 agrees with a reference value of 0x0000ab00.
  return reference.kind == EventKind::narrow_store && core.kind == EventKind::store &&
         core.unknown == 0 && reference.unknown == 0 && core.pc == reference.pc &&
         core.address == reference.address &&
         (core.value & lanes_of(reference.lanes)) == reference.value;
}

}  // namespace

bool Lockstep::check(const TraceEvent& e, uint64_t number, std::string_view text) {
  if (diverged()) return false;
  const auto reference = next_reference();
  if (reference && agree(*reference, e)) {
    ++c_.events;
    return true;
  }
  // Tried only after the exact comparison, so without_enables_ counts just the stores that needed
  // the looser one.
  if (reference && !carried_.byte_enables && agree_without_enables(*reference, e)) {
    ++c_.events, ++without_enables_;
    return true;
  }
  diverge(reference, &e, number, text);
  return false;
}

// May run the reference core on to its end or limit, looking for an event the core under test did
// not report.
bool Lockstep::finish(uint64_t lines) {
  if (diverged()) return false;
  const auto reference = next_reference();
  if (!reference) return true;
  diverge(reference, nullptr, lines, {});
  return false;
}

// Needs a reference event or a core event: check() always passes the core's, and finish() calls
// only with a reference event.
void Lockstep::diverge(const std::optional<TraceEvent>& reference, const TraceEvent* core,
                       uint64_t number, std::string_view text) {
  const uint64_t event = c_.events + 1;
  executed_.word = core_.peek(executed_.pc);
  if (executed_.has_before) executed_.before_word = core_.peek(executed_.before_pc);
  Difference d;
  d.event = event;
  if (reference) d.golden = TraceLine{*reference, event, trace_text(*reference)};
  if (core)
    d.other = TraceLine{*core, number ? number : event,
                        text.empty() ? trace_text(*core) : std::string(text)};
  c_.count(reference ? *reference : *core);
  // With 5 events agreed and the reference's sixth unmatched at finish(0), golden_lines is 6 and
  // other_lines 5.
  c_.golden_lines = reference ? event : c_.events;
  c_.other_lines = number ? number : core ? event : c_.events;
  c_.differences.push_back(std::move(d));
}

std::string trace_text(const TraceEvent& e) {
  std::ostringstream s;
  {
    TraceWriter w(s);
    switch (e.kind) {
      case EventKind::reg: w.reg(e.pc, e.reg, e.value); break;
      case EventKind::hi: w.reg(e.pc, core::kHi, e.value); break;
      case EventKind::lo: w.reg(e.pc, core::kLo, e.value); break;
      case EventKind::cp0: w.cp0(e.pc, e.reg, e.value); break;
      case EventKind::store:
      case EventKind::narrow_store: w.store(e.pc, e.address, e.value, lanes_of(e.lanes)); break;
    }
  }
  std::string t = s.str();
  // Drops the newline that ends the written line.
  if (!t.empty()) t.pop_back();
  return t;
}

}  // namespace bp::run
