// The steps the diagnosis keeps of a run (each instruction with the values it read and wrote) and
// how one step is read: where a transfer went, and what MIPS-I does that the step did not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/slot.hpp"
#include "isa/isa.hpp"

namespace bp::run {

// One executed instruction as the observer saw it.
struct Step {
  uint32_t pc = 0;
  core::Slot slot;
  uint32_t s = 0, t = 0;  // rs and rt as it read them (HI or LO as the rs of mfhi and mflo)
  uint32_t after = 0;     // its destination register once it had run (LO for mult and div)
  // Loads and stores: the aligned word at the address before it ran; mfc0: the register it read;
  // rfe: Status before.
  uint32_t before = 0;
  uint32_t memory = 0;  // a store: the word there after; mult and div: HI after; rfe: Status after
  bool has_before = false, has_memory = false;
  bool closed = false;  // `after` (and a store's `memory`) are known
  bool trapped = false;

  isa::Op op() const {
    return slot.code < isa::kOpCount ? static_cast<isa::Op>(slot.code) : isa::Op::invalid;
  }
  uint16_t imm() const { return static_cast<uint16_t>(slot.k); }
  uint32_t address() const;
  // A general register, HI or LO.
  bool writes() const;
};
using Steps = std::vector<Step>;

// mult, multu, div and divu: HI and LO at once.
bool multiplies(isa::Op op);
using isa::links;

// Where a transfer goes when taken, and whether it is.
uint32_t target(const Step& s);
bool taken(const Step& s);
bool unconditional(const Step& s);
// The pc after a transfer's delay slot, when the steps hold it.
std::optional<uint32_t> went(const Steps& w, size_t i);
bool in_delay_slot(const Steps& w, size_t j);

// What MIPS-I does that step j did not, in words; nothing when it behaved.
std::optional<std::string> deviation(const Steps& w, size_t j);

// The source registers a step read, as "$t0=0x47974516 $t1=0xb8fd4d1c".
std::string operands(const Step& s);

}  // namespace bp::run
