// The search for the seeds that take the rare paths of the vector drawing: each set is drawn again
// here through the public random source, noting where a redraw happens, checked against the set
// the image draws, and the first seed taking each path is printed as a row for the tables of
// vectors_test, memory_test and branch_test. Too slow for the normal run, so disabled; run it with
//   bootprobe_tests --gtest_also_run_disabled_tests --gtest_filter='RareSeeds.*'
#include <gtest/gtest.h>

#include <atomic>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "inst/operand_family.hpp"
#include "inst/routines.hpp"
#include "isa/semantics.hpp"
#include "vectors/memory_set.hpp"
#include "vectors/multiply_set.hpp"
#include "vectors/partial_set.hpp"
#include "vectors/rng.hpp"
#include "vectors/tags.hpp"
#include "vectors/trap_set.hpp"
#include "vectors/vector_set.hpp"

namespace {

using namespace bp;
using isa::Form;
using isa::Op;
using vectors::Rng;

// Where a draw took a rare path: the record (or case) it concerns, counted from 0 in its set.
using Note = std::vector<std::pair<std::string, std::size_t>>;

// The draw of a word or an immediate that is redrawn when 0, noting each redraw.
uint32_t word(Rng& r, Note& n, const std::string& what, std::size_t at) {
  // The name of the path is built from `what`, so "data word" gives "zero data word redrawn". It
  // must equal a key of wanted() to the letter, or the search ignores the note.
  for (;;) {
    if (const uint32_t w = vectors::random_word(r)) return w;
    n.push_back({"zero " + what + " redrawn", at});
  }
}
// Returns the raw 16 bits. Extending them to a word is left to the caller, which needs the
// unextended value for the record.
uint16_t imm(Rng& r, Note& n, const std::string& segment, std::size_t at) {
  for (;;) {
    if (const uint16_t v = vectors::random_imm(r)) return v;
    n.push_back({"zero immediate (" + segment + ") redrawn", at});
  }
}

// These words end up inside the path names that wanted() lists, so changing one here means
// changing it there. Both shift forms share the last.
const char* form_name(Form f) {
  switch (f) {
    case Form::r3: return "register";
    case Form::arith: return "sign-extended immediate";
    case Form::logic: return "zero-extended immediate";
    default: return "shift amount";
  }
}

// An ALU or shift set drawn again; its notes, or a failure when it is not the image's set.
Note replay_operands(const inst::Routine& m, uint64_t seed) {
  // The form decides what B is: a register word, a raw immediate or a shift amount. Shifts by a
  // constant and by a register are treated alike.
  const Form form = isa::info(m.op).form;
  const bool amount = form == Form::shift || form == Form::shiftv;
  // Every draw from this stream has to come in the same order and number as in draw_set. One draw
  // more or less shifts all the values after it, and the comparison at the end fails.
  Rng r = vectors::stream(seed, m.number);
  Note kept;
  // An amount of 0 is kept, since all 32 amounts are needed, while a zero word or immediate is
  // drawn again.
  auto draw_b = [&](Note& n, std::size_t at, const char* segment) -> uint32_t {
    if (form == Form::r3) return word(r, n, std::string("B (") + segment + ")", at);
    if (amount) return r.below(32);
    return imm(r, n, segment, at);
  };
  // The value the operation really works on. An immediate of 0xFFFE becomes 0xFFFFFFFE in the
  // arithmetic form and 0x0000FFFE in the logical one.
  auto combined = [&](uint32_t b) -> uint32_t {
    if (form == Form::arith) return isa::sext16(static_cast<uint16_t>(b));
    if (form == Form::logic) return isa::zext16(static_cast<uint16_t>(b));
    return b;
  };
  std::vector<vectors::Record> out;
  // One pass draws the whole random segment. Its notes stay in `n` until the pass is accepted,
  // because the indices of an abandoned pass would point at records that no longer exist.
  for (int pass = 1;; ++pass) {
    Note n;
    out.clear();
    for (std::size_t i = 0; i < vectors::kRandomDraws; ++i) {
      for (;;) {
        const uint32_t a = word(r, n, "A (random segment)", out.size());
        const uint32_t b = draw_b(n, out.size(), "random segment");
        // Equality is judged after extension: A = 0xFFFF8001 equals the arithmetic immediate
        // 0x8001. Both operands are then drawn again, not B alone.
        if (a == combined(b)) {
          n.push_back(
              {std::string("equal operands (") + form_name(form) + ") redrawn", out.size()});
          // This note is added to the general one just made. For the arithmetic form only this
          // narrower path is listed in wanted().
          if (form == Form::arith && b >= 0x8000)
            n.push_back(
                {"equal operands, sign-extended from an immediate of 0x8000 or more, "
                 "redrawn",
                 out.size()});
          continue;
        }
        // For add and sub an overflowing pair is dropped without a replacement: the break leaves
        // the inner loop and `i` moves on. The segment can so end up shorter than kRandomDraws,
        // which is why notes count with out.size() and not with `i`. Other operations draw the
        // pair again.
        if (vectors::overflows(m.op, a, b)) {
          if (m.op == Op::add || m.op == Op::sub) break;
          n.push_back({"overflowing pair redrawn", out.size()});
          continue;
        }
        out.push_back({a, b, vectors::expected_value(m.op, a, b)});
        break;
      }
    }
    // A shift segment counts only when each amount from 0 to 31 occurs in it. For the other forms
    // the first pass is accepted as it is.
    std::bitset<32> seen;
    if (amount)
      for (const vectors::Record& rec : out) seen.set(rec.b);
    if (!amount || seen.all()) {
      kept.insert(kept.end(), n.begin(), n.end());
      break;
    }
    // The second and any later failed pass get the "twice" name, so a seed noted with it has the
    // first name as well. The index is 0 because the note concerns the segment as a whole.
    kept.push_back({pass == 1 ? "segment missing an amount redrawn"
                              : "segment missing an amount redrawn twice",
                    0});
  }
  // Taken before the fixed-size segments are added, to be checked against the size the real set
  // reports, which varies when pairs are dropped.
  const std::size_t random = out.size();
  for (std::size_t i = 0; i < vectors::kZeroSegment; ++i) {
    const uint32_t a = word(r, kept, "A (B-zero segment)", out.size());
    out.push_back({a, 0, vectors::expected_value(m.op, a, 0)});
  }
  // Here an overflowing pair is redrawn even for sub, so this segment keeps its full length. With
  // A at 0 a subtraction overflows for B = 0x80000000 alone, as 2^31 is beyond the signed range;
  // an addition to 0 cannot overflow.
  for (std::size_t i = 0; i < vectors::kZeroSegment; ++i) {
    for (;;) {
      const uint32_t b = draw_b(kept, out.size(), "A-zero segment");
      if (!vectors::overflows(m.op, 0, b)) {
        out.push_back({0, b, vectors::expected_value(m.op, 0, b)});
        break;
      }
      kept.push_back({"overflowing zero-segment pair redrawn", out.size()});
    }
  }
  out.push_back({0, 0, vectors::expected_value(m.op, 0, 0)});
  // The set as the image draws it, from the same seed and number. A difference means that the
  // replay has lost step with the library and its notes cannot be used.
  const vectors::VectorSet s = vectors::draw_set(m.op, seed, m.number);
  EXPECT_EQ(s.sizes[0], random);
  EXPECT_TRUE(s.records == out) << "the replay of " << m.number << " differs at seed " << seed;
  return kept;
}

// The lw and sw sets drawn again.
Note replay_memory(Op op, int number, uint64_t seed) {
  using vectors::kUpperHalf;
  const vectors::MemoryShape shape = vectors::memory_shape(op);
  Rng r = vectors::stream(seed, number);
  Note kept;
  struct Address {
    uint32_t base, offset;
  };
  // Draws `count` addresses, starting over until both offset forms occur among them. `first` is
  // the position of the segment in the whole set, so that notes carry indices of the set.
  auto segment = [&](std::size_t count, std::size_t first, bool lower) {
    for (int pass = 1;; ++pass) {
      Note n;
      std::vector<Address> seg;
      bool forms[2] = {};
      for (std::size_t i = 0; i < count; ++i) {
        for (;;) {
          // A lower base costs one draw, an upper base none, as it is fixed. Offsets are multiples
          // of 4 from 0 to 0xFFFC.
          const uint32_t base = lower ? vectors::kWindowBegin + 4 * r.below(0x4000) : kUpperHalf;
          const Address x{base, 4 * r.below(0x4000)};
          const vectors::MemoryRecord probe{0, x.base, x.offset, 0};
          // The order of the tests decides which path is noted: a base with a zero lower half and
          // an offset of 0 is noted for the base only.
          if (lower && (x.base & 0xFFFF) == 0) {
            n.push_back({"lower base with a zero lower half redrawn", first + i});
            continue;
          }
          if (x.offset == 0) {
            n.push_back({lower ? "lower offset 0 redrawn" : "upper offset 0 redrawn", first + i});
            continue;
          }
          // Drawn again without a note, as this is not one of the paths looked for. The two draws
          // are spent all the same.
          if (lower && x.base + x.offset >= kUpperHalf) continue;
          if (!vectors::touches_window_only(probe, shape)) {
            n.push_back(
                {lower ? "lower address outside the window redrawn" : "upper offset 0xfffc redrawn",
                 first + i});
            continue;
          }
          seg.push_back(x);
          forms[vectors::offset_form(x.offset) == vectors::OffsetForm::long_form] = true;
          break;
        }
      }
      // As with the operands, the notes of single addresses are kept only for the pass that is
      // accepted.
      if (forms[0] && forms[1]) {
        kept.insert(kept.end(), n.begin(), n.end());
        return seg;
      }
      // The name with " twice" is not in wanted(), so for these segments only the first failed
      // pass counts in the search.
      kept.push_back({std::string(lower ? "lower" : "upper") + " segment of one form redrawn" +
                          (pass > 1 ? " twice" : ""),
                      first});
    }
  };
  // The lower segment must be drawn first, since both take from the one stream, and the data words
  // come only after all the addresses.
  std::vector<Address> all = segment(shape.counts[0], 0, true);
  const std::vector<Address> upper = segment(shape.counts[1], all.size(), false);
  all.insert(all.end(), upper.begin(), upper.end());
  // The last two groups need no draws: each of their records has the base kUpperHalf and the
  // offset 0.
  all.resize(all.size() + shape.counts[2] + shape.counts[3], Address{kUpperHalf, 0});
  std::set<uint32_t> used;
  std::vector<vectors::MemoryRecord> out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    uint32_t d = 0;
    // The last record stores 0 and spends no draw. As word() never returns 0, that value also
    // differs from all the others.
    if (i + 1 < all.size()) {
      d = word(r, kept, "data word", i);
      // Data words must not repeat within the set. The replacement can itself be 0 or a repeat, so
      // it goes through both tests again.
      while (!used.insert(d).second) {
        kept.push_back({"repeated data word redrawn", i});
        d = word(r, kept, "data word", i);
      }
    }
    out.push_back({d, all[i].base, all[i].offset, d});
  }
  EXPECT_TRUE(vectors::draw_memory_set(op, seed, number).records == out)
      << "the replay of " << number << " differs at seed " << seed;
  return kept;
}

