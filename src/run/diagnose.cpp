// Diagnosis of failing routines. The observer keeps a ring of the last instructions with the
// register values each read and wrote; a failing routine's display write, or an exception, makes
// it read the case back: the compare that went to the reporting tail, the instruction whose
// effect differs from MIPS-I, or else the instruction under test and the transfers of the case.
// A bus error is read from the ring where the run ended.
#include "run/diagnose.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "core/memory_map.hpp"
#include "core/step_loop.hpp"
#include "isa/semantics.hpp"
#include "run/output.hpp"
#include "run/source_map.hpp"

namespace bp::run {

namespace {

using isa::Form;
using isa::Op;

// One executed instruction as the observer saw it.
struct Step {
  uint32_t pc = 0;
  core::Slot slot;
  uint32_t s = 0, t = 0;  // rs and rt as it read them (HI or LO as the rs of mfhi and mflo)
  uint32_t after = 0;     // its destination register once it had run (LO for mult and div)
  // Loads and stores: the aligned word at the address before it ran; mfc0: the register it read;
  // rfe: Status before.
  uint32_t before = 0;
  uint32_t memory = 0;  // a store: the word there after; mult and div: HI after; rfe: Status after
  bool has_before = false, has_memory = false;
  bool closed = false;  // `after` (and a store's `memory`) are known
  bool trapped = false;

  Op op() const { return slot.code < isa::kOpCount ? static_cast<Op>(slot.code) : Op::invalid; }
  uint16_t imm() const { return static_cast<uint16_t>(slot.k); }
  uint32_t address() const { return s + isa::sext16(imm()); }
  // A general register, HI or LO.
  bool writes() const { return isa::writes(op()) != isa::Writes::none && slot.d != core::kSink; }
};

// mult, multu, div and divu: HI and LO at once.
bool multiplies(Op op) { return isa::writes(op) == isa::Writes::hi_lo; }
using isa::links;
using Steps = std::vector<Step>;

using isa::is_branch;
using isa::is_transfer;

// Where a transfer goes when taken.
uint32_t target(const Step& s) {
  if (is_branch(s.op())) return isa::branch_target(s.pc, s.imm());
  if (s.op() == Op::j || s.op() == Op::jal) return isa::jump_target(s.pc, s.slot.k);
  return s.s;  // jr, jalr
}
bool taken(const Step& s) { return isa::taken(s.op(), s.s, s.t); }
bool unconditional(const Step& s) { return s.op() == Op::beq && s.slot.s == s.slot.t; }

// The pc after a transfer's delay slot, when the ring holds it.
std::optional<uint32_t> went(const Steps& w, size_t i) {
  if (i + 1 < w.size() && w[i + 1].pc != w[i].pc + 4) return w[i + 1].pc;  // no delay slot
  if (i + 2 < w.size() && !w[i + 1].trapped) return w[i + 2].pc;
  return std::nullopt;
}

bool in_delay_slot(const Steps& w, size_t j) {
  return j > 0 && is_transfer(w[j - 1].op()) && w[j - 1].pc + 4 == w[j].pc;
}

// Whether a routine symbol such as n8_slt_test names the instruction.
bool names(std::string_view routine, Op op) {
  std::string part = "_";
  part += isa::info(op).mnemonic;
  part += '_';
  return routine.find(part) != std::string_view::npos;
}

bool constant_load(const Step& s) {
  const unsigned rs = s.slot.s, rd = s.slot.d;
  switch (s.op()) {
    case Op::lui: return true;
    case Op::ori: return rs == 0 || rs == rd;  // alone, or the lower half after a lui
    case Op::addiu: return rs == 0;
    default: return false;
  }
}

// A recent slice of the ring, oldest first, and how the diagnosis reads it.
class Reader {
 public:
  Reader(const run::SourceMap& map, const core::Image& image) : map_(map), image_(image) {}

