// The sign-branch routines: bltz, bgez, blez, bgtz, bltzal and bgezal decide which tags reach $v0
// and $v1, in the case layout of the other conditional branches: an entry block that jumps ahead, a
// first-tag block that the branch under test reaches backward and that leaves forward by the same
// branch on the same operand, and a second-tag block. The linking forms keep the routine's
// return address in $s7, capture $ra after each branch, taken or not, and compare it with the
// address of the instruction after the branch's delay slot.
#include "inst/case_flow.hpp"
#include "inst/catalogue.hpp"
#include "inst/fail.hpp"
#include "inst/routines.hpp"
#include "vectors/case_choice.hpp"
#include "vectors/tags.hpp"

namespace bp::inst {

using isa::Op;
using isa::Reg;

namespace {

void write_case(image::Asm& a, Op op, int k, const vectors::BranchRecord& r) {
  const bool al = isa::links(op);
  const bool taken = r.expected.t1 != 0;
  const std::string tag1 = case_label(k, "tag1"), tag2 = case_label(k, "tag2"),
                    jump = case_label(k, "jump"), back = case_label(k, "back"),
                    ahead = case_label(k, "ahead"), check = case_label(k, "check");
  auto capture = [&](Reg into) {
    if (al) a.move_addu(into, Reg::ra);
  };

  a.case_line();
  if (al) a.copy(Reg::s7, Reg::ra);
  a.word(isa::lui(Reg::v0, 0)).word(isa::lui(Reg::v1, 0));
  a.li(Reg::t0, r.a);
  a.b(jump).nop();

  a.label(tag1);
  capture(Reg::a1);
  a.li(Reg::v0, r.tags.t1);
  a.branch(op, Reg::t0, Reg::zero, tag2).nop();  // forward
  a.label(ahead).b(check).nop();

  a.label(jump);
  a.branch(op, Reg::t0, Reg::zero, tag1).nop();  // backward
  a.label(back);
  capture(Reg::a1);
  a.b(check).nop();

  a.label(tag2);
  capture(Reg::a2);
  a.li(Reg::v1, r.tags.t2);

  a.label(check);
  if (al) a.copy(Reg::ra, Reg::s7);
  a.li(Reg::s5, r.expected.t1).li(Reg::s6, r.expected.t2);
  expect(a, Reg::v0, Reg::s5, r.expected.t1);
  expect(a, Reg::v1, Reg::s6, r.expected.t2);
  if (!al) return;
  expect_address(a, Reg::a1, Reg::t4, back);
  if (taken) expect_address(a, Reg::a2, Reg::t5, ahead);
}

}  // namespace

void write_sign_branch_cases(image::Asm& a, const Context& ctx) {
  const Routine& m = ctx.routine;
  int k = 0;
  const std::size_t edges = std::size(vectors::kSignEdges);
  const std::size_t sizes[] = {edges, vectors::kSignCases - edges};
  for (const vectors::BranchRecord& r : vectors::keep_cases(
           vectors::sign_branch_set(ctx.build.seed, m.number, m.op), sizes, ctx.build.cases))
    write_case(a, m.op, ++k, r);
}

}  // namespace bp::inst
