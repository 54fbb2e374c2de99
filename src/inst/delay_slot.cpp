// The delay-slot routines: each of 26 instructions runs in the delay slot of beq, bne, j, jal or jr
// and is compared with the same instruction run outside a delay slot into $s6 (the reference). In
// the beq and bne routines it runs twice, under a branch not taken and, into $s7, under one taken.
#include <array>
#include <string>

#include "inst/case_flow.hpp"
#include "inst/catalogue.hpp"
#include "inst/fail.hpp"
#include "inst/routines.hpp"
#include "vectors/case_choice.hpp"

namespace bp::inst {

using isa::Op;
using isa::Reg;

namespace {

// The registers each routine gives the first ten instructions, and the offset of its data word
// from the base 0x80020000. The bne and jal routines keep off $t0: they read it as the delay
// routine leaves it.
struct Member {
  Op op;  // the transfer
  Reg base, value, loaded, sum, or_r, slt_r, slti_r;
  int16_t offset;
};
constexpr Member kMembers[] = {
    {Op::beq, Reg::t0, Reg::t1, Reg::t2, Reg::t3, Reg::t4, Reg::t5, Reg::t6, -28960},
    {Op::bne, Reg::a0, Reg::a1, Reg::a2, Reg::a3, Reg::t1, Reg::t2, Reg::t3, 288},
    {Op::j, Reg::t0, Reg::t1, Reg::t2, Reg::t3, Reg::t9, Reg::t8, Reg::t7, 28960},
    {Op::jal, Reg::a3, Reg::a2, Reg::a1, Reg::a0, Reg::t4, Reg::t5, Reg::t6, -24864},
    {Op::jr, Reg::t0, Reg::t1, Reg::t2, Reg::t3, Reg::t4, Reg::t5, Reg::t6, -28960},
};

// One instruction of the list: r is its destination (for the store, the register stored), s and
// t its rs and rt operands, k its immediate field or shift amount.
struct SlotInstr {
  Op op;
  Reg r, s, t;
  uint16_t k;
};
constexpr uint16_t field(int v) { return static_cast<uint16_t>(v); }

std::array<SlotInstr, 26> instruction_list(const Member& m) {
  const uint16_t off = field(m.offset);
  return {{
      {Op::lui, m.base, Reg::zero, Reg::zero, 0x8002},
      {Op::addiu, m.value, m.base, Reg::zero, field(-32477)},
      {Op::sw, m.value, m.base, Reg::zero, off},
      {Op::lw, m.loaded, m.base, Reg::zero, off},
      {Op::addu, m.sum, m.value, m.loaded, 0},
      {Op::or_, m.or_r, Reg::s1, Reg::s2, 0},
      {Op::slt, m.slt_r, Reg::s2, Reg::s3, 0},
      {Op::slti, m.slti_r, Reg::s2, Reg::zero, field(-32751)},
      {Op::sltiu, Reg::t7, Reg::s2, Reg::zero, field(-32751)},
      {Op::sltu, Reg::t8, Reg::s2, Reg::s3, 0},
      {Op::sll, Reg::t1, Reg::zero, Reg::s2, 17},
      {Op::add, Reg::t2, Reg::t0, Reg::s0, 0},
      {Op::addi, Reg::t3, Reg::s0, Reg::zero, field(-32766)},
      {Op::sub, Reg::t4, Reg::t0, Reg::s0, 0},
      {Op::subu, Reg::t5, Reg::t0, Reg::s0, 0},
      {Op::and_, Reg::t6, Reg::t0, Reg::s0, 0},
      {Op::andi, Reg::t7, Reg::s0, Reg::zero, 0x8FF2},
      {Op::nor, Reg::t8, Reg::t0, Reg::s0, 0},
      {Op::ori, Reg::t1, Reg::s0, Reg::zero, 0x8FF2},
      {Op::xor_, Reg::t2, Reg::t0, Reg::s0, 0},
      {Op::xori, Reg::t3, Reg::s0, Reg::zero, 0x8FF2},
      {Op::sllv, Reg::t4, Reg::s0, Reg::t0, 0},  // sllv rd, rt, rs: $t0 shifted by $s0
      {Op::sra, Reg::t5, Reg::zero, Reg::s0, 8},
      {Op::srav, Reg::t6, Reg::s0, Reg::t0, 0},
      {Op::srl, Reg::t7, Reg::zero, Reg::s0, 8},
      {Op::srlv, Reg::t8, Reg::s0, Reg::t0, 0},
  }};
}

// The word of `in` with `r` in place of its destination (or stored register).
uint32_t with_dest(const SlotInstr& in, Reg r) {
  switch (isa::info(in.op).form) {
    case isa::Form::r3: return isa::r3(in.op, r, in.s, in.t);
    case isa::Form::shift: return isa::shift(in.op, r, in.t, in.k);
    case isa::Form::shiftv: return isa::shiftv(in.op, r, in.t, in.s);
    case isa::Form::lui: return isa::lui(r, in.k);
    case isa::Form::mem: return isa::mem(in.op, r, in.s, static_cast<int16_t>(in.k));
    default: return isa::imm(in.op, r, in.s, in.k);
  }
}

// A taken transfer runs `next`, at its target, right after the instruction in its delay slot: for
// a core with a load delay slot a nop goes between them when `next` would use what the slot loads.
void gap_at_target(image::Asm& a, const Context& ctx, uint32_t slot, uint32_t next) {
  if (ctx.build.load_delay && image::uses_loaded(slot, next)) a.nop();
}

// beq/bne: a branch that must not be taken, with the instruction in its delay slot and the
// reference after it; then a branch that must be taken, with the taken copy in its delay slot.
// beq is kept from transferring by ($s5 = 1, $zero) and made to by ($s5, $s5); bne the reverse.
void write_branch_case(image::Asm& a, const Context& ctx, Op op, int k, const SlotInstr& in) {
  const std::string fail = case_label(k, "fail"), check = case_label(k, "check");
  const Reg never = op == Op::beq ? Reg::zero : Reg::s5;
  const Reg always = op == Op::beq ? Reg::s5 : Reg::zero;
  a.case_line().li(Reg::s5, 1);
  transfer(a, op, Reg::s5, never, fail);
  a.word(with_dest(in, in.r)).word(with_dest(in, Reg::s6));
  expect_same(a, in.r, Reg::s6);
  transfer(a, op, Reg::s5, always, check);
  a.word(with_dest(in, Reg::s7));
  failure_jump(a.label(fail));
  a.label(check);
  gap_at_target(a, ctx, with_dest(in, Reg::s7), isa::branch(Op::bne, Reg::s7, Reg::s6, 0));
  expect_same(a, Reg::s7, Reg::s6);
}

// j/jal/jr: the reference first, then the transfer with the instruction in its delay slot; the
// target follows the failure jump that a transfer falling through would reach.
void write_jump_case(image::Asm& a, const Context& ctx, Op op, int k, const SlotInstr& in) {
  const std::string target = case_label(k, "target");
  a.case_line();
  if (op == Op::jal) a.copy(Reg::s7, Reg::ra);
  if (op == Op::jr) a.la(Reg::s5, target);
  a.word(with_dest(in, Reg::s6));
  transfer(a, op, Reg::s5, Reg::zero, target);
  a.word(with_dest(in, in.r));
  failure_jump(a);
  a.label(target);
  const uint32_t restore = isa::r3(Op::addu, Reg::ra, Reg::zero, Reg::s7);
  const uint32_t compare = isa::branch(Op::bne, in.r, Reg::s6, 0);
  gap_at_target(a, ctx, with_dest(in, in.r), op == Op::jal ? restore : compare);
  if (op == Op::jal) a.word(restore);  // the link is not used: back to the sequencer's
  expect_same(a, in.r, Reg::s6);
}

}  // namespace

void write_delay_slot_cases(image::Asm& a, const Context& ctx) {
  const Member& m = member_of(kMembers, ctx.routine.op, "delay-slot");
  // One segment: a limit keeps the first instructions, each of which reads only registers the
  // ones before it (or the harness) have set.
  const std::array<SlotInstr, 26> list = instruction_list(m);
  const std::size_t all[] = {list.size()};
  for (std::size_t i : vectors::kept_cases(all, ctx.build.cases)) {
    const int k = static_cast<int>(i) + 1;
    if (m.op == Op::beq || m.op == Op::bne)
      write_branch_case(a, ctx, m.op, k, list[i]);
    else
      write_jump_case(a, ctx, m.op, k, list[i]);
  }
}

}  // namespace bp::inst
