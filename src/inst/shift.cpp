// The shift routines, by the amount field and by a register: one member table each, sharing the
// ALU case template.
#include "inst/operand_family.hpp"
#include "inst/routines.hpp"

namespace bp::inst {

using isa::Op;

namespace {
constexpr OperandMember kByAmount[] = {{11, Op::sll}, {33, Op::sra}, {35, Op::srl}};
constexpr OperandMember kByRegister[] = {{32, Op::sllv}, {34, Op::srav}, {36, Op::srlv}};
}  // namespace

const std::span<const OperandMember> kShiftMembers = kByAmount;
const std::span<const OperandMember> kShiftVariableMembers = kByRegister;

void write_shift_cases(image::Asm& a, const Context& ctx) {
  write_operand_cases(a, ctx, operand_member({kShiftMembers, kShiftVariableMembers}, ctx.number));
}

}  // namespace bp::inst
