// Routine 1: lui, checked against itself. Twelve groups of 16 cases; case k of a group with base
// X compares (X << 16) + (k << 16), built with addu from a running offset, with (X + k) << 16.
#include "inst/routines.hpp"
#include "isa/isa.hpp"

namespace bp::inst {

using isa::Op;
using isa::Reg;

namespace {
constexpr uint16_t kGroupBases[12] = {0x0000, 0x1010, 0x2020, 0x3030, 0x4040, 0x5040,
                                      0x6050, 0x8060, 0xA070, 0xC080, 0xE090, 0xF0A0};
}

void write_lui_cases(image::Asm& a, const Context&) {
  a.line().word(isa::lui(Reg::t2, 1));  // the step: one unit of the upper half
  for (uint16_t x : kGroupBases) {
    a.line().li(Reg::t1, 0);  // running offset back to 0 at every group start
    for (uint16_t k = 0; k < 16; ++k) {
      a.line();
      a.word(isa::lui(Reg::a0, x));      // under test (explicit lui, also for immediate 0)
      a.word(isa::lui(Reg::t0, x + k));  // reference
      a.word(isa::r3(Op::addu, Reg::a0, Reg::a0, Reg::t1));
      a.word(isa::r3(Op::addu, Reg::t1, Reg::t1, Reg::t2));
      a.bne(Reg::t0, Reg::a0, "inst_error");
      a.nop();
    }
  }
}

}  // namespace bp::inst
