// The image's random source: a written-out generator (xoshiro256**, seeded through splitmix64), so
// that one seed gives the same test vectors with every compiler on every machine.
#pragma once

#include <cstdint>

namespace bp::vectors {

class Rng {
 public:
  explicit Rng(uint64_t seed);
  uint64_t next64();
  uint32_t next32() { return static_cast<uint32_t>(next64() >> 32); }
  // Uniform in 0..n-1 (n > 0), without modulo bias.
  uint32_t below(uint32_t n);

 private:
  uint64_t s_[4];
};

// The stream of routine `number` under image seed `seed`: each routine draws from its own stream,
// so changing one routine's set leaves every other routine's values as they were.
Rng stream(uint64_t seed, int number);
// A further stream of the same routine, for a second set it draws (part 0 is the one above).
Rng stream(uint64_t seed, int number, int part);

// Random word: the low 32 bits of the product of three uniform words (three-product law).
uint32_t random_word(Rng& r);
// Random immediate: the low 16 bits of the product of two uniform words (two-product law).
uint16_t random_imm(Rng& r);
// The same laws, redrawn until the value is non-zero.
uint32_t nonzero_word(Rng& r);
uint16_t nonzero_imm(Rng& r);

}  // namespace bp::vectors
