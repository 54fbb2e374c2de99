// The failing case of a routine, read from the steps before its display write and the case map.
#include "run/case_reader.hpp"

#include <vector>

#include "run/output.hpp"

namespace bp::run {

using isa::is_branch;
using isa::is_transfer;
using isa::Op;

namespace {

std::optional<size_t> last_writer(const Steps& w, size_t start, size_t end, unsigned reg) {
  for (size_t j = end; j-- > start;)
    if (w[j].writes() && w[j].slot.d == reg && !w[j].trapped) return j;
  return std::nullopt;
}

void append(std::string& operands, const std::string& more) {
  operands += (operands.empty() ? "" : "; ") + more;
}

// The step that made an access from `pc`: the last one there; for a fetch, which no step of the
// ring made, the transfer that sent the core there (the one before the delay slot that ran last,
// or the last step itself when it skipped its slot), else the step it ran on from. w.size() when
// the ring holds none.
size_t maker(const Steps& w, uint32_t pc, bool fetch) {
  if (w.empty()) return 0;
  if (fetch) return in_delay_slot(w, w.size() - 1) ? w.size() - 2 : w.size() - 1;
  for (size_t j = w.size(); j-- > 0;)
    if (w[j].pc == pc) return j;
  return w.size();
}

}  // namespace

struct CaseReader::Compared {
  unsigned reg = 0;
  std::optional<size_t> writer;
};

Failure CaseReader::routine(const Routine& r, const Steps& w) const {
  Failure f;
  f.test = r.test, f.name = r.name;
  if (!cases_) return by_instruction(f, w);
  // The check that sent the routine to its tail: the last of its checks that ran.
  std::optional<size_t> cmp;
  std::optional<object::CaseMap::Found> found;
  for (size_t i = w.size(); i-- > 0 && !cmp;)
    if ((found = cases_->check_at(w[i].pc)) && found->routine->number == r.test) cmp = i;
  if (!cmp) {
    f.instruction = "no compare leading to the reporting tail was seen";
    return f;
  }
  const object::CaseRecord& k = *found->kase;
  const object::CheckRecord& check = *found->check;
  const auto inside = [&](uint32_t pc) { return pc >= k.start && pc < k.end; };
  size_t start = *cmp;
  while (start > 0 && inside(w[start - 1].pc)) --start;
  // A check that let the case go on did not send it to the tail: something after it in the case
  // did, or nothing the steps show.
  if (const auto next = went(w, *cmp); !next || *next == w[*cmp].pc + 8) {
    for (size_t j = *cmp + 1; j < w.size() && inside(w[j].pc); ++j)
      if (auto why = deviation(w, j)) {
        locate(f, w[j].pc);
        return blame(f, w, start, *cmp, j, check, *why);
      }
    f.instruction = "no compare leading to the reporting tail was seen";
    return f;
  }
  locate(f, w[*cmp].pc);
  for (size_t j = start; j <= *cmp; ++j)
    if (auto why = deviation(w, j)) return blame(f, w, start, *cmp, j, check, *why);
  if (check.kind == object::CheckKind::failure_jump) return failure_jump(f, w, start, *cmp);
  return under_test(f, w, start, *cmp, check, found->routine->mnemonic);
}

// Without a case map: the latest instruction of the routine's code before its display write that
// differs from MIPS-I.
Failure CaseReader::by_instruction(Failure& f, const Steps& w) const {
  const object::Symbol* routine = w.empty() ? nullptr : map_.symbol_at(w.back().pc);
  auto inside = [&](uint32_t pc) {
    return routine && routine->size != 0 && pc - routine->value < routine->size;
  };
  for (size_t j = w.size(); j-- > 0 && inside(w[j].pc);) {
    const auto why = deviation(w, j);
    if (!why) continue;
    locate(f, w[j].pc);
    f.instruction = disassemble(w[j]);
    f.operands = operands(w[j]);
    append(f.operands, *why);
    return f;
  }
  if (routine) locate(f, routine->value);
  f.instruction = "(no instruction of the routine differs from MIPS-I)";
  return f;
}

Failure CaseReader::exception(const core::Exception& e, const Steps& w) const {
  Failure f;
  f.exception = e;
  const bool fetch = e.code == core::ExcCode::address_load && e.bad_address == e.pc;
  return at_step(std::move(f), w, maker(w, e.pc, fetch), e.pc);
}

Failure CaseReader::bus(const core::BusError& b, const Steps& w) const {
  Failure f;
  f.bus_error = b;
  return at_step(std::move(f), w, maker(w, b.pc, b.cycle == core::BusCycle::fetch), b.pc);
}

// The failure placed at step j, or at pc when the ring does not hold the step.
Failure CaseReader::at_step(Failure f, const Steps& w, size_t j, uint32_t pc) const {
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
void CaseReader::routine_of(Failure& f, uint32_t pc) const {
  const object::Symbol* s = map_.symbol_at(pc);
  if (!s) return;
  f.name = s->name;
  if (s->size != 0) f.test = map_.routine_number_at(pc);
}

// The values of the check: the register it compares, and what the case map says it should hold
// (the reference register's value, for a check against one). When the compared register holds
// just that and the register the case loaded with it does not, the load is what failed: that
// register is the one reported.
CaseReader::Compared CaseReader::compared(const Steps& w, size_t start, size_t cmp,
                                          const object::CheckRecord& check, Failure& f) const {
  const Step& c = w[cmp];
  const auto value = [&](unsigned r) { return c.slot.s == r ? c.s : c.t; };
  if (check.kind != object::CheckKind::value) {
    f.result = value(check.reg), f.expected = value(check.other);
    return {check.reg, last_writer(w, start, cmp, check.reg)};
  }
  const bool holder = value(check.reg) == check.expected && value(check.other) != check.expected;
  const unsigned reg = holder ? check.other : check.reg;
  f.result = value(reg), f.expected = check.expected;
  return {reg, last_writer(w, start, cmp, reg)};
}

Failure CaseReader::blame(Failure& f, const Steps& w, size_t start, size_t cmp, size_t j,
                          const object::CheckRecord& check, const std::string& why) const {
  const Compared r = compared(w, start, cmp, check, f);
  f.instruction = disassemble(w[j]);
  f.operands = operands(w[j]);
  // A wrong result in the compared register speaks for itself through result and expected.
  const Op op = w[j].op();
  const bool plain = !is_transfer(op) && !isa::is_load(op) && !isa::is_store(op) &&
                     !multiplies(op) && op != Op::mfc0 && op != Op::rfe && r.writer == j;
  if (!plain) append(f.operands, why);
  return f;
}

// `b inst_error` reached: the transfer before it sent the core there, or let it fall through.
Failure CaseReader::failure_jump(Failure& f, const Steps& w, size_t start, size_t cmp) const {
  for (size_t j = cmp; j-- > start;) {
    if (!is_transfer(w[j].op()) || unconditional(w[j])) continue;
    f.instruction = disassemble(w[j]);
    const auto next = went(w, j);
    const bool went_far = next && *next != w[j].pc + 8;
    f.operands = operands(w[j]);
    append(f.operands, std::string(went_far ? "taken" : "not taken") + ", on to the failure jump");
    return f;
  }
  f.instruction = disassemble(w[cmp]);
  return f;
}

// The instruction under test: the last writer of the compared register (the routine's own
// instruction preferred); or, where the compared values are markers that a taken path writes,
// the transfers of the case.
Failure CaseReader::under_test(Failure& f, const Steps& w, size_t start, size_t cmp,
                               const object::CheckRecord& check,
                               const std::string& mnemonic) const {
  const Compared r = compared(w, start, cmp, check, f);
  const auto tested = [&](Op op) {
    return op != Op::invalid && isa::info(op).mnemonic == mnemonic;
  };
  std::vector<size_t> transfers, writers;
  for (size_t j = start; j < cmp; ++j) {
    const Step& s = w[j];
    if (is_transfer(s.op()) && !unconditional(s) && !cases_->check_at(s.pc)) transfers.push_back(j);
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
    if (tested(w[j].op())) {
      pick = j;
      if (markers) break;
    }
  // A value read from HI or LO comes from the multiply or divide (or the move) before it.
  if (const Op op = w[pick].op(); (op == Op::mfhi || op == Op::mflo) && !tested(op)) {
    for (size_t j = pick; j-- > start;) {
      const Op source = w[j].op();
      if (!isa::writes_hi_lo(source)) continue;
      if (tested(source)) pick = j;
      break;
    }
  }
  f.instruction = disassemble(w[pick]);
  f.operands = operands(w[pick]);
  if (markers) {
    const auto next = went(w, pick);
    append(f.operands, next && *next != w[pick].pc + 8 ? "taken" : "not taken");
  }
  return f;
}

void CaseReader::locate(Failure& f, uint32_t pc) const {
  const Place p = map_.place(pc);
  if (p.source) {
    f.file = p.source->file;
    f.line = p.source->line;
  } else {
    f.file = p.text(pc);
  }
}

}  // namespace bp::run