  Failure routine(const Routine& r, const Steps& w) const {
    Failure f;
    f.test = r.test, f.name = r.name;
    const auto cmp = failing_compare(w);
    if (!cmp) {
      f.instruction = "no compare leading to the reporting tail was seen";
      return f;
    }
    const Step& c = w[*cmp];
    locate(f, c.pc);
    const size_t start = case_start(w, *cmp);
    for (size_t j = start; j <= *cmp; ++j) {
      if (auto why = deviation(w, j)) return blame(f, w, start, *cmp, j, *why);
    }
    if (unconditional(c)) return failure_jump(f, w, start, *cmp);
    return under_test(f, w, start, *cmp);
  }

  // The instruction that raised the exception; for a fetch from a misaligned address, the one
  // that sent the core there.
  Failure exception(const core::Exception& e, const Steps& w) const {
    Failure f;
    f.exception = e;
    const bool fetch = e.code == core::ExcCode::address_load && e.bad_address == e.pc;
    return at_step(std::move(f), w, maker(w, e.pc, fetch), e.pc);
  }

  // The load or store whose access nothing answered, or the instruction that sent the core to fetch
  // from where nothing answers.
  Failure bus(const core::BusError& b, const Steps& w) const {
    Failure f;
    f.bus_error = b;
    return at_step(std::move(f), w, maker(w, b.pc, b.cycle == core::BusCycle::fetch), b.pc);
  }

 private:
  // The step that made an access from `pc`: the last one there; for a fetch, which no step of
  // the ring made, the transfer that sent the core there (the one before the delay slot that ran
  // last, or the last step itself when it skipped its slot), else the step it ran on from.
  // w.size() when the ring holds none.
  static size_t maker(const Steps& w, uint32_t pc, bool fetch) {
    if (w.empty()) return 0;
    if (fetch) return in_delay_slot(w, w.size() - 1) ? w.size() - 2 : w.size() - 1;
    for (size_t j = w.size(); j-- > 0;)
      if (w[j].pc == pc) return j;
    return w.size();
  }

  // The failure placed at step j, or at pc when the ring does not hold the step.
  Failure at_step(Failure f, const Steps& w, size_t j, uint32_t pc) const {
    f.pc = j < w.size() ? w[j].pc : pc;
    locate(f, f.pc);
    routine_of(f, f.pc);
    if (j >= w.size()) {
      f.instruction = map_.instruction(f.pc);
      return f;
    }
    f.instruction = disassemble(w[j]);
    f.operands = operands(w[j]);
    return f;
  }

  // The routine that holds pc and its number; outside the routines, the label below pc.
  void routine_of(Failure& f, uint32_t pc) const {
    const object::Symbol* s = map_.symbol_at(pc);
    if (!s) return;
    f.name = s->name;
    if (s->size == 0) return;
    for (uint32_t k = 1; k < 256 && f.test == 0; ++k)
      if (routine_name(image_, k) == s->name) f.test = k;
  }

  // The latest branch that left the straight road before the display write: after it the tail
  // runs without a transfer.
  static std::optional<size_t> failing_compare(const Steps& w) {
    constexpr size_t kTail = 24;
    for (size_t back = 1; back <= std::min(w.size(), kTail); ++back) {
      const size_t i = w.size() - back;
      if (!is_branch(w[i].op())) continue;
      const auto next = went(w, i);
      if (next && *next != w[i].pc + 8) return i;
    }
    return std::nullopt;
  }

  // The first step of the case: the steps on the compare's source line, or, without a line
  // table, those after the compare to the same tail that ended the previous case.
  size_t case_start(const Steps& w, size_t cmp) const {
    const object::Symbol* routine = map_.symbol_at(w[cmp].pc);
    auto inside = [&](uint32_t pc) {
      return !routine || routine->size == 0 || pc - routine->value < routine->size;
    };
    const auto line = map_.table().find(w[cmp].pc);
    size_t j = cmp;
    if (line) {
      while (j > 0 && inside(w[j - 1].pc) && same(map_.table().find(w[j - 1].pc), line)) --j;
      return j;
    }
    const uint32_t tail = target(w[cmp]);
    size_t group = cmp;  // compares of one case stand within a few words of each other
    while (j > 0 && inside(w[j - 1].pc)) {
      --j;
      if (!is_branch(w[j].op()) || target(w[j]) != tail) continue;
      if (group - j > 3) return j + 2;
      group = j;
    }
    return j;
  }

