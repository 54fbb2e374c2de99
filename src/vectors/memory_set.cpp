// Drawing the lw and sw vector sets.
#include "vectors/memory_set.hpp"

#include <set>
#include <stdexcept>

#include "vectors/rng.hpp"

namespace bp::vectors {

namespace {

constexpr uint32_t kWordsPerHalf = 0x4000;  // word-aligned bases or offsets in 64 KiB

struct Address {
  uint32_t base, offset;
};

// A base in the lower half and an offset below 0x10000, both word-aligned, drawn independently
// and redrawn together until the data word lands in the lower half: the accepted pairs are spread
// evenly over all pairs that satisfy both bounds.
Address lower_half(Rng& r, const MemoryShape& shape) {
  for (;;) {
    const Address x{kWindowBegin + 4 * r.below(kWordsPerHalf), 4 * r.below(kWordsPerHalf)};
    // The upper half's base is a lone lui; every base of the lower half is built by lui then
    // ori, so that these cases carry an ori into an address register. A base whose lower half
    // is 0 would be a lone lui as well, and is drawn again.
    if ((x.base & 0xFFFFu) == 0 || x.offset == 0) continue;
    if (x.base + x.offset >= kUpperHalf) continue;
    if (touches_window_only({0, x.base, x.offset, 0}, shape)) return x;
  }
}

// An offset from the upper half's start; 0xFFFC is drawn again, since its upper pointer word
// would lie one word past the window.
Address upper_half(Rng& r, const MemoryShape& shape) {
  for (;;) {
    const Address x{kUpperHalf, 4 * r.below(kWordsPerHalf)};
    if (x.offset != 0 && touches_window_only({0, x.base, x.offset, 0}, shape)) return x;
  }
}

// A segment of offsets in both forms, so that the core's sign extension of a negative
// displacement and its plain positive displacement are tested with either kind of base; a
// segment that misses one form is drawn again.
template <class Draw>
std::vector<Address> mixed_segment(std::size_t n, Draw draw) {
  for (;;) {
    std::vector<Address> seg;
    bool short_seen = false, long_seen = false;
    for (std::size_t i = 0; i < n; ++i) {
      seg.push_back(draw());
      (offset_form(seg.back().offset) == OffsetForm::long_form ? long_seen : short_seen) = true;
    }
    if (short_seen && long_seen) return seg;
  }
}

}  // namespace

MemoryShape memory_shape(isa::Op op) {
  if (op == isa::Op::lw) return {{23, 23, 17, 1}, 8};
  if (op == isa::Op::sw) return {{32, 21, 15, 1}, 4};
  throw std::logic_error("only lw and sw have a memory vector set");
}

bool touches_window_only(const MemoryRecord& r, const MemoryShape& shape) {
  const uint64_t a = uint64_t{r.base} + r.offset;
  return a >= uint64_t{kWindowBegin} + shape.lower_gap && a + 8 <= kWindowEnd && a % 4 == 0;
}

MemorySet draw_memory_set(isa::Op op, uint64_t seed, int number) {
  const MemoryShape shape = memory_shape(op);
  Rng r = stream(seed, number);
  MemorySet set;
  set.sizes = shape.counts;

  std::vector<Address> addresses =
      mixed_segment(shape.counts[0], [&] { return lower_half(r, shape); });
  const std::vector<Address> upper =
      mixed_segment(shape.counts[1], [&] { return upper_half(r, shape); });
  addresses.insert(addresses.end(), upper.begin(), upper.end());
  addresses.resize(addresses.size() + shape.counts[2] + shape.counts[3], Address{kUpperHalf, 0});

  // Every case stores a data word no earlier case stored, so a store that did not happen leaves a
  // word that differs from the expected one; only the last case stores 0.
  std::set<uint32_t> used;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    uint32_t d = 0;
    if (i + 1 < addresses.size()) do
        d = nonzero_word(r);
      while (!used.insert(d).second);
    set.records.push_back({d, addresses[i].base, addresses[i].offset, d});
  }
  return set;
}

}  // namespace bp::vectors
