// Routines 80 and 84: sums that overflow where no instruction may trap (addiu, addu, subu), and
// the register fields the other routines keep apart: $zero as the destination of every kind of
// instruction, read right behind the write; a load or store whose rt is its base; an instruction
// whose rs is its rt.
#include "inst/case_flow.hpp"
#include "inst/catalogue.hpp"
#include "inst/directed.hpp"
#include "isa/arch.hpp"
#include "isa/semantics.hpp"
#include "vectors/rng.hpp"

namespace bp::inst {

using isa::Op;
using isa::Reg;

namespace {

// An operand pair whose signed sum (or difference, for subu) leaves the word.
struct Wrap {
  Op op;
  uint32_t s, t;  // addiu: t is the immediate field
};
constexpr Wrap kWraps[] = {
    {Op::addiu, 0x7FFFFFFF, 0x0001},    {Op::addiu, 0x80000000, 0xFFFF},
    {Op::addiu, 0x7FFF8001, 0x7FFF},    {Op::addiu, 0x80007FFF, 0x8000},
    {Op::addu, 0x7FFFFFFF, 0x7FFFFFFF}, {Op::addu, 0x80000000, 0x80000000},
    {Op::subu, 0x80000000, 0x00000001}, {Op::subu, 0x7FFFFFFF, 0xFFFFFFFF},
};

uint32_t wrap_word(const Wrap& w, Reg d) {
  return w.op == Op::addiu ? isa::imm(Op::addiu, d, Reg::t0, static_cast<uint16_t>(w.t))
                           : isa::r3(w.op, d, Reg::t0, Reg::t1);
}

// $zero read right behind its write and one instruction later: $v0 = 0 | 0, $v1 = $t0 + 0.
void zero_reads(image::Asm& a) {
  a.word(isa::r3(Op::or_, Reg::v0, Reg::zero, Reg::zero));
  a.word(isa::r3(Op::addu, Reg::v1, Reg::t0, Reg::zero));
  expect(a, Reg::v0, 0);
}

}  // namespace

void write_wrap_cases(image::Asm& a, const Context& ctx) {
  vectors::Rng rng = vectors::stream(ctx.build.seed, ctx.routine.number);
  const std::size_t fixed = std::size(kWraps), drawn = 8;
  const std::vector<std::size_t> kept = kept_per_part(ctx, {fixed, drawn});
  std::vector<Wrap> cases(kWraps, kWraps + kept[0]);
  for (std::size_t i = 0; i < kept[1]; ++i) {
    // addiu above the largest word and below the smallest in turn.
    const uint16_t imm = static_cast<uint16_t>(vectors::nonzero_imm(rng) & 0x7FFF) | 1u;
    const uint32_t gap = vectors::random_word(rng) % imm;
    cases.push_back(i % 2 == 0 ? Wrap{Op::addiu, 0x7FFFFFFFu - gap, imm}
                               : Wrap{Op::addiu, 0x80000000u + gap, static_cast<uint16_t>(-imm)});
  }
  for (const Wrap& w : cases) {
    a.case_line().li(Reg::t0, w.s);
    if (w.op != Op::addiu) a.li(Reg::t1, w.t);
    a.word(wrap_word(w, Reg::v0));
    expect(a, Reg::v0, isa::result(w.op, w.s, w.t, static_cast<uint16_t>(w.t), 0));
  }
}

void write_field_cases(image::Asm& a, const Context& ctx) {
  vectors::Rng rng = vectors::stream(ctx.build.seed, ctx.routine.number);
  const uint32_t x = vectors::random_word(rng) | 0x80000001u, y = vectors::nonzero_word(rng);
  const uint32_t data = kDirectedWindow + 0x2000;
  // Part 0: $zero as destination. Every kind: register, immediate, shift, lui, load, a move from
  // HI and LO and coprocessor 0, and jalr's link.
  const uint32_t to_zero[] = {
      isa::r3(Op::addu, Reg::zero, Reg::t0, Reg::t1),
      isa::imm(Op::addiu, Reg::zero, Reg::t0, 0x1234),
      isa::imm(Op::ori, Reg::zero, Reg::t0, 0x8001),
      isa::shift(Op::sll, Reg::zero, Reg::t0, 3),
      isa::shiftv(Op::srav, Reg::zero, Reg::t0, Reg::t1),
      isa::lui(Reg::zero, 0x8001),
      isa::r3(Op::slt, Reg::zero, Reg::t1, Reg::t0),
      isa::mem(Op::lw, Reg::zero, Reg::t2, 0),
      isa::mem(Op::lb, Reg::zero, Reg::t2, 3),
      isa::mem(Op::lwl, Reg::zero, Reg::t2, 2),
      isa::move_from(Op::mfhi, Reg::zero),
      isa::move_from(Op::mflo, Reg::zero),
      isa::cop0(Op::mfc0, Reg::zero, isa::cp0::kStatus),
  };
  // Part 1: rt the base of a load or store; part 2: rs the same register as rt.
  constexpr Op kBaseLoads[] = {Op::lw, Op::lb, Op::lhu, Op::lwl, Op::lwr};
  constexpr Op kSame[] = {Op::addu, Op::subu, Op::xor_, Op::nor,  Op::slt, Op::sltu,
                          Op::and_, Op::or_,  Op::sllv, Op::srav, Op::add, Op::sub};
  const std::size_t stores = 2, branches = 2, muldivs = 2, jalrs = 1;
  const std::vector<std::size_t> kept =
      kept_per_part(ctx, {std::size(to_zero) + jalrs, std::size(kBaseLoads) + stores,
                          std::size(kSame) + muldivs + branches});

  // Part 0: each case loads the operands, the word the loads read and HI and LO first.
  for (std::size_t i = 0; i < kept[0]; ++i) {
    a.case_line().li(Reg::t0, x).li(Reg::t1, y).li(Reg::t2, data).li(Reg::t3, y ^ 0x80808080u);
    a.sw(Reg::t3, 0, Reg::t2).word(isa::muldiv(Op::multu, Reg::t0, Reg::t1));
    if (i == std::size(to_zero)) {
      const std::string back = case_label(static_cast<int>(i + 1), "back");
      a.la(Reg::t9, back).word(isa::jalr(Reg::zero, Reg::t9)).nop();
      failure_jump(a);  // the jump did not happen
      a.label(back);
    } else {
      a.word(to_zero[i]);
    }
    zero_reads(a);
    expect(a, Reg::v1, x);
  }

  // Part 1: loads whose rt is their base, stores of the base to an address from itself.
  for (std::size_t i = 0; i < kept[1]; ++i) {
    a.case_line().li(Reg::t2, data).li(Reg::t3, y ^ 0x80808080u).sw(Reg::t3, 0, Reg::t2);
    if (i < std::size(kBaseLoads)) {
      const Op op = kBaseLoads[i];
      const int16_t off = static_cast<int16_t>(op == Op::lw ? 0 : op == Op::lhu ? 2 : 1 + i % 3);
      a.word(isa::mem(op, Reg::t2, Reg::t2, off));
      expect(a, Reg::t2, isa::loaded(op, y ^ 0x80808080u, data + static_cast<uint32_t>(off), data));
    } else {
      // sw or sb of the base at 4 + base: the word holds the base (or its low byte) after.
      const Op op = i == std::size(kBaseLoads) ? Op::sw : Op::sb;
      const int16_t off = op == Op::sw ? 4 : 5;
      a.li(Reg::t3, y).sw(Reg::t3, 4, Reg::t2);
      a.word(isa::mem(op, Reg::t2, Reg::t2, off));
      a.lw(Reg::v0, 4, Reg::t2);
      expect(a, Reg::v0, isa::stored(op, data + static_cast<uint32_t>(off), y, data));
    }
  }

  // Part 2: rs = rt.
  for (std::size_t i = 0; i < kept[2]; ++i) {
    a.case_line().li(Reg::t0, x);
    if (i < std::size(kSame)) {
      const Op op = kSame[i];
      const bool shiftv = isa::info(op).form == isa::Form::shiftv;
      // x stays clear of overflow in add and sub: x + x with x's sign bit set does overflow, so
      // those two use x with its top bits cleared.
      const uint32_t v = (op == Op::add) ? x & 0x3FFFFFFFu : x;
      if (v != x) a.li(Reg::t0, v);
      a.word(shiftv ? isa::shiftv(op, Reg::v0, Reg::t0, Reg::t0)
                    : isa::r3(op, Reg::v0, Reg::t0, Reg::t0));
      expect(a, Reg::v0, isa::result(op, v, v, 0, 0));
    } else if (i < std::size(kSame) + muldivs) {
      const Op op = i == std::size(kSame) ? Op::mult : Op::div;
      a.word(isa::muldiv(op, Reg::t0, Reg::t0));
      const isa::HiLo want = isa::multiply_divide(op, x, x);
      a.word(isa::move_from(Op::mfhi, Reg::v0)).word(isa::move_from(Op::mflo, Reg::v1));
      expect(a, Reg::v0, want.hi);
      expect(a, Reg::v1, want.lo);
    } else {
      // beq rs = rt is taken past an add, bne rs = rt is not; both run their delay slot.
      const std::string over = case_label(static_cast<int>(i + 1), "over");
      const bool beq = i == std::size(kSame) + muldivs;
      a.li(Reg::v0, 0).branch(beq ? Op::beq : Op::bne, Reg::t0, Reg::t0, over);
      a.word(isa::imm(Op::addiu, Reg::v0, Reg::v0, 1))
          .word(isa::imm(Op::addiu, Reg::v0, Reg::v0, 2));
      a.label(over);
      expect(a, Reg::v0, beq ? 1 : 3);
    }
  }
}

}  // namespace bp::inst
