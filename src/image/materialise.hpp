// The fixed rules by which the image places a 32-bit constant, a label's address or an
// out-of-range load/store displacement: the same words wherever a module needs them.
#pragma once

#include <cstdint>
#include <vector>

#include "isa/isa.hpp"

namespace bp::image {

// Up to three words that a rule expands to.
struct Words {
  uint8_t n = 0;
  uint32_t w[3] = {0, 0, 0};
  void push(uint32_t word) { w[n++] = word; }
  std::vector<uint32_t> vec() const { return {w, w + n}; }
};

// Constant load of V into R: addiu from $zero for -32768..32767, ori from $zero for
// 0x8000..0xFFFF, a lone lui when the low half is zero, else lui then ori.
Words constant_load(isa::Reg r, uint32_t v);

// Upper and lower half of an address loaded by lui + addiu: (hi << 16) + sext(lo) == address.
struct HiLo {
  uint16_t hi;
  int16_t lo;
};
constexpr HiLo split_hi_lo(uint32_t a) {
  return {static_cast<uint16_t>(((a + 0x8000u) >> 16) & 0xFFFFu),
          static_cast<int16_t>(a & 0xFFFFu)};
}

// Whether a load/store displacement fits the signed 16-bit field.
constexpr bool fits_displacement(int64_t d) { return d >= -32768 && d <= 32767; }

// A word load or store with displacement D from base. In range: the single instruction.
// Otherwise the expansion: a store goes through $at (lui $at,hi; addu $at,$at,base; sw rt,lo($at)),
// a load through its own destination (lui rt,hi; addu rt,rt,base; lw rt,lo(rt)).
Words load_store(isa::Op op, isa::Reg rt, int32_t displacement, isa::Reg base);

}  // namespace bp::image
