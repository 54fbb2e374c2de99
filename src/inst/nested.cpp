// Routine 86: a nested exception. With Status.BEV clear a syscall goes to the general vector in
// RAM, where the case has written a handler: it keeps EPC and Cause, sets BEV and raises a break,
// which the boot handler takes with the KU/IE stack pushed a second time and returns from with
// one pop; the RAM handler returns with the other. The case then compares both exceptions' EPC and
// Cause, Status as the second push left it, and Status after the two pops.
#include "inst/case_flow.hpp"
#include "inst/catalogue.hpp"
#include "inst/directed.hpp"
#include "isa/arch.hpp"
#include "isa/semantics.hpp"
#include "vectors/rng.hpp"
#include "vectors/trap_set.hpp"

namespace bp::inst {

using isa::Op;
using isa::Reg;

namespace {

constexpr uint32_t kRamVector = 0x80000080;  // the general exception vector while BEV is clear

// The handler at the RAM vector, word by word; the break is at kRamVector + 4 * kBreakAt.
constexpr std::size_t kBreakAt = 8;
std::vector<uint32_t> ram_handler() {
  const uint32_t nested = kRamVector + 4 * kBreakAt;
  return {
      isa::cop0(Op::mfc0, Reg::t8, isa::cp0::kEpc),  // the first exception's EPC and Cause
      isa::cop0(Op::mfc0, Reg::t9, isa::cp0::kCause),
      isa::cop0(Op::mfc0, Reg::k0, isa::cp0::kStatus),
      isa::lui(Reg::k1, isa::kStatusBev >> 16),
      isa::r3(Op::or_, Reg::k0, Reg::k0, Reg::k1),
      isa::cop0(Op::mtc0, Reg::k0, isa::cp0::kStatus),  // BEV: the break goes to the boot handler
      isa::lui(Reg::k1, static_cast<uint16_t>(nested >> 16)),  // armed for the break
      isa::imm(Op::ori, Reg::k1, Reg::k1, static_cast<uint16_t>(nested)),
      isa::trap_code(Op::break_, 0x86),  // kBreakAt
      isa::imm(Op::addiu, Reg::k0, Reg::t8, 4),
      isa::jr(Reg::k0),
      isa::kRfe,
  };
}

}  // namespace

void write_nested_cases(image::Asm& a, const Context& ctx) {
  vectors::Rng rng = vectors::stream(ctx.build.seed, ctx.routine.number);
  const std::vector<uint32_t> handler = ram_handler();
  const std::size_t all[] = {4};
  for (std::size_t i : vectors::kept_cases(all, ctx.build.cases)) {
    const int k = static_cast<int>(i + 1);
    const std::string epc = case_label(k, "epc");
    // BEV clear and a stack with KUc clear, which both pops bring back.
    const uint32_t before = rng.below(64) & ~2u;
    const uint32_t first = isa::status_push(before);
    const uint32_t second = isa::status_push(first | isa::kStatusBev);
    const uint32_t after = isa::status_pop(isa::status_pop(second));
    a.case_line().li(Reg::t0, kRamVector);
    for (std::size_t w = 0; w < handler.size(); ++w)
      a.li(Reg::t1, handler[w]).sw(Reg::t1, static_cast<int32_t>(4 * w), Reg::t0);
    a.li(Reg::t2, before).word(isa::cop0(Op::mtc0, Reg::t2, isa::cp0::kStatus)).nop().nop();
    a.label(epc).word(isa::trap_code(Op::syscall, 0x86));
    expect(a, start::kArmed, Reg::zero, 0);  // the boot handler took the break
    a.word(isa::cop0(Op::mfc0, Reg::t3, isa::cp0::kStatus));
    // Status back to BEV before any compare can fail, so that no later exception goes to RAM.
    plain_status(a);
    expect_address(a, Reg::t8, Reg::s5, epc);
    expect(a, Reg::t9, isa::cause_code(vectors::exc_code(Op::syscall)));
    read_record(a, Reg::t5, Reg::t6);
    expect(a, Reg::t5, isa::cause_code(vectors::exc_code(Op::break_)));
    expect(a, Reg::t6, kRamVector + 4 * kBreakAt);
    a.word(isa::mem(Op::lw, Reg::t7, Reg::t4, start::kRecordStatus));
    expect(a, Reg::t7, second);
    expect(a, Reg::t3, after);
  }
}

}  // namespace bp::inst
