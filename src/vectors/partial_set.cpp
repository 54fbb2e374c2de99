// Drawing the byte, half and partial-word sets.
#include "vectors/partial_set.hpp"

#include <set>
#include <stdexcept>
#include <string>

#include "isa/semantics.hpp"
#include "vectors/memory_set.hpp"
#include "vectors/rng.hpp"

namespace bp::vectors {

using isa::Op;

namespace {

bool half(Op op) { return isa::access_width(op) == 2; }
// A load or store of less than a whole aligned word.
bool partial(Op op) {
  return (isa::is_load(op) || isa::is_store(op)) &&
         (isa::access_width(op) < 4 || isa::is_partial_word(op));
}

// The part under test at lane `lane` of `w` replaced by `v`.
uint32_t with_part(uint32_t w, unsigned lane, uint32_t v, bool halves) {
  const uint32_t mask = (halves ? 0xFFFFu : 0xFFu) << (8 * lane);
  return (w & ~mask) | ((v << (8 * lane)) & mask);
}

// A word address in the RAM window that no earlier case of the set took (pairs take two).
uint32_t fresh_word(Rng& r, std::set<uint32_t>& used, bool two) {
  constexpr uint32_t kWords = (kWindowEnd - kWindowBegin) / 4;
  for (;;) {
    const uint32_t w = kWindowBegin + 4 * r.below(kWords - 1);
    if (used.count(w) || (two && used.count(w + 4))) continue;
    used.insert(w);
    if (two) used.insert(w + 4);
    return w;
  }
}

}  // namespace

bool has_pairs(Op op) { return isa::is_partial_word(op); }

bool is_partial_load(Op op) { return isa::is_load(op) && partial(op); }

std::array<PairStep, 2> pair_steps(Op op) {
  auto step = [](Op o) {
    return PairStep{o, static_cast<int16_t>(o == Op::lwl || o == Op::swl ? 3 : 0)};
  };
  switch (op) {
    case Op::lwl: return {step(Op::lwl), step(Op::lwr)};
    case Op::lwr: return {step(Op::lwr), step(Op::lwl)};
    case Op::swl: return {step(Op::swl), step(Op::swr)};
    case Op::swr: return {step(Op::swr), step(Op::swl)};
    default: throw std::logic_error("no pair of this op");
  }
}

void complete_partial(Op op, PartialRecord& r) {
  const uint32_t a = r.address(), at = r.aligned();
  // The two words a case can touch, and the access of one op on them.
  uint32_t mem[2] = {r.word, r.next};
  auto word_of = [&](uint32_t address) -> uint32_t& { return mem[(address - at) / 4]; };
  uint32_t reg = r.value;
  auto access = [&](Op o, uint32_t address) {
    if (isa::is_load(o))
      reg = isa::loaded(o, word_of(address), address, reg);
    else
      word_of(address) = isa::stored(o, address, word_of(address), r.value);
  };
  if (r.pair) {
    for (const PairStep& s : pair_steps(op)) access(s.op, a + static_cast<uint32_t>(s.from_a));
  } else {
    access(op, a);
  }
  r.expected = isa::is_load(op) ? reg : mem[0];
  r.expected_next = isa::is_load(op) ? 0 : mem[1];
}

std::vector<PartialRecord> draw_partial_set(Op op, uint64_t seed, int number) {
  if (!partial(op))
    throw std::logic_error("no partial-word set for " + std::string(isa::info(op).mnemonic));
  Rng r = stream(seed, number);
  const bool halves = half(op);
  const unsigned lanes = halves ? 2 : 4, step = halves ? 2 : 1;
  const uint32_t edges[4] = {0, halves ? 0x7FFFu : 0x7Fu, halves ? 0x8000u : 0x80u,
                             halves ? 0xFFFFu : 0xFFu};
  std::set<uint32_t> used;
  std::vector<PartialRecord> set;
  for (std::size_t i = 0; i < kPartialCases; ++i) {
    PartialRecord c;
    const unsigned lane = static_cast<unsigned>(i % lanes) * step;
    c.pair = has_pairs(op) && i >= kPartialCases - kPartialPairs;
    const uint32_t at = fresh_word(r, used, c.pair || lane + (halves ? 2 : 1) > 4);
    c.word = nonzero_word(r);
    c.next = c.pair ? nonzero_word(r) : 0;
    c.value = nonzero_word(r);
    if (i < kPartialEdges) {
      const uint32_t edge = edges[(i / lanes) % 4];
      if (isa::is_load(op))
        c.word = with_part(c.word, lane, edge, halves);
      else
        c.value = with_part(c.value, 0, edge, halves);
    } else {
      // A displacement that both the access and the sw of its aligned word (and of the word
      // after, and the pair's access at A + 3) can reach.
      do c.offset = static_cast<int16_t>(random_imm(r));
      while (c.offset < INT16_MIN + 4 || c.offset > INT16_MAX - 4);
    }
    c.base = at + lane - isa::sext16(static_cast<uint16_t>(c.offset));
    complete_partial(op, c);
    set.push_back(c);
  }
  return set;
}

}  // namespace bp::vectors
