// Drawing the multiply and move sets.
#include "vectors/multiply_set.hpp"

#include <span>
#include <stdexcept>
#include <string>

#include "isa/semantics.hpp"
#include "vectors/rng.hpp"

namespace bp::vectors {

using isa::Op;

namespace {

bool divides(Op op) { return op == Op::div || op == Op::divu; }

// Whether the architecture defines HI and LO after op on a and b: no divide by zero, and no
// signed quotient that does not fit.
bool defined(Op op, uint32_t a, uint32_t b) {
  if (divides(op) && b == 0) return false;
  return !(op == Op::div && a == 0x80000000u && b == 0xFFFFFFFFu);
}

MultiplyRecord record(Op op, uint32_t a, uint32_t b) {
  const isa::HiLo r = isa::multiply_divide(op, a, b);
  return {a, b, r.hi, r.lo};
}

uint32_t with_sign(uint32_t w, bool negative) {
  return negative ? w | 0x80000000u : w & 0x7FFFFFFFu;
}

// A non-zero word with the given sign bit; never 0 once the sign is applied.
uint32_t signed_word(Rng& r, bool negative) {
  // Masking can undo the non-zero draw: 0x80000000 with the sign cleared becomes 0, so the test
  // runs on the adjusted word and draws again.
  for (;;)
    if (const uint32_t w = with_sign(nonzero_word(r), negative)) return w;
}

}  // namespace

std::vector<MultiplyRecord> draw_multiply_set(Op op, uint64_t seed, int number) {
  if (op != Op::mult && op != Op::multu && !divides(op))
    throw std::logic_error("no multiply set for " + std::string(isa::info(op).mnemonic));
  Rng r = stream(seed, number);
  std::vector<MultiplyRecord> set;
  for (uint32_t a : kMultiplyEdges)
    for (uint32_t b : divides(op) ? std::span<const uint32_t>(kDivisorEdges)
                                  : std::span<const uint32_t>(kMultiplyEdges)) {
      // For div the pair 0x80000000 by 0xFFFFFFFF is left out here, which gives 24 edge cases
      // instead of 25; multiply_segments subtracts the same one.
      if (defined(op, a, b)) set.push_back(record(op, a, b));
    }
  // Bit 1 of the counter is the sign of a and bit 0 that of b, so 0 to 3 run through ++, +-, -+,
  // --.
  for (int combination = 0; combination < 4; ++combination)
    for (std::size_t i = 0; i < kPerSignCombination;) {
      const uint32_t a = signed_word(r, combination & 2), b = signed_word(r, combination & 1);
      // The index advances only on an accepted pair, so a rejected draw never shortens the segment
      // and the sizes in multiply_segments hold.
      if (defined(op, a, b)) set.push_back(record(op, a, b)), ++i;
    }
  if (divides(op))
    for (std::size_t i = 0; i < kSmallDivisors;) {
      const uint32_t a = nonzero_word(r);
      uint32_t b = 1 + r.below(0xFFFF);
      // The sign is drawn for div alone, so divu takes fewer words from its stream. Negation wraps
      // modulo 2^32: 3 becomes 0xFFFFFFFD.
      if (op == Op::div && r.below(2)) b = 0u - b;
      if (defined(op, a, b)) set.push_back(record(op, a, b)), ++i;
    }
  return set;
}

std::vector<std::size_t> multiply_segments(Op op) {
  // One formula serves mult and multu too only because both edge arrays have five entries: 25
  // pairs, or 24 for div. Arrays of different lengths would need a separate count for the
  // multiplies.
  const std::size_t edges = std::size(kMultiplyEdges) * std::size(kDivisorEdges) - (op == Op::div);
  std::vector<std::size_t> sizes = {edges};
  sizes.insert(sizes.end(), 4, kPerSignCombination);
  if (divides(op)) sizes.push_back(kSmallDivisors);
  return sizes;
}

std::vector<MoveRecord> draw_move_set(uint64_t seed, int number) {
  Rng r = stream(seed, number);
  std::vector<MoveRecord> set;
  for (uint32_t v : {0u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu}) set.push_back({v, ~v});
  // The four edge pairs count towards kMoveCases, which leaves 44 random ones.
  while (set.size() < kMoveCases) {
    const uint32_t hi = nonzero_word(r), lo = nonzero_word(r);
    if (hi != lo) set.push_back({hi, lo});
  }
  return set;
}

}  // namespace bp::vectors
