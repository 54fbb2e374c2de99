// The case template of the word load and store routines as a table of steps, which both writes
// the case's instructions and tells which words a case stores and loads.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "isa/isa.hpp"
#include "vectors/memory_set.hpp"

namespace bp::inst {

// A load or store with the case's offset as displacement, or (addiu) a pointer from the base.
struct MemoryStep {
  isa::Op op;  // sw, lw or addiu
  isa::Reg rt;
  isa::Reg base;
  int16_t imm = 0;  // addiu only
};

// The three loads that follow the data word's load: each reads a pointer word of the case
// through a register that one of the loads before it wrote.
struct MemoryMember {
  isa::Op op;
  std::array<MemoryStep, 3> further;
};
extern const std::span<const MemoryMember> kMemoryMembers;  // memory.cpp
const MemoryMember& memory_member(isa::Op op);

// The steps between the three constant loads (D into $t1, B into $t0, E into $v1) and the
// compare of $v0 with $v1: the data-word store, the two pointers, the pointer-word stores, the
// data-word load and the further loads.
std::array<MemoryStep, 9> memory_steps(const MemoryMember& m);

// What the steps of one case do on a core that delivers every loaded word to the next
// instruction: the stores in order as (address, word), the load addresses, and the registers at
// the compare (a word no store of the case wrote loads as 0).
struct MemoryEffect {
  std::vector<std::pair<uint32_t, uint32_t>> stores;
  std::vector<uint32_t> loads;
  std::array<uint32_t, 32> regs{};
};
MemoryEffect run_memory_case(const MemoryMember& m, const vectors::MemoryRecord& r);

}  // namespace bp::inst
