// Label-address loads of the register-jump routines (15 and 20) on both sides of a lower half of
// 0x8000, where the upper half carries one: the image is padded in front of each routine so that
// its cases straddle such an address, and must still pass on the reference core.
#include <gtest/gtest.h>

#include "case_steps.hpp"
#include "image/layout.hpp"

namespace bp::casetest {
namespace {

image::Module padding(uint32_t bytes) {
  image::Module m;
  m.name = "padding";
  m.lines.emplace_back().instrs.resize(bytes / 4);  // zero words, never executed
  return m;
}

// Lower halves of the addresses the routine's label-address loads name: at or above 0x8000, below.
std::pair<int, int> target_halves(const image::Linked& l, int number) {
  std::pair<int, int> n{0, 0};
  for (const auto& [name, address] : l.placements[fixture::module_index(l, number)].labels) {
    if (!name.starts_with(".L") || name.find("_check") != std::string::npos) continue;
    if (number == 15 && name.find("_tag") == std::string::npos) continue;
    ++((address & 0x8000u) ? n.first : n.second);
  }
  return n;
}

TEST(LabelAddressLoads, RegisterJumpsReachTargetsAcrossTheCarry) {
  std::vector<image::Module> ms = files::modules();
  for (int number : {15, 20}) {
    const image::Linked l = image::link(ms, files::kTextBase);
    const std::size_t i = fixture::module_index(l, number);
    const uint32_t at = l.placements[i].address;
    // Start 0x100 bytes (a few cases) below the next address with a lower half of 0x8000.
    uint32_t carry = (at & 0xFFFF0000u) | 0x8000u;
    while (carry < at + 0x100) carry += 0x10000;
    ms.insert(ms.begin() + static_cast<std::ptrdiff_t>(i), padding(carry - 0x100 - at));
  }
  const image::Linked l = image::link(ms, files::kTextBase);
  for (int number : {15, 20}) {
    const auto [high, low] = target_halves(l, number);
    EXPECT_GT(high, 0) << number;
    EXPECT_GT(low, 0) << number;
  }
  Stepper s(files::image_elf(l, {}));
  const run::Report rep = s.finish();
  EXPECT_EQ(rep.verdict, core::Verdict::pass);
  EXPECT_EQ(rep.passed, 36u);
}

}  // namespace
}  // namespace bp::casetest