// The branch and jump sets drawn again.
Note replay_branch(Op op, int number, uint64_t seed) {
  Rng r = vectors::stream(seed, number);
  Note kept;
  if (op != Op::beq && op != Op::bne) {
    // Only jr accepts a tag of 0. Such a tag is noted but kept, so no further draw is spent on it.
    const bool zero_allowed = op == Op::jr;
    std::vector<vectors::Tags> out;
    auto draw = [&](std::size_t at) {
      if (!zero_allowed) return word(r, kept, "jump tag", at);
      const uint32_t t = vectors::random_word(r);
      if (t == 0) kept.push_back({"zero jr tag kept", at});
      return t;
    };
    for (std::size_t i = 0; i < 200; ++i) {
      // The first tag gets a statement of its own, which fixes that it is drawn before the second.
      const uint32_t t1 = draw(i);
      out.push_back({t1, draw(i)});
    }
    EXPECT_TRUE(vectors::tag_set(seed, number, 200, zero_allowed) == out) << number;
    return kept;
  }
  std::vector<vectors::BranchRecord> out;
  // The operands are arguments and so are drawn before the tags. When the branch is not taken, the
  // expected tags stay at their empty value.
  auto add = [&](uint32_t a, uint32_t b) {
    const uint32_t t1 = word(r, kept, "branch tag", out.size());
    const uint32_t t2 = word(r, kept, "branch tag", out.size());
    vectors::BranchRecord rec{a, b, {t1, t2}, {}};
    if (vectors::branch_taken(op, a, b)) rec.expected = rec.tags;
    out.push_back(rec);
  };
  for (int i = 0; i < vectors::kUnequalCases; ++i) {
    const uint32_t a = word(r, kept, "branch A (unequal segment)", out.size());
    uint32_t b = word(r, kept, "branch B (unequal segment)", out.size());
    // Only B is drawn again here and A stays, unlike in replay_operands, where the whole pair is
    // replaced.
    while (b == a) {
      kept.push_back({"equal operands of the unequal segment redrawn", out.size()});
      b = word(r, kept, "branch B (unequal segment)", out.size());
    }
    add(a, b);
  }
  // One draw serves as both operands. A second draw would put the rest of the stream out of step.
  for (int i = 0; i < vectors::kEqualCases; ++i) {
    const uint32_t a = word(r, kept, "branch operand (equal segment)", out.size());
    add(a, a);
  }
  for (int i = 0; i < vectors::kBZeroCases; ++i)
    add(word(r, kept, "branch A (B-zero segment)", out.size()), 0);
  for (int i = 0; i < vectors::kAZeroCases; ++i)
    add(0, word(r, kept, "branch B (A-zero segment)", out.size()));
  add(0, 0);
  EXPECT_TRUE(vectors::branch_set(seed, number, op) == out) << number;
  return kept;
}

