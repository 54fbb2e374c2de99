// The jalr routine: jalr, to a target ahead of it or behind it, with the link in $ra in every third
// case and in another register otherwise. The case keeps the routine's return address in $s7,
// copies the link into $s6 at the target, restores $ra and compares the copy with the address
// of the instruction after the delay slot, where a jalr that falls through fails the routine.
//
// Laws: the link register is $ra in cases 1, 4, 7, ..., else a register drawn from the scratch
// registers; the target register is drawn from them and $ra, never the link register; the
// target lies behind the jalr in every other case.
#include "inst/case_flow.hpp"
#include "inst/catalogue.hpp"
#include "inst/fail.hpp"
#include "inst/routines.hpp"
#include "vectors/case_choice.hpp"
#include "vectors/rng.hpp"

namespace bp::inst {

using isa::Reg;

namespace {

inline constexpr std::size_t kCases = 48;

// Scratch registers that neither the case's own copies ($s5, $s6, $s7) nor the frame use.
constexpr Reg kScratch[] = {Reg::v0, Reg::v1, Reg::a0, Reg::a1, Reg::a2, Reg::a3,
                            Reg::t0, Reg::t1, Reg::t2, Reg::t3, Reg::t4, Reg::t5,
                            Reg::t6, Reg::t7, Reg::t8, Reg::t9, Reg::s4};

struct JalrCase {
  Reg link, target;
  bool backward;
};

std::vector<JalrCase> draw(uint64_t seed, int number) {
  vectors::Rng r = vectors::stream(seed, number);
  const auto pick = [&] { return kScratch[r.below(std::size(kScratch))]; };
  std::vector<JalrCase> out;
  for (std::size_t k = 1; k <= kCases; ++k) {
    JalrCase c;
    c.link = k % 3 == 1 ? Reg::ra : pick();
    do c.target = r.below(std::size(kScratch) + 1) == 0 ? Reg::ra : pick();
    while (c.target == c.link);
    c.backward = k % 2 == 0;
    out.push_back(c);
  }
  return out;
}

void write_case(image::Asm& a, int k, const JalrCase& c) {
  const std::string target = case_label(k, "target"), jump = case_label(k, "jump"),
                    link = case_label(k, "link"), check = case_label(k, "check");
  auto landing = [&] {
    a.label(target);
    a.copy(Reg::s6, c.link);
    a.copy(Reg::ra, Reg::s7);
  };
  auto jalr = [&] {
    a.word(isa::jalr(c.link, c.target)).nop();
    failure_jump(a.label(link));  // the jump did not happen
  };
  a.case_line();
  a.copy(Reg::s7, Reg::ra);
  a.la(c.target, target);
  if (c.backward) {
    a.b(jump).nop();
    landing();
    a.b(check).nop();
    a.label(jump);
    jalr();
  } else {
    jalr();
    landing();
  }
  a.label(check);
  expect_address(a, Reg::s6, Reg::s5, link);
}

}  // namespace

void write_jalr_cases(image::Asm& a, const Context& ctx) {
  int k = 0;
  const std::size_t sizes[] = {kCases};
  for (const JalrCase& c :
       vectors::keep_cases(draw(ctx.build.seed, ctx.routine.number), sizes, ctx.build.cases))
    write_case(a, ++k, c);
}

}  // namespace bp::inst
