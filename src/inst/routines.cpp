// Which case writer serves which routine.
#include "inst/routines.hpp"

namespace bp::inst {

CaseWriter case_writer(int number) {
  switch (number) {
    case 1: return write_lui_cases;
    default: return {};
  }
}

image::Module build_routine(int number, uint64_t seed) {
  return routine_module(Context{number, seed}, case_writer(number));
}

}  // namespace bp::inst
