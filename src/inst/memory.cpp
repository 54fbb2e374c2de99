// The word load and word store routines: one member table, one case template,
// with the short, zero and long displacement forms chosen by each case's offset.
#include <map>
#include <stdexcept>
#include <string>

#include "inst/catalogue.hpp"
#include "inst/fail.hpp"
#include "inst/memory_case.hpp"
#include "inst/routines.hpp"
#include "isa/semantics.hpp"
#include "vectors/case_choice.hpp"

namespace bp::inst {

using isa::Op;
using isa::Reg;

namespace {
constexpr MemoryStep load(Reg rt, Reg base) { return {Op::lw, rt, base}; }

// The load walks the upper pointer word first, the store the lower one. The second further load
// of each (and the store's third) takes as its base the register that the load right before it
// wrote.
constexpr MemoryMember kMembers[] = {
    {Op::lw, {load(Reg::a1, Reg::a0), load(Reg::a0, Reg::a1), load(Reg::a2, Reg::a1)}},
    {Op::sw, {load(Reg::a0, Reg::a1), load(Reg::a1, Reg::a0), load(Reg::a2, Reg::a1)}},
};
}  // namespace

const std::span<const MemoryMember> kMemoryMembers = kMembers;

const MemoryMember& memory_member(Op op) {
  for (const MemoryMember& m : kMemoryMembers)
    if (m.op == op) return m;
  throw std::logic_error(std::string(isa::info(op).mnemonic) + " is not a word load or store");
}

std::array<MemoryStep, 9> memory_steps(const MemoryMember& m) {
  const int16_t gap = static_cast<int16_t>(vectors::memory_shape(m.op).lower_gap);
  return {{
      {Op::sw, Reg::t1, Reg::t0},                                 // word at A <- D
      {Op::addiu, Reg::a0, Reg::t0, 4},                           // upper pointer B + 4
      {Op::addiu, Reg::a1, Reg::t0, static_cast<int16_t>(-gap)},  // lower pointer
      {Op::sw, Reg::a0, Reg::a0},  // each pointer word holds its own base,
      {Op::sw, Reg::a1, Reg::a1},  // stored through that same register
      {Op::lw, Reg::v0, Reg::t0},  // the data word back
      m.further[0],
      m.further[1],
      m.further[2],
  }};
}

MemoryEffect run_memory_case(const MemoryMember& m, const vectors::MemoryRecord& r) {
  MemoryEffect e;
  std::array<uint32_t, 32>& reg = e.regs;
  reg[Reg::t1] = r.data;
  reg[Reg::t0] = r.base;
  reg[Reg::v1] = r.expected;
  std::map<uint32_t, uint32_t> ram;
  for (const MemoryStep& s : memory_steps(m)) {
    const uint32_t address = reg[s.base] + r.offset;
    if (s.op == Op::addiu) {
      reg[s.rt] = isa::result(Op::addiu, reg[s.base], 0, static_cast<uint16_t>(s.imm), 0);
    } else if (s.op == Op::sw) {
      ram[address] = reg[s.rt];
      e.stores.emplace_back(address, reg[s.rt]);
    } else {
      e.loads.push_back(address);
      const auto it = ram.find(address);
      reg[s.rt] = it == ram.end() ? 0 : it->second;
    }
  }
  return e;
}

void write_memory_cases(image::Asm& a, const Context& ctx) {
  const MemoryMember& m = memory_member(ctx.routine.op);
  const std::array<MemoryStep, 9> steps = memory_steps(m);
  const vectors::MemorySet set = vectors::draw_memory_set(m.op, ctx.build.seed, ctx.routine.number);
  for (const vectors::MemoryRecord& r :
       vectors::keep_cases(set.records, set.sizes, ctx.build.cases)) {
    a.case_line();
    a.li(Reg::t1, r.data);
    a.li(Reg::t0, r.base);
    a.li(Reg::v1, r.expected);
    const int32_t displacement = static_cast<int32_t>(r.offset);
    for (const MemoryStep& s : steps) {
      if (s.op == Op::addiu)
        a.word(isa::imm(Op::addiu, s.rt, s.base, static_cast<uint16_t>(s.imm)));
      else if (s.op == Op::sw)
        a.sw(s.rt, displacement, s.base);
      else
        a.lw(s.rt, displacement, s.base);
    }
    expect(a, Reg::v0, Reg::v1, r.expected);
  }
}

}  // namespace bp::inst
