// Builds the test modules: each routine's case writer inside the shared frame.
#pragma once

#include <cstdint>
#include <vector>

#include "image/module.hpp"
#include "inst/frame.hpp"

namespace bp::inst {

// Case writers of the families. Each family writer serves its members by ctx.number.
void write_lui_cases(image::Asm& a, const Context& ctx);          // 1
void write_alu_cases(image::Asm& a, const Context& ctx);          // 2, 3, 7-10, 21-31
void write_shift_cases(image::Asm& a, const Context& ctx);        // 11, 32-36
void write_memory_cases(image::Asm& a, const Context& ctx);       // 6, 12
void write_branch_cases(image::Asm& a, const Context& ctx);       // 4, 5, 13, 14, 15
void write_delay_slot_cases(image::Asm& a, const Context& ctx);   // 16-20
void write_partial_cases(image::Asm& a, const Context& ctx);      // 37-46
void write_multiply_cases(image::Asm& a, const Context& ctx);     // 47-54
void write_sign_branch_cases(image::Asm& a, const Context& ctx);  // 55-60
void write_jalr_cases(image::Asm& a, const Context& ctx);         // 61
void write_cop0_cases(image::Asm& a, const Context& ctx);         // 64-66
void write_trap_cases(image::Asm& a, const Context& ctx);         // 62, 63, 67-76

// The case writer of routine `number`, or an empty function.
CaseWriter case_writer(int number);

// The module of routine `number` built with `build`.
image::Module build_routine(int number, const object::BuildOptions& build);

}  // namespace bp::inst