// The byte, halfword and partial-word sets drawn again.
Note replay_partial(Op op, int number, uint64_t seed) {
  using vectors::kWindowBegin, vectors::kWindowEnd;
  Rng r = vectors::stream(seed, number);
  Note kept;
  // Halfwords have the lanes 0 and 2, everything else the byte lanes 0 to 3. The edge values are
  // zero, the largest part with a clear sign bit, the smallest with a set one, and all ones.
  const bool halves = op == Op::lh || op == Op::lhu || op == Op::sh;
  const unsigned lanes = halves ? 2 : 4, step = halves ? 2 : 1;
  const uint32_t edges[4] = {0, halves ? 0x7FFFu : 0x7Fu, halves ? 0x8000u : 0x80u,
                             halves ? 0xFFFFu : 0xFFu};
  // Replaces one part of a word and leaves the rest: with_part(0x11223344, 2, 0x80) in the byte
  // case has the mask 0x00FF0000 and gives 0x11803344.
  auto with_part = [&](uint32_t w, unsigned lane, uint32_t v) {
    const uint32_t mask = (halves ? 0xFFFFu : 0xFFu) << (8 * lane);
    return (w & ~mask) | ((v << (8 * lane)) & mask);
  };
  std::set<uint32_t> used;
  std::vector<vectors::PartialRecord> out;
  for (std::size_t i = 0; i < vectors::kPartialCases; ++i) {
    vectors::PartialRecord c;
    const unsigned lane = static_cast<unsigned>(i % lanes) * step;
    // Pairs, for the operations that have them, are the last kPartialPairs cases of the set.
    c.pair = vectors::has_pairs(op) && i >= vectors::kPartialCases - vectors::kPartialPairs;
    const bool two = c.pair || lane + (halves ? 2 : 1) > 4;
    uint32_t at;
    for (;;) {
      // The last word of the window is left out of the range, so that the neighbour at `at` + 4
      // still lies inside it.
      at = kWindowBegin + 4 * r.below((kWindowEnd - kWindowBegin) / 4 - 1);
      if (used.count(at)) {
        kept.push_back({"partial word taken before redrawn", i});
        continue;
      }
      // A pair claims its neighbour too. Both words are marked as used only once the place is
      // accepted, so no later case can overlap an earlier one.
      if (two && used.count(at + 4)) {
        kept.push_back({"partial word whose neighbour was taken before redrawn", i});
        continue;
      }
      break;
    }
    used.insert(at);
    if (two) used.insert(at + 4);
    c.word = word(r, kept, "partial word", i);
    // Only a pair spends a draw on the neighbour. Drawing it for every case would change the value
    // that follows.
    c.next = c.pair ? word(r, kept, "partial neighbour word", i) : 0;
    c.value = word(r, kept, "partial value", i);
    if (i < vectors::kPartialEdges) {
      // Each edge value goes through all lanes before the next one: with four lanes, cases 0 to 3
      // take 0 and cases 4 to 7 take 0x7F. A load finds it in its lane of the memory word, a store
      // has it in the low part of the register value.
      const uint32_t edge = edges[(i / lanes) % 4];
      if (isa::is_load(op))
        c.word = with_part(c.word, lane, edge);
      else
        c.value = with_part(c.value, 0, edge);
    } else {
      // Displacements from -32764 to 32763 are accepted, which leaves room to add or subtract 4
      // within 16 bits. Zero is allowed here.
      for (;;) {
        c.offset = static_cast<int16_t>(vectors::random_imm(r));
        if (c.offset >= INT16_MIN + 4 && c.offset <= INT16_MAX - 4) break;
        kept.push_back({"partial displacement at the edge redrawn", i});
      }
    }
    // Worked backwards so that base plus displacement gives `at` + `lane`. A displacement of -8
    // puts the base 8 above the address; the arithmetic wraps at 32 bits.
    c.base = at + lane - isa::sext16(static_cast<uint16_t>(c.offset));
    vectors::complete_partial(op, c);
    out.push_back(c);
  }
  EXPECT_TRUE(vectors::draw_partial_set(op, seed, number) == out) << number;
  return kept;
}

