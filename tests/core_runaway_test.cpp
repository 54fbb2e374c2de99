// Images that never reach a verdict: the core stops where it is provably stuck, in the exception
// loop, on a bus error or at the limit, and says where.
#include <gtest/gtest.h>

#include "core/step_loop.hpp"
#include "core_images.hpp"
#include "run/output.hpp"
#include "run/report.hpp"
#include "run_json_reader.hpp"

namespace bp::test {
namespace {

using isa::imm;
using isa::jr;
using isa::lui;
using R = isa::Reg;

TEST(Runaway, EachEndsWhereItIsCaught) {
  struct Case {
    const char* what;
    std::vector<uint32_t> code;
    std::vector<ExtraSegment> extra;
    core::End end;
    uint32_t pc;  // where the core stopped
    uint64_t retired;
  };
  const uint32_t self = beq_zero(-1);
  const std::vector<Case> cases = {
      {"branch to itself over a nop", {li(R::t0, 1), self, kNop}, {}, core::End::stuck, at(1), 1},
      {"bne to itself, taken",
       {li(R::t0, 1), isa::branch(Op::bne, R::t0, R::zero, -1), kNop},
       {},
       core::End::stuck,
       at(1),
       1},
      {"reset jump to itself", {isa::jump(Op::j, at(0)), kNop}, {}, core::End::stuck, at(0), 0},
      {"jr to itself",
       {lui(R::t0, 0xBFC0), imm(Op::ori, R::t0, R::t0, 8), jr(R::t0), kNop},
       {},
       core::End::stuck,
       at(2),
       2},
      // The branch in the slot of the jump goes on to the jump's target first.
      {"branch to itself in a delay slot",
       {isa::jump(Op::j, at(4)), self, kNop, kNop, li(R::t1, 1)},
       {},
       core::End::stuck,
       at(1),
       3},
      {"branch to itself over a slot that counts",
       {self, imm(Op::addiu, R::t0, R::t0, 1)},
       {},
       core::End::limit,
       at(0),
       1000},
      {"endless counting loop",
       {imm(Op::addiu, R::t0, R::t0, 1), beq_zero(-2), kNop},
       {},
       core::End::limit,
       at(1),
       1000},
      {"jump into a data word",
       {lui(R::t0, 0x8000), imm(Op::ori, R::t0, R::t0, 0x1000), jr(R::t0), kNop},
       {{0x80001000, 0x80001000, {0xFC000000}}},
       core::End::exception_loop,
       0xBFC00380,
       4 + (0x380 - 0x180) / 4},  // lui, ori, jr, its slot, the nops up to the loop
      {"reset jump past the boot memory",
       {isa::jump(Op::j, 0xB0000000), kNop},
       {},
       core::End::bus_error,
       0xB0000000,
       2},
      {"bne to itself, not taken, runs on",
       {isa::branch(Op::bne, R::zero, R::zero, -1), kNop},
       {},
       core::End::idle,
       0xBFC00100,
       64},
  };
  for (const Case& c : cases) {
    core::Options o;
    o.limit = 1000;
    const core::Image img = make_image(c.code, c.extra);
    core::Core core(img, o);
    const core::Outcome out = core.run();
    EXPECT_EQ(out.end, c.end) << c.what;
    EXPECT_EQ(out.pc, c.pc) << c.what;
    EXPECT_EQ(out.instructions, c.retired) << c.what;
    EXPECT_EQ(core::verdict(out.end, core.board()), core::Verdict::none) << c.what;
    // Running each instruction alone ends the same way.
    core::Core stepwise(img, o);
    StepwisePolicy policy;
    const core::Outcome again = stepwise.run(policy);
    EXPECT_EQ(again.end, out.end) << c.what;
    EXPECT_EQ(again.pc, out.pc) << c.what;
    EXPECT_EQ(again.instructions, out.instructions) << c.what;
  }
  // The branch in the delay slot ran its jump's target before it was caught.
  core::Core c(make_image(cases[4].code));
  c.run();
  EXPECT_EQ(c.reg(R::t1), 1u);
}

TEST(Runaway, ReportSaysWhereTheCoreStopped) {
  const core::Image img = make_image({li(R::t0, 1), beq_zero(-1), kNop});
  core::Core c(img);
  const run::Report r = run::make_report(img, c.run(), c.board());
  EXPECT_EQ(r.end, core::End::stuck);
  EXPECT_EQ(r.verdict, core::Verdict::none);
  std::ostringstream text;
  run::write_summary(text, r);
  EXPECT_EQ(text.str(),
            "stuck: the branch at 0xbfc00004 jumps to itself and nothing can change\n"
            "verdict: none  passed 0/0  instructions 1  end stuck\n");
  std::ostringstream json;
  run::write_json(json, r);
  const auto j = JsonReader::parse(json.str());
  ASSERT_TRUE(j) << json.str();
  EXPECT_EQ((*j)["end"].s, "stuck");
  EXPECT_EQ((*j)["pc"].s, "0xbfc00004");

  core::Options o;
  o.limit = 10;
  core::Core limited(make_image({imm(Op::addiu, R::t0, R::t0, 1), beq_zero(-2), kNop}), o);
  const run::Report l = run::make_report(img, limited.run(), limited.board());
  std::ostringstream lt;
  run::write_summary(lt, l);
  EXPECT_EQ(lt.str(),
            "stopped at the instruction limit, pc 0xbfc00004\n"
            "verdict: none  passed 0/0  instructions 10  end limit\n");
}

}  // namespace
}  // namespace bp::test
