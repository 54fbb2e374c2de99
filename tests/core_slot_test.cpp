// Predecoding: the rule table decodes every word as the strict decoder of the instruction table
// does, and the word can be read back from its slot, marked or not.
#include <gtest/gtest.h>

#include <random>

#include "core/program.hpp"
#include "core/slot.hpp"

namespace bp::test {
namespace {

using isa::Form;
using isa::Op;

// The slot spelled out from the decoded fields, form by form.
core::Slot reference(uint32_t word) {
  // The expected slot comes from isa::decode alone, so a mistake in predecode cannot also hide in
  // the value it is compared with.
  const isa::Decoded x = isa::decode(word);
  core::Slot s;
  s.code = static_cast<uint8_t>(x.op);
  if (x.op == Op::invalid) {
    // An invalid word keeps all its bits in k and returns before the sink rule below, so d stays
    // at its default. The forms below drop some fields (r3 keeps no sa), so a word with stray bits
    // there can be read back only along this path.
    s.k = word;
    return s;
  }
  const bool links = x.op == Op::jal || x.op == Op::bltzal || x.op == Op::bgezal;
  switch (isa::info(x.op).form) {
    case Form::shift: s.d = x.rd, s.t = x.rt, s.k = x.sa; break;
    case Form::shiftv:
    case Form::r3: s.d = x.rd, s.s = x.rs, s.t = x.rt; break;
    case Form::rs:
      s.s = x.rs;
      // The other instructions of this form write no register; their 0 becomes kSink below.
      s.d = x.op == Op::mthi ? core::kHi : x.op == Op::mtlo ? core::kLo : 0;
      break;
    case Form::jalr: s.d = x.rd, s.s = x.rs; break;
    case Form::muldiv: s.s = x.rs, s.t = x.rt; break;
    case Form::rd: s.d = x.rd, s.s = x.op == Op::mfhi ? core::kHi : core::kLo; break;
    case Form::code: s.k = x.target; break;
    case Form::jump: s.k = x.target, s.d = links ? 31 : 0; break;
    case Form::branch: s.s = x.rs, s.t = x.rt, s.k = x.imm; break;
    case Form::branchz:
    case Form::regimm: s.s = x.rs, s.k = x.imm, s.d = links ? 31 : 0; break;
    case Form::lui: s.d = x.rt, s.t = x.rt, s.k = x.imm; break;
    case Form::arith:
    case Form::logic:
    case Form::mem: s.d = x.rt, s.s = x.rs, s.t = x.rt, s.k = x.imm; break;
    case Form::cop0: s.d = x.rt, s.t = x.rt, s.k = x.rd; break;
    case Form::cop0op: break;
  }
  // This has to follow the switch, since any form may leave d at 0. Only the destination moves: a
  // store of register 0 gets d = kSink but still reads t = 0.
  if (s.d == 0) s.d = core::kSink;
  return s;
}

// The code is compared too, so a marked slot differs from its plain one even when the operands
// match.
bool same(const core::Slot& a, const core::Slot& b) {
  return a.code == b.code && a.d == b.d && a.s == b.s && a.t == b.t && a.k == b.k;
}

TEST(Slot, PredecodeAgreesWithTheDecoder) {
  // The last three fills set one field alone: bits 16-20, 21-25 and 6-10. That makes 64 * 64 * 5 =
  // 20480 words before the random ones.
  std::vector<uint32_t> words;
  // Every opcode and every function code, with all other fields both clear and set.
  for (uint32_t op = 0; op < 64; ++op)
    for (uint32_t funct = 0; funct < 64; ++funct)
      for (const uint32_t fill : {0u, 0x03FFFFC0u, 0x001F0000u, 0x03E00000u, 0x000007C0u})
        words.push_back(op << 26 | fill | funct);
  // The fixed seed gives the same words on each run, so a failing word can be reproduced.
  std::mt19937 rng(7);
  for (int i = 0; i < 200000; ++i) words.push_back(static_cast<uint32_t>(rng()));
  for (const uint32_t w : words) {
    const core::Slot s = core::predecode(w);
    ASSERT_TRUE(same(s, reference(w))) << std::hex << w;
    ASSERT_EQ(core::word_of(s), w) << std::hex << w;
  }
  // The bytes of a segment, little-endian, a short last word padded.
  const std::vector<uint8_t> bytes = {0x01, 0x00, 0x08, 0x25, 0x08, 0x00, 0xE0, 0x03, 0x21};
  // Nine bytes make two whole words and one byte over; the lone 0x21 reads as 0x00000021.
  core::Slot out[3];
  core::predecode_le(bytes, out);
  EXPECT_TRUE(same(out[0], core::predecode(0x25080001)));
  EXPECT_TRUE(same(out[1], core::predecode(0x03E00008)));
  EXPECT_TRUE(same(out[2], core::predecode(0x21)));
}

TEST(Slot, MarkedSlotsReadBackAsTheirWords) {
  // Branch offsets count from the delay slot: bne at index 3 with -2 goes to 4 - 2 = 2, the addiu,
  // and beq at index 5 with -1 goes to itself.
  const std::vector<uint32_t> words = {isa::lui(isa::Reg::t0, 0x1234),
                                       isa::imm(Op::ori, isa::Reg::t0, isa::Reg::t0, 5),
                                       isa::imm(Op::addiu, isa::Reg::t1, isa::Reg::t1, 0xFFFF),
                                       isa::branch(Op::bne, isa::Reg::t1, isa::Reg::zero, -2),
                                       isa::kNop,
                                       isa::branch(Op::beq, isa::Reg::zero, isa::Reg::zero, -1),
                                       isa::kNop,
                                       isa::jump(Op::jal, 0xBFC00000),
                                       isa::kNop,
                                       isa::jr(isa::Reg::ra),
                                       isa::kNop,
                                       isa::jump(Op::j, 0xBFC00040),
                                       isa::kNop};
  std::vector<core::Slot> slots;
  for (const uint32_t w : words) slots.push_back(core::predecode(w));
  // Marking changes the slots in place, so it runs once the whole sequence is predecoded.
  core::mark_loops(slots);
  // A count of exactly 1 catches a pattern that is missed as well as one marked twice.
  const std::vector<uint8_t> marks = {core::kLuiOri, core::kCountdown, core::kSelfLoop,
                                      core::kJalNop, core::kJrNop,     core::kJNop};
  for (const uint8_t m : marks)
    EXPECT_EQ(std::count_if(slots.begin(), slots.end(), [&](auto& s) { return s.code == m; }), 1)
        << int{m};
  // The loop covers every slot, so those left without a mark must come through unchanged too.
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(core::word_of(slots[i]), words[i]) << i;
    EXPECT_TRUE(same(core::unmarked(slots[i]), core::predecode(words[i]))) << i;
  }
}

}  // namespace
}  // namespace bp::test
