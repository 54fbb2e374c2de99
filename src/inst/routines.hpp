// Builds the test modules: each routine's case writer inside the shared frame.
#pragma once

#include <cstdint>
#include <vector>

#include "image/module.hpp"
#include "inst/frame.hpp"

namespace bp::inst {

// Case writers of the families, named in the catalogue rows of the routines they serve. Each
// serves its members by the row it is given: the instruction and the set of the routine.
void write_lui_cases(image::Asm& a, const Context& ctx);
void write_alu_cases(image::Asm& a, const Context& ctx);  // register, immediate and shift
void write_memory_cases(image::Asm& a, const Context& ctx);
void write_branch_cases(image::Asm& a, const Context& ctx);
void write_delay_slot_cases(image::Asm& a, const Context& ctx);
void write_partial_cases(image::Asm& a, const Context& ctx);
void write_multiply_cases(image::Asm& a, const Context& ctx);
void write_sign_branch_cases(image::Asm& a, const Context& ctx);
void write_jalr_cases(image::Asm& a, const Context& ctx);
void write_cop0_cases(image::Asm& a, const Context& ctx);
void write_trap_cases(image::Asm& a, const Context& ctx);

// The module of routine `number` built with `build`.
image::Module build_routine(int number, const object::BuildOptions& build);

}  // namespace bp::inst
