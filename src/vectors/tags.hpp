// Operand and tag sets of the branch and jump routines: the marker values (tags) each case writes
// on the path a taken transfer leads to, the branch operands, and the expected pair at the check.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "isa/isa.hpp"

namespace bp::vectors {

struct Tags {
  uint32_t t1 = 0;  // first tag: reaches $v0 when the backward transfer is taken
  uint32_t t2 = 0;  // second tag: reaches $v1 when the forward transfer is taken
  bool operator==(const Tags&) const = default;
};

struct BranchRecord {
  uint32_t a = 0;  // first operand, in $t0
  uint32_t b = 0;  // second operand, in $t1
  Tags tags;
  Tags expected;  // the tags when the condition holds, else both 0
  bool operator==(const BranchRecord&) const = default;
};

// Segments of a conditional-branch set, in module order: A != B, A = B, B = 0, A = 0, both 0.
inline constexpr int kUnequalCases = 100;
inline constexpr int kEqualCases = 100;
inline constexpr int kBZeroCases = 50;
inline constexpr int kAZeroCases = 50;
inline constexpr int kBranchCases = kUnequalCases + kEqualCases + kBZeroCases + kAZeroCases + 1;
inline constexpr std::array<std::size_t, 5> kBranchSegments = {kUnequalCases, kEqualCases,
                                                               kBZeroCases, kAZeroCases, 1};

// Whether the conditional branch `branch` (beq, bne or a branch on the sign of a) transfers on
// operands a and b.
bool branch_taken(isa::Op branch, uint32_t a, uint32_t b);

// The set of the conditional-branch routine `number` testing `branch`. Random operands and all
// tags are non-zero random words; equal operands occur only where the segment demands them.
std::vector<BranchRecord> branch_set(uint64_t seed, int number, isa::Op branch);

// The operands of the branches on a sign, each tried on every one of them, and the set's size.
inline constexpr uint32_t kSignEdges[] = {0, 1,          0xFFFFFFFF, 0x80000000, 0x7FFFFFFF,
                                          2, 0xFFFFFFFE, 0x80000001, 0x7FFFFFFE};
inline constexpr int kSignCases = 64;

// The set of the sign-branch routine `number` testing `branch` (bltz, bgez, blez, bgtz, bltzal
// or bgezal). Laws: operand A is each of kSignEdges in turn, then random non-zero words whose
// sign bit alternates, clear first; B is 0; the tags are non-zero random words.
std::vector<BranchRecord> sign_branch_set(uint64_t seed, int number, isa::Op branch);

// `count` tag pairs of the jump routine `number`. With `zero_allowed` the tags are plain random
// words, a zero among them included; otherwise a zero draw is drawn again.
std::vector<Tags> tag_set(uint64_t seed, int number, int count, bool zero_allowed);

}  // namespace bp::vectors