// The multiply and divide sets, and the move sets, drawn again.
Note replay_multiply(Op op, int number, uint64_t seed) {
  Rng r = vectors::stream(seed, number);
  Note kept;
  const bool divides = op == Op::div || op == Op::divu;
  std::size_t at = 0;  // records drawn so far
  // The edge pairs cost no draws but come first in the set, so they are counted to make later
  // indices right. Left out are division by 0 and, for div, 0x80000000 by -1, whose quotient 2^31
  // does not fit.
  for (uint32_t a : vectors::kMultiplyEdges)
    for (uint32_t b : divides ? std::span<const uint32_t>(vectors::kDivisorEdges)
                              : std::span<const uint32_t>(vectors::kMultiplyEdges))
      at += !(divides && b == 0) && !(op == Op::div && a == 0x80000000u && b == 0xFFFFFFFFu);
  // Forces the sign by setting or clearing the top bit. The word 0x80000000 becomes 0 when cleared
  // and is drawn again; with the bit set the result is never 0.
  auto signed_word = [&](bool negative) {
    for (;;) {
      const uint32_t w = word(r, kept, "multiply operand", at);
      const uint32_t v = negative ? w | 0x80000000u : w & 0x7FFFFFFFu;
      if (v) return v;
      kept.push_back({"multiply operand zero once signed redrawn", at});
    }
  };
  // Bit 1 of the combination makes A negative and bit 0 makes B negative, so the order is ++, +-,
  // -+, --. The counter moves on only when a pair is accepted.
  for (int combination = 0; combination < 4; ++combination)
    for (std::size_t i = 0; i < vectors::kPerSignCombination;) {
      const uint32_t a = signed_word(combination & 2), b = signed_word(combination & 1);
      if (op == Op::div && a == 0x80000000u && b == 0xFFFFFFFFu)
        kept.push_back({"undefined divide redrawn", at});
      else
        ++i, ++at;
    }
  if (divides)
    for (std::size_t i = 0; i < vectors::kSmallDivisors;) {
      const uint32_t a = word(r, kept, "dividend", at);
      uint32_t b = 1 + r.below(0xFFFF);
      // The draw for the sign is made for div alone: for divu the test stops at its first half and
      // the stream is left untouched.
      if (op == Op::div && r.below(2)) b = 0u - b;
      if (op == Op::div && a == 0x80000000u && b == 0xFFFFFFFFu)
        kept.push_back({"undefined divide redrawn", at});
      else
        ++i, ++at;
    }
  // The operands are not kept in this replay, so what is compared is the number of records.
  EXPECT_EQ(vectors::draw_multiply_set(op, seed, number).size(), at) << number;
  return kept;
}
Note replay_moves(int number, uint64_t seed) {
  Rng r = vectors::stream(seed, number);
  Note kept;
  std::vector<vectors::MoveRecord> out;
  // Four fixed pairs of a value and its complement open the set and cost no draws.
  for (uint32_t v : {0u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu}) out.push_back({v, ~v});
  while (out.size() < vectors::kMoveCases) {
    const uint32_t hi = word(r, kept, "move word", out.size()),
                   lo = word(r, kept, "move word", out.size());
    if (hi != lo)
      out.push_back({hi, lo});
    else
      kept.push_back({"equal move words redrawn", out.size()});
  }
  EXPECT_TRUE(vectors::draw_move_set(seed, number) == out) << number;
  return kept;
}

