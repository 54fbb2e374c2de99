// The exception handler, instruction by instruction.
#include "start/handler.hpp"

namespace bp::start {

using isa::Op;
using isa::Reg;

void write_handler(image::Asm& a, bool resume) {
  auto mfc0 = [&](Reg rt, unsigned reg, std::string comment = {}) {
    a.line(std::move(comment)).word(isa::cop0(Op::mfc0, rt, reg));
  };
  auto one = [&](uint32_t w, std::string comment = {}) { a.line(std::move(comment)).word(w); };
  const uint16_t record_hi = kRecord >> 16;

  a.line("exception handler").label("exception_handler");
  a.word(isa::cop0(Op::mfc0, Reg::k0, isa::cp0::kEpc));
  one(isa::kNop, "no instruction reads what mfc0 wrote right before");
  a.line("the exception the case armed $k1 for").beq(Reg::k0, kArmed, ".Lhandler_record");
  one(isa::lui(Reg::k1, record_hi), "the record");
  // Any other: outside the routines, or a second time at the same instruction, the handler cannot
  // get past it and the run ends in the exception loop; else the routine fails at its error-flag
  // check.
  a.line("an exception no case expects").la(Reg::k1, kStartEnd);
  one(isa::r3(Op::sltu, Reg::k1, Reg::k0, Reg::k1), "inside the start module: in no routine");
  a.line().bnez(Reg::k1, kExceptionLoop);
  one(isa::lui(Reg::k1, record_hi));
  if (resume) {
    // The routine fails here, past the return below (handler_fail).
    a.line("the routine fails: its result word, and on to the sequencer").b(".Lhandler_fail");
    one(isa::shift(Op::sll, Reg::k0, Reg::s0, 24));
  } else {
    a.line("the exception before").lw(Reg::k1, kRecordEpc, Reg::k1);
    a.line("the routine fails at its error-flag check").li(Reg::s2, 1);
    a.line("the same instruction again").beq(Reg::k1, Reg::k0, kExceptionLoop);
    one(isa::lui(Reg::k1, record_hi));
  }
  a.line().label(".Lhandler_record").sw(Reg::k0, kRecordEpc, Reg::k1);
  mfc0(Reg::k0, isa::cp0::kCause);
  one(isa::kNop);
  a.line().sw(Reg::k0, kRecordCause, Reg::k1);
  mfc0(Reg::k0, isa::cp0::kBadVAddr);
  one(isa::kNop);
  a.line().sw(Reg::k0, kRecordBadVAddr, Reg::k1);
  mfc0(Reg::k0, isa::cp0::kStatus, "as the exception pushed it");
  one(isa::kNop);
  a.line().sw(Reg::k0, kRecordStatus, Reg::k1);
  // Return address: (EPC + 4) in words, one more past a delay slot, back to bytes.
  mfc0(Reg::k0, isa::cp0::kEpc, "return past the faulting instruction");
  mfc0(Reg::k1, isa::cp0::kCause);
  one(isa::imm(Op::addiu, Reg::k0, Reg::k0, 4));
  a.line("Cause.BD clear").branch(Op::bgez, Reg::k1, Reg::zero, ".Lhandler_return");
  one(isa::shift(Op::srl, Reg::k0, Reg::k0, 2));
  one(isa::imm(Op::addiu, Reg::k0, Reg::k0, 1), "past the delay slot of the branch at EPC");
  a.line().label(".Lhandler_return").word(isa::shift(Op::sll, Reg::k0, Reg::k0, 2));
  a.line("the arming spent").li(kArmed, 0);
  a.line().jr(Reg::k0);
  one(isa::kRfe, "the status stack popped as the jump leaves");
  if (resume) {
    a.line().label(".Lhandler_fail").word(isa::r3(Op::or_, Reg::k0, Reg::k0, Reg::s3));
    a.line().sw(Reg::k0, 0, Reg::s1);
    a.line("the arming spent").li(kArmed, 0);
    a.line().jr(kResume);
    one(isa::kRfe, "the status stack popped as the jump leaves");
  }
}

}  // namespace bp::start
