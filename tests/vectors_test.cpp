// The random laws of the test vectors and the composition of every ALU and shift vector set.
#include <gtest/gtest.h>

#include <bit>
#include <bitset>
#include <cmath>
#include <vector>

#include "inst/operand_family.hpp"
#include "inst/routines.hpp"
#include "vectors/rng.hpp"
#include "vectors/vector_set.hpp"

namespace {

using namespace bp;
using isa::Op;
using vectors::Segment;

// Seeds of no particular kind, and the seeds of kRarePaths below.
constexpr uint64_t kSeeds[] = {1,     2,     3,     7,      42,      1234567, 0xDEADBEEF,
                               8,     16,    50,    2871,   3472,    4998,    16213,
                               33032, 36021, 83276, 290731, 8007374, 11693209};

std::vector<inst::Routine> members() {
  std::vector<inst::Routine> all;
  for (const inst::Routine* r : inst::family(inst::write_alu_cases)) all.push_back(*r);
  return all;
}

// Observed frequencies of trailing-zero counts and of set bits over `n` values of `bits` bits.
struct Histogram {
  std::vector<double> trailing, bit;
};
template <class Draw>
Histogram histogram(Draw draw, int bits, int n) {
  Histogram h{std::vector<double>(bits + 1), std::vector<double>(bits)};
  for (int i = 0; i < n; ++i) {
    const uint32_t v = draw();
    h.trailing[v ? std::countr_zero(v) : bits] += 1.0 / n;
    for (int b = 0; b < bits; ++b) h.bit[b] += ((v >> b) & 1) / double(n);
  }
  return h;
}

// With 400,000 draws the standard error of a frequency is below 0.0008; 0.004 is five of them.
constexpr int kSample = 400000;
constexpr double kTolerance = 0.004;

TEST(RandomLaws, WordIsTheThreeProductLaw) {
  vectors::Rng r(20240601);
  const Histogram h = histogram([&] { return vectors::random_word(r); }, 32, kSample);
  // P(k trailing zeros) = (k+1)(k+2) / 2^(k+4); above the lowest set bit the bits are uniform,
  // so bit j is set with P(k = j) + P(k < j) / 2.
  double below = 0;
  for (int k = 0; k < 12; ++k) {
    const double p = (k + 1) * (k + 2) / std::ldexp(1.0, k + 4);
    EXPECT_NEAR(h.trailing[k], p, kTolerance) << "trailing zeros " << k;
    EXPECT_NEAR(h.bit[k], p + below / 2, kTolerance) << "bit " << k;
    below += p;
  }
  EXPECT_NEAR(h.bit[0], 1.0 / 8, kTolerance);
  EXPECT_NEAR(h.bit[2], 11.0 / 32, kTolerance);
  EXPECT_NEAR(h.bit[5], 15.0 / 32, kTolerance);
  for (int b = 6; b < 32; ++b) EXPECT_NEAR(h.bit[b], 0.5, 0.02 + kTolerance) << "bit " << b;
  EXPECT_NEAR(h.bit[31], 0.5, kTolerance);
}

TEST(RandomLaws, ImmediateIsTheTwoProductLaw) {
  vectors::Rng r(77);
  const Histogram h = histogram([&] { return vectors::random_imm(r); }, 16, kSample);
  for (int k = 0; k < 10; ++k)
    EXPECT_NEAR(h.trailing[k], (k + 1) / std::ldexp(1.0, k + 2), kTolerance) << k;
  for (int b = 0; b < 16; ++b)
    EXPECT_NEAR(h.bit[b], 0.5 - 1 / std::ldexp(1.0, b + 2), kTolerance) << "bit " << b;
}

// The image draws only below powers of two, where nothing is rejected. Below 3 * 2^30, a plain
// remainder would give the lowest third of the values twice as often as the rest.
TEST(RandomLaws, BelowIsUniformWhereARemainderIsNot) {
  vectors::Rng r(99);
  constexpr uint32_t n = 0xC0000000;
  constexpr int kDraws = 30000;
  int low = 0;
  for (int i = 0; i < kDraws; ++i) {
    const uint32_t v = r.below(n);
    ASSERT_LT(v, n);
    low += v < n / 3;
  }
  EXPECT_NEAR(low / double(kDraws), 1.0 / 3, 0.015);  // a remainder gives 1/2
}

// Exact signed result of add, sub or addi, computed apart from the instruction semantics.
int64_t wide_result(Op op, uint32_t a, uint32_t b) {
  const int64_t x = static_cast<int32_t>(a);
  if (op == Op::add) return x + static_cast<int32_t>(b);
  if (op == Op::sub) return x - static_cast<int32_t>(b);
  return x + static_cast<int16_t>(b);
}

TEST(VectorSets, CompositionOfEveryAluAndShiftSet) {
  for (uint64_t seed : kSeeds) {
    for (const inst::Routine& m : members()) {
      SCOPED_TRACE(std::string(isa::info(m.op).mnemonic) + " seed " + std::to_string(seed));
      const vectors::VectorSet s = vectors::draw_set(m.op, seed, m.number);
      const bool shift =
          isa::info(m.op).form == isa::Form::shift || isa::info(m.op).form == isa::Form::shiftv;
      const bool immediate =
          isa::info(m.op).form == isa::Form::arith || isa::info(m.op).form == isa::Form::logic;
      const bool filtered = m.op == Op::add || m.op == Op::sub;

      ASSERT_EQ(s.records.size(), s.sizes[0] + 101);
      EXPECT_EQ(s.sizes[1], 50u);
      EXPECT_EQ(s.sizes[2], 50u);
      EXPECT_EQ(s.sizes[3], 1u);
      if (filtered) {
        // About one random pair in four overflows: 150 survivors, with a standard deviation of
        // 6; two dozen either way is four of them, which no seed here exceeds (the mean is
        // held closer by AddAndSubKeepAboutThreeRandomPairsInFour).
        EXPECT_NEAR(double(s.sizes[0]), 150, 24);
      } else {
        EXPECT_EQ(s.sizes[0], 200u);
      }

      std::bitset<32> amounts;
      int sign_told = 0;  // negative V, non-zero amount: logical and arithmetic shifts differ
      for (std::size_t i = 0; i < s.records.size(); ++i) {
        const vectors::Record& r = s.records[i];
        const Segment seg = vectors::segment_of(s.sizes, i);
        const bool b_may_be_zero = shift && (seg == Segment::random || seg == Segment::a_zero);
        EXPECT_EQ(r.a == 0, seg == Segment::a_zero || seg == Segment::all_zero) << i;
        if (!b_may_be_zero) {
          EXPECT_EQ(r.b == 0, seg == Segment::b_zero || seg == Segment::all_zero) << i;
        }
        if (shift) {
          EXPECT_LT(r.b, 32u) << i;
        }
        if (immediate) {
          EXPECT_LE(r.b, 0xFFFFu) << i;
        }
        if (seg == Segment::random) {
          // Operand B as the instruction combines it with A: an immediate of addi, addiu, slti
          // and sltiu sign-extended.
          const uint32_t b = isa::info(m.op).form == isa::Form::arith
                                 ? static_cast<uint32_t>(static_cast<int16_t>(r.b))
                                 : r.b;
          EXPECT_NE(r.a, b) << i;
          amounts.set(r.b & 31);
        }
        if (m.op == Op::add || m.op == Op::sub || m.op == Op::addi) {
          const int64_t w = wide_result(m.op, r.a, r.b);
          EXPECT_TRUE(w >= INT32_MIN && w <= INT32_MAX) << i;
        }
        if (static_cast<int32_t>(r.a) < 0 && r.b % 32 != 0) ++sign_told;
      }
      if (shift) {
        EXPECT_TRUE(amounts.all()) << amounts;
        if (m.op != Op::sll && m.op != Op::sllv) {
          EXPECT_GT(sign_told, 60);
        }
      }
    }
  }
}

// The seeds at which the drawing takes its rare paths, found by RareSeeds.DISABLED_Search
// (rare_seeds_search.cpp), and the record each path leaves at its place. A path removed lets the
// pair it rejects into the set, which breaks a law of CompositionOfEveryAluAndShiftSet (run on
// these seeds too); a path changed (a pair dropped instead of drawn again, one operand drawn
// again instead of both, a whole segment drawn again only once) leaves another record, or another
// size, here.
struct RarePath {
  const char* path;
  Op op;
  int number;
  uint64_t seed;
  std::size_t index;   // of the record the path concerns
  uint32_t a, b;       // that record
  std::size_t random;  // the size of the random segment
};
const RarePath kRarePaths[] = {
    {"equal register operands redrawn", Op::sltu, 25, 83276, 52, 0xaf40ea00, 0x6ab98ff0, 200},
    {"A equal to the sign-extended immediate 0xfd8c redrawn", Op::addiu, 3, 11693209, 9, 0x4c1af074,
     0x0000fd8c, 200},
    {"A equal to the zero-extended immediate redrawn", Op::ori, 29, 290731, 132, 0x6a36ef70,
     0x00004380, 200},
    {"A equal to the shift amount redrawn", Op::sll, 11, 8007374, 171, 0xc41bad6c, 4, 200},
    {"addi's overflowing pair redrawn, not dropped", Op::addi, 22, 3472, 9, 0x66ed610c, 0x000049c0,
     200},
    {"sub's A-zero pair with B the most negative word redrawn", Op::sub, 23, 2871, 240, 0,
     0x6521c3bf, 156},
    {"a random segment missing a shift amount drawn again", Op::srl, 35, 2, 0, 0x97a183a0, 0, 200},
    {"a random segment missing a shift amount twice drawn again twice", Op::sll, 11, 50, 0,
     0x1ffd0370, 10, 200},
    // Each call that draws a non-zero value again is a path of its own.
    {"a zero A of the random segment redrawn", Op::xor_, 30, 36021, 30, 0xa1bb6d90, 0x1718cb64,
     200},
    {"a zero B of the random segment redrawn", Op::addu, 2, 16213, 57, 0x23401050, 0x939b6a30, 200},
    {"a zero immediate of the random segment redrawn", Op::sltiu, 10, 8, 13, 0x72d6a040, 0x00005dfe,
     200},
    {"a zero A of the B-zero segment redrawn", Op::sll, 11, 33032, 236, 0xf4d7a620, 0, 200},
    {"a zero B of the A-zero segment redrawn", Op::add, 21, 4998, 249, 0, 0xd1585c5c, 151},
    {"a zero immediate of the A-zero segment redrawn", Op::addiu, 3, 16, 257, 0, 0x00009bd0, 200},
};

TEST(VectorSets, RarePathsAtTheSeedsThatTakeThem) {
  for (const RarePath& p : kRarePaths) {
    SCOPED_TRACE(p.path);
    const vectors::VectorSet s = vectors::draw_set(p.op, p.seed, p.number);
    EXPECT_EQ(s.sizes[0], p.random);
    ASSERT_LT(p.index, s.records.size());
    EXPECT_EQ(s.records[p.index].a, p.a);
    EXPECT_EQ(s.records[p.index].b, p.b);
    EXPECT_EQ(s.records[p.index].expected, vectors::expected_value(p.op, p.a, p.b));
  }
}

TEST(VectorSets, AddAndSubKeepAboutThreeRandomPairsInFour) {
  // For random words an add and a sub overflow alike, in one pair in four: over 100 seeds the
  // mean random segment is 150 with a standard error of 0.6.
  double add = 0, sub = 0;
  for (uint64_t seed = 1; seed <= 100; ++seed) {
    add += vectors::draw_set(Op::add, seed, 21).sizes[0] / 100.0;
    sub += vectors::draw_set(Op::sub, seed, 23).sizes[0] / 100.0;
  }
  EXPECT_NEAR(add, 150, 2);
  EXPECT_NEAR(sub, 150, 2);
}

TEST(VectorSets, RandomOperandsFollowTheirLaws) {
  // Pooled over the register and immediate sets: bit 0 of a random word is set in one in eight,
  // of a random immediate in one in four; a set drawn with plain uniform values shows one in two.
  double words = 0, word_odd = 0, imms = 0, imm_odd = 0;
  for (uint64_t seed : kSeeds)
    for (const inst::Routine& m : members()) {
      const vectors::VectorSet s = vectors::draw_set(m.op, seed, m.number);
      const bool immediate = !inst::b_in_register(m.op) && isa::info(m.op).form != isa::Form::shift;
      for (std::size_t i = 0; i < s.sizes[0]; ++i) {
        words += 1, word_odd += s.records[i].a & 1;
        if (immediate) imms += 1, imm_odd += s.records[i].b & 1;
        if (isa::info(m.op).form == isa::Form::r3) words += 1, word_odd += s.records[i].b & 1;
      }
    }
  EXPECT_NEAR(word_odd / words, 1.0 / 8, 0.01);
  EXPECT_NEAR(imm_odd / imms, 1.0 / 4, 0.02);
}

TEST(VectorSets, EachRoutineDrawsItsOwnReproducibleStream) {
  for (const inst::Routine& m : members()) {
    const auto one = vectors::draw_set(m.op, 1, m.number).records;
    EXPECT_EQ(one, vectors::draw_set(m.op, 1, m.number).records) << m.number;
    EXPECT_NE(one, vectors::draw_set(m.op, 2, m.number).records) << m.number;
    EXPECT_NE(one, vectors::draw_set(m.op, 1, m.number + 100).records) << m.number;
  }
  EXPECT_THROW(vectors::draw_set(Op::beq, 1, 4), std::logic_error);
  EXPECT_THROW(vectors::draw_set(Op::invalid, 1, 4), std::logic_error);
}

}  // namespace
