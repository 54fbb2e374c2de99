// Reading one step of a run against MIPS-I.
#include "run/steps.hpp"

#include "isa/semantics.hpp"
#include "run/output.hpp"

namespace bp::run {

using isa::Form;
using isa::is_branch;
using isa::is_transfer;
using isa::Op;

// The sum wraps at 32 bits, which makes negative offsets work: base 0x1000 with immediate 0xfffc
// gives 0x0ffc.
uint32_t Step::address() const { return s + isa::sext16(imm()); }

// An instruction of a writing kind can still have the sink as its destination; it then leaves no
// result for deviation() to compare.
bool Step::writes() const {
  return isa::writes(op()) != isa::Writes::none && slot.d != core::kSink;
}

bool multiplies(Op op) { return isa::writes(op) == isa::Writes::hi_lo; }

// Call it for transfers only: any other instruction falls through to the last line and returns its
// rs value.
uint32_t target(const Step& s) {
  if (is_branch(s.op())) return isa::branch_target(s.pc, s.imm());
  if (s.op() == Op::j || s.op() == Op::jal) return isa::jump_target(s.pc, s.slot.k);
  return s.s;  // jr, jalr
}
bool taken(const Step& s) { return isa::taken(s.op(), s.s, s.t); }
// Compares register numbers, not values: beq of a register with itself holds on every run, while
// two registers that happen to be equal do not count.
bool unconditional(const Step& s) { return s.op() == Op::beq && s.slot.s == s.slot.t; }

// Steps at 0x100, 0x104, 0x200 give 0x200 from the third; steps at 0x100, 0x200 give it from the
// second. If the delay slot trapped, the step after it does not show where the transfer went, so
// nothing is returned.
std::optional<uint32_t> went(const Steps& w, size_t i) {
  if (i + 1 < w.size() && w[i + 1].pc != w[i].pc + 4) return w[i + 1].pc;  // no delay slot
  if (i + 2 < w.size() && !w[i + 1].trapped) return w[i + 2].pc;
  return std::nullopt;
}

// The address must follow on as well: a step after a transfer but elsewhere is not its delay slot.
bool in_delay_slot(const Steps& w, size_t j) {
  return j > 0 && is_transfer(w[j - 1].op()) && w[j - 1].pc + 4 == w[j].pc;
}

// The checks run in order and the first mismatch is the one reported: traps, then results and
// memory, then the path taken.
std::optional<std::string> deviation(const Steps& w, size_t j) {
  const Step& s = w[j];
  const Op op = s.op();
  if (op == Op::invalid) return std::nullopt;
  if (op == Op::add || op == Op::sub || op == Op::addi) {
    // For example, addi of 1 to 0x7fffffff must trap, while addi of 1 to 0xffffffff gives 0 and
    // must not.
    const bool ov = isa::overflows(op, s.s, s.t, s.imm());
    if (ov && !s.trapped) return "no overflow trap";
    if (!ov && s.trapped) return "trapped without an overflow";
  }
  if ((op == Op::syscall || op == Op::break_) && !s.trapped) return "took no exception";
  // The checks below read `after` and `memory`, which are meaningful only for a step that
  // completed and was closed.
  if (s.trapped || !s.closed) return std::nullopt;
  if (multiplies(op) && s.has_memory) {
    // HI is in `memory` and LO in `after`: div of 7 by 2 must leave 1 and 3.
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
    // Stays empty when the word or register read was not recorded, and the result then goes
    // unjudged.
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
    // The old word is needed because a narrow store must leave its other bytes unchanged.
    const uint32_t want = isa::stored(op, s.address(), s.before, s.t);
    if (s.memory != want)
      return "the word holds " + hex32(s.memory) + " after storing " + hex32(s.t) +
             ", MIPS-I leaves " + hex32(want);
  }
  if (!is_transfer(op) || j + 1 >= w.size()) return std::nullopt;
  // An untaken branch at 0x100 continues at 0x108, past its delay slot at 0x104.
  const uint32_t to = taken(s) ? target(s) : s.pc + 8;
  if (w[j + 1].pc != s.pc + 4)
    return w[j + 1].pc == to ? "the delay slot did not run"
                             : "went to " + hex32(w[j + 1].pc) + " instead of its delay slot";
  if (is_transfer(w[j + 1].op())) return std::nullopt;  // a transfer in a delay slot
  // The next step is known to be the delay slot here, so went() can only answer from the step
  // after it.
  const auto next = went(w, j);
  if (!next || *next == to) return std::nullopt;
  // The two plain mistakes, falling through and jumping wrongly, get their own words; any other
  // address is reported as it is.
  if (taken(s) && *next == s.pc + 8) return std::string("the transfer did not reach its target");
  if (!taken(s) && *next == target(s)) return std::string("taken although its condition fails");
  return "went to " + hex32(*next) + " instead of " + hex32(to);
}

std::string operands(const Step& s) {
  std::string out;
  unsigned last = 0;
  auto reg = [&](unsigned r, uint32_t v) {
    // $zero is left out, and a register read twice is shown once. Remembering one register is
    // enough, as no form lists more than two.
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
    // rt comes first, the order in which assembly writes a variable shift.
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
      // With $zero as base and no rt shown, `out` is still empty and needs no separating space.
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

}  // namespace bp::run
