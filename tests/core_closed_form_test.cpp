// The plain core's shortcuts: a countdown loop in closed form and instruction pairs in one step
// must leave every register, the board log and the retired count exactly as running each
// instruction would, whatever the limit. An observing policy turns the shortcuts off, so it
// gives the instruction-by-instruction reference.
#include <gtest/gtest.h>

#include "core/step_loop.hpp"
#include "core_images.hpp"
#include "image_files.hpp"

namespace bp::test {
namespace {

using isa::imm;
using isa::jr;
using isa::lui;
using R = isa::Reg;

// Remembers how many instructions had run when pc first reached each of some addresses.
struct Arrivals {
  static constexpr bool kObserve = true;
  std::vector<uint32_t> pcs;
  std::vector<uint64_t> at;
  uint64_t n = 0;
  void on_execute(const core::Core&, uint32_t pc, const core::Slot&) {
    for (size_t i = 0; i < pcs.size(); ++i)
      if (pc == pcs[i] && at[i] == UINT64_MAX) at[i] = n;
    ++n;
  }
};

struct State {
  core::End end;
  std::array<uint32_t, 32> regs;
  uint32_t pc;
  bool delay_slot;
  uint64_t retired;
  std::vector<core::BoardAccess> board;
  bool operator==(const State&) const = default;
};

template <class Policy>
State run_state(const core::Image& img, core::Options o, Policy& policy) {
  core::Core c(img, std::move(o));
  const core::End end = c.run(policy).end;
  State s{end, {}, c.pc(), c.in_delay_slot(), c.retired(), c.board()};
  for (unsigned r = 0; r < 32; ++r) s.regs[r] = c.reg(r);
  return s;
}

void expect_same_at(const core::Image& img, core::Options o, const std::string& what) {
  core::PlainPolicy plain;
  StepwisePolicy stepwise;
  const State fast = run_state(img, o, plain);
  const State slow = run_state(img, o, stepwise);
  EXPECT_EQ(fast.end, slow.end) << what;
  EXPECT_EQ(fast.regs, slow.regs) << what;
  EXPECT_EQ(fast.pc, slow.pc) << what;
  EXPECT_EQ(fast.delay_slot, slow.delay_slot) << what;
  EXPECT_EQ(fast.retired, slow.retired) << what;
  EXPECT_EQ(fast.board, slow.board) << what;
}

const core::Image& image() {
  static const core::Image img = core::load_elf(default_image().elf).value();
  return img;
}

std::vector<uint32_t> marked(const core::Image& img, uint8_t code) {
  std::vector<uint32_t> at;
  const auto p = core::prepare(img);
  for (size_t i = 0; i < p->slots.size(); ++i)
    if (p->slots[i].code == code) at.push_back(0xBFC00000u + 4 * static_cast<uint32_t>(i));
  return at;
}

TEST(ClosedForm, TheDelayLoopIsFoundByItsShape) {
  const object::Symbol* wait = image().find("wait_1s");
  ASSERT_NE(wait, nullptr);
  // Step 8 of wait_1s heads the loop; it is the image's only countdown.
  EXPECT_EQ(marked(image(), core::kCountdown), std::vector<uint32_t>{wait->value + 28});
  // The same loop anywhere, on any register, in either operand order of the bne.
  const core::Image other =
      make_image({kNop, kNop, li(R::s6, 4), imm(Op::addiu, R::s6, R::s6, 0xFFFF),
                  isa::branch(Op::bne, R::zero, R::s6, -2), kNop});
  EXPECT_EQ(marked(other, core::kCountdown), std::vector<uint32_t>{0xBFC0000Cu});
}

TEST(ClosedForm, TheWholeImageWithTheLongDelays) {
  core::Options o;
  o.fast_switch = {0};
  expect_same_at(image(), o, "switch 0");
  core::PlainPolicy plain;
  EXPECT_EQ(run_state(image(), o, plain).retired, 226'579'868u);
}

TEST(ClosedForm, LimitsInsideTheDelayLoop) {
  const object::Symbol* wait = image().find("wait_1s");
  const uint32_t loop = wait->value + 28, after = loop + 12;
  core::Options o;
  o.fast_switch = {0};
  Arrivals arrivals{{loop, after}, {UINT64_MAX, UINT64_MAX}};
  o.limit = 7'000'000;  // past the end of the first delay
  core::Core c(image(), o);
  c.run(arrivals);
  const uint64_t first = arrivals.at[0], last = arrivals.at[1];
  ASSERT_EQ(last - first, 3u * 0x200001u);
  std::vector<uint64_t> limits;
  for (uint64_t d = 0; d < 6; ++d) limits.push_back(first + d);
  for (uint64_t d = 0; d < 3; ++d) limits.push_back(first + 3000 + d);
  for (uint64_t d = 0; d < 8; ++d) limits.push_back(last - 4 + d);
  for (const uint64_t limit : limits) {
    o.limit = limit;
    expect_same_at(image(), o, "limit " + std::to_string(limit));
  }
}

TEST(ClosedForm, CountdownLoopsAndLoopsThatOnlyLookLikeOne) {
  struct Case {
    const char* what;
    std::vector<uint32_t> code;
    bool countdown;
  };
  const uint32_t head = imm(Op::addiu, R::t0, R::t0, 0xFFFF);
  const uint32_t back = isa::branch(Op::bne, R::t0, R::zero, -2);
  const std::vector<Case> cases = {
      {"five passes", {li(R::t0, 5), head, back, kNop, li(R::t1, 1)}, true},
      {"one pass", {li(R::t0, 1), head, back, kNop, li(R::t1, 1)}, true},
      {"a count of 0 runs 2^32 passes", {head, back, kNop, li(R::t1, 1)}, true},
      {"a slot that writes", {li(R::t0, 5), head, back, li(R::t1, 1)}, false},
      {"a step of -2", {li(R::t0, 6), imm(Op::addiu, R::t0, R::t0, 0xFFFE), back, kNop}, false},
      {"another register",
       {li(R::t0, 5), head, isa::branch(Op::bne, R::t1, R::zero, -2), kNop},
       false},
      // The head runs in the delay slot of a jump past the loop: once, not as a loop.
      {"entered in a delay slot",
       {li(R::t0, 5), isa::jump(Op::j, 0xBFC00014), head, back, kNop, li(R::t1, 1)},
       true},
      {"entered at the bne", {li(R::t0, 5), beq_zero(2), kNop, head, back, kNop}, true},
  };
  for (const Case& c : cases) {
    const core::Image img = make_image(c.code);
    EXPECT_EQ(marked(img, core::kCountdown).size(), c.countdown ? 1u : 0u) << c.what;
    for (const uint64_t limit : {1000ull, 3ull, 4ull, 5ull, 9ull, 10ull, 11ull, 12ull}) {
      core::Options o;
      o.limit = limit;
      expect_same_at(img, o, std::string(c.what) + ", limit " + std::to_string(limit));
    }
  }
}

TEST(ClosedForm, PairsStopExactlyAtTheLimit) {
  constexpr uint32_t base = 0xBFC00000;
  const core::Image img = make_image({
      lui(R::t0, 0x1234),
      imm(Op::ori, R::t0, R::t0, 0x5678),  // 00: a constant load
      lui(R::t1, 0xBFC0),
      imm(Op::ori, R::t2, R::t1, 0x003C),  // 08: into another register
      isa::branch(Op::bne, R::t0, R::zero, 2),
      kNop,          // 10: taken
      li(R::t3, 1),  // 18: skipped
      isa::branch(Op::beq, R::t0, R::zero, 2),
      kNop,  // 1c: not taken
      isa::jump(Op::jal, base + 0x34),
      kNop,  // 24: links 2c
      li(R::t4, 1),
      li(R::t5, 1),  // 2c: skipped
      jr(R::t2),
      kNop,  // 34: to 3c
      isa::jump(Op::j, base + 0x48),
      kNop,          // 3c
      li(R::t7, 1),  // 44: skipped
      li(R::t6, 1),  // 48
  });
  for (const uint8_t mark :
       {core::kBneNop, core::kBeqNop, core::kJalNop, core::kJrNop, core::kJNop})
    EXPECT_EQ(marked(img, mark).size(), 1u) << int{mark};
  EXPECT_EQ(marked(img, core::kLuiOri).size(), 2u);
  for (uint64_t limit = 0; limit < 24; ++limit) {
    core::Options o;
    o.limit = limit;
    expect_same_at(img, o, "limit " + std::to_string(limit));
  }
  expect_same_at(img, {}, "no limit");
  // A constant load whose lui sits in a delay slot is two single steps.
  const core::Image slot =
      make_image({isa::jump(Op::j, base + 12), lui(R::t0, 1), imm(Op::ori, R::t0, R::t0, 2), kNop});
  EXPECT_EQ(marked(slot, core::kLuiOri).size(), 1u);
  for (uint64_t limit = 0; limit < 6; ++limit) {
    core::Options o;
    o.limit = limit;
    expect_same_at(slot, o, "delay slot, limit " + std::to_string(limit));
  }
}

}  // namespace
}  // namespace bp::test
