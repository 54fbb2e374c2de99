// The reference core: an R3000-class MIPS-I processor on the reference board, running a loaded
// image from reset until it idles, lands in the exception loop, hits a bus error or a limit.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/board.hpp"
#include "core/cp0.hpp"
#include "core/fault.hpp"
#include "core/image.hpp"
#include "core/outcome.hpp"
#include "core/program.hpp"
#include "core/slot.hpp"

namespace bp::core {

// The instruction limit and the fast-run switch's word of a run that names neither.
inline constexpr uint64_t kDefaultLimit = 1'000'000'000;
inline constexpr uint32_t kDefaultSwitch = 1;

struct Options {
  uint64_t limit = kDefaultLimit;  // a full run with the long delays takes about 227 million
  // The fast-run switch as the n-th read sees it; the last value repeats (an empty list reads 1).
  std::vector<uint32_t> fast_switch{kDefaultSwitch};
  std::array<uint32_t, 32> initial_regs{};           // register file after reset; $zero stays 0
  std::function<void(const BoardAccess&)> on_board;  // told of each board access as it happens
  // The image makes 79 board accesses; a run that would make more than this many stops at the
  // limit before the access, so that a runaway image cannot fill memory with its log.
  size_t board_limit = size_t{1} << 20;
  FaultSet faults;  // empty: the architectural core
};

// The plain step loop: no hooks; countdown loops run in closed form and the marked pairs of
// instructions in one step (see core/slot.hpp), with the same result as one by one.
//
// A policy with kObserve = true gets on_execute(core, pc, slot) before every instruction the
// loop dispatches (the slot as its word decodes; a stop slot when the run ends there). A policy
// with kTrace = true gets on_write(pc, reg, value) for every retired write of a register other
// than $zero (kHi and kLo for HI and LO), on_store(pc, address, value, lanes) for every store
// (the aligned word address, the stored bytes in their lanes and the mask of the lanes) and
// on_cp0(pc, reg, value) for every mtc0 and rfe (the register as mfc0 would read it after). Either
// makes the loop run every instruction alone, and so do faults: a core with faults runs its own
// instance of the loop, so that the plain one has no check of them. A tracing policy that has
// on_load(pc, address, word) gets the aligned word of every load as the bus returned it (address
// the load's own), and one with on_exception(code, pc, delay_slot) every exception entry, before
// the instruction at pc (the one that raised it, or the next for an interrupt).
struct PlainPolicy {
  static constexpr bool kObserve = false;
};

template <class P>
constexpr bool observes() {
  if constexpr (requires { P::kObserve; }) return P::kObserve;
  return false;
}
template <class P>
constexpr bool traces() {
  if constexpr (requires { P::kTrace; }) return P::kTrace;
  return false;
}
template <class P>
constexpr bool sees_loads() {
  return traces<P>() && requires(P & p) { p.on_load(uint32_t{}, uint32_t{}, uint32_t{}); };
}
template <class P>
constexpr bool sees_exceptions() {
  return traces<P>() && requires(P & p) { p.on_exception(ExcCode{}, uint32_t{}, bool{}); };
}

class Core {
 public:
  explicit Core(const Image& image, Options options = {});
  // A core over a program shared with other cores.
  explicit Core(std::shared_ptr<const Program> program, Options options = {});

  void reset();
  // Continues at `pc` as after a jump whose delay slot has run.
  void set_pc(uint32_t pc);
  // Goes on with `program` in place of the one it ran: the registers, RAM and coprocessor 0 stay
  // as they are, the exception and the bus error it last took are forgotten; the pc is set next.
  void load(std::shared_ptr<const Program> program);

  // Runs until the run ends; at most options.limit instructions since reset, counting the ones
  // that trapped.
  Outcome run();
  template <class Policy>
  Outcome run(Policy& policy);

  // Executes one instruction, or returns the end when the core is already at one.
  std::optional<End> step();
  // The same under a policy, as run(policy) would execute it.
  template <class Policy>
  std::optional<End> step(Policy& policy);

  // A general register, or HI or LO by kHi and kLo.
  uint32_t reg(unsigned r) const { return r == kSink ? 0 : regs_[r < kRegisterFile ? r : r & 31]; }
  uint32_t hi() const { return regs_[kHi]; }
  uint32_t lo() const { return regs_[kLo]; }
  void set_reg(unsigned r, uint32_t value);
  uint32_t pc() const { return pc_; }
  bool in_delay_slot() const { return bd_; }
  uint64_t retired() const { return retired_; }
  // Retired and trapped, the instructions the limit counts.
  uint64_t executed() const { return retired_ + trapped_; }
  const Cp0& cp0() const { return cp0_; }
  const std::vector<BoardAccess>& board() const { return board_; }
  const std::optional<Exception>& exception() const { return exception_; }
  const std::optional<BusError>& bus_error() const { return bus_error_; }
  uint32_t idle_address() const { return idle_; }
  Outcome outcome(End end) const;

  // A word of RAM or boot memory, read without a bus cycle; nullopt elsewhere.
  std::optional<uint32_t> peek(uint32_t vaddr) const;
  // Writes a word of RAM without a bus cycle, as a debugger does; false elsewhere (boot memory is
  // read-only).
  bool poke(uint32_t vaddr, uint32_t value);

 private:
  enum class Fetch : uint8_t { slot, trap, bus_error };

  template <class Policy, bool kFaulty>
  End execute(Policy& policy, uint64_t budget);

  // The write of a lw that a core with a load delay slot has not made yet.
  struct DelayedLoad {
    uint8_t reg = kSink;
    uint32_t value = 0;
  };

  Fetch fetch_slow(uint32_t pc, Slot& out);
  // nullopt when the access was made, else how the run ends before it.
  // `lanes`: the bits of the aligned word the access reads or writes; the board registers answer
  // only an access of all four bytes. A store's `value` holds the bytes in their lanes.
  std::optional<End> load_slow(uint32_t pc, uint32_t address, uint32_t& value, uint32_t lanes);
  std::optional<End> store_slow(uint32_t pc, uint32_t address, uint32_t value, uint32_t lanes);
  // Returns the vector.
  uint32_t take_exception(ExcCode code, uint32_t pc, bool delay_slot, uint32_t bad_address,
                          unsigned coprocessor = 0);
  // What an instruction word that is not in the table raises, and for which coprocessor.
  std::pair<ExcCode, unsigned> invalid_cause(uint32_t word) const;
  void bus_fault(uint32_t pc, uint32_t address, BusCycle cycle, uint32_t lanes = ~0u);
  void record(bool write, uint32_t address, const BoardRegInfo& r, uint32_t value);

  Options options_;
  std::shared_ptr<const Program> program_;  // boot memory is read-only
  uint32_t boot_words_ = 0;
  uint32_t idle_ = 0;

  std::array<uint32_t, kRegisterFile> regs_{};  // the general registers, the $zero sink, HI, LO
  uint32_t pc_ = 0, npc_ = 0;
  bool bd_ = false;  // the instruction at pc_ sits in a delay slot
  uint64_t retired_ = 0, trapped_ = 0;
  struct Free {
    void operator()(uint32_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint32_t[], Free> ram_;
  bool ram_dirty_ = false;  // written since it came from the allocator
  Cp0 cp0_;
  std::vector<BoardAccess> board_;
  uint64_t switch_reads_ = 0;
  std::optional<Exception> exception_;
  std::optional<BusError> bus_error_;
  std::array<DelayedLoad, 2> delayed_{};  // older, newer
};

}  // namespace bp::core
