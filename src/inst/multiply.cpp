// The multiply-unit routines. mult, multu, div and divu: one case template that loads
// the operands, runs the instruction, reads HI and LO at once and compares both. mfhi, mflo,
// mthi and mtlo: one case template that sets HI and LO with mthi and mtlo and reads both back,
// the instruction under test last among the writes and first among the reads, its register
// field running through the scratch registers from case to case. No case reads HI or LO and
// then writes either within the next two instructions, and none divides by zero.
#include "inst/case_flow.hpp"
#include "inst/catalogue.hpp"
#include "inst/fail.hpp"
#include "inst/routines.hpp"
#include "vectors/case_choice.hpp"
#include "vectors/multiply_set.hpp"

namespace bp::inst {

using isa::Op;
using isa::Reg;

namespace {

// The registers a move's field runs through: every scratch register but the compare's $s5 and
// $s6.
constexpr Reg kSweep[] = {Reg::v0, Reg::v1, Reg::a0, Reg::a1, Reg::a2, Reg::a3,
                          Reg::t0, Reg::t1, Reg::t2, Reg::t3, Reg::t4, Reg::t5,
                          Reg::t6, Reg::t7, Reg::t8, Reg::t9, Reg::s4, Reg::s7};
constexpr std::size_t kSweepSize = std::size(kSweep);

void write_product_case(image::Asm& a, Op op, const vectors::MultiplyRecord& r) {
  a.case_line();
  a.li(Reg::t0, r.a).li(Reg::t1, r.b);
  a.word(isa::muldiv(op, Reg::t0, Reg::t1));
  a.word(isa::move_from(Op::mfhi, Reg::v0)).word(isa::move_from(Op::mflo, Reg::v1));
  a.li(Reg::s5, r.hi).li(Reg::s6, r.lo);
  expect(a, Reg::v0, Reg::s5, r.hi);
  expect(a, Reg::v1, Reg::s6, r.lo);
}

// Case k: the values come from registers x (to HI) and y (to LO) and are read into p (from HI)
// and q (from LO). The register field of the instruction under test runs through the sweep;
// the other three registers stand a third, a half and two thirds of the sweep after it.
void write_move_case(image::Asm& a, Op op, std::size_t k, const vectors::MoveRecord& r) {
  Reg regs[4];
  for (std::size_t i = 0; i < 4; ++i) regs[i] = kSweep[(k + 5 * i) % kSweepSize];
  Reg x = regs[1], y = regs[2], p = regs[3], q = regs[3];
  switch (op) {
    case Op::mthi: x = regs[0], y = regs[1], p = regs[2], q = regs[3]; break;
    case Op::mtlo: y = regs[0], x = regs[1], p = regs[2], q = regs[3]; break;
    case Op::mfhi: p = regs[0], q = regs[1], x = regs[2], y = regs[3]; break;
    default: q = regs[0], p = regs[1], x = regs[2], y = regs[3]; break;
  }
  a.case_line();
  a.li(x, r.hi).li(y, r.lo);
  if (op == Op::mthi)
    a.word(isa::move_to(Op::mtlo, y)).word(isa::move_to(Op::mthi, x));
  else
    a.word(isa::move_to(Op::mthi, x)).word(isa::move_to(Op::mtlo, y));
  if (op == Op::mflo)
    a.word(isa::move_from(Op::mflo, q)).word(isa::move_from(Op::mfhi, p));
  else
    a.word(isa::move_from(Op::mfhi, p)).word(isa::move_from(Op::mflo, q));
  a.li(Reg::s5, r.hi).li(Reg::s6, r.lo);
  expect(a, p, Reg::s5, r.hi);
  expect(a, q, Reg::s6, r.lo);
}

}  // namespace

void write_multiply_cases(image::Asm& a, const Context& ctx) {
  const Routine& m = ctx.routine;
  if (m.vectors == Vectors::products) {
    const auto set = vectors::draw_multiply_set(m.op, ctx.build.seed, m.number);
    for (const vectors::MultiplyRecord& r :
         vectors::keep_cases(set, vectors::multiply_segments(m.op), ctx.build.cases))
      write_product_case(a, m.op, r);
    return;
  }
  const std::size_t sizes[] = {vectors::kMoveEdges, vectors::kMoveCases - vectors::kMoveEdges};
  std::size_t k = 0;
  for (const vectors::MoveRecord& r : vectors::keep_cases(
           vectors::draw_move_set(ctx.build.seed, m.number), sizes, ctx.build.cases))
    write_move_case(a, m.op, k++, r);
}

}  // namespace bp::inst
