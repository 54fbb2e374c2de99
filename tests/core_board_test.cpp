// The board as the core sees it: the access log, the fast-run switch schedule, the ends of a run
// and the verdict read from the board writes.
#include <gtest/gtest.h>

#include "core/core.hpp"
#include "core_images.hpp"

namespace bp::test {
namespace {

using isa::mem;
using R = isa::Reg;
using core::BoardAccess;
using core::BoardReg;

// Reads the switch three times, then writes the first value to the display and 0x7F to finish.
const std::vector<uint32_t> kReadThrice = {
    li(R::t0, -12),
    mem(Op::lw, R::t1, R::t0, 0),
    mem(Op::lw, R::t2, R::t0, 0),
    mem(Op::lw, R::t3, R::t0, 0),
    li(R::t4, -0xFF0),
    mem(Op::sw, R::t1, R::t4, 0),
    li(R::t5, 0x7F),
    li(R::t6, -16),
    mem(Op::sw, R::t5, R::t6, 0),
};

TEST(CoreBoard, RecordsEveryAccessInOrderAndFollowsTheSwitchSchedule) {
  core::Options o;
  o.fast_switch = {0, 0x80000000};
  std::vector<BoardAccess> told;
  o.on_board = [&](const BoardAccess& a) { told.push_back(a); };
  core::Core c(make_image(kReadThrice), o);
  EXPECT_EQ(c.run().end, core::End::idle);
  EXPECT_EQ(c.reg(R::t1), 0u);
  EXPECT_EQ(c.reg(R::t2), 0x80000000u);
  EXPECT_EQ(c.reg(R::t3), 0x80000000u);  // the last value repeats
  const std::vector<BoardAccess> expected = {
      {false, 0xFFFFFFF4, BoardReg::fast_switch, 0},
      {false, 0xFFFFFFF4, BoardReg::fast_switch, 0x80000000},
      {false, 0xFFFFFFF4, BoardReg::fast_switch, 0x80000000},
      {true, 0xFFFFF010, BoardReg::display, 0},
      {true, 0xFFFFFFF0, BoardReg::finish, 0x7F},
  };
  EXPECT_EQ(c.board(), expected);
  EXPECT_EQ(told, expected);
  c.reset();  // the schedule starts again
  c.run();
  EXPECT_EQ(c.board(), expected);
}

TEST(CoreBoard, SwitchDefaultsToOne) {
  for (const std::vector<uint32_t>& sched : {std::vector<uint32_t>{1}, std::vector<uint32_t>{}}) {
    core::Options o;
    o.fast_switch = sched;
    core::Core c(make_image(kReadThrice), o);
    c.run();
    EXPECT_EQ(c.reg(R::t1), 1u);
    EXPECT_EQ(c.reg(R::t3), 1u);
  }
}

TEST(CoreBoard, EveryWrittenRegisterIsNamed) {
  std::vector<uint32_t> code;
  for (int16_t a : {-0x1000, -0xFFC, -0xFF8, -0xFF0, -0x10}) {
    code.push_back(li(R::t0, a));
    code.push_back(li(R::t1, static_cast<int16_t>(-a)));
    code.push_back(mem(Op::sw, R::t1, R::t0, 0));
  }
  core::Core c(make_image(code));
  c.run();
  ASSERT_EQ(c.board().size(), 5u);
  const char* names[] = {"indicator", "lamp1", "lamp2", "display", "finish"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(c.board()[i].write);
    EXPECT_EQ(core::info(c.board()[i].reg).name, names[i]);
    EXPECT_EQ(c.board()[i].value, 0u - c.board()[i].address);
  }
}

TEST(CoreBoard, RunEnds) {
  // Idle at the image's test_finish, else at the fixed idle loop.
  {
    core::Core c(make_image({li(R::t0, 1), li(R::t1, 2), kNop, kNop}, {},
                            {symbol("test_finish", 0xBFC0000C)}));
    const core::Outcome o = c.run();
    EXPECT_EQ(o.end, core::End::idle);
    EXPECT_EQ(c.pc(), 0xBFC0000Cu);
    EXPECT_EQ(o.instructions, 3u);
    EXPECT_EQ(c.idle_address(), 0xBFC0000Cu);
  }
  {
    core::Core c(make_image({li(R::t0, 1)}));
    EXPECT_EQ(c.run().end, core::End::idle);
    EXPECT_EQ(c.pc(), kIdle);
  }
  // Reaching the exception loop ends the run even without an exception.
  {
    core::Core c(make_image({isa::jump(Op::j, kExcLoop), kNop}));
    const core::Outcome o = c.run();
    EXPECT_EQ(o.end, core::End::exception_loop);
    EXPECT_FALSE(o.exception);
  }
  // An endless loop stops at the limit and can be continued.
  {
    core::Options opt;
    opt.limit = 1000;
    core::Core c(make_image({isa::imm(Op::addiu, R::t0, R::t0, 1), beq_zero(-2), kNop}), opt);
    const core::Outcome o = c.run();
    EXPECT_EQ(o.end, core::End::limit);
    EXPECT_EQ(o.instructions, 1000u);
    EXPECT_EQ(c.run().instructions, 1000u);  // the budget is spent
    EXPECT_EQ(c.step(), std::nullopt);
    EXPECT_EQ(c.retired(), 1001u);
  }
  {
    core::Options opt;
    opt.limit = 0;
    core::Core c(make_image({li(R::t0, 1)}), opt);
    EXPECT_EQ(c.run().end, core::End::limit);
    EXPECT_EQ(c.reg(R::t0), 0u);
  }
}

TEST(CoreBoard, FullBoardLogStopsBeforeTheNextAccess) {
  core::Options o;
  o.board_limit = 2;
  core::Core c(make_image(kReadThrice), o);
  const core::Outcome out = c.run();
  EXPECT_EQ(out.end, core::End::limit);
  EXPECT_EQ(c.board().size(), 2u);
  EXPECT_EQ(c.pc(), 0xBFC0000Cu);  // the third read, not made
  EXPECT_EQ(out.instructions, 3u);
}

TEST(CoreBoard, LimitCountsTrappingInstructions) {
  // A reserved word at the general vector traps forever without retiring; the limit still ends it.
  std::vector<uint32_t> code((kVector - 0xBFC00000) / 4 + 1, kNop);
  code[0] = 0xFFFFFFFF;
  code.back() = 0xFFFFFFFF;
  core::Options opt;
  opt.limit = 500;
  core::Core c(make_image(code), opt);
  const core::Outcome o = c.run();
  EXPECT_EQ(o.end, core::End::limit);
  EXPECT_EQ(o.instructions, 0u);
  EXPECT_EQ(o.exception->epc, kVector);
}

TEST(CoreBoard, Verdict) {
  using core::End;
  using core::Verdict;
  const BoardAccess lamp1_1{true, 0xFFFFF004, BoardReg::lamp1, 1},
      lamp2_1{true, 0xFFFFF008, BoardReg::lamp2, 1}, lamp1_2{true, 0xFFFFF004, BoardReg::lamp1, 2},
      lamp2_2{true, 0xFFFFF008, BoardReg::lamp2, 2},
      finish{true, 0xFFFFFFF0, BoardReg::finish, 0xFF},
      finish_other{true, 0xFFFFFFF0, BoardReg::finish, 0xFE};
  struct Case {
    End end;
    std::vector<BoardAccess> board;
    Verdict verdict;
  };
  const std::vector<Case> cases = {
      {End::idle, {lamp2_2, lamp1_1, lamp2_1, lamp1_1, finish}, Verdict::pass},
      {End::idle, {lamp2_2, lamp1_1, lamp2_2, lamp1_2, finish}, Verdict::fail},
      {End::idle, {lamp2_1, lamp1_1}, Verdict::none},                // no finish write
      {End::idle, {lamp2_1, lamp1_1, finish_other}, Verdict::none},  // finish not 0xFF
      {End::idle, {lamp2_1, lamp1_2, finish}, Verdict::none},        // lamps disagree
      {End::idle, {lamp2_2, lamp1_1, finish}, Verdict::none},        // start-up lamps
      {End::exception_loop, {lamp2_1, lamp1_1, finish}, Verdict::none},
      {End::limit, {lamp2_1, lamp1_1, finish}, Verdict::none},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(core::verdict(cases[i].end, cases[i].board), cases[i].verdict) << "case " << i;
}

}  // namespace
}  // namespace bp::test