  static bool same(const std::optional<object::SourceLine>& a,
                   const std::optional<object::SourceLine>& b) {
    return a && b && a->line == b->line && a->file == b->file;
  }

  // What MIPS-I does that this step did not, in words; nullopt when it behaved.
  static std::optional<std::string> deviation(const Steps& w, size_t j) {
    const Step& s = w[j];
    const Op op = s.op();
    if (op == Op::invalid) return std::nullopt;
    if (op == Op::add || op == Op::sub || op == Op::addi) {
      const bool ov = isa::overflows(op, s.s, s.t, s.imm());
      if (ov && !s.trapped) return "no overflow trap";
      if (!ov && s.trapped) return "trapped without an overflow";
    }
    if ((op == Op::syscall || op == Op::break_) && !s.trapped) return "took no exception";
    if (s.trapped || !s.closed) return std::nullopt;
    if (multiplies(op) && s.has_memory) {
      const isa::HiLo want = isa::multiply_divide(op, s.s, s.t);
      if (s.memory != want.hi || s.after != want.lo)
        return "gave HI " + hex32(s.memory) + " LO " + hex32(s.after) + ", MIPS-I gives HI " +
               hex32(want.hi) + " LO " + hex32(want.lo);
    }
    if (op == Op::rfe && s.has_memory && s.memory != isa::status_pop(s.before))
      return "left Status " + hex32(s.memory) + ", MIPS-I pops it to " +
             hex32(isa::status_pop(s.before));
    if (s.writes()) {
      const bool load = isa::is_load(op);
      std::optional<uint32_t> want;
      if (links(op))
        want = isa::link(s.pc);
      else if (load || op == Op::mfc0)
        want = s.has_before
                   ? std::optional(load ? isa::loaded(op, s.before, s.address(), s.t) : s.before)
                   : std::nullopt;
      else
        want = isa::result(op, s.s, s.t, s.imm(), static_cast<uint8_t>(s.slot.k));
      if (want && s.after != *want) {
        const std::string said = links(op) ? "left $" + std::string(isa::reg_name(s.slot.d)) + " = "
                                 : load    ? "delivered "
                                           : "gave ";
        const char* mips = links(op)        ? ", MIPS-I links "
                           : load           ? ", MIPS-I loads "
                           : op == Op::mfc0 ? ", the register holds "
                                            : ", MIPS-I gives ";
        return said + hex32(s.after) + mips + hex32(*want);
      }
    }
    if (isa::is_store(op) && s.has_memory && s.has_before) {
      const uint32_t want = isa::stored(op, s.address(), s.before, s.t);
      if (s.memory != want)
        return "the word holds " + hex32(s.memory) + " after storing " + hex32(s.t) +
               ", MIPS-I leaves " + hex32(want);
    }
    if (!is_transfer(op) || j + 1 >= w.size()) return std::nullopt;
    const uint32_t to = taken(s) ? target(s) : s.pc + 8;
    if (w[j + 1].pc != s.pc + 4)
      return w[j + 1].pc == to ? "the delay slot did not run"
                               : "went to " + hex32(w[j + 1].pc) + " instead of its delay slot";
    if (is_transfer(w[j + 1].op())) return std::nullopt;  // a transfer in a delay slot
    const auto next = went(w, j);
    if (!next || *next == to) return std::nullopt;
    if (taken(s) && *next == s.pc + 8) return std::string("the transfer did not reach its target");
    if (!taken(s) && *next == target(s)) return std::string("taken although its condition fails");
    return "went to " + hex32(*next) + " instead of " + hex32(to);
  }

  // The compare's values: the register the case computed, and the one it loaded to compare with.
  // The second register is the computed one only when the case set the first by a constant load
  // outside a delay slot and the second otherwise, or not at all; else the first is.
  struct Compared {
    unsigned reg = 0;
    std::optional<size_t> writer;
  };
  Compared result_of(const Steps& w, size_t start, size_t cmp, Failure& f) const {
    const Step& c = w[cmp];
    const auto a = last_writer(w, start, cmp, c.slot.s), b = last_writer(w, start, cmp, c.slot.t);
    auto loaded = [&](const std::optional<size_t>& x) {
      return x && !in_delay_slot(w, *x) && constant_load(w[*x]);
    };
    const bool swap = loaded(a) && !loaded(b);
    f.result = swap ? c.t : c.s;
    f.expected = swap ? c.s : c.t;
    return swap ? Compared{c.slot.t, b} : Compared{c.slot.s, a};
  }

