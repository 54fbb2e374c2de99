// Choosing the routines of an image: the list `--tests` reads, the order the modules are placed
// in, and images of a few routines run on the reference core with the frame, the board protocol
// and the verdict of the default image.
#include "inst/selection.hpp"

#include <gtest/gtest.h>

#include "core/core.hpp"
#include "files/image_build.hpp"
#include "image_files.hpp"
#include "inst/catalogue.hpp"
#include "run/report.hpp"
#include "run/run_image.hpp"

namespace {

using namespace bp;

std::vector<int> span(int first, int last) {
  std::vector<int> v;
  for (int k = first; k <= last; ++k) v.push_back(k);
  return v;
}

TEST(Selection, ListsOfNumbersRangesInstructionsAndTheTwoWords) {
  struct Row {
    const char* list;
    std::vector<int> numbers;
  };
  // A slip each row catches: a range's end left out, an instruction matched by its first
  // routine only (or by a prefix: "lb" is not "lbu"), a duplicate kept, the order of the list
  // kept instead of the test order.
  const Row rows[] = {
      {"default", span(1, 36)},
      {"all", span(1, 86)},
      {"1-20", span(1, 20)},
      {"7", {7}},
      {"76", {76}},
      {"slt", {8}},
      {"lb", {37}},
      {"beq", {4, 16}},
      {"add", {21, 67}},
      {"jr", {15, 20, 75}},
      {"break", {63}},
      {"reserved", {76}},
      {"40,2,2,1-3", {1, 2, 3, 40}},
      {"mfc0,syscall,default",
       [] {
         auto v = span(1, 36);
         v.insert(v.end(), {62, 64});
         return v;
       }()},
      {"all,5", span(1, 86)},
      {"lwl_lwr,fields,undefined,nested", {77, 84, 85, 86}},
      {"kseg1,77-78", {77, 78}},
  };
  for (const Row& r : rows) {
    const inst::SelectionRead read = inst::read_tests(r.list);
    ASSERT_TRUE(read.tests) << r.list << ": " << read.error;
    EXPECT_EQ(read.tests->numbers, r.numbers) << r.list;
  }
  // Every instruction of the table has a routine named after it.
  for (const isa::OpInfo& o : isa::kOps)
    EXPECT_TRUE(inst::read_tests(o.mnemonic).tests) << o.mnemonic;
}

TEST(Selection, AnItemItDoesNotUnderstandIsNamed) {
  const std::pair<const char*, const char*> rows[] = {
      {"", "an empty item"},         {"1,,2", "an empty item"},
      {"3,", "an empty item"},       {"0", "no routine '0'"},
      {"87", "no routine '87'"},     {"5-2", "'5-2' runs backwards"},
      {"1-87", "'1-87' leaves"},     {"0-3", "'0-3' leaves"},
      {"slt,foo,3", "'foo' is not"}, {"99999999999", "no routine '99999999999'"},
      {"1-99999999999", "leaves"},   {"SLT", "'SLT' is not"},
      {"-3", "'-3' is not"},         {"3-", "'3-' is not"},
      {"+4", "'+4' is not"},         {"1-2-3", "'1-2-3' is not"},
      {"nop", "'nop' is not"},
  };
  for (const auto& [list, why] : rows) {
    const inst::SelectionRead read = inst::read_tests(list);
    EXPECT_FALSE(read.tests) << list;
    EXPECT_NE(read.error.find(why), std::string::npos) << list << ": " << read.error;
    EXPECT_TRUE(read.error.starts_with("--tests: ")) << read.error;
  }
}

TEST(Selection, TextReadsBackAndNamesTheDefaultImage) {
  const std::pair<std::vector<int>, const char*> rows[] = {
      {span(1, 36), "1-36"}, {{1, 2, 5, 7, 8, 9}, "1,2,5,7-9"}, {{40}, "40"}, {{3, 4}, "3,4"}};
  for (const auto& [numbers, text] : rows) {
    const inst::Selection s{numbers};
    EXPECT_EQ(s.text(), text);
    EXPECT_EQ(inst::read_tests(s.text()).tests, s);
  }
  EXPECT_TRUE(inst::default_tests().is_default());
  EXPECT_FALSE(inst::all_tests().is_default());
  EXPECT_FALSE(inst::default_tests().handler());
  EXPECT_FALSE((inst::Selection{span(37, 61)}.handler()));
  EXPECT_TRUE((inst::Selection{{1, 62}}.handler()));
  EXPECT_FALSE((inst::Selection{span(1, 76)}.directed()));
  EXPECT_TRUE((inst::Selection{{1, 77}}.directed()));
  EXPECT_FALSE((inst::Selection{{77, 78, 79}}.handler()));
}

TEST(Selection, ModulesInTheDefaultLinkOrderThenInTestOrder) {
  const std::vector<int> def(inst::kLinkOrder.begin(), inst::kLinkOrder.end());
  EXPECT_EQ(inst::link_order(inst::default_tests()), def);
  std::vector<int> all = def;
  for (int k = 37; k <= 86; ++k) all.push_back(k);
  EXPECT_EQ(inst::link_order(inst::all_tests()), all);
  EXPECT_EQ(inst::link_order(inst::Selection{{5, 7, 40, 62}}), (std::vector<int>{7, 5, 40, 62}));
}

run::Report run_selection(const inst::Selection& s, core::Options o = {}) {
  const files::Output out = files::build_image(test::with_tests(s));
  const auto r = run::run_image(out.elf, std::move(o));
  if (!r) throw std::runtime_error(r.error());
  return r.value();
}

TEST(SelectionImage, DisplaysEachRoutinesNumberAndPassesOnItsOwnCount) {
  const run::Report r = run_selection(inst::Selection{{5, 9, 37, 38, 62}});
  EXPECT_EQ(r.verdict, core::Verdict::pass);
  EXPECT_EQ(r.passed, 5u);
  std::vector<uint32_t> words;
  for (const run::Routine& x : r.routines) words.push_back(x.word);
  EXPECT_EQ(words,
            (std::vector<uint32_t>{0x05000001, 0x09000002, 0x25000003, 0x26000004, 0x3E000005}));
  EXPECT_EQ(r.routines[2].name, "n37_lb_test");
  // The board sees the default image's protocol: start-up writes, a display write and a switch
  // read per routine, the pass lamps and the finish register.
  ASSERT_EQ(r.board.size(), 4 + 2 * 5 + 3u);
  EXPECT_EQ(r.board.back().reg, core::BoardReg::finish);
}

TEST(SelectionImage, AFirstRoutineOtherThanOneFindsTheDelaysRegisters) {
  // Routines 17 and 19 read $t0 as the delay routine leaves it; the sequencer gives it them when
  // they come first, whatever the core held at reset.
  core::Options o;
  for (unsigned r = 1; r < 32; ++r) o.initial_regs[r] = 0x7FFFFFF0u + r;
  for (int k : {17, 19}) {
    const run::Report r = run_selection(inst::Selection{{k}}, o);
    EXPECT_EQ(r.verdict, core::Verdict::pass) << k;
    ASSERT_EQ(r.routines.size(), 1u);
    EXPECT_EQ(r.routines[0].word, static_cast<uint32_t>(k) << 24 | 1) << k;
  }
}

TEST(SelectionImage, AFailingRoutineFailsTheVerdictOfItsImage) {
  // The verdict compares with the image's routine count: two routines, one of them made to fail.
  files::Output out = files::build_image(test::with_tests(inst::Selection{{2, 40}}));
  core::Options o;
  const std::vector<std::string> names = {"stuck:lhu:0:1"};
  auto faults = core::parse_faults(names);
  ASSERT_TRUE(faults);
  o.faults = std::move(faults.value());
  const auto r = run::run_image(out.elf, std::move(o));
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value().verdict, core::Verdict::fail);
  EXPECT_EQ(r.value().passed, 1u);
}

}  // namespace
