// The register-register, immediate and shift routines: one case template, the instruction of each
// routine its catalogue row's.
#include "inst/catalogue.hpp"
#include "inst/operand_family.hpp"
#include "inst/routines.hpp"

namespace bp::inst {

void write_alu_cases(image::Asm& a, const Context& ctx) {
  write_operand_cases(a, ctx, ctx.routine.op);
}

}  // namespace bp::inst
