// Test vector sets of the ALU and shift routines: the standard composition of random, B-zero,
// A-zero and all-zero segments, drawn from the routine's own stream, with build-time expected
// values.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "isa/isa.hpp"

namespace bp::vectors {

// The four segments of a set, always in this order.
enum class Segment : uint8_t { random, b_zero, a_zero, all_zero };
inline constexpr std::size_t kSegments = 4;
using SegmentSizes = std::array<std::size_t, kSegments>;

// Segment of record `index` in a set with these segment sizes.
Segment segment_of(const SegmentSizes& sizes, std::size_t index);

// Records drawn for the random segment before the overflow exclusion, and for segments 2 and 3.
inline constexpr std::size_t kRandomDraws = 200;
inline constexpr std::size_t kZeroSegment = 50;

// Operand A is the rs operand (for shifts: the value V, the rt operand). Operand B is the rt
// operand of a register form, the raw 16-bit immediate field of an immediate form, or the shift
// amount S (0..31) of a shift.
struct Record {
  uint32_t a = 0;
  uint32_t b = 0;
  uint32_t expected = 0;
  bool operator==(const Record&) const = default;
};

struct VectorSet {
  std::vector<Record> records;
  SegmentSizes sizes{};
};

// The set of routine `number`, whose instruction is `op`, under image seed `seed`. Only the
// register-register, immediate and shift instructions have one; for any other `op` it throws
// std::logic_error (a fault of the generator, not of its input).
VectorSet draw_set(isa::Op op, uint64_t seed, int number);

// The MIPS-I result of `op` on operands A and B as a record holds them.
uint32_t expected_value(isa::Op op, uint32_t a, uint32_t b);
// Whether `op` raises Integer Overflow on operands A and B.
bool overflows(isa::Op op, uint32_t a, uint32_t b);

}  // namespace bp::vectors
