// Test vector sets of the multiply unit: operand pairs of mult, multu, div and divu with HI and LO
// after them, and the HI and LO values that mthi and mtlo move.
#pragma once

#include <cstdint>
#include <vector>

#include "isa/isa.hpp"

namespace bp::vectors {

struct MultiplyRecord {
  uint32_t a = 0, b = 0;    // rs and rt
  uint32_t hi = 0, lo = 0;  // after the instruction: the product, or remainder and quotient
  bool operator==(const MultiplyRecord&) const = default;
};

// The edge values of both operands; the random segment's sign combinations, each this often;
// the divides' small divisors.
inline constexpr uint32_t kMultiplyEdges[] = {0, 1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF};
inline constexpr uint32_t kDivisorEdges[] = {1, 0xFFFFFFFF, 2, 0x80000000, 0x7FFFFFFF};
inline constexpr std::size_t kPerSignCombination = 16;
inline constexpr std::size_t kSmallDivisors = 16;

// The set of routine `number` for mult, multu, div or divu (any other op throws
// std::logic_error).
//
// Laws. First every pair of kMultiplyEdges (mult, multu) or of kMultiplyEdges by kDivisorEdges
// (div, divu), in that order, without 0x80000000 / -1 for div, whose quotient does not fit;
// then for each sign combination of (rs, rt) in the order ++, +-, -+, -- kPerSignCombination
// random non-zero words with the sign bits set or cleared to match; for the divides then
// kSmallDivisors random words divided by random divisors 1 to 0xFFFF, negated or not at random
// for div. No divisor is 0.
std::vector<MultiplyRecord> draw_multiply_set(isa::Op op, uint64_t seed, int number);
// The sizes of its segments: the edge pairs, the four sign combinations, the small divisors.
std::vector<std::size_t> multiply_segments(isa::Op op);

struct MoveRecord {
  uint32_t hi = 0, lo = 0;  // the values moved to HI and LO
  bool operator==(const MoveRecord&) const = default;
};
inline constexpr std::size_t kMoveCases = 48, kMoveEdges = 4;

// The set of the HI and LO move routine `number`. Laws: the first four cases move 0,
// 0xFFFFFFFF, 0x80000000 and 0x7FFFFFFF into HI with the complement into LO; the others two
// random non-zero words that differ.
std::vector<MoveRecord> draw_move_set(uint64_t seed, int number);

}  // namespace bp::vectors
