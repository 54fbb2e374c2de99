// Builds the 36 test modules: each routine's case writer inside the shared frame.
#pragma once

#include <cstdint>
#include <vector>

#include "image/module.hpp"
#include "inst/frame.hpp"

namespace bp::inst {

// Case writers of the families. Each family writer serves its members by ctx.number.
void write_lui_cases(image::Asm& a, const Context& ctx);         // 1
void write_alu_cases(image::Asm& a, const Context& ctx);         // 2, 3, 7-10, 21-31
void write_shift_cases(image::Asm& a, const Context& ctx);       // 11, 32-36
void write_memory_cases(image::Asm& a, const Context& ctx);      // 6, 12
void write_branch_cases(image::Asm& a, const Context& ctx);      // 4, 5, 13, 14, 15
void write_delay_slot_cases(image::Asm& a, const Context& ctx);  // 16-20

// The case writer of routine `number`, or an empty function.
CaseWriter case_writer(int number);

// The module of routine `number` built with `build`.
image::Module build_routine(int number, const object::BuildOptions& build);

}  // namespace bp::inst
