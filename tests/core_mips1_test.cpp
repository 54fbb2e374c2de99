// The reference core on the instructions beyond the default image's: loads and stores of every
// width, the multiply unit, the sign branches and jalr, and coprocessor 0 with the exceptions an
// R3000 takes, on hand-made programs.
#include <gtest/gtest.h>

#include "core/core.hpp"
#include "core_images.hpp"
#include "isa/arch.hpp"

namespace bp::test {
namespace {

using isa::imm;
using isa::lui;
using isa::mem;
using R = isa::Reg;

core::Image program(const std::vector<uint32_t>& code, const std::vector<uint32_t>& handler = {},
                    const std::vector<ExtraSegment>& extra = {}) {
  return with_handler(code, handler, extra);
}

struct Ran {
  core::Core core;
  core::Outcome out;
};
Ran run(const core::Image& image, core::Options o = {}) {
  core::Core c(image, std::move(o));
  const core::Outcome out = c.run();
  return {std::move(c), out};
}

// The word 0x80FF7F01 at 0x80020000 read at every width and lane; lwl and lwr keep the bytes of
// the register they do not load. A slot that loaded the wrong lane or extension shows here even
// where the semantics are right.
TEST(CoreMips1, LoadsOfEveryWidthAndLane) {
  const auto code = li32(R::t0, 0x80020000) + li32(R::t1, 0x80FF7F01) + li32(R::s0, 0xAABBCCDD) +
                    li32(R::s1, 0xAABBCCDD) +
                    std::vector<uint32_t>{
                        mem(Op::sw, R::t1, R::t0, 0),
                        mem(Op::lb, R::a0, R::t0, 3),
                        mem(Op::lbu, R::a1, R::t0, 3),
                        mem(Op::lh, R::a2, R::t0, 2),
                        mem(Op::lhu, R::a3, R::t0, 2),
                        mem(Op::lb, R::t2, R::t0, 1),
                        mem(Op::lwl, R::s0, R::t0, 1),
                        mem(Op::lwr, R::s1, R::t0, 2),
                        lui(R::t3, 0xBFC0),
                        mem(Op::lbu, R::t4, R::t3, 3),  // a byte of the reset jump in boot memory
                    };
  auto [core, out] = run(program(code));
  ASSERT_EQ(out.end, core::End::idle);
  EXPECT_EQ(core.reg(R::a0), 0xFFFFFF80u);
  EXPECT_EQ(core.reg(R::a1), 0x80u);
  EXPECT_EQ(core.reg(R::a2), 0xFFFF80FFu);
  EXPECT_EQ(core.reg(R::a3), 0x80FFu);
  EXPECT_EQ(core.reg(R::t2), 0x7Fu);
  EXPECT_EQ(core.reg(R::s0), 0x7F01CCDDu);
  EXPECT_EQ(core.reg(R::s1), 0xAABB80FFu);
  EXPECT_EQ(core.reg(R::t4), code[0] >> 24);
}

TEST(CoreMips1, StoresWriteOnlyTheirLanes) {
  const auto code = li32(R::t0, 0x80020000) + li32(R::t1, 0x44332211) + li32(R::t2, 0xAABBCCDD) +
                    std::vector<uint32_t>{
                        mem(Op::sw, R::t1, R::t0, 0),
                        mem(Op::sb, R::t2, R::t0, 2),
                        mem(Op::sw, R::t1, R::t0, 4),
                        mem(Op::sh, R::t2, R::t0, 6),
                        mem(Op::sw, R::t1, R::t0, 8),
                        mem(Op::swl, R::t2, R::t0, 9),
                        mem(Op::sw, R::t1, R::t0, 12),
                        mem(Op::swr, R::t2, R::t0, 13),
                        // The usual unaligned pair writes a whole word across two.
                        mem(Op::swr, R::t2, R::t0, 17),
                        mem(Op::swl, R::t2, R::t0, 20),
                    };
  auto [core, out] = run(program(code));
  ASSERT_EQ(out.end, core::End::idle);
  EXPECT_EQ(core.peek(0x80020000), 0x44DD2211u);
  EXPECT_EQ(core.peek(0x80020004), 0xCCDD2211u);
  EXPECT_EQ(core.peek(0x80020008), 0x4433AABBu);
  EXPECT_EQ(core.peek(0x8002000C), 0xBBCCDD11u);
  EXPECT_EQ(core.peek(0x80020010), 0xBBCCDD00u);
  EXPECT_EQ(core.peek(0x80020014), 0x000000AAu);
}

TEST(CoreMips1, MisalignedHalvesAndNarrowBoardAccessFault) {
  struct Case {
    const char* what;
    uint32_t instruction;
    core::ExcCode code;
  };
  const Case cases[] = {
      {"lh", mem(Op::lh, R::t1, R::t0, 1), core::ExcCode::address_load},
      {"lhu", mem(Op::lhu, R::t1, R::t0, 3), core::ExcCode::address_load},
      {"sh", mem(Op::sh, R::t1, R::t0, 1), core::ExcCode::address_store},
  };
  for (const Case& c : cases) {
    auto [core, out] = run(program(li32(R::t0, 0x80020000) + std::vector<uint32_t>{c.instruction}));
    EXPECT_EQ(out.end, core::End::exception_loop) << c.what;
    ASSERT_TRUE(out.exception) << c.what;
    EXPECT_EQ(out.exception->code, c.code) << c.what;
    EXPECT_EQ(core.cp0().bad_vaddr, 0x80020000u + (c.instruction & 3)) << c.what;
  }
  // The board registers are word-wide: a byte store to the display is answered by nobody.
  auto [core, out] = run(program({li(R::t0, -0xFF0), mem(Op::sb, R::t1, R::t0, 0)}));
  EXPECT_EQ(out.end, core::End::bus_error);
  ASSERT_TRUE(out.bus_error);
  EXPECT_EQ(out.bus_error->size, 1u);
  EXPECT_TRUE(core.board().empty());
  // lwr at the word's first byte and lwl at its last read all four: the switch answers them.
  auto [core2, out2] = run(program({li(R::t0, -12), mem(Op::lwr, R::t1, R::t0, 0),
                                    mem(Op::lwl, R::t3, R::t0, 3), mem(Op::lwl, R::t2, R::t0, 1)}));
  EXPECT_EQ(core2.reg(R::t1), 1u);
  EXPECT_EQ(core2.reg(R::t3), 1u);
  EXPECT_EQ(core2.board().size(), 2u);
  EXPECT_EQ(out2.end, core::End::bus_error);
  EXPECT_EQ(out2.bus_error->size, 2u);
}

// Both halves of each product and quotient reach mfhi and mflo; mthi and mtlo set them directly.
TEST(CoreMips1, MultiplyUnitThroughHiAndLo) {
  struct Case {
    Op op;
    uint32_t s, t, hi, lo;
  };
  const Case cases[] = {
      {Op::mult, 0x7FFFFFFF, 0x80000000, 0xC0000000, 0x80000000},
      {Op::multu, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 1},
      {Op::div, 0xFFFFFFF9, 2, 0xFFFFFFFF, 0xFFFFFFFD},
      {Op::divu, 0xFFFFFFF9, 2, 1, 0x7FFFFFFC},
  };
  for (const Case& c : cases) {
    const auto code =
        li32(R::t0, c.s) + li32(R::t1, c.t) +
        std::vector<uint32_t>{isa::muldiv(c.op, R::t0, R::t1), isa::move_from(Op::mfhi, R::v0),
                              isa::move_from(Op::mflo, R::v1)};
    auto [core, out] = run(program(code));
    EXPECT_EQ(core.reg(R::v0), c.hi) << isa::info(c.op).mnemonic;
    EXPECT_EQ(core.reg(R::v1), c.lo) << isa::info(c.op).mnemonic;
    EXPECT_EQ(core.hi(), c.hi);
  }
  auto [core, out] = run(program({li(R::t0, 5), li(R::t1, 6), isa::move_to(Op::mthi, R::t0),
                                  isa::move_to(Op::mtlo, R::t1), isa::move_from(Op::mflo, R::a0),
                                  isa::move_from(Op::mfhi, R::a1)}));
  EXPECT_EQ(core.reg(R::a0), 6u);
  EXPECT_EQ(core.reg(R::a1), 5u);
}

// Each sign branch on zero, one, the most negative and most positive values: $t2 counts the
// fall-throughs, and the linking forms write $ra whether or not they branch.
TEST(CoreMips1, SignBranchesAndLinks) {
  struct Case {
    Op op;
    uint32_t v;
    bool taken;
  };
  const Case cases[] = {
      {Op::bltz, 0, false},
      {Op::bltz, 0x80000000, true},
      {Op::bgez, 0, true},
      {Op::bgez, 0xFFFFFFFF, false},
      {Op::blez, 0, true},
      {Op::blez, 1, false},
      {Op::bgtz, 1, true},
      {Op::bgtz, 0, false},
      {Op::bgtz, 0x7FFFFFFF, true},
      {Op::bltzal, 1, false},
      {Op::bltzal, 0xFFFFFFFF, true},
      {Op::bgezal, 0x80000000, false},
      {Op::bgezal, 0x7FFFFFFF, true},
  };
  for (const Case& c : cases) {
    // li32 $t0; branch +2; nop; addiu $t2 (skipped when taken); end
    const auto code = li32(R::t0, c.v) + std::vector<uint32_t>{isa::branch_zero(c.op, R::t0, 2),
                                                               kNop, li(R::t2, 1), kNop};
    auto [core, out] = run(program(code));
    const std::string what = std::string(isa::info(c.op).mnemonic) + " " + std::to_string(c.v);
    EXPECT_EQ(out.end, core::End::idle) << what;
    EXPECT_EQ(core.reg(R::t2), c.taken ? 0u : 1u) << what;
    const bool links = c.op == Op::bltzal || c.op == Op::bgezal;
    EXPECT_EQ(core.reg(R::ra), links ? at(4) : 0u) << what;
  }
}

TEST(CoreMips1, JalrLinksTheChosenRegisterAndAMisalignedTargetFaultsAtFetch) {
  const auto to = li32(R::t0, at(8));
  auto [core, out] =
      run(program(to + std::vector<uint32_t>{isa::jalr(R::t5, R::t0), li(R::t1, 1), li(R::t2, 1),
                                             kNop, kNop, kNop, li(R::t3, 1)}));
  EXPECT_EQ(core.reg(R::t5), at(4));
  EXPECT_EQ(core.reg(R::ra), 0u);
  EXPECT_EQ(core.reg(R::t1), 1u);  // the delay slot
  EXPECT_EQ(core.reg(R::t2), 0u);
  EXPECT_EQ(core.reg(R::t3), 1u);

  auto [core2, out2] =
      run(program(li32(R::t0, at(8) + 2) + std::vector<uint32_t>{isa::jalr(R::ra, R::t0), kNop}));
  ASSERT_TRUE(out2.exception);
  EXPECT_EQ(out2.exception->code, core::ExcCode::address_load);
  EXPECT_EQ(core2.cp0().epc, at(8) + 2);
  EXPECT_EQ(core2.cp0().bad_vaddr, at(8) + 2);
  EXPECT_EQ(core2.reg(R::ra), at(4));
}

// syscall and break, alone and in a delay slot, through a handler that records Cause, EPC and
// Status and returns past the instruction; the status stack is pushed on entry, popped by rfe.
TEST(CoreMips1, SyscallAndBreakThroughAHandler) {
  const std::vector<uint32_t> handler = {
      isa::cop0(Op::mfc0, R::s0, isa::cp0::kCause),
      isa::cop0(Op::mfc0, R::s1, isa::cp0::kEpc),
      isa::cop0(Op::mfc0, R::s2, isa::cp0::kStatus),
      imm(Op::addiu, R::s3, R::s3, 1),
  };
  struct Case {
    const char* what;
    std::vector<uint32_t> code;
    uint32_t cause, epc;
    std::vector<uint32_t> handler_tail;
  };
  // Status: BEV with IEp and IEc set beforehand (KUo IEo KUp IEp KUc IEc = 0 0 0 1 0 1).
  const auto status = li32(R::t0, isa::kStatusBev | 0x05) +
                      std::vector<uint32_t>{isa::cop0(Op::mtc0, R::t0, isa::cp0::kStatus)};
  const std::vector<uint32_t> return_past = {imm(Op::addiu, R::k0, R::s1, 4), isa::jr(R::k0),
                                             isa::kRfe};
  // From a delay slot: back to the branch's target, which the handler reads from $t9.
  const std::vector<uint32_t> return_to_target = {isa::jr(R::t9), isa::kRfe};
  const Case cases[] = {
      {"syscall", status + std::vector<uint32_t>{isa::trap_code(Op::syscall, 0x12345)}, 8u << 2,
       at(3), return_past},
      {"break", status + std::vector<uint32_t>{isa::trap_code(Op::break_, 7 << 10)}, 9u << 2, at(3),
       return_past},
      {"syscall in a delay slot",
       status + li32(R::t9, at(9)) +
           std::vector<uint32_t>{beq_zero(3), isa::trap_code(Op::syscall, 0)},
       isa::kCauseBd | 8u << 2, at(5), return_to_target},
  };
  for (const Case& c : cases) {
    auto [core, out] = run(program(c.code, handler + c.handler_tail));
    EXPECT_EQ(out.end, core::End::idle) << c.what;
    EXPECT_EQ(core.reg(R::s3), 1u) << c.what;
    EXPECT_EQ(core.reg(R::s0), c.cause) << c.what;
    EXPECT_EQ(core.reg(R::s1), c.epc) << c.what;
    EXPECT_EQ(core.reg(R::s2), isa::kStatusBev | 0x14u) << c.what;    // pushed: 0 1 0 1 0 0
    EXPECT_EQ(core.cp0().status, isa::kStatusBev | 0x15u) << c.what;  // popped: 0 1 0 1 0 1
  }
}

// With BEV clear the vector is 0x80000080 in RAM; Integer Overflow leaves the destination alone.
TEST(CoreMips1, VectorInRamOnceBevIsClear) {
  const std::vector<uint32_t> ram_handler = {li(R::s5, 1)};
  const auto code =
      std::vector<uint32_t>{isa::cop0(Op::mtc0, R::zero, isa::cp0::kStatus)} +
      li32(R::t0, 0x7FFFFFFF) +
      std::vector<uint32_t>{li(R::t1, 1), li(R::t2, 9), isa::r3(Op::add, R::t2, R::t0, R::t1)};
  auto [core, out] = run(program(code, {}, {{0x80000080, 0x00000080, ram_handler}}), [] {
    core::Options o;
    o.limit = 40;
    return o;
  }());
  EXPECT_EQ(core.reg(R::s5), 1u);
  EXPECT_EQ(core.reg(R::t2), 9u);
  EXPECT_EQ(core.cp0().epc, at(5));
  EXPECT_EQ(core.cp0().cause, 12u << 2);
}

// What mtc0 may change, what mfc0 reads back, and the exceptions that coprocessor 0 decides.
TEST(CoreMips1, Coprocessor0RegistersAndTheirExceptions) {
  {
    const auto code =
        li32(R::t0, 0xFFFFFFFF) + std::vector<uint32_t>{
                                      isa::cop0(Op::mtc0, R::t0, isa::cp0::kCause),
                                      isa::cop0(Op::mtc0, R::t0, isa::cp0::kEpc),
                                      isa::cop0(Op::mtc0, R::t0, isa::cp0::kPrid),
                                      isa::cop0(Op::mfc0, R::a0, isa::cp0::kCause),
                                      isa::cop0(Op::mfc0, R::a1, isa::cp0::kEpc),
                                      isa::cop0(Op::mfc0, R::a2, isa::cp0::kPrid),
                                      isa::cop0(Op::mfc0, R::a3, 3),
                                      li32(R::t1, 0xFFFFFFFC)[0],  // Status: all but KUc and IEc
                                      li32(R::t1, 0xFFFFFFFC)[1],
                                      isa::cop0(Op::mtc0, R::t1, isa::cp0::kStatus),
                                      isa::cop0(Op::mfc0, R::t2, isa::cp0::kStatus),
                                  };
    auto [core, out] = run(program(code));
    EXPECT_EQ(out.end, core::End::idle);
    EXPECT_EQ(core.reg(R::a0), isa::kCauseSoftware);
    EXPECT_EQ(core.reg(R::a1), 0u);
    EXPECT_EQ(core.reg(R::a2), core::kPridValue);
    EXPECT_EQ(core.reg(R::a3), 0u);
    EXPECT_EQ(core.reg(R::t2), 0xF040FF3Cu);
  }
  struct Case {
    const char* what;
    std::vector<uint32_t> code;
    core::ExcCode code_expected;
    uint32_t cause;
  };
  const auto cu1 = li32(R::t0, isa::kStatusBev | 1u << 29) +
                   std::vector<uint32_t>{isa::cop0(Op::mtc0, R::t0, isa::cp0::kStatus)};
  const auto soft =
      li32(R::t0, isa::kStatusBev | 0x0101) +
      std::vector<uint32_t>{isa::cop0(Op::mtc0, R::t0, isa::cp0::kStatus), li(R::t1, 0x100),
                            isa::cop0(Op::mtc0, R::t1, isa::cp0::kCause), kNop};
  const Case cases[] = {
      {"mfc1 without CU1", {0x44000000}, core::ExcCode::coprocessor_unusable, 11u << 2 | 1u << 28},
      {"swc3 without CU3", {0xEC000000}, core::ExcCode::coprocessor_unusable, 11u << 2 | 3u << 28},
      {"mfc1 with CU1 and no coprocessor", cu1 + std::vector<uint32_t>{0x44000000},
       core::ExcCode::reserved_instruction, 10u << 2},
      {"tlbr: no TLB", {0x42000001}, core::ExcCode::reserved_instruction, 10u << 2},
      {"software interrupt 0", soft, core::ExcCode::interrupt, 0x100},
  };
  for (const Case& c : cases) {
    auto [core, out] = run(program(c.code));
    EXPECT_EQ(out.end, core::End::exception_loop) << c.what;
    ASSERT_TRUE(out.exception) << c.what;
    EXPECT_EQ(out.exception->code, c.code_expected) << c.what;
    EXPECT_EQ(core.cp0().cause, c.cause) << c.what;
    EXPECT_EQ(core.cp0().epc, at(static_cast<int>(c.code.size()) - 1)) << c.what;
  }
}

// rfe with KUp set enters user mode, where nothing in kseg0 or kseg1 may be fetched: the next
// fetch is an address error, whose entry returns the core to kernel mode.
TEST(CoreMips1, UserModeCannotFetchFromKernelSegments) {
  const auto code =
      li32(R::t0, isa::kStatusBev | 0x08) +
      std::vector<uint32_t>{isa::cop0(Op::mtc0, R::t0, isa::cp0::kStatus), isa::kRfe, li(R::t1, 1)};
  auto [core, out] = run(program(code));
  EXPECT_EQ(out.end, core::End::exception_loop);
  ASSERT_TRUE(out.exception);
  EXPECT_EQ(out.exception->code, core::ExcCode::address_load);
  EXPECT_EQ(core.cp0().bad_vaddr, at(4));
  EXPECT_EQ(core.cp0().status, isa::kStatusBev | 0x08u);  // KUp back from KUc
  EXPECT_EQ(core.reg(R::t1), 0u);
}

}  // namespace
}  // namespace bp::test
