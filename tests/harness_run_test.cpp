// The harness as the board sees it on the reference core, with one word of the default image
// changed: a failing routine lowers the pass count and nothing else, the fail verdict, and a
// core that runs on past the reset jump.
#include <gtest/gtest.h>

#include "family_fixture.hpp"
#include "files/image_elf.hpp"
#include "isa/isa.hpp"
#include "run/run_image.hpp"

namespace {

using namespace bp;
using isa::Op;
using isa::Reg;

// Runs a copy of the default image with the word at `address` replaced.
run::Report run_patched(uint32_t address, uint32_t word) {
  image::Linked l = fixture::default_image().linked;
  l.text.at((address - l.base) / 4) = word;
  const auto r = run::run_image(files::image_elf(l, {}));
  if (!r) throw std::runtime_error(r.error());
  return r.value();
}

std::vector<uint32_t> display_words(const run::Report& r) {
  std::vector<uint32_t> out;
  for (const run::Routine& routine : r.routines) out.push_back(routine.word);
  return out;
}

// Board writes after the 36th display word.
std::vector<std::pair<std::string, uint32_t>> verdict_writes(const run::Report& r) {
  std::vector<std::pair<std::string, uint32_t>> out;
  int displays = 0;
  for (const core::BoardAccess& a : r.board) {
    if (!a.write) continue;
    if (displays == 37) out.emplace_back(std::string(core::info(a.reg).name), a.value);
    if (a.address == 0xFFFFF010) ++displays;
  }
  return out;
}

TEST(Harness, RoutineOneFailingInItsFirstCase) {
  const image::Linked& l = fixture::default_image().linked;
  // Case 1 of group 1 compares lui 0 with lui 0: make the reference lui 5 instead.
  const uint32_t at = fixture::case_address(l, 1, 3) + 4;  // line 12: behind two set-up lines
  ASSERT_EQ(fixture::default_image().linked.text[(at - l.base) / 4], isa::lui(Reg::t0, 0));
  const run::Report r = run_patched(at, isa::lui(Reg::t0, 5));
  const std::vector<uint32_t> words = display_words(r);
  ASSERT_EQ(words.size(), 36u);
  EXPECT_EQ(words[0], 0x01000000u);
  EXPECT_EQ(words[1], 0x02000001u);
  EXPECT_EQ(words[35], 0x24000023u);
  EXPECT_EQ(r.verdict, core::Verdict::fail);
  EXPECT_EQ(r.passed, 35u);
  using W = std::vector<std::pair<std::string, uint32_t>>;
  EXPECT_EQ(verdict_writes(r), (W{{"indicator", 0}, {"lamp2", 2}, {"lamp1", 2}, {"finish", 0xFF}}));
}

TEST(Harness, OnlyRoutine28Failing) {
  const image::Linked& l = fixture::default_image().linked;
  // The nor under test of its first case computes or instead.
  const std::vector<uint32_t> w = fixture::case_words(l, 28, 1);
  std::size_t i = 0;
  while (isa::decode(w[i]).op != Op::nor) ++i;
  const run::Report r = run_patched(fixture::case_address(l, 28, 1) + 4 * static_cast<uint32_t>(i),
                                    isa::r3(Op::or_, Reg::v0, Reg::t0, Reg::t1));
  const std::vector<uint32_t> words = display_words(r);
  ASSERT_EQ(words.size(), 36u);
  EXPECT_EQ(words[26], 0x1B00001Bu);
  EXPECT_EQ(words[27], 0x1C00001Bu);
  EXPECT_EQ(words[35], 0x24000023u);
  for (std::size_t k = 0; k < 36; ++k) EXPECT_EQ(r.routines[k].pass, k != 27) << k + 1;
  EXPECT_EQ(r.verdict, core::Verdict::fail);
}

TEST(Harness, ACoreThatDoesNotTakeTheResetJumpIdlesWithoutABoardWrite) {
  const run::Report r = run_patched(0xBFC00000, isa::kNop);
  EXPECT_EQ(r.end, core::End::idle);
  EXPECT_TRUE(r.board.empty());
  EXPECT_EQ(r.verdict, core::Verdict::none);
  EXPECT_EQ(r.instructions, 64u);  // nop, guard, nop, fill, guard, into test_finish
}

}  // namespace
