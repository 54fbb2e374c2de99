// Routine 79: the multiply unit in the order its instructions come, not the order they finish.
// A mult, multu, mthi or mtlo right behind a divide must leave its own value, which the divide,
// finishing later, must not overwrite; mfhi and mflo read HI and LO 0 to 3 instructions after a
// multiply or divide, which a core must wait for.
#include "inst/case_flow.hpp"
#include "inst/catalogue.hpp"
#include "inst/directed.hpp"
#include "isa/semantics.hpp"
#include "vectors/rng.hpp"

namespace bp::inst {

using isa::Op;
using isa::Reg;

namespace {

constexpr Op kProducers[] = {Op::mult, Op::multu, Op::div, Op::divu};

// A divisor that is neither 0 nor, for div of 0x80000000, -1.
uint32_t divisor(vectors::Rng& rng) {
  uint32_t v = vectors::nonzero_word(rng) | 0x100u;
  return v == 0xFFFFFFFFu ? 3u : v;
}

// The reads of HI and LO into $v0 and $v1, `first` of them first, and their compares.
void read_both(image::Asm& a, bool lo_first, isa::HiLo want) {
  if (lo_first)
    a.word(isa::move_from(Op::mflo, Reg::v1)).word(isa::move_from(Op::mfhi, Reg::v0));
  else
    a.word(isa::move_from(Op::mfhi, Reg::v0)).word(isa::move_from(Op::mflo, Reg::v1));
  expect(a, Reg::v0, want.hi);
  expect(a, Reg::v1, want.lo);
}

}  // namespace

void write_hilo_order_cases(image::Asm& a, const Context& ctx) {
  vectors::Rng rng = vectors::stream(ctx.build.seed, ctx.routine.number);
  // Part 0: a divide, then at once a younger writer of HI and LO. Part 1: each producer with its
  // readers 0 to 3 instructions behind it, LO read first on odd distances.
  constexpr Op kDivides[] = {Op::div, Op::divu};
  constexpr Op kYounger[] = {Op::mult, Op::multu, Op::mthi, Op::mtlo};
  const std::size_t overtaking = std::size(kDivides) * std::size(kYounger);
  const std::size_t distances = std::size(kProducers) * 4;
  const std::vector<std::size_t> kept = kept_per_part(ctx, {overtaking, distances});

  for (std::size_t i = 0; i < kept[0]; ++i) {
    const Op div = kDivides[i / std::size(kYounger)], young = kYounger[i % std::size(kYounger)];
    const uint32_t n = vectors::random_word(rng) | 0x80000000u, d = divisor(rng);
    const uint32_t s = vectors::random_word(rng), t = vectors::nonzero_word(rng);
    a.case_line().li(Reg::t0, n).li(Reg::t1, d).li(Reg::t2, s).li(Reg::t3, t);
    a.word(isa::muldiv(div, Reg::t0, Reg::t1));
    isa::HiLo want = isa::multiply_divide(div, n, d);
    if (young == Op::mthi || young == Op::mtlo) {
      // Both moves, so that neither half is left as the architecture leaves it after one.
      const Op other = young == Op::mthi ? Op::mtlo : Op::mthi;
      a.word(isa::move_to(young, Reg::t2)).word(isa::move_to(other, Reg::t3));
      want = young == Op::mthi ? isa::HiLo{s, t} : isa::HiLo{t, s};
    } else {
      a.word(isa::muldiv(young, Reg::t2, Reg::t3));
      want = isa::multiply_divide(young, s, t);
    }
    read_both(a, i % 2 == 1, want);
  }
  for (std::size_t i = 0; i < kept[1]; ++i) {
    const Op op = kProducers[i / 4];
    const int distance = static_cast<int>(i % 4);
    const bool divide = op == Op::div || op == Op::divu;
    const uint32_t s = vectors::random_word(rng) ^ (i % 2 ? 0x80000000u : 0u);
    const uint32_t t = divide ? divisor(rng) : vectors::random_word(rng) ^ 0x80000001u;
    a.case_line().li(Reg::t0, s).li(Reg::t1, t).li(Reg::a0, 0);
    a.word(isa::muldiv(op, Reg::t0, Reg::t1));
    for (int k = 0; k < distance; ++k) a.word(isa::imm(Op::addiu, Reg::a0, Reg::a0, 1));
    read_both(a, distance % 2 == 1, isa::multiply_divide(op, s, t));
    expect(a, Reg::a0, static_cast<uint32_t>(distance));
  }
}

}  // namespace bp::inst
