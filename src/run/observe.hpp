// The observation path: each instruction the reference core executes as one record (its word, the
// operands it read, what it wrote, the memory it reached, the exception it raised), for the
// instruction log, functional coverage and the debugger. A run without it is the plain loop.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/step_loop.hpp"
#include "isa/isa.hpp"

namespace bp::run {

struct Observed {
  enum class Access : uint8_t { none, load, store };
  struct Write {
    uint8_t reg = 0;  // 1-31, core::kHi or core::kLo; a coprocessor 0 register's number
    uint32_t value = 0;
    bool cp0 = false;  // the write of mtc0 or rfe
  };

  uint64_t number = 0;  // 1 for the first instruction after reset; traps count, as the limit does
  uint32_t pc = 0, word = 0;
  core::Slot slot;  // as the word decodes, without marks
  bool delay_slot = false;
  uint32_t rs = 0, rt = 0;  // the values of the slot's s and t registers before it ran
  uint8_t writes = 0;       // mult and div write HI and then LO
  std::array<Write, 2> write{};
  Access access = Access::none;
  uint32_t address = 0;  // a load's own address; the aligned word of a store
  uint32_t data = 0;     // the aligned word a load read; the bytes a store wrote, in their lanes
  uint32_t lanes = 0;    // the bits of the word the access reads or writes
  std::optional<core::ExcCode> exception;  // taken at this instruction or right after it
  uint32_t exception_pc = 0;               // the pc the exception was taken at
  bool exception_delay_slot = false;       // whether that pc sat in a delay slot
  bool ran = true;  // false: the run ended on it (a bus error) before it could complete

  isa::Op op() const {
    return slot.code < isa::kOpCount ? static_cast<isa::Op>(slot.code) : isa::Op::invalid;
  }
};

// The step-loop policy that assembles the records and hands each, once complete, to `sink`
// (callable with a const Observed&). After a run or a step, finish() hands over the last one.
template <class Sink>
class Observer {
 public:
  static constexpr bool kObserve = true;
  static constexpr bool kTrace = true;

  explicit Observer(Sink& sink, uint64_t executed = 0) : sink_(sink), count_(executed) {}

  void on_execute(const core::Core& c, uint32_t pc, const core::Slot& slot) {
    // The core keeps its delay-slot flag in the loop's locals: an instruction sits in one when
    // the one before it, right before it in memory, was a transfer that raised nothing.
    const bool delay_slot =
        open_ && isa::is_transfer(pending_.op()) && !pending_.exception && pending_.pc + 4 == pc;
    flush();
    if (slot.code >= core::kStop) return;  // the idle or exception loop: the run ends here
    Observed& e = pending_;
    e = Observed{};
    e.number = ++count_;
    e.pc = pc;
    e.slot = slot;
    e.word = core::word_of(slot);
    e.delay_slot = delay_slot;
    e.rs = c.reg(slot.s), e.rt = c.reg(slot.t);
    open_ = true;
  }
  void on_write(uint32_t, unsigned r, uint32_t value) {
    add_write({static_cast<uint8_t>(r), value, false});
  }
  void on_cp0(uint32_t, unsigned r, uint32_t value) {
    add_write({static_cast<uint8_t>(r), value, true});
  }
  void on_load(uint32_t, uint32_t address, uint32_t word) {
    pending_.access = Observed::Access::load;
    pending_.address = address, pending_.data = word;
    pending_.lanes = isa::lanes(pending_.op(), address);
  }
  void on_store(uint32_t, uint32_t address, uint32_t value, uint32_t lanes) {
    pending_.access = Observed::Access::store;
    pending_.address = address, pending_.data = value, pending_.lanes = lanes;
  }
  void on_exception(core::ExcCode code, uint32_t pc, bool delay_slot) {
    // A fetch that traps runs no instruction, but the limit counts it; an interrupt is taken
    // between two instructions and counts as none.
    if (code != core::ExcCode::interrupt && (!open_ || pending_.pc != pc)) ++count_;
    if (!open_) return;
    pending_.exception = code;
    pending_.exception_pc = pc;
    pending_.exception_delay_slot = delay_slot;
  }

  // Hands over the last record once the run or step has ended; a record of an instruction the
  // core did not complete is handed over as not run only when a bus error ended it.
  void finish(const core::Core& c, std::optional<core::End> end) {
    if (open_ && pending_.number > c.executed()) {
      if (end != core::End::bus_error) {
        open_ = false;
        --count_;
        return;
      }
      pending_.ran = false;
    }
    flush();
  }
  uint64_t count() const { return count_; }

 private:
  void add_write(const Observed::Write& w) {
    if (pending_.writes < pending_.write.size()) pending_.write[pending_.writes++] = w;
  }
  void flush() {
    if (!open_) return;
    open_ = false;
    sink_(static_cast<const Observed&>(pending_));
  }

  Sink& sink_;
  uint64_t count_ = 0;
  bool open_ = false;
  Observed pending_;
};

// Runs the core to its end with every executed instruction handed to `sink`.
template <class Sink>
core::Outcome observe_run(core::Core& core, Sink& sink) {
  Observer<Sink> observer(sink, core.executed());
  const core::Outcome outcome = core.run(observer);
  observer.finish(core, outcome.end);
  return outcome;
}

}  // namespace bp::run
