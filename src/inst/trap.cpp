// The trap routines: syscall, break, the Integer Overflow trap of add, addi and sub,
// the address errors of misaligned lw, lh, lhu, sw and sh and of a jr to a misaligned address,
// and reserved instructions, all in the one trap case template. The overflow routines first
// run the sums and differences at the edges that must not trap, in the ALU case template.
#include "inst/case_flow.hpp"
#include "inst/catalogue.hpp"
#include "inst/fail.hpp"
#include "inst/operand_family.hpp"
#include "inst/routines.hpp"
#include "inst/trap_case.hpp"
#include "isa/arch.hpp"
#include "isa/semantics.hpp"
#include "start/handler.hpp"

namespace bp::inst {

using isa::Op;
using isa::Reg;
using vectors::TrapForm;
using vectors::TrapRecord;

namespace {

using isa::is_load;
using isa::is_store;
using isa::traps_on_overflow;
// The faults whose BadVAddr the case compares: a misaligned access, or a jr to a misaligned
// address.
bool address_error(Op op) { return is_load(op) || is_store(op) || op == Op::jr; }

int16_t field(uint32_t v) { return static_cast<int16_t>(v); }

// The register whose value the faulting instruction must leave: its destination.
Reg destination(Op op, const TrapRecord& r) {
  if (traps_on_overflow(op)) return r.in_place ? Reg::t0 : Reg::v0;
  return Reg::v0;
}

// The aligned word's displacement from the base.
int32_t aligned_displacement(const TrapRecord& r) {
  return static_cast<int32_t>((r.address() & ~3u) - r.a);
}

void set_up(image::Asm& a, Op op, const TrapRecord& r) {
  if (traps_on_overflow(op)) {
    a.li(Reg::t0, r.a);
    if (op != Op::addi) a.li(Reg::t1, r.b);
    if (!r.in_place) a.li(Reg::v0, r.word);
  } else if (is_load(op)) {
    a.li(Reg::t0, r.a).li(Reg::v0, r.word);
  } else if (is_store(op)) {
    a.li(Reg::t1, r.word).li(Reg::t0, r.a).li(Reg::t3, r.data);
    a.sw(Reg::t1, aligned_displacement(r), Reg::t0);
  }
}

uint32_t faulting_word(Op op, const TrapRecord& r) {
  const Reg d = destination(op, r);
  switch (op) {
    case Op::add:
    case Op::sub: return isa::r3(op, d, Reg::t0, Reg::t1);
    case Op::addi: return isa::imm(op, d, Reg::t0, static_cast<uint16_t>(r.b));
    case Op::lw:
    case Op::lh:
    case Op::lhu: return isa::mem(op, d, Reg::t0, field(r.b));
    case Op::sw:
    case Op::sh: return isa::mem(op, Reg::t3, Reg::t0, field(r.b));
    case Op::syscall:
    case Op::break_: return isa::trap_code(op, r.b);
    default: return r.b;  // a reserved word
  }
}

}  // namespace

void write_trap_case(image::Asm& a, Op op, int k, const TrapRecord& r, Readout how) {
  const std::string epc = case_label(k, "epc"), after = case_label(k, "after"),
                    land = case_label(k, "land");
  // Status first, two instructions ahead of anything that depends on it.
  a.li(Reg::t2, r.status).word(isa::cop0(Op::mtc0, Reg::t2, isa::cp0::kStatus)).nop().nop();
  set_up(a, op, r);

  if (op == Op::jr) {
    // The target is a misaligned address inside the word at `land`, which fails the routine if
    // it runs; the handler returns to the word after it. The delay slot runs before the fetch.
    a.la(Reg::t9, land).word(isa::imm(Op::addiu, Reg::t9, Reg::t9, static_cast<uint16_t>(r.a)));
    a.word(isa::lui(Reg::a3, 0));
    a.copy(start::kArmed, Reg::t9);
    a.jr(Reg::t9).word(isa::imm(Op::addiu, Reg::a3, Reg::zero, 1));
    failure_jump(a);  // the jump did not happen
    failure_jump(a.label(land), Slot::open);
    a.label(after).nop();
  } else {
    a.la(start::kArmed, epc);
    a.label(epc);
    switch (r.form) {
      case TrapForm::plain: break;
      case TrapForm::taken_branch: a.b(after); break;
      case TrapForm::untaken_branch: a.bne(Reg::zero, Reg::zero, after); break;
      case TrapForm::jump: a.j(after); break;
    }
    a.word(faulting_word(op, r));
    a.label(after);
  }
  expect(a, start::kArmed, Reg::zero, 0);  // the handler did not run

  // Cause, EPC, BadVAddr and Status into $t5..$t8, the popped Status into $s4.
  const Reg popped = how == Readout::record ? Reg::s4 : Reg::t8;
  if (how == Readout::record) {
    a.word(isa::lui(Reg::t4, start::kRecord >> 16));
    a.word(isa::mem(Op::lw, Reg::t5, Reg::t4, start::kRecordCause));
    a.word(isa::mem(Op::lw, Reg::t6, Reg::t4, start::kRecordEpc));
    a.word(isa::mem(Op::lw, Reg::t7, Reg::t4, start::kRecordBadVAddr));
    a.word(isa::mem(Op::lw, Reg::t8, Reg::t4, start::kRecordStatus));
    a.word(isa::cop0(Op::mfc0, popped, isa::cp0::kStatus));
  } else {
    a.word(isa::cop0(Op::mfc0, Reg::t5, isa::cp0::kCause));
    a.word(isa::cop0(Op::mfc0, Reg::t6, isa::cp0::kEpc));
    a.word(isa::cop0(Op::mfc0, Reg::t7, isa::cp0::kBadVAddr));
    a.word(isa::cop0(Op::mfc0, popped, isa::cp0::kStatus));
  }
  expect_value(a, Reg::t5, Reg::s5, vectors::trap_cause(op, r.form));
  if (op == Op::jr) {
    const Expected target = Expected::at(land, isa::sext16(static_cast<uint16_t>(r.a)));
    expect(a, Reg::t6, Reg::t9, target);
    expect(a, Reg::t7, Reg::t9, target);
    expect_value(a, Reg::a3, Reg::s5, 1);  // the delay slot ran
  } else {
    expect_address(a, Reg::t6, Reg::s5, epc);
    if (address_error(op)) expect_value(a, Reg::t7, Reg::s5, r.address());
  }
  if (how == Readout::record) expect_value(a, Reg::t8, Reg::s5, vectors::pushed_status(r));
  expect_value(a, popped, Reg::s5, vectors::popped_status(r));
  if (traps_on_overflow(op) || is_load(op)) {
    expect_value(a, destination(op, r), Reg::s5, r.word);
  } else if (is_store(op)) {
    a.lw(Reg::a0, aligned_displacement(r), Reg::t0);
    expect_value(a, Reg::a0, Reg::s5, r.word);
  }
}

void write_trap_cases(image::Asm& a, const Context& ctx) {
  const Routine& m = ctx.routine;  // the faulting instruction; invalid: a reserved word
  const std::vector<vectors::Record> edges = m.vectors == Vectors::overflow
                                                 ? vectors::overflow_boundaries(m.op)
                                                 : std::vector<vectors::Record>{};
  const std::vector<TrapRecord> traps = vectors::draw_trap_set(m.op, ctx.build.seed, m.number);
  const std::vector<std::size_t> kept = kept_per_part(ctx, {edges.size(), traps.size()});
  for (std::size_t i = 0; i < kept[0]; ++i) write_operand_case(a, m.op, edges[i]);
  for (std::size_t i = 0; i < kept[1]; ++i) {
    a.case_line();
    write_trap_case(a, m.op, static_cast<int>(i + 1), traps[i], Readout::record);
  }
}

}  // namespace bp::inst
