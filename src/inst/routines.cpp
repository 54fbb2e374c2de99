// Which case writer serves which routine.
#include "inst/routines.hpp"

namespace bp::inst {

namespace {

// The first routine of each run of routines that one writer serves, in test-number order.
struct Run {
  int first;
  void (*writer)(image::Asm&, const Context&);
};
constexpr Run kRuns[] = {
    {1, write_lui_cases},       {2, write_alu_cases},          {4, write_branch_cases},
    {6, write_memory_cases},    {7, write_alu_cases},          {11, write_shift_cases},
    {12, write_memory_cases},   {13, write_branch_cases},      {16, write_delay_slot_cases},
    {21, write_alu_cases},      {32, write_shift_cases},       {37, write_partial_cases},
    {47, write_multiply_cases}, {55, write_sign_branch_cases}, {61, write_jalr_cases},
    {62, write_trap_cases},     {64, write_cop0_cases},        {67, write_trap_cases},
};

}  // namespace

CaseWriter case_writer(int number) {
  const Run* found = nullptr;
  for (const Run& r : kRuns)
    if (r.first <= number) found = &r;
  return found ? CaseWriter(found->writer) : CaseWriter();
}

image::Module build_routine(int number, const object::BuildOptions& build) {
  return routine_module(Context{number, build}, case_writer(number));
}

}  // namespace bp::inst
