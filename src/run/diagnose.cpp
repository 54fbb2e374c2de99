// Diagnosis of failing routines. The observer keeps a ring of the last instructions with the
// register values each read and wrote; a failing routine's display write, or an exception, hands
// the ring to the case reader. A bus error is read from the ring where the run ended.
#include "run/diagnose.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "core/memory_map.hpp"
#include "core/step_loop.hpp"
#include "object/case_map.hpp"
#include "run/case_reader.hpp"
#include "run/source_map.hpp"
#include "run/steps.hpp"

namespace bp::run {

namespace {

using isa::Op;

// The routine of the report whose display write is board access `i`; the second run makes the
// same accesses in the same order. `next` counts the routines met so far.
const Routine* reported(const Report& report, size_t i, size_t& next) {
  if (next >= report.routines.size() || report.routines[next].access != i) return nullptr;
  return &report.routines[next++];
}

// How many board accesses the second run needs: up to the display write of the last failing
// routine, or all of them when the run ended in an exception or a bus error.
size_t accesses_needed(const Report& report) {
  if (report.exception || report.bus_error) return report.board.size();
  size_t needed = report.board.size();
  for (const Routine& r : report.routines)
    if (!r.pass) needed = r.access + 1;
  return needed;
}

constexpr size_t kRing = 128;  // longer than any case of the image (the longest runs 40 steps)

// The policy of the second run.
class Observer {
 public:
  static constexpr bool kObserve = true;

  Observer(const Report& report, const CaseReader& reader) : report_(report), reader_(reader) {}

  [[gnu::always_inline]] void on_execute(const core::Core& c, uint32_t pc, const core::Slot& slot) {
    if (n_ > 0) close(c, ring_[(n_ - 1) % kRing]);
    if (c.board().size() != board_seen_) board(c);
    if (pc == c.cp0().vector() && c.exception()) trap(c);
    // Field by field: a whole new Step would go through the stack on every instruction.
    Step& s = ring_[n_++ % kRing];
    s.pc = pc, s.slot = slot;
    s.s = c.reg(slot.s), s.t = c.reg(slot.t);
    s.closed = s.trapped = s.has_memory = s.has_before = false;
    const Op op = s.op();
    if (isa::is_load(op) || isa::is_store(op)) {
      if (const auto word = c.peek(s.address() & ~3u)) s.before = *word, s.has_before = true;
    } else if (op == Op::mfc0) {
      s.before = c.cp0().read(slot.k), s.has_before = true;
    } else if (op == Op::rfe) {
      s.before = c.cp0().status, s.has_before = true;
    }
  }

  std::vector<Failure> finish(const core::Core& c) {
    if (n_ > 0) close(c, ring_[(n_ - 1) % kRing]);
    if (c.board().size() != board_seen_) board(c);
    if (report_.exception && exception_steps_) {
      failures_.push_back(reader_.exception(*report_.exception, *exception_steps_));
    }
    if (report_.bus_error) failures_.push_back(reader_.bus(*report_.bus_error, recent()));
    return std::move(failures_);
  }

 private:
  // The step before the one about to run has had its effect.
  static void close(const core::Core& c, Step& s) {
    const Op op = s.op();
    s.after = multiplies(op) ? c.lo() : c.reg(s.slot.d);
    if (isa::is_store(op)) {
      if (const auto word = c.peek(s.address() & ~3u)) s.memory = *word, s.has_memory = true;
    } else if (multiplies(op)) {
      s.memory = c.hi(), s.has_memory = true;
    } else if (op == Op::rfe) {
      s.memory = c.cp0().status, s.has_memory = true;
    }
    s.closed = true;
  }

  Steps recent() const {
    Steps w;
    for (uint64_t i = n_ > kRing ? n_ - kRing : 0; i < n_; ++i) w.push_back(ring_[i % kRing]);
    return w;
  }

  void board(const core::Core& c) {
    for (; board_seen_ < c.board().size(); ++board_seen_) {
      if (const Routine* r = reported(report_, board_seen_, next_); r && !r->pass)
        failures_.push_back(reader_.routine(*r, recent()));
    }
  }

  void trap(const core::Core& c) {
    if (n_ > 0 && c.exception()->pc == ring_[(n_ - 1) % kRing].pc)
      ring_[(n_ - 1) % kRing].trapped = true;
    exception_steps_ = recent();
  }

  const Report& report_;
  const CaseReader& reader_;
  std::array<Step, kRing> ring_{};
  uint64_t n_ = 0;
  size_t board_seen_ = 0;
  size_t next_ = 0;  // the next routine of the report to meet
  std::optional<Steps> exception_steps_;
  std::vector<Failure> failures_;
};

}  // namespace

std::string operand_values(const core::Slot& slot, uint32_t s, uint32_t t) {
  Step step;
  step.slot = slot, step.s = s, step.t = t;
  return operands(step);
}

std::string case_map_note(std::span<const uint8_t> elf) {
  const auto cases = object::read_case_map(elf);
  if (!cases) return cases.error() + ": failures are placed by instruction, not by case";
  if (!cases.value())
    return "the image has no case map: failures are placed by instruction, not by case";
  return {};
}

std::vector<Failure> diagnose(const core::Image& image, std::span<const uint8_t> elf,
                              const core::Options& options, const Report& report) {
  const bool failed = std::any_of(report.routines.begin(), report.routines.end(),
                                  [](const Routine& r) { return !r.pass; });
  if (!failed && !report.exception && !report.bus_error) return {};
  // A line table that cannot be read leaves the symbols to place the failures.
  auto table = object::line_table_of_elf(elf);
  // A case map that cannot be read leaves the failures to be placed by instruction.
  auto cases = object::read_case_map(elf);
  const run::SourceMap map(image, table ? std::move(table.value()) : object::LineTable{},
                           cases ? std::move(cases.value()) : std::nullopt);
  core::Options again = options;
  again.on_board = nullptr;
  // Past the last failing routine there is nothing to see; with long delays that saves most of
  // the second run.
  again.board_limit = std::min(again.board_limit, accesses_needed(report));
  const CaseReader reader(map);
  core::Core c(image, std::move(again));
  Observer observer(report, reader);
  c.run(observer);
  return observer.finish(c);
}

}  // namespace bp::run
