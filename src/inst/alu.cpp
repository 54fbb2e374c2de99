// The register-register and immediate ALU routines: one member table each, one case template.
#include "inst/operand_family.hpp"
#include "inst/routines.hpp"

namespace bp::inst {

using isa::Op;

namespace {
constexpr OperandMember kRegister[] = {
    {2, Op::addu},  {7, Op::or_},   {8, Op::slt},   {21, Op::add}, {23, Op::sub},
    {24, Op::subu}, {25, Op::sltu}, {26, Op::and_}, {28, Op::nor}, {30, Op::xor_},
};
constexpr OperandMember kImmediate[] = {
    {3, Op::addiu}, {9, Op::slti}, {10, Op::sltiu}, {22, Op::addi},
    {27, Op::andi}, {29, Op::ori}, {31, Op::xori},
};
}  // namespace

const std::span<const OperandMember> kRegisterMembers = kRegister;
const std::span<const OperandMember> kImmediateMembers = kImmediate;

void write_alu_cases(image::Asm& a, const Context& ctx) {
  write_operand_cases(a, ctx, operand_member({kRegisterMembers, kImmediateMembers}, ctx.number));
}

}  // namespace bp::inst
