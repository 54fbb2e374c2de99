// The fault models of the instructions beyond the default image's, and the stuck bits over their
// results, on hand-made programs: each changes what its instruction does and nothing else.
#include <gtest/gtest.h>

#include "core/core.hpp"
#include "core/fault.hpp"
#include "core_images.hpp"
#include "isa/arch.hpp"

namespace bp::test {
namespace {

using isa::mem;
using R = isa::Reg;

core::Core run_with(const core::Image& image, const std::vector<std::string>& faults) {
  core::Options o;
  auto set = core::parse_faults(faults);
  if (!set) throw std::runtime_error(set.error());
  o.faults = std::move(set.value());
  core::Core c(image, std::move(o));
  c.run();
  return c;
}

// $t0 = 0x80020000, a word of RAM that is zero.
std::vector<uint32_t> in_ram(const std::vector<uint32_t>& body) {
  return li32(R::t0, 0x80020000) + body;
}
std::vector<uint32_t> product(Op op, int16_t a, int16_t b, Op move) {
  return {li(R::t1, a), li(R::t2, b), isa::muldiv(op, R::t1, R::t2), isa::move_from(move, R::v0)};
}

// A handler that reads one coprocessor 0 register into $v0; the run then goes on to the exception
// loop.
std::vector<uint32_t> reads(unsigned reg) { return {isa::cop0(Op::mfc0, R::v0, reg)}; }

TEST(FaultMips1, EachModelChangesOnlyItsInstruction) {
  struct Case {
    std::string fault;
    std::vector<uint32_t> code, handler;
    uint32_t plain, faulty;  // $v0 after the run
  };
  const uint32_t to_v0 = isa::r3(Op::addu, R::v0, R::ra, R::zero);
  // syscall in the delay slot of a branch at word 0.
  const std::vector<uint32_t> slot_syscall = {beq_zero(4), isa::trap_code(Op::syscall, 0)};
  const auto status =
      li32(R::t1, isa::kStatusBev | 0x04) +  // IEp set, IEc clear
      std::vector<uint32_t>{isa::cop0(Op::mtc0, R::t1, isa::cp0::kStatus), isa::kRfe,
                            isa::cop0(Op::mfc0, R::v0, isa::cp0::kStatus)};
  const std::vector<Case> cases = {
      {"lb-zero-extend",
       in_ram({li(R::t1, 0x80), mem(Op::sb, R::t1, R::t0, 2), mem(Op::lb, R::v0, R::t0, 2)}),
       {},
       0xFFFFFF80,
       0x80},
      {"lh-zero-extend",
       in_ram({li(R::t1, -2), mem(Op::sh, R::t1, R::t0, 2), mem(Op::lh, R::v0, R::t0, 2)}),
       {},
       0xFFFFFFFE,
       0xFFFE},
      {"sb-wrong-lane",
       in_ram({li(R::t1, 0x12), mem(Op::sb, R::t1, R::t0, 1), mem(Op::lw, R::v0, R::t0, 0)}),
       {},
       0x00001200,
       0x00120000},
      {"mult-unsigned", product(Op::mult, -1, 2, Op::mfhi), {}, 0xFFFFFFFF, 1},
      {"div-unsigned", product(Op::div, -4, 2, Op::mflo), {}, 0xFFFFFFFE, 0x7FFFFFFE},
      {"hi-lo-swapped", product(Op::multu, 3, 5, Op::mfhi), {}, 0, 15},
      {"hi-lo-swapped", product(Op::divu, 7, 2, Op::mflo), {}, 3, 1},
      {"bltzal-no-link",
       {li(R::t1, -1), isa::branch_zero(Op::bltzal, R::t1, 1), kNop, to_v0},
       {},
       at(3),
       0},
      {"epc-slot", slot_syscall, reads(isa::cp0::kEpc), at(0), at(1)},
      {"rfe-no-pop", status, {}, isa::kStatusBev | 0x01, isa::kStatusBev | 0x04},
      // The stuck bits over the new results.
      {"stuck:lb:7:0",
       in_ram({li(R::t1, 0x80), mem(Op::sb, R::t1, R::t0, 0), mem(Op::lb, R::v0, R::t0, 0)}),
       {},
       0xFFFFFF80,
       0xFFFFFF00},
      {"stuck:lwl:31:1", in_ram({mem(Op::lwl, R::v0, R::t0, 3)}), {}, 0, 0x80000000},
      {"stuck:mult:32:1", product(Op::mult, 1, 1, Op::mfhi), {}, 0, 1},  // HI's bit 0
      {"stuck:mult:0:0", product(Op::mult, 1, 1, Op::mflo), {}, 1, 0},
      {"stuck:divu:63:1", product(Op::divu, 7, 2, Op::mfhi), {}, 1, 0x80000001},
      {"stuck:mfhi:4:1", product(Op::multu, 0, 0, Op::mfhi), {}, 0, 0x10},
      {"stuck:mtlo:0:1",
       {li(R::t1, 2), isa::move_to(Op::mtlo, R::t1), isa::move_from(Op::mflo, R::v0)},
       {},
       2,
       3},
      {"stuck:bgezal:3:0",
       {isa::branch_zero(Op::bgezal, R::zero, 1), kNop, to_v0},
       {},
       at(2),
       at(0)},
      {"stuck:jalr:3:1",
       li32(R::t1, at(4)) + std::vector<uint32_t>{isa::jalr(R::ra, R::t1), kNop, to_v0},
       {},
       at(4),
       at(4) | 8},
      {"stuck:mfc0:0:1", {isa::cop0(Op::mfc0, R::v0, isa::cp0::kPrid)}, {}, 0x230, 0x231},
      {"load-delay-slot",
       in_ram({li(R::t1, 0x7F), mem(Op::sb, R::t1, R::t0, 0), li(R::v0, 1),
               mem(Op::lbu, R::v0, R::t0, 0), isa::r3(Op::addu, R::v0, R::v0, R::zero)}),
       {},
       0x7F,
       1},
  };
  for (const Case& c : cases) {
    const core::Image image = with_handler(c.code, c.handler);
    EXPECT_EQ(run_with(image, {}).reg(R::v0), c.plain) << c.fault;
    EXPECT_EQ(run_with(image, {c.fault}).reg(R::v0), c.faulty) << c.fault;
  }
}

// lwr then lwl of one register, back to back: a core with a load delay slot merges the second
// with the first's bytes still on their way, as an R3000 does.
TEST(FaultMips1, LoadDelaySlotKeepsTheUnalignedPair) {
  const auto code = in_ram(
      li32(R::t1, 0x44332211) +
      std::vector<uint32_t>{mem(Op::sw, R::t1, R::t0, 0), mem(Op::sw, R::t1, R::t0, 4),
                            mem(Op::lwr, R::v0, R::t0, 1), mem(Op::lwl, R::v0, R::t0, 4), kNop});
  const core::Image image = with_handler(code, {});
  EXPECT_EQ(run_with(image, {}).reg(R::v0), 0x11443322u);
  EXPECT_EQ(run_with(image, {"load-delay-slot"}).reg(R::v0), 0x11443322u);
}

}  // namespace
}  // namespace bp::test