// The branches on a sign drawn again.
Note replay_sign_branch(Op op, int number, uint64_t seed) {
  Rng r = vectors::stream(seed, number);
  Note kept;
  std::vector<vectors::BranchRecord> out;
  auto add = [&](uint32_t a) {
    const uint32_t t1 = word(r, kept, "sign-branch tag", out.size());
    const uint32_t t2 = word(r, kept, "sign-branch tag", out.size());
    vectors::BranchRecord rec{a, 0, {t1, t2}, {}};
    if (vectors::branch_taken(op, a, 0)) rec.expected = rec.tags;
    out.push_back(rec);
  };
  for (uint32_t a : vectors::kSignEdges) add(a);
  // Signs alternate, starting with a positive operand, and the sign flips only after a record is
  // added. A redraw therefore tries again for the same sign.
  for (bool negative = false; out.size() < static_cast<std::size_t>(vectors::kSignCases);) {
    const uint32_t w = word(r, kept, "sign-branch operand", out.size());
    const uint32_t a = negative ? w | 0x80000000u : w & 0x7FFFFFFFu;
    if (a == 0) {
      kept.push_back({"sign-branch operand zero once signed redrawn", out.size()});
      continue;
    }
    add(a), negative = !negative;
  }
  EXPECT_TRUE(vectors::sign_branch_set(seed, number, op) == out) << number;
  return kept;
}

