// Constant-load, label-address and displacement rules.
#include "image/materialise.hpp"

namespace bp::image {

using isa::Op;
using isa::Reg;

Words constant_load(Reg r, uint32_t v) {
  Words out;
  const int32_t s = static_cast<int32_t>(v);
  // addiu sign-extends, so 0xFFFFFFFF, seen as -1, takes one word.
  if (s >= -32768 && s <= 32767) {
    out.push(isa::imm(Op::addiu, r, Reg::zero, static_cast<uint16_t>(v)));
  } else if (v <= 0xFFFFu) {
    // ori zero-extends, where addiu would turn 0x8000 into 0xFFFF8000.
    out.push(isa::imm(Op::ori, r, Reg::zero, static_cast<uint16_t>(v)));
  } else if ((v & 0xFFFFu) == 0) {
    out.push(isa::lui(r, static_cast<uint16_t>(v >> 16)));
  } else {
    out.push(isa::lui(r, static_cast<uint16_t>(v >> 16)));
    out.push(isa::imm(Op::ori, r, r, static_cast<uint16_t>(v & 0xFFFFu)));
  }
  return out;
}

Words load_store(Op op, Reg rt, int32_t displacement, Reg base) {
  Words out;
  if (fits_displacement(displacement)) {
    out.push(isa::mem(op, rt, base, static_cast<int16_t>(displacement)));
    return out;
  }
  // The low half is signed: 0x18000 splits into hi 2 and lo -0x8000.
  const HiLo hl = split_hi_lo(static_cast<uint32_t>(displacement));
  // A store must keep rt, the value it writes; a load overwrites rt anyway. The lui runs before
  // base is read, so base must differ from the scratch register.
  const Reg scratch = op == Op::sw ? Reg::at : rt;
  out.push(isa::lui(scratch, hl.hi));
  out.push(isa::r3(Op::addu, scratch, scratch, base));
  out.push(isa::mem(op, rt, scratch, hl.lo));
  return out;
}

}  // namespace bp::image
