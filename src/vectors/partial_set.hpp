// Test vector sets of the routines that load and store bytes, halves and the parts of a word that
// lwl, lwr, swl and swr move: the aligned words each case stores first, the register values, the
// address of the access under test and what it must leave, little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "isa/semantics.hpp"

namespace bp::vectors {

// One case. The access under test is at A = base + sext(offset), inside the aligned word at
// A & ~3 (the pair cases: the unaligned word at A, inside the two words from A & ~3).
struct PartialRecord {
  uint32_t word = 0;   // stored with sw at A & ~3 before the access
  uint32_t next = 0;   // pairs: stored with sw at (A & ~3) + 4
  uint32_t value = 0;  // loads: the destination before; stores: the register stored
  uint32_t base = 0;
  int16_t offset = 0;
  bool pair = false;  // with the other half of the usual pair: the unaligned word at A
  // Loads: the destination after. Stores: the aligned word at A & ~3 after (and `expected_next`
  // the word after it, for a pair).
  uint32_t expected = 0;
  uint32_t expected_next = 0;

  uint32_t address() const { return base + isa::sext16(static_cast<uint16_t>(offset)); }
  uint32_t aligned() const { return address() & ~3u; }
  bool operator==(const PartialRecord&) const = default;
};

// The edge segment and the whole set.
inline constexpr std::size_t kPartialEdges = 16;
inline constexpr std::size_t kPartialCases = 64;
inline constexpr std::size_t kPartialPairs = 16;  // lwl, lwr, swl, swr: the last cases

// The set of routine `number`, whose instruction is one of lb, lbu, lh, lhu, sb, sh, lwl, lwr,
// swl and swr; for another op it throws std::logic_error.
//
// Laws. Every case has a word address of its own in the RAM window; the displacement is 0 in
// the edge segment and a random signed 16-bit field (its address one that sw can reach) after
// it; the byte lane of A runs through 0, 1, 2, 3 (halves: 0, 2) from case to case. The words and
// register values are random non-zero words, except that in the edge segment the part under test
// is 0x00, 0x7F, 0x80 or 0xFF (halves 0x0000, 0x7FFF, 0x8000, 0xFFFF), each at every lane: in the
// word for a load, in the register for a store. The last kPartialPairs cases of lwl, lwr, swl and
// swr are pairs, at every lane.
std::vector<PartialRecord> draw_partial_set(isa::Op op, uint64_t seed, int number);

// The usual pair of lwl, lwr, swl or swr: the two accesses in the order the case makes them,
// the instruction under test first, each at A plus `from_a` (lwl and swl at A + 3, lwr and swr
// at A), so that together they load or store the word at A.
struct PairStep {
  isa::Op op;
  int16_t from_a;
};
std::array<PairStep, 2> pair_steps(isa::Op op);

bool is_partial_load(isa::Op op);
bool has_pairs(isa::Op op);  // lwl, lwr, swl and swr

// What the access of `op` (lwl for an lwl pair, and so on) leaves, from the record's words and
// value: filled in by the drawing, and by the tests from their worked examples.
void complete_partial(isa::Op op, PartialRecord& r);

}  // namespace bp::vectors