  static std::optional<size_t> last_writer(const Steps& w, size_t start, size_t end, unsigned reg) {
    for (size_t j = end; j-- > start;)
      if (w[j].writes() && w[j].slot.d == reg && !w[j].trapped) return j;
    return std::nullopt;
  }

  Failure blame(Failure& f, const Steps& w, size_t start, size_t cmp, size_t j,
                const std::string& why) const {
    const Compared r = result_of(w, start, cmp, f);
    f.instruction = disassemble(w[j]);
    f.operands = operands(w[j]);
    // A wrong result in the compared register speaks for itself through result and expected.
    const Op op = w[j].op();
    const bool plain = !is_transfer(op) && !isa::is_load(op) && !isa::is_store(op) &&
                       !multiplies(op) && op != Op::mfc0 && op != Op::rfe && r.writer == j;
    if (!plain) f.operands += (f.operands.empty() ? "" : "; ") + why;
    return f;
  }

  // `b inst_error` reached: the transfer before it sent the core there, or let it fall through.
  Failure failure_jump(Failure& f, const Steps& w, size_t start, size_t cmp) const {
    for (size_t j = cmp; j-- > start;) {
      if (!is_transfer(w[j].op()) || unconditional(w[j])) continue;
      f.instruction = disassemble(w[j]);
      const auto next = went(w, j);
      const bool went_far = next && *next != w[j].pc + 8;
      f.operands = operands(w[j]);
      f.operands += std::string(f.operands.empty() ? "" : "; ") +
                    (went_far ? "taken" : "not taken") + ", on to the failure jump";
      return f;
    }
    f.instruction = disassemble(w[cmp]);
    return f;
  }

  // The instruction under test: the last writer of the computed register (one named in the
  // routine's symbol preferred); or, where the compared values are markers that a taken path
  // writes, the transfers of the case.
  Failure under_test(Failure& f, const Steps& w, size_t start, size_t cmp) const {
    const Compared r = result_of(w, start, cmp, f);
    const uint32_t tail = target(w[cmp]);
    std::vector<size_t> transfers, writers;
    for (size_t j = start; j < cmp; ++j) {
      const Step& s = w[j];
      if (is_transfer(s.op()) && !unconditional(s) && !(is_branch(s.op()) && target(s) == tail))
        transfers.push_back(j);
      if (s.writes() && s.slot.d == r.reg && !s.trapped) writers.push_back(j);
    }
    const bool markers = r.writer && !in_delay_slot(w, *r.writer) && !transfers.empty();
    const std::vector<size_t>& pool = markers ? transfers : writers;
    if (pool.empty()) {
      f.instruction = disassemble(w[cmp]);
      f.operands = operands(w[cmp]);
      return f;
    }
    size_t pick = markers ? pool.front() : pool.back();
    for (size_t j : pool)
      if (names(f.name, w[j].op())) {
        pick = j;
        if (markers) break;
      }
    // A value read from HI or LO comes from the multiply or divide (or the move) before it.
    if (const Op op = w[pick].op(); (op == Op::mfhi || op == Op::mflo) && !names(f.name, op)) {
      for (size_t j = pick; j-- > start;) {
        const Op source = w[j].op();
        if (!isa::writes_hi_lo(source)) continue;
        if (names(f.name, source)) pick = j;
        break;
      }
    }
    f.instruction = disassemble(w[pick]);
    f.operands = operands(w[pick]);
    if (markers) {
      const auto next = went(w, pick);
      f.operands += std::string(f.operands.empty() ? "" : "; ") +
                    (next && *next != w[pick].pc + 8 ? "taken" : "not taken");
    }
    return f;
  }

  void locate(Failure& f, uint32_t pc) const {
    const run::Place p = map_.place(pc);
    if (p.source) {
      f.file = p.source->file;
      f.line = p.source->line;
    } else {
      f.file = p.text(pc);
    }
  }

  std::string disassemble(const Step& s) const { return map_.instruction(s.pc); }

