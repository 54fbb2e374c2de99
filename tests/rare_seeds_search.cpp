// The search for the seeds that take the rare paths of the vector drawing: each set is drawn again
// here through the public random source, noting where a redraw happens, checked against the set
// the image draws, and the first seed taking each path is printed as a row for the tables of
// vectors_test, memory_test and branch_test. Too slow for the normal run, so disabled; run it with
//   bootprobe_tests --gtest_also_run_disabled_tests --gtest_filter='RareSeeds.*'
#include <gtest/gtest.h>

#include <atomic>
#include <bitset>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "inst/operand_family.hpp"
#include "isa/semantics.hpp"
#include "vectors/memory_set.hpp"
#include "vectors/rng.hpp"
#include "vectors/tags.hpp"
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
  for (;;) {
    if (const uint32_t w = vectors::random_word(r)) return w;
    n.push_back({"zero " + what + " redrawn", at});
  }
}
uint16_t imm(Rng& r, Note& n, const std::string& segment, std::size_t at) {
  for (;;) {
    if (const uint16_t v = vectors::random_imm(r)) return v;
    n.push_back({"zero immediate (" + segment + ") redrawn", at});
  }
}

const char* form_name(Form f) {
  switch (f) {
    case Form::r3: return "register";
    case Form::arith: return "sign-extended immediate";
    case Form::logic: return "zero-extended immediate";
    default: return "shift amount";
  }
}

