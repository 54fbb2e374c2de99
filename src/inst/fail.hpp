// The one way a case fails its routine: a compare of a register with what it should hold, or a
// failure jump, each a branch to the reporting tail `inst_error` that the case map records.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "image/asm.hpp"
#include "isa/isa.hpp"

namespace bp::inst {

// The routine's reporting tail, the label every check branches to.
inline constexpr const char* kInstError = "inst_error";

// Whether a check writes its delay slot (a nop) or leaves it to the next instruction emitted.
enum class Slot : uint8_t { nop, open };
// Which register the compare names first, as bne's rs: the one compared, or the one holding what
// it should be.
enum class Order : uint8_t { got_first, holder_first };

// The value a register should hold at its compare: a constant, or an address of the module (a
// label's or an instruction's) with a constant added.
struct Expected {
  uint32_t value = 0;
  std::string label;
  bool has_from = false;
  image::Position from;

  Expected(uint32_t v = 0) : value(v) {}  // NOLINT: a constant is the common case
  static Expected at(std::string label, uint32_t add = 0) {
    Expected e(add);
    e.label = std::move(label);
    return e;
  }
  static Expected after(image::Position instruction, uint32_t add) {
    Expected e(add);
    e.has_from = true, e.from = instruction;
    return e;
  }
};

namespace detail {
// The branch to the tail (bne rs, rt; or b for a failure jump), recorded, and its delay slot.
inline image::Asm& branch_check(image::Asm& a, image::Check c, Slot slot,
                                Order order = Order::got_first) {
  auto rs = static_cast<isa::Reg>(c.reg), rt = static_cast<isa::Reg>(c.other);
  if (order == Order::holder_first) std::swap(rs, rt);
  if (c.kind == image::CheckKind::failure_jump)
    a.b(kInstError);
  else
    a.bne(rs, rt, kInstError);
  a.check(std::move(c));
  return slot == Slot::nop ? a.nop() : a;
}
}  // namespace detail

// `got` against `holder`, which the case has loaded with `expected`: bne got, holder.
inline image::Asm& expect(image::Asm& a, isa::Reg got, isa::Reg holder, Expected expected,
                          Slot slot = Slot::nop, Order order = Order::got_first) {
  image::Check c;
  c.kind = image::CheckKind::value;
  c.reg = got, c.other = holder;
  c.expected = expected.value, c.label = std::move(expected.label);
  c.has_from = expected.has_from, c.from = expected.from;
  return detail::branch_check(a, std::move(c), slot, order);
}

// The constant load of `value` into `scratch`, then the compare of `got` with it.
inline image::Asm& expect_value(image::Asm& a, isa::Reg got, isa::Reg scratch, uint32_t value,
                                Slot slot = Slot::nop) {
  a.li(scratch, value);
  return expect(a, got, scratch, value, slot);
}

// The address of `label` into `scratch`, then the compare of `got` with it.
inline image::Asm& expect_address(image::Asm& a, isa::Reg got, isa::Reg scratch,
                                  const std::string& label, Slot slot = Slot::nop) {
  a.la(scratch, label);
  return expect(a, got, scratch, Expected::at(label), slot);
}

// `got` against `reference`, which the case computed the same way off the path under test: the
// value is the reference's at the compare.
inline image::Asm& expect_same(image::Asm& a, isa::Reg got, isa::Reg reference,
                               Slot slot = Slot::nop) {
  image::Check c;
  c.kind = image::CheckKind::reference;
  c.reg = got, c.other = reference;
  return detail::branch_check(a, std::move(c), slot);
}

// b inst_error, where a case that went the way MIPS-I goes never arrives.
inline image::Asm& failure_jump(image::Asm& a, Slot slot = Slot::nop) {
  image::Check c;
  c.kind = image::CheckKind::failure_jump;
  return detail::branch_check(a, std::move(c), slot);
}

}  // namespace bp::inst
