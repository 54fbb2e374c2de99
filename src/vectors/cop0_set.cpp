// Drawing the coprocessor 0 sets.
#include "vectors/cop0_set.hpp"

#include "isa/arch.hpp"
#include "vectors/rng.hpp"

namespace bp::vectors {

namespace {

uint32_t status_word(Rng& r, bool mask_allowed, uint32_t clear) {
  // Six random bits for the mode and interrupt-enable stack. The current mode bit is always
  // cleared, which keeps the core in kernel mode once the word is written.
  const uint32_t stack = r.below(64) & ~(isa::kStatusKuc | clear);
  // Mask bits are drawn only when bit 0, the current interrupt enable, is clear, so no word both
  // enables interrupts and unmasks one.
  const uint32_t mask = mask_allowed && !(stack & 1) ? r.below(256) << 8 : 0;
  return r.below(16) << isa::kStatusCuShift | isa::kStatusBev | mask | stack;
}

}  // namespace

std::vector<uint32_t> status_words(uint64_t seed, int number, int part) {
  Rng r = stream(seed, number, part);
  std::vector<uint32_t> out;
  while (out.size() < kCop0Cases) out.push_back(status_word(r, true, 0));
  return out;
}

std::vector<uint32_t> cause_words(uint64_t seed, int number) {
  Rng r = stream(seed, number, 1);
  std::vector<uint32_t> out;
  while (out.size() < kCop0Cases) {
    uint32_t w = random_word(r);
    // Of every four words, the second has the software interrupt bits cleared and the fourth has
    // them set; the other two stay as drawn.
    if (out.size() % 4 == 1) w &= ~isa::kCauseSoftware;
    if (out.size() % 4 == 3) w |= isa::kCauseSoftware;
    out.push_back(w);
  }
  return out;
}

// rfe moves the previous mode and enable bits into the current ones. The previous mode bit is
// therefore cleared, to stay in kernel mode afterwards, and the mask is left zero, as the enable
// that moves down may be set.
std::vector<uint32_t> rfe_words(uint64_t seed, int number) {
  Rng r = stream(seed, number);
  std::vector<uint32_t> out;
  while (out.size() < kCop0Cases) out.push_back(status_word(r, false, isa::kStatusKup));
  return out;
}

}  // namespace bp::vectors
