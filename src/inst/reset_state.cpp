// Routine 82: Status as the core came out of reset, which the reset jump's delay slot read into
// the reset record before any instruction wrote it: BEV set, KUc and IEc clear, the bits an R3000
// defines at reset; the others it leaves as they were.
#include "inst/directed.hpp"
#include "isa/arch.hpp"

namespace bp::inst {

using isa::Op;
using isa::Reg;

void write_reset_state_cases(image::Asm& a, const Context&) {
  a.case_line().word(isa::lui(Reg::t4, start::kRecord >> 16));
  a.word(isa::mem(Op::lw, Reg::t5, Reg::t4, start::kRecordReset));
  a.li(Reg::t6, isa::kStatusBev | isa::kStatusKuc | isa::kStatusIec)
      .word(isa::r3(Op::and_, Reg::t5, Reg::t5, Reg::t6));
  expect(a, Reg::t5, isa::kStatusBev);
}

}  // namespace bp::inst
