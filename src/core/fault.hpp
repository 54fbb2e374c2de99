// Deviations from MIPS-I that the reference core can be told to make, so that it behaves like a
// faulty core under test: the named models and the stuck-bit family, parsed from their names.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "isa/isa.hpp"
#include "isa/semantics.hpp"
#include "object/result.hpp"

namespace bp::core {

// A result computed otherwise than MIPS-I computes it.
using Deviation = uint32_t (*)(uint32_t s, uint32_t t, uint16_t imm, uint8_t sa);

// The family stuck:I:B:V, described for the listing.
inline constexpr std::string_view kStuckForm = "stuck:I:B:V";
inline constexpr std::string_view kStuckDescription =
    "the result of instruction I (any that writes a register, HI or LO) has bit B stuck at V (0 or "
    "1); for mult, multu, div and divu B is 0-63, bits 63-32 being HI";

// The instructions whose result a stuck bit can hit, in table order, and how many bits it has.
std::vector<isa::Op> stuck_bit_ops();
// Their mnemonics, separated by spaces: what I may be.
std::string stuck_bit_mnemonics();
unsigned result_bits(isa::Op op);

// What the step loop asks of a faulty core: plain data, copied into the loop.
struct FaultEffects {
  bool no_delay_slot = false;    // a taken branch or jump skips its delay slot
  bool load_delay_slot = false;  // the instruction after a load sees the register's old value
  bool jal_link_plus4 = false;
  bool jal_no_link = false;
  bool bltzal_no_link = false;
  bool hi_lo_swapped = false;  // mult, multu, div and divu put each half in the other register
  bool epc_slot = false;       // EPC of an exception in a delay slot is the slot, not the branch
  bool rfe_no_pop = false;
  bool sb_wrong_lane = false;  // sb writes the lane of the big-endian order, 3 - k
  std::array<Deviation, isa::kOpCount> deviation{};
  std::array<isa::Op, isa::kOpCount> as = identity();  // a load or multiply run as another one
  // Result bits not stuck at 0 and bits stuck at 1; for mult, multu, div and divu bits 63..32
  // are HI and 31..0 LO.
  std::array<uint64_t, isa::kOpCount> keep = ones();
  std::array<uint64_t, isa::kOpCount> force{};

  template <isa::Op op>
  uint32_t result(uint32_t s, uint32_t t, uint16_t imm, uint8_t sa) const {
    constexpr auto i = static_cast<size_t>(op);
    const uint32_t v = deviation[i] ? deviation[i](s, t, imm, sa) : isa::result(op, s, t, imm, sa);
    return stuck<op>(v);
  }
  // A value with the stuck bits of `op` applied: the loaded value, a link, what mfc0 read.
  template <isa::Op op>
  uint32_t stuck(uint32_t v) const {
    constexpr auto i = static_cast<size_t>(op);
    return static_cast<uint32_t>((v & keep[i]) | force[i]);
  }
  template <isa::Op op>
  uint32_t loaded(uint32_t word, uint32_t address, uint32_t old) const {
    return stuck<op>(isa::loaded(as[static_cast<size_t>(op)], word, address, old));
  }
  template <isa::Op op>
  isa::HiLo product(uint32_t s, uint32_t t) const {
    constexpr auto i = static_cast<size_t>(op);
    isa::HiLo h = isa::multiply_divide(as[i], s, t);
    if (hi_lo_swapped) std::swap(h.hi, h.lo);
    return isa::hi_lo(((uint64_t{h.hi} << 32 | h.lo) & keep[i]) | force[i]);
  }
  template <isa::Op op>
  bool links() const {
    if constexpr (op == isa::Op::jal) return !jal_no_link;
    if constexpr (op == isa::Op::bltzal) return !bltzal_no_link;
    return true;
  }
  template <isa::Op op>
  uint32_t link(uint32_t pc) const {
    if constexpr (op == isa::Op::jal) return stuck<op>(jal_link_plus4 ? pc + 4 : isa::link(pc));
    return stuck<op>(isa::link(pc));
  }
  // The address whose lane a store writes.
  template <isa::Op op>
  uint32_t lane_address(uint32_t address) const {
    if constexpr (op == isa::Op::sb) return sb_wrong_lane ? address ^ 3 : address;
    return address;
  }

 private:
  static constexpr std::array<uint64_t, isa::kOpCount> ones() {
    std::array<uint64_t, isa::kOpCount> a{};
    a.fill(~uint64_t{0});
    return a;
  }
  static constexpr std::array<isa::Op, isa::kOpCount> identity() {
    std::array<isa::Op, isa::kOpCount> a{};
    for (size_t i = 0; i < a.size(); ++i) a[i] = static_cast<isa::Op>(i);
    return a;
  }
};

// One instruction a model computes otherwise: its result by `result`, or run as the instruction
// `as` (a load or multiply of the other signedness).
struct Change {
  isa::Op op = isa::Op::invalid;
  Deviation result = nullptr;
  isa::Op as = isa::Op::invalid;
};

// A named model: all it is, in one row.
struct FaultModel {
  std::string_view name;
  std::string_view description;
  // The instruction the model concerns, which an image must run for it to show at all;
  // Op::invalid for a model that concerns every image.
  isa::Op concerns = isa::Op::invalid;
  // What it changes: instructions computed otherwise, or a behaviour of the step loop.
  std::array<Change, 3> changes = {};
  bool FaultEffects::*behaviour = nullptr;
  std::string_view contradicts = {};  // a model whose behaviour excludes this one's
};

// Every named model, in the order `bootprobe faults` lists them.
std::span<const FaultModel> fault_models();

// One set of faults for a run. Empty means the architectural core.
class FaultSet {
 public:
  // Adds the fault of this name: a named model or stuck:I:B:V. Fails on an unknown name, and on
  // a fault that changes what an earlier one of the set already changes.
  Result<bool> add(std::string_view name);

  bool empty() const { return names_.empty(); }
  const std::vector<std::string>& names() const { return names_; }
  const FaultEffects& effects() const { return effects_; }

 private:
  // Records that `fault` changes `op`, unless another fault of the set already does.
  Result<bool> take(std::string_view fault, isa::Op op);

  FaultEffects effects_;
  std::array<std::string_view, isa::kOpCount> changed_by_{};  // which fault took each op
  std::vector<std::string> names_;
};

// The set of the given names, or the first reason one of them cannot be added.
Result<FaultSet> parse_faults(std::span<const std::string> names);

}  // namespace bp::core
