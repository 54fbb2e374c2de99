// The partial-word routines: lb, lbu, lh, lhu, sb, sh, lwl, lwr, swl and swr. One member table; a
// load case stores its word, loads the part under test over a destination that held another value
// and compares; a store case stores its word, stores the part over it and reads the word back,
// sb and sh also by the narrower widths. The unaligned-word cases at the end of lwl, lwr, swl
// and swr make the usual pair, the instruction under test first. No instruction reads the
// register a load wrote right before it.
#include "inst/case_flow.hpp"
#include "inst/catalogue.hpp"
#include "inst/fail.hpp"
#include "inst/routines.hpp"
#include "isa/semantics.hpp"
#include "vectors/case_choice.hpp"
#include "vectors/partial_set.hpp"

namespace bp::inst {

using isa::Op;
using isa::Reg;

namespace {

int16_t field(int32_t displacement) { return static_cast<int16_t>(displacement); }

// The aligned word's displacement from the base, which the sw of the case's word uses.
int32_t word_displacement(const vectors::PartialRecord& r) {
  return static_cast<int32_t>(r.aligned() - r.base);
}

void access(image::Asm& a, Op op, Reg rt, int32_t displacement) {
  a.word(isa::mem(op, rt, Reg::t0, field(displacement)));
}

// The narrower read-backs of a byte or half store: (op, displacement from A, register).
struct ReadBack {
  Op op;
  int from_a;
  Reg into;
};

// The case's word at A's word (and, for a pair, the next in $t3), the base in $t0 and the
// value in `value`, then the words stored.
void set_up(image::Asm& a, const vectors::PartialRecord& r, Reg value) {
  const int32_t at = word_displacement(r);
  a.li(Reg::t1, r.word);
  if (r.pair) a.li(Reg::t3, r.next);
  a.li(Reg::t0, r.base);
  a.li(value, r.value);
  a.sw(Reg::t1, at, Reg::t0);
  if (r.pair) a.sw(Reg::t3, at + 4, Reg::t0);
}

void write_load(image::Asm& a, Op op, const vectors::PartialRecord& r) {
  set_up(a, r, Reg::v0);
  if (r.pair) {
    const auto steps = vectors::pair_steps(op);
    access(a, steps[0].op, Reg::v0, r.offset + steps[0].from_a);
    a.nop();  // the second load merges into what the first wrote
    access(a, steps[1].op, Reg::v0, r.offset + steps[1].from_a);
  } else {
    access(a, op, Reg::v0, r.offset);
  }
  expect_value(a, Reg::v0, Reg::v1, r.expected);
}

void write_store(image::Asm& a, Op op, const vectors::PartialRecord& r) {
  const int32_t at = word_displacement(r), off = r.offset;
  set_up(a, r, Reg::t2);
  if (r.pair)
    for (const vectors::PairStep& s : vectors::pair_steps(op))
      access(a, s.op, Reg::t2, off + s.from_a);
  else
    access(a, op, Reg::t2, off);

  // Read back: the word (and the next, for a pair), then the part by the narrower widths.
  std::vector<ReadBack> back;
  if (op == Op::sb)
    back = {{Op::lbu, 0, Reg::a1}, {Op::lhu, -static_cast<int>(r.address() & 1), Reg::a2}};
  if (op == Op::sh) back = {{Op::lhu, 0, Reg::a1}, {Op::lbu, 0, Reg::a2}, {Op::lbu, 1, Reg::a3}};
  a.lw(Reg::v0, at, Reg::t0);
  if (r.pair) a.lw(Reg::a0, at + 4, Reg::t0);
  for (const ReadBack& b : back) access(a, b.op, b.into, off + b.from_a);
  expect_value(a, Reg::v0, Reg::v1, r.expected);
  if (r.pair) expect_value(a, Reg::a0, Reg::v1, r.expected_next);
  for (const ReadBack& b : back) {
    const uint32_t address = r.address() + static_cast<uint32_t>(b.from_a);
    expect_value(a, b.into, Reg::v1, isa::loaded(b.op, r.expected, address, 0));
  }
}

}  // namespace

void write_partial_cases(image::Asm& a, const Context& ctx) {
  const Routine& m = ctx.routine;
  // Segments: the edges, the random cases, the pairs.
  const std::size_t pairs = vectors::has_pairs(m.op) ? vectors::kPartialPairs : 0;
  const std::size_t sizes[] = {vectors::kPartialEdges,
                               vectors::kPartialCases - vectors::kPartialEdges - pairs, pairs};
  for (const vectors::PartialRecord& r : vectors::keep_cases(
           vectors::draw_partial_set(m.op, ctx.build.seed, m.number), sizes, ctx.build.cases)) {
    a.case_line();
    if (vectors::is_partial_load(m.op))
      write_load(a, m.op, r);
    else
      write_store(a, m.op, r);
  }
}

}  // namespace bp::inst
