// The beq, bne, j, jal and jr routines: every case word for word against its step table, the
// composition of their sets, the paths a correct core takes through each case, and the compare
// that catches each wrong transfer.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <tuple>

#include "case_steps.hpp"
#include "vectors/tags.hpp"

namespace bp::casetest {
namespace {

using vectors::BranchRecord;
using vectors::Tags;

uint32_t lui0(Reg r) { return isa::lui(r, 0); }
uint32_t link_copy(Reg rd) { return isa::r3(Op::addu, rd, Reg::ra, Reg::zero); }  // move rd, ra

// The step tables, one block a row; the numbers in b(), w() and la() are the steps they name.
// clang-format off
std::vector<Step> conditional_steps(Op br, const BranchRecord& r) {
  return {
      li(Reg::t4, r.tags.t1), li(Reg::t5, r.tags.t2), w(lui0(Reg::v0)), w(lui0(Reg::v1)), b(13), nop(),
      li(Reg::v0, r.tags.t1), w(isa::branch(br, Reg::t1, Reg::t0, 0), 20), nop(), b(21), nop(), nop(),
      li(Reg::t0, r.a), li(Reg::t1, r.b), w(isa::branch(br, Reg::t0, Reg::t1, 0), 7), nop(), b(21), nop(), nop(),
      li(Reg::v1, r.tags.t2),
      li(Reg::s5, r.expected.t1), li(Reg::s6, r.expected.t2),
      bne_error(Reg::v0, Reg::s5), nop(), bne_error(Reg::v1, Reg::s6), nop()};
}

std::vector<Step> j_steps(const BranchRecord& r) {
  const uint32_t j = isa::jump(Op::j, 0);
  return {
      li(Reg::t4, r.tags.t1), li(Reg::t5, r.tags.t2), w(lui0(Reg::v0)), w(lui0(Reg::v1)), b(13), nop(),
      li(Reg::v0, r.tags.t1), w(j, 18), nop(), b(19), nop(), nop(),
      w(j, 7), nop(), b(19), nop(), nop(),
      li(Reg::v1, r.tags.t2),
      li(Reg::s5, r.tags.t1), li(Reg::s6, r.tags.t2),
      bne_error(Reg::v0, Reg::s5), nop(), bne_error(Reg::v1, Reg::s6), nop()};
}

std::vector<Step> jal_steps(const BranchRecord& r) {
  const uint32_t jal = isa::jump(Op::jal, 0);
  return {
      w(isa::r3(Op::addu, Reg::s7, Reg::zero, Reg::ra)),
      li(Reg::t4, r.tags.t1), li(Reg::t5, r.tags.t2), w(lui0(Reg::v0)), w(lui0(Reg::v1)), w(jal, 15), nop(),
      w(link_copy(Reg::a1)), li(Reg::v0, r.tags.t1), w(jal, 21), nop(), b(23), nop(), nop(),
      w(link_copy(Reg::a0)), w(jal, 8), nop(), b(23), nop(), nop(),
      w(link_copy(Reg::a2)), li(Reg::v1, r.tags.t2),
      w(isa::r3(Op::addu, Reg::ra, Reg::zero, Reg::s7)), li(Reg::t5, r.tags.t1), li(Reg::t4, r.tags.t2),
      bne_error(Reg::v0, Reg::t5), nop(), w(isa::imm(Op::addiu, Reg::a2, Reg::a2, 24)),
      bne_error(Reg::v1, Reg::t4), nop(), bne_error(Reg::a2, Reg::a1), nop()};
}

std::vector<Step> jr_steps(const BranchRecord& r) {
  return {
      li(Reg::t4, r.tags.t1), li(Reg::t5, r.tags.t2), w(lui0(Reg::v0)), w(lui0(Reg::v1)),
      la(Reg::t0, 9), la(Reg::t1, 20), b(15), nop(),
      li(Reg::v0, r.tags.t1), w(isa::jr(Reg::t1)), nop(), b(21), nop(), nop(),
      w(isa::jr(Reg::t0)), nop(), b(21), nop(), nop(),
      li(Reg::v1, r.tags.t2),
      li(Reg::s5, r.tags.t1), li(Reg::s6, r.tags.t2),
      bne_error(Reg::v0, Reg::s5), nop(), bne_error(Reg::v1, Reg::s6), nop()};
}
// clang-format on

struct Routine {
  int number;
  Op op;
  std::function<std::vector<Step>(const BranchRecord&)> steps;
  Ranges taken;      // steps a correct core runs when the transfer is taken
  Ranges not_taken;  // ... and when a conditional branch falls through
};
const Routine kRoutines[] = {
    {4,
     Op::beq,
     [](const BranchRecord& r) { return conditional_steps(Op::beq, r); },
     {{1, 6}, {13, 16}, {7, 9}, {20, 26}},
     {{1, 6}, {13, 18}, {21, 26}}},
    {5,
     Op::bne,
     [](const BranchRecord& r) { return conditional_steps(Op::bne, r); },
     {{1, 6}, {13, 16}, {7, 9}, {20, 26}},
     {{1, 6}, {13, 18}, {21, 26}}},
    {13, Op::j, j_steps, {{1, 6}, {13, 14}, {7, 9}, {18, 24}}, {}},
    {14, Op::jal, jal_steps, {{1, 7}, {15, 17}, {8, 11}, {21, 32}}, {}},
    {15, Op::jr, jr_steps, {{1, 8}, {15, 16}, {9, 11}, {20, 26}}, {}},
};
const Routine& routine(int number) {
  for (const Routine& r : kRoutines)
    if (r.number == number) return r;
  throw std::logic_error("no such routine");
}

bool conditional(Op op) { return op == Op::beq || op == Op::bne; }

// The records the routine's cases are written from; a jump always expects both tags.
std::vector<BranchRecord> records(const Routine& r, uint64_t seed = files::kDefaultSeed) {
  if (conditional(r.op)) return vectors::branch_set(seed, r.number, r.op);
  std::vector<BranchRecord> out;
  for (const Tags& t : vectors::tag_set(seed, r.number, 200, r.op == Op::jr))
    out.push_back({0, 0, t, t});
  return out;
}

Laid laid_case(const image::Linked& l, const Routine& r, int k, const BranchRecord& rec) {
  return lay_out(case_address(l, r.number, k), r.steps(rec), inst_error(l, r.number));
}

// Seeds at which a jump set's zero draw is kept (jr) or drawn again (jal), found by
// RareSeeds.DISABLED_Search (rare_seeds_search.cpp): a routine that keeps or refuses zero tags
// against its rule writes other cases than its step table here.
constexpr uint64_t kZeroTagSeeds[] = {118121, 5307};

TEST(BranchRoutines, EveryCaseFollowsItsStepTable) {
  for (const uint64_t seed : {files::kDefaultSeed, kZeroTagSeeds[0], kZeroTagSeeds[1]}) {
    const image::Linked l = seed == files::kDefaultSeed
                                ? default_image().linked
                                : files::linked_modules(object::with_seed(seed));
    for (const Routine& r : kRoutines) {
      const std::vector<BranchRecord> set = records(r, seed);
      ASSERT_EQ(set.size(), conditional(r.op) ? 301u : 200u);
      uint32_t end = 0;
      for (int k = 1; k <= static_cast<int>(set.size()); ++k) {
        const Laid laid = laid_case(l, r, k, set[k - 1]);
        ASSERT_EQ(case_words(l, r.number, k), laid.words)
            << r.number << " case " << k << " seed " << seed;
        end = laid.end();
      }
      // The frame's error-flag check follows the last case directly.
      EXPECT_EQ(end, inst_error(l, r.number) - 12) << r.number;
    }
  }
}

TEST(BranchRoutines, CorrectCoreTakesThePathsOfTheLayout) {
  const image::Linked& l = default_image().linked;
  Stepper s(default_image().elf);
  for (const Routine& r : kRoutines) {  // in numeric order, as the sequencer calls them
    const std::vector<BranchRecord> set = records(r);
    ASSERT_TRUE(s.run_to(case_address(l, r.number, 1))) << r.number;
    int both = 0;
    for (int k = 1; k <= static_cast<int>(set.size()); ++k) {
      const BranchRecord& rec = set[k - 1];
      const bool taken = !conditional(r.op) || vectors::branch_taken(r.op, rec.a, rec.b);
      const Laid laid = laid_case(l, r, k, rec);
      ASSERT_EQ(s.path_to(laid.end()), laid.path(taken ? r.taken : r.not_taken))
          << r.number << " case " << k;
      both += taken;
    }
    if (conditional(r.op)) {
      EXPECT_EQ(both, r.op == Op::beq ? 101 : 200);
    }
  }
}

// The links the three jal of every case leave: the address after each jal's delay slot, so that
// the third plus 24 meets the second wherever the case lies.
TEST(BranchRoutines, JalLinksAtTheCheck) {
  const image::Linked& l = default_image().linked;
  const Routine& r = routine(14);
  Stepper s(default_image().elf);
  const std::vector<BranchRecord> set = records(r);
  for (int k = 1; k <= static_cast<int>(set.size()); ++k) {
    const Laid laid = laid_case(l, r, k, set[k - 1]);
    ASSERT_TRUE(s.run_to(laid.address(31)));
    EXPECT_EQ(s.reg(Reg::a0), laid.address(8)) << k;
    EXPECT_EQ(s.reg(Reg::a1), laid.address(18)) << k;
    EXPECT_EQ(s.reg(Reg::a2), laid.address(12) + 24) << k;
    if (image::constant_load(Reg::t4, set[k - 1].tags.t1).n == 2 &&
        image::constant_load(Reg::t4, set[k - 1].tags.t2).n == 2) {
      // Every tag load two words: the links are the case's start plus 36, 80 and 56.
      EXPECT_EQ(s.reg(Reg::a0), laid.address(1) + 36) << k;
      EXPECT_EQ(s.reg(Reg::a1), laid.address(1) + 80) << k;
      EXPECT_EQ(s.reg(Reg::a2), laid.address(1) + 56 + 24) << k;
    }
  }
}

// A core whose jal links one word short (the jal's address plus 4) still passes everywhere: the
// check is relative. A jal in routine 14 that writes no link fails its first case's third compare.
TEST(BranchRoutines, JalLinkCheckIsRelative) {
  const image::Linked& l = default_image().linked;
  auto is_jal = [](uint32_t word) { return isa::decode(word).op == Op::jal; };
  {
    Stepper s(default_image().elf);
    s.set_hook([&](core::Core& c, uint32_t, uint32_t word, uint32_t) {
      if (is_jal(word)) c.set_reg(Reg::ra, c.reg(Reg::ra) - 4);
    });
    const run::Report rep = s.finish();
    EXPECT_EQ(rep.verdict, core::Verdict::pass);
    EXPECT_EQ(rep.passed, 36u);
  }
  {
    Stepper s(default_image().elf);
    const image::Placement& p = l.placements[fixture::module_index(l, 14)];
    s.set_hook([&](core::Core& c, uint32_t pc, uint32_t word, uint32_t ra) {
      if (is_jal(word) && pc - p.address < p.size) c.set_reg(Reg::ra, ra);
    });
    ASSERT_TRUE(s.run_to(inst_error(l, 14)));
    const Laid first = laid_case(l, routine(14), 1, records(routine(14))[0]);
    EXPECT_EQ(s.branch_before(), first.address(31));
    EXPECT_EQ(failed(s.finish()), std::vector<uint32_t>{14});
  }
}

// One wrong transfer per row: the word of `step` in case `k` becomes `becomes` (Op::sll: a nop,
// a transfer that does not happen), and exactly this routine fails, at `compare`.
struct WrongTransfer {
  int number, k, step;
  Op becomes;
  int compare;
  const char* what;
};
const WrongTransfer kWrongTransfers[] = {
    {4, 101, 15, Op::bne, 23, "first branch not taken although the condition holds"},
    {4, 1, 15, Op::bne, 23, "first branch taken although the condition fails"},
    {4, 101, 8, Op::bne, 25, "second branch not taken"},
    {5, 1, 15, Op::beq, 23, "first branch not taken although the condition holds"},
    {5, 101, 15, Op::beq, 23, "first branch taken although the condition fails"},
    {5, 1, 8, Op::beq, 25, "second branch not taken"},
    {13, 1, 13, Op::sll, 21, "backward j does not transfer"},
    {13, 1, 8, Op::sll, 23, "forward j does not transfer"},
    {14, 1, 6, Op::sll, 31, "first jal does not transfer"},
    {14, 1, 16, Op::sll, 26, "second jal does not transfer"},
    {14, 1, 10, Op::sll, 29, "third jal does not transfer"},
    {14, 1, 16, Op::j, 31, "second jal transfers without a link"},
    {15, 1, 15, Op::sll, 23, "backward jr does not transfer"},
    {15, 1, 10, Op::sll, 25, "forward jr does not transfer"},
};

TEST(BranchRoutines, EachWrongTransferFailsTheCompareThatCatchesIt) {
  const files::Output& img = default_image();
  for (const WrongTransfer& f : kWrongTransfers) {
    const Routine& r = routine(f.number);
    const BranchRecord rec = records(r)[f.k - 1];
    if (f.number == 15) {
      ASSERT_NE(rec.tags.t1, 0u) << "a zero first tag hides the backward jr";
    }
    const Laid laid = laid_case(img.linked, r, f.k, rec);
    expect_caught(img, f.number, laid.address(f.step), f.becomes, laid.address(f.compare), f.what);
  }
}

// With the default seed, and the seeds at which a draw takes a rare path, found by
// RareSeeds.DISABLED_Search (rare_seeds_search.cpp), with the record each path leaves at its
// place: equal operands of the unequal segment drawn again, and a zero drawn again by each call
// that draws a non-zero operand or tag. A path removed breaks a law below; a path changed leaves
// another record at its place.
TEST(BranchSets, SegmentsOperandsAndExpectedPairs) {
  struct RarePath {
    const char* path;
    uint64_t seed;
    int number;
    std::size_t index;
    BranchRecord record;
  };
  // clang-format off
  const RarePath paths[] = {
      {"equal operands of the unequal segment", 291509, 4, 3,
       {0x24c3ccac, 0x44d79168, {0x9b4eaf90, 0xf2547234}, {}}},
      {"a zero A of the unequal segment", 3336, 4, 4,
       {0x1f1a8f02, 0xe40fe2f5, {0xd886b86a, 0x5d444ca5}, {}}},
      {"a zero B of the unequal segment", 23382, 4, 16,
       {0xad2e96ae, 0x52937d1e, {0x6b69806b, 0x29438a31}, {}}},
      {"a zero operand of the equal segment", 331702, 5, 143,
       {0x053ed132, 0x053ed132, {0x59e2b88b, 0x5db85300}, {}}},
      {"a zero A of the B-zero segment", 510826, 5, 222,
       {0x37350f9e, 0, {0x45c54d11, 0x40dca580}, {0x45c54d11, 0x40dca580}}},
      {"a zero B of the A-zero segment", 408956, 4, 283,
       {0, 0x36f9aeca, {0xf29e47c0, 0x41be5e16}, {}}},
      {"a zero tag", 13072, 5, 215,
       {0xcebf34c0, 0, {0xa0f4d5a8, 0x2be4ffc0}, {0xa0f4d5a8, 0x2be4ffc0}}},
  };
  // clang-format on
  std::vector<std::tuple<int, Op, uint64_t>> sets = {{4, Op::beq, files::kDefaultSeed},
                                                     {5, Op::bne, files::kDefaultSeed}};
  for (const RarePath& p : paths) {
    const Op op = p.number == 4 ? Op::beq : Op::bne;
    EXPECT_EQ(vectors::branch_set(p.seed, p.number, op)[p.index], p.record) << p.path;
    sets.push_back({p.number, op, p.seed});
  }
  for (auto [number, op, seed] : sets) {
    const std::vector<BranchRecord> set = vectors::branch_set(seed, number, op);
    ASSERT_EQ(set.size(), 301u);
    int holds = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
      const BranchRecord& r = set[i];
      SCOPED_TRACE(testing::Message() << number << " case " << i + 1);
      if (i < 100) {
        EXPECT_NE(r.a, r.b);
        EXPECT_NE(r.a, 0u);
        EXPECT_NE(r.b, 0u);
      } else if (i < 200) {
        EXPECT_EQ(r.a, r.b);
        EXPECT_NE(r.a, 0u);
      } else if (i < 250) {
        EXPECT_NE(r.a, 0u);
        EXPECT_EQ(r.b, 0u);
      } else if (i < 300) {
        EXPECT_EQ(r.a, 0u);
        EXPECT_NE(r.b, 0u);
      } else {
        EXPECT_EQ(r.a, 0u);
        EXPECT_EQ(r.b, 0u);
      }
      EXPECT_NE(r.tags.t1, 0u);
      EXPECT_NE(r.tags.t2, 0u);
      const bool h = op == Op::beq ? r.a == r.b : r.a != r.b;
      EXPECT_EQ(r.expected, h ? r.tags : Tags{});
      holds += h;
    }
    EXPECT_EQ(holds, op == Op::beq ? 101 : 200);
  }
}

TEST(BranchSets, EachRoutineAndSeedDrawsItsOwn) {
  const auto beq = vectors::branch_set(1, 4, Op::beq), bne = vectors::branch_set(1, 5, Op::bne);
  EXPECT_EQ(vectors::branch_set(1, 4, Op::beq), beq);
  const auto other_seed = vectors::branch_set(2, 4, Op::beq);
  int same_beq_bne = 0, same_seed = 0;
  for (std::size_t i = 0; i < 300; ++i) {
    same_beq_bne += beq[i].tags == bne[i].tags || (beq[i].a != 0 && beq[i].a == bne[i].a);
    same_seed += beq[i].tags == other_seed[i].tags;
  }
  EXPECT_EQ(same_beq_bne, 0);
  EXPECT_EQ(same_seed, 0);
  // The zero segments draw afresh rather than reuse operands of the two-operand cases.
  std::set<uint32_t> two_operand;
  for (std::size_t i = 0; i < 200; ++i) two_operand.insert({beq[i].a, beq[i].b});
  for (std::size_t i = 200; i < 300; ++i) EXPECT_FALSE(two_operand.count(beq[i].a | beq[i].b)) << i;

  // At 118121 jr's set keeps the zero it draws for case 31; at 5307 jal's set draws again the zero
  // it draws for case 167.
  EXPECT_EQ(vectors::tag_set(kZeroTagSeeds[0], 15, 200, true)[30], (Tags{0, 0x33af69ae}));
  EXPECT_EQ(vectors::tag_set(kZeroTagSeeds[1], 14, 200, true)[166], (Tags{0x0c6a15de, 0}));
  EXPECT_EQ(vectors::tag_set(kZeroTagSeeds[1], 14, 200, false)[166],
            (Tags{0x0c6a15de, 0xe3ab6558}));
  const auto j13 = vectors::tag_set(1, 13, 200, false), j14 = vectors::tag_set(1, 14, 200, false);
  EXPECT_EQ(vectors::tag_set(1, 13, 200, false), j13);
  for (std::size_t i = 0; i < 200; ++i) {
    EXPECT_NE(j13[i].t1, 0u);
    EXPECT_NE(j13[i].t2, 0u);
    EXPECT_NE(j14[i].t1, 0u);
    EXPECT_NE(j14[i].t2, 0u);
    EXPECT_NE(j13[i], j14[i]);
  }
}

}  // namespace
}  // namespace bp::casetest
