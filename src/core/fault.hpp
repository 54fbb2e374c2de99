// Deviations from MIPS-I that the reference core can be told to make, so that it behaves like a
// faulty core under test: the named models and the stuck-bit family, parsed from their names.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "isa/isa.hpp"
#include "isa/semantics.hpp"
#include "object/result.hpp"

namespace bp::core {

// A result computed otherwise than MIPS-I computes it.
using Deviation = uint32_t (*)(uint32_t s, uint32_t t, uint16_t imm, uint8_t sa);

struct FaultModel {
  std::string_view name;
  std::string_view description;
};

// Every named model, in the order `bootprobe faults` lists them.
std::span<const FaultModel> fault_models();

// The family stuck:I:B:V, described for the listing.
inline constexpr std::string_view kStuckForm = "stuck:I:B:V";
inline constexpr std::string_view kStuckDescription =
    "the result of instruction I (any that writes a register) has bit B stuck at V (0 or 1)";

// The instructions whose result a stuck bit can hit, in table order.
std::vector<isa::Op> stuck_bit_ops();
// Their mnemonics, separated by spaces: what I may be.
std::string stuck_bit_mnemonics();

// What the step loop asks of a faulty core: plain data, copied into the loop.
struct FaultEffects {
  bool no_delay_slot = false;    // a taken branch or jump skips its delay slot
  bool load_delay_slot = false;  // the instruction after a lw sees the register's old value
  bool jal_link_plus4 = false;
  bool jal_no_link = false;
  std::array<Deviation, isa::kOpCount> deviation{};
  std::array<uint32_t, isa::kOpCount> keep = ones();  // result bits not stuck at 0
  std::array<uint32_t, isa::kOpCount> force{};        // result bits stuck at 1

  template <isa::Op op>
  uint32_t result(uint32_t s, uint32_t t, uint16_t imm, uint8_t sa) const {
    constexpr auto i = static_cast<size_t>(op);
    const uint32_t v = deviation[i] ? deviation[i](s, t, imm, sa) : isa::result(op, s, t, imm, sa);
    return stuck<op>(v);
  }
  // A value with the stuck bits of `op` applied: the loaded word of lw, the link of jal.
  template <isa::Op op>
  uint32_t stuck(uint32_t v) const {
    constexpr auto i = static_cast<size_t>(op);
    return (v & keep[i]) | force[i];
  }

 private:
  static constexpr std::array<uint32_t, isa::kOpCount> ones() {
    std::array<uint32_t, isa::kOpCount> a{};
    a.fill(~0u);
    return a;
  }
};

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
  Result<bool> deviate(std::string_view fault, isa::Op op, Deviation d);

  FaultEffects effects_;
  std::array<std::string_view, isa::kOpCount> changed_by_{};  // which fault took each op
  std::vector<std::string> names_;
};

// The set of the given names, or the first reason one of them cannot be added.
Result<FaultSet> parse_faults(std::span<const std::string> names);

}  // namespace bp::core
