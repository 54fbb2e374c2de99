// The reference core on hand-made programs: delay slots, load timing, exceptions, bus errors,
// $zero and the register file after reset.
#include <gtest/gtest.h>

#include "core/core.hpp"
#include "core_images.hpp"
#include "isa/arch.hpp"

namespace bp::test {
namespace {

using isa::imm;
using isa::jr;
using isa::lui;
using isa::mem;
using isa::r3;
using R = isa::Reg;

// Keeps the stopped core beside the outcome, so a test can still read registers, CP0, memory and
// the board log after the run. The member order matters, because the tests unpack it as `auto
// [core, out]`.
struct Ran {
  core::Core core;
  core::Outcome out;
};
// Builds a boot image from the words, with optional further segments, and runs it to whatever end
// it meets.
Ran run(const std::vector<uint32_t>& code, core::Options o = {},
        const std::vector<ExtraSegment>& extra = {}) {
  core::Core c(make_image(code, extra), std::move(o));
  const core::Outcome out = c.run();
  // The outcome was taken before this move, so the run happens on the local core and the caller
  // gets that core in its final state.
  return {std::move(c), out};
}

TEST(CoreExec, DelaySlotAlwaysExecutes) {
  struct Case {
    const char* what;
    std::vector<uint32_t> code;
    uint32_t t1, t2, t3;
  };
  // Each marker sets its own register to 1, so the three values show which instructions ran. With
  // beq_zero(2) at word 0 the target counts from the slot, 1 + 2 = word 3: mark1 runs in the slot,
  // mark2 is skipped and mark3 runs, giving 1, 0, 1.
  const uint32_t mark1 = li(R::t1, 1), mark2 = li(R::t2, 1), mark3 = li(R::t3, 1);
  // The jr row builds 0xBFC00014, word 5, which is mark3. In the last row t1 is 1 at the compare,
  // so the branch falls through and mark2 runs; comparing after the slot had cleared t1 would skip
  // mark2 and leave t2 at 0.
  const std::vector<Case> cases = {
      {"beq taken", {beq_zero(2), mark1, mark2, mark3}, 1, 0, 1},
      {"bne not taken", {isa::branch(Op::bne, R::zero, R::zero, 2), mark1, mark2, mark3}, 1, 1, 1},
      {"j", {isa::jump(Op::j, at(3)), mark1, mark2, mark3}, 1, 0, 1},
      {"jal", {isa::jump(Op::jal, at(3)), mark1, mark2, mark3}, 1, 0, 1},
      {"jr",
       {lui(R::t0, 0xBFC0), imm(Op::ori, R::t0, R::t0, 0x14), jr(R::t0), mark1, mark2, mark3},
       1,
       0,
       1},
      // The branch compares before its delay slot overwrites the operand.
      {"operand written in delay slot",
       {li(R::t1, 1), isa::branch(Op::beq, R::t1, R::zero, 2), li(R::t1, 0), mark2, mark3},
       0,
       1,
       1},
  };
  for (const Case& c : cases) {
    auto [core, out] = run(c.code);
    EXPECT_EQ(out.end, core::End::idle) << c.what;
    EXPECT_EQ(core.reg(R::t1), c.t1) << c.what;
    EXPECT_EQ(core.reg(R::t2), c.t2) << c.what;
    EXPECT_EQ(core.reg(R::t3), c.t3) << c.what;
  }
  // Index 3 is the jal row, so a row inserted before it would make this check run another program.
  EXPECT_EQ(run(cases[3].code).core.reg(R::ra), at(2));  // jal links past its delay slot
}

TEST(CoreExec, StepFollowsPcThroughATakenBranch) {
  core::Core c(make_image({beq_zero(2), li(R::t1, 1), li(R::t2, 1), li(R::t3, 1)}));
  // Pairs of pc and delay-slot flag as they stand before each step. The taken branch shows only
  // after its slot: at(1) comes first with the flag set, then at(3), and at(2) never appears.
  const std::vector<std::pair<uint32_t, bool>> seen_before_step = {
      {at(0), false}, {at(1), true}, {at(3), false}, {at(4), false}};
  for (const auto& [pc, delay] : seen_before_step) {
    EXPECT_EQ(c.pc(), pc);
    EXPECT_EQ(c.in_delay_slot(), delay);
    // An empty result means the run can go on; a step that meets an end returns that end instead.
    EXPECT_EQ(c.step(), std::nullopt);
  }
  EXPECT_EQ(c.retired(), 4u);
  // 59 more nops up to the idle loop, which ends the run without executing.
  for (int i = 0; i < 59; ++i) ASSERT_EQ(c.step(), std::nullopt);
  // The four steps left pc at at(5), and 59 words further is at(64), the idle address.
  EXPECT_EQ(c.pc(), kIdle);
  // Stepping at the idle loop reports the end without moving pc or counting an instruction, so
  // retired stays at 4 + 59 = 63.
  EXPECT_EQ(c.step(), core::End::idle);
  EXPECT_EQ(c.pc(), kIdle);
  EXPECT_EQ(c.retired(), 63u);
}

// The addu directly behind the first lw must see the loaded value. A core with a load delay slot
// would hand it the old t2, which is 0 after reset, and t3 would miss 0x1234.
TEST(CoreExec, LoadedWordReachesTheNextInstruction) {
  auto [core, out] = run({
      lui(R::t0, 0x8002),
      li(R::t1, 0x1234),
      mem(Op::sw, R::t1, R::t0, 0),
      mem(Op::lw, R::t2, R::t0, 0),
      r3(Op::addu, R::t3, R::t2, R::zero),
      mem(Op::lw, R::t4, R::t0, 4),  // RAM is zero after reset
      lui(R::t6, 0xA002),            // the same word through kseg1
      mem(Op::lw, R::t5, R::t6, 0),
  });
  EXPECT_EQ(out.end, core::End::idle);
  EXPECT_EQ(core.reg(R::t3), 0x1234u);
  EXPECT_EQ(core.reg(R::t4), 0u);
  EXPECT_EQ(core.reg(R::t5), 0x1234u);
  EXPECT_EQ(core.peek(0x80020000), 0x1234u);
}

// Operand A is hi and lo joined in t0, operand B is 1 in t1 or the immediate, and t2 starts at
// 0x77 so that an unwanted write shows. The rows sit on both sides of the signed limits:
// 0x7FFFFFFE + 1 still fits, 0x7FFFFFFF + 1 does not.
TEST(CoreExec, OverflowTrapsWithoutWritingTheDestination) {
  struct Case {
    const char* what;
    uint16_t hi, lo;  // operand A
    uint32_t instruction;
    bool traps;
  };
  const std::vector<Case> cases = {
      {"add max+1", 0x7FFF, 0xFFFF, r3(Op::add, R::t2, R::t0, R::t1), true},
      {"add max-1+1", 0x7FFF, 0xFFFE, r3(Op::add, R::t2, R::t0, R::t1), false},
      {"sub min-1", 0x8000, 0x0000, r3(Op::sub, R::t2, R::t0, R::t1), true},
      {"sub min+1-1", 0x8000, 0x0001, r3(Op::sub, R::t2, R::t0, R::t1), false},
      {"addi max+1", 0x7FFF, 0xFFFF, imm(Op::addi, R::t2, R::t0, 1), true},
      {"addi min-1", 0x8000, 0x0000, imm(Op::addi, R::t2, R::t0, 0xFFFF), true},
      {"addu max+1 wraps", 0x7FFF, 0xFFFF, r3(Op::addu, R::t2, R::t0, R::t1), false},
  };
  for (const Case& c : cases) {
    // Four set-up words come first, so the tested instruction is word 4, and the epc checks below
    // rely on that.
    auto [core, out] = run({lui(R::t0, c.hi), imm(Op::ori, R::t0, R::t0, c.lo), li(R::t1, 1),
                            li(R::t2, 0x77), c.instruction});
    if (!c.traps) {
      EXPECT_EQ(out.end, core::End::idle) << c.what;
      // None of the results that fit equals 0x77, so a changed t2 proves the destination was
      // written.
      EXPECT_NE(core.reg(R::t2), 0x77u) << c.what;
      continue;
    }
    EXPECT_EQ(out.end, core::End::exception_loop) << c.what;
    EXPECT_EQ(core.reg(R::t2), 0x77u) << c.what;
    ASSERT_TRUE(out.exception) << c.what;
    EXPECT_EQ(out.exception->code, core::ExcCode::overflow);
    EXPECT_EQ(out.exception->epc, at(4));
    EXPECT_FALSE(out.exception->delay_slot);
    // The exception code sits from bit 2 of Cause, so overflow, 12, reads as 0x30. Comparing the
    // whole register also shows that bit 31, the delay-slot flag, is clear.
    EXPECT_EQ(core.cp0().cause, 12u << 2);
    EXPECT_EQ(core.cp0().epc, at(4));
    EXPECT_NE(core.cp0().status & isa::kStatusBev, 0u);
    // Four instructions, then the nops from the general vector to the exception loop.
    EXPECT_EQ(out.instructions, 4u + (kExcLoop - kVector) / 4) << c.what;
  }
}

// The add at word 4 sits in the slot of the branch at word 3. EPC must name the branch, since
// resuming at the slot alone would lose the jump; the outcome's pc still names the add itself, and
// bit 31 of Cause tells the two cases apart.
TEST(CoreExec, OverflowInADelaySlotPointsAtTheBranch) {
  auto [core, out] = run({lui(R::t0, 0x7FFF), imm(Op::ori, R::t0, R::t0, 0xFFFF), li(R::t1, 1),
                          beq_zero(5), r3(Op::add, R::t2, R::t0, R::t1)});
  ASSERT_TRUE(out.exception);
  EXPECT_EQ(out.exception->pc, at(4));
  EXPECT_EQ(out.exception->epc, at(3));
  EXPECT_TRUE(out.exception->delay_slot);
  EXPECT_EQ(core.cp0().cause, 1u << 31 | 12u << 2);
  EXPECT_EQ(core.reg(R::t2), 0u);
}

TEST(CoreExec, AddressErrors) {
  struct Case {
    const char* what;
    std::vector<uint32_t> code;
    core::ExcCode code_expected;
    uint32_t epc, bad;
  };
  // In the fetch row the jr and its slot complete first, and the fault belongs to the target
  // 0xBFC00022, so epc and the bad address are both that misaligned value rather than the address
  // of the jr.
  const std::vector<Case> cases = {
      {"lw",
       {lui(R::t0, 0x8002), mem(Op::lw, R::t1, R::t0, 2)},
       core::ExcCode::address_load,
       at(1),
       0x80020002},
      {"sw",
       {lui(R::t0, 0x8002), mem(Op::sw, R::t1, R::t0, 1)},
       core::ExcCode::address_store,
       at(1),
       0x80020001},
      // Alignment is checked before the address is decoded.
      {"lw of a board register",
       {li(R::t0, -0xFFE), mem(Op::lw, R::t1, R::t0, 0)},
       core::ExcCode::address_load,
       at(1),
       0xFFFFF002},
      {"fetch",
       {lui(R::t0, 0xBFC0), imm(Op::ori, R::t0, R::t0, 0x22), jr(R::t0), kNop},
       core::ExcCode::address_load,
       at(8) + 2,
       at(8) + 2},
  };
  for (const Case& c : cases) {
    auto [core, out] = run(c.code);
    EXPECT_EQ(out.end, core::End::exception_loop) << c.what;
    ASSERT_TRUE(out.exception) << c.what;
    EXPECT_EQ(out.exception->code, c.code_expected) << c.what;
    EXPECT_EQ(out.exception->epc, c.epc) << c.what;
    EXPECT_EQ(out.exception->bad_address, c.bad) << c.what;
    EXPECT_EQ(core.cp0().bad_vaddr, c.bad) << c.what;
    // A misaligned access must fault before it reaches the board, so the log stays empty even for
    // the row that aims at a board register.
    EXPECT_TRUE(core.board().empty()) << c.what;
  }
}

TEST(CoreExec, ReservedInstructions) {
  // An unused opcode, an unused function, a shift with rs set, a TLB instruction.
  for (uint32_t word : {0xFFFFFFFFu, 0x00000001u, 0x00200000u, 0x42000002u}) {
    // The word under test is at word 1, which gives the expected epc; the li before it completes
    // normally.
    auto [core, out] = run({li(R::t0, 5), word});
    EXPECT_EQ(out.end, core::End::exception_loop) << std::hex << word;
    ASSERT_TRUE(out.exception);
    EXPECT_EQ(out.exception->code, core::ExcCode::reserved_instruction);
    EXPECT_EQ(out.exception->epc, at(1));
    EXPECT_EQ(core.cp0().cause, 10u << 2);
  }
}

// Tries to change $zero by an initial value, an immediate, a register result, a load and set_reg.
// The switch reads 1 by default, so a load that took effect would show, and t2 checks that
// instructions also read 0 during the run.
TEST(CoreExec, ZeroRegisterStaysZero) {
  core::Options o;
  o.initial_regs[0] = 9;
  auto [core, out] =
      run({li(R::zero, 5), li(R::t0, 3), r3(Op::addu, R::zero, R::t0, R::t0), li(R::t1, -12),
           mem(Op::lw, R::zero, R::t1, 0), r3(Op::addu, R::t2, R::zero, R::zero)},
          o);
  EXPECT_EQ(core.reg(0), 0u);
  EXPECT_EQ(core.reg(R::t2), 0u);
  EXPECT_EQ(core.board().size(), 1u);  // the load still reads the switch
  core.set_reg(0, 7);
  EXPECT_EQ(core.reg(0), 0u);
}

// The program overwrites a word that came from the image, so reset must restore segment contents
// as well as clear registers, pc and the retired count. Clearing RAM alone would leave 0 here
// instead of 0x11111111.
TEST(CoreExec, InitialRegistersAndReset) {
  core::Options o;
  o.initial_regs[R::s2] = 0xDEADBEEF;
  core::Core c(make_image({li(R::t0, 1), lui(R::t1, 0x8000),
                           mem(Op::sw, R::t0, R::t1, 0x1000)},  // over the RAM segment
                          {{0x80001000, 0x80001000, {0x11111111}}}),
               o);
  EXPECT_EQ(c.reg(R::s2), 0xDEADBEEFu);
  EXPECT_EQ(c.peek(0x80001000), 0x11111111u);
  c.run();
  EXPECT_EQ(c.peek(0x80001000), 1u);
  c.reset();
  EXPECT_EQ(c.peek(0x80001000), 0x11111111u);
  EXPECT_EQ(c.pc(), 0xBFC00000u);
  EXPECT_EQ(c.retired(), 0u);
  EXPECT_EQ(c.reg(R::t0), 0u);
}

TEST(CoreExec, RunsCodeInRamAndReadsDataAtItsLoadAddress) {
  // Calls into RAM by hand: t1 holds 0x80001000 and ra holds 0xBFC00020. The nops after the jr
  // fill its slot and pad words 6 and 7, so the return lands on word 8, offset 0x20.
  const std::vector<uint32_t> boot = {lui(R::t1, 0x8000),
                                      imm(Op::ori, R::t1, R::t1, 0x1000),
                                      lui(R::ra, 0xBFC0),
                                      imm(Op::ori, R::ra, R::ra, 0x20),
                                      jr(R::t1),
                                      kNop,
                                      kNop,
                                      kNop,
                                      /* 0x20 */ lui(R::t3, 0xBFC0),
                                      mem(Op::lw, R::t4, R::t3, 0x200),
                                      lui(R::t5, 0x8000),
                                      mem(Op::lw, R::t6, R::t5, 0)};
  auto [core, out] =
      run(boot, {},
          {{0x80001000, 0x80001000, {li(R::t0, 7), jr(R::ra), kNop}},
           {0x80000000, 0xBFC00200, {0xCAFEF00D}}});  // stored behind the code, never copied
  EXPECT_EQ(out.end, core::End::idle);
  EXPECT_EQ(core.reg(R::t0), 7u);
  EXPECT_EQ(core.reg(R::t4), 0xCAFEF00Du);
  // The data segment is placed at its load address only, so its run address in RAM still reads 0
  // until a program copies it there.
  EXPECT_EQ(core.reg(R::t6), 0u);
}

TEST(CoreExec, BusErrorsEndTheRun) {
  struct Case {
    const char* what;
    std::vector<uint32_t> code;
    core::BusCycle cycle;
    uint32_t address, pc;
  };
  // For loads and stores, pc is the instruction at word 1. For fetches the jump has already
  // completed, so pc equals the address that failed. 0x80100000 is the first address past the 1
  // MiB of RAM.
  const std::vector<Case> cases = {
      {"load from mapped space",
       {li(R::t0, 0x1000), mem(Op::lw, R::t1, R::t0, 0)},
       core::BusCycle::load,
       0x00001000,
       at(1)},
      {"load past RAM",
       {lui(R::t0, 0x8010), mem(Op::lw, R::t1, R::t0, 0)},
       core::BusCycle::load,
       0x80100000,
       at(1)},
      {"store to boot memory",
       {lui(R::t0, 0xBFC0), mem(Op::sw, R::zero, R::t0, 0x40)},
       core::BusCycle::store,
       0xBFC00040,
       at(1)},
      {"load of a written register",
       {li(R::t0, -0xFFC), mem(Op::lw, R::t1, R::t0, 0)},
       core::BusCycle::load,
       0xFFFFF004,
       at(1)},
      {"store to the switch",
       {li(R::t0, -12), mem(Op::sw, R::zero, R::t0, 0)},
       core::BusCycle::store,
       0xFFFFFFF4,
       at(1)},
      {"store to an unused board word",
       {li(R::t0, -0xFF4), mem(Op::sw, R::zero, R::t0, 0)},
       core::BusCycle::store,
       0xFFFFF00C,
       at(1)},
      {"fetch past RAM",
       {lui(R::t0, 0x8010), jr(R::t0), kNop},
       core::BusCycle::fetch,
       0x80100000,
       0x80100000},
      {"fetch from the board",
       {li(R::t0, -16), jr(R::t0), kNop},
       core::BusCycle::fetch,
       0xFFFFFFF0,
       0xFFFFFFF0},
  };
  for (const Case& c : cases) {
    auto [core, out] = run(c.code);
    EXPECT_EQ(out.end, core::End::bus_error) << c.what;
    ASSERT_TRUE(out.bus_error) << c.what;
    EXPECT_EQ(out.bus_error->cycle, c.cycle) << c.what;
    EXPECT_EQ(out.bus_error->address, c.address) << c.what;
    EXPECT_EQ(out.bus_error->pc, c.pc) << c.what;
    // A refused access is not logged, even when its address is a real board register used in the
    // wrong direction.
    EXPECT_TRUE(core.board().empty()) << c.what;
    // The core stays stopped.
    const uint64_t n = core.retired();
    // A bus error is final until a reset: both run and step report it again, and neither retires
    // another instruction.
    EXPECT_EQ(core.run().end, core::End::bus_error);
    EXPECT_EQ(core.step(), core::End::bus_error);
    EXPECT_EQ(core.retired(), n);
  }
}

}  // namespace
}  // namespace bp::test
