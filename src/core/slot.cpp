// Predecoding of instruction words, from the strict decoder of the instruction table.
#include "core/slot.hpp"

namespace bp::core {

Slot predecode(uint32_t word) {
  using isa::Form;
  const isa::Decoded x = isa::decode(word);
  Slot s;
  s.code = static_cast<uint8_t>(x.op);
  if (x.op == isa::Op::invalid) return s;
  s.s = x.rs, s.t = x.rt;
  switch (isa::info(x.op).form) {
    case Form::shift: s.d = x.rd, s.k = x.sa; break;
    case Form::shiftv:
    case Form::r3: s.d = x.rd; break;
    case Form::jr: break;
    case Form::jump:
      s.k = x.target;
      if (x.op == isa::Op::jal) s.d = isa::Reg::ra;
      break;
    case Form::branch: s.k = x.imm; break;
    case Form::arith:
    case Form::logic:
    case Form::lui:
    case Form::mem: s.d = x.rt, s.k = x.imm; break;
  }
  if (s.d == 0) s.d = kSink;
  return s;
}

}  // namespace bp::core