// The address-error sets of the loads and stores drawn again.
Note replay_trap_access(Op op, int number, uint64_t seed) {
  using vectors::kWindowBegin, vectors::kWindowEnd;
  Rng r = vectors::stream(seed, number);
  Note kept;
  std::set<uint32_t> used;
  const bool store = op == Op::sw || op == Op::sh;
  std::vector<std::pair<uint32_t, uint32_t>> out;  // the word and the data of each case
  // Two draws per case, the status stack and an immediate, are made and thrown away. Their values
  // matter to no path here, but without them the stream would fall out of step.
  for (std::size_t i = 0; i < vectors::kTrapCases; ++i) {
    (void)r.below(64);  // the status stack
    uint32_t at;
    for (;;) {
      at = kWindowBegin + 4 * r.below((kWindowEnd - kWindowBegin) / 4);
      if (used.insert(at).second) break;
      kept.push_back({"trap word taken before redrawn", i});
    }
    (void)vectors::random_imm(r);
    const uint32_t w = word(r, kept, "trap word", i);
    uint32_t data = 0;
    if (store)
      for (;;) {
        // The stored data must differ from the word in memory, since otherwise a store that did
        // take place would leave no trace.
        data = word(r, kept, "trap data", i);
        if (data != w) break;
        kept.push_back({"stored word equal to the word before redrawn", i});
      }
    out.push_back({w, data});
  }
  const auto set = vectors::draw_trap_set(op, seed, number);
  EXPECT_EQ(set.size(), out.size()) << number;
  for (std::size_t i = 0; i < set.size() && i < out.size(); ++i)
    EXPECT_TRUE(set[i].word == out[i].first && set[i].data == out[i].second) << number << " " << i;
  return kept;
}

// `number` both picks the random stream and is looked up in wanted(). The replay is called from
// several threads at once, so it must not change anything shared.
struct Draw {
  int number;
  std::function<Note(uint64_t)> replay;
};

