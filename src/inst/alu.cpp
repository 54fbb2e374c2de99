// PLACEHOLDER: the alu family is not written yet; its routines are their frame alone.
#include "inst/routines.hpp"

namespace bp::inst {

void write_alu_cases(image::Asm&, const Context&) {}

}  // namespace bp::inst
