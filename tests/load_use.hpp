// The pairs that tell a core with a load delay slot from one without: an instruction run right
// after a load that reads (or writes) the loaded register. Found by running the image on the
// reference core one instruction at a time, so in the order the core runs it, branches and delay
// slots included.
#pragma once

#include <cstdint>
#include <set>

#include "core/core.hpp"
#include "core/step_loop.hpp"
#include "isa/isa.hpp"

namespace bp::test {

// The general register an instruction writes, or 0.
inline unsigned written_register(const isa::Decoded& d) {
  using isa::Form;
  if (d.op == isa::Op::invalid || !isa::writes_register(d.op)) return 0;
  if (d.op == isa::Op::jal || d.op == isa::Op::bltzal || d.op == isa::Op::bgezal) return 31;
  switch (isa::info(d.op).form) {
    case Form::shift:
    case Form::shiftv:
    case Form::r3:
    case Form::jalr:
    case Form::rd: return d.rd;
    default: return d.rt;
  }
}

struct LoadUses {
  std::set<uint32_t> reads;   // pcs of instructions that read the register loaded right before
  std::set<uint32_t> writes;  // pcs of instructions that write it
  uint64_t executed = 0;      // how often an instruction read it, counting every run of one
  bool pass = false;          // the run went on to a pass verdict: the whole image was scanned
};

struct LoadUseScan {
  static constexpr bool kObserve = true;
  LoadUses found;
  isa::Decoded previous;
  void on_execute(const core::Core& c, uint32_t pc, const core::Slot&) {
    const auto word = c.peek(pc);
    const isa::Decoded d = isa::decode(word.value_or(0));
    if (word && isa::is_load(previous.op) && previous.rt != 0) {
      if (isa::reads_register(d, previous.rt)) found.reads.insert(pc), ++found.executed;
      if (written_register(d) == previous.rt) found.writes.insert(pc);
    }
    previous = d;
  }
};

inline LoadUses load_uses(const core::Image& image, core::Options options = {}) {
  core::Core c(image, std::move(options));
  LoadUseScan scan;
  const core::Outcome o = c.run(scan);
  scan.found.pass = core::verdict(o.end, c.board()) == core::Verdict::pass;
  return scan.found;
}

}  // namespace bp::test