// An ALU or shift set drawn again; its notes, or a failure when it is not the image's set.
Note replay_operands(const inst::OperandMember& m, uint64_t seed) {
  const Form form = isa::info(m.op).form;
  const bool amount = form == Form::shift || form == Form::shiftv;
  Rng r = vectors::stream(seed, m.number);
  Note kept;
  auto draw_b = [&](Note& n, std::size_t at, const char* segment) -> uint32_t {
    if (form == Form::r3) return word(r, n, std::string("B (") + segment + ")", at);
    if (amount) return r.below(32);
    return imm(r, n, segment, at);
  };
  auto combined = [&](uint32_t b) -> uint32_t {
    if (form == Form::arith) return isa::sext16(static_cast<uint16_t>(b));
    if (form == Form::logic) return isa::zext16(static_cast<uint16_t>(b));
    return b;
  };
  std::vector<vectors::Record> out;
  for (int pass = 1;; ++pass) {
    Note n;
    out.clear();
    for (std::size_t i = 0; i < vectors::kRandomDraws; ++i) {
      for (;;) {
        const uint32_t a = word(r, n, "A (random segment)", out.size());
        const uint32_t b = draw_b(n, out.size(), "random segment");
        if (a == combined(b)) {
          n.push_back(
              {std::string("equal operands (") + form_name(form) + ") redrawn", out.size()});
          if (form == Form::arith && b >= 0x8000)
            n.push_back(
                {"equal operands, sign-extended from an immediate of 0x8000 or more, "
                 "redrawn",
                 out.size()});
          continue;
        }
        if (vectors::overflows(m.op, a, b)) {
          if (m.op == Op::add || m.op == Op::sub) break;
          n.push_back({"overflowing pair redrawn", out.size()});
          continue;
        }
        out.push_back({a, b, vectors::expected_value(m.op, a, b)});
        break;
      }
    }
    std::bitset<32> seen;
    if (amount)
      for (const vectors::Record& rec : out) seen.set(rec.b);
    if (!amount || seen.all()) {
      kept.insert(kept.end(), n.begin(), n.end());
      break;
    }
    kept.push_back({pass == 1 ? "segment missing an amount redrawn"
                              : "segment missing an amount redrawn twice",
                    0});
  }
  const std::size_t random = out.size();
  for (std::size_t i = 0; i < vectors::kZeroSegment; ++i) {
    const uint32_t a = word(r, kept, "A (B-zero segment)", out.size());
    out.push_back({a, 0, vectors::expected_value(m.op, a, 0)});
  }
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
  auto segment = [&](std::size_t count, std::size_t first, bool lower) {
    for (int pass = 1;; ++pass) {
      Note n;
      std::vector<Address> seg;
      bool forms[2] = {};
      for (std::size_t i = 0; i < count; ++i) {
        for (;;) {
          const uint32_t base = lower ? vectors::kWindowBegin + 4 * r.below(0x4000) : kUpperHalf;
          const Address x{base, 4 * r.below(0x4000)};
          const vectors::MemoryRecord probe{0, x.base, x.offset, 0};
          if (lower && (x.base & 0xFFFF) == 0) {
            n.push_back({"lower base with a zero lower half redrawn", first + i});
            continue;
          }
          if (x.offset == 0) {
            n.push_back({lower ? "lower offset 0 redrawn" : "upper offset 0 redrawn", first + i});
            continue;
          }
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
      if (forms[0] && forms[1]) {
        kept.insert(kept.end(), n.begin(), n.end());
        return seg;
      }
      kept.push_back({std::string(lower ? "lower" : "upper") + " segment of one form redrawn" +
                          (pass > 1 ? " twice" : ""),
                      first});
    }
  };
  std::vector<Address> all = segment(shape.counts[0], 0, true);
  const std::vector<Address> upper = segment(shape.counts[1], all.size(), false);
  all.insert(all.end(), upper.begin(), upper.end());
  all.resize(all.size() + shape.counts[2] + shape.counts[3], Address{kUpperHalf, 0});
  std::set<uint32_t> used;
  std::vector<vectors::MemoryRecord> out;
  for (std::size_t i = 0; i < all.size(); ++i) {
    uint32_t d = 0;
    if (i + 1 < all.size()) {
      d = word(r, kept, "data word", i);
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
    const bool zero_allowed = op == Op::jr;
    std::vector<vectors::Tags> out;
    auto draw = [&](std::size_t at) {
      if (!zero_allowed) return word(r, kept, "jump tag", at);
      const uint32_t t = vectors::random_word(r);
      if (t == 0) kept.push_back({"zero jr tag kept", at});
      return t;
    };
    for (std::size_t i = 0; i < 200; ++i) {
      const uint32_t t1 = draw(i);
      out.push_back({t1, draw(i)});
    }
    EXPECT_TRUE(vectors::tag_set(seed, number, 200, zero_allowed) == out) << number;
    return kept;
  }
  std::vector<vectors::BranchRecord> out;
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
    while (b == a) {
      kept.push_back({"equal operands of the unequal segment redrawn", out.size()});
      b = word(r, kept, "branch B (unequal segment)", out.size());
    }
    add(a, b);
  }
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

struct Draw {
  int number;
  std::function<Note(uint64_t)> replay;
};

std::vector<Draw> draws() {
  std::vector<Draw> out;
  for (auto f : {inst::kRegisterMembers, inst::kImmediateMembers, inst::kShiftMembers,
                 inst::kShiftVariableMembers})
    for (const inst::OperandMember& m : f)
      out.push_back({m.number, [m](uint64_t s) { return replay_operands(m, s); }});
  out.push_back({6, [](uint64_t s) { return replay_memory(Op::lw, 6, s); }});
  out.push_back({12, [](uint64_t s) { return replay_memory(Op::sw, 12, s); }});
  for (auto [number, op] : {std::pair{4, Op::beq}, std::pair{5, Op::bne}, std::pair{13, Op::j},
                            std::pair{14, Op::jal}, std::pair{15, Op::jr}})
    out.push_back({number, [op, number](uint64_t s) { return replay_branch(op, number, s); }});
  return out;
}

// The paths looked for, each in the routines that can take it.
const std::map<std::string, std::set<int>>& wanted() {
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
  std::mutex mu;
  constexpr uint64_t kBlock = 1 << 14, kLast = uint64_t{1} << 26;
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
    std::atomic<uint64_t> next{from};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
      workers.emplace_back([&] {
        for (uint64_t s; (s = next++) < from + kBlock;)
          for (const Draw* d : live)
            for (const auto& [path, index] : d->replay(s)) {
              const auto want = wanted().find(path);
              if (want == wanted().end() || !want->second.count(d->number)) continue;
              const std::lock_guard<std::mutex> lock(mu);
              auto it = block.find(path);
              if (it == block.end() || s < it->second.seed) block[path] = {s, d->number, index};
            }
      });
    for (std::thread& t : workers) t.join();
    for (const auto& [path, f] : block)
      if (!found.count(path)) found[path] = f;
  }
  for (const auto& [path, numbers] : wanted()) {
    const auto it = found.find(path);
    if (it == found.end())
      std::printf("not found below 2^26: %s\n", path.c_str());
    else
      std::printf("{\"%s\", %d, %llu, %zu},\n", path.c_str(), it->second.number,
                  static_cast<unsigned long long>(it->second.seed), it->second.index);
  }
}

}  // namespace
