// The case template of the register-register, immediate and shift families: constant loads of
// the operands kept in registers and of the expected value, the instruction under test writing
// $v0, and the compare with $v1 in front of its nop delay slot.
#pragma once

#include "image/asm.hpp"
#include "inst/catalogue.hpp"
#include "inst/fail.hpp"
#include "inst/frame.hpp"
#include "isa/isa.hpp"
#include "vectors/case_choice.hpp"
#include "vectors/vector_set.hpp"

namespace bp::inst {

// Operand B lives in $t1 in the register-register forms and the variable shifts (as their rt or
// rs operand); elsewhere it is a field of the instruction word.
inline bool b_in_register(isa::Op op) {
  const isa::Form f = isa::info(op).form;
  return f == isa::Form::r3 || f == isa::Form::shiftv;
}

// The instruction under test of a case: $v0 from $t0 and operand B.
inline uint32_t under_test(isa::Op op, uint32_t b) {
  using isa::Reg;
  switch (isa::info(op).form) {
    case isa::Form::r3: return isa::r3(op, Reg::v0, Reg::t0, Reg::t1);
    case isa::Form::shift: return isa::shift(op, Reg::v0, Reg::t0, b);
    case isa::Form::shiftv: return isa::shiftv(op, Reg::v0, Reg::t0, Reg::t1);
    default: return isa::imm(op, Reg::v0, Reg::t0, static_cast<uint16_t>(b));
  }
}

// The case of one record, on a source line of its own.
inline void write_operand_case(image::Asm& a, isa::Op op, const vectors::Record& r) {
  using isa::Reg;
  a.case_line();
  a.li(Reg::t0, r.a);
  if (b_in_register(op)) a.li(Reg::t1, r.b);
  a.li(Reg::v1, r.expected);
  a.word(under_test(op, r.b));
  expect(a, Reg::v0, Reg::v1, r.expected);
}

// One case per kept record of the routine's set.
inline void write_operand_cases(image::Asm& a, const Context& ctx, isa::Op op) {
  const vectors::VectorSet set = vectors::draw_set(op, ctx.build.seed, ctx.routine.number);
  for (const vectors::Record& r : vectors::keep_cases(set.records, set.sizes, ctx.build.cases))
    write_operand_case(a, op, r);
}

}  // namespace bp::inst
