// Test routine frame.
#include "inst/frame.hpp"

#include "inst/catalogue.hpp"
#include "inst/fail.hpp"
#include "isa/isa.hpp"

namespace bp::inst {

using isa::Op;
using isa::Reg;

namespace {
// Lines of a routine: its frame and cases, some 310 in most of them.
constexpr std::size_t kRoutineLines = 320;
}  // namespace

image::Module routine_module(const Context& ctx) {
  const Routine& r = ctx.routine;
  image::Module m;
  m.name = r.module();
  m.routine = r.symbol();
  m.number = r.number;
  if (r.op != Op::invalid) m.under_test = std::string(isa::info(r.op).mnemonic);
  m.title = r.title();
  return frame_module(std::move(m), r.frame, ctx.build, [&](image::Asm& a) {
    // A null writer still yields a complete frame, with no cases in it.
    if (r.writer) r.writer(a, ctx);
  });
}

// Cases must leave $s0, $s1, $s3 and $ra intact for the tail; where the flag check comes last, $s2
// must also still be zero.
image::Module frame_module(image::Module m, FrameVariant v, const object::BuildOptions& build,
                           const std::function<void(image::Asm&)>& cases) {
  m.symbols = {{m.routine, true, true}, {kInstError}};
  m.lines.reserve(kRoutineLines);
  image::Asm a(m, image::load_timing(build.load_delay));

  a.line().word(isa::imm(Op::addiu, Reg::s0, Reg::s0, 1));
  if (v == FrameVariant::lui_clear)
    a.line().word(isa::lui(Reg::s2, 0));
  else
    a.line().li(Reg::s2, 0);

  if (v == FrameVariant::check_first) {
    a.line("the error-flag check comes first; its delay slot opens the first case");
    expect(a.line(), Reg::s2, Reg::zero, 0, Slot::open);
    cases(a);
    a.close_case();
    a.line().nop();
  } else {
    cases(a);
    a.close_case();
    expect(a.line(), Reg::s2, Reg::zero, 0, Slot::open);
    // Fills the branch's delay slot; otherwise the $s3 increment would sit there and count a pass
    // even when the check fails.
    a.line().nop();
  }
  // A failed check branches past this increment, so the routine reports its number with the count
  // unchanged.
  a.line().word(isa::imm(Op::addiu, Reg::s3, Reg::s3, 1));

  // Reporting tail: result word = test number << 24 | pass count.
  a.line().label(kInstError).word(isa::shift(Op::sll, Reg::t1, Reg::s0, 24));
  // With $s0 = 5 and $s3 = 4 the word is 0x05000004; the count must stay below 1 << 24 or it runs
  // into the number.
  a.line().word(isa::r3(Op::or_, Reg::t0, Reg::t1, Reg::s3));
  a.line().sw(Reg::t0, 0, Reg::s1);
  a.line().jr(Reg::ra);
  a.line().nop();
  return m;
}

}  // namespace bp::inst