std::vector<Draw> draws() {
  std::vector<Draw> out;
  // The lambda keeps the pointer, not a copy, so the routine has to outlive the list of draws.
  for (const inst::Routine* m : inst::family(inst::write_alu_cases))
    out.push_back({m->number, [m](uint64_t s) { return replay_operands(*m, s); }});
  out.push_back({6, [](uint64_t s) { return replay_memory(Op::lw, 6, s); }});
  out.push_back({12, [](uint64_t s) { return replay_memory(Op::sw, 12, s); }});
  for (auto [number, op] : {std::pair{4, Op::beq}, std::pair{5, Op::bne}, std::pair{13, Op::j},
                            std::pair{14, Op::jal}, std::pair{15, Op::jr}})
    out.push_back({number, [op, number](uint64_t s) { return replay_branch(op, number, s); }});
  for (auto [number, op] : {std::pair{37, Op::lb}, std::pair{38, Op::lbu}, std::pair{39, Op::lh},
                            std::pair{40, Op::lhu}, std::pair{41, Op::sb}, std::pair{42, Op::sh},
                            std::pair{43, Op::lwl}, std::pair{44, Op::lwr}, std::pair{45, Op::swl},
                            std::pair{46, Op::swr}})
    out.push_back({number, [op, number](uint64_t s) { return replay_partial(op, number, s); }});
  for (auto [number, op] : {std::pair{47, Op::mult}, std::pair{48, Op::multu},
                            std::pair{49, Op::div}, std::pair{50, Op::divu}})
    out.push_back({number, [op, number](uint64_t s) { return replay_multiply(op, number, s); }});
  for (int number : {51, 52, 53, 54})
    out.push_back({number, [number](uint64_t s) { return replay_moves(number, s); }});
  for (auto [number, op] :
       {std::pair{55, Op::bltz}, std::pair{56, Op::bgez}, std::pair{57, Op::blez},
        std::pair{58, Op::bgtz}, std::pair{59, Op::bltzal}, std::pair{60, Op::bgezal}})
    out.push_back({number, [op, number](uint64_t s) { return replay_sign_branch(op, number, s); }});
  for (auto [number, op] : {std::pair{70, Op::lw}, std::pair{71, Op::lh}, std::pair{72, Op::lhu},
                            std::pair{73, Op::sw}, std::pair{74, Op::sh}})
    out.push_back({number, [op, number](uint64_t s) { return replay_trap_access(op, number, s); }});
  return out;
}

// The paths looked for, each in the routines that can take it.
const std::map<std::string, std::set<int>>& wanted() {
  // Built once and only read afterwards, so the workers may look paths up without a lock. A key
  // that no replay can produce keeps the search going up to its bound and is then printed as not
  // found.
  static const std::map<std::string, std::set<int>> w = {
      {"equal operands (register) redrawn", {2, 7, 8, 21, 23, 24, 25, 26, 28, 30}},
      {"equal operands, sign-extended from an immediate of 0x8000 or more, redrawn",
       {3, 9, 10, 22}},
      {"equal operands (zero-extended immediate) redrawn", {27, 29, 31}},
      {"equal operands (shift amount) redrawn", {11, 32, 33, 34, 35, 36}},
      {"overflowing pair redrawn", {22}},
      {"overflowing zero-segment pair redrawn", {23}},
      {"segment missing an amount redrawn", {11, 32, 33, 34, 35, 36}},
      {"segment missing an amount redrawn twice", {11, 32, 33, 34, 35, 36}},
      {"zero A (random segment) redrawn",
       {2, 3, 7, 8, 9, 10, 11, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36}},
      {"zero B (random segment) redrawn", {2, 7, 8, 21, 23, 24, 25, 26, 28, 30}},
      {"zero A (B-zero segment) redrawn",
       {2, 3, 7, 8, 9, 10, 11, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36}},
      {"zero B (A-zero segment) redrawn", {2, 7, 8, 21, 23, 24, 25, 26, 28, 30}},
      {"zero immediate (random segment) redrawn", {3, 9, 10, 22, 27, 29, 31}},
      {"zero immediate (A-zero segment) redrawn", {3, 9, 10, 22, 27, 29, 31}},
      {"lower base with a zero lower half redrawn", {6, 12}},
      {"lower offset 0 redrawn", {6, 12}},
      {"upper offset 0 redrawn", {6, 12}},
      {"upper offset 0xfffc redrawn", {6, 12}},
      {"lower segment of one form redrawn", {6, 12}},
      {"upper segment of one form redrawn", {6, 12}},
      {"repeated data word redrawn", {6, 12}},
      {"zero data word redrawn", {6, 12}},
      {"equal operands of the unequal segment redrawn", {4, 5}},
      {"zero branch tag redrawn", {4, 5}},
      {"zero branch A (unequal segment) redrawn", {4, 5}},
      {"zero branch B (unequal segment) redrawn", {4, 5}},
      {"zero branch operand (equal segment) redrawn", {4, 5}},
      {"zero branch A (B-zero segment) redrawn", {4, 5}},
      {"zero branch B (A-zero segment) redrawn", {4, 5}},
      {"zero jump tag redrawn", {13, 14}},
      {"zero jr tag kept", {15}},
      {"partial word taken before redrawn", {37, 38, 39, 40, 41, 42, 43, 44, 45, 46}},
      {"partial word whose neighbour was taken before redrawn", {39, 40, 42, 43, 44, 45, 46}},
      {"partial displacement at the edge redrawn", {37, 38, 39, 40, 41, 42, 43, 44, 45, 46}},
      {"zero partial word redrawn", {37, 38, 39, 40, 41, 42, 43, 44, 45, 46}},
      {"zero partial neighbour word redrawn", {43, 44, 45, 46}},
      {"zero partial value redrawn", {37, 38, 39, 40, 41, 42, 43, 44, 45, 46}},
      {"multiply operand zero once signed redrawn", {47, 48, 49, 50}},
      {"zero multiply operand redrawn", {47, 48, 49, 50}},
      {"zero dividend redrawn", {49, 50}},
      {"equal move words redrawn", {51, 52, 53, 54}},
      {"zero move word redrawn", {51, 52, 53, 54}},
      {"sign-branch operand zero once signed redrawn", {55, 56, 57, 58, 59, 60}},
      {"zero sign-branch operand redrawn", {55, 56, 57, 58, 59, 60}},
      {"zero sign-branch tag redrawn", {55, 56, 57, 58, 59, 60}},
      {"trap word taken before redrawn", {70, 71, 72, 73, 74}},
      {"zero trap word redrawn", {70, 71, 72, 73, 74}},
      {"zero trap data redrawn", {73, 74}},
      {"stored word equal to the word before redrawn", {73, 74}},
  };
  return w;
}

