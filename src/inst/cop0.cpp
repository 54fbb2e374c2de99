// The coprocessor 0 routines: mfc0, mtc0 and rfe. mfc0 reads back Status words that mtc0 wrote,
// then, after misaligned loads in the trap case template, reads Cause, EPC, BadVAddr and the popped
// Status from coprocessor 0 itself. mtc0 writes Status words and reads them back, and writes
// Cause, whose interrupt bits read back as the software bits written. rfe pops status stacks,
// alone and, as a handler returns, in the delay slot of a jr. Two instructions separate every
// mtc0 and rfe from the first instruction that depends on it; each case leaves Status with BEV
// alone and Cause's software bits clear before it compares, so that a failing case leaves no
// interrupt to be taken.
#include "inst/case_flow.hpp"
#include "inst/catalogue.hpp"
#include "inst/fail.hpp"
#include "inst/routines.hpp"
#include "inst/trap_case.hpp"
#include "isa/arch.hpp"
#include "isa/semantics.hpp"
#include "start/handler.hpp"
#include "vectors/cop0_set.hpp"

namespace bp::inst {

using isa::Op;
using isa::Reg;

namespace {

void mtc0(image::Asm& a, Reg rt, unsigned reg) { a.word(isa::cop0(Op::mtc0, rt, reg)).nop().nop(); }
void mfc0(image::Asm& a, Reg rt, unsigned reg) { a.word(isa::cop0(Op::mfc0, rt, reg)); }

// Status back to BEV alone.
void settle_status(image::Asm& a) {
  a.li(Reg::t3, isa::kStatusBev);
  mtc0(a, Reg::t3, isa::cp0::kStatus);
}

// Status written, read back into $v0.
void status_case(image::Asm& a, uint32_t v) {
  a.case_line();
  a.li(Reg::t2, v);
  mtc0(a, Reg::t2, isa::cp0::kStatus);
  mfc0(a, Reg::v0, isa::cp0::kStatus);
  settle_status(a);
  expect_value(a, Reg::v0, Reg::v1, v);
}

// Cause written; its interrupt bits read back, then the software bits cleared again.
void cause_case(image::Asm& a, uint32_t v) {
  a.case_line();
  a.li(Reg::t2, v);
  mtc0(a, Reg::t2, isa::cp0::kCause);
  mfc0(a, Reg::v0, isa::cp0::kCause);
  mtc0(a, Reg::zero, isa::cp0::kCause);
  a.word(isa::imm(Op::andi, Reg::v0, Reg::v0, isa::kCauseInterrupts));
  expect_value(a, Reg::v0, Reg::v1, v & isa::kCauseSoftware);
}

// A status stack popped by rfe: alone, or in the delay slot of a jr.
void rfe_case(image::Asm& a, int k, uint32_t v, bool in_jr) {
  const std::string back = case_label(k, "back");
  a.case_line();
  if (in_jr) a.la(Reg::t3, back);
  a.li(Reg::t2, v);
  mtc0(a, Reg::t2, isa::cp0::kStatus);
  if (in_jr) {
    a.jr(Reg::t3).word(isa::kRfe);
    failure_jump(a);  // the jump did not happen
    a.label(back);
  } else {
    a.word(isa::kRfe);
  }
  a.nop().nop();
  mfc0(a, Reg::v0, isa::cp0::kStatus);
  settle_status(a);
  expect_value(a, Reg::v0, Reg::v1, isa::status_pop(v));
}

}  // namespace

void write_cop0_cases(image::Asm& a, const Context& ctx) {
  const uint64_t seed = ctx.build.seed;
  const int number = ctx.routine.number;
  switch (ctx.routine.vectors) {
    case Vectors::status_traps: {
      const std::vector<uint32_t> words = vectors::status_words(seed, number, 1);
      const auto traps = vectors::draw_trap_set(Op::lw, seed, number);
      const std::vector<std::size_t> kept = kept_per_part(ctx, {words.size() / 3, traps.size()});
      for (std::size_t i = 0; i < kept[0]; ++i) status_case(a, words[i]);
      for (std::size_t i = 0; i < kept[1]; ++i) {
        a.case_line();
        write_trap_case(a, Op::lw, static_cast<int>(i + 1), traps[i], Readout::cop0);
      }
      return;
    }
    case Vectors::cause_status: {
      const std::vector<uint32_t> cause = vectors::cause_words(seed, number),
                                  status = vectors::status_words(seed, number);
      const std::vector<std::size_t> kept = kept_per_part(ctx, {cause.size(), status.size()});
      for (std::size_t i = 0; i < kept[0]; ++i) cause_case(a, cause[i]);
      for (std::size_t i = 0; i < kept[1]; ++i) status_case(a, status[i]);
      return;
    }
    case Vectors::rfe_stacks: {
      const std::vector<uint32_t> words = vectors::rfe_words(seed, number);
      const std::vector<std::size_t> kept = kept_per_part(ctx, {words.size()});
      for (std::size_t k = 1; k <= kept[0]; ++k)
        rfe_case(a, static_cast<int>(k), words[k - 1], k % 2 == 0);
      return;
    }
    default:
      throw std::logic_error("routine " + std::to_string(number) + " has no coprocessor 0 set");
  }
}

}  // namespace bp::inst
