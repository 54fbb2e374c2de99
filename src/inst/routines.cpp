// Which case writer serves which routine.
#include "inst/routines.hpp"

namespace bp::inst {

CaseWriter case_writer(int number) {
  switch (number) {
    case 1: return write_lui_cases;
    case 6:
    case 12: return write_memory_cases;
    case 4:
    case 5:
    case 13:
    case 14:
    case 15: return write_branch_cases;
    case 11:
    case 32:
    case 33:
    case 34:
    case 35:
    case 36: return write_shift_cases;
    default:
      return number >= 16 && number <= 20 ? CaseWriter(write_delay_slot_cases)
                                          : CaseWriter(write_alu_cases);
  }
}

image::Module build_routine(int number, const object::BuildOptions& build) {
  return routine_module(Context{number, build}, case_writer(number));
}

}  // namespace bp::inst
