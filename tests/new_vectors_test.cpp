// The vector sets of routines 37 to 76: their laws on several seeds, and every expected value
// against the architecture's definitions written out here byte by byte and bit by bit, apart from
// the shifts and masks of the instruction semantics, with worked examples beside them.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "isa/arch.hpp"
#include "isa/semantics.hpp"
#include "vectors/cop0_set.hpp"
#include "vectors/memory_set.hpp"
#include "vectors/multiply_set.hpp"
#include "vectors/partial_set.hpp"
#include "vectors/tags.hpp"
#include "vectors/trap_set.hpp"

namespace {

using namespace bp;
using isa::Op;

// Seeds of no particular kind, and those of kRarePaths below.
constexpr uint64_t kSeeds[] = {1,      2,      7,      0xC0FFEE, 0x123456789ABCDEF,
                               5,      4325,   10100,  30013,    36587,
                               70529,  131639, 154251, 199273,   232403,
                               523714, 671982, 789839, 6512178,  46355455};

// Checks the drawn vector sets in two ways: records must obey the placement, sign and range rules
// of their set, and their expected results must match ones recomputed here. The helpers load,
// store and defined form the local reference model for partial-word accesses and for HI and LO;
// worked examples tie library functions to plain constants, and for HI and LO tie the model to
// them too. The set tests draw a set from an operation, a seed and a routine number, then walk it
// by index, because a record's position decides its lane, sign or form. The last test pins single
// records as text through described. Tests share only constants, so they may run in any order.
bool in_window(uint32_t a) { return a >= vectors::kWindowBegin && a < vectors::kWindowEnd; }

// ---- Partial-word loads and stores ------------------------------------------------------------

// Eight bytes of little-endian memory from `at`, as the two words a case stores.
struct Bytes {
  // Address of b[0]; the set test passes the case's aligned word address, so b[0] to b[3] are that
  // word and b[4] to b[7] its neighbour.
  uint32_t at;
  uint8_t b[8];
  // Splits both words lowest byte first; the assignment to uint8_t keeps just the low eight bits
  // of each shift. For w0 = 0x44332211, b starts 11 22 33 44.
  Bytes(uint32_t a, uint32_t w0, uint32_t w1) : at(a) {
    for (int i = 0; i < 4; ++i) b[i] = w0 >> (8 * i), b[4 + i] = w1 >> (8 * i);
  }
  // Takes a full memory address, not an index; it must lie in at to at + 7.
  uint8_t& operator[](uint32_t address) { return b[address - at]; }
  // Reassembles word 0 or word 1 after the stores. The top byte is widened to uint32_t before its
  // shift, since a byte of 0x80 or more moved up by 24 would not fit a signed int.
  uint32_t word(int i) const {
    return b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | uint32_t{b[4 * i + 3]} << 24;
  }
};
uint8_t byte_of(uint32_t r, int i) { return r >> (8 * i); }
// Replaces lane i, counted from 0 at the least significant byte, and keeps the other three. With r
// = 0xAABBCCDD, i = 3 and v = 0x11 the result is 0x11BBCCDD.
uint32_t set_byte(uint32_t r, int i, uint8_t v) { return (r & ~(0xFFu << (8 * i))) | v << (8 * i); }

// The MIPS-I definitions for a little-endian core, byte by byte: lwl fills the register's top
// bytes from A down to the start of A's word, lwr its low bytes from A up to the word's end; swl
// and swr store those bytes back.
uint32_t load(Op op, Bytes& m, uint32_t a, uint32_t reg) {
  // The byte's place within its word, 0 to 3. It sets how many bytes the left and right forms
  // move: k + 1 for lwl, 4 - k for lwr, so neither leaves the aligned word.
  const int k = a & 3;
  switch (op) {
    // The narrow signed type does the sign extension: 0x80 becomes -128 and then 0xFFFFFF80, while
    // lbu widens the same byte with zeros.
    case Op::lb: return static_cast<uint32_t>(static_cast<int8_t>(m[a]));
    case Op::lbu: return m[a];
    case Op::lh: return static_cast<uint32_t>(static_cast<int16_t>(m[a] | m[a + 1] << 8));
    case Op::lhu: return m[a] | m[a + 1] << 8;
    case Op::lwl:
      // Walks down in memory and down in the register together. On bytes 11 22 33 44 with k = 1,
      // 22 goes to lane 3 and 11 to lane 2, so 0xAABBCCDD becomes 0x2211CCDD.
      for (int j = 0; j <= k; ++j) reg = set_byte(reg, 3 - j, m[a - j]);
      return reg;
    case Op::lwr:
      // Walks up in both. With k = 1, the bytes 22 33 44 fill lanes 0 to 2 and lane 3 keeps its
      // AA, giving 0xAA443322; at k = 0 the whole register is replaced.
      for (int j = 0; j <= 3 - k; ++j) reg = set_byte(reg, j, m[a + j]);
      return reg;
    default: ADD_FAILURE() << "not a load"; return 0;
  }
}
// Writes only the bytes the instruction covers, so comparing whole words afterwards also shows
// whether neighbouring lanes were preserved.
void store(Op op, Bytes& m, uint32_t a, uint32_t reg) {
  const int k = a & 3;
  switch (op) {
    case Op::sb: m[a] = byte_of(reg, 0); break;
    case Op::sh: m[a] = byte_of(reg, 0), m[a + 1] = byte_of(reg, 1); break;
    case Op::swl:
      // The register's top byte goes to A itself and lower ones to the addresses below. With k = 0
      // only AA of 0xAABBCCDD is written, turning 0x44332211 into 0x443322AA.
      for (int j = 0; j <= k; ++j) m[a - j] = byte_of(reg, 3 - j);
      break;
    case Op::swr:
      // The register's low byte goes to A and higher ones above it. With k = 1, DD CC BB land in
      // lanes 1 to 3, and the word becomes 0xBBCCDD11.
      for (int j = 0; j <= 3 - k; ++j) m[a + j] = byte_of(reg, j);
      break;
    default: ADD_FAILURE() << "not a store";
  }
}

TEST(PartialWords, WorkedExamplesOfEveryLoadAndStore) {
  // The word 0x44332211 at 0x80020000, bytes 11 22 33 44 from the lowest address; the register
  // 0xAABBCCDD. A slip each row catches: a sign not extended, a lane counted from the wrong end,
  // lwl/lwr or swl/swr keeping the wrong bytes.
  struct Row {
    Op op;
    uint32_t offset, expected;  // loads: the register after; stores: the word after
  };
  const Row rows[] = {
      {Op::lb, 0, 0x00000011},  {Op::lb, 3, 0x00000044},  {Op::lbu, 2, 0x00000033},
      {Op::lh, 2, 0x00004433},  {Op::lhu, 0, 0x00002211}, {Op::lwl, 0, 0x11BBCCDD},
      {Op::lwl, 1, 0x2211CCDD}, {Op::lwl, 3, 0x44332211}, {Op::lwr, 0, 0x44332211},
      {Op::lwr, 1, 0xAA443322}, {Op::lwr, 3, 0xAABBCC44}, {Op::sb, 1, 0x4433DD11},
      {Op::sh, 2, 0xCCDD2211},  {Op::swl, 0, 0x443322AA}, {Op::swl, 1, 0x4433AABB},
      {Op::swl, 3, 0xAABBCCDD}, {Op::swr, 0, 0xAABBCCDD}, {Op::swr, 1, 0xBBCCDD11},
      {Op::swr, 3, 0xDD332211},
  };
  for (const Row& r : rows) {
    vectors::PartialRecord c;
    // The row's offset is folded into the base; the record's own displacement stays as
    // constructed.
    c.word = 0x44332211, c.value = 0xAABBCCDD, c.base = 0x80020000 + r.offset;
    vectors::complete_partial(r.op, c);
    EXPECT_EQ(c.expected, r.expected) << isa::info(r.op).mnemonic << " +" << r.offset;
  }
  // Signs: 0x80 and 0x8000 extend, 0x7F and 0x7FFF do not.
  for (auto [op, word, expected] : {std::tuple{Op::lb, 0x80u, 0xFFFFFF80u},
                                    {Op::lb, 0x7Fu, 0x7Fu},
                                    {Op::lh, 0x8000u, 0xFFFF8000u},
                                    {Op::lh, 0x7FFFu, 0x7FFFu},
                                    {Op::lbu, 0xFFu, 0xFFu},
                                    {Op::lhu, 0xFFFFu, 0xFFFFu}}) {
    vectors::PartialRecord c;
    // No register value is set, because these loads replace the whole register and keep nothing of
    // it.
    c.word = word, c.base = 0x80020000;
    vectors::complete_partial(op, c);
    EXPECT_EQ(c.expected, expected) << isa::info(op).mnemonic << std::hex << " " << word;
  }
  // The usual pairs on the words 0x44332211, 0x88776655: the unaligned word at 0x80020001 is
  // 0x55443322; 0xAABBCCDD stored at 0x80020003 leaves 0xDD332211, 0x88AABBCC.
  struct Pair {
    Op op;
    uint32_t offset, expected, expected_next;
  };
  // Either instruction of a pair must give the same final result, so both loads share one
  // expectation and both stores another. For the stores at offset 3, DD fills the first word's top
  // lane and CC BB AA the next word's three low lanes, leaving its 88. Loads expect 0 in
  // expected_next.
  for (const Pair& p : {Pair{Op::lwl, 1, 0x55443322, 0},
                        {Op::lwr, 1, 0x55443322, 0},
                        {Op::swl, 3, 0xDD332211, 0x88AABBCC},
                        {Op::swr, 3, 0xDD332211, 0x88AABBCC}}) {
    vectors::PartialRecord c;
    c.word = 0x44332211, c.next = 0x88776655, c.value = 0xAABBCCDD, c.base = 0x80020000 + p.offset;
    c.pair = true;
    vectors::complete_partial(p.op, c);
    EXPECT_EQ(c.expected, p.expected) << isa::info(p.op).mnemonic;
    EXPECT_EQ(c.expected_next, p.expected_next) << isa::info(p.op).mnemonic;
  }
}

TEST(PartialWords, SetsFollowTheirLawsAndTheByteDefinitions) {
  const Op ops[] = {Op::lb, Op::lbu, Op::lh,  Op::lhu, Op::sb,
                    Op::sh, Op::lwl, Op::lwr, Op::swl, Op::swr};
  for (uint64_t seed : kSeeds)
    for (const Op& op : ops) {  // a reference into ops, which gives the routine's number
      SCOPED_TRACE(std::string(isa::info(op).mnemonic) + " seed " + std::to_string(seed));
      // The order of ops is the routine numbering: lb is 37, sh at index 5 is 42, swr is 46.
      // Looping over copies would make the pointer difference meaningless.
      const int number = 37 + static_cast<int>(&op - ops);
      const auto set = vectors::draw_partial_set(op, seed, number);
      // Fatal on mismatch, because the index rules below count pairs back from this size.
      ASSERT_EQ(set.size(), vectors::kPartialCases);
      // A second draw with the same arguments must be identical, so a set depends on nothing left
      // over from earlier draws.
      EXPECT_EQ(set, vectors::draw_partial_set(op, seed, number));
      const bool halves = op == Op::lh || op == Op::lhu || op == Op::sh;
      const bool paired = op == Op::lwl || op == Op::lwr || op == Op::swl || op == Op::swr;
      const bool loads = vectors::is_partial_load(op);
      // words gathers the aligned address of each word the set uses, to show that no two cases
      // share memory; edges_seen gathers lane and value together.
      std::set<uint32_t> words, edges_seen;
      for (std::size_t i = 0; i < set.size(); ++i) {
        const vectors::PartialRecord& r = set[i];
        const uint32_t a = r.address(), lane = a & 3;
        // Halfword cases alternate between lanes 0 and 2; the others cycle through 0, 1, 2, 3.
        // Index 53 of a byte or left/right set therefore has lane 1.
        EXPECT_EQ(lane, halves ? 2 * (i % 2) : i % 4) << i;
        EXPECT_EQ(r.pair, paired && i >= vectors::kPartialCases - vectors::kPartialPairs) << i;
        EXPECT_TRUE(in_window(r.aligned()) && (!r.pair || in_window(r.aligned() + 4))) << i;
        // insert reports false for an address already present. A pair also claims its second word
        // below, so a later case cannot overlap that either.
        EXPECT_TRUE(words.insert(r.aligned()).second) << i;
        if (r.pair) {
          EXPECT_TRUE(words.insert(r.aligned() + 4).second) << i;
        }
        // The displacement is 0 in the edge segment, a random field after it (0 among the values
        // it may take), and reaches A, A + 3 and both words from the base.
        if (i < vectors::kPartialEdges) {
          EXPECT_EQ(r.offset, 0) << i;
        }
        EXPECT_GE(r.offset, INT16_MIN + 4);
        EXPECT_LE(r.offset, INT16_MAX - 4);
        // This holds in the edge segment as well: the tested byte or half may be 0 there, but the
        // rest of the word or register must then be nonzero.
        EXPECT_NE(r.word, 0u);
        EXPECT_NE(r.value, 0u);
        if (i < vectors::kPartialEdges) {
          // The part under test is what the access reads or writes at A: the lane in the memory
          // word for loads, the low bits of the register for stores.
          const uint32_t part =
              loads ? (halves ? (r.word >> (8 * lane)) & 0xFFFF : (r.word >> (8 * lane)) & 0xFF)
                    : (halves ? r.value & 0xFFFF : r.value & 0xFF);
          // The lane goes above the 16-bit value so that the same edge at two lanes counts twice:
          // 0x80 at lane 2 is stored as 0x20080.
          edges_seen.insert(lane << 16 | part);
        }
        // Every expected value as the byte definitions give it.
        Bytes m(r.aligned(), r.word, r.next);
        uint32_t reg = r.value;
        if (r.pair) {
          for (const vectors::PairStep& s : vectors::pair_steps(op)) {
            // Steps are placed relative to A, with wrapping unsigned arithmetic. reg carries over
            // from one step to the next, so the second load of a pair merges into what the first
            // one left.
            const uint32_t at = a + static_cast<uint32_t>(s.from_a);
            if (loads)
              reg = load(s.op, m, at, reg);
            else
              store(s.op, m, at, reg);
          }
        } else if (loads) {
          reg = load(op, m, a, reg);
        } else {
          store(op, m, a, reg);
        }
        EXPECT_EQ(r.expected, loads ? reg : m.word(0)) << i;
        if (!loads) {
          // A single store stays within its own word, so its record must hold 0 for the neighbour
          // and not the neighbour's unchanged content.
          EXPECT_EQ(r.expected_next, r.pair ? m.word(1) : 0u) << i;
        }
      }
      // Each of the four edges at each lane.
      EXPECT_EQ(edges_seen.size(), halves ? 8u : 16u);
      for (uint32_t e : edges_seen) {
        const uint32_t v = e & 0xFFFF;
        EXPECT_TRUE(v == 0 || v == (halves ? 0x7FFFu : 0x7Fu) || v == (halves ? 0x8000u : 0x80u) ||
                    v == (halves ? 0xFFFFu : 0xFFu))
            << std::hex << e;
      }
    }
  // A full-word load has no partial lanes, so asking for its set must throw.
  EXPECT_THROW(vectors::draw_partial_set(Op::lw, 1, 6), std::logic_error);
}

// ---- The multiply unit ------------------------------------------------------------------------

// HI and LO by the definitions: the 64-bit product of the operands read signed or unsigned; the
// quotient rounded toward zero in LO and the remainder, with the dividend's sign, in HI.
isa::HiLo defined(Op op, uint32_t a, uint32_t b) {
  // Operands are widened to 64 bits first, so the magnitude of -2147483648 can be represented. For
  // the two divides b must not be zero.
  const int64_t sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
  auto halves = [](uint64_t p) {
    return isa::HiLo{static_cast<uint32_t>(p >> 32), static_cast<uint32_t>(p)};
  };
  switch (op) {
    // Two signed 32-bit operands give at most 2 to the power 62 in magnitude, so sa * sb cannot
    // overflow; the unsigned cast keeps its bits for splitting.
    case Op::mult: return halves(static_cast<uint64_t>(sa * sb));
    // Widening a before multiplying keeps the upper 32 bits of the product, which become HI.
    case Op::multu: return halves(uint64_t{a} * b);
    case Op::div: {
      // Divides magnitudes and then applies the sign, which rounds toward zero: -7 by 2 gives 7 /
      // 2 = 3, so q = -3. The remainder follows as -7 - (-3 * 2) = -1 and takes the dividend's
      // sign.
      const int64_t q =
          (sa < 0) == (sb < 0) ? std::abs(sa) / std::abs(sb) : -(std::abs(sa) / std::abs(sb));
      return {static_cast<uint32_t>(sa - q * sb), static_cast<uint32_t>(q)};
    }
    default: return {a % b, a / b};
  }
}

TEST(MultiplyUnit, WorkedExamplesOfHiAndLo) {
  struct Row {
    Op op;
    uint32_t a, b, hi, lo;
  };
  // A slip each row catches: a signed product taken unsigned (and back), the halves swapped, a
  // quotient rounded toward minus infinity, a remainder with the divisor's sign.
  const Row rows[] = {
      {Op::mult, 0x80000000, 0x80000000, 0x40000000, 0x00000000},
      {Op::multu, 0x80000000, 0x80000000, 0x40000000, 0x00000000},
      {Op::mult, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0x00000001},
      {Op::multu, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 0x00000001},
      {Op::mult, 0x7FFFFFFF, 0x7FFFFFFF, 0x3FFFFFFF, 0x00000001},
      {Op::mult, 0xFFFFFFF9, 3, 0xFFFFFFFF, 0xFFFFFFEB},  // -7 * 3 = -21
      {Op::multu, 0xFFFFFFF9, 3, 0x00000002, 0xFFFFFFEB},
      {Op::mult, 0x00010000, 0x00010000, 0x00000001, 0x00000000},
      {Op::div, 0xFFFFFFF9, 2, 0xFFFFFFFF, 0xFFFFFFFD},           // -7 / 2 = -3 remainder -1
      {Op::div, 7, 0xFFFFFFFE, 0x00000001, 0xFFFFFFFD},           // 7 / -2 = -3 remainder 1
      {Op::div, 0xFFFFFFF9, 0xFFFFFFFE, 0xFFFFFFFF, 0x00000003},  // -7 / -2 = 3 remainder -1
      {Op::divu, 0xFFFFFFF9, 2, 0x00000001, 0x7FFFFFFC},
      {Op::div, 0x80000000, 1, 0x00000000, 0x80000000},
      {Op::divu, 0x80000000, 0x7FFFFFFF, 0x00000001, 0x00000001},
      {Op::div, 0x80000000, 0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  // Each row checks the library function and the local model against the same constants, so the
  // model is itself tested before the set test relies on it.
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(isa::info(r.op).mnemonic) + std::to_string(r.a) + "," +
                 std::to_string(r.b));
    EXPECT_EQ(isa::multiply_divide(r.op, r.a, r.b), (isa::HiLo{r.hi, r.lo}));
    EXPECT_EQ(defined(r.op, r.a, r.b), (isa::HiLo{r.hi, r.lo}));
  }
}

TEST(MultiplyUnit, SetsHoldEveryEdgePairAndEverySignCombinationAndNoUndefinedDivide) {
  for (uint64_t seed : kSeeds)
    for (Op op : {Op::mult, Op::multu, Op::div, Op::divu}) {
      SCOPED_TRACE(std::string(isa::info(op).mnemonic) + " seed " + std::to_string(seed));
      // Relies on mult, multu, div and divu being consecutive enumerators, which map to routines
      // 47 to 50.
      const int number = 47 + static_cast<int>(op) - static_cast<int>(Op::mult);
      const auto set = vectors::draw_multiply_set(op, seed, number);
      const bool divide = op == Op::div || op == Op::divu;
      // Five first operands by five second operands make 25. Signed divide has one fewer, because
      // 0x80000000 by 0xFFFFFFFF would need the quotient 2147483648, beyond the signed range.
      const std::size_t edges = divide ? (op == Op::div ? 24 : 25) : 25;
      ASSERT_EQ(set.size(),
                edges + 4 * vectors::kPerSignCombination + (divide ? vectors::kSmallDivisors : 0));
      std::size_t i = 0;
      // The set must list the edges with a in the outer loop and b in the inner one. Both arms of
      // the conditional build a vector, since they need a common type.
      for (uint32_t a : vectors::kMultiplyEdges)
        for (uint32_t b : divide ? std::vector<uint32_t>(std::begin(vectors::kDivisorEdges),
                                                         std::end(vectors::kDivisorEdges))
                                 : std::vector<uint32_t>(std::begin(vectors::kMultiplyEdges),
                                                         std::end(vectors::kMultiplyEdges))) {
          // Skips without advancing i, so later edge pairs still line up with the set.
          if (op == Op::div && a == 0x80000000 && b == 0xFFFFFFFF) continue;
          EXPECT_EQ(set[i].a, a) << i;
          EXPECT_EQ(set[i].b, b) << i;
          ++i;
        }
      // Bit 1 of combination is the sign of a and bit 0 the sign of b: block 2 has a negative and
      // b not negative.
      for (int combination = 0; combination < 4; ++combination)
        for (std::size_t j = 0; j < vectors::kPerSignCombination; ++j, ++i) {
          EXPECT_EQ(set[i].a >> 31, combination >> 1u) << i;
          EXPECT_EQ(set[i].b >> 31, combination & 1u) << i;
        }
      // What remains is the small-divisor segment, empty for the multiplies. Unsigned negation
      // gives a negative divisor's magnitude: 0xFFFF052A becomes 0xFAD6, within the limit.
      for (; i < set.size(); ++i) {
        const uint32_t magnitude = set[i].b >> 31 ? 0u - set[i].b : set[i].b;
        EXPECT_TRUE(magnitude >= 1 && magnitude <= 0xFFFF) << i;
        if (op == Op::divu) {
          // Read unsigned, a divisor with its top bit set would be huge, not small, so divu may
          // hold none here.
          EXPECT_EQ(set[i].b >> 31, 0u) << i;
        }
      }
      for (const vectors::MultiplyRecord& r : set) {
        if (divide) {
          EXPECT_NE(r.b, 0u);
        }
        if (op == Op::div) {
          EXPECT_FALSE(r.a == 0x80000000 && r.b == 0xFFFFFFFF);
        }
        // Covers the whole set, edges included, by recomputing both halves from the operands.
        EXPECT_EQ((isa::HiLo{r.hi, r.lo}), defined(op, r.a, r.b)) << std::hex << r.a << " " << r.b;
      }
    }
}

TEST(MultiplyUnit, MoveSetsStartWithTheEdgesAndHoldTwoDifferentWords) {
  for (uint64_t seed : kSeeds) {
    for (int number : {51, 52, 53, 54}) {
      SCOPED_TRACE(std::to_string(number) + " seed " + std::to_string(seed));
      const auto set = vectors::draw_move_set(seed, number);
      ASSERT_EQ(set.size(), vectors::kMoveCases);
      const uint32_t edges[] = {0, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF};
      // Each edge is paired with its complement, such as 0x80000000 with 0x7FFFFFFF, so HI and LO
      // differ here too. Zero may appear in these four records but not in the drawn ones after
      // them.
      for (int i = 0; i < 4; ++i) EXPECT_EQ(set[i], (vectors::MoveRecord{edges[i], ~edges[i]}));
      for (std::size_t i = 4; i < set.size(); ++i) {
        EXPECT_NE(set[i].hi, set[i].lo);
        EXPECT_NE(set[i].hi, 0u);
        EXPECT_NE(set[i].lo, 0u);
      }
    }
    // The routine number takes part in the draw, so two routines under one seed must not receive
    // the same words.
    EXPECT_NE(vectors::draw_move_set(seed, 51), vectors::draw_move_set(seed, 52));
  }
}

// ---- Branches on a sign -----------------------------------------------------------------------

TEST(SignBranches, SetsTryEveryEdgeAndBothSignsAndExpectTheTagsOfATakenBranch) {
  // The conditions as the architecture words them.
  auto condition = [](Op op, uint32_t a) {
    // Zero is where the conditions part: bgez, bgezal and blez hold for it, while bltz and bgtz,
    // the default case, do not.
    const int32_t v = static_cast<int32_t>(a);
    switch (op) {
      case Op::bltz:
      case Op::bltzal: return v < 0;
      case Op::bgez:
      case Op::bgezal: return v >= 0;
      case Op::blez: return v <= 0;
      default: return v > 0;
    }
  };
  for (uint64_t seed : kSeeds)
    for (Op op : {Op::bltz, Op::bgez, Op::blez, Op::bgtz, Op::bltzal, Op::bgezal}) {
      SCOPED_TRACE(std::string(isa::info(op).mnemonic) + " seed " + std::to_string(seed));
      // Each routine's own stream: bltz is routine 55, bgezal 60.
      const int number = 55 + static_cast<int>(op) - static_cast<int>(Op::bltz);
      const auto set = vectors::sign_branch_set(seed, number, op);
      ASSERT_EQ(set.size(), static_cast<std::size_t>(vectors::kSignCases));
      const std::size_t edges = std::size(vectors::kSignEdges);
      int taken = 0;
      for (std::size_t i = 0; i < set.size(); ++i) {
        const vectors::BranchRecord& r = set[i];
        if (i < edges) {
          EXPECT_EQ(r.a, vectors::kSignEdges[i]);
        }
        if (i >= edges) {
          // After the edges, signs alternate starting with a non-negative operand, so both
          // outcomes recur throughout the drawn part.
          EXPECT_EQ(r.a >> 31, (i - edges) % 2) << i;
        }
        if (i >= edges) {
          EXPECT_NE(r.a, 0u) << i;
        }
        EXPECT_EQ(r.b, 0u);
        EXPECT_NE(r.tags.t1, 0u);
        EXPECT_NE(r.tags.t2, 0u);
        // The record's own tags are expected when the condition holds, a value-initialized Tags
        // otherwise.
        EXPECT_EQ(r.expected, condition(op, r.a) ? r.tags : vectors::Tags{}) << i;
        taken += condition(op, r.a);
      }
      // At least 21 cases must go each way, so a branch that ignores its operand would fail many
      // of them.
      EXPECT_GT(taken, 20);
      EXPECT_LT(taken, vectors::kSignCases - 20);
    }
}

// ---- Exceptions --------------------------------------------------------------------------------

TEST(Exceptions, WorkedExamplesOfCauseAndTheStatusStack) {
  using vectors::TrapForm;
  // Cause holds the exception code from bit 2 upward, and bit 31 when the trap sits in a delay
  // slot. Syscall is code 8, so 8 << 2 = 0x20; break is 9, giving 0x24, plus bit 31 after a
  // branch. The slot of an untaken branch counts as well.
  EXPECT_EQ(vectors::trap_cause(Op::syscall, TrapForm::plain), 0x00000020u);
  EXPECT_EQ(vectors::trap_cause(Op::break_, TrapForm::taken_branch), 0x80000024u);
  EXPECT_EQ(vectors::trap_cause(Op::add, TrapForm::plain), 0x00000030u);
  EXPECT_EQ(vectors::trap_cause(Op::lh, TrapForm::jump), 0x80000010u);
  EXPECT_EQ(vectors::trap_cause(Op::sh, TrapForm::untaken_branch), 0x80000014u);
  EXPECT_EQ(vectors::trap_cause(Op::jr, TrapForm::plain), 0x00000010u);
  EXPECT_EQ(vectors::trap_cause(Op::invalid, TrapForm::plain), 0x00000028u);
  // KUo IEo KUp IEp KUc IEc: entry shifts the pairs up two and clears the current one; rfe
  // shifts them down two and leaves the old pair.
  struct Row {
    uint32_t status, pushed, popped;
  };
  // popped_status starts from the pushed word, not from the original status. Low bits 0x21 are
  // pushed to 0x04 and popped to 0x01: the old pair is shifted out on entry and cannot come back.
  // With 0x3D the push gives 0x34 and the pop returns 0x3D, because the old and previous pairs
  // were equal.
  for (const Row& r :
       {Row{0x0040003D, 0x00400034, 0x0040003D}, Row{0x00400021, 0x00400004, 0x00400001},
        Row{0x00400011, 0x00400004, 0x00400001}, Row{0x0040000C, 0x00400030, 0x0040003C}}) {
    vectors::TrapRecord t;
    t.status = r.status;
    EXPECT_EQ(vectors::pushed_status(t), r.pushed) << std::hex << r.status;
    EXPECT_EQ(vectors::popped_status(t), r.popped) << std::hex << r.status;
  }
}

TEST(Exceptions, SetsFollowTheirLaws) {
  const Op ops[] = {Op::syscall, Op::break_, Op::add, Op::addi, Op::sub, Op::lw,
                    Op::lh,      Op::lhu,    Op::sw,  Op::sh,   Op::jr,  Op::invalid};
  // Runs parallel to ops and must keep its order. The numbers jump from 63 to 67; the coprocessor
  // 0 test below draws with 64, 65 and 66.
  const int numbers[] = {62, 63, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76};  // each routine's stream
  for (uint64_t seed : kSeeds)
    for (const Op& op : ops) {  // a reference into ops, which gives the routine's number
      SCOPED_TRACE(std::to_string(static_cast<int>(op)) + " seed " + std::to_string(seed));
      const auto set = vectors::draw_trap_set(op, seed, numbers[&op - ops]);
      ASSERT_EQ(set.size(),
                op == Op::invalid ? vectors::kReservedWords.size() : vectors::kTrapCases);
      std::set<uint32_t> words;
      for (std::size_t i = 0; i < set.size(); ++i) {
        const vectors::TrapRecord& r = set[i];
        // The four forms rotate with the index; jr is tried in the plain form alone.
        EXPECT_EQ(r.form,
                  op == Op::jr ? vectors::TrapForm::plain : static_cast<vectors::TrapForm>(i % 4));
        // Outside the six stack bits only bit 22, the boot exception vector bit, may be set, which
        // leaves the interrupt mask clear.
        EXPECT_EQ(r.status & ~0x3Fu, 0x00400000u) << i;
        EXPECT_EQ(r.status & 2u, 0u) << i;  // kernel mode before, and after the handler's rfe
        EXPECT_EQ(vectors::popped_status(r) & 2u, 0u) << i;
        if (op == Op::add || op == Op::sub || op == Op::addi) {
          // The exact result is computed in 64 bits and must fall outside the signed 32-bit range.
          // For addi, b is the raw 16-bit field, so 0xFFFF counts as -1.
          const int64_t a = static_cast<int32_t>(r.a);
          const int64_t b = op == Op::addi ? static_cast<int16_t>(r.b) : static_cast<int32_t>(r.b);
          const int64_t w = op == Op::sub ? a - b : a + b;
          EXPECT_TRUE(w > INT32_MAX || w < INT32_MIN) << i;
          if (op == Op::addi) {
            EXPECT_LE(r.b, 0xFFFFu);
          }
          // Indexes 2, 5, 8 and so on are in place, and their word must then be operand a itself.
          EXPECT_EQ(r.in_place, i % 3 == 2) << i;
          if (r.in_place) {
            EXPECT_EQ(r.word, r.a) << i;
          }
        } else if (op == Op::jr) {
          // Cycles through 1, 2 and 3, the values that are not a multiple of four.
          EXPECT_EQ(r.a, 1 + i % 3) << i;
        } else if (op == Op::syscall || op == Op::break_) {
          // The code field of syscall and break is 20 bits wide.
          EXPECT_LT(r.b, 1u << 20) << i;
        } else if (op == Op::invalid) {
          EXPECT_EQ(isa::decode(r.b).op, Op::invalid) << std::hex << r.b;
          // Bits outside the free mask must equal the pattern's fixed bits, so the random part
          // cannot turn the word into another pattern.
          EXPECT_EQ(r.b & ~vectors::kReservedWords[i].free, vectors::kReservedWords[i].fixed) << i;
        } else {
          const bool halves = op != Op::lw && op != Op::sw;
          // Every address is misaligned for its access: halfwords alternate between 1 and 3, words
          // cycle through 1, 2 and 3.
          EXPECT_EQ(r.address() & 3, halves ? 1 + 2 * (i % 2) : 1 + i % 3) << i;
          EXPECT_TRUE(in_window(r.address())) << i;
          EXPECT_TRUE(words.insert(r.address() & ~3u).second) << i;
          EXPECT_NE(r.word, 0u);
          if (op == Op::sw || op == Op::sh) {
            // The data differs from the word in memory, so a store that wrongly took effect before
            // the trap could be noticed.
            EXPECT_TRUE(r.data != 0 && r.data != r.word) << i;
          }
        }
      }
    }
  // The edges come first, above and below: the largest word plus one, the smallest less one.
  EXPECT_EQ(vectors::draw_trap_set(Op::add, 1, 67)[0].a, 0x7FFFFFFFu);
  EXPECT_EQ(vectors::draw_trap_set(Op::sub, 1, 69)[1].a, 0x80000000u);
  // addu never raises an overflow exception, so there is no trap set to draw for it.
  EXPECT_THROW(vectors::draw_trap_set(Op::addu, 1, 2), std::logic_error);
}

TEST(Exceptions, OverflowBoundariesMeetTheEdgesWithoutCrossingThem) {
  for (Op op : {Op::add, Op::addi, Op::sub}) {
    bool largest = false, smallest = false;
    // The counterpart of the overflow sets: these sums and differences must stay in range, and
    // together must reach both the largest and the smallest word exactly.
    for (const vectors::Record& r : vectors::overflow_boundaries(op)) {
      const int64_t a = static_cast<int32_t>(r.a);
      const int64_t b = op == Op::addi ? static_cast<int16_t>(r.b) : static_cast<int32_t>(r.b);
      const int64_t w = op == Op::sub ? a - b : a + b;
      EXPECT_TRUE(w <= INT32_MAX && w >= INT32_MIN) << r.a << " " << r.b;
      EXPECT_EQ(r.expected, static_cast<uint32_t>(w));
      largest |= w == INT32_MAX, smallest |= w == INT32_MIN;
    }
    EXPECT_TRUE(largest && smallest) << isa::info(op).mnemonic;
  }
}

// ---- Coprocessor 0 ---------------------------------------------------------------------------

TEST(Cop0Sets, WordsKeepBevKernelModeAndNoInterruptOpen) {
  for (uint64_t seed : kSeeds) {
    for (uint32_t s : vectors::status_words(seed, 65)) {
      EXPECT_EQ(s & ~isa::kStatusWritable, 0u) << std::hex << s;
      EXPECT_NE(s & isa::kStatusBev, 0u);
      EXPECT_EQ(s & isa::kStatusKuc, 0u);
      // With interrupts enabled by bit 0, mask bits 8 to 15 must be clear, or a pending interrupt
      // could be taken in the middle of the test.
      if (s & 1) {
        EXPECT_EQ(s & 0xFF00u, 0u) << std::hex << s;
      }
    }
    for (uint32_t s : vectors::rfe_words(seed, 66)) {
      EXPECT_EQ(s & ~isa::kStatusWritable, 0u) << std::hex << s;
      // rfe moves the previous pair into the current one, so the previous mode bit must be clear
      // as well as the current one. The interrupt mask is clear in every word, whatever the enable
      // bits become.
      EXPECT_EQ(s & (isa::kStatusKuc | isa::kStatusKup | 0xFF00u), 0u) << std::hex << s;
      EXPECT_NE(s & isa::kStatusBev, 0u);
      EXPECT_EQ(isa::status_pop(s) & isa::kStatusKuc, 0u);
    }
    const auto cause = vectors::cause_words(seed, 65);
    // The software interrupt bits follow the position: none at indexes 1, 5, 9 and so on, both at
    // 3, 7, 11.
    for (std::size_t i = 0; i < cause.size(); ++i) {
      if (i % 4 == 1) {
        EXPECT_EQ(cause[i] & isa::kCauseSoftware, 0u);
      }
      if (i % 4 == 3) {
        EXPECT_EQ(cause[i] & isa::kCauseSoftware, isa::kCauseSoftware);
      }
    }
    // A third argument of 1 must give other words than the default, for the same seed and number.
    EXPECT_NE(vectors::status_words(seed, 64, 1), vectors::status_words(seed, 64));
  }
}

// ---- Rare paths -------------------------------------------------------------------------------

// The record at `index` of routine `number`'s set under `seed`, in a few words.
std::string described(int number, uint64_t seed, std::size_t index) {
  char b[96];
  // Formats into the shared buffer and returns a copy. The cast to unsigned makes each argument
  // match %08x, and the longest text, the partial-word one at 53 characters, fits in b.
  auto hex = [&](const char* f, auto... v) {
    std::snprintf(b, sizeof b, f, static_cast<unsigned>(v)...);
    return std::string(b);
  };
  const Op partial[] = {Op::lb, Op::lbu, Op::lh,  Op::lhu, Op::sb,
                        Op::sh, Op::lwl, Op::lwr, Op::swl, Op::swr};
  if (number >= 37 && number <= 46) {
    // The whole set is drawn again and one record picked; at throws if the index lies beyond the
    // set.
    const auto r = vectors::draw_partial_set(partial[number - 37], seed, number).at(index);
    return hex("A %08x word %08x next %08x value %08x", r.address(), r.word, r.next, r.value);
  }
  if (number >= 47 && number <= 50) {
    const Op op = static_cast<Op>(static_cast<int>(Op::mult) + number - 47);
    const auto r = vectors::draw_multiply_set(op, seed, number).at(index);
    return hex("a %08x b %08x", r.a, r.b);
  }
  if (number >= 51 && number <= 54) {
    const auto r = vectors::draw_move_set(seed, number).at(index);
    return hex("hi %08x lo %08x", r.hi, r.lo);
  }
  if (number >= 55 && number <= 60) {
    const Op op = static_cast<Op>(static_cast<int>(Op::bltz) + number - 55);
    const auto r = vectors::sign_branch_set(seed, number, op).at(index);
    return hex("a %08x tags %08x %08x", r.a, r.tags.t1, r.tags.t2);
  }
  const Op trap[] = {Op::lw, Op::lh, Op::lhu, Op::sw, Op::sh};
  // Only 70 to 74 may arrive here, since the number indexes trap directly: 72 picks lhu, 74 picks
  // sh.
  const auto r = vectors::draw_trap_set(trap[number - 70], seed, number).at(index);
  return hex("address %08x word %08x data %08x", r.address(), r.word, r.data);
}

// The seeds at which the drawing of these sets takes its rare paths, found by
// RareSeeds.DISABLED_Search (rare_seeds_search.cpp), and the record each path leaves at its
// place. A path removed lets what it rejects into the set, which breaks a law above (run on these
// seeds too); a path changed leaves another record here.
TEST(RarePaths, AtTheSeedsThatTakeThem) {
  // number, seed and index locate one record, and record is its exact text from described; path
  // serves only as the failure message.
  struct Row {
    const char* path;
    int number;
    uint64_t seed;
    std::size_t index;
    const char* record;
  };
  const Row rows[] = {
      {"partial word taken before redrawn", 38, 7, 28,
       "A 80034dc8 word cedaa70c next 00000000 value 725a0c05"},
      {"partial word whose neighbour was taken before redrawn", 43, 2, 53,
       "A 8003b535 word e7558d1b next a005d260 value a4806ee2"},
      {"partial displacement at the edge redrawn", 40, 1, 60,
       "A 8002a2b4 word 772710ed next 00000000 value 7d391e80"},
      {"zero partial word redrawn", 40, 70529, 41,
       "A 8003afc6 word 6d8f8e7c next 00000000 value fe407fd5"},
      {"zero partial neighbour word redrawn", 44, 154251, 60,
       "A 80027b70 word bb037d40 next f4fda7a0 value 39851650"},
      {"zero partial value redrawn", 38, 30013, 12,
       "A 8002446c word ced117ff next 00000000 value 8710f880"},
      {"multiply operand zero once signed redrawn", 47, 131639, 58, "a f7565d38 b 5ee9cfc0"},
      {"zero multiply operand redrawn", 48, 4325, 69, "a fcb196d8 b 365eff26"},
      {"zero dividend redrawn", 49, 671982, 100, "a 625249a1 b ffff052a"},
      {"equal move words redrawn", 53, 6512178, 25, "hi 82fe5abc lo d862749c"},
      {"zero move word redrawn", 53, 10100, 37, "hi ded6bbd0 lo d7e645ee"},
      {"sign-branch operand zero once signed redrawn", 57, 36587, 39,
       "a 476f03db tags 7c891b9e 9c5ac101"},
      {"zero sign-branch operand redrawn", 57, 199273, 19, "a 4b3aa2e2 tags 4357ad6c de117e00"},
      {"zero sign-branch tag redrawn", 58, 232403, 48, "a 8cf28128 tags badd9e60 9228f280"},
      {"trap word taken before redrawn", 72, 5, 17, "address 8003b61f word dfb6ce78 data 00000000"},
      {"zero trap word redrawn", 71, 789839, 4, "address 800231cd word b6c1234f data 00000000"},
      {"zero trap data redrawn", 74, 523714, 15, "address 8003cf0b word 47b2bbf9 data 8d2a4225"},
      {"stored word equal to the word before redrawn", 74, 46355455, 13,
       "address 80039787 word 5ae0036c data 893171a2"},
  };
  for (const Row& r : rows) EXPECT_EQ(described(r.number, r.seed, r.index), r.record) << r.path;
}

}  // namespace