TEST(RareSeeds, DISABLED_Search) {
  const std::vector<Draw> all = draws();
  struct Found {
    uint64_t seed;
    int number;
    std::size_t index;
  };
  std::map<std::string, Found> found;
  // Guards `block`, the one container the workers write to. `found` and `live` change only while
  // no worker runs.
  std::mutex mu;
  // BOOTPROBE_SEARCH_SEEDS, when set, bounds the search (a quick check of the replays).
  constexpr uint64_t kBlock = 1 << 14;
  const char* bound = std::getenv("BOOTPROBE_SEARCH_SEEDS");
  // Base 0 lets the bound be given in decimal or as 0x hexadecimal. Blocks are always finished, so
  // a bound of 100 still tries the seeds 1 to 16384.
  const uint64_t kLast = bound ? std::strtoull(bound, nullptr, 0) : uint64_t{1} << 26;
  for (uint64_t from = 1; from < kLast && found.size() < wanted().size(); from += kBlock) {
    // Only the routines that can still take a path not yet found.
    std::vector<const Draw*> live;
    for (const Draw& d : all)
      for (const auto& [path, numbers] : wanted())
        if (!found.count(path) && numbers.count(d.number)) {
          live.push_back(&d);
          break;
        }
    std::map<std::string, Found> block;
    // Hands each seed to exactly one worker. Every worker takes one number too many before it
    // stops, which does no harm because the next block starts a new counter.
    std::atomic<uint64_t> next{from};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
      workers.emplace_back([&] {
        for (uint64_t s; (s = next++) < from + kBlock;)
          for (const Draw* d : live)
            for (const auto& [path, index] : d->replay(s)) {
              // A path can turn up in a routine whose table has no use for it, so the number is
              // checked as well as the name.
              const auto want = wanted().find(path);
              if (want == wanted().end() || !want->second.count(d->number)) continue;
              const std::lock_guard<std::mutex> lock(mu);
              auto it = block.find(path);
              // The smallest seed wins whichever thread reports first. On an equal seed the
              // earlier entry stays, and as one worker handles a seed from start to end, the
              // result does not depend on timing.
              if (it == block.end() || s < it->second.seed) block[path] = {s, d->number, index};
            }
      });
    for (std::thread& t : workers) t.join();
    // Earlier blocks hold smaller seeds, so a path found before is never replaced, even when a
    // routine still running for another path meets it again.
    for (const auto& [path, f] : block)
      if (!found.count(path)) found[path] = f;
  }
  for (const auto& [path, numbers] : wanted()) {
    const auto it = found.find(path);
    if (it == found.end())
      std::printf("not found below %llu: %s\n", static_cast<unsigned long long>(kLast),
                  path.c_str());
    else
      std::printf("{\"%s\", %d, %llu, %zu},\n", path.c_str(), it->second.number,
                  static_cast<unsigned long long>(it->second.seed), it->second.index);
  }
}

}  // namespace
