// Routine 78: loads and stores of every width through kseg0 and through kseg1, the uncached view
// of the same RAM. First every word of a block is written, whole and then in part, each store
// through the segment the other one did not use; then, long after, every load of every width and
// alignment reads the block back, through kseg0 and kseg1 in turn.
#include <array>

#include "inst/case_flow.hpp"
#include "inst/catalogue.hpp"
#include "inst/directed.hpp"
#include "isa/semantics.hpp"
#include "vectors/rng.hpp"

namespace bp::inst {

using isa::Op;
using isa::Reg;

namespace {

constexpr uint32_t kBlock = kDirectedWindow + 0x1000;
constexpr std::size_t kWords = 8;

struct Access {
  Op op;
  uint32_t offset;  // in the word
};
// Every partial store, at each lane it can start at, one per word in turn.
constexpr Access kPartialStores[] = {
    {Op::sb, 0},  {Op::sb, 1},  {Op::sb, 2},  {Op::sb, 3},  {Op::sh, 0},  {Op::sh, 2},
    {Op::swl, 0}, {Op::swl, 1}, {Op::swl, 2}, {Op::swl, 3}, {Op::swr, 0}, {Op::swr, 1},
    {Op::swr, 2}, {Op::swr, 3}, {Op::sb, 1},  {Op::sh, 2},
};
constexpr Access kLoads[] = {
    {Op::lb, 0},  {Op::lb, 1},  {Op::lb, 2},  {Op::lb, 3},  {Op::lbu, 0}, {Op::lbu, 1},
    {Op::lbu, 2}, {Op::lbu, 3}, {Op::lh, 0},  {Op::lh, 2},  {Op::lhu, 0}, {Op::lhu, 2},
    {Op::lw, 0},  {Op::lwl, 0}, {Op::lwl, 1}, {Op::lwl, 2}, {Op::lwl, 3}, {Op::lwr, 0},
    {Op::lwr, 1}, {Op::lwr, 2}, {Op::lwr, 3},
};

uint32_t segment(uint32_t kseg0_address, bool uncached) {
  return uncached ? kseg0_address + kSegmentStride : kseg0_address;
}

}  // namespace

void write_segment_cases(image::Asm& a, const Context& ctx) {
  vectors::Rng rng = vectors::stream(ctx.build.seed, ctx.routine.number);
  std::array<uint32_t, kWords> memory{};
  // The stores: a whole word and a part of it per word, and the stored registers' values.
  struct Store {
    uint32_t word, part;
  };
  std::array<Store, kWords> stores{};
  for (std::size_t i = 0; i < kWords; ++i) {
    // Bytes and halves of both signs in every word.
    stores[i] = {vectors::random_word(rng) ^ (i % 2 ? 0x80007F80u : 0x7F80807Fu),
                 vectors::random_word(rng) ^ 0x8080FF80u};
    const Access& s = kPartialStores[(i + ctx.build.seed) % std::size(kPartialStores)];
    const uint32_t address = kBlock + 4 * static_cast<uint32_t>(i) + s.offset;
    memory[i] = isa::stored(s.op, address, stores[i].word, stores[i].part);
  }
  // The stores are set-up, written whatever the case limit; the loads are the cases.
  const std::size_t loads[] = {kWords * std::size(kLoads)};

  // $t0 and $t1 hold the block's address in kseg0 and kseg1.
  auto bases = [&] { a.li(Reg::t0, kBlock).li(Reg::t1, kBlock + kSegmentStride); };
  for (std::size_t i = 0; i < kWords; ++i) {
    const Access& s = kPartialStores[(i + ctx.build.seed) % std::size(kPartialStores)];
    const bool uncached = i % 2 == 1;
    const int16_t at = static_cast<int16_t>(4 * i);
    a.line();
    bases();
    a.li(Reg::t2, stores[i].word).sw(Reg::t2, at, uncached ? Reg::t1 : Reg::t0);
    a.li(Reg::t2, stores[i].part);
    a.word(isa::mem(s.op, Reg::t2, uncached ? Reg::t0 : Reg::t1,
                    static_cast<int16_t>(at + static_cast<int16_t>(s.offset))));
  }
  for (std::size_t j : vectors::kept_cases(loads, ctx.build.cases)) {
    const std::size_t i = j % kWords;
    const Access& l = kLoads[j / kWords];
    const bool uncached = (j + j / kWords) % 2 == 0;
    const uint32_t address = segment(kBlock + 4 * static_cast<uint32_t>(i) + l.offset, uncached);
    const uint32_t old = 0x5A5AA5A5u ^ static_cast<uint32_t>(j);
    a.case_line();
    bases();
    if (l.op == Op::lwl || l.op == Op::lwr) a.li(Reg::v0, old);
    a.word(isa::mem(l.op, Reg::v0, uncached ? Reg::t1 : Reg::t0,
                    static_cast<int16_t>(address - (uncached ? kBlock + kSegmentStride : kBlock))));
    expect(a, Reg::v0, isa::loaded(l.op, memory[i], address, old));
  }
}

}  // namespace bp::inst
