// Routine 77: lwl and lwr back to back into one register, the second merging into what the first
// just loaded, in both orders and at every alignment: the unaligned-load pair (lwr at A, lwl at
// A + 3) and the pair at one address.
#include "inst/case_flow.hpp"
#include "inst/catalogue.hpp"
#include "inst/directed.hpp"
#include "isa/semantics.hpp"
#include "vectors/rng.hpp"

namespace bp::inst {

using isa::Op;
using isa::Reg;

namespace {

struct Pair {
  Op first, second;
  int first_offset, second_offset;  // from the address A the case chooses, 0 to 3 in the word
};
constexpr Pair kPairs[] = {
    {Op::lwr, Op::lwl, 0, 3},
    {Op::lwl, Op::lwr, 3, 0},
    {Op::lwl, Op::lwr, 0, 0},
    {Op::lwr, Op::lwl, 0, 0},
};

}  // namespace

void write_lwl_lwr_cases(image::Asm& a, const Context& ctx) {
  vectors::Rng rng = vectors::stream(ctx.build.seed, ctx.routine.number);
  const std::size_t count = std::size(kPairs) * 4;
  const std::size_t all[] = {count};
  for (std::size_t i : vectors::kept_cases(all, ctx.build.cases)) {
    const Pair& p = kPairs[i / 4];
    const uint32_t k = static_cast<uint32_t>(i % 4);
    // Two words of their own, the register's old value; no byte repeats the one beside it.
    const uint32_t base = kDirectedWindow + 16 * static_cast<uint32_t>(i);
    const uint32_t w0 = vectors::random_word(rng) ^ 0x80C0E0F0u,
                   w1 = vectors::random_word(rng) ^ 0x0F1E3C78u;
    const uint32_t old = vectors::random_word(rng) ^ 0xA5A5A5A5u;
    auto word_at = [&](uint32_t address) { return (address & ~3u) == base ? w0 : w1; };
    const uint32_t at1 = base + k + static_cast<uint32_t>(p.first_offset);
    const uint32_t at2 = base + k + static_cast<uint32_t>(p.second_offset);
    const uint32_t mid = isa::loaded(p.first, word_at(at1), at1, old);
    const uint32_t want = isa::loaded(p.second, word_at(at2), at2, mid);

    a.case_line().li(Reg::t0, base).li(Reg::t1, w0).sw(Reg::t1, 0, Reg::t0);
    a.li(Reg::t1, w1).sw(Reg::t1, 4, Reg::t0).li(Reg::v0, old);
    a.word(isa::mem(p.first, Reg::v0, Reg::t0, static_cast<int16_t>(at1 - base)));
    a.word(isa::mem(p.second, Reg::v0, Reg::t0, static_cast<int16_t>(at2 - base)));
    expect(a, Reg::v0, want);
  }
}

}  // namespace bp::inst
