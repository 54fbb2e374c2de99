// The lui routine, checked against itself. Twelve groups of 16 cases; case k of a group with base
// X compares (X << 16) + (k << 16), built with addu from a running offset, with (X + k) << 16.
#include <array>

#include "inst/catalogue.hpp"
#include "inst/fail.hpp"
#include "inst/routines.hpp"
#include "isa/isa.hpp"
#include "vectors/case_choice.hpp"

namespace bp::inst {

using isa::Op;
using isa::Reg;

namespace {
constexpr uint16_t kGroupBases[12] = {0x0000, 0x1010, 0x2020, 0x3030, 0x4040, 0x5040,
                                      0x6050, 0x8060, 0xA070, 0xC080, 0xE090, 0xF0A0};
constexpr std::size_t kGroupCases = 16;
}  // namespace

// Each group is a segment of the set. A group that keeps fewer than its 16 cases leaves out its
// first, which compares lui with itself, and keeps the ones after it: the running offset starts
// where its first kept case needs it.
void write_lui_cases(image::Asm& a, const Context& ctx) {
  std::array<std::size_t, std::size(kGroupBases)> kept{};
  std::array<std::size_t, std::size(kGroupBases)> groups;
  groups.fill(kGroupCases);
  for (std::size_t i : vectors::kept_cases(groups, ctx.build.cases)) ++kept[i / kGroupCases];
  a.line().word(isa::lui(Reg::t2, 1));  // the step: one unit of the upper half
  for (std::size_t g = 0; g < std::size(kGroupBases); ++g) {
    if (kept[g] == 0) continue;
    const uint16_t x = kGroupBases[g];
    const uint16_t first = kept[g] < kGroupCases ? 1 : 0;
    a.line().li(Reg::t1, uint32_t{first} << 16);  // running offset back to the first case
    for (uint16_t k = first; k < first + kept[g]; ++k) {
      a.case_line();
      a.word(isa::lui(Reg::a0, x));      // under test (explicit lui, also for immediate 0)
      a.word(isa::lui(Reg::t0, x + k));  // reference
      a.word(isa::r3(Op::addu, Reg::a0, Reg::a0, Reg::t1));
      a.word(isa::r3(Op::addu, Reg::t1, Reg::t1, Reg::t2));
      // $a0, the lui under test brought to the value of the reference lui in $t0.
      expect(a, Reg::a0, Reg::t0, static_cast<uint32_t>(static_cast<uint16_t>(x + k)) << 16,
             Slot::nop, Order::holder_first);
    }
  }
}

}  // namespace bp::inst