  friend std::string run::operand_values(const core::Slot& slot, uint32_t s, uint32_t t);

  // The source registers a step read, as "$t0=0x47974516 $t1=0xb8fd4d1c".
  static std::string operands(const Step& s) {
    std::string out;
    unsigned last = 0;
    auto reg = [&](unsigned r, uint32_t v) {
      if (r == 0 || r == last) return;
      if (!out.empty()) out += ' ';
      out += '$';
      out += isa::reg_name(r);
      out += '=' + hex32(v);
      last = r;
    };
    if (s.op() == Op::invalid) return out;
    switch (isa::info(s.op()).form) {
      case Form::r3:
      case Form::muldiv:
      case Form::branch: reg(s.slot.s, s.s), reg(s.slot.t, s.t); break;
      case Form::shiftv: reg(s.slot.t, s.t), reg(s.slot.s, s.s); break;
      case Form::shift: reg(s.slot.t, s.t); break;
      case Form::rs:
      case Form::jalr:
      case Form::branchz:
      case Form::regimm:
      case Form::arith:
      case Form::logic: reg(s.slot.s, s.s); break;
      case Form::rd: out += (s.op() == Op::mfhi ? "HI=" : "LO=") + hex32(s.s); break;
      case Form::mem:
        // Stores, lwl and lwr read rt too.
        if (isa::is_store(s.op()) || s.op() == Op::lwl || s.op() == Op::lwr) reg(s.slot.t, s.t);
        reg(s.slot.s, s.s);
        out += (out.empty() ? "address " : " address ") + hex32(s.address());
        // A narrower access shows the word it reads or merges into.
        if (s.has_before && s.op() != Op::lw && s.op() != Op::sw) out += " word " + hex32(s.before);
        break;
      case Form::cop0:
        if (s.op() == Op::mtc0) reg(s.slot.t, s.t);
        break;
      case Form::lui:
      case Form::jump:
      case Form::code:
      case Form::cop0op: break;
    }
    return out;
  }

  const run::SourceMap& map_;
  const core::Image& image_;
};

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

  Observer(const Report& report, const run::SourceMap& map, const core::Image& image)
      : report_(report), map_(map), image_(image) {}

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
      failures_.push_back(reader().exception(*report_.exception, *exception_steps_));
    }
    if (report_.bus_error) failures_.push_back(reader().bus(*report_.bus_error, recent()));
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

  Reader reader() const { return Reader(map_, image_); }

  Steps recent() const {
    Steps w;
    for (uint64_t i = n_ > kRing ? n_ - kRing : 0; i < n_; ++i) w.push_back(ring_[i % kRing]);
    return w;
  }

  void board(const core::Core& c) {
    for (; board_seen_ < c.board().size(); ++board_seen_) {
      if (const Routine* r = reported(report_, board_seen_, next_); r && !r->pass)
        failures_.push_back(reader().routine(*r, recent()));
    }
  }

  void trap(const core::Core& c) {
    if (n_ > 0 && c.exception()->pc == ring_[(n_ - 1) % kRing].pc)
      ring_[(n_ - 1) % kRing].trapped = true;
    exception_steps_ = recent();
  }

  const Report& report_;
  const run::SourceMap& map_;
  const core::Image& image_;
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
  return Reader::operands(step);
}

std::vector<Failure> diagnose(const core::Image& image, std::span<const uint8_t> elf,
                              const core::Options& options, const Report& report) {
  const bool failed = std::any_of(report.routines.begin(), report.routines.end(),
                                  [](const Routine& r) { return !r.pass; });
  if (!failed && !report.exception && !report.bus_error) return {};
  // A line table that cannot be read leaves the symbols to place the failures.
  auto table = object::line_table_of_elf(elf);
  const run::SourceMap map(image, table ? std::move(table.value()) : object::LineTable{});
  core::Options again = options;
  again.on_board = nullptr;
  // Past the last failing routine there is nothing to see; with long delays that saves most of
  // the second run.
  again.board_limit = std::min(again.board_limit, accesses_needed(report));
  core::Core c(image, std::move(again));
  Observer observer(report, map, image);
  c.run(observer);
  return observer.finish(c);
}

}  // namespace bp::run
