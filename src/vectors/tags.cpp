// Drawing of the branch and jump sets.
#include "vectors/tags.hpp"

#include <stdexcept>

#include "isa/semantics.hpp"
#include "vectors/rng.hpp"

namespace bp::vectors {

bool branch_taken(isa::Op branch, uint32_t a, uint32_t b) {
  if (!isa::is_branch(branch)) throw std::logic_error("not a conditional branch");
  return isa::taken(branch, a, b);
}

std::vector<BranchRecord> branch_set(uint64_t seed, int number, isa::Op branch) {
  Rng rng = stream(seed, number);
  std::vector<BranchRecord> set;
  set.reserve(kBranchCases);
  auto add = [&](uint32_t a, uint32_t b) {
    // Braced initialisers are evaluated left to right, so t1 is drawn before t2. Both are
    // non-zero, so a taken branch can't be confused with the zero pair that expected keeps
    // otherwise.
    BranchRecord r{a, b, {nonzero_word(rng), nonzero_word(rng)}, {}};
    if (branch_taken(branch, a, b)) r.expected = r.tags;
    set.push_back(r);
  };
  // Segments must be added in the order and sizes of kBranchSegments. Reordering them, or the
  // draws inside them, changes the values of the cases that follow.
  for (int i = 0; i < kUnequalCases; ++i) {
    const uint32_t a = nonzero_word(rng);
    uint32_t b = nonzero_word(rng);
    while (b == a) b = nonzero_word(rng);
    add(a, b);
  }
  for (int i = 0; i < kEqualCases; ++i) {
    const uint32_t a = nonzero_word(rng);
    add(a, a);
  }
  // The operand is an argument, so it is drawn before the two tags of its case.
  for (int i = 0; i < kBZeroCases; ++i) add(nonzero_word(rng), 0);
  for (int i = 0; i < kAZeroCases; ++i) add(0, nonzero_word(rng));
  add(0, 0);
  return set;
}

std::vector<BranchRecord> sign_branch_set(uint64_t seed, int number, isa::Op branch) {
  Rng rng = stream(seed, number);
  std::vector<BranchRecord> set;
  auto add = [&](uint32_t a) {
    BranchRecord r{a, 0, {nonzero_word(rng), nonzero_word(rng)}, {}};
    if (branch_taken(branch, a, 0)) r.expected = r.tags;
    set.push_back(r);
  };
  for (uint32_t a : kSignEdges) add(a);
  // The nine edges count towards kSignCases, leaving 55 random cases. The sign flips only after an
  // accepted word: 0x80000000 masked to 0 is skipped and the same sign is tried again, which keeps
  // the alternation strict.
  for (bool negative = false; set.size() < static_cast<std::size_t>(kSignCases);) {
    const uint32_t w = nonzero_word(rng), a = negative ? w | 0x80000000u : w & 0x7FFFFFFFu;
    if (a != 0) add(a), negative = !negative;
  }
  return set;
}

std::vector<Tags> tag_set(uint64_t seed, int number, int count, bool zero_allowed) {
  Rng rng = stream(seed, number);
  auto draw = [&] { return zero_allowed ? random_word(rng) : nonzero_word(rng); };
  std::vector<Tags> set;
  for (int i = 0; i < count; ++i) {
    const uint32_t t1 = draw();
    set.push_back({t1, draw()});
  }
  return set;
}

}  // namespace bp::vectors
