// Test vector sets of the word load and store routines: data words, bases and offsets aimed into
// the RAM window, so that every word a case touches is board RAM the image may overwrite.
#pragma once

#include <cstdint>
#include <vector>

#include "isa/isa.hpp"
#include "vectors/vector_set.hpp"

namespace bp::vectors {

// The RAM window the memory routines use, and the start of its upper half.
inline constexpr uint32_t kWindowBegin = 0x80020000;
inline constexpr uint32_t kWindowEnd = 0x80040000;  // one past the last byte
inline constexpr uint32_t kUpperHalf = 0x80030000;

// Segment 1 aims into the lower half through a random base, segment 2 into the upper half from
// its start, segments 3 and 4 at the upper half's first word with offset 0 (the last with D = 0).
struct MemoryShape {
  SegmentSizes counts;
  uint32_t lower_gap;  // the lower pointer is B - lower_gap, its word at A - lower_gap
};
// The shape of the lw and sw sets; throws std::logic_error for another op.
MemoryShape memory_shape(isa::Op op);

struct MemoryRecord {
  uint32_t data = 0;                                  // D
  uint32_t base = 0;                                  // B
  uint32_t offset = 0;                                // OFF, a multiple of 4 below 0x10000
  uint32_t expected = 0;                              // E, the word the load must return: D
  uint32_t address() const { return base + offset; }  // A
  bool operator==(const MemoryRecord&) const = default;
};

struct MemorySet {
  std::vector<MemoryRecord> records;
  SegmentSizes sizes{};
};

// The displacement forms a case takes: OFF 0, OFF in the signed 16-bit field, or OFF of 0x8000
// or more, which the displacement expansion reaches through a base raised by 0x10000.
enum class OffsetForm : uint8_t { zero, short_form, long_form };
constexpr OffsetForm offset_form(uint32_t offset) {
  return offset == 0       ? OffsetForm::zero
         : offset < 0x8000 ? OffsetForm::short_form
                           : OffsetForm::long_form;
}

// Whether the three words a case touches (A - lower_gap, A, A + 4) lie in the window.
bool touches_window_only(const MemoryRecord& r, const MemoryShape& shape);

MemorySet draw_memory_set(isa::Op op, uint64_t seed, int number);

}  // namespace bp::vectors
