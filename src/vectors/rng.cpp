// Random source and the two random laws of the test vectors.
#include "vectors/rng.hpp"

namespace bp::vectors {

namespace {
// Advances the caller's x and returns a mix of it, so repeated calls on one variable give
// successive words.
uint64_t splitmix64(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
// k must lie in 1 to 63, since 0 would shift by 64, which is undefined.
uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

Rng::Rng(uint64_t seed) {
  for (uint64_t& s : s_) s = splitmix64(seed);
}

uint64_t Rng::next64() {
  // The result is taken from the state before the update; the steps below depend on their order.
  const uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

uint32_t Rng::below(uint32_t n) {
  // Reject the top partial block of 2^32 so that every residue is equally likely.
  const uint32_t limit = static_cast<uint32_t>(-n) % n;
  // limit is 2^32 mod n, so the accepted words number a whole multiple of n. For n = 3 limit is 1
  // and only x = 0 is redrawn; a power of two rejects nothing.
  for (;;) {
    const uint32_t x = next32();
    if (x >= limit) return x % n;
  }
}

Rng stream(uint64_t seed, int number) { return stream(seed, number, 0); }

Rng stream(uint64_t seed, int number, int part) {
  // Part 0 adds nothing to the mix, which makes the two-argument stream identical to it.
  uint64_t x = seed;
  const uint64_t a = splitmix64(x);
  return Rng(a ^ (0xD1B54A32D192ED03ull * static_cast<uint64_t>(number + 1)) ^
             (0x9E3779B97F4A7C15ull * static_cast<uint64_t>(part)));
}

uint32_t random_word(Rng& r) {
  const uint32_t a = r.next32(), b = r.next32(), c = r.next32();
  return a * b * c;
}

uint16_t random_imm(Rng& r) {
  const uint32_t a = r.next32(), b = r.next32();
  return static_cast<uint16_t>(a * b);
}

uint32_t nonzero_word(Rng& r) {
  for (;;)
    if (uint32_t w = random_word(r)) return w;
}

uint16_t nonzero_imm(Rng& r) {
  for (;;)
    if (uint16_t v = random_imm(r)) return v;
}

}  // namespace bp::vectors
