// Builds the 36 test modules: each routine's case writer inside the shared frame.
#pragma once

#include <cstdint>
#include <vector>

#include "image/module.hpp"
#include "inst/frame.hpp"

namespace bp::inst {

// Case writers of the families; a routine without one is its frame alone.
void write_lui_cases(image::Asm& a, const Context& ctx);

// The case writer of routine `number`, or an empty function.
CaseWriter case_writer(int number);

// The module of routine `number` under `seed`.
image::Module build_routine(int number, uint64_t seed);

}  // namespace bp::inst
