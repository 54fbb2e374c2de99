// The branch and jump routines: beq, bne, j, jal and jr decide which tags reach $v0 and $v1. One
// case layout serves all five: an entry block, a first-tag block, an operand (or jump) block and
// a second-tag load, entered backward then forward by the transfer under test, and a check block.
#include <vector>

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

// The cases of a jump routine; the conditional branches have their composed set.
constexpr int kJumpCases = 200;

// The expected tags sit in $s5/$s6; jal keeps them in $t5/$t4 (free again once the tags are
// loaded) and adds the link compare: the third link plus 24 bytes must equal the second, the
// link of the backward jal at `backward`.
void check_block(image::Asm& a, Op op, const vectors::Tags& expected, image::Position backward) {
  if (op != Op::jal) {
    a.li(Reg::s5, expected.t1).li(Reg::s6, expected.t2);
    expect(a, Reg::v0, Reg::s5, expected.t1);
    expect(a, Reg::v1, Reg::s6, expected.t2);
    return;
  }
  a.copy(Reg::ra, Reg::s7);
  a.li(Reg::t5, expected.t1).li(Reg::t4, expected.t2);
  expect(a, Reg::v0, Reg::t5, expected.t1);
  a.word(isa::imm(Op::addiu, Reg::a2, Reg::a2, 24));
  expect(a, Reg::v1, Reg::t4, expected.t2);
  expect(a, Reg::a2, Reg::a1, Expected::after(backward, 8));
}

void write_case(image::Asm& a, Op op, int k, const vectors::BranchRecord& r) {
  const bool jal = op == Op::jal;
  const std::string tag1 = case_label(k, "tag1"), jump = case_label(k, "jump"),
                    tag2 = case_label(k, "tag2"), check = case_label(k, "check");
  // Every jal target starts by capturing the link it was reached with.
  auto capture = [&](Reg into) {
    if (jal) a.move_addu(into, Reg::ra);
  };

  a.case_line();
  if (jal) a.copy(Reg::s7, Reg::ra);  // the routine's own return address, restored at the check
  a.li(Reg::t4, r.tags.t1).li(Reg::t5, r.tags.t2);
  a.word(isa::lui(Reg::v0, 0)).word(isa::lui(Reg::v1, 0));
  if (op == Op::jr) a.la(Reg::t0, tag1).la(Reg::t1, tag2);
  if (jal)
    a.jal(jump).nop();
  else
    a.b(jump).nop();

  a.label(tag1);
  capture(Reg::a1);
  a.li(Reg::v0, r.tags.t1);
  transfer(a, op, Reg::t1, Reg::t0, tag2).nop();  // forward, operands swapped
  a.b(check).nop();
  a.nop();  // filler

  a.label(jump);
  capture(Reg::a0);
  if (op == Op::beq || op == Op::bne) a.li(Reg::t0, r.a).li(Reg::t1, r.b);
  transfer(a, op, Reg::t0, Reg::t1, tag1);  // backward
  const image::Position backward = a.last();
  a.nop();
  a.b(check).nop();
  a.nop();  // filler

  a.label(tag2);
  capture(Reg::a2);
  a.li(Reg::v1, r.tags.t2);

  a.label(check);
  check_block(a, op, r.expected, backward);
}

std::vector<vectors::BranchRecord> records(const Routine& m, const object::BuildOptions& build) {
  if (m.vectors == Vectors::branch)
    return vectors::keep_cases(vectors::branch_set(build.seed, m.number, m.op),
                               vectors::kBranchSegments, build.cases);
  std::vector<vectors::BranchRecord> out;
  const std::size_t all[] = {static_cast<std::size_t>(kJumpCases)};
  const bool zero_tags = m.vectors == Vectors::jump_tags_any;
  for (const vectors::Tags& t : vectors::keep_cases(
           vectors::tag_set(build.seed, m.number, kJumpCases, zero_tags), all, build.cases))
    out.push_back({0, 0, t, t});  // a jump always transfers: both tags expected
  return out;
}

}  // namespace

void write_branch_cases(image::Asm& a, const Context& ctx) {
  int k = 0;
  for (const vectors::BranchRecord& r : records(ctx.routine, ctx.build))
    write_case(a, ctx.routine.op, ++k, r);
}

}  // namespace bp::inst
